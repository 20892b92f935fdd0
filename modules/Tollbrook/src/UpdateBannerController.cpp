/*
 * Decides whether a found update appears in the bar or in the standard dialogs, and runs the
 * manual check. The user driver wraps a standard one: most steps pass straight through and are
 * then centred, but an update meant for the bar is held with its reply until the user chooses. The
 * controller ties that driver to the updater and keeps them alive in the right order. For a manual
 * check the feed is probed first on a worker thread, and the real check starts only if the probe
 * finds it reachable.
 */
#include "tollbrook/UpdateBannerController.h"

#include "lintelworks/PlainText.h"
#include "lintelworks/WindowPlacement.h"
#include "quorvane/HttpsTransport.h"
#include "tollbrook/StandardUserDriver.h"
#include "tollbrook/Texts.h"
#include "tollbrook/UpdateBannerHost.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QThread>
#include <QWidget>

namespace tollbrook {

namespace {
// Checked only in builds where Q_ASSERT is active; it also passes when there is no application
// object.
void assertMainThread() { Q_ASSERT(!qApp || QThread::currentThread() == qApp->thread()); }
}  // namespace

// ---- the user driver

UpdateBannerUserDriver::UpdateBannerUserDriver(UpdateBanner& banner, std::unique_ptr<UserDriver> standard,
                                               QObject* parent)
    : QObject(parent), standard_(std::move(standard)), banner_(banner) {}

// The banner may live longer than this driver, so an offer still on show has to go with it.
UpdateBannerUserDriver::~UpdateBannerUserDriver() {
    if (held_) banner_.withdraw();
}

// installFrame_ is set when the user chose to install from the bar. The dialogs that follow then
// keep to the place where the bar was, until another choice or the end of the cycle clears it.
void UpdateBannerUserDriver::centre() {
    if (installFrame_) {
        centreUpdaterWindows(*installFrame_);
        return;
    }
    // Not from the bar (Help ▸ Check for Updates…, a scheduled check): over
    // the main window, never wherever the window manager drops a new one.
    QWidget* window = banner_.host().targetWindow();
    // With no visible window to go by, the dialogs stay where they are.
    if (window && window->isVisible()) centreUpdaterWindows(window->frameGeometry());
}

// Moves the visible top-level windows that carry the updater mark. Both position and size include
// the window frame, because move() places a top-level window by its frame.
void UpdateBannerUserDriver::centreUpdaterWindows(const QRect& frame) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || !UpdateBannerHost::isUpdaterWindow(w)) continue;
        const QRect f = w->frameGeometry();
        w->move(UpdateBannerLogic::centredOrigin(QRectF(frame), f.width(), f.height()));
    }
}

void UpdateBannerUserDriver::showUpdatePermissionRequest(std::function<void(bool)> reply) {
    assertMainThread();
    standard_->showUpdatePermissionRequest(std::move(reply));
    // In front, over the application's window, also while that window is
    // not yet active (files given at launch).
    auto* standard = dynamic_cast<StandardUserDriver*>(standard_.get());
    if (QDialog* question = standard ? standard->current() : nullptr) {
        lintelworks::placeOver(question, banner_.host().targetWindow());
        question->raise();
        question->activateWindow();
    }
}

void UpdateBannerUserDriver::showUserInitiatedUpdateCheck(std::function<void()> cancel) {
    assertMainThread();
    standard_->showUserInitiatedUpdateCheck(std::move(cancel));
    centre();
}

void UpdateBannerUserDriver::showUpdateFound(const UpdateItem& item, const UpdateState& state,
                                             std::function<void(UpdateReply)> reply) {
    assertMainThread();
    // When the bar isn't attached to windows at all, a missing window is no reason to choose the
    // standard dialog.
    const bool hasWindow = banner_.attachesToWindows() ? banner_.host().targetWindow() != nullptr : true;
    const auto route = UpdateBannerLogic::route(state.userInitiated, item.critical, item.informationOnly,
                                                banner_.isEnabled(), hasWindow);
    if (route == UpdateBannerRoute::standard) {
        // An update the user didn't ask for still gets a badge when it goes to the standard
        // dialog; dismissUpdateInstallation() clears it.
        if (!state.userInitiated) banner_.setDockBadge();
        standard_->showUpdateFound(item, state, std::move(reply));
        centre();
        return;
    }
    // A held update that is replaced is dropped: its cycle has ended in the
    // update layer, so its reply would do nothing.
    held_ = Held{item, state, std::move(reply)};
    // The banner keeps this handler and may outlive the driver; the guarded pointer turns a late
    // choice into nothing.
    QPointer<UpdateBannerUserDriver> self(this);
    banner_.show(UpdateBannerOffer::from(item, state), [self](UpdateBannerChoice choice) {
        if (self) self->resolve(choice);
    });
}

