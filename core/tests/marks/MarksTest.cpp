#include "pdf/marks/Marks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "pdf/FaithfulPDF.h"
#include "pdf/marks/PageText.h"
#include "tests/fixtures/PdfFixtures.h"

using namespace plenwick;
using namespace plenwick::marks;
using fixtures::PdfBuilder;

namespace {

const char* kFont = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                    "/Encoding /WinAnsiEncoding >> >> >>";
// Two lines of words: "SOME WORDS HERE" at y 700 and "MORE WORDS BELOW" at y 600, 20-point type.
const char* kText = "BT /F1 20 Tf 100 700 Td (SOME WORDS HERE) Tj 0 -100 Td (MORE WORDS BELOW) Tj ET";

// A document made of pages with annotations, opened as a source.
struct Doc {
    PdfBuilder b;
    std::shared_ptr<FaithfulPDF> pdf;

    // An appearance stream drawing a filled box over its whole /BBox.
    std::string box(double w, double h, const std::string& extra = "") {
        return PdfBuilder::ref(b.addStream("0 0 1 rg 0 0 " + std::to_string(w) + " " + std::to_string(h) + " re f",
                                           "<< /Type /XObject /Subtype /Form /BBox [0 0 " + std::to_string(w) + " " +
                                               std::to_string(h) + "] " + extra + " >>"));
    }
    void page(const std::vector<std::string>& annots, const std::string& extra = "", const char* content = kText) {
        std::string list;
        for (const auto& a : annots) list += PdfBuilder::ref(b.add(a)) + " ";
        b.addPage(content, kFont, "/Annots [" + list + "] " + extra);
    }
    // The source as the mark readers see it; read with pdf->lock() held.
    Source open() {
        pdf = FaithfulPDF::open(b.write(), false).value();
        return pdf->markSource();
    }
};

std::string kinds(const std::vector<Mark>& list) {
    std::string s;
    for (const auto& m : list) {
        if (!s.empty()) s += ' ';
        s += m.kind == Mark::Kind::shape ? "shape:" : "kit:";
        s += m.kind == Mark::Kind::shape ? m.subtype : m.kitType;
        if (m.kind == Mark::Kind::kit && m.synthesised) s += "*";
    }
    return s;
}

struct ClassCase {
    const char* name;
    std::string annotation;  // dictionary text; "AP" stands for an appearance
    std::string marks;       // kinds(list); "*" after a synthesised look
    std::int64_t leftOut = 0;
    std::int64_t links = 0;
};

}  // namespace

// One annotation per page, each class of annotation the reader tells apart.
TEST(Collect, AnnotationClasses) {
    Doc d;
    const std::string ap = "/AP << /N " + d.box(50, 20) + " >>";
    const std::string r = "/Type /Annot /Rect [400 100 450 120] ";
    const std::vector<ClassCase> cases = {
        {"no subtype", "<< " + r + "/F 4 >>", ""},
        {"short rect, link not counted", "<< /Subtype /Link /Rect [0 0 10] /Dest [0 /Fit] >>", ""},
        {"URI link", "<< " + r + "/Subtype /Link /A << /S /URI /URI (http://x) >> >>", ""},
        {"hidden link with a destination", "<< " + r + "/Subtype /Link /F 2 /Dest (name) >>", "", 0, 1},
        {"GoTo link", "<< " + r + "/Subtype /Link /F 4 /A << /S /GoTo /D [0 /Fit] >> >>", "", 0, 1},
        {"bordered printable link", "<< " + r + "/Subtype /Link /F 4 /Border [0 0 1] /Dest [0 /Fit] >>", "kit:Link*", 0,
         1},
        {"link with zero border", "<< " + r + "/Subtype /Link /F 4 /BS << /W 0 >> >>", ""},
        {"printing NoView square", "<< " + r + "/Subtype /Square /F 36 " + ap + " >>", "", 1},
        {"printing NoView note", "<< " + r + "/Subtype /Text /F 36 " + ap + " >>", ""},
        {"popup", "<< " + r + "/Subtype /Popup /F 4 " + ap + " >>", ""},
        {"redaction", "<< " + r + "/Subtype /Redact /F 4 " + ap + " >>", ""},
        {"note, not printing", "<< " + r + "/Subtype /Text " + ap + " >>", ""},
        {"note", "<< " + r + "/Subtype /Text /F 4 >>", "kit:Text*"},
        {"stamp with appearance", "<< " + r + "/Subtype /Stamp /F 4 " + ap + " >>", "kit:Stamp"},
        {"stamp without appearance", "<< " + r + "/Subtype /Stamp /F 4 >>", "", 1},
        {"ink without appearance", "<< " + r + "/Subtype /Ink /F 4 /InkList [[400 100 450 120]] >>", "kit:Ink*"},
        {"free text", "<< " + r + "/Subtype /FreeText /F 4 /Contents (Hi) /DA (/Helv 10 Tf 0 g) >>", "kit:FreeText*"},
        {"watermark without appearance", "<< " + r + "/Subtype /Watermark /F 4 >>", ""},
        {"square without colour", "<< " + r + "/Subtype /Square /F 4 >>", ""},
        {"square with zero border", "<< " + r + "/Subtype /Square /F 4 /C [1 0 0] /BS << /W 0 >> >>", ""},
        {"filled square", "<< " + r + "/Subtype /Square /F 4 /IC [1 0 0] >>", "shape:Square"},
        {"short polygon", "<< " + r + "/Subtype /Polygon /F 4 /C [0] /Vertices [1 2 3] >>", "shape:Polygon"},
        {"caret", "<< " + r + "/Subtype /Caret /F 4 >>", "shape:Caret"},
        {"squiggly, not printing", "<< " + r + "/Subtype /Squiggly /QuadPoints [400 120 450 120 400 100 450 100] >>",
         ""},
        {"polyline, not printing", "<< " + r + "/Subtype /PolyLine /C [0] /Vertices [400 100 450 120] >>", ""},
        {"unknown kind without appearance", "<< " + r + "/Subtype /Sound3 /F 4 >>", "", 1},
        {"checkbox off", "<< " + r + "/Subtype /Widget /FT /Btn /F 4 /AS /Off >>", ""},
        {"checkbox on", "<< " + r + "/Subtype /Widget /FT /Btn /F 4 /V /Yes >>", "kit:Widget*"},
        {"checkbox state without appearance", "<< " + r + "/Subtype /Widget /FT /Btn /F 4 /AS /Yes /AP << /N << /Off " +
                                                  d.box(50, 20) + " >> >> >>",
         ""},
        {"checkbox with appearance", "<< " + r + "/Subtype /Widget /FT /Btn /F 4 /AS /Yes /AP << /N << /Yes " +
                                         d.box(50, 20) + " >> >> >>",
         "kit:Widget"},
        {"empty text field without appearance", "<< " + r + "/Subtype /Widget /FT /Tx /F 4 >>", ""},
        {"filled text field without appearance", "<< " + r + "/Subtype /Widget /FT /Tx /F 4 /V (x) >>", "kit:Widget*"},
        {"text field with appearance", "<< " + r + "/Subtype /Widget /FT /Tx /F 4 /V (x) " + ap + " >>", "kit:Stamp"},
        {"signature field", "<< " + r + "/Subtype /Widget /FT /Sig /F 4 >>", ""},
    };
    for (const auto& c : cases) d.page({c.annotation});
    Source pdf = d.open();
    std::lock_guard<std::mutex> hold(d.pdf->lock());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const Collected& got = collected(pdf, static_cast<std::int64_t>(i));
        EXPECT_EQ(kinds(got.list), c.marks) << c.name;
        EXPECT_EQ(got.leftOut, c.leftOut) << c.name;
        EXPECT_EQ(got.links, c.links) << c.name;
        EXPECT_FALSE(got.secret) << c.name;
    }
}

