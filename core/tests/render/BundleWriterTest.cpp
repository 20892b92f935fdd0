/*
 * Writes small PDFs through BundleWriter and reads them back: qpdf shows the object structure,
 * poppler shows what a reader resolves or paints. Pages go through beginPage, then drawing,
 * destinations, links or placed forms, then endPage; the outline is set after the pages, and
 * finish() puts the file at its target path. Rectangles and points count up from the page's
 * bottom-left corner, so the drawing helpers flip y for cairo. The last test checks the number
 * text of pdfNumber with no file at all.
 */
#include "platform/writer/BundleWriter.h"

#include <cairo-pdf.h>
#include <gtest/gtest.h>

#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cmath>
#include <filesystem>
#include <functional>

#include "PdfInspect.h"

using namespace plenwick;
using namespace plenwick::platform;
using namespace plenwick::testing;
namespace fs = std::filesystem;

namespace {

// cairo counts y downwards from the top, so the rectangle starts at its upper edge, pageHeight - y
// - height. A 20-point square at y = 150 on a 400-point page starts at cairo's y = 230.
void fillRect(const DrawingContext& ctx, Rect r, double red, double green, double blue) {
    cairo_set_source_rgb(ctx.cr, red, green, blue);
    cairo_rectangle(ctx.cr, r.x, ctx.pageHeight - r.y - r.height, r.width, r.height);
    cairo_fill(ctx.cr);
}

// y is the height of the baseline above the page's bottom, as cairo places text by its baseline:
// 100 on a 792-point page becomes 692.
void showText(const DrawingContext& ctx, const char* text, double x, double y) {
    cairo_set_source_rgb(ctx.cr, 0, 0, 0);
    cairo_select_font_face(ctx.cr, "sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(ctx.cr, 12);
    cairo_move_to(ctx.cr, x, ctx.pageHeight - y);
    cairo_show_text(ctx.cr, text);
}

// Writes three pages of different sizes with text, destinations, a link and
// an outline.
void writeSample(const std::string& path) {
    // The title needs more than ASCII, and the author is blank but present, which must stay
    // distinct from std::nullopt, where no author is written.
    BundleWriter writer(path, {"Bundle – “Smith”", "Plenwick", std::string("  ")});
    const double sizes[3][2] = {{612, 792}, {595.28, 841.89}, {300, 200}};
    for (int i = 0; i < 3; ++i) {
        auto ctx = writer.beginPage(sizes[i][0], sizes[i][1]);
        std::string text = "Page text " + std::to_string(i + 1);
        showText(ctx, text.c_str(), 40, 100);
        // The point {0, page height} is the page's top-left corner, since y counts up from the
        // bottom.
        writer.addDestination("pw-page-" + std::to_string(i + 1), {0, sizes[i][1]});
        // The link names a destination that is added only two pages later, so the name cannot be
        // resolved when addLink is called.
        if (i == 0) writer.addLink({64, 600.5, 484, 20}, "pw-page-3");
        writer.endPage();
    }
    // Page numbers here are zero-based: with three pages, 2 is the last and 99 lies outside.
    writer.setOutline({{"Cover", 0, {}},
                       {"Section", 1, {{"Doc", 2, {{"Inner", 2, {}}}}, {"Out of range", 99, {}}}}});
    writer.finish();
}

// Directory order is unspecified, so callers compare the names themselves only where a single
// entry is expected, and otherwise just the number of entries.
std::vector<fs::path> folderEntries(const std::string& folder) {
    std::vector<fs::path> out;
    for (auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename());
    return out;
}

}  // namespace

TEST(BundleWriter, WritesPagesDestinationsLinksInfoAndOutline) {
    std::string folder = testFolder("writer-sample");
    std::string path = folder + "/out.pdf";
    writeSample(path);

    auto check = qpdfCheck(path);
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(readBytes(path).substr(0, 8), "%PDF-1.7");
    // The finished file stands alone: nothing used while writing may stay in its folder.
    EXPECT_EQ(folderEntries(folder), std::vector<fs::path>{"out.pdf"});

    QPDF pdf;
    pdf.processFile(path.c_str());
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(numbers(pages[1].getObjectHandle().getKey("/MediaBox")), (std::vector<double>{0, 0, 595.28, 841.89}));
    EXPECT_EQ(numbers(pages[2].getObjectHandle().getKey("/MediaBox")), (std::vector<double>{0, 0, 300, 200}));

    auto info = pdf.getTrailer().getKey("/Info");
    EXPECT_EQ(info.getKey("/Title").getUTF8Value(), "Bundle – “Smith”");
    EXPECT_EQ(info.getKey("/Creator").getUTF8Value(), "Plenwick");
    EXPECT_EQ(info.getKey("/Author").getUTF8Value(), "  ");

    // The link: borderless, its rectangle and its named destination.
    auto annots = pages[0].getObjectHandle().getKey("/Annots");
    ASSERT_EQ(annots.getArrayNItems(), 1);
    auto link = annots.getArrayItem(0);
    EXPECT_EQ(link.getKey("/Subtype").getName(), "/Link");
    EXPECT_EQ(numbers(link.getKey("/Border")), (std::vector<double>{0, 0, 0}));
    // A PDF rectangle holds two corners, not a size: 64 + 484 = 548 and 600.5 + 20 = 620.5.
    EXPECT_EQ(numbers(link.getKey("/Rect")), (std::vector<double>{64, 600.5, 548, 620.5}));
    EXPECT_EQ(link.getKey("/Dest").getStringValue(), "pw-page-3");

    // The outline: top level open, deeper levels closed; out-of-range pages
    // go to the last page.
    QPDFOutlineDocumentHelper outlines(pdf);
    auto top = outlines.getTopLevelOutlines();
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].getTitle(), "Cover");
    EXPECT_EQ(top[1].getTitle(), "Section");
    // A positive count marks an open entry and gives its visible descendants: "Doc" and "Out of
    // range". "Inner" is not counted, as "Doc" is closed.
    EXPECT_EQ(top[1].getCount(), 2);
    auto kids = top[1].getKids();
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(kids[0].getTitle(), "Doc");
    // A negative count marks a closed entry; its size is what opening it would reveal, here
    // "Inner" alone.
    EXPECT_EQ(kids[0].getCount(), -1);
    EXPECT_EQ(kids[0].getKids().at(0).getTitle(), "Inner");
    // The root counts the entries visible at all levels: "Cover", "Section", "Doc" and "Out of
    // range".
    EXPECT_EQ(pdf.getRoot().getKey("/Outlines").getKey("/Count").getIntValue(), 4);
    EXPECT_EQ(kids[1].getDestPage().getObjGen(), pages[2].getObjectHandle().getObjGen());
    // "Doc" points to the third page, which is 200 points high, so its top-left corner is (0,
    // 200).
    EXPECT_EQ(numbers(kids[0].getDest()), (std::vector<double>{0, 200}));

    // What a reader sees: text and destinations at each page's top-left.
    auto doc = openPoppler(path);
    ASSERT_TRUE(doc);
    // Page indexes passed to pageText count from 0, so 1 is the second page, while dest.page below
    // counts from 1.
    EXPECT_NE(pageText(doc.get(), 1).find("Page text 2"), std::string::npos);
    const double heights[3] = {792, 841.89, 200};
    for (int i = 0; i < 3; ++i) {
        auto dest = findDest(doc.get(), "pw-page-" + std::to_string(i + 1));
        ASSERT_TRUE(dest.found) << i;
        EXPECT_EQ(dest.page, i + 1);
        EXPECT_DOUBLE_EQ(dest.left, 0);
        EXPECT_NEAR(dest.top, heights[i], 0.001);
    }
}

