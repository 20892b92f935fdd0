#pragma once
// Puts the update bar into one window of the application and keeps it there
// while an update is offered: a main window (QMainWindow) gets it as a row
// above its content, any other window over the top of its content. The
// window is chosen by UpdateBannerLogic over snapshots of the top-level
// windows, front to back by our own most-recently-activated list. When the
// bar's window closes or is minimised the bar moves on; a window that becomes
// active while no window holds the bar gets it.
#include "tollbrook/UpdateBannerLogic.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <utility>
#include <vector>

class QToolBar;

namespace tollbrook {

class UpdateBanner;
class UpdateBannerView;

class UpdateBannerHost : public QObject {
    Q_OBJECT
public:
    explicit UpdateBannerHost(UpdateBanner& banner);
    ~UpdateBannerHost() override;

    // The update layer's own dialogs carry a mark; they never get the bar.
    static void markAsUpdaterWindow(QWidget* window);
    static bool isUpdaterWindow(const QWidget* window);
    static UpdateWindowCandidate snapshot(const QWidget* window, int id, bool isMain);

    std::vector<std::pair<QWidget*, UpdateWindowCandidate>> candidates() const;
    QWidget* targetWindow() const;

    void attach(QWidget* window);
    void detach();
    void observe();
    void stop();
    void reattach();

    QWidget* window() const { return window_; }
    UpdateBannerView* view() const;
    bool isObserving() const { return observing_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void resizeOverlay();

    UpdateBanner& banner_;
    QPointer<QWidget> window_;
    QPointer<QToolBar> row_;           // the row above a main window's content
    QPointer<UpdateBannerView> view_;  // the bar
    bool overlay_ = false;
    bool observing_ = false;
    std::vector<QPointer<QWidget>> recent_;  // most recently activated first
};

}  // namespace tollbrook