TEST(Collect, LayersHideAnnotations) {
    Doc d;
    auto off = d.b.add("<< /Type /OCG /Name (Off) >>");
    d.b.setCatalog("OCProperties", "<< /OCGs [" + PdfBuilder::ref(off) + "] /D << /OFF [" + PdfBuilder::ref(off) + "] >> >>");
    const std::string r = "/Type /Annot /Rect [400 100 450 120] /F 4 ";
    d.page({"<< " + r + "/Subtype /Stamp /OC " + PdfBuilder::ref(off) + " /AP << /N " + d.box(50, 20) + " >> >>",
            "<< " + r + "/Subtype /Stamp /AP << /N " + d.box(50, 20, "/OC " + PdfBuilder::ref(off)) + " >> >>",
            "<< " + r + "/Subtype /Stamp /AP << /N " + d.box(50, 20) + " >> >>"});
    Source pdf = d.open();
    std::lock_guard<std::mutex> hold(d.pdf->lock());
    EXPECT_EQ(kinds(pageMarks(pdf, 0)), "kit:Stamp");
}

// Text fields, with and without /NeedAppearances, and what they add to the
// page's counts.
TEST(Collect, TextFields) {
    for (bool needs : {false, true}) {
        SCOPED_TRACE(needs ? "NeedAppearances" : "stored appearances");
        Doc d;
        if (needs) d.b.setCatalog("AcroForm", "<< /Fields [] /NeedAppearances true /DA (/Helv 10 Tf 0 g) >>");
        auto ap = [&](const std::string& text) {
            return "/AP << /N " +
                   PdfBuilder::ref(d.b.addStream("/Tx BMC BT /F1 10 Tf 2 5 Td (" + text + ") Tj ET EMC",
                                                 std::string("<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] "
                                                             "/Resources ") +
                                                     kFont + " >>")) +
                   " >>";
        };
        const std::string r = "/Type /Annot /Subtype /Widget /FT /Tx /F 4 ";
        d.page({
            "<< " + r + "/T (same) /Rect [300 100 400 120] /V (Smith) " + ap("SMITH") + " >>",
            "<< " + r + "/T (other) /Rect [100 695 300 720] /V (Smith) " + ap("Jones") + " >>",
            "<< " + r + "/T (pin) /Rect [300 200 400 220] /V (1234) /Ff 8192 " + ap("1234") + " >>",
            "<< " + r + "/T (stars) /Rect [300 300 400 320] /V (1234) /Ff 8192 " + ap("****") + " >>",
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (screen) /Rect [300 400 400 420] /V (Smith) " +
                ap("Jones") + " >>",
        });
        Source pdf = d.open();
        std::lock_guard<std::mutex> hold(d.pdf->lock());
        const Collected& c = collected(pdf, 0);
        EXPECT_TRUE(c.secret);  // the PIN prints in clear
        if (!needs) {
            // Readers draw the stored appearances: all retyped, none unsure.
            EXPECT_EQ(kinds(c.list), "kit:Stamp kit:Stamp kit:Stamp");
            EXPECT_EQ(c.leftOut, 0);
            EXPECT_TRUE(c.unsure.empty());
            EXPECT_FALSE(c.uncovers);
        } else {
            // SMITH matches the value; Jones does not and lies over words.
            EXPECT_EQ(kinds(c.list), "kit:Stamp kit:Stamp");
            EXPECT_EQ(c.leftOut, 1);
            EXPECT_EQ(c.unsure, std::vector<std::string>{"other"});
            EXPECT_TRUE(c.uncovers);
        }
        for (const auto& m : c.list) {
            EXPECT_FALSE(m.synthesised);
            EXPECT_TRUE(m.appearance);
        }
    }
}