// The two files differ only in path, so neither the path nor the time of writing nor a random
// identifier may reach the bytes. The size check keeps two empty reads from passing as equal.
TEST(BundleWriter, SameInputGivesSameBytes) {
    std::string folder = testFolder("writer-deterministic");
    writeSample(folder + "/a.pdf");
    writeSample(folder + "/b.pdf");
    std::string a = readBytes(folder + "/a.pdf");
    EXPECT_GT(a.size(), 500u);
    EXPECT_EQ(a, readBytes(folder + "/b.pdf"));
    EXPECT_EQ(qpdfCheck(folder + "/b.pdf").status, 0);
}

// Bookmarks and the document information read as the window shows their
// texts: no bidirectional control or zero-width character, and every line
// break a line feed, as readers break titles at CR and LF only.
TEST(BundleWriter, ReadersShowTitlesAsTheWindowDoes) {
    struct Case {
        std::string in, out;
    };
    std::vector<Case> cases;
    // The character stands both inside the text and at its end, and both must go without leaving a
    // space or a replacement mark.
    for (const char* h : {"\u202a", "\u202b", "\u202c", "\u202d", "\u202e", "\u2066", "\u2067", "\u2068",
                          "\u2069", "\u200b", "\u2060", "\ufeff", "\u200e", "\u200f", "\u00ad", "\u2062"})
        cases.push_back({std::string("Typed ") + h + "Reversed text" + h, "Typed Reversed text"});
    for (const char* br : {"\v", "\f", "\u0085", "\u2028", "\u2029"})
        cases.push_back({std::string("Line") + br + "break", "Line\nbreak"});
    // The counterpart to the cases above: a CR LF pair, a plain line feed and accented letters
    // must come through unchanged, so cleaning may neither merge line breaks nor drop everything
    // outside ASCII.
    cases.push_back({"CR\r\nLF\n\u00e9t\u00e9", "CR\r\nLF\n\u00e9t\u00e9"});
    const std::string folder = testFolder("writer-shown-titles");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.in));
        const std::string path = folder + "/" + std::to_string(++n) + ".pdf";
        BundleWriter writer(path, {c.in, "Plenwick", c.in});
        writer.beginPage(300, 200);
        writer.endPage();
        // The same text is used for a parent and its child, so that cleaning only the top level
        // would fail.
        writer.setOutline({{c.in, 0, {{c.in, 0, {}}}}});
        writer.finish();
        QPDF pdf;
        pdf.processFile(path.c_str());
        auto top = QPDFOutlineDocumentHelper(pdf).getTopLevelOutlines();
        ASSERT_EQ(top.size(), 1u);
        EXPECT_EQ(top[0].getTitle(), c.out);
        ASSERT_EQ(top[0].getKids().size(), 1u);
        EXPECT_EQ(top[0].getKids()[0].getTitle(), c.out);
        auto info = pdf.getTrailer().getKey("/Info");
        EXPECT_EQ(info.getKey("/Title").getUTF8Value(), c.out);
        EXPECT_EQ(info.getKey("/Author").getUTF8Value(), c.out);
    }
}

