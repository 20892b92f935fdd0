#include "Colors.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace plenwick::app {

namespace {

double luminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

bool isDark(const QColor& background) { return luminance(background) < 0.18; }

// A little above the 4.5 asked, so that rounding to whole channel values
// never brings a colour under it.
constexpr double wantedRatio = 4.6;

}  // namespace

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
    QColor c = over(wanted, back);
    auto reads = [&](const QColor& x) {
        return std::min(contrastRatio(x, back), contrastRatio(x, shade)) >= wantedRatio;
    };
    for (int step = 0; step < 128 && !reads(c); ++step) {
        const int lightness = c.lightness();
        if ((dark && lightness >= 255) || (!dark && lightness <= 0)) break;
        c = QColor::fromHsl(c.hslHue(), c.hslSaturation(), std::clamp(lightness + (dark ? 2 : -2), 0, 255));
    }
    return c;
}

QColor secondaryText(const QPalette& palette, QPalette::ColorRole background) {
    return readableOn(palette.color(QPalette::PlaceholderText), palette.color(background));
}

QColor warningColor(const QPalette& palette, QPalette::ColorRole background) {
    // Orange, darker on a light background and lighter on a dark one.
    const QColor back = palette.color(background);
    return readableOn(QColor::fromHsl(28, 255, isDark(back) ? 140 : 100), back);
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    p.setColor(widget->foregroundRole(), color);
    widget->setPalette(p);
}

}  // namespace plenwick::app
