#include "PlenwickApplication.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QSessionManager>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "QtUiServices.h"
#include "app/backend/CoreBackend.h"
#include "app/backend/LocalTitleService.h"
#include "app/model/DefaultServices.h"
#include "app/views/MainWindow.h"
#include "app/views/PdfPreview.h"
#include "app/views/SettingsWindow.h"
#include "app/views/ContentsSidebar.h"
#include "app/views/InspectorView.h"
#include "lintelworks/CloseGuard.h"
#include "lintelworks/PackageLanguage.h"
#include "lintelworks/WindowPlacement.h"
#include "lintelworks/WindowUndo.h"

namespace plenwick::app {

QUrl productPage() { return QUrl(QStringLiteral("https://www.varnhollow.com/linux/plenwick")); }

PlenwickApplication::PlenwickApplication(AppServices services, bool persist, QObject* parent) : QObject(parent) {
    // The modules' texts follow the application's language: English only,
    // until the application has translations of its own.
    lintelworks::setApplicationLanguages({QStringLiteral("en")});
    if (!services.build) services.build = makeCoreBuildBackend();
    if (!services.sources) services.sources = makeCoreSourceBackend();
    if (!services.settings) services.settings = std::make_shared<QSettingsStore>();
    if (!services.titles) services.titles = makeLocalTitleService(services.settings);
    if (!services.ui) services.ui = std::make_shared<QtUiServices>([this]() -> QWidget* { return window_; });
    model_ = std::make_unique<AppModel>(persist, std::move(services));
    // The title model's availability is probed in the background; its answer
    // reaches aiStatus here.
    model_->services().titles->setChangeHandler([m = QPointer<AppModel>(model_.get())] {
        if (m) m->setAiStatus(m->services().titles->availability());
    });

    window_ = new MainWindow(model_.get());
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    // It opens at its own size where that fits the screen with its frame,
    // else at the screen's available area (never below its minimum size),
    // inside that area; so does a window shown again.
    screenArea = [](const QWidget* w) { return lintelworks::availableArea(w); };
    lintelworks::keepOnScreen(window_, [this](const QWidget* w) { return screenArea ? screenArea(w) : QRect(); });
    undo_ = new QUndoStack(window_);
    lintelworks::setWindowUndoStack(window_, undo_);
    // The views reach the window's stack as the window gives it.
    lintelworks::windowUndoManager(window_->sidebar(),
                                   [v = window_->sidebar()](QUndoStack* stack) { v->setUndoStack(stack); });
    lintelworks::windowUndoManager(window_->inspector(),
                                   [v = window_->inspector()](QUndoStack* stack) { v->setUndoStack(stack); });

    hooks_.about = [this] { showAbout(); };
    hooks_.quit = [this] { quit(); };
    hooks_.help = [this] { openHelp(); };
    hooks_.preferences = [this] { showSettings(); };
    startProgram = [](const QString& program) { return QProcess::startDetached(program, {}); };
    actions_ = buildMenus(window_->menuBar(), model_.get(), undo_, &hooks_);

    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this, &PlenwickApplication::commitData);
        // Quitting by any way (the session ending too) stops the work under
        // way; nothing here waits for it.
        connect(app, &QCoreApplication::aboutToQuit, this, &PlenwickApplication::beginQuitting);
    }
}

PlenwickApplication::~PlenwickApplication() {
    lintelworks::CloseGuard::shared().shouldClose = [] { return true; };
    delete settings_;
    delete window_;
}

void PlenwickApplication::start() {
    lintelworks::CloseGuard::shared().install(window_);
    QPointer<PlenwickApplication> self(this);
    lintelworks::CloseGuard::shared().shouldClose = [self] { return !self || self->shouldCloseMainWindow(); };
    window_->show();
}

bool PlenwickApplication::confirmQuit() {
    AppModel* m = model_.get();
    if (!m) return true;
    if (!m->discardConfirmed()) {
        if (!m->confirmDiscard()) return false;
        m->setDiscardConfirmed(true);
    }
    if (m->exporting() > 0) {
        Question q;
        q.title = QStringLiteral("An export is still running.");
        q.message = QStringLiteral("Quit anyway? The file being exported is left as it was.");
        q.buttons = {QStringLiteral("Quit Anyway"), QStringLiteral("Cancel")};
        q.cancelButton = 1;
        // The export may end while the question is up: then it no longer
        // applies, and the quit goes on as if no export had run.
        UiServices* ui = m->services().ui.get();
        const auto ended = connect(m, &AppModel::exportingChanged, this, [m, ui] {
            if (m->exporting() == 0) ui->dismissQuestion(0);
        });
        const int answer = ui->ask(q);
        disconnect(ended);
        if (answer != 0) {
            m->setDiscardConfirmed(false);  // the application stays: its edits are guarded again
            return false;
        }
    }
    return true;
}

