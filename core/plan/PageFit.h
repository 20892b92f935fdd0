#pragma once
// How a source page is placed on a bundle page: the size it shows once its
// rotation is applied, the bundle page's size and the frame the page is drawn
// into (shrunk to fit the paper, never enlarged, leaving a band free for the
// page label, the paper turned to the page's orientation), and the transform
// that maps the page's box into that frame. PDF user space, points, y up.
#include <cstdint>
#include <optional>

#include "model/Enums.h"
#include "model/Geometry.h"

namespace plenwick {

// x' = a x + c y + tx, y' = b x + d y + ty (the PDF matrix [a b c d tx ty]).
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static constexpr AffineTransform identity() { return {}; }
    static constexpr AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static constexpr AffineTransform scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // Counter-clockwise by `degrees`; exact (entries 0 and ±1) for multiples of 90.
    static AffineTransform rotation(double degrees);

    // The transform that applies `first`, then this one.
    constexpr AffineTransform concatenating(const AffineTransform& first) const {
        return {a * first.a + c * first.b,
                b * first.a + d * first.b,
                a * first.c + c * first.d,
                b * first.c + d * first.d,
                a * first.tx + c * first.ty + tx,
                b * first.tx + d * first.ty + ty};
    }
    constexpr Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    bool operator==(const AffineTransform&) const = default;
};

namespace PageFit {

// A page's rotation brought into 0...359; angles that are not multiples of 90
// count as 0, as PDF readers show such pages unrotated.
std::int64_t normalizedRotation(std::int64_t rotation);

// The size the crop box shows once turned by `rotation` degrees: width and
// height swapped for 90 and 270 (-90 reads as 270).
Size shownSize(Rect crop, std::int64_t rotation);

struct Placement {
    Size page;    // the bundle page
    Rect frame;   // where the shown page goes on it
    double scale = 1;
    bool operator==(const Placement&) const = default;
};

// The bundle page and the frame for a page that shows `shown`. Without paper
// (fitting off) the page keeps its own size. With paper, the paper is turned
// for a landscape page, a band of `labelBand` points is kept free along the
// top (labelOnTop) or bottom edge, and the page is shrunk to fit the rest,
// never enlarged, and centred in it.
Placement place(Size shown, std::optional<Size> paper, double labelBand, bool labelOnTop);

// Maps the source page's content into `frame`: moves the crop box's centre to
// the origin, turns it by the page's rotation (clockwise, as viewers show
// /Rotate), scales it by `scale` and moves it to the frame's centre.
AffineTransform transform(Rect crop, std::int64_t rotation, Rect frame, double scale);

}  // namespace PageFit
}  // namespace plenwick
