/*
 * Turns an icon name into a drawing from the resources and recolours it if it is a line drawing.
 * icon looks the name up, loads the SVG through fallbackIcon and has tintedPixmap paint it at
 * several sizes in the palette's text colour. That colour is baked in, so after a palette change
 * icon has to be called again.
 */
#include "Icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

// Stands outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
static void initIconResources() { Q_INIT_RESOURCE(icons); }

namespace plenwick::app {

namespace {

struct IconEntry {
    IconName name;
    const char* file;
    bool monochrome = true;  // drawn in the text colour of the palette
};

constexpr IconEntry iconTable[] = {
    {IconName::addDocuments, "add-documents"},
    {IconName::addSection, "add-section"},
    {IconName::preset, "preset"},
    {IconName::rebuild, "rebuild"},
    {IconName::exportPdf, "export"},
    {IconName::inspector, "inspector"},
    {IconName::documents, "documents"},
    {IconName::dismiss, "dismiss", false},
    {IconName::warning, "warning", false},
    {IconName::books, "books"},
    {IconName::plus, "plus"},
    {IconName::section, "section"},
    {IconName::dividerSection, "divider-section"},
    {IconName::cover, "cover"},
    {IconName::indexPages, "index-pages"},
    {IconName::document, "document"},
    {IconName::image, "image"},
    {IconName::check, "check"},
    {IconName::titles, "titles"},
    {IconName::privacy, "privacy"},
    {IconName::moreApps, "more-apps"},
};

// A name without a row in the table gets the first row's drawing, so a new IconName needs a row of
// its own.
const IconEntry& entryOf(IconName name) {
    for (const IconEntry& e : iconTable)
        if (e.name == name) return e;
    return iconTable[0];
}

}  // namespace

QIcon fallbackIcon(IconName name) {
    static const bool loaded = (initIconResources(), true);
    (void)loaded;
    return QIcon(QStringLiteral(":/plenwick/icons/") + QLatin1String(entryOf(name).file) + QStringLiteral(".svg"));
}

QIcon icon(IconName name) {
    // Without a GUI application there is no palette to take a colour from.
    if (!entryOf(name).monochrome || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return fallbackIcon(name);
    // Our line drawings in the palette's text colour, so they read on dark
    // themes too; disabled looks are derived from these as usual.
    const QIcon drawing = fallbackIcon(name);
    const QColor color = QGuiApplication::palette().color(QPalette::WindowText);
    QIcon out;
    for (int size : {16, 18, 20, 24, 32, 48})
        for (qreal dpr : {1.0, 2.0}) out.addPixmap(tintedPixmap(drawing, QSize(size, size), color, dpr));
    return out;
}

QPixmap tintedPixmap(const QIcon& icon, QSize size, const QColor& color, qreal dpr) {
    QPixmap source = icon.pixmap(size, dpr);
    QPixmap out(source.size());
    out.setDevicePixelRatio(source.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.drawPixmap(0, 0, source);
    // SourceIn keeps the alpha already drawn and replaces the colour: an edge pixel at half
    // strength becomes the new colour at half strength.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRect(QPoint(0, 0), source.size()), color);
    return out;
}

}  // namespace plenwick::app
