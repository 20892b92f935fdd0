#pragma once
// Paints the sidebar's rows: the Cover and Index rows, section rows and
// document rows (tab badge, kind icon, title on up to two lines, a suggested
// title, the detail shortened in the middle, a Locate… button while the
// file is missing).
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

    // Pressing Locate… on a row.
    std::function<void(const Uuid&)> onLocate;

private:
    QFont captionFont() const;
    QFont headlineFont() const;
    int textWidth(const QModelIndex& index, int rowWidth) const;

    QTreeView* view_;
};

// A freedesktop icon by name, with a fallback from the style when the theme
// has none.
QIcon sidebarIcon(const QString& name);

}  // namespace plenwick::app
