// The text reach of a page must hold every character poppler reports, and the
// word test must answer as poppler's text alone answers.
#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/PdfFixtures.h"
#include "pdf/FaithfulPDF.h"
#include "pdf/marks/PageText.h"
#include "pdf/marks/Poppler.h"
#include "pdf/scan/TextReach.h"
#include "samples/SampleBundles.h"

using namespace plenwick;

namespace {

constexpr const char* kHelvetica = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

// Counts over all documents checked: judged are the pages whose reach is known, and cheap are the
// word tests that the reach alone could settle, out of all tests.
struct Tally {
    int pages = 0, judged = 0, tests = 0, cheap = 0;
};

// Every page of a document: each character centre poppler reports lies in a
// box of the page's reach, and hasWords answers as poppler's text answers for
// a bottom band, a top-right stamp box, the centre and the whole page.
void checkDocument(const std::string& bytes, const std::string& label, Tally& tally) {
    FaithfulPDF::Opened opened = FaithfulPDF::open(bytes, true);
    // A file that doesn't open is skipped without a failure and adds nothing to the tally.
    if (!opened) return;
    std::shared_ptr<FaithfulPDF> pdf = std::move(opened).value();
    auto poppler = marks::PopplerFile::open(bytes);
    ASSERT_TRUE(poppler) << label;
    for (std::int64_t i = 0; i < pdf->pageCount(); ++i) {
        pdf::Object page = *pdf->document().page(i);
        const marks::PageText text(poppler->page(i), marks::PageFrame::of(page));
        // The text is still used below, so it must not depend on poppler's page after this.
        poppler->release(i);
        const auto reach = textreach::pageReach(page);
        ++tally.pages;
        // No reach means that the page can't be bounded, which is allowed; the word tests below
        // still have to come out right.
        if (reach) {
            ++tally.judged;
            for (const Point& c : text.centres())
                ASSERT_TRUE(textreach::reaches(*reach, {c.x, c.y, 0, 0}))
                    << label << " page " << i + 1 << " character at " << c.x << "," << c.y;
        }
        const Rect m = marks::mediaBox(page);
        // The second box straddles the bottom edge: of its 14 points only 7 lie on the page, so it
        // also tests the clipping.
        const std::vector<Rect> rects = {
            {m.minX(), m.minY(), m.width, 20},
            {m.minX() + 20, m.minY() - 7, m.width - 40, 14},
            {m.maxX() - 160, m.maxY() - 70, 150, 60},
            {m.midX() - 60, m.midY() - 30, 120, 60},
            m,
        };
        for (const Rect& r : rects)
            for (bool numbers : {false, true}) {
                auto clipped = marks::intersect(r, m);
                // The rule hasWords must follow: the box is first cut to the media box, and a
                // remainder under 2 points wide or high has no words, whatever the text says.
                const bool expected = clipped && clipped->width >= 2 && clipped->height >= 2 &&
                                      !marks::wordsUnder(text, *clipped, numbers).empty();
                ++tally.tests;
                // Counts boxes that are clear of the whole reach, where the answer is no without
                // asking poppler. It is worked out here and doesn't show what hasWords did inside.
                if (clipped && reach && !textreach::reaches(*reach, *clipped)) ++tally.cheap;
                EXPECT_EQ(pdf->hasWords(i, r, numbers), expected)
                    << label << " page " << i + 1 << " rect " << r.x << "," << r.y << " " << r.width << "x"
                    << r.height;
            }
    }
}

// Cairo hands over the PDF in pieces, so each one is appended to the string behind closure. The
// length is passed on because PDF data can contain zero bytes.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// A page of text set by cairo with real subset fonts: lines at the top and
// the foot, a rotated line, a line turned a quarter, large and tiny text.
std::string cairoPdf(const char* family) {
    std::string bytes;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(appendBytes, &bytes, 595, 842);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    // The euro sign, the dash, the Polish letter and the Greek one go beyond ASCII, so the
    // embedded fonts need more than a simple encoding.
    const char* line = "Witness statement of the claimant, page 3 \u20AC 1\u20132 \u0141\u03A9";
    cairo_set_font_size(cr, 11);
    for (int k = 0; k < 6; ++k) {
        cairo_move_to(cr, 60, 60 + 14 * k);
        cairo_show_text(cr, line);
    }
    // Cairo measures y downwards from the top, so 836 of 842 is 6 points above the foot, inside
    // the bottom band that checkDocument tests.
    cairo_move_to(cr, 280, 836);
    cairo_show_text(cr, "12");
    cairo_set_font_size(cr, 40);
    cairo_move_to(cr, 60, 400);
    cairo_show_text(cr, "EXHIBIT");
    cairo_save(cr);
    cairo_translate(cr, 300, 600);
    // Negative angles turn anticlockwise on the page, so this line climbs by about 29 degrees and
    // the margin note below runs straight up the right edge.
    cairo_rotate(cr, -0.5);
    cairo_set_font_size(cr, 14);
    cairo_move_to(cr, 0, 0);
    cairo_show_text(cr, "A slanted line of words");
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, 580, 700);
    cairo_rotate(cr, -M_PI / 2);
    cairo_set_font_size(cr, 9);
    cairo_move_to(cr, 0, 0);
    cairo_show_text(cr, "Margin note 2024");
    cairo_restore(cr);
    cairo_set_font_size(cr, 3);
    cairo_move_to(cr, 500, 20);
    cairo_show_text(cr, "tiny print");
    cairo_destroy(cr);
    // Finishing writes the rest of the PDF through appendBytes, so it has to happen while bytes is
    // still in place and before it is returned.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return bytes;
}

