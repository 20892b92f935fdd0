#pragma once
// Paints the sidebar's rows: the Cover and Index rows, section rows and
// document rows (tab badge, kind icon, title on up to two lines, a suggested
// title, the detail with its file name shortened first, a Locate… button
// while the file is missing).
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

    // The lines the title of a row of `rowRect` is painted on (one or two).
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

    QTreeView* view_;
};

// A document row's detail line ("pp. 260–268 · 9 pages · file.pdf") within
// `width`: the file name is shortened in its middle first, then left out;
// page ranges and counts are never cut.
QString elidedDetail(const QString& detail, const QFontMetrics& fm, int width);

// A freedesktop icon by name, with a fallback from the style when the theme
// has none.
QIcon sidebarIcon(const QString& name);

}  // namespace plenwick::app
