// The text-lost warning is worked out while the pages are drawn; it must name
// exactly the pages that reading the written bundle back would name.
#include "render/BundleRenderer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "pdf/FaithfulPDF.h"
#include "plan/Planner.h"
#include "samples/SampleBundles.h"
#include "tests/fixtures/PdfFixtures.h"
#include "tests/render/PdfInspect.h"

using namespace plenwick;
using namespace plenwick::testing;
namespace BR = plenwick::BundleRenderer;

namespace {

const std::string kHelvetica = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
const std::string kWords = "BT /F1 12 Tf 72 700 Td (Words) Tj ET";
const std::string kLostFont =
    "<< /Type /Font /Subtype /Type0 /BaseFont /Lost /Encoding /Identity-H /DescendantFonts [<< /Type /Font "
    "/Subtype /CIDFontType2 /BaseFont /Lost /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
    "/Supplement 0 >> >>] >>";

struct Lost {
    std::vector<std::int64_t> warned;    // the render's text-lost warning
    std::vector<std::int64_t> readBack;  // FaithfulPDF::textLost of the written file
    std::string path;                    // the written file
};

Lost render(const BundleProject& project, const Sources& sources, const std::string& name) {
    const std::string path = testFolder("../warnings/text-lost-" + name) + "/bundle.pdf";
    const BR::RenderResult result = BR::render(project, Planner::solve(project), sources, path, false);
    Lost lost;
    lost.path = path;
    for (const Warning& w : result.warnings)
        if (w.kind == Warning::Kind::textLost) lost.warned = w.bundlePages;
    std::ifstream in(path, std::ios::binary);
    lost.readBack = FaithfulPDF::textLost(std::string(std::istreambuf_iterator<char>(in), {}));
    return lost;
}

BundleDocument document(const std::string& title, std::int64_t pages) {
    BundleDocument d;
    d.title = title;
    d.pageCount = pages;
    d.fileName = title + ".pdf";
    return d;
}

// Fonts without usable text reached every way a bundle page can reach them:
// the page's own and inherited resources, a form, a form that draws itself,
// an annotation's look, and a ToUnicode map into the private use area.
std::string fontsPdf() {
    fixtures::PdfBuilder b;
    auto lost = b.add(kLostFont);
    auto privateUse = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " +
                            b.ref(b.addStream("1 beginbfchar\n<41> <E000>\nendbfchar\n")) + " >>");
    auto form = b.addStream("BT /F9 12 Tf (ab) Tj ET", "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                                                       "/Resources << /Font << /F9 " + b.ref(lost) + " >> >> >>");
    auto selfForm = b.addStream("/X1 Do", "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>");
    auto selfResources = b.add("<< /XObject << /X1 " + b.ref(selfForm) + " >> >>");
    selfForm.getDict().replaceKey("/Resources", selfResources);
    auto look = b.addStream("BT /F9 12 Tf (ab) Tj ET", "<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] "
                                                       "/Resources << /Font << /F9 " + b.ref(lost) + " >> >> >>");

    b.addPage(kWords, kHelvetica);                                                                   // 1
    b.addPage("/X1 Do", "<< /XObject << /X1 " + b.ref(form) + " >> >>");                             // 2 lost
    b.addPage("BT /F9 12 Tf (ab) Tj ET", "<< /Font << /F9 " + b.ref(lost) + " >> >>");               // 3 lost
    b.addPage("/X1 Do", b.ref(selfResources));                                                       // 4
    b.addPage(kWords, kHelvetica,                                                                    // 5 lost
              "/Annots [<< /Type /Annot /Subtype /Stamp /F 4 /Rect [100 100 200 120] /AP << /N " + b.ref(look) +
                  " >> >>]");
    b.addPage(kWords, kHelvetica,                                                                    // 6
              "/Annots [<< /Type /Annot /Subtype /Square /F 4 /Rect [100 100 200 120] /C [1 0 0] >>]");
    b.addPage("BT /F2 12 Tf (A) Tj ET", "<< /Font << /F2 " + b.ref(privateUse) + " >> >>");         // 7 lost
    auto node = b.addPagesNode("/Resources << /Font << /F9 " + b.ref(lost) + " >> >>");
    b.addPage("BT /F9 12 Tf (ab) Tj ET", "", "", node);                                              // 8 lost
    return b.write({.encryption = std::nullopt, .compressStreams = true});
}

// Only low-quality printing allowed: drawn as a raster, which has no words.
std::string rasterPdf() {
    fixtures::PdfBuilder b;
    b.addPage("BT /F9 12 Tf 72 700 Td (ab) Tj ET", "<< /Font << /F9 " + b.ref(b.add(kLostFont)) + " >> >>");
    fixtures::Encryption lowOnly;
    lowOnly.printHigh = false;
    return b.write({.encryption = lowOnly, .compressStreams = true});
}

TEST(TextLost, DrawnPagesMatchTheWrittenFile) {
    BundleProject project;
    project.cover.include = true;
    project.cover.title = "Bundle";
    BundleDocument fonts = document("Fonts", 8);
    BundleDocument again = document("Fonts again", 8);
    BundleDocument raster = document("Raster", 1);
    project.sections.front().documents = {fonts, raster, again};
    Sources sources;
    auto fontBytes = std::make_shared<const std::string>(fontsPdf());
    sources.emplace(fonts.id, fontBytes);
    sources.emplace(again.id, fontBytes);
    sources.emplace(raster.id, std::make_shared<const std::string>(rasterPdf()));

    const Lost lost = render(project, sources, "fonts");
    EXPECT_EQ(lost.warned, lost.readBack);
    // Cover and index come first (bundle page 3 is the fonts' page 1); the
    // raster page (11) loses nothing.
    EXPECT_EQ(lost.warned, (std::vector<std::int64_t>{4, 5, 7, 9, 10, 13, 14, 16, 18, 19}));
}

TEST(TextLost, SamplesMatchTheWrittenFile) {
    for (auto make : {SampleBundles::courtBundle, SampleBundles::exhibitBinder, SampleBundles::closingBinder}) {
        const SampleBundles::Sample sample = make();
        SCOPED_TRACE(sample.project.title());
        Sources sources;
        for (const auto& [id, bytes] : sample.sources)
            sources.emplace(id, std::make_shared<const std::string>(bytes.begin(), bytes.end()));
        const Lost lost = render(sample.project, sources, "sample");
        EXPECT_EQ(lost.warned, lost.readBack);
    }
}

// A scan with an OCR text layer as OCR tools write it: the page is an image,
// and over it invisible text (render mode 3) in a font without glyphs whose
// codes are the text's own UTF-16 units, read back through an identity
// ToUnicode map (which starts at a control character, U+0000).
std::string ocrPdf(const std::string& words) {
    fixtures::PdfBuilder b;
    auto cmap = b.addStream(
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo\n<<\n  /Registry (Adobe)\n"
        "  /Ordering (UCS)\n  /Supplement 0\n>> def\n/CMapName /Adobe-Identify-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n1 beginbfrange\n<0000> <FFFF> <0000>\n"
        "endbfrange\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
    auto font = b.add("<< /Type /Font /Subtype /Type0 /BaseFont /GlyphLessFont /Encoding /Identity-H /ToUnicode " +
                      b.ref(cmap) +
                      " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /GlyphLessFont "
                      "/CIDToGIDMap /Identity /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 "
                      ">> /DW 500 >>] >>");
    auto scan = b.addStream(std::string(64, '\x60'), "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 "
                                                     "/ColorSpace /DeviceGray /BitsPerComponent 8 >>");
    std::string units;
    for (unsigned char c : words) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", c);
        units += hex;
    }
    b.addPage("q 612 0 0 792 0 0 cm /Im1 Do Q BT 3 Tr /F1 12 Tf 72 700 Td <" + units + "> Tj ET",
              "<< /XObject << /Im1 " + b.ref(scan) + " >> /Font << /F1 " + b.ref(font) + " >> >>");
    return b.write({.encryption = std::nullopt, .compressStreams = true});
}

TEST(TextLost, OcrTextLayersAreNotLost) {
    const std::string source = ocrPdf("Invoice 2041 paid in full");
    BundleProject project;
    BundleDocument scan = document("Scan", 1);
    project.sections.front().documents = {scan};
    Sources sources;
    sources.emplace(scan.id, std::make_shared<const std::string>(source));
    const Lost lost = render(project, sources, "ocr");
    EXPECT_TRUE(lost.warned.empty());
    EXPECT_TRUE(lost.readBack.empty());

    // A reader finds the same words on the bundle's page as on the scan (the
    // page label follows them).
    const std::string folder = testFolder("../warnings/text-lost-ocr-source");
    {
        std::ofstream out(folder + "/scan.pdf", std::ios::binary);
        out << source;
    }
    auto alone = openPoppler(folder + "/scan.pdf");
    auto bundle = openPoppler(lost.path);
    ASSERT_TRUE(alone && bundle);
    const std::string words = pageText(alone.get(), 0);
    EXPECT_NE(words.find("Invoice 2041 paid in full"), std::string::npos) << words;
    bool found = false;
    for (int i = 0; i < poppler_document_get_n_pages(bundle.get()); ++i)
        found = found || pageText(bundle.get(), i).rfind(words, 0) == 0;
    EXPECT_TRUE(found);
}

// Our own pages never lose text: what we draw is shaped with its text. A
// title holding U+FFFD (a file name that was not valid UTF-8) maps that glyph
// to U+FFFD, which the font rule counts as lost when it judges a file read
// back; the words of those pages can still be searched and copied.
TEST(TextLost, OwnPagesNeverLoseText) {
    const std::string odd = "Lease \xEF\xBF\xBD \xF0\x9F\x98\x80 \xE4\xB8\xAD\xE6\x96\x87 \xEE\x80\x80";
    BundleProject project;
    project.cover.include = true;
    project.cover.title = odd;
    project.sections.front().title = odd;
    BundleDocument lease = document(odd, 1);
    project.sections.front().documents = {lease};
    fixtures::PdfBuilder b;
    b.addPage(kWords, kHelvetica);
    Sources sources;
    sources.emplace(lease.id, std::make_shared<const std::string>(b.write()));
    EXPECT_TRUE(render(project, sources, "own").warned.empty());
}

}  // namespace