bool PlenwickApplication::shouldCloseMainWindow() {
    if (quitting_) return true;
    if (!confirmQuit()) {
        quitRefused();
        return false;
    }
    // The main window is the application: once it closes, so does the rest.
    beginQuitting();
    QTimer::singleShot(0, this, [this] {
        closeEveryWindow();
        QCoreApplication::quit();
    });
    return true;
}

void PlenwickApplication::beginQuitting() {
    if (quitting_) return;
    quitting_ = true;
    if (instance_) instance_->stop();
    // Only now can the new copy of an installed update take the instance's place.
    if (!relaunch_.isEmpty() && startProgram) startProgram(std::exchange(relaunch_, QString()));
    if (model_) model_->beginQuitting();
}

void PlenwickApplication::closeEveryWindow() {
    if (window_ && window_->isVisible()) lintelworks::CloseGuard::shared().request(window_);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        w->close();
        if (w->isVisible()) w->hide();  // a window that refuses to close still goes
    }
}

bool PlenwickApplication::finishQuitting(int graceMs) {
    beginQuitting();
    QDeadlineTimer deadline(graceMs);
    const bool idle = !model_ || model_->waitForIdle(graceMs);
    // A preview file still being opened is not wanted; the window that
    // asked for it has gone.
    const bool opened = PdfPreview::waitForLoaders(static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
    if (model_) model_->removePreviews();
    return idle && opened;
}

void PlenwickApplication::openHelp() {
    // QDesktopServices reports only that xdg-open started; whether a browser
    // took the page shows in xdg-open's exit status.
    auto* process = new QProcess(this);
    const QString address = productPage().toString();
    QPointer<PlenwickApplication> self(this);
    auto failed = [self, address] {
        if (!self || !self->model_ || self->quitting_) return;
        self->model_->fail(QStringLiteral("Couldn’t Open Plenwick Help"),
                           QStringLiteral("Couldn’t open Plenwick Help: no web browser opened it. The help is at ") +
                               address + QLatin1Char('.'));
    };
    connect(process, &QProcess::finished, this, [process, failed](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status != QProcess::NormalExit || code != 0) failed();
    });
    connect(process, &QProcess::errorOccurred, this, [process, failed](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;  // the others end in finished
        process->deleteLater();
        failed();
    });
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(opener, {address});
}

void PlenwickApplication::showSettings() {
    if (!settings_) settings_ = new SettingsWindow(model_.get(), moreAppsView, bool(hooks_.checkForUpdates));
    if (!settings_->isVisible()) lintelworks::placeOver(settings_, window_);
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
}

void PlenwickApplication::quit() {
    if (!quitting_) {
        if (!confirmQuit()) {
            quitRefused();
            return;
        }
        beginQuitting();
    }
    closeEveryWindow();
    QCoreApplication::quit();
}

bool PlenwickApplication::relaunchWhenQuitting(const QString& program) {
    if (program.isEmpty() || !startProgram) return false;
    if (quitting_) return startProgram(program);  // the instance has stopped listening already
    relaunch_ = program;
    return true;
}

void PlenwickApplication::quitRefused() {
    if (relaunch_.isEmpty()) return;
    relaunch_.clear();
    AppModel* m = model_.get();
    if (!m || !m->services().ui) return;
    Question q;
    q.title = QStringLiteral("The update is installed and starts with the next launch.");
    q.message = QStringLiteral("Plenwick goes on running the version you have until you quit it; the next time you "
                               "open Plenwick, it opens the new version.");
    q.buttons = {QStringLiteral("OK")};
    q.cancelButton = 0;
    m->services().ui->ask(q);
}

void PlenwickApplication::commitData(QSessionManager& manager) {
    AppModel* m = model_.get();
    if (!m || m->discardConfirmed()) return;
    if (!m->edited() || m->project().documentCount() == 0) return;
    if (manager.allowsInteraction()) {
        const bool goOn = m->confirmDiscard();
        manager.release();
        if (!goOn) manager.cancel();
    }
}

namespace {

// "“a.pdf” can’t be found.", "“a.pdf” and “b.pdf” can’t be found.", …; at
// most five names, then how many others.
QString cannotBeFound(const QStringList& paths) {
    QStringList names;
    for (const QString& p : paths) names << QFileInfo(p).fileName();
    return AppModel::quotedNames(names) + QStringLiteral(" can’t be found.");
}

// Whether a name leads to something: a file, or symbolic links that lead
// back to themselves (or more of them than the system follows), which
// reading it says.
bool leadsSomewhere(const QString& path) {
    if (QFileInfo::exists(path)) return true;
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) != 0 && errno == ELOOP;
}

}  // namespace

