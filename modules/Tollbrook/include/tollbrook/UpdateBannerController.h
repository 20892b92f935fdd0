#pragma once
// The application's side of software updates.
//
// UpdateBannerController owns the update layer (SoftwareUpdater) and a user
// driver of its own, UpdateBannerUserDriver: a scheduled check's ordinary
// update is offered in the bar inside the main window; everything else goes
// to the standard dialogs (StandardUserDriver). After an install chosen in
// the bar, the progress dialogs stand centred on the window that held it;
// otherwise they, and the manual check's answers, stand centred on the main
// window. The texts say the application checks on its own only while
// automatic checks are on.
//
// Updater is what the application calls: make it once when launching has
// finished (Updater::shared()) and connect Help ▸ Check for Updates… to
// Updater::checkForUpdates. The manual check first asks the feed's server
// with a HEAD request whether a feed is published at all.
#include "tollbrook/SoftwareUpdate.h"
#include "tollbrook/UpdateBanner.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <memory>
#include <optional>
#include <thread>

class QMessageBox;

namespace tollbrook {

class UpdateBannerUserDriver : public QObject, public UserDriver {
    Q_OBJECT
public:
    UpdateBannerUserDriver(UpdateBanner& banner, std::unique_ptr<UserDriver> standard, QObject* parent = nullptr);
    ~UpdateBannerUserDriver() override;

    void resolve(UpdateBannerChoice choice);
    static void centreUpdaterWindows(const QRect& frame);
    std::optional<QRect> installFrame() const { return installFrame_; }
    bool isHolding() const { return held_.has_value(); }
    UserDriver& standard() { return *standard_; }

    void showUpdatePermissionRequest(std::function<void(bool)> reply) override;
    void showUserInitiatedUpdateCheck(std::function<void()> cancel) override;
    void showUpdateFound(const UpdateItem& item, const UpdateState& state, std::function<void(UpdateReply)> reply) override;
    void showUpdateReleaseNotes(const QByteArray& notes) override;
    void showUpdateReleaseNotesFailedToDownload(const UpdateError& error) override;
    void showUpdateNotFound(const UpdateError& error, std::function<void()> acknowledgement) override;
    void showUpdaterError(const UpdateError& error, std::function<void()> acknowledgement) override;
    void showDownloadInitiated(std::function<void()> cancel) override;
    void showDownloadDidReceiveExpectedContentLength(std::uint64_t length) override;
    void showDownloadDidReceiveDataOfLength(std::uint64_t length) override;
    void showDownloadDidStartExtractingUpdate() override;
    void showExtractionReceivedProgress(double fraction) override;
    void showReadyToInstallAndRelaunch(std::function<void(UpdateReply)> reply) override;
    void showInstallingUpdate(bool applicationTerminated, std::function<void()> retry) override;
    void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledgement) override;
    bool implementsUpdateInFocus() const override { return true; }
    void showUpdateInFocus() override;
    void dismissUpdateInstallation() override;

private:
    struct Held {
        UpdateItem item;
        UpdateState state;
        std::function<void(UpdateReply)> reply;
    };
    void centre();

    std::unique_ptr<UserDriver> standard_;
    UpdateBanner& banner_;
    std::optional<QRect> installFrame_;
    std::optional<Held> held_;
};

class UpdateBannerController : public QObject {
    Q_OBJECT
public:
    // `standard` defaults to the standard dialogs.
    UpdateBannerController(bool startingUpdater, UpdateBanner& banner, UpdaterConfig config,
                           std::shared_ptr<quorvane::HttpsTransport> transport,
                           std::unique_ptr<UserDriver> standard = nullptr, QObject* parent = nullptr);
    ~UpdateBannerController() override;

    void startUpdater();
    SoftwareUpdater& updater() { return *updater_; }

public slots:
    // A user-initiated check by the update layer.
    void checkForUpdates();

private:
    std::unique_ptr<UpdateBannerUserDriver> driver_;
    std::unique_ptr<SoftwareUpdater> updater_;
};

class Updater : public QObject {
    Q_OBJECT
public:
    // The application's one updater: the default configuration over the
    // libcurl transport, the standard dialogs and UpdateBanner::shared().
    // Making it starts the update layer, which sends nothing at launch.
    static Updater& shared();

    Updater(UpdaterConfig config, std::shared_ptr<quorvane::HttpsTransport> transport,
            std::unique_ptr<UserDriver> standard = nullptr, UpdateBanner& banner = UpdateBanner::shared(),
            QObject* parent = nullptr);
    ~Updater() override;

    bool isChecking() const { return checking_; }
    QString appName() const;
    QString appVersion() const;

    // Shows makeAlert()'s box modally; tests replace it.
    std::function<void(const QString& title, const QString& message)> showAlert;
    // An informational box with the title as its text and the message below.
    std::unique_ptr<QMessageBox> makeAlert(const QString& title, const QString& message) const;

public slots:
    // Help ▸ Check for Updates…: does nothing while a check of its own waits
    // for the feed's answer.
    void checkForUpdates();

signals:
    void probeFinished(int outcome);  // a UpdateBannerLogic::ProbeOutcome

private:
    void probed(UpdateBannerLogic::ProbeOutcome outcome);
    // Whether automatic checks are on: only then do the texts say so.
    bool checksOnItsOwn() const;

    std::shared_ptr<quorvane::HttpsTransport> transport_;
    std::unique_ptr<UpdateBannerController> controller_;
    bool checking_ = false;
    std::jthread probe_;
};

}  // namespace tollbrook
