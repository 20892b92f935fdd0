#pragma once
// The one observable object behind the update bar: the update offered now,
// who receives the user's answer, the launcher badge that announces it, and
// the frame of the window in which the user answered.
#include "tollbrook/UpdateBannerLogic.h"

#include <QObject>
#include <QRect>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace tollbrook {

struct UpdateItem;
struct UpdateState;
class UpdateBannerHost;

struct UpdateBannerOffer {
    QString appName;
    QString version;         // as displayed
    QString currentVersion;  // empty when the application gives none
    QString notes;           // plain text, one paragraph or list item per line
    std::optional<QUrl> notesURL;
    UpdateBannerStage stage = UpdateBannerStage::notDownloaded;

    bool hasNotes() const { return !notes.isEmpty() || notesURL.has_value(); }
    std::vector<UpdateBannerAction> actions() const { return UpdateBannerLogic::actions(stage, hasNotes()); }
    bool operator==(const UpdateBannerOffer&) const = default;

    // The offer for a found update.
    static UpdateBannerOffer from(const UpdateItem& item, const UpdateState& state);
};

// The application's launcher badge (its count on a dock or task bar). The
// label is kept here, since no desktop reports it back; each change is sent
// as a com.canonical.Unity.LauncherEntry Update signal on the session bus,
// best effort, for the docks that listen.
class LauncherBadge : public QObject {
    Q_OBJECT
public:
    static LauncherBadge& shared();
    explicit LauncherBadge(bool sendsSignals = true, QObject* parent = nullptr);
    std::optional<QString> label() const { return label_; }
    void setLabel(const std::optional<QString>& label);
signals:
    void labelChanged();

private:
    std::optional<QString> label_;
    bool sendsSignals_;
};

class UpdateBanner : public QObject {
    Q_OBJECT
public:
    // The one banner of the application, made on first use.
    static UpdateBanner& shared();
    explicit UpdateBanner(LauncherBadge* badge = &LauncherBadge::shared(), QObject* parent = nullptr);
    ~UpdateBanner() override;

    const std::optional<UpdateBannerOffer>& offer() const { return offer_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool attachesToWindows() const { return attaches_; }
    void setAttachesToWindows(bool attaches) { attaches_ = attaches; }
    std::optional<QRect> lastFrame() const { return lastFrame_; }
    bool badgeIsOurs() const { return badgeIsOurs_; }
    UpdateBannerHost& host() { return *host_; }
    LauncherBadge& badge() { return *badge_; }

    // Publishes an offer, keeps the handler (dropping an earlier one
    // uncalled), sets the badge, places the bar and announces the update.
    void show(const UpdateBannerOffer& offer, std::function<void(UpdateBannerChoice)> handler);
    // The user's answer: records the window's frame, removes the offer and
    // the bar, clears our badge, and calls the handler last.
    void choose(UpdateBannerChoice choice);
    // The update layer dismissed the update: everything goes, no handler is called.
    void withdraw();

    void setDockBadge();
    void clearDockBadge();
    void announce(const QString& text);
    QString lastAnnouncement() const { return lastAnnouncement_; }

    // The application's display name.
    static QString appName();

    // Opens links (release notes) in the browser; tests replace it.
    std::function<void(const QUrl&)> openURL;

signals:
    void offerChanged();
    void announced(const QString& text);

private:
    void setOffer(const std::optional<UpdateBannerOffer>& offer);

    std::optional<UpdateBannerOffer> offer_;
    bool enabled_ = true;
    bool attaches_ = true;
    std::function<void(UpdateBannerChoice)> handler_;
    std::unique_ptr<UpdateBannerHost> host_;
    std::optional<QRect> lastFrame_;
    bool badgeIsOurs_ = false;
    const bool usesDockBadge_ = true;
    LauncherBadge* badge_;
    QString lastAnnouncement_;
};

}  // namespace tollbrook
