#pragma once
// PDF user-space geometry: points, origin bottom-left, y up. A rectangle is
// (x, y, width, height) with (x, y) its bottom-left corner.
#include "model/Enums.h"

namespace plenwick {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return width >= 0 ? x : x + width; }
    double maxX() const { return width >= 0 ? x + width : x; }
    double minY() const { return height >= 0 ? y : y + height; }
    double maxY() const { return height >= 0 ? y + height : y; }
    double midX() const { return (minX() + maxX()) / 2; }
    double midY() const { return (minY() + maxY()) / 2; }
    bool operator==(const Rect&) const = default;
};

// An opaque or translucent colour in device RGB, components 0...1.
struct Color {
    double r = 0, g = 0, b = 0, a = 1;
    static constexpr Color gray(double level, double alpha = 1) { return {level, level, level, alpha}; }
    bool operator==(const Color&) const = default;
};

}  // namespace plenwick
