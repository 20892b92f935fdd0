/*
 * Runs an update from feed check to replaced program file as a chain of phases, with the driver
 * showing each step and answering through callbacks. Fetching, checking and writing happen on one
 * worker thread, which works on captured copies and posts its results back, so the phase and
 * generation change on the object's own thread alone. Each check takes a new generation number,
 * and endCycle takes another, which makes late replies and reports from an earlier cycle harmless.
 * start must succeed before scheduled checks run. The settings file carries the last check, the
 * skipped version and the user's consent between launches.
 */
#include "tollbrook/SoftwareUpdate.h"

#include "quorvane/HttpsTransport.h"
#include "tollbrook/Texts.h"
#include "tollbrook/UpdateBannerLogic.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

#include <type_traits>

#include <unistd.h>

namespace tollbrook {

namespace {

// A function that runs its body at most once, and only while its cycle lasts.
template <class... Args>
std::function<void(Args...)> once(QPointer<QObject> guard, const std::uint64_t* generation, std::uint64_t expected,
                                  std::type_identity_t<std::function<void(Args...)>> body) {
    // The flag is shared because std::function copies its target: a driver may keep several copies
    // of the reply, and using one of them uses up all.
    auto used = std::make_shared<bool>(false);
    return [=](Args... args) {
        // The guard is tested before the generation is read, since the pointer leads into the
        // guarded object and would dangle once that is destroyed. The flag is set before the body
        // runs, so a body that causes the same reply to be called again does not run twice.
        if (*used || !guard || *generation != expected) return;
        *used = true;
        body(args...);
    };
}

}  // namespace

namespace {
std::optional<QUrl> httpsFeed(const QString& text) {
    const QUrl feed(text, QUrl::StrictMode);
    if (text.isEmpty() || !feed.isValid() || feed.scheme() != QLatin1String("https") || feed.host().isEmpty())
        return std::nullopt;
    return feed;
}
}  // namespace

// Applies the same test as defaultUpdaterConfig, so this is true exactly when a configuration made
// from the built-in settings has a feed.
bool hasBuiltInFeed() { return httpsFeed(builtInUpdateSettings().feedURL).has_value(); }

namespace {
ApplicationQuit& applicationQuit() {
    static ApplicationQuit hooks;
    return hooks;
}

// Without the application's own: the program starts as the application is
// about to quit, once.
bool relaunchAtQuit(const QString& program) {
    // True means only that the start is arranged: nothing runs until aboutToQuit, so the caller
    // still has to quit. False, without an application object or a program, tells install to leave
    // the application running.
    auto* app = QCoreApplication::instance();
    if (!app || program.isEmpty()) return false;
    auto started = std::make_shared<bool>(false);
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [program, started] {
        if (*started) return;
        *started = true;
        QProcess::startDetached(program, {});
    });
    return true;
}
}  // namespace

void setApplicationQuit(ApplicationQuit quit) { applicationQuit() = std::move(quit); }

