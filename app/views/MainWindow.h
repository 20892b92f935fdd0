#pragma once
// The main window: sidebar, detail (empty state or preview pane) and
// inspector in one splitter, the toolbar, the title and the error alert.
#include <QMainWindow>

namespace plenwick::app {

class AppModel;
class ContentsSidebar;
class InspectorView;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(AppModel* model, QWidget* parent = nullptr);

    AppModel* model() const { return model_; }
    ContentsSidebar* sidebar() const { return sidebar_; }
    InspectorView* inspector() const { return inspector_; }

private:
    void updateTitle();

    AppModel* model_;
    ContentsSidebar* sidebar_ = nullptr;
    InspectorView* inspector_ = nullptr;
};

}  // namespace plenwick::app