// Thousands of widgets, tiling the page in 28 × 7 point boxes, sharing one long
// appearance: it is read once for the whole document, and every widget still
// gets its verdict.
TEST(Collect, SharedAppearanceReadOnce) {
    Doc d;
    d.b.setCatalog("AcroForm", "<< /Fields [] /NeedAppearances true /DA (/Helv 10 Tf 0 g) >>");
    auto appearance = [&](const std::string& shown) {
        std::string ops;
        while (ops.size() < 200000) ops += "0 0 m 10 10 l S\n";
        return PdfBuilder::ref(d.b.addStream(ops + "/Tx BMC BT /F1 10 Tf 2 5 Td (" + shown + ") Tj ET EMC",
                                             std::string("<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] "
                                                         "/Resources ") +
                                                 kFont + " >>"));
    };
    const std::string stars = appearance("****"), jones = appearance("Jones");
    const std::size_t n = 2000;
    std::vector<std::string> passwords, others;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = 10 + static_cast<double>(i % 20) * 28, y = 10 + static_cast<double>(i / 20) * 7;
        const std::string rect = "/Rect [" + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + 28) +
                                 " " + std::to_string(y + 7) + "]";
        const std::string r = "<< /Type /Annot /Subtype /Widget /FT /Tx /F 4 " + rect;
        passwords.push_back(r + " /T (pin) /V (1234) /Ff 8192 /AP << /N " + stars + " >> >>");
        others.push_back(r + " /T (name) /V (Smith) /AP << /N " + jones + " >> >>");
    }
    d.page(passwords);
    d.page(others);
    Source pdf = d.open();
    std::lock_guard<std::mutex> hold(d.pdf->lock());
    const Collected& hidden = collected(pdf, 0);
    EXPECT_FALSE(hidden.secret);
    EXPECT_EQ(hidden.list.size(), n);
    EXPECT_EQ(std::count_if(hidden.list.begin(), hidden.list.end(), [](const Mark& m) { return m.kitType == "Stamp"; }),
              static_cast<std::ptrdiff_t>(n));
    const Collected& unsure = collected(pdf, 1);
    EXPECT_EQ(unsure.leftOut, static_cast<std::int64_t>(n));
    EXPECT_EQ(unsure.unsure, std::vector<std::string>(n, "name"));
    EXPECT_TRUE(unsure.list.empty());
    EXPECT_TRUE(unsure.uncovers);  // some lie over the words
    EXPECT_EQ(appearanceScans(pdf), 2u);
}

TEST(Collect, IdenticalAnnotationsMatchOneEachInOrder) {
    Doc d;
    const std::string ink = "<< /Type /Annot /Subtype /Ink /F 4 /Rect [100 100 200 200] /C [1 0 0] "
                            "/InkList [[100 100 200 200]] >>";
    d.page({ink, ink});
    Source pdf = d.open();
    std::lock_guard<std::mutex> hold(d.pdf->lock());
    const auto& list = pageMarks(pdf, 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].copyIndex, 0);
    EXPECT_EQ(list[1].copyIndex, 1);
    EXPECT_FALSE(pdf::sameObject(list[0].annotation, list[1].annotation));
}

TEST(Collect, AppearancePlacement) {
    Doc d;
    // A 100 × 40 form shown in a 50 × 20 rectangle, turned by its matrix.
    d.page({"<< /Type /Annot /Subtype /Stamp /F 4 /Rect [450 120 400 100] /AP << /N " +
            d.box(100, 40, "/Matrix [0 1 -1 0 0 0]") + " >> >>"});
    Source pdf = d.open();
    std::lock_guard<std::mutex> hold(d.pdf->lock());
    const auto& list = pageMarks(pdf, 0);
    ASSERT_EQ(list.size(), 1u);
    const auto& m = list[0].matrix;
    // The box's corners land on the rectangle's.
    auto at = [&](double x, double y) { return Point{m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]}; };
    EXPECT_EQ(list[0].rect, (Rect{400, 100, 50, 20}));
    const Point a = at(0, 0), b = at(100, 40);
    EXPECT_NEAR(std::min(a.x, b.x), 400, 1e-9);
    EXPECT_NEAR(std::max(a.x, b.x), 450, 1e-9);
    EXPECT_NEAR(std::min(a.y, b.y), 100, 1e-9);
    EXPECT_NEAR(std::max(a.y, b.y), 120, 1e-9);
}

// ---------------------------------------------------------------------------
// Covered words

