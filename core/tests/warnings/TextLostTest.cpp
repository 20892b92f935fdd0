// The text-lost warning is worked out while the pages are drawn; it must name
// exactly the pages that reading the written bundle back would name.
#include "render/BundleRenderer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>

#include "pdf/FaithfulPDF.h"
#include "plan/Planner.h"
#include "render/SourceReaders.h"
#include "samples/SampleBundles.h"
#include "tests/fixtures/PdfFixtures.h"
#include "tests/render/PdfInspect.h"

using namespace plenwick;
using namespace plenwick::testing;
namespace BR = plenwick::BundleRenderer;

namespace {

// Resources to pair with kWords: content that selects /F1 needs this dictionary on its page.
// Helvetica is a standard font with a known encoding, so its codes turn into text without a
// ToUnicode map.
const std::string kHelvetica = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
const std::string kWords = "BT /F1 12 Tf 72 700 Td (Words) Tj ET";
// Under Identity-H the codes in a string are glyph numbers, and the Identity ordering ties those
// numbers to no character set. With no ToUnicode map either, nothing can turn a shown code back
// into text.
const std::string kLostFont =
    "<< /Type /Font /Subtype /Type0 /BaseFont /Lost /Encoding /Identity-H /DescendantFonts [<< /Type /Font "
    "/Subtype /CIDFontType2 /BaseFont /Lost /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
    "/Supplement 0 >> >>] >>";

// Both lists hold bundle pages counted from 1, in the same form, so a test can compare them
// directly. The path is kept for tests that open the written file with another reader.
struct Lost {
    std::vector<std::int64_t> warned;    // the render's text-lost warning
    std::vector<std::int64_t> readBack;  // FaithfulPDF::textLost of the written file
    std::string path;                    // the written file
};

// Plans the project afresh, writes the bundle, then judges the written bytes independently of the
// warnings. A caller that passes readers can run several builds over the same parsed sources.
Lost render(const BundleProject& project, const Sources& sources, const std::string& name,
           BR::SourceReaders* readers = nullptr) {
    const std::string path = testFolder("../warnings/text-lost-" + name) + "/bundle.pdf";
    const BR::RenderResult result = BR::render(project, Planner::solve(project), sources, path, false, {}, {}, readers);
    Lost lost;
    lost.path = path;
    // A render without a text-lost warning leaves the list empty, which then has to equal an empty
    // readBack. The assignment replaces rather than appends, so it relies on one warning carrying
    // all the pages.
    for (const Warning& w : result.warnings)
        if (w.kind == Warning::Kind::textLost) lost.warned = w.bundlePages;
    std::ifstream in(path, std::ios::binary);
    lost.readBack = FaithfulPDF::textLost(std::string(std::istreambuf_iterator<char>(in), {}));
    return lost;
}

// The page count is what the planner goes by, so it must equal the pages in the PDF for the
// expected bundle pages to hold. Tests use the returned object's id as the key into Sources, so
// the project must hold copies of that same object.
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
    // The map sends code 41, the letter A, to U+E000. The font is plain Helvetica, so the map
    // alone spoils the text: page 7 shows exactly that code.
    auto privateUse = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " +
                            b.ref(b.addStream("1 beginbfchar\n<41> <E000>\nendbfchar\n")) + " >>");
    // The form carries /F9 in its own resources. Page 2 lists only /X1, so the font is found only
    // by going into the form.
    auto form = b.addStream("BT /F9 12 Tf (ab) Tj ET", "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                                                       "/Resources << /Font << /F9 " + b.ref(lost) + " >> >> >>");
    // The form is made without resources because they must refer to it; they are put in two lines
    // below, once both objects exist. That closes the loop: /X1 draws /X1 through the same
    // resource dictionary. Following it has to end, and as it shows no words, page 4 is not named.
    auto selfForm = b.addStream("/X1 Do", "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>");
    auto selfResources = b.add("<< /XObject << /X1 " + b.ref(selfForm) + " >> >>");
    selfForm.getDict().replaceKey("/Resources", selfResources);
    auto look = b.addStream("BT /F9 12 Tf (ab) Tj ET", "<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] "
                                                       "/Resources << /Font << /F9 " + b.ref(lost) + " >> >> >>");

    b.addPage(kWords, kHelvetica);                                                                   // 1
    b.addPage("/X1 Do", "<< /XObject << /X1 " + b.ref(form) + " >> >>");                             // 2 lost
    b.addPage("BT /F9 12 Tf (ab) Tj ET", "<< /Font << /F9 " + b.ref(lost) + " >> >>");               // 3 lost
    b.addPage("/X1 Do", b.ref(selfResources));                                                       // 4
    // The page's own words are fine; the loss comes from the stamp's appearance stream alone. Flag
    // 4 marks the annotation for printing.
    b.addPage(kWords, kHelvetica,                                                                    // 5 lost
              "/Annots [<< /Type /Annot /Subtype /Stamp /F 4 /Rect [100 100 200 120] /AP << /N " + b.ref(look) +
                  " >> >>]");
    // The counterpart of page 5: an annotation with no appearance stream and no font, so whatever
    // is drawn for it must not get the page named.
    b.addPage(kWords, kHelvetica,                                                                    // 6
              "/Annots [<< /Type /Annot /Subtype /Square /F 4 /Rect [100 100 200 120] /C [1 0 0] >>]");
    b.addPage("BT /F2 12 Tf (A) Tj ET", "<< /Font << /F2 " + b.ref(privateUse) + " >> >>");         // 7 lost
    // The font sits on the pages node, and the page below it is added with no resources of its
    // own, so /F9 can only be found by inheritance.
    auto node = b.addPagesNode("/Resources << /Font << /F9 " + b.ref(lost) + " >> >>");
    b.addPage("BT /F9 12 Tf (ab) Tj ET", "", "", node);                                              // 8 lost
    return b.write({.encryption = std::nullopt, .compressStreams = true});
}

