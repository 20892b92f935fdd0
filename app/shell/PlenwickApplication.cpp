#include "PlenwickApplication.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QSessionManager>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "QtUiServices.h"
#include "app/backend/CoreBackend.h"
#include "app/backend/LocalTitleService.h"
#include "app/model/DefaultServices.h"
#include "app/views/MainWindow.h"
#include "app/views/SettingsWindow.h"
#include "app/views/ContentsSidebar.h"
#include "app/views/InspectorView.h"
#include "lintelworks/CloseGuard.h"

namespace plenwick::app {

QUrl productPage() { return QUrl(QStringLiteral("https://www.varnhollow.com/linux/plenwick")); }

PlenwickApplication::PlenwickApplication(AppServices services, bool persist, QObject* parent) : QObject(parent) {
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
    undo_ = new QUndoStack(window_);
    window_->sidebar()->setUndoStack(undo_);
    window_->inspector()->setUndoStack(undo_);

    hooks_.about = [this] { showAbout(); };
    hooks_.quit = [this] { quit(); };
    hooks_.help = [] { QDesktopServices::openUrl(productPage()); };
    hooks_.preferences = [this] { showSettings(); };
    actions_ = buildMenus(window_->menuBar(), model_.get(), undo_, &hooks_);

    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this, &PlenwickApplication::commitData);
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            model_->cancelExports();
            model_->waitForIdle(30000);
        });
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

bool PlenwickApplication::shouldCloseMainWindow() {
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
        if (m->services().ui->ask(q) != 0) return false;
        m->cancelExports();
    }
    return true;
}

void PlenwickApplication::showSettings() {
    if (!settings_) settings_ = new SettingsWindow(model_.get(), moreAppsView);
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
}

void PlenwickApplication::quit() {
    // Quitting closes the main window, so exactly one question is asked;
    // closing the last window ends the application.
    if (window_ && window_->isVisible()) {
        lintelworks::CloseGuard::shared().request(window_);
        return;
    }
    if (shouldCloseMainWindow()) QCoreApplication::quit();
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

void PlenwickApplication::openFiles(const QStringList& paths) {
    AppModel* m = model_.get();
    if (!m) return;
    for (const QString& p : paths) {
        if (QFileInfo(p).suffix().toLower() == QLatin1String("plenwick")) {
            if (m->confirmDiscard()) m->openProject(p);
            return;
        }
    }
    if (!paths.isEmpty()) m->addDocuments(paths);
}

void PlenwickApplication::openFilesWhenIdle(const QStringList& paths) {
    if (window_) {
        window_->showNormal();
        window_->raise();
        window_->activateWindow();
    }
    pending_.append(paths);
    drainPending();
}

void PlenwickApplication::drainPending() {
    // A request that arrives while a question or panel is open waits for it
    // to close, so two questions never stack.
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(200, this, &PlenwickApplication::drainPending);
        return;
    }
    while (!pending_.isEmpty()) openFiles(pending_.takeFirst());
}

QString PlenwickApplication::aboutText() {
    return QStringLiteral(
               "Builds one professional PDF from many documents: a cover, an index with page numbers and links, "
               "divider and tab sheets, page labels on every page (or Bates numbers), and bookmarks.\n\n") +
           QStringLiteral(
               "Plenwick is a formatting aid, not legal advice. Presets are examples: check your court's, lender's "
               "or funder's own rules for page numbering, tabs, paper and file size.") +
           QStringLiteral(
               "\n\nPrivacy: your documents stay on this computer. Plenwick goes online only to look for updates "
               "and, when you open the list of other apps, to download that list (at most once a day; the same "
               "file for everyone). Nothing about your documents is collected.");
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
    auto* credits = new QLabel(aboutText(), dialog);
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
