#pragma once
// The window's icons: a freedesktop theme icon where the desktop has one,
// else the application's own drawing shipped in its resources, so the window
// looks complete where no icon theme is installed.
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace plenwick::app {

enum class IconName {
    addDocuments,
    addSection,
    preset,
    rebuild,
    exportPdf,
    inspector,
    documents,  // the status line's mark
    dismiss,    // clears the notice
    warning,    // a warning row
    books,      // the empty state's picture
};

QIcon icon(IconName name);
// The application's own drawing, never the theme's.
QIcon fallbackIcon(IconName name);
// The icon drawn in one colour (shape kept, colour replaced), for marks that
// take the accent colour.
QPixmap tintedPixmap(const QIcon& icon, QSize size, const QColor& color, qreal devicePixelRatio);

}  // namespace plenwick::app