TEST(BundleWriter, NoPagesGivesAnEmptyValidFile) {
    std::string folder = testFolder("writer-empty");
    std::string path = folder + "/empty.pdf";
    BundleWriter writer(path, {"Empty", "Plenwick", std::nullopt});
    // The entry asks for page 0, but there is no last page to fall back on either, so the outline
    // must be left out altogether, as checked below.
    writer.setOutline({{"Nowhere", 0, {}}});
    writer.finish();
    auto check = qpdfCheck(path);
    EXPECT_EQ(check.status, 0) << check.output;
    QPDF pdf;
    pdf.processFile(path.c_str());
    EXPECT_EQ(QPDFPageDocumentHelper(pdf).getAllPages().size(), 0u);
    EXPECT_FALSE(pdf.getRoot().hasKey("/Outlines"));
    EXPECT_FALSE(pdf.getTrailer().getKey("/Info").hasKey("/Author"));
}

TEST(BundleWriter, UnfinishedOrFailedWriteLeavesTheOldFileAndNoTemporary) {
    std::string folder = testFolder("writer-atomic");
    std::string path = folder + "/bundle.pdf";
    { std::ofstream(path) << "old bundle"; }
    {
        BundleWriter writer(path, {"T", "Plenwick", std::nullopt});
        writer.beginPage(612, 792);
        writer.endPage();
        // Dropped without finish(), as a cancelled render does.
    }
    EXPECT_EQ(readBytes(path), "old bundle");
    EXPECT_EQ(folderEntries(folder), std::vector<fs::path>{"bundle.pdf"});

    // A folder that does not exist: refused before any page.
    EXPECT_THROW(BundleWriter(folder + "/missing/x.pdf", {"T", "Plenwick", std::nullopt}), WriterError);

    // The target is a folder: refused before any page, with the reason.
    fs::create_directories(folder + "/adir/inner");
    // A try block rather than EXPECT_THROW, because the message is checked too. It must name only
    // the last part of the path, and the failure after the constructor catches a writer that
    // accepts the folder.
    try {
        BundleWriter writer(folder + "/adir", {"T", "Plenwick", std::nullopt});
        ADD_FAILURE() << "a folder was taken for the target";
    } catch (const FileError& e) {
        EXPECT_EQ(std::string(e.what()), "\u201cadir\u201d is a folder, not a regular file.");
    }
    // A folder put there while the file is made: the rename fails at the end
    // and cleans up.
    {
        BundleWriter writer(folder + "/bdir", {"T", "Plenwick", std::nullopt});
        writer.beginPage(612, 792);
        writer.endPage();
        // The folder has to appear after the constructor, which would refuse an existing one.
        // Renaming a file onto a folder fails, so finish() must throw.
        fs::create_directories(folder + "/bdir/inner");
        EXPECT_THROW(writer.finish(), WriterError);
    }
    EXPECT_TRUE(fs::is_directory(folder + "/adir/inner"));
    EXPECT_TRUE(fs::is_directory(folder + "/bdir/inner"));
    EXPECT_EQ(folderEntries(folder).size(), 3u);  // bundle.pdf and the two folders only
}

