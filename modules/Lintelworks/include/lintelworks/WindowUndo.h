#pragma once
// A window's undo: one QUndoStack per window, reached by the views inside it
// through a reader, and one route for Edit ▸ Undo and Redo that serves the
// focused text field's own history first and the window's stack otherwise.
#include <QAction>
#include <QPointer>
#include <QUndoStack>
#include <QWidget>

#include <functional>

namespace lintelworks {

// Gives `window` its undo stack (none to take it away). Readers inside the
// window hear of the change.
void setWindowUndoStack(QWidget* window, QUndoStack* stack);
// The undo stack of the window hosting `widget`; none when it has none.
QUndoStack* windowUndoStack(const QWidget* widget);

// Hands `found` the undo stack of the window hosting `content`: once when the
// content is first shown (also when that window has none), then whenever it
// changes (a new stack, or the content moved to another window). Lives as
// long as `content`.
class WindowUndoManagerReader : public QObject {
    Q_OBJECT
public:
    WindowUndoManagerReader(QWidget* content, std::function<void(QUndoStack*)> found);
    // Reports the current stack when it differs from the last one reported.
    void check();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:

    QWidget* content_;
    std::function<void(QUndoStack*)> found_;
    bool reported_ = false;
    QPointer<QUndoStack> last_;
};

// Applies a WindowUndoManagerReader to `content`.
WindowUndoManagerReader* windowUndoManager(QWidget* content, std::function<void(QUndoStack*)> found);

// Edit ▸ Undo and Redo for one window. While a text field of the window has
// focus and its own history has a step to undo (redo), the item acts on the
// field; otherwise on the window's undo stack. Texts "Undo" and "Redo",
// followed by the stack's command text when it acts on the stack; enabled
// only when there is something to act on. Ctrl+Z in a field with nothing of
// its own to undo reaches the window's stack.
class UndoRoute : public QObject {
    Q_OBJECT
public:
    explicit UndoRoute(QWidget* window, QObject* parent = nullptr);
    QAction* undoAction() const { return undo_; }
    QAction* redoAction() const { return redo_; }
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* focusedField() const;
    void watchField(QWidget* field);
    void run(bool undo);

    QPointer<QWidget> window_;
    QAction* undo_;
    QAction* redo_;
    QPointer<QUndoStack> stack_;
    QPointer<QWidget> field_;
    QMetaObject::Connection stackConnections_[4];
    QMetaObject::Connection fieldConnection_;
};

}  // namespace lintelworks
