/*
 * Holds the update on offer together with the handler waiting for the user's choice, and keeps the
 * bar, its host window and the launcher badge in step with them. show() starts an offer; choose()
 * ends it and passes the choice on, while withdraw() ends it in silence. The badge is shared with
 * the rest of the application, so the banner remembers whether the label there is its own before
 * it clears one. Badge changes go out to the desktop as a D-Bus signal.
 */
#include "tollbrook/UpdateBanner.h"

#include "tollbrook/SoftwareUpdate.h"
#include "tollbrook/Texts.h"
#include "tollbrook/UpdateBannerHost.h"
#include "tollbrook/UpdateBannerView.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>

namespace tollbrook {

// ---- offer

UpdateBannerOffer UpdateBannerOffer::from(const UpdateItem& item, const UpdateState& state) {
    UpdateBannerOffer o;
    o.appName = UpdateBanner::appName();
    o.version = item.displayVersion;
    o.currentVersion = QCoreApplication::applicationVersion();
    o.notes = UpdateBannerLogic::notesText(item.description, item.descriptionFormat);
    // The item's own release notes link wins; the full notes link stands in when there is none.
    o.notesURL = item.releaseNotesURL ? item.releaseNotesURL : item.fullReleaseNotesURL;
    // Stage numbers other than 1 and 2 count as not downloaded.
    o.stage = state.stage == 1   ? UpdateBannerStage::downloaded
              : state.stage == 2 ? UpdateBannerStage::installing
                                 : UpdateBannerStage::notDownloaded;
    return o;
}

// ---- launcher badge

LauncherBadge& LauncherBadge::shared() {
    static LauncherBadge* badge = new LauncherBadge(true);  // lives as long as the process
    return *badge;
}

LauncherBadge::LauncherBadge(bool sendsSignals, QObject* parent) : QObject(parent), sendsSignals_(sendsSignals) {}

// Keeps the label and tells the desktop. The launcher protocol carries a number, so "3" is sent as
// count 3 and visible, while a label such as "new", or none at all, is sent as count 0 and hidden.
void LauncherBadge::setLabel(const std::optional<QString>& label) {
    if (label == label_) return;
    label_ = label;
    // Sent before the checks on the bus, so listeners in the process hear of the change even where
    // no D-Bus signal goes out.
    emit labelChanged();
    if (!sendsSignals_) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QString desktopId = QGuiApplication::desktopFileName();
    // The launcher entry is matched by its desktop file. Without a set name, an application called
    // "Demo" becomes "demo.desktop".
    if (desktopId.isEmpty()) desktopId = QCoreApplication::applicationName().toLower();
    if (!desktopId.endsWith(QLatin1String(".desktop"))) desktopId += QLatin1String(".desktop");
    bool numeric = false;
    const qint64 count = label ? label->toLongLong(&numeric) : 0;
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/"), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("count"), numeric ? count : qint64(0));
    properties.insert(QStringLiteral("count-visible"), numeric && label && !label->isEmpty());
    signal << QStringLiteral("application://") + desktopId << properties;
    bus.send(signal);
}

// ---- banner

UpdateBanner& UpdateBanner::shared() {
    static UpdateBanner* banner = new UpdateBanner();  // lives as long as the process
    return *banner;
}

UpdateBanner::UpdateBanner(LauncherBadge* badge, QObject* parent)
    : QObject(parent), host_(std::make_unique<UpdateBannerHost>(*this)), badge_(badge) {
    // Held in a member, so the way links are opened can be replaced.
    openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

UpdateBanner::~UpdateBanner() = default;

void UpdateBanner::setOffer(const std::optional<UpdateBannerOffer>& offer) {
    if (offer == offer_) return;
    offer_ = offer;
    emit offerChanged();
}

// Starts an offer or replaces the current one. The handler of a replaced offer is dropped without
// being called.
void UpdateBanner::show(const UpdateBannerOffer& offer, std::function<void(UpdateBannerChoice)> handler) {
    setOffer(offer);
    handler_ = std::move(handler);
    setDockBadge();
    if (attaches_) {
        // The bar of an earlier offer is taken off before a new one is attached.
        host_->detach();
        host_->observe();
        if (QWidget* window = host_->targetWindow()) host_->attach(window);
    }
    // Comes after the attach, because announce() raises its alert on the bar's view.
    if (usesDockBadge_)
        announce(text("%@ %@ is available. The update bar is at the top of the window.", {offer.appName, offer.version}));
}

// The handler is taken out first and run last, when the offer, bar and badge are already gone. It
// may therefore call show() again without its new offer being wiped by the rest of this method.
void UpdateBanner::choose(UpdateBannerChoice choice) {
    auto handler = std::move(handler_);
    handler_ = nullptr;
    // Read before the host stops, while the bar's window can still be asked for. The update driver
    // uses this frame to place the dialogs that follow an install.
    if (QWidget* w = host_->window())
        lastFrame_ = w->frameGeometry();
    else if (QWidget* target = host_->targetWindow())
        lastFrame_ = target->frameGeometry();
    else
        lastFrame_.reset();
    setOffer(std::nullopt);
    host_->stop();
    clearDockBadge();
    if (handler) handler(choice);
}

void UpdateBanner::withdraw() {
    handler_ = nullptr;
    setOffer(std::nullopt);
    host_->stop();
    clearDockBadge();
}

void UpdateBanner::setDockBadge() {
    if (!usesDockBadge_) return;
    if (const auto label = UpdateBannerLogic::badgeToSet(badge_->label(), UpdateBannerLogic::ourBadge)) {
        badge_->setLabel(*label);
        // Set only when the label was put there from here; clearDockBadge() passes it on to decide
        // whether the label may go.
        badgeIsOurs_ = true;
    }
}

void UpdateBanner::clearDockBadge() {
    if (!usesDockBadge_) return;
    if (UpdateBannerLogic::mayClearBadge(badge_->label(), UpdateBannerLogic::ourBadge, badgeIsOurs_))
        badge_->setLabel(std::nullopt);
    badgeIsOurs_ = false;
}

void UpdateBanner::announce(const QString& text) {
    // Recorded and signalled even when no bar is up to carry the alert.
    lastAnnouncement_ = text;
    emit announced(text);
    // Qt has no announcement request: screen readers hear an alert event on
    // the bar, whose description carries the text.
    if (UpdateBannerView* view = host_->view()) {
        view->setAccessibleDescription(text);
        QAccessibleEvent event(view, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
    }
}

// Tries the display name, then the application name, then the name of the executable.
QString UpdateBanner::appName() {
    const QString display = QGuiApplication::applicationDisplayName();
    if (!display.isEmpty()) return display;
    const QString name = QCoreApplication::applicationName();
    if (!name.isEmpty()) return name;
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

}  // namespace tollbrook