std::string str(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

}  // namespace

TEST(TextReach, HoldsEveryCharacterOfTheSamplesAndRealFonts) {
    Tally tally;
    for (const auto& sample : {SampleBundles::courtBundle(), SampleBundles::exhibitBinder(),
                               SampleBundles::closingBinder()})
        for (const auto& [id, bytes] : sample.sources) checkDocument(str(bytes), "sample", tally);
    for (const char* family : {"DejaVu Sans", "Nimbus Roman", "Nimbus Mono PS"})
        checkDocument(cairoPdf(family), family, tally);
    std::printf("%d pages, %d judged, %d of %d tests answered by the reach\n", tally.pages, tally.judged,
                tally.cheap, tally.tests);
    // Most word tests on ordinary pages are answered from the reach alone.
    EXPECT_GT(tally.judged, tally.pages * 9 / 10);
    // Without these two floors a reach that always gave up would pass, since every check on it
    // would be skipped and poppler would answer everything.
    EXPECT_GT(tally.cheap, tally.tests / 4);

    // More PDFs from a folder, for checking real files by hand.
    if (const char* folder = std::getenv("PLENWICK_TEXT_REACH_PDFS")) {
        // Counted apart and only printed, because files from a folder needn't meet the shares
        // above. A wrong answer in one of them still fails the test.
        Tally more;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            // The comparison is case sensitive, so files ending in ".PDF" are passed over.
            if (entry.path().extension() != ".pdf") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            checkDocument(s.str(), entry.path().string(), more);
        }
        std::printf("folder: %d pages, %d judged, %d of %d tests answered by the reach\n", more.pages,
                    more.judged, more.cheap, more.tests);
    }
}