UpdaterConfig defaultUpdaterConfig(const UpdateBuildSettings& build) {
    UpdaterConfig c;
    c.appName = QCoreApplication::applicationName();
    c.runningVersion = QCoreApplication::applicationVersion();
    c.feedURL = httpsFeed(build.feedURL);
    c.publicKeys = parsePublicKeys(build.publicKeys);
    InstallFacts facts;
    facts.appImage = qEnvironmentVariable("APPIMAGE");
    facts.appDir = qEnvironmentVariable("APPDIR");
    // The executable's path comes with its links resolved, so the mount folder must be resolved
    // too before the two can be compared. With a link /a to /b, the executable /b/x would
    // otherwise seem to lie outside /a. A folder that cannot be resolved keeps the path as given.
    if (!facts.appDir.isEmpty()) {
        const QString real = QFileInfo(facts.appDir).canonicalFilePath();
        if (!real.isEmpty()) facts.appDir = real;
    }
    facts.executable = QCoreApplication::applicationFilePath();  // /proc/self/exe, links resolved
    facts.homeDir = QFileInfo(QDir::homePath()).canonicalFilePath();  // as the executable's path is
    if (facts.homeDir.isEmpty()) facts.homeDir = QDir::homePath();
    facts.selfUpdating = build.selfUpdating;
    facts.user = unsigned(::geteuid());
    facts.packageOwns = systemPackageOwns;
    c.target = detectInstallTarget(facts);
    c.cacheBase = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    c.settingsFile = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QLatin1String("/updates.ini");
    c.openURL = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    // The hooks are looked up when the call is made, not when the configuration is built, so hooks
    // set later through setApplicationQuit still count. The two hooks are independent: one that is
    // not set falls back to its default by itself.
    c.relaunch = [](const QString& program) {
        const auto& hooks = applicationQuit();
        return hooks.relaunch ? hooks.relaunch(program) : relaunchAtQuit(program);
    };
    c.quit = [] {
        const auto& hooks = applicationQuit();
        if (hooks.quit)
            hooks.quit();
        else
            QCoreApplication::quit();
    };
    return c;
}

SoftwareUpdater::SoftwareUpdater(UpdaterConfig config, std::shared_ptr<quorvane::HttpsTransport> transport,
                                 UserDriver* driver, QObject* parent)
    : QObject(parent), config_(std::move(config)), transport_(std::move(transport)), driver_(driver) {
    scheduler_.setSingleShot(true);
    connect(&scheduler_, &QTimer::timeout, this, &SoftwareUpdater::checkInBackground);
}

// Blocks until the worker has returned. A fetch is asked to stop through its token, but an
// installation ignores the token, so a replacement under way is finished first.
SoftwareUpdater::~SoftwareUpdater() {
    worker_.request_stop();
    if (worker_.joinable()) worker_.join();
}

// A fresh QSettings for each access means nothing is cached here; in setSetting its destructor
// writes the change out, so the value survives even if the program ends soon after.
QVariant SoftwareUpdater::setting(const char* key) const {
    QSettings s(config_.settingsFile, QSettings::IniFormat);
    return s.value(QLatin1String(key));
}

void SoftwareUpdater::setSetting(const char* key, const QVariant& value) {
    QSettings s(config_.settingsFile, QSettings::IniFormat);
    s.setValue(QLatin1String(key), value);
}

// Three answers: none while the user has not been asked, then yes or no. Callers must keep "none"
// apart from "no", because only "none" leads to the question.
std::optional<bool> SoftwareUpdater::automaticChecks() const {
    const QVariant v = setting("automaticChecks");
    if (!v.isValid()) return std::nullopt;
    return v.toBool();
}

QString SoftwareUpdater::skippedVersion() const { return setting("skippedVersion").toString(); }

// Gives the whole interval the timer was started with, not the time left; -1 when no check is
// scheduled.
int SoftwareUpdater::scheduledDelayMs() const { return scheduler_.isActive() ? scheduler_.interval() : -1; }

bool SoftwareUpdater::start(QString* error) {
    if (!transport_ || !driver_) {
        if (error) *error = QStringLiteral("no transport or user driver");
        return false;
    }
    if (config_.settingsFile.isEmpty()) {
        if (error) *error = QStringLiteral("no settings file");
        return false;
    }
    if (!config_.feedURL) {
        if (error) *error = QStringLiteral("no update feed is configured");
        return false;
    }
    // Launches count only once the configuration has passed the tests above. With
    // askPermissionAtLaunch at 2, the first launch stores 1 and stays quiet, the second stores 2
    // and asks. An unanswered question comes back at the next launch, as the count only grows.
    const int launches = setting("launches").toInt() + 1;
    setSetting("launches", launches);
    const auto allowed = automaticChecks();
    if (!allowed && launches >= config_.askPermissionAtLaunch)
        QTimer::singleShot(0, this, &SoftwareUpdater::askPermission);
    else if (allowed && *allowed)
        scheduleNext();
    return true;
}

