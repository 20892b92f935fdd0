#pragma once
// PDF user-space geometry: points, origin bottom-left, y up. A rectangle is
// (x, y, width, height) with (x, y) its bottom-left corner. Transforms
// map one such space into another.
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

}  // namespace plenwick
