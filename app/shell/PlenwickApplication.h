#pragma once
// The application shell: the one model, the main window with its menus,
// the close and quit checks, files opened from the desktop, the About box.
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUndoStack>

#include <memory>

#include "AppCommands.h"
#include "app/model/AppModel.h"
#include "app/views/MainWindow.h"
#include "app/views/SettingsWindow.h"

class QSessionManager;

namespace plenwick::app {

class SingleInstance;

class PlenwickApplication : public QObject {
    Q_OBJECT
public:
    // `services` are filled in with the real ones where empty (tests pass
    // fakes). `persist` as for the model.
    explicit PlenwickApplication(AppServices services = {}, bool persist = true, QObject* parent = nullptr);
    ~PlenwickApplication() override;

    AppModel* model() const { return model_.get(); }
    MainWindow* window() const { return window_; }
    QUndoStack* undoStack() const { return undo_; }
    const AppActions& actions() const { return actions_; }

    // Shows the window and installs the close check ("launching finished").
    void start();

    // The main window's close check: asks about unsaved changes (once) and
    // about a running export.
    bool shouldCloseMainWindow();

    // Files from the command line, another launch or the file manager: a
    // project file among them is opened (the rest ignored); else all are added.
    void openFiles(const QStringList& paths);
    // As openFiles, but waits while a modal dialog is open.
    void openFilesWhenIdle(const QStringList& paths);

    void showAbout();
    void showSettings();
    SettingsWindow* settingsWindow() const { return settings_; }
    // Makes the catalogue's view for the Settings window's More Apps tab.
    std::function<QWidget*(QWidget*)> moreAppsView;
    void quit();

    // The About box's text.
    static QString aboutText();

    // Hooks for the modules hosted later (updates, catalogue, settings).
    CommandHooks& hooks() { return hooks_; }

private:
    void commitData(QSessionManager& manager);
    void drainPending();

    std::unique_ptr<AppModel> model_;
    QPointer<MainWindow> window_;
    QPointer<SettingsWindow> settings_;
    QUndoStack* undo_ = nullptr;
    CommandHooks hooks_;
    AppActions actions_;
    QList<QStringList> pending_;
};

// The product page opened by the Help item.
QUrl productPage();

}  // namespace plenwick::app