// The reply is guarded by hand instead of with once, because consent belongs to no cycle: a check
// that starts or ends while the question is open must not void the answer.
void SoftwareUpdater::askPermission() {
    if (automaticChecks()) return;
    QPointer<QObject> guard(this);
    auto used = std::make_shared<bool>(false);
    driver_->showUpdatePermissionRequest([this, guard, used](bool yes) {
        if (*used || !guard) return;
        *used = true;
        setSetting("automaticChecks", yes);
        if (yes) scheduleNext();
    });
}

void SoftwareUpdater::scheduleNext() {
    // A missing entry reads as 0, which makes the check long overdue.
    const qint64 last = setting("lastCheck").toLongLong();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    qint64 dueMs = (last + config_.checkIntervalSeconds - now) * 1000;
    // With an interval of 86400 s, a check made 80000 s ago is due in 6400000 ms. An overdue one
    // waits for the first-check delay, and a last check in the future, after the clock was set
    // back, waits one interval at most. The delay must not exceed the interval, or std::clamp is
    // undefined.
    dueMs = std::clamp<qint64>(dueMs, config_.firstScheduledCheckDelayMs, qint64(config_.checkIntervalSeconds) * 1000);
    // The timer takes an int, so waits end at 2147483647 ms, about 24.8 days; a 30-day interval is
    // therefore checked after that time.
    scheduler_.start(int(std::min<qint64>(dueMs, std::numeric_limits<int>::max())));
}

template <class Result>
void SoftwareUpdater::runOnWorker(std::function<Result(std::stop_token)> work, std::function<void(Result)> done) {
    // There is one worker at a time: the earlier one is stopped and waited for here, which blocks
    // the calling thread until its work returns.
    worker_.request_stop();
    if (worker_.joinable()) worker_.join();
    // The destructor joins the worker before this object goes, so `this` is a
    // valid context for the queued call; Qt drops the call if the object is
    // destroyed before it runs.
    worker_ = std::jthread([this, work = std::move(work), done = std::move(done)](std::stop_token stop) {
        Result result = work(stop);
        // Work that was stopped never reaches done, so whoever requests the stop has to end the
        // cycle as well. A stop that comes after the result was queued is caught by the generation
        // test in each done function.
        if (stop.stop_requested()) return;
        QMetaObject::invokeMethod(this, [done, result = std::move(result)] { done(result); }, Qt::QueuedConnection);
    });
}

void SoftwareUpdater::checkForUpdates() {
    // While an offer is open, asking again brings that offer forward instead of starting a second
    // check. In the other busy phases the request is dropped.
    if (phase_ == Phase::offered && driver_->implementsUpdateInFocus()) {
        driver_->showUpdateInFocus();
        return;
    }
    if (phase_ != Phase::idle) return;
    check(true);
}

void SoftwareUpdater::checkInBackground() {
    // A cycle is under way, so try again later; the single-shot timer has already fired and would
    // otherwise stay silent. If the last check is overdue, the retry comes after the first-check
    // delay.
    if (phase_ != Phase::idle) {
        scheduleNext();
        return;
    }
    check(false);
}

