// Damaged copies of the fixtures: opening and the layer states must end in a
// refusal or an opened document, never a crash, a hang or an exception.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pdf/FaithfulPDF.h"
#include "pdf/scan/LayerStates.h"
#include "tests/fixtures/PdfFixtures.h"

using namespace plenwick;
using fixtures::Encryption;
using fixtures::PdfBuilder;
using fixtures::WriteOptions;

namespace {

// A document with layers reached every way the resource walk knows.
std::string layeredPdf(const WriteOptions& options) {
    PdfBuilder b;
    auto a = b.add("<< /Type /OCG /Name (A) /Usage << /View << /ViewState /OFF >> >> >>");
    auto g = b.add("<< /Type /OCG /Name (B) >>");
    std::string A = PdfBuilder::ref(a), B = PdfBuilder::ref(g);
    auto rule = b.add("<< /Type /OCMD /OCGs [" + A + " " + B + "] /VE [/Or " + A + " [/Not " + B + "]] >>");
    b.setCatalog("OCProperties", "<< /OCGs [" + A + " " + B + "] /D << /OFF [" + B +
                                     "] /AS [<< /Event /View /Category [/View] /OCGs [" + A + "] >>] >> >>");
    auto inner = b.addStream("/OC /P0 BDC 0 0 5 5 re f EMC",
                             "<< /Subtype /Form /BBox [0 0 10 10] /OC " + B + " /Resources << /Properties << /P0 " +
                                 A + " >> >> >>");
    auto resources = b.add("<< /Properties << /P0 " + A + " /P1 " + PdfBuilder::ref(rule) + " >> /XObject << /Fm " +
                           PdfBuilder::ref(inner) + " >> /Font << /F1 << /Type /Font /Subtype /Type3 /Resources << "
                           "/Properties << /Q " + B + " >> >> >> >> >>");
    b.addPage("/OC /P0 BDC 0 0 10 10 re f EMC /OC /P1 BDC /Fm Do EMC", PdfBuilder::ref(resources));
    auto node = b.addPagesNode("/Resources " + PdfBuilder::ref(resources));
    b.addPage("/Fm Do", "", "", node);
    return b.write(options);
}

std::string layeredPdf(std::optional<Encryption> encryption = {}, bool compress = false) {
    return layeredPdf(WriteOptions{encryption, compress});
}

std::vector<std::string> fixtureFiles() {
    Encryption r3;
    r3.R = 3;
    Encryption r6;
    r6.R = 6;
    r6.extract = false;
    return {fixtures::simplePdf(), layeredPdf(),           layeredPdf(std::nullopt, true),
            layeredPdf(r3),        layeredPdf(r6),         layeredPdf(WriteOptions{std::nullopt, true, true})};
}

// Deterministic pseudo-random numbers.
struct Lcg {
    std::uint64_t state;
    std::uint64_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    }
};

std::vector<std::string> mutations(const std::string& file, std::uint64_t seed) {
    std::vector<std::string> out;
    // Truncations at 20 points through the file.
    for (int i = 0; i < 20; ++i) out.push_back(file.substr(0, file.size() * i / 20));
    Lcg rng{seed};
    // Single bit flips.
    for (int i = 0; i < 40; ++i) {
        std::string m = file;
        m[rng.next() % m.size()] ^= static_cast<char>(1u << (rng.next() % 8));
        out.push_back(std::move(m));
    }
    // Runs of bytes overwritten with digits, delimiters and garbage.
    const std::string alphabet = "0123456789 <<>>[]()/R obj endobj\n\xff";
    for (int i = 0; i < 20; ++i) {
        std::string m = file;
        std::size_t at = rng.next() % m.size();
        std::size_t len = 1 + rng.next() % 16;
        for (std::size_t k = at; k < std::min(m.size(), at + len); ++k) m[k] = alphabet[rng.next() % alphabet.size()];
        out.push_back(std::move(m));
    }
    return out;
}