TEST(CoversWords, FilledBoxesCoverThinMarksDoNot) {
    Doc d;
    // Over "SOME WORDS HERE": an opaque box, a 1.5-point-wide box, a
    // translucent box, and a box beside the words.
    d.page({"<< /Type /Annot /Subtype /Square /F 4 /Rect [90 690 300 725] /IC [0 0 0] >>"});
    d.page({"<< /Type /Annot /Subtype /Square /F 4 /Rect [150 690 151.5 725] /IC [0 0 0] >>"});
    d.page({"<< /Type /Annot /Subtype /Square /F 4 /Rect [90 690 300 725] /IC [0 0 0] /CA 0.3 >>"});
    d.page({"<< /Type /Annot /Subtype /Square /F 4 /Rect [90 300 300 400] /IC [0 0 0] >>"});
    // A stamp whose appearance is an opaque box, and a non-printing filled
    // square: drawn only because it covers words.
    d.page({"<< /Type /Annot /Subtype /Stamp /F 4 /Rect [90 590 400 625] /AP << /N " + d.box(310, 35) + " >> >>",
            "<< /Type /Annot /Subtype /Square /Rect [90 690 300 725] /IC [1 0 0] >>",
            "<< /Type /Annot /Subtype /Square /Rect [90 300 300 400] /IC [1 0 0] >>"});
    // The same box on a page turned a quarter and cropped.
    d.page({"<< /Type /Annot /Subtype /Square /F 4 /Rect [90 690 300 725] /IC [0 0 0] >>"},
           "/Rotate 90 /CropBox [50 60 562 782]");
    // A scanned page without text.
    d.page({"<< /Type /Annot /Subtype /Square /F 4 /Rect [0 0 612 792] /IC [0 0 0] >>"}, "", "0 0 1 rg 0 0 10 10 re f");
    Source pdf = d.open();
    std::lock_guard<std::mutex> hold(d.pdf->lock());
    EXPECT_TRUE(coversWords(pdf, pageMarks(pdf, 0), 0));
    EXPECT_FALSE(coversWords(pdf, pageMarks(pdf, 1), 1));
    EXPECT_FALSE(coversWords(pdf, pageMarks(pdf, 2), 2));
    EXPECT_FALSE(coversWords(pdf, pageMarks(pdf, 3), 3));
    EXPECT_EQ(kinds(pageMarks(pdf, 4)), "kit:Stamp shape:Square");
    EXPECT_TRUE(coversWords(pdf, {pageMarks(pdf, 4)[0]}, 4));
    EXPECT_TRUE(coversWords(pdf, pageMarks(pdf, 5), 5));
    EXPECT_FALSE(coversWords(pdf, pageMarks(pdf, 6), 6));
}

TEST(CoversWords, LeftOutAnnotationsOverWordsUncoverThem) {
    Doc d;
    d.page({"<< /Type /Annot /Subtype /Sound3 /F 4 /Rect [90 690 300 725] /AP << /N " + d.box(210, 35) + " >> >>"});
    d.page({"<< /Type /Annot /Subtype /Square /F 36 /Rect [90 690 300 725] /AP << /N " + d.box(210, 35) + " >> >>"});
    Source pdf = d.open();
    std::lock_guard<std::mutex> hold(d.pdf->lock());
    // A kind the viewer draws from its appearance is drawn, not left out.
    EXPECT_EQ(collected(pdf, 0).leftOut, 0);
    EXPECT_EQ(collected(pdf, 1).leftOut, 1);
    EXPECT_FALSE(collected(pdf, 1).uncovers);  // NoView marks are counted, not measured
}

TEST(Coverage, MeasuresOpaquePixels) {
    Doc d;
    d.page({"<< /Type /Annot /Subtype /Square /F 4 /Rect [0 0 100 100] /IC [0 0 0] /BS << /W 0 >> >>"});
    Source pdf = d.open();
    std::lock_guard<std::mutex> hold(d.pdf->lock());
    const auto& m = pageMarks(pdf, 0).at(0);
    Coverage half = coverage(pdf, 0, m, {50, 0, 100, 100});
    EXPECT_NEAR(half.fraction, 0.5, 0.01);
    EXPECT_EQ(half.pixels, 200 * 200);
    Coverage big = coverage(pdf, 0, m, {0, 0, 1000, 100});  // longer side at most 400 pixels
    EXPECT_EQ(big.pixels, 400 * 40);
    EXPECT_NEAR(big.fraction, 0.1, 0.01);
}

// ---------------------------------------------------------------------------
// Drawing

