/*
 * Works out page geometry as pure functions: shownSize gives the turned size, place fits that size
 * onto the paper, and transform uses the resulting frame and scale to map the source page there.
 * Rotation goes through normalizedRotation in both shownSize and transform, so the two agree on
 * odd angles.
 */
#include "pagefit/PageFit.h"

#include <algorithm>
#include <cmath>

namespace plenwick {

namespace PageFit {

std::int64_t normalizedRotation(std::int64_t rotation) {
    std::int64_t r = rotation % 360;
    // The remainder keeps the sign of the dividend: -90 becomes 270 here, while 450 is already 90.
    if (r < 0) r += 360;
    return r % 90 == 0 ? r : 0;
}

Size shownSize(Rect crop, std::int64_t rotation) {
    std::int64_t r = normalizedRotation(rotation);
    if (r == 90 || r == 270) return {crop.height, crop.width};
    return {crop.width, crop.height};
}

Placement place(Size shown, std::optional<Size> paper, double labelBand, bool labelOnTop) {
    if (!paper) return {shown, Rect{0, 0, shown.width, shown.height}, 1};
    double w = paper->width, h = paper->height;
    if (shown.width > shown.height) {
        double longer = std::max(w, h), shorter = std::min(w, h);
        w = longer, h = shorter;
    }
    Rect area{0, 0, w, h};
    if (labelBand > 0) area = labelOnTop ? Rect{0, 0, w, h - labelBand} : Rect{0, labelBand, w, h - labelBand};
    // The floor of 1 point avoids dividing by zero for an empty page. A 792 x 612 page on 612 x
    // 792 paper with a 36-point band gets an area of 792 x 576 and a scale of 576 / 612, about
    // 0.94.
    double scale = std::min({area.width / std::max(shown.width, 1.0), area.height / std::max(shown.height, 1.0), 1.0});
    double fw = shown.width * scale, fh = shown.height * scale;
    Rect frame{area.x + area.width / 2 - fw / 2, area.y + area.height / 2 - fh / 2, fw, fh};
    return {Size{w, h}, frame, scale};
}

AffineTransform transform(Rect crop, std::int64_t rotation, Rect frame, double scale) {
    // Applied right to left: crop centre to the origin, turn, scale, to the frame centre.
    AffineTransform t = AffineTransform::translation(frame.midX(), frame.midY());
    t = t.concatenating(AffineTransform::scaling(scale, scale));
    t = t.concatenating(AffineTransform::rotation(-static_cast<double>(normalizedRotation(rotation))));
    t = t.concatenating(AffineTransform::translation(-crop.midX(), -crop.midY()));
    return t;
}

}  // namespace PageFit
}  // namespace plenwick