// Receives the choice from the bar and ends the hold. Install, later and skip answer the reply
// directly; the full window passes it on unanswered to the standard dialog, so the cycle stays
// open until that is answered.
void UpdateBannerUserDriver::resolve(UpdateBannerChoice choice) {
    // The update may already have been dropped, and then there is nobody left to answer.
    if (!held_) return;
    // Moved out and cleared before the reply runs, because the reply may lead back into this
    // driver, for example to dismissUpdateInstallation(), which must not find the update still
    // held.
    Held held = std::move(*held_);
    held_.reset();
    switch (choice) {
    case UpdateBannerChoice::install:
        // choose() stored this frame just before it called the handler, so it belongs to the
        // window the bar was in.
        installFrame_ = banner_.lastFrame();
        held.reply(UpdateReply::install);
        break;
    case UpdateBannerChoice::later:
        installFrame_.reset();
        held.reply(UpdateReply::dismiss);
        break;
    case UpdateBannerChoice::skip:
        installFrame_.reset();
        held.reply(UpdateReply::skip);
        break;
    case UpdateBannerChoice::showFullWindow:
        installFrame_.reset();
        // The move is the last use of the reply here; from now on the standard dialog owns the
        // answer.
        standard_->showUpdateFound(held.item, held.state, std::move(held.reply));
        if (standard_->implementsUpdateInFocus()) standard_->showUpdateInFocus();
        break;
    }
}

void UpdateBannerUserDriver::showUpdateReleaseNotes(const QByteArray& notes) { standard_->showUpdateReleaseNotes(notes); }

void UpdateBannerUserDriver::showUpdateReleaseNotesFailedToDownload(const UpdateError& error) {
    standard_->showUpdateReleaseNotesFailedToDownload(error);
}

void UpdateBannerUserDriver::showUpdateNotFound(const UpdateError& error, std::function<void()> acknowledgement) {
    assertMainThread();
    standard_->showUpdateNotFound(error, std::move(acknowledgement));
    centre();
}

void UpdateBannerUserDriver::showUpdaterError(const UpdateError& error, std::function<void()> acknowledgement) {
    assertMainThread();
    standard_->showUpdaterError(error, std::move(acknowledgement));
    centre();
}

void UpdateBannerUserDriver::showDownloadInitiated(std::function<void()> cancel) {
    assertMainThread();
    standard_->showDownloadInitiated(std::move(cancel));
    centre();
}

void UpdateBannerUserDriver::showDownloadDidReceiveExpectedContentLength(std::uint64_t length) {
    standard_->showDownloadDidReceiveExpectedContentLength(length);
}

void UpdateBannerUserDriver::showDownloadDidReceiveDataOfLength(std::uint64_t length) {
    standard_->showDownloadDidReceiveDataOfLength(length);
}

void UpdateBannerUserDriver::showDownloadDidStartExtractingUpdate() {
    assertMainThread();
    standard_->showDownloadDidStartExtractingUpdate();
    centre();
}

void UpdateBannerUserDriver::showExtractionReceivedProgress(double fraction) {
    standard_->showExtractionReceivedProgress(fraction);
}

void UpdateBannerUserDriver::showReadyToInstallAndRelaunch(std::function<void(UpdateReply)> reply) {
    assertMainThread();
    standard_->showReadyToInstallAndRelaunch(std::move(reply));
    centre();
}

void UpdateBannerUserDriver::showInstallingUpdate(bool applicationTerminated, std::function<void()> retry) {
    standard_->showInstallingUpdate(applicationTerminated, std::move(retry));
    centre();
}