TEST(TextReach, TextOutOfTheUsualPlaceIsStillFound) {
    // Each page has words where a naive reading of its content would see
    // none; rect is where poppler finds them.
    fixtures::PdfBuilder b;
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    // The form's own matrix moves it down by 300 and the page moves it up by 300, so the words end
    // at y = 20. Leaving out either matrix puts them 300 points off.
    auto form = b.addStream("BT /F1 12 Tf 72 20 Td (Hello world) Tj ET",
                            "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Matrix [1 0 0 1 0 -300] "
                            "/Resources << /Font << /F1 " + font + " >> >> >>");
    // The glyphs are plain filled squares. Only the names a and b in the encoding tell poppler
    // which characters they stand for.
    auto type3 = b.add(
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
        "/CharProcs << /a " + b.ref(b.addStream("500 0 d0 0 0 400 400 re f")) + " /b " +
        b.ref(b.addStream("500 0 d0 0 0 400 400 re f")) +
        " >> /Encoding << /Type /Encoding /Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 "
        "/Widths [500 500] /Resources << >> >>");
    auto appearance = b.addStream("BT /F1 10 Tf 2 4 Td (Filed copy) Tj ET",
                                  "<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] "
                                  "/Resources << /Font << /F1 " + font + " >> >> >>");
    const std::string fonts = "<< /Font << /F1 " + font + " /T3 " + b.ref(type3) + " >> /XObject << /X " +
                              b.ref(form) + " >> >>";
    struct Case {
        const char* what;
        std::string content;
        std::string extra;
        Rect rect;
    };
    // The boxes follow from the text operators. A rise of -680 brings 700 down to 20. The TJ
    // number moves by 30000 / 1000 * 12 = 360 points, so CD starts near 448. Double width and
    // spacing stretch a line that would end near 87 to about 185, past the box's left edge at 110.
    // The replacement text spans the gap between x at 72 and y at 372, where no glyph is drawn.
    // The box for the turned page is in unturned coordinates.
    const std::vector<Case> cases = {
        {"form XObject moved down", "q 1 0 0 1 0 300 cm /X Do Q", "", {60, 10, 200, 30}},
        {"text rise", "BT /F1 12 Tf 72 700 Td -680 Ts (Rising words) Tj ET", "", {60, 10, 200, 30}},
        {"Type 3 font", "BT /T3 20 Tf 72 20 Td (abab) Tj ET", "", {60, 10, 200, 40}},
        {"rotated text", "BT /F1 12 Tf 0 1 -1 0 30 400 Tm (Sideways words here) Tj ET", "", {10, 390, 30, 120}},
        {"turned page with a crop box", "BT /F1 12 Tf 72 60 Td (Hello world) Tj ET",
         "/Rotate 90 /CropBox [50 50 562 742]", {60, 50, 200, 30}},
        {"TJ offset", "BT /F1 12 Tf 72 20 Td [(AB) -30000 (CD)] TJ ET", "", {420, 10, 80, 30}},
        {"horizontal scaling and spacing", "BT /F1 12 Tf 200 Tz 2 Tc 20 20 Td (ABCDEFGH) Tj ET", "",
         {110, 10, 120, 30}},
        {"replacement text", "/Span << /ActualText (Hello there) >> BDC BT /F1 12 Tf 72 20 Td (x) Tj 300 0 Td (y) Tj ET EMC",
         "", {150, 10, 200, 30}},
        {"annotation appearance", "",
         "/Annots [<< /Type /Annot /Subtype /FreeText /Rect [72 10 172 30] /F 4 /AP << /N " +
             b.ref(appearance) + " >> >>]",
         {60, 5, 150, 30}},
    };
    // One page per case, in order, so page i below belongs to cases[i].
    for (const Case& c : cases) b.addPage(c.content, fonts, c.extra);
    const std::string bytes = b.write();

    auto pdf = FaithfulPDF::open(bytes, true).value();
    auto poppler = marks::PopplerFile::open(bytes);
    ASSERT_TRUE(poppler);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        pdf::Object page = *pdf->document().page(static_cast<std::int64_t>(i));
        const marks::PageText text(poppler->page(static_cast<std::int64_t>(i)), marks::PageFrame::of(page));
        const bool popplerSees = !marks::wordsUnder(text, c.rect, false).empty();
        // The annotation's text is not part of poppler's page text; every
        // other case shows words there.
        EXPECT_EQ(popplerSees, std::string(c.what) != "annotation appearance") << c.what;
        // hasWords has to agree with poppler in the annotation case too, and find nothing there.
        EXPECT_EQ(pdf->hasWords(static_cast<std::int64_t>(i), c.rect, false), popplerSees) << c.what;
        // The reach may be unknown for these pages, but where it is given it must hold every
        // character.
        if (auto reach = textreach::pageReach(page)) {
            for (const Point& p : text.centres()) EXPECT_TRUE(textreach::reaches(*reach, {p.x, p.y, 0, 0})) << c.what;
        }
    }
}

