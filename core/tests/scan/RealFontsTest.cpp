// Text written by cairo (subset fonts with the ToUnicode maps and encodings a
// real PDF producer writes) reads back through the font tables.
#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <string>

#include "pdf/scan/ContentScan.h"
#include "platform/pdf/PdfDocument.h"

using namespace plenwick;

namespace {

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

std::string pdfWithText(const char* family, const char* text) {
    std::string bytes;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(appendBytes, &bytes, 300, 100);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    cairo_move_to(cr, 10, 50);
    cairo_show_text(cr, text);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return bytes;
}

}  // namespace

TEST(RealFonts, CairoTextReadsBack) {
    // Characters beyond code page 1252 make cairo add a composite (Identity-H) font.
    const char* text = "Hello, Caf\u00E9 \u20AC 1\u20132 \u201Cfine\u201D \u0141\u03A9";
    for (const char* family : {"Nimbus Sans", "DejaVu Sans", "Nimbus Roman"}) {
        auto doc = pdf::Document::open(pdfWithText(family, text));
        ASSERT_TRUE(doc) << family;
        const auto& page = doc->pages().at(0);

        // No code the page shows loses its text, in any font it uses.
        ContentScan judge;
        judge.judgeShown = true;
        judge.scanPage(page);
        EXPECT_EQ(judge.lostCodes, 0) << family;
        EXPECT_GE(judge.judged.size(), 1u) << family;

        for (bool strict : {true, false}) {
            ContentScan scan;
            scan.text = "";
            scan.strict = strict;
            scan.scanPage(page);
            EXPECT_FALSE(scan.unreadable) << family;
            EXPECT_EQ(scan.text, text) << family << (strict ? " strict" : " loose");
            EXPECT_GT(scan.letters, 0);
        }
    }
}