void UpdateBannerUserDriver::showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledgement) {
    standard_->showUpdateInstalledAndRelaunched(relaunched, std::move(acknowledgement));
    centre();
}

void UpdateBannerUserDriver::showUpdateInFocus() {
    assertMainThread();
    // While the bar holds the update there is no dialog to bring forward. Choosing the full window
    // takes the bar down and comes back through resolve(), which opens the dialog.
    if (held_) {
        banner_.choose(UpdateBannerChoice::showFullWindow);
        return;
    }
    if (standard_->implementsUpdateInFocus()) standard_->showUpdateInFocus();
}

// Ends the cycle from the updater's side. A held update is dropped without a reply, and withdraw()
// takes the bar down without calling the handler.
void UpdateBannerUserDriver::dismissUpdateInstallation() {
    assertMainThread();
    if (held_) {
        held_.reset();
        banner_.withdraw();
    }
    // The next cycle starts without the old window position.
    installFrame_.reset();
    // Needed besides withdraw(), as the badge may also have been set for an update shown in the
    // standard dialog, when nothing is held.
    banner_.clearDockBadge();
    standard_->dismissUpdateInstallation();
}

// ---- the controller

UpdateBannerController::UpdateBannerController(bool startingUpdater, UpdateBanner& banner, UpdaterConfig config,
                                               std::shared_ptr<quorvane::HttpsTransport> transport,
                                               std::unique_ptr<UserDriver> standard, QObject* parent)
    : QObject(parent) {
    // The default driver reads the configuration, so it has to be made before the updater takes
    // that configuration over.
    if (!standard)
        standard = std::make_unique<StandardUserDriver>(config.appName, config.runningVersion,
                                                        config.target.kind == InstallTarget::packageManaged);
    driver_ = std::make_unique<UpdateBannerUserDriver>(banner, std::move(standard));
    // The updater gets a bare pointer to the driver, so the driver must exist first and be
    // destroyed last.
    updater_ = std::make_unique<SoftwareUpdater>(std::move(config), std::move(transport), driver_.get());
    if (startingUpdater) startUpdater();
}

UpdateBannerController::~UpdateBannerController() {
    updater_.reset();  // its worker stops before the driver goes
}

// A failed start is logged and goes no further; the controller itself stays usable as an object.
void UpdateBannerController::startUpdater() {
    QString error;
    if (!updater_->start(&error)) qWarning("UpdateBannerController: the updater failed to start: %s", qPrintable(error));
}

void UpdateBannerController::checkForUpdates() { updater_->checkForUpdates(); }

// ---- the manual check

Updater::Updater(UpdaterConfig config, std::shared_ptr<quorvane::HttpsTransport> transport,
                 std::unique_ptr<UserDriver> standard, UpdateBanner& banner, QObject* parent)
    : QObject(parent), transport_(transport) {
    // The first argument starts the updater at once.
    controller_ = std::make_unique<UpdateBannerController>(true, banner, std::move(config), std::move(transport),
                                                           std::move(standard));
    // Over the main window, as the rest of the update windows are, whichever
    // window or menu asked.
    showAlert = [this, &banner](const QString& title, const QString& message) {
        const auto box = makeAlert(title, message);
        if (QWidget* window = banner.host().targetWindow()) {
            // Gives the box its final size before it is placed; an unshown box doesn't have it
            // yet.
            box->adjustSize();
            lintelworks::placeOver(box.get(), window);
            window->raise();
        } else if (QWidget* active = QApplication::activeWindow()) {
            active->raise();
        }
        // Blocks in a nested event loop until the box is answered, so other events still run
        // meanwhile.
        box->exec();
    };
}

// A setting that hasn't been decided counts as off, so the alerts don't promise automatic checks.
bool Updater::checksOnItsOwn() const { return controller_->updater().automaticChecks().value_or(false); }

