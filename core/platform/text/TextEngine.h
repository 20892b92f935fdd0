#pragma once
// Measuring and drawing text in Nimbus Sans (Helvetica's metrics), on pango
// and cairo. One layout serves measuring and drawing, so what is measured is
// what is drawn.
//
// - Faces: Nimbus Sans Regular, Bold and Italic, loaded by file into a
//   private font configuration; characters they lack fall back to another
//   installed font.
// - Widths are the sums of the advance widths: no hinting, no rounding of
//   glyph positions, no kerning, no ligatures.
// - Lines: every line is exactly 1.0 x size high, its baseline 0.770 x size
//   below its top; lines break as a word-wrapping layout breaks them (Unicode
//   line breaking, white space hanging at line ends, a word wider than the line
//   broken between characters, forced breaks at line separators). A text with
//   a run of more than 256 characters without white space is wrapped at any
//   character instead (word wrapping such a run takes time growing with the
//   square of its length).
// - Bounds: a size that is not positive measures 0 and draws nothing; sizes
//   above 1000 count as 1000; texts are cut after 100000 bytes; invalid UTF-8
//   is replaced; control characters other than tab and line breaks, the
//   bidirectional embeddings, overrides and isolates and the zero-width
//   characters are dropped (base::unicode::withoutHidden, as the window shows
//   text), so a text is measured and drawn as the window shows it.
// - Thread-safe: every thread measures and draws with its own font map.
#include <cairo.h>

#include <string_view>

#include "model/Geometry.h"

namespace plenwick::platform {

// justified and natural are drawn as left.
enum class TextAlignment { left, center, right, justified, natural };

// A cairo context whose user space is one page in PDF points, y down (cairo's
// own), together with the page height used to flip PDF coordinates and,
// where the page was begun by the bundle writer, the page's width.
struct DrawingContext {
    cairo_t* cr = nullptr;
    double pageHeight = 0;
    double pageWidth = 0;
};

// Loads the three faces once. Throws std::runtime_error naming the missing
// file when a face cannot be loaded. Called on the main thread at start-up;
// every other function calls it too (and throws the same way).
void ensureFontsLoaded();

// Throws std::runtime_error naming the first of the three face files that is
// missing or unreadable in `folder` (a path ending in "/").
void requireFaceFiles(std::string_view folder);

// Width of the text laid out as one line (no wrapping), rounded up to a
// whole point; 0 for an empty text.
double textWidth(std::string_view text, bool bold, double size);

// The same width before rounding: the sum of the advance widths (no kerning),
// line breaks taking no room.
double typographicWidth(std::string_view text, bool bold, double size);

// Height of the text wrapped at max(width, 10), rounded up, never less than
// ceil(1.25 x size): max(ceil(lines x size), ceil(1.25 x size)). A final line
// break adds no line.
double textHeight(std::string_view text, bool bold, double size, double width);

// Whether every character of the text has a glyph in our faces or in a
// fallback font; false when some would print as a box.
bool printable(std::string_view text);

// The widest a text is wrapped at: a wider rectangle wraps at this width.
inline constexpr double kWidestWrap = 100000;

// Draws the text wrapped at the width of `rect` (at most kWidestWrap), from
// its top, in the frame of `rect` grown 4 points downwards; only lines that
// fit whole in that frame are drawn. Bold wins over italic. Returns the end of
// the drawn text: the point after the last visible character of the last
// drawn line, on its baseline; the rectangle's top-left corner when nothing
// was drawn. The cairo state is left as it was.
Point drawText(std::string_view text, bool bold, bool italic, Color color, TextAlignment alignment, Rect rect,
               double size, const DrawingContext& context);

}  // namespace plenwick::platform
