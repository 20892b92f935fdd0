#include "app/views/SidebarDelegate.h"

#include "app/views/Colors.h"
#include "app/views/Icons.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QHelpEvent>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QToolTip>
#include <QTreeView>

#include "app/views/SidebarModel.h"

namespace plenwick::app {

namespace {

constexpr int iconFrame = 18;
constexpr int spacing = 8;
constexpr int leading = 6;
constexpr int vpad = 5;

using Kind = SidebarModel::RowKind;

Kind kindOf(const QModelIndex& index) { return static_cast<Kind>(index.data(SidebarModel::KindRole).toInt()); }

// Lays `text` out in at most `maxLines` lines of `width`, the last one
// elided at its end when the text goes on.
QStringList wrapped(const QString& text, const QFont& font, int width, int maxLines) {
    QStringList lines;
    QFontMetrics fm(font);
    QTextLayout layout(text, font);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (lines.size() + 1 == maxLines) {
            lines << fm.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        // A line that a separator ends is drawn without it: drawn, it
        // would start another line inside this one's height.
        QString shown = text.mid(line.textStart(), line.textLength());
        if (shown.endsWith(QChar::LineSeparator)) shown.chop(1);
        lines << shown;
    }
    layout.endLayout();
    if (lines.isEmpty()) lines << QString();
    return lines;
}

// The height a line of text in `fm`'s font needs so that nothing of it is
// cut: its ascent and the depth of its lowest marks. An underscore sits
// below the descent that many fonts give, and a line cut at that descent
// would read "IMG 2024" for "IMG_2024".
int lineHeight(const QFontMetrics& fm) {
    const int depth = std::max(fm.descent(), fm.boundingRect(QStringLiteral("_gjpqy")).bottom() + 1);
    return std::max(fm.height(), fm.ascent() + depth);
}

// At most this many lines of a section's title show; the last one holds the
// rest of the title, shortened.
constexpr int maxSectionTitleLines = 8;

// A section's title on one line per line of its own (the sidebar's model
// gives each line break as the line separator), each shortened to `width`;
// a title of more lines than the row shows ends with the rest on its last.
QStringList sectionLines(const QString& text, const QFont& font, int width) {
    const QFontMetrics fm(font);
    QStringList lines = text.split(QChar::LineSeparator);
    if (lines.size() > maxSectionTitleLines) {
        const QString rest = lines.mid(maxSectionTitleLines - 1).join(QLatin1Char(' '));
        lines = lines.mid(0, maxSectionTitleLines - 1);
        lines << rest;
    }
    for (QString& line : lines) line = fm.elidedText(line, Qt::ElideRight, width);
    return lines;
}

bool isCount(const QString& piece) {
    static const QRegularExpression count(QStringLiteral("^[0-9][0-9,.\u00A0\u202F]* pages?$"));
    return count.match(piece).hasMatch();
}

}  // namespace

QColor sidebarDetailColor(const QPalette& palette) { return secondaryText(palette, QPalette::Base); }

QColor sidebarTintColor(const QPalette& palette) {
    return readableOn(palette.color(QPalette::Link), palette.color(QPalette::Base));
}

QString elidedFileName(const QString& name, const QFontMetrics& fm, int width) {
    if (fm.horizontalAdvance(name) <= width) return name;
    // The extension stays whole, its dot taken by the ellipsis.
    const qsizetype dotAt = name.lastIndexOf(QLatin1Char('.'));
    const qsizetype extensionLength = dotAt > 0 ? name.size() - dotAt - 1 : 0;
    const bool extension = extensionLength >= 1 && extensionLength <= 5 && !name.mid(dotAt).contains(QLatin1Char(' '));
    const QString stem = extension ? name.left(dotAt) : name;
    const QString tail = QStringLiteral("\u2026") + (extension ? name.mid(dotAt + 1) : QString());
    std::vector<qsizetype> ends;  // where a cut may fall: between characters as the reader sees them
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, stem);
    for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) ends.push_back(at);
    for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
        QString kept = stem.left(*end);
        // No blank, dot or dash against the ellipsis ("Notes.…pdf").
        while (!kept.isEmpty() && (kept.back().isSpace() || kept.back().isPunct())) kept.chop(1);
        if (fm.horizontalAdvance(kept + tail) > width) continue;
        // A name cut to a few letters says nothing: then it goes.
        const auto letters = std::count_if(kept.begin(), kept.end(), [](QChar c) { return c.isLetterOrNumber(); });
        return letters >= minimumNameLetters ? kept + tail : QString();
    }
    return QString();
}

