#pragma once
// Our software-update layer: reads the update feed, asks the user through a
// user driver (one callback per thing a user interface would show), and
// downloads, verifies and installs per-user single-file installs. Everything
// runs on the main thread; network requests and file work run on one worker
// thread and come back by queued calls. Every reply, cancellation and
// acknowledgement function may be called at most once, on the main thread;
// further calls do nothing.
//
// No network request at launch: scheduled checks (about once a day) start only
// after the user said yes to the permission question, and the first of them
// waits a while after start. A manual check runs any time. Every update cycle
// ends with dismissUpdateInstallation().
#include "tollbrook/UpdateFeed.h"
#include "tollbrook/UpdateVerify.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace quorvane {
class HttpsTransport;
}

namespace tollbrook {

// Reply codes of "update found" and "ready to install".
enum class UpdateReply { skip = 0, install = 1, dismiss = 2 };

struct UpdateState {
    bool userInitiated = false;
    int stage = 0;  // 0 not downloaded, 1 downloaded, 2 installing
};

struct UpdateError {
    QString message;  // shown to the user, in the module's language
};

class UserDriver {
public:
    virtual ~UserDriver() = default;
    virtual void showUpdatePermissionRequest(std::function<void(bool automaticChecks)> reply) = 0;
    virtual void showUserInitiatedUpdateCheck(std::function<void()> cancel) = 0;
    virtual void showUpdateFound(const UpdateItem& item, const UpdateState& state,
                                 std::function<void(UpdateReply)> reply) = 0;
    virtual void showUpdateReleaseNotes(const QByteArray& notes) = 0;
    virtual void showUpdateReleaseNotesFailedToDownload(const UpdateError& error) = 0;
    virtual void showUpdateNotFound(const UpdateError& error, std::function<void()> acknowledgement) = 0;
    virtual void showUpdaterError(const UpdateError& error, std::function<void()> acknowledgement) = 0;
    virtual void showDownloadInitiated(std::function<void()> cancel) = 0;
    virtual void showDownloadDidReceiveExpectedContentLength(std::uint64_t length) = 0;
    virtual void showDownloadDidReceiveDataOfLength(std::uint64_t length) = 0;
    virtual void showDownloadDidStartExtractingUpdate() = 0;
    virtual void showExtractionReceivedProgress(double fraction) = 0;
    virtual void showReadyToInstallAndRelaunch(std::function<void(UpdateReply)> reply) = 0;
    virtual void showInstallingUpdate(bool applicationTerminated, std::function<void()> retryTerminatingApplication) = 0;
    virtual void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledgement) = 0;
    // Optional: brings the update being shown to the front.
    virtual bool implementsUpdateInFocus() const { return false; }
    virtual void showUpdateInFocus() {}
    virtual void dismissUpdateInstallation() = 0;
};

struct UpdaterConfig {
    QString appName;
    QString runningVersion;
    std::optional<QUrl> feedURL;  // https; none: no feed configured
    // Ed25519, 32 bytes each; none: every offer is information only.
    std::vector<QByteArray> publicKeys;
    InstallTarget target;
    QString cacheBase;            // downloads go into <cacheBase>/updates (0700)
    QString settingsFile;         // INI file for the layer's own settings
    std::vector<std::string> extraDownloadHosts;  // hosts a download may be redirected to
    QString extraCaPem;           // unused by the layer itself; tests hand it to their transport
    int askPermissionAtLaunch = 2;          // the launch on which the permission question comes
    int firstScheduledCheckDelayMs = 10 * 60 * 1000;
    qint64 checkIntervalSeconds = 24 * 60 * 60;
    std::function<bool(const QUrl&)> openURL;        // the browser
    // Arranges for the new copy to start once this process is really
    // quitting (never before: a copy started while this one still answers
    // other launches would hand itself over to it and end); false when it
    // cannot be started. Called before quit.
    std::function<bool(const QString&)> relaunch;
    std::function<void()> quit;  // ends this process the application's way (its questions may cancel it)
};

