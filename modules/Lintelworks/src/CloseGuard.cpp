#include "lintelworks/CloseGuard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>

namespace lintelworks {

CloseGuard& CloseGuard::shared() {
    static CloseGuard* guard = new CloseGuard;  // lives as long as the process
    return *guard;
}

void CloseGuard::install(QWidget* window) {
    if (!window) return;
    main_ = window;
    if (filtered_ == window) return;
    if (filtered_) filtered_->removeEventFilter(this);
    window->installEventFilter(this);
    filtered_ = window;
}

bool CloseGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Close || watched != filtered_) return QObject::eventFilter(watched, event);
    if (approved_) {  // a close this guard started after the check agreed
        approved_ = false;
        return false;
    }
    // The window manager's close button or any other close request: ask.
    if (shouldClose && !shouldClose()) {
        event->ignore();
        return true;
    }
    return false;
}

void CloseGuard::closeApproved(QWidget* window) {
    approved_ = window == filtered_;
    window->close();
    approved_ = false;
}

bool CloseGuard::request(QWidget* window) {
    if (!window) return false;
    const bool ok = !shouldClose || shouldClose();
    if (ok) closeApproved(window);
    return ok;
}

void CloseGuard::closeKeyWindow() {
    QWidget* window = QApplication::activeWindow();
    if (!window) window = main_;
    if (!window) return;
    if (window == main_) {
        request(window);
        return;
    }
    window->close();
    // The guarded window takes the keys again, as the next window would
    // under any window manager (without one, nothing would).
    if (!window->isVisible() && main_ && main_->isVisible()) main_->activateWindow();
}

// ---- WindowReader ------------------------------------------------------------------

WindowReader::WindowReader(std::function<void(QWidget*)> found, QWidget* parent)
    : QWidget(parent), found_(std::move(found)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
    if (parent) QTimer::singleShot(0, this, &WindowReader::refresh);
}

void WindowReader::refresh() {
    if (found_ && parentWidget()) found_(window());
}

bool WindowReader::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        QWidget* now = parentWidget() ? window() : nullptr;
        if (now && now != reported_ && found_) {
            reported_ = now;
            found_(now);
        }
    }
    return handled;
}

void guardsWindowClose(QWidget* content) {
    new WindowReader([](QWidget* window) { CloseGuard::shared().install(window); }, content);
}

}  // namespace lintelworks
