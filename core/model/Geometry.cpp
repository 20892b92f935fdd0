/*
 * Builds counter-clockwise rotation matrices, taking quarter turns from exact constants instead of
 * the rounded results of cos and sin.
 */
#include "model/Geometry.h"

#include <cmath>
#include <numbers>

namespace plenwick {

AffineTransform AffineTransform::rotation(double degrees) {
    // fmod keeps the sign of its argument: -90 stays -90, then becomes 270 below.
    double r = std::fmod(degrees, 360.0);
    if (r < 0) r += 360.0;
    double cosine, sine;
    if (r == 0) {
        cosine = 1, sine = 0;
    } else if (r == 90) {
        cosine = 0, sine = 1;
    } else if (r == 180) {
        cosine = -1, sine = 0;
    } else if (r == 270) {
        cosine = 0, sine = -1;
    } else {
        double radians = r * std::numbers::pi / 180.0;
        cosine = std::cos(radians), sine = std::sin(radians);
    }
    return {cosine, sine, -sine, cosine, 0, 0};
}

}  // namespace plenwick
