#pragma once
// The options inspector: a segmented control bound to the model's
// inspector tab, a divider, and the pane of that tab (Bundle, Numbers,
// Layout, Selection), made afresh whenever the tab changes.
#include <QWidget>

#include "app/views/Bindings.h"

class QAbstractButton;
class QButtonGroup;
class QUndoStack;
class QVBoxLayout;

namespace plenwick::app {

class AppModel;
enum class InspectorTab;

class InspectorView : public QWidget {
    Q_OBJECT
public:
    explicit InspectorView(AppModel* model, QWidget* parent = nullptr);

    // The window's undo stack, where using a suggested title and removing
    // an item register their steps.
    void setUndoStack(QUndoStack* stack) { undo_.setStack(stack); }
    UndoStack* undoStack() { return undo_.orNull(); }

    // The pane on screen (a BundlePane, NumbersPane, LayoutPane or SelectionPane).
    QWidget* pane() const { return pane_; }
    QAbstractButton* segment(InspectorTab tab) const;

private:
    void showTab();

    AppModel* model_;
    QtUndoStack undo_;
    QButtonGroup* segments_;
    QVBoxLayout* column_;
    QWidget* pane_ = nullptr;
};

}  // namespace plenwick::app
