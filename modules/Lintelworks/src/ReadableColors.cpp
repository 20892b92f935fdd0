#include "lintelworks/ReadableColors.h"

#include <algorithm>
#include <cmath>

namespace lintelworks {

namespace {

double luminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

// A little above the 4.5 asked, so that rounding to whole channel values
// never brings a colour under it.
constexpr double wantedRatio = 4.6;

// `c` made darker (or lighter) in steps of its HSL lightness, hue and
// saturation kept, until `reads` holds or it can go no further.
template <class Reads>
QColor moveUntil(QColor c, bool lighter, Reads reads) {
    for (int step = 0; step < 128 && !reads(c); ++step) {
        const int lightness = c.lightness();
        if ((lighter && lightness >= 255) || (!lighter && lightness <= 0)) break;
        c = QColor::fromHsl(c.hslHue(), c.hslSaturation(), std::clamp(lightness + (lighter ? 2 : -2), 0, 255));
    }
    return c;
}

}  // namespace

bool isDark(const QColor& color) { return luminance(color) < 0.18; }

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor over(const QColor& color, const QColor& background) {
    const QColor c = color.toRgb(), b = background.toRgb();
    const double a = c.alphaF();
    auto mix = [a](double fg, double bg) { return fg * a + bg * (1 - a); };
    return QColor::fromRgbF(static_cast<float>(mix(c.redF(), b.redF())), static_cast<float>(mix(c.greenF(), b.greenF())),
                            static_cast<float>(mix(c.blueF(), b.blueF())));
}

QColor readableOn(const QColor& wanted, const QColor& background) {
    const QColor back = over(background, Qt::white);
    const bool dark = isDark(back);
    // Panels drawn a shade off the window (Fusion's group boxes and bars).
    const QColor shade = dark ? back.lighter(118) : back.darker(108);
    return moveUntil(over(wanted, back), dark, [&](const QColor& x) {
        return std::min(contrastRatio(x, back), contrastRatio(x, shade)) >= wantedRatio;
    });
}

QColor fillBehind(const QColor& text, const QColor& wanted) {
    const QColor fill = over(wanted, Qt::white);
    const QColor shown = over(text, fill);
    return moveUntil(fill, isDark(shown), [&](const QColor& x) { return contrastRatio(shown, x) >= wantedRatio; });
}

}  // namespace lintelworks
