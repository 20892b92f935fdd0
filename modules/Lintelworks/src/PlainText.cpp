/*
 * Passes text through base::unicode::withoutHidden and keeps Qt from reading it as markup, by
 * escaping in tool tips and by text format in labels.
 */
#include "lintelworks/PlainText.h"

#include <QLabel>
#include <QTextDocument>

#include "base/Unicode.h"

namespace lintelworks {

QString shownText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const std::string shown = base::unicode::withoutHidden(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    if (shown == std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))) return text;
    return QString::fromStdString(shown);
}

QString plainToolTip(const QString& text) {
    const QString shown = shownText(text);
    // Only text Qt would take for rich is turned into escaped HTML; other text stays as it is.
    return Qt::mightBeRichText(shown) ? Qt::convertFromPlainText(shown, Qt::WhiteSpaceNormal) : shown;
}

void showPlain(QLabel* label) {
    if (label) label->setTextFormat(Qt::PlainText);
}

}  // namespace lintelworks
