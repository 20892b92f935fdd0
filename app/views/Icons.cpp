#include "Icons.h"

#include <QPainter>

static void initIconResources() { Q_INIT_RESOURCE(icons); }

namespace plenwick::app {

namespace {

struct IconSpec {
    IconName name;
    const char* themeNames;  // candidates, first found wins; separated by blanks
    const char* file;
};

constexpr IconSpec specs[] = {
    {IconName::addDocuments, "document-new list-add", "add-documents"},
    {IconName::addSection, "folder-new", "add-section"},
    {IconName::preset, "tools-wizard", "preset"},
    {IconName::rebuild, "view-refresh", "rebuild"},
    {IconName::exportPdf, "document-export document-send", "export"},
    {IconName::inspector, "sidebar-show-right view-right-new", "inspector"},
    {IconName::documents, "", "documents"},
    {IconName::dismiss, "window-close edit-clear", "dismiss"},
    {IconName::warning, "dialog-warning", "warning"},
    {IconName::books, "", "books"},
};

const IconSpec& spec(IconName name) {
    for (const IconSpec& s : specs)
        if (s.name == name) return s;
    return specs[0];
}

}  // namespace

QIcon fallbackIcon(IconName name) {
    static const bool loaded = (initIconResources(), true);
    (void)loaded;
    return QIcon(QStringLiteral(":/plenwick/icons/") + QLatin1String(spec(name).file) + QStringLiteral(".svg"));
}

QIcon icon(IconName name) {
    const auto names = QString::fromLatin1(spec(name).themeNames).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& n : names)
        if (QIcon::hasThemeIcon(n)) return QIcon::fromTheme(n);
    return fallbackIcon(name);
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