QString elidedDetail(const QString& detail, const QFontMetrics& fm, int width) {
    if (fm.horizontalAdvance(detail) <= width) return detail;
    const QString dot = QStringLiteral(" \u00B7 ");
    QStringList pieces = detail.split(dot);
    // The file name goes first, shortened (elidedFileName), then dropped; page
    // ranges and counts are never cut.
    if (pieces.size() >= 2 && !isCount(pieces.back())) {
        const QString name = pieces.takeLast();
        const QString head = pieces.join(dot);
        // The joined line can be a pixel wider than its parts measured apart.
        for (int room = width - fm.horizontalAdvance(head + dot); room > 0; --room) {
            const QString shortName = elidedFileName(name, fm, room);
            if (shortName.isEmpty()) break;
            if (fm.horizontalAdvance(head + dot + shortName) <= width) return head + dot + shortName;
        }
    }
    while (pieces.size() > 1 && fm.horizontalAdvance(pieces.join(dot)) > width) pieces.removeLast();
    const QString kept = pieces.join(dot);
    return fm.horizontalAdvance(kept) <= width ? kept : fm.elidedText(kept, Qt::ElideRight, width);
}

QIcon sidebarIcon(const QString& name) {
    // The rows and the bottom bar name their pictures as a desktop theme
    // would; they are drawn from the application's own set, as the toolbar's.
    static const std::pair<const char*, IconName> names[] = {
        {"list-add", IconName::plus},
        {"folder-new", IconName::addSection},
        {"emblem-ok", IconName::check},
        {"folder", IconName::section},
        {"view-split-top-bottom", IconName::dividerSection},
        {"view-list-details", IconName::indexPages},
        {"x-office-document", IconName::cover},
        {"image-x-generic", IconName::image},
        {"text-x-generic", IconName::document},
    };
    for (const auto& [theme, ours] : names)
        if (name == QLatin1String(theme)) return icon(ours);
    return icon(IconName::document);
}

namespace {

// Keeps the view's highlight, the fill of a selected row (under its
// indentation too, which the view paints itself), dark enough for the
// row's white title, detail and badge: the highlight of the palette the
// view inherits, made to read under its highlighted text.
class SelectionColours : public QObject {
public:
    explicit SelectionColours(QWidget* view) : QObject(view), view_(view) {
        apply();
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange) apply();
        return false;
    }

private:
    void apply() {
        const QPalette from = view_->parentWidget() ? view_->parentWidget()->palette() : QApplication::palette(view_);
        QPalette p = view_->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive})
            p.setColor(group, QPalette::Highlight, selectionFill(from, group));
        if (p != view_->palette()) view_->setPalette(p);  // unchanged: no further palette change
    }

    QWidget* view_;
};

}  // namespace

SidebarDelegate::SidebarDelegate(QTreeView* view) : QStyledItemDelegate(view), view_(view) {
    new SelectionColours(view);
}

QFont SidebarDelegate::captionFont() const {
    QFont f = view_->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    return f;
}

QFont SidebarDelegate::headlineFont() const {
    QFont f = view_->font();
    f.setBold(true);
    return f;
}

QRect SidebarDelegate::locateButtonRect(const QRect& rect) const {
    QFontMetrics fm(captionFont());
    const int w = fm.horizontalAdvance(QStringLiteral("Locate…")) + 14;
    const int h = fm.height() + 6;
    return QRect(rect.right() - w - 6, rect.center().y() - h / 2, w, h);
}

