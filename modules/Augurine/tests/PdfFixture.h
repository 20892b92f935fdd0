#pragma once
// Small PDFs made in the tests: pages of text drawn in Nimbus Sans through the
// core's text engine on a cairo PDF surface, or pages with a drawing and no
// text at all (like a scan without a text layer).
#include <cairo-pdf.h>

#include <string>
#include <vector>

#include "platform/text/TextEngine.h"

namespace augurine::testing {

inline cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// One A4 page per text; an empty text gives a page with a grey box and no text.
inline std::string pdfWithPages(const std::vector<std::string>& pages) {
    constexpr double width = 595, height = 842;
    std::string pdf;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(appendBytes, &pdf, width, height);
    cairo_t* cr = cairo_create(surface);
    for (const std::string& text : pages) {
        if (text.empty()) {
            cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
            cairo_rectangle(cr, 100, 100, 300, 400);
            cairo_fill(cr);
        } else {
            plenwick::platform::drawText(text, false, false, plenwick::Color{}, plenwick::platform::TextAlignment::left,
                                         plenwick::Rect{50, 50, width - 100, height - 100}, 11,
                                         plenwick::platform::DrawingContext{cr, height});
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return pdf;
}

}  // namespace augurine::testing
