#include "tollbrook/UpdateBannerHost.h"

#include "tollbrook/UpdateBanner.h"
#include "tollbrook/UpdateBannerView.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <cmath>

namespace tollbrook {

namespace {

const char* const updaterMark = "tollbrookUpdaterWindow";
const char* const idProperty = "tollbrookWindowId";

int windowId(const QWidget* w) {
    static int next = 1;
    QVariant id = w->property(idProperty);
    if (!id.isValid()) {
        id = next++;
        const_cast<QWidget*>(w)->setProperty(idProperty, id);
    }
    return id.toInt();
}

bool canBecomeMain(const QWidget* w) {
    const Qt::WindowType type = w->windowType();
    return (type == Qt::Window) && !qobject_cast<const QDialog*>(w);
}

}  // namespace

UpdateBannerHost::UpdateBannerHost(UpdateBanner& banner) : banner_(banner) {
    // The activation order is kept from the start, so that the bar's window
    // can be chosen front to back (the platform gives no stacking order).
    if (qApp) qApp->installEventFilter(this);
}

UpdateBannerHost::~UpdateBannerHost() {
    if (qApp) qApp->removeEventFilter(this);
    // Gone at once: the bar refers to the banner, which goes with us.
    delete row_.data();
    delete view_.data();
}

void UpdateBannerHost::markAsUpdaterWindow(QWidget* window) { window->setProperty(updaterMark, true); }

bool UpdateBannerHost::isUpdaterWindow(const QWidget* window) {
    return window && window->property(updaterMark).toBool();
}

UpdateWindowCandidate UpdateBannerHost::snapshot(const QWidget* w, int id, bool isMain) {
    UpdateWindowCandidate c;
    c.id = id;
    c.isVisible = w->isVisible();
    c.isMiniaturized = w->isMinimized();
    c.isKey = w->isActiveWindow();
    c.isMain = isMain;
    c.canBecomeMain = canBecomeMain(w);
    c.isNormalLevel = !(w->windowFlags() & Qt::WindowStaysOnTopHint);
    c.isSheet = w->parentWidget() && w->windowModality() == Qt::WindowModal;
    c.isPanel = qobject_cast<const QDialog*>(w) || w->windowType() == Qt::Tool || w->windowType() == Qt::Dialog;
    c.isUpdaterWindow = isUpdaterWindow(w);
    c.hasTopArea = qobject_cast<const QMainWindow*>(w) != nullptr;
    // The content's size: what the bar has to fit in (decorations differ
    // between desktops and are not the application's to use).
    c.width = w->width();
    c.height = w->height();
    return c;
}

std::vector<std::pair<QWidget*, UpdateWindowCandidate>> UpdateBannerHost::candidates() const {
    std::vector<QWidget*> order;
    for (const auto& w : recent_)
        if (w && w->isWindow()) order.push_back(w);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop) continue;
        if (std::find(order.begin(), order.end(), w) == order.end()) order.push_back(w);
    }
    // The main window: the front-most visible one that can be main.
    const QWidget* main = nullptr;
    for (QWidget* w : order)
        if (w->isVisible() && !w->isMinimized() && canBecomeMain(w) && !isUpdaterWindow(w)) {
            main = w;
            break;
        }
    std::vector<std::pair<QWidget*, UpdateWindowCandidate>> result;
    for (QWidget* w : order) result.emplace_back(w, snapshot(w, windowId(w), w == main));
    return result;
}

QWidget* UpdateBannerHost::targetWindow() const {
    const auto all = candidates();
    std::vector<UpdateWindowCandidate> snaps;
    for (const auto& [w, c] : all) snaps.push_back(c);
    const auto id = UpdateBannerLogic::pickWindow(snaps);
    if (!id) return nullptr;
    for (const auto& [w, c] : all)
        if (c.id == *id) return w;
    return nullptr;
}

