// Drawing marks with cairo: the shapes drawn for annotations without
// appearance (squares, circles, polygons, polylines, carets, squiggles), and
// one mark drawn whichever way it is drawn.
#include <algorithm>
#include <cmath>

#include "pdf/marks/Marks.h"
#include "pdf/marks/PageText.h"

namespace plenwick {

namespace marks {
namespace {

// ---------------------------------------------------------------------------
// Drawing

void setColor(cairo_t* cr, const Color& c, double alpha) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

// The dash pattern of a dashed border, or none for a solid line: only when
// some entry is above 0 and none below, and only when the dashes stay few
// enough to draw along a path of the given length.
std::vector<double> dashes(const pdf::Object& a, double pathLength) {
    auto bs = pdf::dictionary(a, "BS");
    if (!bs || pdf::name(*bs, "S") != "D") return {};
    // A dashed border without its own array gets 3 on, 3 off.
    std::vector<double> d = {3};
    if (auto array = pdf::array(*bs, "D")) d = pdf::numbers(*array);
    if (d.empty() || d.size() > 64) return {};
    double period = 0;
    bool positive = false;
    for (double x : d) {
        // Written as a negation so that NaN is refused along with negative entries.
        if (!(x >= 0) || !std::isfinite(x)) return {};
        positive = positive || x > 0;
        period += x;
    }
    // Dashes and gaps alternate through the array, so an odd count needs two passes to repeat: [3]
    // has a period of 6, and [2 1 4] one of 14.
    if (d.size() % 2 == 1) period *= 2;
    if (!positive || period < kMinDashPeriod) return {};
    if (pathLength / period > kMaxDashes) return {};
    return d;
}

void drawSquiggly(const pdf::Object& a, cairo_t* cr, const Rect& visible) {
    std::vector<double> q;
    if (auto array = pdf::array(a, "QuadPoints")) q = pdf::numbers(*array);
    std::int64_t steps = 0;
    bool any = false;
    // Each quadrilateral takes eight numbers, and an incomplete group at the end is ignored. steps
    // runs on across the groups, so the cap holds for the whole annotation.
    for (std::size_t g = 0; g + 8 <= q.size() && steps < kMaxSquigglySteps; g += 8) {
        double minX = q[g], maxX = q[g], minY = q[g + 1];
        for (int i = 0; i < 4; ++i) {
            minX = std::min(minX, q[g + 2 * i]);
            maxX = std::max(maxX, q[g + 2 * i]);
            minY = std::min(minY, q[g + 2 * i + 1]);
        }
        if (!std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minY)) continue;
        // The zigzag runs between 1 and 3 units above the lowest corner: for minY 100, between 101
        // and 103.
        const double base = minY + 1, top = base + 2;
        if (top < visible.minY() - 2 || base > visible.maxY() + 2) continue;
        // Only the visible part of the line is walked: a squiggle beyond it
        // cannot show, and a file's numbers must not drive the loop.
        double x = minX;
        bool up = true;
        if (x < visible.minX() - 4) {
            // The skip is a multiple of 4, one full rise and fall, so the pattern keeps its phase.
            // From minX 0 with the visible area starting at 50, floor(46 / 4) * 4 moves x to 44.
            const double skip = std::floor((visible.minX() - 4 - x) / 4) * 4;
            x += skip;
        }
        const double end = std::min(maxX, visible.maxX() + 4);
        if (x > end) continue;
        cairo_move_to(cr, x, base);
        any = true;
        while (x < end && steps < kMaxSquigglySteps) {
            x += 2;
            cairo_line_to(cr, x, up ? top : base);
            up = !up;
            ++steps;
        }
    }
    // All groups share one path and are stroked together, so without a started group there is
    // nothing to draw.
    if (!any) return;
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}


}  // namespace

// Draws in user space and leaves the context as it was: every return after cairo_save needs its
// own cairo_restore.
void drawShape(const pdf::Object& a, cairo_t* cr, const Rect& visible) {
    auto rect = normalizedRect(a);
    auto subtype = pdf::name(a, "Subtype");
    if (!rect || !subtype) return;
    cairo_save(cr);
    double alpha = 1;
    if (auto ca = pdf::number(a, "CA"); ca && std::isfinite(*ca)) alpha = std::clamp(*ca, 0.0, 1.0);
    const Color black = Color::gray(0);

    if (*subtype == "Caret") {
        setColor(cr, color(a, "C").value_or(black), alpha);
        const double minX = rect->minX(), minY = rect->minY(), midX = rect->midX(), maxX = rect->maxX(),
                     maxY = rect->maxY();
        // Quadratic curves as cubic ones: control points two thirds of the way.
        const double lift = maxY + 2.0 / 3 * (minY - maxY);
        cairo_move_to(cr, minX, minY);
        cairo_curve_to(cr, minX + 2.0 / 3 * (midX - minX), minY, midX, lift, midX, maxY);
        cairo_curve_to(cr, midX, lift, maxX + 2.0 / 3 * (midX - maxX), minY, maxX, minY);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        // Filling closes the open path, which supplies the caret's straight bottom edge.
        cairo_fill(cr);
        cairo_restore(cr);
        return;
    }
    if (*subtype == "Squiggly") {
        setColor(cr, color(a, "C").value_or(black), alpha);
        drawSquiggly(a, cr, visible);
        cairo_restore(cr);
        return;
    }

    const double w = borderWidth(a);
    Rect r = *rect;
    // The first two numbers move the lower-left corner inwards and the last two come off the far
    // sides: a 100 by 50 rectangle at the origin with [5 5 10 10] becomes 85 by 35 at (5, 5).
    if (auto rd = pdf::array(a, "RD")) {
        const auto n = pdf::numbers(*rd);
        if (n.size() == 4 && std::all_of(n.begin(), n.end(), [](double x) { return std::isfinite(x); }))
            r = {r.x + n[0], r.y + n[1], r.width - n[0] - n[2], r.height - n[1] - n[3]};
    }
    // Insets larger than the rectangle leave nothing to draw; this also ends polygons and
    // polylines, though their points do not come from r.
    if (r.width < 0 || r.height < 0) {
        cairo_restore(cr);
        return;
    }
    // A stroke is centred on its path, so moving in by half its width keeps it inside the
    // rectangle. The limit of half the side stops the size from going negative: width 6 with a
    // border of 10 moves in by 3 and ends at 0.
    const double ix = std::min(r.width / 2, w / 2), iy = std::min(r.height / 2, w / 2);
    r = {r.x + ix, r.y + iy, r.width - 2 * ix, r.height - 2 * iy};

    double length = 0;
    if (*subtype == "Square") {
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        length = 2 * (r.width + r.height);
    } else if (*subtype == "Circle") {
        // A scale of zero is not invertible and would put the cairo context into an error state,
        // stopping all later drawing.
        if (r.width > 0 && r.height > 0) {
            cairo_save(cr);
            cairo_translate(cr, r.midX(), r.midY());
            cairo_scale(cr, r.width / 2, r.height / 2);
            cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
            // The scale is undone before stroking so that the pen keeps an even width; the path
            // itself survives the restore.
            cairo_restore(cr);
        }
        length = M_PI * (r.width + r.height);
    } else {
        std::vector<double> v;
        if (auto array = pdf::array(a, "Vertices")) v = pdf::numbers(*array);
        // Two numbers make a vertex, hence twice the limit.
        if (v.size() > 2 * kMaxVertices) v.resize(2 * kMaxVertices);
        if (v.size() >= 4) {
            cairo_move_to(cr, v[0], v[1]);
            for (std::size_t i = 2; i + 1 < v.size(); i += 2) {
                cairo_line_to(cr, v[i], v[i + 1]);
                length += std::hypot(v[i] - v[i - 2], v[i + 1] - v[i - 1]);
            }
            if (*subtype == "Polygon") cairo_close_path(cr);
        }
    }
    // NaN would slip through the comparison in dashes, since it compares false. As infinity it
    // exceeds the limit there and the line is drawn solid.
    if (!std::isfinite(length)) length = INFINITY;

    // The fill comes first so that the border lies on top of it, and it preserves the path for the
    // stroke.
    if (auto fill = color(a, "IC"); fill && isFilled(a, *subtype)) {
        setColor(cr, *fill, alpha);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_fill_preserve(cr);
    }
    if (auto stroke = color(a, "C"); stroke && w > 0) {
        setColor(cr, *stroke, alpha);
        cairo_set_line_width(cr, w);
        const auto d = dashes(a, length);
        if (!d.empty()) cairo_set_dash(cr, d.data(), static_cast<int>(d.size()), 0);
        cairo_stroke_preserve(cr);
    }
    // cairo_restore does not bring back an earlier path, so the preserved one is dropped here;
    // otherwise it would join the next shape drawn.
    cairo_new_path(cr);
    cairo_restore(cr);
}

void drawMark(const Source& pdf, std::int64_t page, const Mark& mark, cairo_t* cr) {
    cairo_save(cr);
    if (mark.kind == Mark::Kind::shape) {
        auto dict = pdf.document().page(page);
        const Rect visible = dict ? mediaBox(*dict) : Rect{0, 0, 612, 792};
        // A shape that keeps upright on a turned page, turned as viewers
        // turn the looks they make for it.
        if (auto rect = normalizedRect(mark.annotation); rect && dict)
            if (auto turn = uprightTurn(mark.annotation, shapePivotBox(mark.annotation, *rect),
                                        PageFrame::of(*dict).rotate)) {
                // cairo orders its fields xx, yx, xy, yy, x0, y0, so b contributes to y and c to
                // x.
                const cairo_matrix_t m{turn->a, turn->b, turn->c, turn->d, turn->tx, turn->ty};
                cairo_transform(cr, &m);
            }
        drawShape(mark.annotation, cr, visible);
    } else {
        drawSynthesised(pdf, page, {&mark}, cr);
    }
    cairo_restore(cr);
}

}  // namespace marks
}  // namespace plenwick
