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
#include "SingleInstance.h"

class QSessionManager;

namespace plenwick::app {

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
    // about a running export. The main window closing ends the application,
    // so an approved close begins quitting.
    bool shouldCloseMainWindow();

    // Files from the command line, another launch or the file manager: a
    // project file among them is opened (the rest ignored); else all are
    // added. Names of files that do not exist are told as not found.
    void openFiles(const QStringList& paths);
    // As openFiles, but waits while a modal dialog is open.
    void openFilesWhenIdle(const QStringList& paths);

    void showAbout();
    void showSettings();
    SettingsWindow* settingsWindow() const { return settings_; }
    // Makes the catalogue's view for the Settings window's More Apps tab.
    std::function<QWidget*(QWidget*)> moreAppsView;
    // Quit: the one question about unsaved edits (and a running export);
    // when it lets the application go, quitting begins and every window
    // closes, whatever else is open.
    void quit();
    bool quitting() const { return quitting_; }
    // An update installed over this program's file: `program` (the new copy)
    // starts once quitting has begun and this instance has stopped listening,
    // so that it becomes the instance itself instead of handing itself over
    // to this one. A quit the user cancels drops it and says that the update
    // starts with the next launch.
    bool relaunchWhenQuitting(const QString& program);
    // Starts a program on its own (QProcess::startDetached); tests fake it.
    std::function<bool(const QString& program)> startProgram;
    // The area the main window is kept inside whenever it is shown: the
    // available area of its screen; tests give a screen of their own.
    std::function<QRect(const QWidget* window)> screenArea;
    // Stopped (no longer listening) as soon as quitting begins, so a later
    // launch starts an instance of its own instead of handing its files to
    // this one.
    void setSingleInstance(SingleInstance* instance) { instance_ = instance; }
    // After the event loop: gives cancelled work up to `graceMs` to wind
    // down. False when some is still running (a worker deep in a step it
    // cannot leave): the caller ends the process without waiting for it.
    bool finishQuitting(int graceMs);

    // The About box's text; it names update checks only in a build that
    // looks for updates.
    static QString aboutText(bool checksForUpdates);

    // Hooks for the modules hosted later (updates, catalogue, settings).
    CommandHooks& hooks() { return hooks_; }

    // Help ▸ Plenwick Help: the product page in the desktop's browser
    // (through `opener`, xdg-open unless a test sets another program). When
    // none opens it, an alert gives the address.
    void openHelp();
    QString opener = QStringLiteral("xdg-open");

private:
    void commitData(QSessionManager& manager);
    // A quit was refused: an update waiting to start with it waits for the
    // next launch, and the user is told.
    void quitRefused();
    // The questions of a close or quit; a refusal forgets an earlier "Don't
    // Save", so a later close of edited work asks again.
    bool confirmQuit();
    void beginQuitting();
    void closeEveryWindow();
    void drainPending();

    std::unique_ptr<AppModel> model_;
    QPointer<MainWindow> window_;
    QPointer<SettingsWindow> settings_;
    QUndoStack* undo_ = nullptr;
    CommandHooks hooks_;
    AppActions actions_;
    QList<QStringList> pending_;
    QPointer<SingleInstance> instance_;
    bool quitting_ = false;
    QString relaunch_;  // the program to start once quitting has begun
};

// The product page opened by the Help item.
QUrl productPage();

}  // namespace plenwick::app