void SoftwareUpdater::check(bool userInitiated) {
    if (!config_.feedURL || !transport_) return;
    phase_ = Phase::checking;
    // Taken before any callback is made, so that the cancel callback and the result below carry
    // the number of this cycle.
    const std::uint64_t cycle = ++generation_;
    if (userInitiated)
        driver_->showUserInitiatedUpdateCheck(once<>(this, &generation_, cycle, [this] {
            worker_.request_stop();
            endCycle();
        }));
    quorvane::HttpRequest request;
    request.url = config_.feedURL->toString(QUrl::FullyEncoded).toStdString();
    request.maxBody = std::size_t(UpdateFeed::maxBytes);
    request.noCache = true;
    auto transport = transport_;
    runOnWorker<FeedOutcome>(
        [transport, request](std::stop_token stop) -> FeedOutcome {
            const quorvane::HttpResult r = transport->fetch(request, stop);
            if (stop.stop_requested() || (!r && r.error().kind == quorvane::HttpError::Kind::cancelled))
                return FeedProblem::cancelled;
            // A feed over the size cap did come from the server, so it counts as unreadable rather
            // than unreachable, and the user sees the matching message.
            if (!r)
                return r.error().kind == quorvane::HttpError::Kind::bodyTooLarge ? FeedProblem::unreadable
                                                                                 : FeedProblem::unreachable;
            if (r->status == 404 || r->status == 410) return std::vector<UpdateItem>{};  // no feed published: nothing to offer
            if (r->status < 200 || r->status > 299) return FeedProblem::unreachable;
            auto parsed = UpdateFeed::parse(QByteArray::fromStdString(r->body));
            if (!parsed) return FeedProblem::unreadable;
            return std::move(parsed).value();
        },
        [this, cycle, userInitiated](FeedOutcome outcome) {
            if (generation_ == cycle && phase_ == Phase::checking) feedArrived(userInitiated, std::move(outcome));
        });
}

void SoftwareUpdater::feedArrived(bool userInitiated, FeedOutcome outcome) {
    if (!outcome && outcome.error() == FeedProblem::cancelled) return endCycle();
    // An answer that could be read counts as a check even when it offers nothing. A failure leaves
    // the old time, so an overdue background check is retried after the first-check delay. The
    // time must be stored before scheduleNext, which reads it.
    if (outcome) setSetting("lastCheck", QDateTime::currentSecsSinceEpoch());
    if (!userInitiated && automaticChecks().value_or(false)) scheduleNext();
    const std::uint64_t cycle = generation_;
    // The phase stays at checking until the driver acknowledges the message, so no other check can
    // start while it is shown.
    auto ack = once<>(this, &generation_, cycle, [this] { endCycle(); });
    if (!outcome) {
        if (!userInitiated) return endCycle();  // scheduled checks fail silently
        const char* message = outcome.error() == FeedProblem::unreadable ? "The update information could not be read."
                                                                         : "The update server could not be reached.";
        driver_->showUpdaterError({text(message)}, ack);
        return;
    }
    // A skipped version is passed over by the checks made in the background;
    // a check the user asks for offers it again, the way back from Skip.
    const auto offer =
        UpdateFeed::newestOffer(*outcome, config_.runningVersion, userInitiated ? QString() : skippedVersion());
    if (!offer) {
        if (!userInitiated) return endCycle();
        driver_->showUpdateNotFound({text("%@ %@ is the newest version.", {config_.appName, config_.runningVersion})}, ack);
        return;
    }
    phase_ = Phase::offered;
    UpdateItem item = *offer;
    // An update we do not install ourselves is shown as information only: this
    // copy is not ours to replace, or no key could ever verify the download.
    if (config_.target.kind != InstallTarget::singleFile || !item.download || config_.publicKeys.empty())
        item.informationOnly = true;
    // The reply works on this changed copy, so choosing install on an information-only offer opens
    // the browser page and never starts a download.
    driver_->showUpdateFound(item, {userInitiated, 0},
                             once<UpdateReply>(this, &generation_, cycle,
                                               [this, item](UpdateReply reply) { answerFound(item, reply); }));
}

void SoftwareUpdater::answerFound(const UpdateItem& item, UpdateReply reply) {
    switch (reply) {
    case UpdateReply::skip:
        setSetting("skippedVersion", item.version);
        return endCycle();
    case UpdateReply::dismiss:
        return endCycle();
    case UpdateReply::install:
        // This test is also what lets startDownload read item.download without asking whether it
        // is there.
        if (item.informationOnly || !item.download) {
            if (const auto page = UpdateFeed::browserPage(item); page && config_.openURL) config_.openURL(*page);
            return endCycle();
        }
        return startDownload(item);
    }
}