TEST(BundleWriter, ManyDestinationsMakeANameTreeReadersResolve) {
    std::string folder = testFolder("writer-names");
    std::string path = folder + "/many.pdf";
    const int count = 5000;
    {
        BundleWriter writer(path, {"Many", "Plenwick", std::nullopt});
        for (int i = 0; i < count; ++i) {
            // Heights cycle from 100 to 106, so a destination resolved to the wrong page usually
            // shows a wrong top as well.
            writer.beginPage(200, 100 + i % 7);
            writer.addDestination("pw-page-" + std::to_string(i + 1), {0, 100.0 + i % 7});
            writer.endPage();
        }
        writer.finish();
    }
    auto check = qpdfCheck(path);
    EXPECT_EQ(check.status, 0) << check.output;

    QPDF pdf;
    pdf.processFile(path.c_str());
    auto dests = pdf.getRoot().getKey("/Names").getKey("/Dests");
    // The names must be spread over child nodes. The root of a name tree carries no /Limits; those
    // belong to the nodes below it.
    EXPECT_TRUE(dests.hasKey("/Kids"));
    EXPECT_FALSE(dests.hasKey("/Limits"));
    QPDFNameTreeObjectHelper tree(dests, pdf);
    std::string previous;
    int seen = 0;
    for (auto& [name, value] : tree) {
        // Names must rise strictly, which also rules out duplicates. String order differs from the
        // order of adding: "pw-page-10" comes before "pw-page-2", so the writer cannot simply keep
        // the page order.
        EXPECT_LT(previous, name);
        previous = name;
        ++seen;
    }
    EXPECT_EQ(seen, count);

    auto doc = openPoppler(path);
    // The picks include both ends and the names where the digit count grows, "pw-page-10" and
    // "pw-page-100". For 1234, 1234 % 7 is 2, so the top is 102.
    for (int i : {0, 9, 10, 99, 1234, 4999}) {
        auto dest = findDest(doc.get(), "pw-page-" + std::to_string(i + 1));
        ASSERT_TRUE(dest.found) << i;
        EXPECT_EQ(dest.page, i + 1);
        EXPECT_NEAR(dest.top, 100 + i % 7, 0.001);
    }
}