std::unique_ptr<QMessageBox> Updater::makeAlert(const QString& title, const QString& message) const {
    // The title stands in the box itself: many window managers draw the
    // title bar small or not at all.
    auto box = std::make_unique<QMessageBox>(QMessageBox::Information, appName(), lintelworks::shownText(title),
                                             QMessageBox::NoButton);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(lintelworks::shownText(message));
    // Qt's own object names for the labels inside a message box. Should a label not be found under
    // its name, the box keeps its default look.
    if (auto* heading = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
    }
    // Qt creates this label when the informative text is set, so the lookup has to come after
    // that.
    if (auto* body = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        body->setTextFormat(Qt::PlainText);
        body->setMinimumWidth(360);
    }
    box->addButton(text("OK"), QMessageBox::AcceptRole);
    return box;
}

Updater::~Updater() {
    // Stop is requested before the join, so a transport that heeds the token can return early
    // instead of making the destructor wait for the whole request. This runs before the members
    // are destroyed, so the thread can still use them.
    probe_.request_stop();
    if (probe_.joinable()) probe_.join();
}

// An empty name in the configuration is replaced by a general phrase, so the sentences built from
// it still read well.
QString Updater::appName() const {
    const QString name = controller_->updater().config().appName;
    return name.isEmpty() ? text("This app") : name;
}

QString Updater::appVersion() const { return controller_->updater().config().runningVersion; }

// Starts a manual check. A HEAD request first finds out whether the feed is there, so that a
// missing feed and a lost connection can each get their own message from probed().
void Updater::checkForUpdates() {
    // Repeated requests are dropped while a probe is under way.
    if (checking_) return;
    const auto feed = controller_->updater().feedURL();
    // Without a feed address or a transport there is nothing to probe with, so the updater's own
    // check takes over.
    if (!feed || !transport_) {
        controller_->checkForUpdates();
        return;
    }
    checking_ = true;
    quorvane::HttpRequest request;
    // Only the status matters: HEAD asks for no body, and noCache asks for a fresh answer.
    request.method = "HEAD";
    request.url = feed->toString(QUrl::FullyEncoded).toStdString();
    request.noCache = true;
    request.totalTimeout = 15;
    request.maxBody = 0;
    // The thread gets its own shared pointer and needs no access to the member.
    auto transport = transport_;
    if (probe_.joinable()) probe_.join();  // the last probe has already answered
    // The destructor joins the probe, so `this` outlives it.
    probe_ = std::jthread([this, transport, request](std::stop_token stop) {
        const quorvane::HttpResult r = transport->fetch(request, stop);
        // A stop means the object is being destroyed, so no result is posted to it.
        if (stop.stop_requested()) return;
        // A request that got no response is passed on without a status, which keeps it apart from
        // a server that answered with an error.
        const auto outcome =
            UpdateBannerLogic::probeOutcome(r ? std::optional<long>(r->status) : std::nullopt);
        // Queued, so probed() runs on this object's thread, where checking_ and the dialogs are
        // used; the worker touches neither.
        QMetaObject::invokeMethod(this, [this, outcome] { probed(outcome); }, Qt::QueuedConnection);
    });
}

// Acts on the probe's result back on the object's own thread: it hands over to the real check or
// shows one of two alerts.
void Updater::probed(UpdateBannerLogic::ProbeOutcome outcome) {
    // Cleared before an alert can block, so a new check can start while the box is still open.
    checking_ = false;
    emit probeFinished(int(outcome));
    switch (outcome) {
    case UpdateBannerLogic::ProbeOutcome::reachable:
        controller_->checkForUpdates();
        break;
    // The server answered but has no feed there, which the user sees as having the newest version.
    case UpdateBannerLogic::ProbeOutcome::notPublished:
        if (showAlert)
            showAlert(text("You’re up to date"),
                      checksOnItsOwn() ? text("%@ %@ is the newest version. %@ checks for updates on its own and will "
                                              "let you know when there’s a new one.",
                                              {appName(), appVersion(), appName()})
                                       : text("%@ %@ is the newest version.", {appName(), appVersion()}));
        break;
    // The hint about automatic checks is added only when they are switched on.
    case UpdateBannerLogic::ProbeOutcome::failed:
        if (showAlert)
            showAlert(text("Couldn’t check for updates"),
                      checksOnItsOwn()
                          ? text("Check your internet connection and try again. %@ also checks on its own about once a day.",
                                 {appName()})
                          : text("Check your internet connection and try again."));
        break;
    }
}

}  // namespace tollbrook