void SoftwareUpdater::startDownload(const UpdateItem& item) {
    phase_ = Phase::downloading;
    reported_ = 0;
    lengthReported_ = false;
    const std::uint64_t cycle = generation_;
    driver_->showDownloadInitiated(once<>(this, &generation_, cycle, [this] {
        worker_.request_stop();
        endCycle();
    }));

    const UpdateDownload download = *item.download;
    quorvane::HttpRequest request;
    request.url = download.url.toString(QUrl::FullyEncoded).toStdString();
    request.allowedHosts = config_.extraDownloadHosts;
    // The feed item's own host is allowed in addition to the configured ones; a redirect to any
    // other ends as notAllowed.
    request.allowedHosts.push_back(download.url.host().toLower().toStdString());
    // The promised length is the cap, so a longer body is cut off during the transfer and reported
    // as refused. A shorter one gets through the fetch and fails the length check in
    // checkDownload.
    request.maxBody = std::size_t(download.length);
    request.stallTimeout = 60;
    request.totalTimeout = 60 * 60;
    SoftwareUpdater* self = this;  // outlives the worker (see runOnWorker)
    request.progress = [self, cycle](std::int64_t received, std::int64_t expected) {
        // Reports are passed to the object's thread and may arrive after the cycle has ended or
        // the phase has moved on, hence the test inside.
        QMetaObject::invokeMethod(
            self, [self, cycle, received, expected] {
                if (self->generation_ != cycle || self->phase_ != Phase::downloading) return;
                if (!self->lengthReported_ && expected > 0) {
                    self->lengthReported_ = true;
                    self->driver_->showDownloadDidReceiveExpectedContentLength(std::uint64_t(expected));
                }
                // The transport reports running totals, the driver wants increments: totals of
                // 1000 and 2500 become 1000 and 1500. A total that does not grow is not passed on.
                if (received > self->reported_) {
                    self->driver_->showDownloadDidReceiveDataOfLength(std::uint64_t(received - self->reported_));
                    self->reported_ = received;
                }
            },
            Qt::QueuedConnection);
    };

    auto transport = transport_;
    const QString version = item.version;
    const std::vector<QByteArray> keys = config_.publicKeys;
    const QString cacheBase = config_.cacheBase;
    const int phaseVerifying = int(Phase::verifying);
    runOnWorker<DownloadOutcome>(
        [=, this](std::stop_token stop) -> DownloadOutcome {
            const quorvane::HttpResult r = transport->fetch(request, stop);
            if (stop.stop_requested() || (!r && r.error().kind == quorvane::HttpError::Kind::cancelled))
                return DownloadFailure::cancelled;
            if (!r && r.error().kind == quorvane::HttpError::Kind::bodyTooLarge)
                return DownloadFailure::refused;  // longer than promised
            if (!r && r.error().kind == quorvane::HttpError::Kind::invalidURL)
                return DownloadFailure::notAllowed;  // sent on to another server, or no https address
            if (!r || r->status < 200 || r->status > 299) return DownloadFailure::failed;
            QMetaObject::invokeMethod(
                self, [self, cycle, phaseVerifying] {
                    if (self->generation_ != cycle || self->phase_ != Phase::downloading) return;
                    self->phase_ = Phase(phaseVerifying);
                    self->driver_->showDownloadDidStartExtractingUpdate();
                },
                Qt::QueuedConnection);
            const QByteArray bytes = QByteArray::fromStdString(r->body);
            // The bytes are checked in memory before anything is written, so a refused download
            // leaves no file behind.
            if (!checkDownload(version, download, bytes, keys)) return DownloadFailure::refused;
            const QString folder = privateCacheFolder(cacheBase);
            const QString file = folder + QLatin1String("/update.bin");
            if (folder.isEmpty() || !replaceFileAtomically(file, bytes).isEmpty()) return DownloadFailure::unwritable;
            // A file newly made by the writer may be executable; the stored download needs to be
            // readable and writable by its owner only.
            QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
            return file;
        },
        [this, cycle, item](DownloadOutcome outcome) {
            if (generation_ == cycle && (phase_ == Phase::downloading || phase_ == Phase::verifying))
                downloaded(item, std::move(outcome));
        });
}

