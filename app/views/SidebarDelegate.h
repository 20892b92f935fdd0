#pragma once
// Paints the sidebar's rows: the Cover and Index rows, section rows (a title
// of several lines on as many lines) and document rows (tab badge, kind icon,
// title on up to two lines, a suggested title, the detail with its file name
// shortened first, a Locate… button while the file is missing).
#include <QFontMetrics>
#include <QStyledItemDelegate>

#include <functional>

#include "model/Uuid.h"

class QTreeView;

namespace plenwick::app {

class SidebarDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SidebarDelegate(QTreeView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where a missing document's Locate… button stands in a row of `rect`.
    QRect locateButtonRect(const QRect& rect) const;

    // The lines the title of a row of `rowRect` is painted on: one for the
    // Cover and Index rows, one or two for a document (it wraps), one per
    // line of its own for a section (at most eight).
    int titleLineCount(const QModelIndex& index, const QRect& rowRect) const;

    // Pressing Locate… on a row.
    std::function<void(const Uuid&)> onLocate;

private:
    QFont captionFont() const;
    QFont headlineFont() const;
    int textWidth(const QModelIndex& index, int rowWidth) const;
    // The row's width with the scroll bar's taken off.
    int rowRoom(const QModelIndex& index) const;
    int paintedTextWidth(const QModelIndex& index, const QRect& rowRect) const;
    // The height of one line of a row's title, and of a caption line (a
    // detail, a suggestion): room for the ascent and for the lowest marks
    // of the font (an underscore lies below many fonts' descent).
    int titleLineHeight(const QModelIndex& index) const;
    int captionLineHeight() const;
    // The title's lines within `width`.
    QStringList titleLines(const QModelIndex& index, int width) const;
    // The text block of a row whose title takes `titleLines` lines.
    int blockHeight(const QModelIndex& index, int titleLines) const;

    QTreeView* view_;
};

// The colours of a row's second lines (details, a fallback title) and of its
// suggestion line when it is not selected: readable on the list's base colour.
QColor sidebarDetailColor(const QPalette& palette);
QColor sidebarTintColor(const QPalette& palette);

// A document row's detail line ("pp. 260–268 · 9 pages · file.pdf") within
// `width`: the file name is shortened first (elidedFileName), then left out;
// page ranges and counts are never cut.
QString elidedDetail(const QString& detail, const QFontMetrics& fm, int width);

// A file name within `width`: whole when it fits, else the start of its name
// with an ellipsis in place of the rest and of the extension's dot
// ("witness-statem…pdf"); empty when fewer than `minimumNameLetters` letters
// of the name before the extension would show.
inline constexpr int minimumNameLetters = 6;
QString elidedFileName(const QString& name, const QFontMetrics& fm, int width);

// A freedesktop icon by name, with a fallback from the style when the theme
// has none.
QIcon sidebarIcon(const QString& name);

}  // namespace plenwick::app
