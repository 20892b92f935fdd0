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