// Only low-quality printing allowed: drawn as a raster, which has no words.
std::string rasterPdf() {
    fixtures::PdfBuilder b;
    // The same unmapped font as on the pages that are lost. Copied into the bundle as page
    // content, this page would be named too, so its absence from the expected list depends on it
    // being drawn as a raster.
    b.addPage("BT /F9 12 Tf 72 700 Td (ab) Tj ET", "<< /Font << /F9 " + b.ref(b.add(kLostFont)) + " >> >>");
    fixtures::Encryption lowOnly;
    lowOnly.printHigh = false;
    return b.write({.encryption = lowOnly, .compressStreams = true});
}

// The expected pages follow from the order: fonts take bundle pages 3 to 10, the raster 11, the
// second copy 12 to 19. Lost source pages 2, 3, 5, 7 and 8 therefore become 4, 5, 7, 9, 10 and
// then 13, 14, 16, 18, 19.
TEST(TextLost, DrawnPagesMatchTheWrittenFile) {
    BundleProject project;
    project.cover.include = true;
    project.cover.title = "Bundle";
    BundleDocument fonts = document("Fonts", 8);
    BundleDocument again = document("Fonts again", 8);
    BundleDocument raster = document("Raster", 1);
    project.sections.front().documents = {fonts, raster, again};
    Sources sources;
    // Two documents share one byte string under different ids. Each must still be reported at its
    // own bundle pages, even where work on identical sources is shared.
    auto fontBytes = std::make_shared<const std::string>(fontsPdf());
    sources.emplace(fonts.id, fontBytes);
    sources.emplace(again.id, fontBytes);
    sources.emplace(raster.id, std::make_shared<const std::string>(rasterPdf()));

    const Lost lost = render(project, sources, "fonts");
    EXPECT_EQ(lost.warned, lost.readBack);
    // Cover and index come first (bundle page 3 is the fonts' page 1); the
    // raster page (11) loses nothing.
    EXPECT_EQ(lost.warned, (std::vector<std::int64_t>{4, 5, 7, 9, 10, 13, 14, 16, 18, 19}));

    // Builds that reuse the parsed sources (as the preview's do), the
    // documents moved between them: the pages named are still the written
    // file's.
    BR::SourceReaders readers(std::size_t{1} << 30);
    EXPECT_EQ(render(project, sources, "reused", &readers).warned, lost.warned);
    // Dropping the first document moves the second from bundle page 12 to 3, so its lost page 13
    // becomes 4. Anything remembered with the parsed source must be kept by source page, or the
    // old bundle numbers would show up here.
    project.sections.front().documents = {again, raster};
    const Lost moved = render(project, sources, "reused", &readers);
    EXPECT_EQ(moved.warned, moved.readBack);
    EXPECT_EQ(moved.warned, (std::vector<std::int64_t>{4, 5, 7, 9, 10}));
}