// What a release sets when it is built (the CMake options
// PLENWICK_UPDATE_FEED_URL, PLENWICK_UPDATE_PUBLIC_KEYS and
// PLENWICK_SELF_UPDATING; see the README).
struct UpdateBuildSettings {
    QString feedURL;     // https; empty: no feed, no update checks at all
    QString publicKeys;  // base64, see parsePublicKeys()
    bool selfUpdating = false;
};
UpdateBuildSettings builtInUpdateSettings();
// A feed is built in: the application offers update checks.
bool hasBuiltInFeed();

// How the application quits for an installed update, given by the
// application before the updater is made. `relaunch` takes the new copy's
// program and starts it once quitting has begun and this instance no longer
// answers other launches (or at exit); `quit` quits the application's way,
// with its questions, which may cancel it: the application then says that
// the update is installed and starts with the next launch.
struct ApplicationQuit {
    std::function<bool(const QString& program)> relaunch;
    std::function<void()> quit;
};
void setApplicationQuit(ApplicationQuit quit);

// The application's configuration: name and version from the application
// object, feed, keys and self-updating from the build settings, the install
// kind from $APPIMAGE, $APPDIR and the executable's place (and, for a copy
// outside the home folder, whether a package owns it), folders from the XDG
// locations. Relaunch and quit go through setApplicationQuit's hooks; without
// them the new copy starts when the application is about to quit, and quit
// is QCoreApplication::quit().
UpdaterConfig defaultUpdaterConfig(const UpdateBuildSettings& build = builtInUpdateSettings());

class SoftwareUpdater : public QObject {
    Q_OBJECT
public:
    SoftwareUpdater(UpdaterConfig config, std::shared_ptr<quorvane::HttpsTransport> transport, UserDriver* driver,
                    QObject* parent = nullptr);
    ~SoftwareUpdater() override;

    // Reads the settings and plans the permission question or the next
    // scheduled check; sends nothing. False (with a reason) when the
    // configuration cannot work.
    bool start(QString* error = nullptr);
    // A user-initiated check; while an update is already being shown it is
    // brought to the front instead.
    void checkForUpdates();
    // A scheduled check (also called by the timer).
    void checkInBackground();
    std::optional<QUrl> feedURL() const { return config_.feedURL; }
    bool sessionInProgress() const { return phase_ != Phase::idle; }

    std::optional<bool> automaticChecks() const;
    QString skippedVersion() const;
    const UpdaterConfig& config() const { return config_; }
    int scheduledDelayMs() const;  // -1 when nothing is scheduled

private:
    enum class Phase { idle, checking, offered, downloading, verifying, ready, installing };
    // Why a check brought no items, or a download no verified file.
    enum class FeedProblem { unreachable, unreadable, cancelled };
    enum class DownloadFailure { cancelled, failed, notAllowed, refused, unwritable };
    using FeedOutcome = base::Result<std::vector<UpdateItem>, FeedProblem>;
    // The verified download in the private cache folder.
    using DownloadOutcome = base::Result<QString, DownloadFailure>;
    template <class Result>
    void runOnWorker(std::function<Result(std::stop_token)> work, std::function<void(Result)> done);
    void check(bool userInitiated);
    void feedArrived(bool userInitiated, FeedOutcome outcome);
    void answerFound(const UpdateItem& item, UpdateReply reply);
    void startDownload(const UpdateItem& item);
    void downloaded(const UpdateItem& item, DownloadOutcome outcome);
    void install(const UpdateItem& item, const QString& file);
    void fail(const QString& message);
    void endCycle();
    void scheduleNext();
    void askPermission();
    QVariant setting(const char* key) const;
    void setSetting(const char* key, const QVariant& value);

    UpdaterConfig config_;
    std::shared_ptr<quorvane::HttpsTransport> transport_;
    UserDriver* driver_;
    Phase phase_ = Phase::idle;
    std::uint64_t generation_ = 0;   // bumps with every cycle; stale replies do nothing
    std::int64_t reported_ = 0;      // bytes of the download reported so far
    bool lengthReported_ = false;
    QTimer scheduler_;
    std::jthread worker_;
};

}  // namespace tollbrook
