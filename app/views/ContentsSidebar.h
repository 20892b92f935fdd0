#pragma once
// The sidebar of the main window: the bundle's contents in reading order
// (Cover, Index, each section with its documents), one selection equal to
// the model's, reordering of documents within their section by drag, the
// Delete key, and a bar with Add, Section, Use Titles and the counts.
#include <QTreeView>
#include <QWidget>

#include "app/views/Bindings.h"

class QLabel;
class QToolButton;
class QUndoStack;

namespace plenwick::app {

class AppModel;
class SidebarModel;
class SidebarDelegate;

// The list itself: arrow keys never stop on the Cover and Index rows, and
// selection changes from the model are shown without being sent back.
class SidebarTree : public QTreeView {
    Q_OBJECT
public:
    explicit SidebarTree(QWidget* parent = nullptr);

signals:
    // A press on a row that cannot be selected (Cover, Index); the current
    // row and the selection stay as they are.
    void fixedRowPressed(const QModelIndex& index);

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int laidOutWidth_ = -1;
    QPersistentModelIndex pressedFixed_;
};

class ContentsSidebar : public QWidget {
    Q_OBJECT
public:
    explicit ContentsSidebar(AppModel* model, QWidget* parent = nullptr);

    // The window's undo stack: Remove and Use Titles register their steps there.
    void setUndoStack(QUndoStack* stack) { undo_.setStack(stack); }
    UndoStack* undoStack() { return undo_.orNull(); }

    SidebarTree* tree() const { return tree_; }
    SidebarModel* itemModel() const { return items_; }
    SidebarDelegate* delegate() const { return delegate_; }
    QToolButton* addButton() const { return add_; }
    QToolButton* useTitlesButton() const { return useTitles_; }
    QLabel* caption() const { return caption_; }

    // The context menu of the row at `index` (none for fixed rows), not shown.
    QMenu* menuFor(const QModelIndex& index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitBar();
    void showSelection();
    void listSelectionChanged();
    void fixedRowPressed(const QModelIndex& index);
    void updateBar();

    AppModel* model_;
    QtUndoStack undo_;
    SidebarTree* tree_;
    SidebarModel* items_;
    SidebarDelegate* delegate_;
    QToolButton* add_;
    QToolButton* section_;
    QToolButton* useTitles_;
    QLabel* caption_;
    bool showing_ = false;  // the selection is being shown from the model
};

}  // namespace plenwick::app
