#pragma once
// The main window: sidebar, detail (empty state or preview pane) and
// inspector in one splitter, the toolbar, the title, the error alert, and the
// drop target for files that covers the whole window.
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include "Toolbar.h"

class QMessageBox;
class QMimeData;
class QSplitter;
class QStackedWidget;

namespace plenwick::app {

class AppModel;
class ContentsSidebar;
class EmptyState;
class InspectorView;
class PreviewPane;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int sidebarMinimum = 260, sidebarIdeal = 310, sidebarMaximum = 420;
    static constexpr int inspectorMinimum = 300, inspectorIdeal = 330, inspectorMaximum = 420;

    explicit MainWindow(AppModel* model, QWidget* parent = nullptr);
    ~MainWindow() override;

    AppModel* model() const { return model_; }
    ContentsSidebar* sidebar() const { return sidebar_; }
    InspectorView* inspector() const { return inspector_; }

    // The toolbar's actions, for menus that offer the same commands.
    QAction* action(ToolbarAction which) const { return toolbar_->action(which); }
    Toolbar* toolbar() const { return toolbar_; }
    PresetMenu* presetMenu() const { return toolbar_->presetMenu(); }

    QSplitter* splitter() const { return splitter_; }
    QWidget* sidebarColumn() const { return sidebarColumn_; }
    QWidget* inspectorColumn() const { return inspectorColumn_; }
    EmptyState* emptyState() const { return emptyState_; }
    // The preview pane while the bundle has documents, else none.
    PreviewPane* previewPane() const { return previewPane_; }
    bool showsEmptyState() const;
    // The open error alert, if any.
    QMessageBox* errorAlert() const { return alert_; }
    bool dropTargeted() const { return dropTargeted_; }

signals:
    // A drop of files on the window, with the paths handed to addDocuments.
    void filesDropped(const QStringList& paths);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateTitle();
    void updateDetail();
    void orderTabs();
    void updateInspector();
    void updateAlert();
    void setDropTargeted(bool targeted);
    bool inSidebar(const QWidget* widget) const;

    AppModel* model_;
    Toolbar* toolbar_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QWidget* sidebarColumn_ = nullptr;
    QWidget* inspectorColumn_ = nullptr;
    ContentsSidebar* sidebar_ = nullptr;
    InspectorView* inspector_ = nullptr;
    QStackedWidget* detail_ = nullptr;
    EmptyState* emptyState_ = nullptr;
    PreviewPane* previewPane_ = nullptr;
    QPointer<QMessageBox> alert_;
    bool dropTargeted_ = false;
    int inspectorWidth_ = inspectorIdeal;
};

// Local file paths among the URLs of a drag, in the order delivered.
QStringList droppedPaths(const QMimeData* mime);

}  // namespace plenwick::app
