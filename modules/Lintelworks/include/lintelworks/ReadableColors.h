#pragma once
// Colours that read: WCAG's contrast ratio, and text or fill colours moved
// only as far as it takes to reach 4.5:1 (WCAG's figure for small text), in
// light and dark palettes alike. Shared by the application's views and the
// modules' own windows.
#include <QColor>

namespace lintelworks {

// WCAG's contrast ratio of two opaque colours, from 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

// Whether `color` is dark: light text reads better on it than dark text.
bool isDark(const QColor& color);

// `color` as it shows over `background` (its alpha blended in).
QColor over(const QColor& color, const QColor& background);

// A text colour: `wanted` (blended over `background`), darkened on a light
// background or lightened on a dark one only as far as it takes to read at
// 4.5:1 on the background and on panels a shade off it (a group box, a bar).
QColor readableOn(const QColor& wanted, const QColor& background);

// A fill colour: `wanted` moved away from `text` (darkened under a light
// text, lightened under a dark one) only as far as it takes for `text` to
// read on it at 4.5:1. A selection's highlight under its white text.
QColor fillBehind(const QColor& text, const QColor& wanted);

}  // namespace lintelworks
