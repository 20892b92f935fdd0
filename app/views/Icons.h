#pragma once
// The window's icons: the application's own line drawings shipped in its
// resources, in the palette's text colour, used everywhere (toolbar, sidebar
// rows and bottom bar, settings tabs), so no desktop theme mixes its own
// pictures in.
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
    plus,            // the sidebar's Add
    section,         // a section row
    dividerSection,  // a section row with its divider sheet
    cover,           // the cover row
    indexPages,      // the index row
    document,        // a PDF document row
    image,           // an image document row
    check,           // Use Titles
    titles,          // settings: Titles
    privacy,         // settings: Privacy
    moreApps,        // settings: More Apps
};

QIcon icon(IconName name);
// The drawing as shipped, not tinted.
QIcon fallbackIcon(IconName name);
// The icon drawn in one colour (shape kept, colour replaced), for marks that
// take the accent colour.
QPixmap tintedPixmap(const QIcon& icon, QSize size, const QColor& color, qreal devicePixelRatio);

}  // namespace plenwick::app
