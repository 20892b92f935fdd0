#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include "pdf/scan/LayerDrawing.h"
#include "pdf/LayerProbe.h"

using namespace plenwick;
using Reading = LayerDrawing::Reading;

namespace {

// One line per fits entry: "b place kind: readings", then the quirks.
std::string describe(const LayerDrawing& d) {
    static const char* readings[] = {"meant", "anyOn", "asLayer", "always", "never"};
    std::string out;
    for (int b = 0; b < 2; ++b)
        for (int place = 0; place < LayerDrawing::placeCount; ++place)
            for (int kind = 0; kind < LayerDrawing::kindCount; ++kind) {
                out += std::to_string(b) + " " + std::to_string(place) + " " + std::to_string(kind) + ":";
                for (Reading r : d.fits[b][place][kind]) out += std::string(" ") + readings[static_cast<int>(r)];
                out += "\n";
            }
    out += "firstEndStops " + std::to_string(d.firstEndStops.page) + " " + std::to_string(d.firstEndStops.inBlock) +
           ", stopsAtBlockEnd " + std::to_string(d.stopsAtBlockEnd) + ", skipsBlocks " +
           std::to_string(d.skipsBlocks) + ", measured " + std::to_string(d.isMeasured) + "\n";
    return out;
}

// A renderer that answers the same cells for every page.
layerprobe::CellReader constant(layerprobe::Cells cells) {
    return [cells](const std::string&, int pages) {
        return std::vector<std::optional<layerprobe::Cells>>(static_cast<std::size_t>(pages), cells);
    };
}

}  // namespace

// The probe files parse without repair: the cross-reference offsets are
// exact, and they hold 96 test pages and 4 quirk pages.
TEST(LayerProbeTest, ProbeFilesParseWithoutRepair) {
    for (bool allOffExcept : {false, true}) {
        std::string text = layerprobe::probeFile(allOffExcept);
        QPDF q;
        q.setSuppressWarnings(true);
        q.setAttemptRecovery(false);
        ASSERT_NO_THROW(q.processMemoryFile("probe", text.data(), text.size()));
        EXPECT_TRUE(q.getWarnings().empty());
        EXPECT_EQ(q.getAllPages().size(), 100u);
        auto d = q.getRoot().getKey("/OCProperties").getKey("/D");
        EXPECT_EQ(d.hasKey("/BaseState"), allOffExcept);
    }
}

// What the drawing path, rendered by poppler, was measured to do on this
// system. A change in our drawing or in poppler that alters it shows here.
TEST(LayerProbeTest, MeasuredValueOnThisSystem) {
    const LayerDrawing& measured = layerprobe::measured();
    EXPECT_TRUE(measured.isMeasured);
    EXPECT_EQ(&measured, &layerprobe::measured());
    // poppler shows our bundles' layers as a conforming reader does, nests
    // marked-content sections properly, ends a section left open in a form
    // with the form, and draws no form invoked inside a hidden section.
    std::string expected;
    for (int b = 0; b < 2; ++b)
        for (int place = 0; place < LayerDrawing::placeCount; ++place)
            expected += std::to_string(b) + " " + std::to_string(place) + " 0: meant anyOn asLayer\n" +
                        std::to_string(b) + " " + std::to_string(place) + " 1: meant anyOn\n" + std::to_string(b) +
                        " " + std::to_string(place) + " 2: meant\n";
    expected += "firstEndStops 0 0, stopsAtBlockEnd 1, skipsBlocks 1, measured 1\n";
    EXPECT_EQ(describe(measured), expected);
}

// Fake renderers: one that inks everything (ignores layers), one that inks
// nothing but the control square, one whose control square is missing, one
// that fails on the second probe file.
TEST(LayerProbeTest, MeasurementFromFakeRenderers) {
    LayerDrawing all = layerprobe::measure(constant({true, true, true, true, true}));
    LayerDrawing none = layerprobe::measure(constant({false, false, false, false, true}));
    for (int b = 0; b < 2; ++b)
        for (int place = 0; place < LayerDrawing::placeCount; ++place)
            for (int kind = 0; kind < LayerDrawing::kindCount; ++kind) {
                // `asLayer` draws every rule unless the base state is OFF, and
                // then none: it agrees with these renderers on rules too.
                bool rule = kind != static_cast<int>(LayerDrawing::Kind::layer);
                LayerDrawing::Readings everything{Reading::always}, nothing{Reading::never};
                if (rule) (b == 0 ? everything : nothing).insert(Reading::asLayer);
                EXPECT_EQ(all.fits[b][place][kind], everything);
                EXPECT_EQ(none.fits[b][place][kind], nothing);
            }
    EXPECT_TRUE(all.isMeasured);
    EXPECT_EQ(all.firstEndStops, (LayerDrawing::EndStops{true, true}));
    EXPECT_TRUE(all.stopsAtBlockEnd);
    EXPECT_FALSE(all.skipsBlocks);
    EXPECT_TRUE(none.isMeasured);
    EXPECT_EQ(none.firstEndStops, (LayerDrawing::EndStops{false, false}));
    EXPECT_FALSE(none.stopsAtBlockEnd);
    EXPECT_TRUE(none.skipsBlocks);

    EXPECT_EQ(layerprobe::measure(constant({true, true, true, true, false})), LayerDrawing::unmeasured());

    int calls = 0;
    auto secondFails = [&](const std::string& pdf, int pages) {
        if (++calls == 2) return std::vector<std::optional<layerprobe::Cells>>(static_cast<std::size_t>(pages));
        return constant({true, true, true, true, true})(pdf, pages);
    };
    EXPECT_EQ(layerprobe::measure(secondFails), LayerDrawing::unmeasured());
    EXPECT_EQ(calls, 2);
}
