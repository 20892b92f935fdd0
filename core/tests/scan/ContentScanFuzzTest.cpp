// Damaged content streams never crash, hang or throw out of the scan.
// Deterministic mutations of a few seeds, run in every mode.
#include "pdf/scan/ContentScan.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pdf/PdfDocument.h"
#include "tests/fixtures/PdfFixtures.h"

using namespace plenwick;
using fixtures::PdfBuilder;

namespace {

// A small deterministic generator (xorshift), the same on every platform.
struct Rng {
    // Must not start at zero: shifts and xors of zero give zero, and the sequence would never
    // leave it.
    std::uint64_t state;
    std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    // Gives 0 to n - 1. The test for zero avoids a division by zero, so callers that go on to
    // index with the result still have to rule out an empty string.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
};

// Fragments that upset a parser when dropped in at random: lone delimiters, operators without
// operands, an integer too large for 64 bits, and keywords of the file format that do not belong
// in page content.
const char* const kTokens[] = {
    "(", ")", "<", ">", "<<", ">>", "[", "]", "{", "}", "BI", "ID", "EI", "BDC", "EMC", "BMC", "Do", "/Fm", "/Fx",
    "Tj", "TJ", "'", "\"", "q", "Q", "Tf", "/F1", "/F2", "%", "\\", "", "99999999999999999999",
    "-1", "/OC", "/Off", "/On", "sh", "scn", "/Pattern", "cs", "f", "endstream", "0 R", "1 0 R", "\n", " ",
};

// Takes a copy, so the seed itself stays intact. One to four edits follow one another, each on the
// result of the last, and an earlier one may have emptied the string. The order of the draws is
// part of the test: an extra or moved draw changes all later input.
std::string mutate(std::string s, Rng& rng) {
    const int edits = 1 + static_cast<int>(rng.below(4));
    for (int e = 0; e < edits; ++e) {
        switch (rng.below(5)) {
            case 0:  // flip a byte
                if (!s.empty()) s[rng.below(s.size())] = static_cast<char>(rng.below(256));
                break;
            case 1: {  // delete a range
                if (s.empty()) break;
                std::size_t at = rng.below(s.size());
                // Removes 1 to 16 bytes; erase stops at the end of the string when fewer are left.
                s.erase(at, rng.below(16) + 1);
                break;
            }
            case 2: {  // duplicate a range
                if (s.empty()) break;
                std::size_t at = rng.below(s.size());
                std::string piece = s.substr(at, rng.below(40) + 1);
                // The + 1 makes the end a valid place too, so the piece of up to 40 bytes can also
                // be appended.
                s.insert(rng.below(s.size() + 1), piece);
                break;
            }
            case 3: {  // insert a token
                std::string token = kTokens[rng.below(std::size(kTokens))];
                // A C string ends at its first NUL, so the table cannot hold that byte directly
                // and an empty entry stands for it.
                if (token.empty()) token.assign(1, '\0');  // a NUL byte
                s.insert(rng.below(s.size() + 1), " " + token + " ");
                break;
            }
            default:  // truncate
                // Keeps 0 to all of the bytes; the string is not lengthened.
                s.resize(rng.below(s.size() + 1));
                break;
        }
    }
    return s;
}

// Mixes layer blocks, literal and hex strings, pattern colours, forms and an inline image whose
// data looks like a text operator. /Nope and /Sh have no entry in the page's resources, so failed
// look-ups are met even without damage.
const std::string kPageSeed =
    "q /OC /Off BDC 0 0 10 10 re f /Fm Do EMC Q\n"
    "/OC /On BDC BT /F1 12 Tf (Hello \\(world\\) \\351) Tj [(A) -20 <0041> (B)] TJ ET EMC\n"
    "BI /W 2 /H 2 /BPC 8 /CS /G ID \x01\x02(x) Tj\x03\x04 EI\n"
    "/Span << /ActualText (y) /MCID 3 >> BDC BT /F2 10 Tf <00010002> Tj (z) ' 1 2 (w) \" ET EMC\n"
    "/Pattern cs /P0 scn /Sh sh /Fm Do /Nope Do";
// Draws itself through /Fm and a second form through /Fx, so recursion has to be stopped whether
// or not the bytes are damaged.
const std::string kFormSeed =
    "/OC /Off BDC 0 0 1 1 re f /Fm Do BT /F1 1 Tf (in) Tj ET EMC /OC /On BDC q /Fx Do Q";

}  // namespace

