#pragma once
// The index table laid out into pages of positioned text cells: a title, the
// bundle's name, a column header and one line per index row, broken into
// pages with a continued title and the header repeated. The painter adds only
// shading, rules, dot leaders and links; every text and position is decided
// here.
//
// Also the three text functions that everything measuring or drawing text in
// the bundle goes through (thin forwards to the platform text engine).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Enums.h"
#include "model/Geometry.h"

namespace plenwick {

// Declared by the text engine; kept out of this header so that holders of a
// plan need no cairo.
namespace platform {
enum class TextAlignment;
struct DrawingContext;
}  // namespace platform

struct BundleProject;
struct IndexRow;

struct IndexCell {
    enum class Align { left, right, center };

    std::string text;
    Rect rect;  // the text is wrapped at the width and laid out from the top
    bool bold = false;
    double size = 10.5;
    Align align = Align::left;

    bool operator==(const IndexCell&) const = default;
};

struct IndexLine {
    std::optional<std::int64_t> row;  // index into BundlePlan::rows; none for title, header and notice lines
    Rect frame;                       // the line's band across the content width
    std::vector<IndexCell> cells;
    bool leaders = false;    // dot leaders join the last two cells
    bool ruleBelow = false;  // a rule along the bottom edge of the frame
    bool shaded = false;     // the frame is filled with a light grey
    // The row is taller than the room on an empty index page: frame and cells
    // were cut at the page's bottom limit, so part of the row's text is not
    // printed. The planner reports such rows as warnings.
    bool clipped = false;

    bool operator==(const IndexLine&) const = default;
};

struct IndexPage {
    std::vector<IndexLine> lines;  // from the top of the page down
    bool continued = false;        // false on the first page, true on every later one

    bool operator==(const IndexPage&) const = default;
};

struct IndexLayout {
    static constexpr double margin = 64;
    static constexpr double bodySize = 10.5;
    // Rows are broken to a new page rather than reach below this height.
    static constexpr double bottomLimit = 82;

    std::vector<IndexPage> pages;
    Size pageSize{612, 792};

    bool operator==(const IndexLayout&) const = default;

    // Lays out `rows` with the project's options and bundle title. Pure.
    static IndexLayout make(const std::vector<IndexRow>& rows, const BundleProject& project);

    // Width of the text as one line in Helvetica (bold) at `size`, rounded up;
    // 0 for an empty text.
    static double textWidth(std::string_view text, bool bold, double size);
    // Height of the text wrapped at max(width, 10), rounded up, at least
    // ceil(1.25 x size).
    static double textHeight(std::string_view text, bool bold, double size, double width);
    // Draws the text wrapped in `rect` (grown 4 points downwards) and returns
    // the point after its last visible character, on that line's baseline;
    // the rectangle's top-left corner when nothing is drawn.
    static Point drawText(std::string_view text, bool bold, bool italic, Color color,
                          platform::TextAlignment alignment, Rect rect, double size,
                          const platform::DrawingContext& context);
};

}  // namespace plenwick