void SoftwareUpdater::downloaded(const UpdateItem& item, DownloadOutcome outcome) {
    if (!outcome) {
        switch (outcome.error()) {
        case DownloadFailure::cancelled:
            return endCycle();
        case DownloadFailure::failed:
            return fail(text("The download could not be completed."));
        case DownloadFailure::notAllowed:
            return fail(text("The download was refused: it comes from a server updates may not come from."));
        case DownloadFailure::refused:
            return fail(text("The downloaded update is not the one that was published, so it was not installed."));
        case DownloadFailure::unwritable:
            return fail(text("The update could not be installed: %@", {QStringLiteral("cache folder")}));
        }
    }
    if (phase_ == Phase::downloading) driver_->showDownloadDidStartExtractingUpdate();
    driver_->showExtractionReceivedProgress(1.0);
    phase_ = Phase::ready;
    const std::uint64_t cycle = generation_;
    const QString file = *outcome;
    driver_->showReadyToInstallAndRelaunch(
        once<UpdateReply>(this, &generation_, cycle, [this, item, file](UpdateReply reply) {
            if (reply == UpdateReply::install) return install(item, file);
            QFile::remove(file);
            if (reply == UpdateReply::skip) setSetting("skippedVersion", item.version);
            endCycle();
        }));
}

void SoftwareUpdater::install(const UpdateItem& item, const QString& file) {
    phase_ = Phase::installing;
    driver_->showInstallingUpdate(false, [] {});
    const QString target = config_.target.path;
    const std::uint64_t cycle = generation_;
    // The worker returns the error sentence, and an empty one means success. The download is
    // removed whether or not the replacement worked, so another attempt starts again from a check.
    runOnWorker<QString>(
        [file, target](std::stop_token) {
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly)) return QStringLiteral("the download is gone");
            const QByteArray bytes = in.readAll();
            in.close();
            QString error = replaceFileAtomically(target, bytes);
            QFile::remove(file);
            return error;
        },
        [this, cycle, item, target](QString error) {
            if (generation_ != cycle || phase_ != Phase::installing) return;
            if (!error.isEmpty()) return fail(text("The update could not be installed: %@", {error}));
            // The skip entry is cleared once an update is in place, so later background checks
            // compare with the running version alone.
            setSetting("skippedVersion", QString());
            // The relaunch is arranged before quitting because the default way waits for the quit
            // signal. If it cannot be arranged, the application keeps running the old program,
            // with the new file in place for the next start.
            const bool relaunched = config_.relaunch && config_.relaunch(target);
            driver_->showUpdateInstalledAndRelaunched(relaunched,
                                                      once<>(this, &generation_, cycle, [this] { endCycle(); }));
            if (relaunched && config_.quit) config_.quit();
        });
}

// Leaves the phase as it is until the message is acknowledged; endCycle then makes room for the
// next check.
void SoftwareUpdater::fail(const QString& message) {
    const std::uint64_t cycle = generation_;
    driver_->showUpdaterError({message}, once<>(this, &generation_, cycle, [this] { endCycle(); }));
}

void SoftwareUpdater::endCycle() {
    // The generation and phase are changed before the driver is told, so a driver that calls back
    // from the dismissal finds an idle updater, and its old replies do nothing.
    ++generation_;  // every reply and progress report of the old cycle is now stale
    phase_ = Phase::idle;
    driver_->dismissUpdateInstallation();
}

}  // namespace tollbrook