void PlenwickApplication::openFiles(const QStringList& paths) {
    AppModel* m = model_.get();
    if (!m) return;
    for (const QString& p : paths) {
        if (QFileInfo(p).suffix().toLower() == QLatin1String("plenwick")) {
            // Nothing to open: the bundle on screen stays, without a question.
            if (!leadsSomewhere(p))
                m->fail(AppModel::openProjectTitle(), cannotBeFound({p}));
            else if (m->confirmDiscard())
                m->openProject(p);
            return;
        }
    }
    // A name that leads nowhere (mistyped, or the file has gone since) is
    // told as such, not as a file that cannot be read.
    QStringList present, missing;
    for (const QString& p : paths) (leadsSomewhere(p) ? present : missing) << p;
    if (missing.isEmpty()) {
        if (!present.isEmpty()) m->addDocuments(present);
        return;
    }
    if (present.isEmpty()) {
        m->fail(AppModel::addDocumentsTitle(), cannotBeFound(missing));
        return;
    }
    // What adding the others reports, once their files are read, joins the
    // message.
    m->setError(std::nullopt);
    m->addDocuments(present, std::nullopt, [m = QPointer<AppModel>(m), missing] {
        if (!m) return;
        const std::optional<QString> others = m->error();
        m->fail(AppModel::addDocumentsTitle(),
                cannotBeFound(missing) + (others ? QLatin1Char(' ') + *others : QString()));
    });
}

void PlenwickApplication::openFilesWhenIdle(const QStringList& paths) {
    if (quitting_) return;  // sent just before this instance stopped listening
    if (window_) {
        window_->showNormal();
        window_->raise();
        window_->activateWindow();
    }
    pending_.append(paths);
    drainPending();
}

void PlenwickApplication::drainPending() {
    if (quitting_) return;
    // A request that arrives while a question or panel is open waits for it
    // to close, so two questions never stack; one that arrives while files
    // are being read (the screen kept painted meanwhile) waits for their end.
    const bool working =
        model_ && (model_->reading() || (model_->services().ui && model_->services().ui->working()));
    if (QApplication::activeModalWidget() || working) {
        QTimer::singleShot(200, this, &PlenwickApplication::drainPending);
        return;
    }
    while (!pending_.isEmpty()) openFiles(pending_.takeFirst());
}

QString PlenwickApplication::aboutText(bool checksForUpdates) {
    return QStringLiteral(
               "Builds one professional PDF from many documents: a cover, an index with page numbers and links, "
               "divider and tab sheets, page labels on every page (or Bates numbers), and bookmarks.\n\n") +
           QStringLiteral(
               "Plenwick is a formatting aid, not legal advice. Presets are examples: check your court’s, lender’s "
               "or funder’s own rules for page numbering, tabs, paper and file size.") +
           (checksForUpdates
                ? QStringLiteral(
                      "\n\nPrivacy: your documents stay on this computer. Plenwick goes online only to look for "
                      "updates and, when you open the list of other apps, to download that list (at most once a day; "
                      "the same file for everyone). Nothing about your documents is collected.")
                : QStringLiteral(
                      "\n\nPrivacy: your documents stay on this computer. Plenwick goes online only when you open the "
                      "list of other apps, to download that list (at most once a day; the same file for everyone). "
                      "Nothing about your documents is collected."));
}

void PlenwickApplication::showAbout() {
    auto* dialog = new QDialog(window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("About Plenwick"));
    dialog->setObjectName(QStringLiteral("about"));
    auto* layout = new QVBoxLayout(dialog);
    auto* icon = new QLabel(dialog);
    icon->setPixmap(QApplication::windowIcon().pixmap(64, 64));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* name = new QLabel(QStringLiteral("<b>Plenwick</b>"), dialog);
    name->setAlignment(Qt::AlignCenter);
    QFont big = name->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    name->setFont(big);
    layout->addWidget(name);
    auto* version = new QLabel(QStringLiteral("Version ") + QCoreApplication::applicationVersion(), dialog);
    version->setAlignment(Qt::AlignCenter);
    layout->addWidget(version);
    auto* credits = new QLabel(aboutText(bool(hooks_.checkForUpdates)), dialog);
    credits->setWordWrap(true);
    credits->setObjectName(QStringLiteral("credits"));
    QFont small = credits->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    credits->setFont(small);
    credits->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(credits);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    layout->addWidget(buttons);
    dialog->setFixedWidth(420);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

}  // namespace plenwick::app
