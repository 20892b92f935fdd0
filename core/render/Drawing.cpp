// Drawing helpers shared by the page drawers: shapes and text in PDF user
// space (y up) on a cairo context whose space is y down.
#include <cairo.h>

#include <cmath>

#include "plan/IndexLayout.h"
#include "platform/text/TextEngine.h"
#include "render/RenderState.h"

namespace plenwick::BundleRenderer::detail {

namespace {

double flipY(const platform::DrawingContext& context, double y) { return context.pageHeight - y; }

void pathRect(const platform::DrawingContext& context, Rect rect) {
    cairo_rectangle(context.cr, rect.minX(), flipY(context, rect.maxY()), std::fabs(rect.width),
                    std::fabs(rect.height));
}

// How far below the top of a line its baseline lies, as a fraction of the
// font size: measured once from the text engine itself, so that a line drawn
// at a baseline stands where the engine's blocks put theirs.
double baselineDrop(bool bold) {
    auto measure = [](bool boldFace) {
        cairo_surface_t* surface = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
        cairo_t* cr = cairo_create(surface);
        const double size = 100;
        const Rect rect{0, 500, 1000, size};
        Point end = IndexLayout::drawText("X", boldFace, false, Color::gray(0), platform::TextAlignment::left, rect,
                                          size, platform::DrawingContext{cr, 1000});
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        return (rect.maxY() - end.y) / size;
    };
    static const double regular = measure(false);
    static const double boldDrop = measure(true);
    return bold ? boldDrop : regular;
}

}  // namespace

void fillRect(const platform::DrawingContext& context, Rect rect, double grey) {
    cairo_save(context.cr);
    cairo_set_source_rgb(context.cr, grey, grey, grey);
    pathRect(context, rect);
    cairo_fill(context.cr);
    cairo_restore(context.cr);
}

void strokeRect(const platform::DrawingContext& context, Rect rect, double grey, double lineWidth) {
    cairo_save(context.cr);
    cairo_set_source_rgb(context.cr, grey, grey, grey);
    cairo_set_line_width(context.cr, lineWidth);
    pathRect(context, rect);
    cairo_stroke(context.cr);
    cairo_restore(context.cr);
}

void strokeLine(const platform::DrawingContext& context, Point from, Point to, double grey, double lineWidth) {
    cairo_save(context.cr);
    cairo_set_source_rgb(context.cr, grey, grey, grey);
    cairo_set_line_width(context.cr, lineWidth);
    cairo_move_to(context.cr, from.x, flipY(context, from.y));
    cairo_line_to(context.cr, to.x, flipY(context, to.y));
    cairo_stroke(context.cr);
    cairo_restore(context.cr);
}

void fillCircle(const platform::DrawingContext& context, Rect square, double grey) {
    cairo_save(context.cr);
    cairo_set_source_rgb(context.cr, grey, grey, grey);
    cairo_new_path(context.cr);
    cairo_arc(context.cr, square.midX(), flipY(context, square.midY()), std::fabs(square.width) / 2, 0, 2 * M_PI);
    cairo_fill(context.cr);
    cairo_restore(context.cr);
}

Point drawBlock(const platform::DrawingContext& context, std::string_view text, bool bold, bool italic, double grey,
                Rect rect, double size, platform::TextAlignment alignment) {
    return IndexLayout::drawText(text, bold, italic, Color::gray(grey), alignment, rect, size, context);
}

void drawLine(const platform::DrawingContext& context, std::string_view text, bool bold, double grey, Point origin,
              double size) {
    if (text.empty()) return;
    // A block one line high whose line's baseline falls on the origin, as
    // wide as a text is ever wrapped at: a left-aligned line is drawn the same
    // in any block it fits, and measuring the text first to size the block
    // would shape every label twice on the writer's thread.
    double top = origin.y + baselineDrop(bold) * size;
    drawBlock(context, text, bold, false, grey, Rect{origin.x, top - size, platform::kWidestWrap, size}, size,
              platform::TextAlignment::left);
}

}  // namespace plenwick::BundleRenderer::detail