TEST(BundleWriter, PlacedFormsLieClippedBeneathTheOwnLayer) {
    std::string folder = testFolder("writer-place");
    // A source page: red all over, 100 x 100.
    std::string sourceBytes;
    {
        // cairo hands over the PDF in pieces, so each call appends to the string behind closure.
        auto write = [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        };
        cairo_surface_t* s = cairo_pdf_surface_create_for_stream(write, &sourceBytes, 100, 100);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_paint(cr);
        // The context holds a reference to the surface, so both must be released before the
        // surface is finished and the end of the PDF reaches sourceBytes. Reading the string
        // earlier would give a truncated file.
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
    std::string path = folder + "/placed.pdf";
    {
        QPDF source;
        // qpdf reads this buffer in place rather than copying it, so sourceBytes must stay
        // unchanged and outlive the use of source and its streams.
        source.processMemoryFile("source", sourceBytes.data(), sourceBytes.size());
        auto sourcePage = QPDFPageDocumentHelper(source).getAllPages().at(0);
        BundleWriter writer(path, {"Placed", "Plenwick", std::nullopt});
        auto ctx = writer.beginPage(400, 400);
        // An object belongs to its own QPDF, so the form has to be copied into the writer's
        // document before it can be placed there.
        auto form = writer.document().copyForeignObject(sourcePage.getFormXObjectForPage(false));
        // Scaled 2x to (100...300), clipped to x < 200.
        writer.placeForm(form, {2, 0, 0, 2, 100, 100}, {0, 0, 200, 400});
        fillRect(ctx, {150, 150, 20, 20}, 0, 0, 1);
        writer.endPage();
        writer.finish();
    }
    auto check = qpdfCheck(path);
    EXPECT_EQ(check.status, 0) << check.output;
    auto doc = openPoppler(path);
    // The form covers 100 to 300 both ways and the clip ends at x = 200. So (120, 120) lies in
    // both, (250, 250) only in the form, (50, 50) only in the clip, and (160, 160) under the blue
    // square.
    auto raster = rasterize(doc.get(), 0, 1);
    EXPECT_EQ(raster.pixel(120, 120), 0xff0000u);  // the placed page
    EXPECT_EQ(raster.pixel(250, 250), 0xffffffu);  // clipped away
    EXPECT_EQ(raster.pixel(50, 50), 0xffffffu);    // outside the placement
    EXPECT_EQ(raster.pixel(160, 160), 0x0000ffu);  // our own layer on top
}

TEST(PdfNumber, PlainDecimals) {
    EXPECT_EQ(pdfNumber(0), "0");
    // Rounded to nine places this is zero, and the minus sign must go with it.
    EXPECT_EQ(pdfNumber(-1e-10), "0");
    // PDF numbers have no exponent form, so small values are written out in full.
    EXPECT_EQ(pdfNumber(-0.00001), "-0.00001");
    EXPECT_EQ(pdfNumber(595.28), "595.28");
    // Beyond the integer range: a real, which every reader parses; never
    // beyond the range of a real.
    EXPECT_EQ(pdfNumber(1e20), "100000000000000000000.0");
    // The nearest double to this literal is 9223372036854775808, and the ".0" keeps it a real.
    EXPECT_EQ(pdfNumber(9223372036854775807.0), "9223372036854775808.0");
    EXPECT_EQ(pdfNumber(2147483647), "2147483647");
    // 2147483648 is one past the largest signed 32-bit integer, so it must already parse as a
    // real, and 1e300 must be limited to about the range of a single-precision float.
    for (double huge : {1e20, -9223372036854775807.0, 1e300, -1e300, 2147483648.0}) {
        QPDFObjectHandle parsed = QPDFObjectHandle::parse(pdfNumber(huge));
        ASSERT_TRUE(parsed.isReal()) << pdfNumber(huge);
        EXPECT_LE(std::fabs(parsed.getNumericValue()), 3.41e38);
    }
    EXPECT_EQ(pdfNumber(-12.5), "-12.5");
    EXPECT_EQ(pdfNumber(1.0 / 3), "0.333333333");
    // The sum is slightly above 0.3 in binary; rounding to nine places and dropping trailing zeros
    // hides that.
    EXPECT_EQ(pdfNumber(0.1 + 0.2), "0.3");
    // A fitted page's scale keeps its digits: four places put it hundredths
    // of a point off across a page.
    EXPECT_EQ(pdfNumber(0.964239905), "0.964239905");
    EXPECT_EQ(pdfNumber(612 * 0.964239905), "590.11482186");
    // Seven digits before the point and nine after it are enough here to get the identical double
    // back.
    EXPECT_EQ(std::stod(pdfNumber(1234567.123456789)), 1234567.123456789);
}
