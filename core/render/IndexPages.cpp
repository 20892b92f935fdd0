// Painting the laid-out index pages, and the links of their lines.
#include <cmath>

#include "plan/IndexLayout.h"
#include "render/RenderState.h"

namespace plenwick::BundleRenderer {

using platform::DrawingContext;
using platform::TextAlignment;

namespace {

// More dots than any page can hold: a bound for absurd cell rectangles.
constexpr int kMaxDots = 10000;

TextAlignment alignment(IndexCell::Align align) {
    switch (align) {
    case IndexCell::Align::left: return TextAlignment::left;
    case IndexCell::Align::right: return TextAlignment::right;
    case IndexCell::Align::center: return TextAlignment::center;
    }
    return TextAlignment::left;
}

// Returns where the text ended: x is the end of its last line and y that line's baseline, from
// which drawIndexPage places the reference and the dots.
Point drawCell(const IndexCell& cell, const DrawingContext& context) {
    return IndexLayout::drawText(cell.text, cell.bold, false, Color::gray(0), alignment(cell.align), cell.rect,
                                 cell.size, context);
}

}  // namespace

// Rounds up to a multiple of 4 strictly beyond the gap of 6, so dots stand in the same columns on
// every line wherever its title ends. A text ending at 100.3 gives 107, then 108; one ending at
// 102 gives 108, already a multiple, and moves on to 112.
double firstLeaderDot(double textEnd) {
    double g = std::ceil(textEnd + 6);
    return g + 4 - std::fmod(g, 4);
}

void drawIndexPage(const IndexPage& page, const DrawingContext& context) {
    for (const IndexLine& line : page.lines) {
        if (line.shaded) detail::fillRect(context, line.frame, 0.9);

        std::size_t count = line.cells.size();
        // The test for two cells keeps count - 2 and count - 1 below within range.
        bool leaders = line.leaders && line.row && count >= 2;
        // With leaders the last two cells, title and reference, are held back: of four cells, only
        // 0 and 1 are drawn here.
        for (std::size_t c = 0; c + (leaders ? 2 : 0) < count; ++c) drawCell(line.cells[c], context);

        if (leaders) {
            // The reference right-aligned to its cell, on the baseline of the
            // title's last line, and dots between them in fixed columns.
            Point end = drawCell(line.cells[count - 2], context);
            const IndexCell& reference = line.cells[count - 1];
            double tw = IndexLayout::textWidth(reference.text, reference.bold, reference.size);
            double start = reference.rect.maxX() - tw;
            detail::drawLine(context, reference.text, reference.bold, 0, {start, end.y}, reference.size);
            int dots = 0;
            // x is a dot's centre, and the last one stays more than 5 short of the reference; a
            // title reaching that far gets no dots.
            for (double x = firstLeaderDot(end.x); x < start - 5 && dots < kMaxDots; x += 4, ++dots)
                detail::fillCircle(context, {x - 0.6, end.y + 0.4, 1.2, 1.2}, 0.35);
        }

        if (line.ruleBelow)
            detail::strokeLine(context, {line.frame.minX(), line.frame.minY()}, {line.frame.maxX(), line.frame.minY()},
                               0.6, 0.5);
    }
}

void addIndexLinks(const BundlePlan& plan, const IndexPage& page, platform::BundleWriter& writer) {
    for (const IndexLine& line : page.lines) {
        if (!line.row) continue;
        std::int64_t r = *line.row;
        // A row or target out of range costs the line its link only.
        if (r < 0 || r >= static_cast<std::int64_t>(plan.rows.size())) continue;
        std::int64_t target = plan.rows[static_cast<std::size_t>(r)].target;
        if (target < 0 || target >= plan.pageCount()) continue;
        writer.addLink(line.frame, destination(target));
    }
}

}  // namespace plenwick::BundleRenderer
