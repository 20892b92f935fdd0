#pragma once
// Measuring and drawing text in Nimbus Sans (Helvetica's metrics), on pango
// and cairo. One layout serves measuring and drawing, so what is measured is
// what is drawn. Thread-safe.
#include <cairo.h>

#include <string_view>

#include "model/Geometry.h"

namespace plenwick::platform {

enum class TextAlignment { left, center, right, justified, natural };

// A cairo context whose user space is one page in PDF points, y down (cairo's
// own), together with the page height used to flip PDF coordinates.
struct DrawingContext {
    cairo_t* cr = nullptr;
    double pageHeight = 0;
};

// Loads the three faces once. Throws std::runtime_error naming the missing
// file when a face cannot be loaded. Called on the main thread at start-up;
// every other function calls it too.
void ensureFontsLoaded();

// Width of the text laid out as one line (no wrapping), rounded up to a
// whole point; 0 for an empty text.
double textWidth(std::string_view text, bool bold, double size);

// The same width before rounding: the sum of the advance widths (no kerning),
// line breaks taking no room.
double typographicWidth(std::string_view text, bool bold, double size);

// Height of the text wrapped at max(width, 10), rounded up, never less than
// ceil(1.25 x size).
double textHeight(std::string_view text, bool bold, double size, double width);

// Draws the text wrapped in `rect` grown 4 points downwards; only lines that
// fit whole are drawn. Returns the end of the drawn text: the point after the
// last visible character of the last line, on its baseline; the rectangle's
// top-left corner when nothing was drawn.
Point drawText(std::string_view text, bool bold, bool italic, Color color, TextAlignment alignment, Rect rect,
               double size, const DrawingContext& context);

}  // namespace plenwick::platform