namespace {

struct Canvas {
    cairo_surface_t* surface;
    cairo_t* cr;
    Canvas(int w, int h) {
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        // Page space, y up, one pixel a point.
        cairo_translate(cr, 0, h);
        cairo_scale(cr, 1, -1);
    }
    ~Canvas() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    // The pixel under page point (x, y), 0x00RRGGBB.
    std::uint32_t at(double x, double y) {
        cairo_surface_flush(surface);
        const int h = cairo_image_surface_get_height(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int row = h - 1 - static_cast<int>(y);
        return *reinterpret_cast<const std::uint32_t*>(data + row * cairo_image_surface_get_stride(surface) +
                                                       4 * static_cast<int>(x)) &
               0xFFFFFF;
    }
};

}  // namespace

TEST(DrawShape, ShapesAndTheirColours) {
    PdfBuilder b;
    auto square = b.add("<< /Subtype /Square /Rect [10 10 60 60] /IC [1 0 0] /C [0 0 1] /BS << /W 4 >> >>");
    auto circle = b.add("<< /Subtype /Circle /Rect [100 10 150 60] /IC [0 1 0] /BS << /W 0 >> >>");
    auto caret = b.add("<< /Subtype /Caret /Rect [10 100 60 150] >>");
    auto polygon = b.add("<< /Subtype /Polygon /Rect [100 100 160 160] /IC [0 0 0 1] /Vertices [100 100 160 100 130 160] >>");
    Canvas canvas(200, 200);
    for (auto& a : {square, circle, caret, polygon}) drawShape(a, canvas.cr, {0, 0, 200, 200});
    EXPECT_EQ(canvas.at(35, 35), 0xFF0000u);   // fill
    EXPECT_EQ(canvas.at(11, 35), 0x0000FFu);   // border inside the rectangle
    EXPECT_EQ(canvas.at(9, 35), 0xFFFFFFu);
    EXPECT_EQ(canvas.at(125, 35), 0x00FF00u);  // circle centre
    EXPECT_EQ(canvas.at(101, 11), 0xFFFFFFu);  // outside the ellipse
    EXPECT_EQ(canvas.at(35, 105), 0x000000u);  // caret body
    EXPECT_EQ(canvas.at(12, 140), 0xFFFFFFu);
    EXPECT_EQ(canvas.at(130, 110), 0x000000u);  // CMYK black
}

// Numbers in the file must not drive the drawing loops: a squiggly a
// billion points long and a dash pattern of dust draw at once.
TEST(DrawShape, CraftedNumbersStayBounded) {
    PdfBuilder b;
    auto squiggly = b.add("<< /Subtype /Squiggly /Rect [0 0 10 10] /QuadPoints [-1000000000 20 1000000000 20 -1000000000 10 "
                          "1000000000 10 -9000000000000000 5 9000000000000000 5 -9000000000000000 0 9000000000000000 0] >>");
    auto dashed = b.add("<< /Subtype /Square /Rect [-1000000 -1000000 1000000 1000000] /C [0] /BS << /W 1 /S /D /D [0.000001 0.000001] >> >>");
    auto manyDashes = b.add("<< /Subtype /Square /Rect [-1000000 -1000000 1000000 1000000] /C [0] /BS << /W 1 /S /D /D [1 1] >> >>");
    auto dots = b.add("<< /Subtype /Square /Rect [20 20 180 180] /C [0] /BS << /W 2 /S /D /D [4 4] >> >>");
    Canvas canvas(200, 200);
    const auto start = std::chrono::steady_clock::now();
    for (auto& a : {squiggly, dashed, manyDashes}) drawShape(a, canvas.cr, {0, 0, 200, 200});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The squiggle shows across the whole visible width.
    for (double x : {3.0, 100.0, 197.0}) {
        std::uint32_t darkest = 0xFF;
        for (double y = 9; y < 16; ++y) darkest = std::min(darkest, canvas.at(x, y) & 0xFF);
        EXPECT_LT(darkest, 0x80u) << x;
    }

    Canvas dotted(200, 200);
    drawShape(dots, dotted.cr, {0, 0, 200, 200});
    EXPECT_EQ(dotted.at(23, 21), 0x000000u);  // first dash
    EXPECT_EQ(dotted.at(27, 21), 0xFFFFFFu);  // first gap
}

// Looks made by the viewer come from poppler drawing the marks copy.
TEST(DrawSynthesised, DrawsOnlyTheGivenMarks) {
    Doc d;
    d.page({"<< /Type /Annot /Subtype /Ink /F 4 /Rect [90 90 210 110] /C [1 0 0] /BS << /W 10 >> "
            "/InkList [[100 100 200 100]] >>",
            "<< /Type /Annot /Subtype /Ink /F 4 /Rect [90 140 210 160] /C [0 0 1] /BS << /W 10 >> "
            "/InkList [[100 150 200 150]] >>",
            // Flags beyond any the format names, the print flag among them.
            "<< /Type /Annot /Subtype /Ink /F 1000004 /Rect [90 190 210 210] /C [0 1 0] /BS << /W 10 >> "
            "/InkList [[100 200 200 200]] >>"},
           "/Rotate 270");
    Source pdf = d.open();
    std::lock_guard<std::mutex> hold(d.pdf->lock());
    const auto& list = pageMarks(pdf, 0);
    ASSERT_EQ(list.size(), 3u);
    ASSERT_TRUE(list[1].synthesised);
    Canvas canvas(300, 300);
    drawMark(pdf, 0, list[1], canvas.cr);
    EXPECT_EQ(canvas.at(150, 150), 0x0000FFu);
    EXPECT_EQ(canvas.at(150, 100), 0xFFFFFFu);  // the other inks are hidden
    EXPECT_EQ(canvas.at(150, 200), 0xFFFFFFu);
    Canvas both(300, 300);
    drawSynthesised(pdf, 0, {&list[0], &list[1]}, both.cr);
    EXPECT_EQ(both.at(150, 100), 0xFF0000u);
    EXPECT_EQ(both.at(150, 150), 0x0000FFu);
    EXPECT_EQ(both.at(150, 200), 0xFFFFFFu);
    Canvas mangled(300, 300);
    drawMark(pdf, 0, list[2], mangled.cr);
    EXPECT_EQ(mangled.at(150, 200), 0x00FF00u);
    EXPECT_EQ(mangled.at(150, 150), 0xFFFFFFu);
}

// Each mark is drawn from poppler's own annotation for it, found by name:
// poppler does not list a file attachment without /FS, and the marks after
// it keep theirs (a red ink listed twice, then a blue one), also when a
// page's marks fill more than one page of the marks copy.
TEST(DrawSynthesised, EachMarkIsPopplersOwnAnnotationWhateverPopplerRefuses) {
    Doc d;
    auto ink = [&](double y, const char* colour) {
        return d.b.add("<< /Type /Annot /Subtype /Ink /F 4 /Rect [90 " + std::to_string(y - 10) + " 210 " +
                       std::to_string(y + 10) + "] /C " + colour + " /BS << /W 10 >> /InkList [[100 " +
                       std::to_string(y) + " 200 " + std::to_string(y) + "]] >>");
    };
    const std::string refused =
        PdfBuilder::ref(d.b.add("<< /Type /Annot /Subtype /FileAttachment /F 4 /Rect [10 10 30 30] /AP << /N " +
                                d.box(20, 20) + " >> >>"));
    auto red = ink(100, "[1 0 0]");
    auto blue = ink(150, "[0 0 1]");
    d.b.addPage(kText, kFont,
                "/Annots [" + PdfBuilder::ref(red) + " " + refused + " " + PdfBuilder::ref(red) + " " +
                    PdfBuilder::ref(blue) + "]");
    const int many = static_cast<int>(kCopyPageMarks) + 6;
    std::string list = refused;
    for (int i = 0; i < many; ++i) list += " " + PdfBuilder::ref(ink(100 + i, i == many - 1 ? "[0 0 1]" : "[1 0 0]"));
    d.b.addPage(kText, kFont, "/Annots [" + list + "]");
    Source pdf = d.open();
    std::lock_guard<std::mutex> hold(d.pdf->lock());

    const Collected& first = collected(pdf, 0);
    EXPECT_EQ(first.leftOut, 1);
    ASSERT_EQ(first.list.size(), 3u);
    EXPECT_TRUE(pdf::sameObject(first.list[0].annotation, first.list[1].annotation));
    EXPECT_EQ(first.list[0].copyIndex, 0);
    EXPECT_EQ(first.list[1].copyIndex, 1);
    Canvas canvas(300, 300);
    drawMark(pdf, 0, first.list[2], canvas.cr);
    EXPECT_EQ(canvas.at(150, 150), 0x0000FFu);
    EXPECT_EQ(canvas.at(150, 100), 0xFFFFFFu);

    const Collected& second = collected(pdf, 1);
    EXPECT_EQ(second.leftOut, 1);
    ASSERT_EQ(second.list.size(), static_cast<std::size_t>(many));
    // The first page of the copy holds the attachment and 63 inks.
    EXPECT_EQ(second.list[62].copyPage, 1);
    EXPECT_EQ(second.list[62].copyIndex, 62);
    EXPECT_NE(second.list[63].copyPage, 1);
    EXPECT_EQ(second.list[63].copyIndex, 0);
    Canvas last(300, 300);
    drawMark(pdf, 1, second.list.back(), last.cr);
    EXPECT_EQ(last.at(150, 100 + many - 1), 0x0000FFu);
}

// Drawing each look of a page of many marks shows and hides only that mark:
// the flags set grow with the marks, not with their square (every other
// annotation was once hidden and shown again for each mark drawn).
TEST(DrawSynthesised, WorkGrowsWithTheMarks) {
    constexpr int count = 2000;
    Doc d;
    std::vector<std::string> notes;
    for (int i = 0; i < count; ++i) {
        const int x = 10 + (i % 50) * 10, y = 10 + (i / 50) * 10;
        notes.push_back("<< /Type /Annot /Subtype /Text /F 4 /Rect [" + std::to_string(x) + " " + std::to_string(y) +
                        " " + std::to_string(x + 8) + " " + std::to_string(y + 8) + "] /Contents (n) >>");
    }
    d.page(notes);
    Source pdf = d.open();
    std::lock_guard<std::mutex> hold(d.pdf->lock());
    const auto& list = pageMarks(pdf, 0);
    ASSERT_EQ(list.size(), static_cast<std::size_t>(count));
    Canvas canvas(100, 100);
    const std::size_t before = flagChanges(pdf);
    const std::size_t walkedBefore = annotationsWalked(pdf);
    for (const auto& m : list) drawMark(pdf, 0, m, canvas.cr);
    // Every annotation hidden once, then each mark shown and hidden again.
    EXPECT_LE(flagChanges(pdf) - before, 3u * count);
    // Each drawing walks one page of the marks copy (poppler goes through
    // every annotation of the page it draws): once all 2,000, for each mark.
    EXPECT_LE(annotationsWalked(pdf) - walkedBefore, kCopyPageMarks * count);
}

// Poppler reads no annotation at all of a page that lists more than 10,000:
// such a page's looks were all left out. Spread over pages of the copy,
// every one is found.
TEST(Collect, MoreLooksThanPopplerReadsOnOnePage) {
    constexpr int count = 10'001;
    Doc d;
    const std::string ink = PdfBuilder::ref(d.b.add("<< /Type /Annot /Subtype /Ink /F 4 /Rect [90 90 210 110] "
                                                    "/C [1 0 0] /InkList [[100 100 200 100]] >>"));
    std::string list;
    for (int i = 0; i < count; ++i) list += ink + " ";
    d.b.addPage(kText, kFont, "/Annots [" + list + "]");
    Source pdf = d.open();
    std::lock_guard<std::mutex> hold(d.pdf->lock());
    const Collected& c = collected(pdf, 0);
    EXPECT_EQ(c.list.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(c.leftOut, 0);
}

// A page of more looks than a page of the marks copy holds: the rest are
// drawn from pages added to the copy, in the source page's frame (here a
// rotation it inherits from its page tree), in list order across them.
TEST(DrawSynthesised, MarksBeyondOnePageOfTheCopy) {
    constexpr int count = 2 * static_cast<int>(kCopyPageMarks) + 3;
    constexpr int last = static_cast<int>(kCopyPageMarks) - 1;  // the last on the first page of the copy
    Doc d;
    std::string list;
    for (int i = 0; i < count; ++i) {
        // Inks at y 150, the two either side of a page of the copy's end
        // (green, then blue) at one spot, the others in a row above.
        const bool edge = i == last || i == last + 1;
        const int y = edge ? 150 : 200 + (i % 50);
        const char* colour = i == last ? "0 1 0" : i == last + 1 ? "0 0 1" : "1 0 0";
        list += PdfBuilder::ref(d.b.add("<< /Type /Annot /Subtype /Ink /F 4 /Rect [90 " + std::to_string(y - 10) +
                                        " 210 " + std::to_string(y + 10) + "] /C [" + colour +
                                        "] /BS << /W 10 >> /InkList [[100 " + std::to_string(y) + " 200 " +
                                        std::to_string(y) + "]] >>")) +
                " ";
    }
    d.b.addPage(kText, kFont, "/Annots [" + list + "]", d.b.addPagesNode("/Rotate 270"));
    Source pdf = d.open();
    std::lock_guard<std::mutex> hold(d.pdf->lock());
    const auto& marks = pageMarks(pdf, 0);
    ASSERT_EQ(marks.size(), static_cast<std::size_t>(count));
    EXPECT_NE(marks[last].copyPage, marks[last + 1].copyPage);

    Canvas alone(300, 300);
    drawMark(pdf, 0, marks[last + 1], alone.cr);
    EXPECT_EQ(alone.at(150, 150), 0x0000FFu);
    EXPECT_EQ(alone.at(150, 200), 0xFFFFFFu);  // the others stay hidden
    Canvas pair(300, 300);
    drawSynthesised(pdf, 0, {&marks[last], &marks[last + 1]}, pair.cr);
    EXPECT_EQ(pair.at(150, 150), 0x0000FFu);  // blue drawn over green
    std::vector<const Mark*> all;
    for (const Mark& m : marks) all.push_back(&m);
    Canvas every(300, 300);
    const std::size_t walked = annotationsWalked(pdf);
    drawSynthesised(pdf, 0, all, every.cr);
    EXPECT_EQ(every.at(150, 150), 0x0000FFu);
    EXPECT_EQ(every.at(150, 200), 0xFF0000u);
    EXPECT_EQ(annotationsWalked(pdf) - walked, static_cast<std::size_t>(count));  // one drawing a page of the copy
}

TEST(Forms, NeedAppearancesAndXFA) {
    Doc plain;
    plain.page({});
    EXPECT_FALSE(needsAppearances(plain.open()));
    EXPECT_FALSE(isXFAForm(plain.pdf->markSource()));

    Doc xfa;
    xfa.b.setCatalog("AcroForm", "<< /NeedAppearances true /XFA [] /Fields [] >>");
    xfa.page({});
    EXPECT_TRUE(needsAppearances(xfa.open()));
    EXPECT_TRUE(isXFAForm(xfa.pdf->markSource()));

    Doc both;
    auto field = both.b.add("<< /FT /Tx /T (a) >>");
    both.b.setCatalog("AcroForm", "<< /XFA (x) /Fields [" + PdfBuilder::ref(field) + "] >>");
    both.page({});
    EXPECT_FALSE(isXFAForm(both.open()));
}

// When the page's text cannot be read as words (its font maps every letter
// to a dot), a mark that hides most of its own rectangle counts as covering
// words, without word boxes.
TEST(CoversWords, UnreadableTextMeasuresTheWholeMark) {
    Doc d;
    auto cmap = d.b.addStream(
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Dots def "
        "1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <41> <002E> endbfchar "
        "endcmap CMapName currentdict /CMap defineresource pop end end");
    const std::string font = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " +
                             PdfBuilder::ref(cmap) + " >> >> >>";
    const std::string content = "BT /F1 10 Tf 100 700 Td (" + std::string(60, 'A') + ") Tj ET";
    for (const char* rect : {"[100 100 300 300]", "[100 100 101.5 300]"}) {
        auto a = d.b.add(std::string("<< /Type /Annot /Subtype /Square /F 4 /IC [0 0 0] /Rect ") + rect + " >>");
        d.b.addPage(content, font, "/Annots [" + PdfBuilder::ref(a) + "]");
    }
    Source pdf = d.open();
    std::lock_guard<std::mutex> hold(d.pdf->lock());
    EXPECT_TRUE(coversWords(pdf, pageMarks(pdf, 0), 0));
    EXPECT_FALSE(coversWords(pdf, pageMarks(pdf, 1), 1));
}

// Malformed annotations are passed over or take their defaults; nothing
// throws and nothing crashes.
TEST(Collect, MalformedAnnotations) {
    Doc d;
    auto bad = d.b.addStream(std::string("x\x9c garbage", 10), "<< /Filter /FlateDecode /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>");
    auto cycle = d.b.add("<< /FT /Tx >>");
    auto widget = d.b.add("<< /Type /Annot /Subtype /Widget /F 4 /Rect [10 10 50 50] /V (x) /Parent " +
                          PdfBuilder::ref(cycle) + " /AP << /N " + PdfBuilder::ref(bad) + " >> >>");
    cycle.replaceKey("/Parent", widget);
    cycle.replaceKey("/Kids", QPDFObjectHandle::newArray({widget}));
    d.b.setCatalog("AcroForm", "<< /NeedAppearances true /Fields [" + PdfBuilder::ref(cycle) + "] >>");
    d.b.addPage(kText, kFont,
                "/Annots [7 (text) " + PdfBuilder::ref(widget) +
                    " << /Subtype (Square) /Rect [0 0 10 10] >>"
                    " << /Subtype /Square /F 4.5 /Rect [(a) 10 10 50 50] /IC [] /C [1 2 3 4 5] /BS << /W (w) >> >>"
                    " << /Subtype /Square /F 4 /Rect [10 10 50 50] /IC [2] /RD [1 2] /CA (x) /BS /Solid >>"
                    " << /Subtype /Polygon /F 4 /Rect [10 10 50 50] /IC [0] /Vertices [10 10 20 (x) 30 40 50] >>"
                    " << /Subtype /Squiggly /F 4 /Rect [10 10 50 50] /QuadPoints [1 2 3 (q) 5 6 7 8 9] >>"
                    " << /Subtype /Stamp /F 4 /Rect [10 10 50 50] /AP << /N 5 /D << >> >> >>"
                    " << /Subtype /Link /F 4 /Rect [10 10 50 50] /Border [0 0 (w)] /A << /S (GoTo) >> >>"
                    " null ]");
    d.b.addPage("", "<< >>", "/Annots << /Subtype /Caret /F 4 /Rect [1 1 5 5] >>");
    Source pdf = d.open();
    std::lock_guard<std::mutex> hold(d.pdf->lock());
    const Collected& c = collected(pdf, 0);
    // The widget (its /FT inherited through the cycle) has an appearance that
    // cannot be read: unsure. The bordered link is drawn, not counted.
    EXPECT_EQ(c.unsure.size(), 1u);
    EXPECT_EQ(c.links, 0);
    EXPECT_EQ(kinds(c.list), "shape:Square shape:Polygon shape:Squiggly kit:Link*");
    EXPECT_EQ(c.leftOut, 2);  // the unsure field and the stamp without a usable appearance
    EXPECT_EQ(kinds(pageMarks(pdf, 1)), "shape:Caret");  // a lone dictionary reads as a list
    Canvas canvas(100, 100);
    for (const auto& m : c.list) drawMark(pdf, 0, m, canvas.cr);
    EXPECT_FALSE(coversWords(pdf, c.list, 0));
    EXPECT_TRUE(collected(pdf, 99).list.empty());
}

TEST(DrawSynthesised, EncryptedSource) {
    PdfBuilder b;
    auto ink = b.add("<< /Type /Annot /Subtype /Ink /F 4 /Rect [90 90 210 110] /C [1 0 0] /BS << /W 10 >> "
                     "/InkList [[100 100 200 100]] >>");
    b.addPage("", "<< >>", "/Annots [" + PdfBuilder::ref(ink) + "]");
    fixtures::WriteOptions options;
    options.encryption = fixtures::Encryption{};
    options.encryption->R = 4;
    options.encryption->modify = false;
    auto pdf = FaithfulPDF::open(b.write(options), true).value();
    ASSERT_TRUE(pdf->restricted());
    std::lock_guard<std::mutex> hold(pdf->lock());
    const auto& list = pageMarks(pdf->markSource(), 0);
    ASSERT_EQ(list.size(), 1u);
    Canvas canvas(300, 300);
    drawMark(pdf->markSource(), 0, list[0], canvas.cr);
    EXPECT_EQ(canvas.at(150, 100), 0xFF0000u);
}

// A filled field whose look the viewer builds from its value: poppler builds
// it from the copy, which keeps the form.
TEST(DrawSynthesised, FieldLookFromItsValue) {
    PdfBuilder b;
    auto field = b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /F 4 /Rect [100 100 300 130] "
                       "/V (Filled) /DA (/Helv 12 Tf 0 g) /MK << /BG [0 0 1] >> >>");
    b.setCatalog("AcroForm", "<< /Fields [" + PdfBuilder::ref(field) +
                                 "] /DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv << /Type /Font /Subtype /Type1 "
                                 "/BaseFont /Helvetica >> >> >> >>");
    b.addPage("", "<< >>", "/Annots [" + PdfBuilder::ref(field) + "]");
    auto pdf = FaithfulPDF::open(b.write(), false).value();
    std::lock_guard<std::mutex> hold(pdf->lock());
    const auto& list = pageMarks(pdf->markSource(), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].synthesised);
    Canvas canvas(400, 400);
    drawMark(pdf->markSource(), 0, list[0], canvas.cr);
    EXPECT_EQ(canvas.at(290, 104), 0x0000FFu);  // the background poppler made
    EXPECT_EQ(canvas.at(310, 104), 0xFFFFFFu);
}