int SidebarDelegate::rowRoom(const QModelIndex& index) const {
    // The width the row has with the scroll bar shown, shown or not: the
    // rows are measured once, and the bar comes when they no longer fit.
    const int depth = index.parent().isValid() ? view_->indentation() : 0;
    QScrollBar* bar = view_->verticalScrollBar();
    const int barWidth = bar->isVisibleTo(view_) ? 0 : view_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
    return std::max(120, view_->viewport()->width() - barWidth - depth);
}

QStringList SidebarDelegate::titleLines(const QModelIndex& index, int width) const {
    const QString title = index.data(Qt::DisplayRole).toString();
    switch (kindOf(index)) {
    case Kind::section: return sectionLines(title, headlineFont(), width);
    case Kind::document: return wrapped(title, view_->font(), width, 2);
    case Kind::cover:
    case Kind::index: break;
    }
    QString line = title;
    return {QFontMetrics(view_->font()).elidedText(line.replace(QChar::LineSeparator, QLatin1Char(' ')), Qt::ElideRight, width)};
}

int SidebarDelegate::titleLineCount(const QModelIndex& index, const QRect& rowRect) const {
    return static_cast<int>(titleLines(index, paintedTextWidth(index, rowRect)).size());
}

int SidebarDelegate::titleLineHeight(const QModelIndex& index) const {
    return lineHeight(QFontMetrics(kindOf(index) == Kind::section ? headlineFont() : view_->font()));
}

int SidebarDelegate::captionLineHeight() const { return lineHeight(QFontMetrics(captionFont())); }

int SidebarDelegate::paintedTextWidth(const QModelIndex& index, const QRect& rowRect) const {
    // As wide as the row has room for, and never wider than the width its
    // height was measured at.
    return std::min(textWidth(index, rowRect.width()) - 1, textWidth(index, rowRoom(index)));
}

int SidebarDelegate::textWidth(const QModelIndex& index, int rowWidth) const {
    int used = leading + iconFrame + spacing + 6;
    if (kindOf(index) == Kind::document) {
        QFont badge = captionFont();
        badge.setWeight(QFont::DemiBold);
        const int bw = std::max(22, QFontMetrics(badge).horizontalAdvance(index.data(SidebarModel::BadgeRole).toString()) + 8);
        used += bw + spacing;
        if (index.data(SidebarModel::MissingRole).toBool()) used += locateButtonRect(QRect(0, 0, rowWidth, 20)).width() + spacing;
    }
    return std::max(40, rowWidth - used);
}

int SidebarDelegate::blockHeight(const QModelIndex& index, int titleLines) const {
    const int caption = captionLineHeight();
    int h = titleLines * titleLineHeight(index) + 1 + caption;
    if (kindOf(index) == Kind::document && index.data(SidebarModel::SuggestedRole).isValid()) h += caption + 1;
    return h;
}

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int rowWidth = rowRoom(index);
    const int lines = static_cast<int>(titleLines(index, textWidth(index, rowWidth)).size());
    return QSize(option.rect.width() > 0 ? option.rect.width() : rowWidth, blockHeight(index, lines) + 2 * vpad);
}

void SidebarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    opt.icon = QIcon();
    QStyle* style = view_->style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, view_);

    const bool selected = opt.state & QStyle::State_Selected;
    const QPalette& pal = opt.palette;
    const QColor primary = pal.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor second = selected ? primary : sidebarDetailColor(pal);
    const QColor tint = selected ? primary : sidebarTintColor(pal);

    painter->save();
    const QRect r = opt.rect.adjusted(leading, vpad, -6, -vpad);
    int x = r.left();
    const Kind kind = kindOf(index);
    const QFont body = view_->font();
    const QFont caption = captionFont();
    const QFontMetrics capFm(caption);

    if (kind == Kind::document) {
        // The tab badge.
        QFont badgeFont = caption;
        badgeFont.setWeight(QFont::DemiBold);
        const QString badge = index.data(SidebarModel::BadgeRole).toString();
        const QFontMetrics bfm(badgeFont);
        const int bw = std::max(22, bfm.horizontalAdvance(badge) + 8);
        const int bh = bfm.height() + 4;
        const QRect br(x, opt.rect.center().y() - bh / 2, bw, bh);
        QColor fill = pal.color(QPalette::Highlight);
        fill.setAlphaF(selected ? 0.35f : 0.15f);
        QPainterPath path;
        path.addRoundedRect(QRectF(br), 4, 4);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillPath(path, fill);
        painter->setFont(badgeFont);
        painter->setPen(primary);
        painter->drawText(br, Qt::AlignCenter, badge);
        x += bw + spacing;
    }

    // The symbol.
    const QIcon icon = sidebarIcon(index.data(SidebarModel::IconRole).toString());
    const int iconSize = 16;
    icon.paint(painter, QRect(x + (iconFrame - iconSize) / 2, opt.rect.center().y() - iconSize / 2, iconSize, iconSize),
               Qt::AlignCenter, selected ? QIcon::Selected : QIcon::Normal);
    x += iconFrame + spacing;

    QRect textRect(x, r.top(), r.right() - x, r.height());
    if (kind == Kind::document && index.data(SidebarModel::MissingRole).toBool()) {
        const QRect button = locateButtonRect(opt.rect);
        QStyleOptionButton b;
        b.rect = button;
        b.text = QStringLiteral("Locate…");
        b.state = QStyle::State_Enabled | QStyle::State_Raised;
        b.palette = pal;
        b.fontMetrics = capFm;
        painter->setFont(caption);
        style->drawControl(QStyle::CE_PushButton, &b, painter, view_);
        textRect.setRight(button.left() - spacing);
    }

    const int w = std::min(textRect.width(), textWidth(index, rowRoom(index)));
    const QString detail = index.data(SidebarModel::DetailRole).toString();
    // The text block stands centred in the row. Each line is as high as its
    // lowest marks need (lineHeight), its baseline its ascent below its top.
    const QStringList titles = titleLines(index, w);
    int y = opt.rect.top() + std::max(vpad, (opt.rect.height() - blockHeight(index, static_cast<int>(titles.size()))) / 2);
    // One line each: a line separator left in a text (a suggestion's) is a
    // space here, as it would start another line inside this one's height.
    auto line = [&](QString text, const QFont& font, const QColor& color) {
        const QFontMetrics fm(font);
        const int h = lineHeight(fm);
        painter->setFont(font);
        painter->setPen(color);
        painter->drawText(QRect(x, y, w, h), Qt::AlignLeft | Qt::AlignTop, text.replace(QChar::LineSeparator, QLatin1Char(' ')));
        y += h;
    };
    const QFont titleFont = kind == Kind::section ? headlineFont() : body;
    const QColor titleColor =
        kind == Kind::section && index.data(SidebarModel::SecondaryTitleRole).toBool() ? second : primary;
    for (const QString& l : titles) line(l, titleFont, titleColor);
    y += 1;
    switch (kind) {
    case Kind::cover:
    case Kind::index:
    case Kind::section: line(capFm.elidedText(detail, Qt::ElideRight, w), caption, second); break;
    case Kind::document: {
        const QVariant suggested = index.data(SidebarModel::SuggestedRole);
        if (suggested.isValid()) {
            const QString text = QStringLiteral("Suggested: %1").arg(suggested.toString());
            line(capFm.elidedText(QString(text).replace(QChar::LineSeparator, QLatin1Char(' ')), Qt::ElideRight, w),
                 caption, tint);
            y += 1;
        }
        line(elidedDetail(detail, capFm, w), caption, second);
        break;
    }
    }
    painter->restore();
}

bool SidebarDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                const QModelIndex& index) {
    if (event->type() == QEvent::ToolTip && kindOf(index) == Kind::document &&
        index.data(SidebarModel::MissingRole).toBool() && locateButtonRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), tr("This file can’t be found; point Plenwick at it"), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

bool SidebarDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease && kindOf(index) == Kind::document &&
        index.data(SidebarModel::MissingRole).toBool()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (locateButtonRect(option.rect).contains(mouse->position().toPoint())) {
            if (const auto id = Uuid::parse(index.data(SidebarModel::IdRole).toString().toStdString()); id && onLocate)
                onLocate(*id);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace plenwick::app