// Reads every layer state the file offers.
void exerciseLayers(const std::string& bytes) {
    static const LayerDrawing drawing = [] {
        LayerDrawing d;
        d.fits[0][0][0] = {LayerDrawing::Reading::meant, LayerDrawing::Reading::anyOn};
        d.fits[0][2][2] = {LayerDrawing::Reading::asLayer};
        return d;
    }();
    auto doc = pdf::Document::open(bytes);
    if (!doc) return;
    auto states = LayerStates::make(*doc, &drawing);
    if (!states) return;
    for (const pdf::Object& page : doc->pages()) {
        states->risk(page, std::nullopt);
        auto resources = pdf::dictionary(page, "Resources");
        if (!resources) continue;
        for (const auto& [name, value] : pdf::entries(pdf::dictionary(*resources, "Properties").value_or(page))) {
            auto g = pdf::asDictionary(value);
            if (!g) continue;
            states->isVisible(*g);
            states->isUnsure(*g);
            states->isRisky(*g);
            states->kind(*g);
            for (auto place : {LayerDrawing::Place::content, LayerDrawing::Place::blockInBlock})
                states->verdict(*g, place);
        }
    }
}

// A chain of n page-tree nodes with one page at its end.
std::string deepPageTree(int n) {
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>"};
    for (int i = 0; i < n; ++i)
        bodies.push_back("<< /Type /Pages /Kids [" + std::to_string(i + 3) + " 0 R] /Count 1 >>");
    bodies.push_back("<< /Type /Page /MediaBox [0 0 1 1] >>");
    return fixtures::rawPdf(bodies);
}

}  // namespace

TEST(DamagedFiles, OpeningAndLayersNeverFail) {
    int opened = 0, refused = 0;
    std::uint64_t seed = 1;
    for (const std::string& file : fixtureFiles()) {
        // The intact file opens.
        EXPECT_TRUE(FaithfulPDF::open(file, true));
        for (const std::string& damaged : mutations(file, seed++)) {
            if (auto pdf = FaithfulPDF::open(damaged, false)) {
                ++opened;
                EXPECT_GT((*pdf)->pageCount(), 0);
            } else {
                ++refused;
            }
            exerciseLayers(damaged);
        }
    }
    // Both outcomes occur: the mutations reach past the parser's front door.
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
}

TEST(DamagedFiles, HostileStructures) {
    // Deep arrays, an endless page tree chain, a /Kids loop, a huge /Count.
    std::string deepArray(100000, '[');
    std::vector<std::string> files = {
        fixtures::rawPdf({"<< /Type /Catalog /Pages 2 0 R /X " + deepArray + " >>",
                          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< /Type /Page /MediaBox [0 0 1 1] >>"}),
        fixtures::rawPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R 2 0 R] /Count 99999999 >>"}),
        fixtures::rawPdf({"<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs 3 0 R /D << /OFF 3 0 R >> >> >>",
                          "<< /Type /Pages /Kids [4 0 R] /Count 1 >>", "[3 0 R 3 0 R << /Type /OCG >>]",
                          "<< /Type /Page /Resources 5 0 R >>",
                          "<< /Properties << /A << /Type /OCMD /VE [/And 6 0 R] >> >> /XObject << /F 7 0 R >> >>",
                          "[/Or 6 0 R 6 0 R]", fixtures::streamBody("/Subtype /Form /Resources 5 0 R", "/F Do")}),
        deepPageTree(pdf::kMaxPageTreeDepth + 10),
    };
    for (const std::string& f : files) {
        (void)FaithfulPDF::open(f, false);
        exerciseLayers(f);
    }
    // A page tree deeper than any real one is refused, saying so, not read
    // in part; one of 400 nodes is read, as poppler reads it.
    auto shallow = FaithfulPDF::open(deepPageTree(400), false);
    ASSERT_TRUE(shallow);
    EXPECT_EQ((*shallow)->pageCount(), 1);
    auto deep = FaithfulPDF::open(deepPageTree(pdf::kMaxPageTreeDepth + 10), false);
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), FaithfulPDF::Refusal::pageTreeTooDeep);
}