// No page numbers are fixed here: the test asks only that the warning and the read-back agree, so
// the samples can change without changing it.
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
    // A single range maps every two-byte code to itself, so 0049 gives U+0049, the letter I. The
    // range also covers control and private use values, which must not count against a page that
    // does not show them.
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
    // Eight by eight pixels at one byte each need exactly these 64 bytes.
    auto scan = b.addStream(std::string(64, '\x60'), "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 "
                                                     "/ColorSpace /DeviceGray /BitsPerComponent 8 >>");
    std::string units;
    for (unsigned char c : words) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", c);
        units += hex;
    }
    // The q and Q pair confines the scaling that stretches the image over the page. Without it the
    // text position and size would be scaled by 612 and 792 as well.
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
        // The inner block closes the stream, so all bytes are on disk before Poppler opens the
        // file.
        std::ofstream out(folder + "/scan.pdf", std::ios::binary);
        out << source;
    }
    auto alone = openPoppler(folder + "/scan.pdf");
    auto bundle = openPoppler(lost.path);
    ASSERT_TRUE(alone && bundle);
    const std::string words = pageText(alone.get(), 0);
    // This also guards the search below: if the scan gave no words, an empty string would count as
    // the start of every page and the loop would prove nothing.
    EXPECT_NE(words.find("Invoice 2041 paid in full"), std::string::npos) << words;
    bool found = false;
    // rfind with position 0 tests whether the page starts with the words. Equality would fail
    // because of the label after them. All pages are tried, so the test does not depend on how
    // many pages come before the scan.
    for (int i = 0; i < poppler_document_get_n_pages(bundle.get()); ++i)
        found = found || pageText(bundle.get(), i).rfind(words, 0) == 0;
    EXPECT_TRUE(found);
}

// ---------------------------------------------------------------------------
// The forms that real files take, each a page showing "Hello searchable
// world", judged against what pdftotext extracts from the page alone.