void UpdateBannerHost::attach(QWidget* window) {
    if (!window) return;
    detach();
    auto* view = new UpdateBannerView(banner_);
    const int height = std::max(view->sizeHint().height(), UpdateBannerLogic::minBarHeight);
    view->setMinimumHeight(height);
    view->setMaximumHeight(height);
    if (UpdateBannerLogic::placement(qobject_cast<QMainWindow*>(window) != nullptr) == UpdateBannerPlacement::topArea) {
        auto* main = static_cast<QMainWindow*>(window);
        auto* row = new QToolBar(main);
        row->setObjectName(QStringLiteral("UpdateBannerRow"));
        row->setMovable(false);
        row->setFloatable(false);
        row->setAllowedAreas(Qt::TopToolBarArea);
        row->toggleViewAction()->setVisible(false);
        row->setContextMenuPolicy(Qt::PreventContextMenu);
        row->setStyleSheet(QStringLiteral("QToolBar#UpdateBannerRow { border: 0px; padding: 0px; spacing: 0px; margin: 0px; }"));
        row->layout()->setContentsMargins(0, 0, 0, 0);
        view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->addWidget(view);
        // Above every other toolbar of the top area.
        QToolBar* first = nullptr;
        for (QToolBar* bar : main->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
            if (bar != row && main->toolBarArea(bar) == Qt::TopToolBarArea && !bar->isHidden()) {
                if (!first || bar->y() < first->y() || (bar->y() == first->y() && bar->x() < first->x())) first = bar;
            }
        if (first) {
            main->insertToolBar(first, row);
            main->insertToolBarBreak(first);
        } else {
            main->addToolBar(Qt::TopToolBarArea, row);
        }
        row->show();
        row_ = row;
        overlay_ = false;
    } else {
        view->setParent(window);
        overlay_ = true;
        view_ = view;
        resizeOverlay();
        view->raise();
        view->show();
    }
    view_ = view;
    window_ = window;
    // The bar's buttons join the window's keyboard navigation by being its
    // children; Tab order follows creation.
}

void UpdateBannerHost::resizeOverlay() {
    if (!overlay_ || !view_ || !view_->parentWidget()) return;
    view_->setGeometry(0, 0, view_->parentWidget()->width(), view_->minimumHeight());
}

void UpdateBannerHost::detach() {
    if (row_) {
        if (auto* main = qobject_cast<QMainWindow*>(row_->parentWidget())) {
            main->removeToolBarBreak(row_);  // no-op when none follows it
            main->removeToolBar(row_);
        }
        row_->hide();
        row_->deleteLater();  // the view goes with it; later, as this may run inside the window's own events
    }
    if (view_) {
        view_->hide();
        view_->deleteLater();
    }
    row_ = nullptr;
    view_ = nullptr;
    window_ = nullptr;
    overlay_ = false;
}

UpdateBannerView* UpdateBannerHost::view() const { return view_; }

void UpdateBannerHost::observe() { observing_ = true; }

void UpdateBannerHost::stop() {
    detach();
    observing_ = false;
}

void UpdateBannerHost::reattach() {
    if (!banner_.offer() || window_) return;
    if (QWidget* w = targetWindow()) attach(w);
}

bool UpdateBannerHost::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::WindowActivate && type != QEvent::Hide && type != QEvent::WindowStateChange &&
        type != QEvent::Resize)
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || !w->isWindow()) return false;
    switch (type) {
    case QEvent::WindowActivate: {
        recent_.erase(std::remove_if(recent_.begin(), recent_.end(), [w](const QPointer<QWidget>& p) { return !p || p == w; }),
                      recent_.end());
        recent_.insert(recent_.begin(), w);
        if (observing_ && !window_) reattach();
        break;
    }
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        if (observing_ && window_ == w && (type == QEvent::Hide || w->isMinimized())) {
            detach();
            QTimer::singleShot(0, this, [this] {
                if (observing_) reattach();
            });
        }
        break;
    case QEvent::Resize:
        if (overlay_ && window_ == w) resizeOverlay();
        break;
    default:
        break;
    }
    return false;
}

}  // namespace tollbrook