TEST(ContentScanFuzz, DamagedStreamsNeverEscape) {
    PdfBuilder b;
    auto off = b.add("<< /Type /OCG /Name (Off) >>");
    auto on = b.add("<< /Type /OCG /Name (On) >>");
    b.setCatalog("OCProperties", "<< /OCGs [" + PdfBuilder::ref(off) + " " + PdfBuilder::ref(on) + "] /D << /OFF [" +
                                     PdfBuilder::ref(off) + "] >> >>");
    // Maps code 0001 only. The page seed shows 0001 and 0002, so mapped and unmapped codes both
    // occur.
    auto cmap = b.addStream("1 beginbfchar\n<0001> <0048>\nendbfchar\n");
    const std::string props = "/Properties << /Off " + PdfBuilder::ref(off) + " /On " + PdfBuilder::ref(on) + " >>";
    const std::string fonts =
        "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> /F2 << /Type /Font /Subtype /Type0 "
        "/Encoding /Identity-H /ToUnicode " +
        PdfBuilder::ref(cmap) + " >> >>";
    auto inner = b.addStream("BT (deep) Tj ET", "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /OC " +
                                                    PdfBuilder::ref(on) + " >>");
    // Added without resources at first, because they must refer to the form itself and that
    // reference exists only after this call.
    auto form = b.addStream(kFormSeed, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /OC " +
                                           PdfBuilder::ref(off) + " >>");
    // The form draws itself and another form; both see the page's fonts through the parent.
    form.getDict().replaceKey("/Resources", b.object("<< " + props + " /XObject << /Fm " + PdfBuilder::ref(form) +
                                                     " /Fx " + PdfBuilder::ref(inner) + " >> >>"));
    b.addPage(kPageSeed, "<< " + props + " " + fonts + " /XObject << /Fm " + PdfBuilder::ref(form) +
                             " >> /ColorSpace << /P0 [/Pattern] >> >>");
    auto doc = pdf::Document::open(b.write());
    ASSERT_TRUE(doc);
    QPDFObjectHandle page = doc->pages().at(0);
    QPDFObjectHandle contents = page.getKey("/Contents");
    QPDFObjectHandle formStream = page.getKey("/Resources").getKey("/XObject").getKey("/Fm");
    // The rounds swap the data of these two streams inside the open document, so both must be
    // single streams and not arrays.
    ASSERT_TRUE(contents.isStream() && formStream.isStream());

    const LayerDrawing unmeasured = LayerDrawing::unmeasured();
    LayerDrawing quirky;
    // All entries first admit two contradictory readings, then one is narrowed to a single
    // reading, so the scan meets both unsettled and settled verdicts.
    for (auto& b2 : quirky.fits)
        for (auto& place : b2)
            for (auto& kind : place) kind = {LayerDrawing::Reading::never, LayerDrawing::Reading::meant};
    quirky.fits[0][0][0] = {LayerDrawing::Reading::meant};
    quirky.firstEndStops = {false, true};
    quirky.stopsAtBlockEnd = false;
    quirky.skipsBlocks = false;
    auto layersA = LayerStates::make(*doc, &unmeasured);
    auto layersB = LayerStates::make(*doc, &quirky);
    ASSERT_TRUE(layersA && layersB);

    // A fixed start makes the rounds repeatable: the round and mode printed on failure are enough
    // to get the same bytes again.
    Rng rng{0x9E3779B97F4A7C15ULL};
    int scans = 0;
    for (int round = 0; round < 400; ++round) {
        // Starts from the undamaged seed each time, so damage does not pile up from round to
        // round.
        const std::string pageData = mutate(kPageSeed, rng);
        // The form is damaged in rounds 0, 3, 6 and so on; in the others it is set back to its
        // seed, so that faults in the page are also met with an intact form.
        const std::string formData = round % 3 == 0 ? mutate(kFormSeed, rng) : kFormSeed;
        // The null filter and parameters mark the data as unencoded, so the damaged bytes reach
        // the parser as they are.
        contents.replaceStreamData(pageData, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        formStream.replaceStreamData(formData, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        // Modes 0 and 1 check layers, with the unmeasured and the quirky drawing; 2 has neither
        // layers nor text; 3 collects text loosely and 4 strictly. After the scan, whatever it
        // opened must be closed again, however the content ended.
        for (int mode = 0; mode < 5; ++mode) {
            EXPECT_NO_THROW({
                LayerStates* layers = mode == 0 ? layersA.get() : mode == 1 ? layersB.get() : nullptr;
                const LayerDrawing* drawing = mode == 1 ? &quirky : &unmeasured;
                ContentScan s(layers, drawing);
                if (mode >= 3) {
                    s.text = "";
                    s.strict = mode == 4;
                }
                s.scanPage(page);
                ++scans;
                EXPECT_EQ(s.depth, 0);
                EXPECT_EQ(s.hides.size(), s.unsureDepth.size());
                EXPECT_TRUE(s.path.empty());
                EXPECT_LE(s.resources.size(), 1u);
            }) << "round " << round << " mode " << mode;
        }
    }
    // 400 rounds x 5 modes. The counter moves only after scanPage returns, so a scan that threw
    // would be missing here.
    EXPECT_EQ(scans, 2000);
}

TEST(ContentScanFuzz, PathologicalStreams) {
    // Extreme nesting and length in place of random damage: a parser that recursed once per open
    // bracket could run out of stack here.
    std::vector<std::string> streams = {
        std::string(100000, '['),
        std::string(100000, '(') ,
        [] {
            std::string s;
            for (int i = 0; i < 20000; ++i) s += "<< ";
            return s + "/Do";
        }(),
        [] {
            std::string s;
            for (int i = 0; i < 100000; ++i) s += "/X BMC ";
            for (int i = 0; i < 100000; ++i) s += "f ";
            return s;
        }(),
        [] {
            std::string s;
            // Leaves 5000 saved states open but for three, and piles up 500,000 numbers with no
            // operator to use them.
            for (int i = 0; i < 5000; ++i) s += "q ";
            for (int i = 0; i < 100000; ++i) s += "1 2 3 4 5 ";
            return s + "Q Q Q";
        }(),
        "BI /W 1 /H 1 ID",  // image data to the end
        "BT /F1 1 Tf <0001",
    };
    PdfBuilder b;
    auto off = b.add("<< /Type /OCG /Name (Off) >>");
    b.setCatalog("OCProperties", "<< /OCGs [" + PdfBuilder::ref(off) + "] /D << /OFF [" + PdfBuilder::ref(off) + "] >> >>");
    // This page starts empty; the loop fills its content stream with one input after another.
    b.addPage("", "<< /Properties << /X " + PdfBuilder::ref(off) + " >> >>");
    // A page whose content is damaged Flate data.
    b.addPage("", "<< >>");
    auto doc = pdf::Document::open(b.write());
    ASSERT_TRUE(doc);
    QPDFObjectHandle firstPage = doc->pages().at(0);
    QPDFObjectHandle contents = firstPage.getKey("/Contents");
    const LayerDrawing unmeasured = LayerDrawing::unmeasured();
    auto layers = LayerStates::make(*doc, &unmeasured);
    for (const auto& data : streams) {
        contents.replaceStreamData(data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        // Mode 0 checks layers, 1 only counts letters and 2 collects text.
        for (int mode = 0; mode < 3; ++mode) {
            EXPECT_NO_THROW({
                ContentScan s(mode == 0 ? layers.get() : nullptr, &unmeasured);
                if (mode == 2) s.text = "";
                s.scanPage(doc->pages().at(0));
                EXPECT_EQ(s.depth, 0);
            });
        }
    }
    QPDFObjectHandle secondPage = doc->pages().at(1);
    QPDFObjectHandle broken = secondPage.getKey("/Contents");
    // The data claims to be Flate but is not, so decoding fails when the scan asks for the
    // content, not when it is set here.
    broken.replaceStreamData("garbage, not deflated", QPDFObjectHandle::newName("/FlateDecode"),
                             QPDFObjectHandle::newNull());
    // What a stream that cannot be decoded paints or shows cannot be told.
    ContentScan s(layers.get(), &unmeasured);
    EXPECT_NO_THROW(s.scanPage(secondPage));
    EXPECT_TRUE(s.showsHidden);
    ContentScan t;
    t.text = "";
    EXPECT_NO_THROW(t.scanPage(secondPage));
    EXPECT_TRUE(t.unreadable);
    ContentScan count;
    count.scanPage(secondPage);
    EXPECT_EQ(count.letters, 0);
}

TEST(ContentScanFuzz, WorkOfOneScanIsBounded) {
    // A page listing one stream many times, and a form drawn many times: once
    // the budget is spent, the rest counts as content that cannot be read.
    PdfBuilder b;
    auto off = b.add("<< /Type /OCG /Name (Off) >>");
    b.setCatalog("OCProperties", "<< /OCGs [" + PdfBuilder::ref(off) + "] >>");
    auto piece = b.addStream("BT (abcdefghij) Tj ET\n");  // 22 bytes
    std::string pieces;
    // The array names one small object 2000 times, so a short file stands for 44,000 bytes of
    // content and 20,000 letters.
    for (int i = 0; i < 2000; ++i) pieces += PdfBuilder::ref(piece) + " ";
    auto page = b.addPage("", "<< >>");
    page.replaceKey("/Contents", b.object("[" + pieces + "]"));
    auto doc = pdf::Document::open(b.write());
    ASSERT_TRUE(doc);
    const LayerDrawing drawing = LayerDrawing::unmeasured();
    auto layers = LayerStates::make(*doc, &drawing);
    ASSERT_TRUE(layers);

    struct Case {
        std::size_t bytes, streams;
        std::int64_t letters;
        bool cut;
    };
    // The first budget covers everything. 2200 bytes pay for 100 pieces of 22 bytes, so 1000
    // letters; 10 streams pay for 10 pieces, so 100 letters.
    for (const Case& c : {Case{1u << 20, 1u << 16, 20000, false}, Case{22 * 100, 1u << 16, 1000, true},
                          Case{1u << 20, 10, 100, true}}) {
        ContentScan count;
        count.byteBudget = c.bytes;
        count.streamBudget = c.streams;
        count.scanPage(doc->pages().at(0));
        EXPECT_EQ(count.letters, c.letters);

        ContentScan scan(layers.get(), &drawing);
        scan.byteBudget = c.bytes;
        scan.streamBudget = c.streams;
        scan.scanPage(doc->pages().at(0));
        // The page has no layer blocks at all, so only the part cut off by the budget can raise
        // this flag.
        EXPECT_EQ(scan.showsHidden, c.cut);

        ContentScan text;
        text.text = "";
        text.byteBudget = c.bytes;
        text.streamBudget = c.streams;
        text.scanPage(doc->pages().at(0));
        EXPECT_EQ(text.unreadable, c.cut);
    }
}