// An empty result tells the caller that the reach can't be relied on. Giving boxes for any of
// these pages could miss text and lead to a false "no words".
TEST(TextReach, UnknownWhereItCannotBeBounded) {
    const std::string type3 =
        "<< /Font << /T3 << /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
        "/CharProcs << >> /Encoding << /Differences [97 /a] >> /Widths [1] /FirstChar 97 /LastChar 97 >> >> >>";
    // Identity-V sets text downwards, so advancing along the line by glyph widths would give the
    // wrong place.
    const std::string vertical =
        "<< /Font << /V << /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-V /DescendantFonts [<< "
        "/Type /Font /Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
        "/Supplement 0 >> >>] >> >> >>";
    // The font comes from the graphics state through gs, and the content has no Tf that would name
    // it.
    const std::string gsFont = std::string("<< /ExtGState << /G << /Font [<< /Type /Font /Subtype /Type1 /BaseFont "
                                           "/Helvetica >> 12] >> >> >>");
    struct Case {
        const char* what;
        std::string content, resources, extra;
    };
    // The run of 400 nines is beyond the largest double, about 1.8e308. PDF numbers have no
    // exponent form, so 1e3 has no agreed reading. The inline image holds raw bytes in the middle
    // of the operators, so what follows depends on finding its end.
    const std::vector<Case> cases = {
        {"Type 3 font", "BT /T3 12 Tf (a) Tj ET", type3, ""},
        {"vertical font", "BT /V 12 Tf <0001> Tj ET", vertical, ""},
        {"font not found", "BT /F9 12 Tf (a) Tj ET", kHelvetica, ""},
        {"no font", "BT (a) Tj ET", kHelvetica, ""},
        {"font from ExtGState", "/G gs BT (a) Tj ET", gsFont, ""},
        {"inline image", "q BI /W 1 /H 1 /BPC 8 /CS /G ID \x80 EI Q BT /F1 9 Tf (a) Tj ET", kHelvetica, ""},
        {"numbers out of range", "BT /F1 12 Tf " + std::string(400, '9') + ".0 0 0 1 0 0 Tm (ab) Tj ET", kHelvetica, ""},
        {"number with an exponent", "BT /F1 12 Tf 1e3 0 Td (ab) Tj ET", kHelvetica, ""},
        {"unmatched bracket", "BT /F1 12 Tf [(ab) Tj ET", kHelvetica, ""},
        {"states saved without end", [] {
             // Saves 5000 states and restores none, which a reader with a bounded state stack has
             // to give up on.
             std::string q;
             for (int k = 0; k < 5000; ++k) q += "q ";
             return q + "BT /F1 12 Tf (ab) Tj ET";
         }(), kHelvetica, ""},
        {"damaged string", "BT /F1 12 Tf (never closed Tj ET", kHelvetica, ""},
        {"annotation with a look", "", kHelvetica,
         "/Annots [<< /Subtype /Stamp /Rect [0 0 9 9] /AP << /N << >> >> >>]"},
    };
    for (const Case& c : cases) {
        fixtures::PdfBuilder b;
        pdf::Object page = b.addPage(c.content, c.resources, c.extra);
        EXPECT_FALSE(textreach::pageReach(page)) << c.what;
    }
    // A form drawing itself.
    fixtures::PdfBuilder b;
    // The form must exist before it can be referred to, so its resources are added afterwards and
    // point back to the form itself. Following it without a limit would never end.
    auto form = b.addStream("/X Do", "<< /Subtype /Form /BBox [0 0 9 9] >>");
    form.getDict().replaceKey("/Resources", b.object("<< /XObject << /X " + b.ref(form) + " >> >>"));
    pdf::Object page = b.addPage("/X Do", "<< /XObject << /X " + b.ref(form) + " >> >>");
    EXPECT_FALSE(textreach::pageReach(page));
    // A page without text reaches nowhere.
    auto none = textreach::pageReach(b.addPage("0 0 100 100 re f"));
    // A known reach without boxes differs from an unknown one: it says for certain that the page
    // has no text.
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}
