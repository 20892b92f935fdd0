/*
 * Colour helpers that work from the palette in use. Most hand their colours to lintelworks for the
 * arithmetic, while an application-wide event filter adjusts the placeholder colour of text fields
 * as they are polished or their palette changes.
 */
#include "Colors.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QPointer>
#include <QWidget>

#include "lintelworks/ReadableColors.h"

namespace plenwick::app {

double contrastRatio(const QColor& a, const QColor& b) { return lintelworks::contrastRatio(a, b); }

QColor over(const QColor& color, const QColor& background) { return lintelworks::over(color, background); }

QColor readableOn(const QColor& wanted, const QColor& background) { return lintelworks::readableOn(wanted, background); }

// Both colours come from the same group, so an inactive window's selection is worked out from its
// own pair.
QColor selectionFill(const QPalette& palette, QPalette::ColorGroup group) {
    return lintelworks::fillBehind(palette.color(group, QPalette::HighlightedText), palette.color(group, QPalette::Highlight));
}

QColor secondaryText(const QPalette& palette, QPalette::ColorRole background) {
    return readableOn(palette.color(QPalette::PlaceholderText), palette.color(background));
}

QColor warningColor(const QPalette& palette, QPalette::ColorRole background) {
    // Orange, darker on a light background and lighter on a dark one.
    const QColor back = palette.color(background);
    return readableOn(QColor::fromHsl(28, 255, lintelworks::isDark(back) ? 140 : 100), back);
}

namespace {

class PlaceholderColours : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Polish && event->type() != QEvent::PaletteChange) return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || !(qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w)))
            return false;
        // The placeholder colour the field would inherit; its own is ours.
        const QPalette from = w->parentWidget() ? w->parentWidget()->palette() : QApplication::palette(w);
        // Only the placeholder role changes in this copy, each group being matched against the
        // field's own Base colour.
        QPalette p = w->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(group, QPalette::PlaceholderText,
                       readableOn(from.color(group, QPalette::PlaceholderText), p.color(group, QPalette::Base)));
        if (p != w->palette()) w->setPalette(p);  // unchanged: no further palette change
        return false;
    }
};

}  // namespace

void readablePlaceholders() {
    // The filter is a child of qApp, so this pointer turns null when the application object goes,
    // and a later one can get its own filter. While the filter lives, further calls do nothing.
    static QPointer<PlaceholderColours> installed;
    if (installed || !qApp) return;
    installed = new PlaceholderColours(qApp);
    qApp->installEventFilter(installed);
}

// Sets the role the widget draws its text with, in all three colour groups, so a disabled widget's
// palette holds the same colour.
void setTextColor(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    p.setColor(widget->foregroundRole(), color);
    widget->setPalette(p);
}

}  // namespace plenwick::app
