#include "Icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

static void initIconResources() { Q_INIT_RESOURCE(icons); }

namespace plenwick::app {

namespace {

struct IconEntry {
    IconName name;
    const char* themeNames;  // candidates, first found wins; separated by blanks
    const char* file;
    bool monochrome = true;  // drawn in the text colour of the palette
};

constexpr IconEntry iconTable[] = {
    {IconName::addDocuments, "document-new list-add", "add-documents"},
    {IconName::addSection, "folder-new", "add-section"},
    {IconName::preset, "tools-wizard", "preset"},
    {IconName::rebuild, "view-refresh", "rebuild"},
    {IconName::exportPdf, "document-export document-send", "export"},
    {IconName::inspector, "sidebar-show-right view-right-new", "inspector"},
    {IconName::documents, "", "documents"},
    {IconName::dismiss, "window-close edit-clear", "dismiss", false},
    {IconName::warning, "dialog-warning", "warning", false},
    {IconName::books, "", "books"},
};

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
    const auto names = QString::fromLatin1(entryOf(name).themeNames).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& n : names)
        if (QIcon::hasThemeIcon(n)) return QIcon::fromTheme(n);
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
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRect(QPoint(0, 0), source.size()), color);
    return out;
}

}  // namespace plenwick::app