std::string cmap(const std::string& sections) {
    // Wraps the given mapping sections in the fixed parts of a CMap. Each section must bring its
    // own begin and end operators and the right entry count.
    return "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapName /Test def\n"
           "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n" + sections +
           "\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

// Entries "<20> <0020>" ... "<7E> <007E>": the printable ASCII codes as themselves.
std::string asciiEntries() {
    // The count must match the loop: 7F minus 20 is 95 in decimal. It also stays within the 100
    // entries a section may hold.
    std::string out = "95 beginbfchar\n";
    for (int c = 0x20; c < 0x7F; ++c) {
        char line[24];
        std::snprintf(line, sizeof line, "<%02X> <%04X>\n", c, c);
        out += line;
    }
    return out + "endbfchar\n";
}

const std::string kWordsShown = "Hello searchable world";

// The words as two-byte codes: their own UTF-16 units, or (glyphs) the glyph
// numbers a subset font would give them, which are no text.
std::string twoByteCodes(const std::string& words, bool glyphs) {
    std::string hex = "<";
    for (unsigned char c : words) {
        char unit[8];
        // Taking 29 away turns H (72) into 002B and the space (32) into 0003. For the words used
        // here the results run from 0003 to 005A (w), which is why maps covering only 0001 or 0100
        // to 011F leave them all out. Characters below 29 would go negative.
        std::snprintf(unit, sizeof unit, "%04X", glyphs ? c - 29 : c);
        hex += unit;
    }
    return hex + ">";
}

// One case: page must add exactly one page to an empty builder, since the test expects textLost to
// answer page 1 or nothing. The name also serves as document title and failure trace.
struct Form {
    const char* name;
    bool lost;  // pdftotext does not give the words back
    std::function<void(fixtures::PdfBuilder&)> page;
};

// A simple font has two sources of text. Shown codes that the map leaves out still read through
// WinAnsiEncoding, so a map with one unused entry loses nothing. Where the map does have an entry
// it wins: with 20 to 7E sent to F020 onwards, H (48) becomes U+F048 and is lost.
std::string simpleWithMap(fixtures::PdfBuilder& b, const std::string& subtype, const std::string& sections) {
    return "<< /Font << /F1 << /Type /Font /Subtype /" + subtype +
           " /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode " + b.ref(b.addStream(cmap(sections))) +
           " >> >> >>";
}

// Without sections the font has no ToUnicode entry at all. Unlike a simple font it has no readable
// encoding to fall back on, so a shown code missing from the map has no text.
std::string composite(fixtures::PdfBuilder& b, const std::optional<std::string>& sections) {
    std::string font = "<< /Type /Font /Subtype /Type0 /BaseFont /Lost /Encoding /Identity-H /DescendantFonts [<< "
                       "/Type /Font /Subtype /CIDFontType2 /BaseFont /Lost /CIDToGIDMap /Identity /DW 500 "
                       "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>]";
    if (sections) font += " /ToUnicode " + b.ref(b.addStream(cmap(*sections)));
    return font + " >>";
}

// The shown argument is a complete PDF string with its own delimiters, either "(...)" or the
// "<...>" from twoByteCodes.
std::string helloIn(const std::string& font, const std::string& shown) {
    return "BT /" + font + " 24 Tf 72 700 Td " + shown + " Tj ET";
}

std::vector<Form> forms() {
    const std::string hello = helloIn("F1", "(" + kWordsShown + ")");
    // The identity map written as conforming ranges of 256 codes, in
    // sections of at most 100 lines.
    std::string sections256;
    // The three sections hold 100, 100 and 56 lines. Each line keeps the high byte fixed, as a
    // conforming range must: for 48 it reads <4800> <48FF> <4800>.
    for (int start = 0; start < 256; start += 100) {
        const int n = std::min(100, 256 - start);
        sections256 += std::to_string(n) + " beginbfrange\n";
        for (int h = start; h < start + n; ++h) {
            char line[32];
            std::snprintf(line, sizeof line, "<%02X00> <%02XFF> <%02X00>\n", h, h, h);
            sections256 += line;
        }
        sections256 += "endbfrange\n";
    }
    // The lambdas capture by value because they run after this function has returned, when hello
    // and sections256 no longer exist.
    return {
        {"one unused control entry", false,
         [=](fixtures::PdfBuilder& b) { b.addPage(hello, simpleWithMap(b, "Type1", "1 beginbfchar\n<01> <0001>\nendbfchar")); }},
        {"unused control entries 00-1F", false,
         [=](fixtures::PdfBuilder& b) {
             b.addPage(hello, simpleWithMap(b, "TrueType", "1 beginbfrange\n<00> <1F> <0000>\nendbfrange\n" + asciiEntries()));
         }},
        {"unused private-use entries", false,
         [=](fixtures::PdfBuilder& b) {
             b.addPage(hello, simpleWithMap(b, "Type1", asciiEntries() + "1 beginbfrange\n<80> <8F> <E000>\nendbfrange"));
         }},
        {"identity map as one range", false,
         [=](fixtures::PdfBuilder& b) {
             b.addPage(helloIn("F1", twoByteCodes(kWordsShown, false)),
                       "<< /Font << /F1 " + composite(b, "1 beginbfrange\n<0000> <FFFF> <0000>\nendbfrange") + " >> >>");
         }},
        {"identity map as ranges of 256 codes", false,
         [=](fixtures::PdfBuilder& b) {
             b.addPage(helloIn("F1", twoByteCodes(kWordsShown, false)), "<< /Font << /F1 " + composite(b, sections256) + " >> >>");
         }},
        {"unused listed font", false,
         [=](fixtures::PdfBuilder& b) {
             // /F2 could not be read back, but no Tf in the content selects it. Judging a page by
             // its listed fonts would name it wrongly.
             b.addPage(hello, "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> /F2 " +
                                  composite(b, std::nullopt) + " >> >>");
         }},
        {"form listed but never drawn", false,
         [=](fixtures::PdfBuilder& b) {
             // The form would lose its words if drawn, but the page content has no Do for /X1.
             auto form = b.addStream(helloIn("F9", twoByteCodes(kWordsShown, true)),
                                     "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F9 " +
                                         composite(b, std::nullopt) + " >> >> >>");
             b.addPage(hello, "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /XObject << /X1 " +
                                  b.ref(form) + " >> >>");
         }},
        {"symbol-font table in the private use area", true,
         [=](fixtures::PdfBuilder& b) { b.addPage(hello, simpleWithMap(b, "Type1", "1 beginbfrange\n<20> <7E> <F020>\nendbfrange")); }},
        {"composite font without a map", true,
         [=](fixtures::PdfBuilder& b) {
             b.addPage(helloIn("F1", twoByteCodes(kWordsShown, true)), "<< /Font << /F1 " + composite(b, std::nullopt) + " >> >>");
         }},
        {"composite font whose map leaves the shown codes out", true,
         [=](fixtures::PdfBuilder& b) {
             b.addPage(helloIn("F1", twoByteCodes(kWordsShown, true)),
                       "<< /Font << /F1 " + composite(b, "1 beginbfchar\n<0001> <0001>\nendbfchar") + " >> >>");
         }},
        // Every entry of the map gives text (32 ideographs), none for the
        // codes the page shows: the same loss as with an unusable entry.
        {"composite font whose usable map leaves the shown codes out", true,
         [=](fixtures::PdfBuilder& b) {
             b.addPage(helloIn("F1", twoByteCodes(kWordsShown, true)),
                       "<< /Font << /F1 " + composite(b, "1 beginbfrange\n<0100> <011F> <4E00>\nendbfrange") +
                           " >> >>");
         }},
        {"Symbol font printing its private-use glyphs", true,
         [=](fixtures::PdfBuilder& b) {
             // The readable words are shown as well, so only part of the page is lost. One
             // unreadable run is enough to name the page, and readsWhole must find it although the
             // words themselves come back.
             b.addPage(helloIn("F2", "(\\346\\347\\350 \\351\\352\\353)") + " " + hello,
                       "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> /F2 << /Type /Font "
                       "/Subtype /Type1 /BaseFont /Symbol >> >> >>");
         }},
        {"simple font without a map whose encoding only numbers its glyphs", true,
         [=](fixtures::PdfBuilder& b) {
             // The glyph names g1 to g4 replace the standard names for codes 1 to 4 and say
             // nothing about characters, so even a simple font can lose its text.
             b.addPage(helloIn("F1", "(\\001\\002\\003\\003\\004)"),
                       "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences "
                       "[1 /g1 /g2 /g3 /g4] >> >> >> >>");
         }},
        // The scan follows a bounded number of forms and nesting levels; a
        // form it cannot follow is judged by the fonts its resources reach.
        {"composite font without a map, in a form drawn after a small form drawn 300 times", true,
         [=](fixtures::PdfBuilder& b) {
             auto dot = b.addStream("0 0 1 1 re f", "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << >> >>");
             auto form = b.addStream(helloIn("F9", twoByteCodes(kWordsShown, true)),
                                     "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F9 " +
                                         composite(b, std::nullopt) + " >> >> >>");
             std::string content;
             // The form with the unreadable font is drawn last, so a scan that simply stopped at
             // its limit would miss it.
             for (int k = 0; k < 300; ++k) content += "/D Do\n";
             b.addPage(content + "/X1 Do", "<< /XObject << /D " + b.ref(dot) + " /X1 " + b.ref(form) + " >> >>");
         }},
        {"composite font without a map, in a form drawn after 300 small forms", true,
         [=](fixtures::PdfBuilder& b) {
             auto form = b.addStream(helloIn("F9", twoByteCodes(kWordsShown, true)),
                                     "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F9 " +
                                         composite(b, std::nullopt) + " >> >> >>");
             std::string content, xobjects;
             // Here each small form is a separate object, so remembering forms already seen does
             // not shorten the work as it could in the case before.
             for (int k = 0; k < 300; ++k) {
                 auto dot = b.addStream("0 0 1 1 re f", "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << >> >>");
                 content += "/D" + std::to_string(k) + " Do\n";
                 xobjects += "/D" + std::to_string(k) + " " + b.ref(dot) + " ";
             }
             b.addPage(content + "/X1 Do", "<< /XObject << " + xobjects + "/X1 " + b.ref(form) + " >> >>");
         }},
        {"composite font without a map, in a form nested 20 deep", true,
         [=](fixtures::PdfBuilder& b) {
             auto form = b.addStream(helloIn("F9", twoByteCodes(kWordsShown, true)),
                                     "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F9 " +
                                         composite(b, std::nullopt) + " >> >> >>");
             // Each pass wraps the previous form in a new one, and form ends up as the outermost.
             // /X1 names a different object at each level, so the name must be looked up in the
             // resources of the form being read.
             for (int k = 0; k < 20; ++k)
                 form = b.addStream("/X1 Do", "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << "
                                              "/XObject << /X1 " + b.ref(form) + " >> >> >>");
             b.addPage("/X1 Do", "<< /XObject << /X1 " + b.ref(form) + " >> >>");
         }},
        // A page's content in several streams is joined into the one stream
        // of the form the bundle draws it through.
        {"words in two content streams", false,
         [=](fixtures::PdfBuilder& b) {
             auto page = b.addPage("", "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
             // The split falls inside a text object: the first stream sets font and position, the
             // second shows the string. Neither makes sense alone, so the font chosen in one must
             // still hold in the other.
             page.replaceKey("/Contents", b.object("[" + b.ref(b.addStream("BT /F1 24 Tf 72 700 Td")) + " " +
                                                   b.ref(b.addStream("(" + kWordsShown + ") Tj ET")) + "]"));
         }},
        {"composite font without a map, its codes in a second content stream", true,
         [=](fixtures::PdfBuilder& b) {
             auto page = b.addPage("", "<< /Font << /F1 " + composite(b, std::nullopt) + " >> >>");
             page.replaceKey("/Contents", b.object("[" + b.ref(b.addStream("BT /F1 24 Tf 72 700 Td")) + " " +
                                                   b.ref(b.addStream(twoByteCodes(kWordsShown, true) + " Tj ET")) +
                                                   "]"));
         }},
        {"composite font without a map, in a form whose resources are the page's and hold it", true,
         [=](fixtures::PdfBuilder& b) {
             // The dictionary is added first, the form then refers to it, and /X1 is put in last
             // to close the loop. The form shows its codes before drawing itself, so stopping at
             // the repeated form must not discard what it has already shown.
             auto resources = b.add("<< /Font << /F1 " + composite(b, std::nullopt) + " >> >>");
             auto form = b.addStream(helloIn("F1", twoByteCodes(kWordsShown, true)) + " /X1 Do",
                                     "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources " +
                                         b.ref(resources) + " >>");
             resources.replaceKey("/XObject", b.object("<< /X1 " + b.ref(form) + " >>"));
             b.addPage("/X1 Do", b.ref(resources));
         }},
        {"composite font without a map, in a form drawn", true,
         [=](fixtures::PdfBuilder& b) {
             auto form = b.addStream(helloIn("F9", twoByteCodes(kWordsShown, true)),
                                     "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F9 " +
                                         composite(b, std::nullopt) + " >> >> >>");
             b.addPage("/X1 Do", "<< /XObject << /X1 " + b.ref(form) + " >> >>");
         }},
    };
}

// The path goes into single quotes in a shell command, so it must not contain one. Error output is
// dropped, and if the tool cannot run the result is empty, which readsWhole treats as words not
// found.
std::string pdftotext(const std::string& path) {
    const std::string command = "pdftotext -enc UTF-8 '" + path + "' - 2>/dev/null";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

// The words come back, and no character that stands for no text: a control
// character (other than white space), a private use character, U+FFFD.
bool readsWhole(const std::string& text) {
    if (text.find(kWordsShown) == std::string::npos) return false;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        // The mask keeps the payload bits of the lead byte: 0F for a three-byte sequence. EE 80 80
        // thus gives E, then 380, then E000, a private use character. The loop's bound on i + k
        // keeps a sequence cut off at the end from reading past the text.
        char32_t c = length == 1 ? b : b & (0x7F >> length);
        for (int k = 1; k < length && i + k < text.size(); ++k) c = (c << 6) | (text[i + k] & 0x3F);
        i += static_cast<std::size_t>(length);
        // Form feed is allowed because pdftotext puts one after each page. The last test also
        // turns away everything above U+FFFF, which none of the forms maps to.
        if ((c < 0x20 && c != '\n' && c != '\t' && c != '\r' && c != '\f') || (c >= 0xE000 && c <= 0xF8FF) ||
            c >= 0xFFFD)
            return false;
    }
    return true;
}

// Each form is judged three ways: by pdftotext on the page alone, by textLost on the same bytes,
// and by warning and read-back once all forms share one bundle. Names such as /F1 and /X1 recur
// across the sources, so the bundle must keep each page's resources apart.
TEST(TextLost, PagesNamedAreThoseWhoseShownCodesGiveNoText) {
    const std::string folder = testFolder("../warnings/text-lost-forms");
    BundleProject project;
    Sources sources;
    std::vector<bool> lostForms;
    // Only numbers the files on disk, from 0. The real bundle pages are taken from the plan
    // further down.
    std::int64_t bundlePage = 0;
    for (const Form& form : forms()) {
        SCOPED_TRACE(form.name);
        fixtures::PdfBuilder b;
        form.page(b);
        const std::string bytes = b.write({.encryption = std::nullopt, .compressStreams = true});
        const std::string path = folder + "/" + std::to_string(bundlePage) + ".pdf";
        {
            std::ofstream out(path, std::ios::binary);
            out << bytes;
        }
        EXPECT_EQ(readsWhole(pdftotext(path)), !form.lost) << pdftotext(path);
        EXPECT_EQ(FaithfulPDF::textLost(bytes), form.lost ? std::vector<std::int64_t>{1} : std::vector<std::int64_t>{});

        BundleDocument d = document(form.name, 1);
        project.sections.front().documents.push_back(d);
        sources.emplace(d.id, std::make_shared<const std::string>(bytes));
        ++bundlePage;
        lostForms.push_back(form.lost);
    }
    std::vector<std::int64_t> expected;
    const BundlePlan plan = Planner::solve(project);
    // The loop below pairs plan entries with forms by position, so the counts must agree before
    // indexing. firstPage counts from 0 and warnings from 1, hence the added one.
    ASSERT_EQ(plan.documents.size(), lostForms.size());
    for (std::size_t k = 0; k < lostForms.size(); ++k)
        if (lostForms[k]) expected.push_back(plan.documents[k].firstPage + 1);
    const Lost lost = render(project, sources, "forms");
    EXPECT_EQ(lost.warned, expected);
    EXPECT_EQ(lost.readBack, expected);
}

// Our own pages never lose text: what we draw is shaped with its text. A
// title holding U+FFFD (a file name that was not valid UTF-8) maps that glyph
// to U+FFFD, which the font rule counts as lost when it judges a file read
// back; the words of those pages can still be searched and copied.
TEST(TextLost, OwnPagesNeverLoseText) {
    // Mixes U+FFFD, an emoji outside the 16-bit range, two ideographs and the private use
    // character U+E000. The same string is used as cover, section and document title.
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
    // Only the warning is checked. The read-back list is left out on purpose, as the font rule may
    // name these pages when it judges the written file.
    EXPECT_TRUE(render(project, sources, "own").warned.empty());
}

}  // namespace
