#pragma once
// Text colours that read: every secondary, status and warning text is
// worked out from the palette it is shown in and brought to a contrast of
// 4.5:1 at least against what is behind it (WCAG's figure for small text),
// in light and dark palettes alike. (The colour maths is Lintelworks'
// ReadableColors, which the modules' windows share.)
#include <QColor>
#include <QPalette>

class QWidget;

namespace plenwick::app {

// WCAG's contrast ratio of two opaque colours, from 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

// `color` as it shows over `background` (its alpha blended in).
QColor over(const QColor& color, const QColor& background);

// `wanted` (blended over `background`), darkened on a light background or
// lightened on a dark one only as far as it takes to read at 4.5:1 on the
// background and on panels a shade off it (a group box, a bar).
QColor readableOn(const QColor& wanted, const QColor& background);

// The secondary text colour (notes, details, captions) on the palette's
// `background` role: the palette's placeholder colour made readable.
QColor secondaryText(const QPalette& palette, QPalette::ColorRole background = QPalette::Window);

// The fill of a selected row under the palette's highlighted text in
// `group`: the palette's highlight, darkened (or lightened) until the text
// reads on it. Fusion's #308CC6 under white reads at 3.7:1 only.
QColor selectionFill(const QPalette& palette, QPalette::ColorGroup group);

// Gives every text field of the application (line edits, text edits, the
// field of an editable combo box) an example-text colour that reads on the
// field's base: the palette's placeholder colour, grey at half strength,
// reads at 4.0:1 only. Installed once per process, by the first window made;
// each field takes it when it is first shown and whenever its palette changes.
void readablePlaceholders();

// The warning orange, readable on the palette's `background` role.
QColor warningColor(const QPalette& palette, QPalette::ColorRole background = QPalette::Window);

// Gives `widget` the text colour `color` for its foreground role.
void setTextColor(QWidget* widget, const QColor& color);

}  // namespace plenwick::app
