#include "lintelworks/WindowPlacement.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace lintelworks {

namespace {

// The frame's top left corner kept in `area`, the rest as far as it goes.
QRect clampedInto(QRect frame, const QRect& area) {
    frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() - frame.width() + 1)));
    frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() - frame.height() + 1)));
    return frame;
}

// A frame guessed before the window manager has drawn one: a title bar and
// thin borders, about what window managers draw (one that draws more gets
// the window fitted again once its frame is known).
constexpr QMargins guessedFrame(2, 32, 2, 2);

QMargins frameOf(const QWidget* window) {
    const QRect outer = window->frameGeometry(), inner = window->geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

bool framed(const QWidget* window) { return window->frameGeometry() != window->geometry(); }

class ScreenFit : public QObject {
public:
    ScreenFit(QWidget* window, AvailableArea area) : QObject(window), window_(window), area_(std::move(area)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_) return false;
        switch (event->type()) {
        case QEvent::Show:
            // Shown by the program (not a window manager's restore of a
            // minimised window, which keeps its place).
            if (!event->spontaneous()) {
                wanted_ = window_->size();
                centre_ = !placed_ && !window_->testAttribute(Qt::WA_Moved);
                placed_ = true;
                awaitingFrame_ = !framed(window_);
                shown_.start();
                fit(framed(window_) ? frameOf(window_) : guessedFrame);
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Paint:
        case QEvent::WindowActivate:
            // The window manager has framed the window (which changes no
            // geometry of the window's own): fitted again with its real
            // frame, once, if that comes soon after it was shown.
            if (awaitingFrame_ && window_->isVisible() && framed(window_)) {
                awaitingFrame_ = false;
                if (!shown_.hasExpired(frameWaitMs)) fit(frameOf(window_));
            }
            break;
        default: break;
        }
        return false;
    }

private:
    // Fits the size the window had when it was shown (a guessed frame may
    // have taken a little too much) with `frame`.
    void fit(const QMargins& frame) {
        if (window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
        const QRect area = area_ ? area_(window_) : availableArea(window_);
        if (area.isEmpty()) return;
        const QRect fitted =
            fittedGeometry(QRect(window_->geometry().topLeft(), wanted_), frame, window_->minimumSize(), area, centre_);
        if (fitted.size() != window_->size()) window_->resize(fitted.size());
        const QPoint frameCorner = fitted.topLeft() - QPoint(frame.left(), frame.top());
        if (frameCorner == window_->pos() && window_->testAttribute(Qt::WA_Moved)) return;
        if (QWindow* handle = window_->windowHandle(); handle && !framed(window_)) {
            // Placed by its frame's corner: the window manager puts its frame
            // there (the window itself would go there otherwise, its title
            // bar above it, until the frame is known).
            handle->setFramePosition(frameCorner);
            window_->setAttribute(Qt::WA_Moved);
        } else {
            window_->move(frameCorner);
        }
    }

    QPointer<QWidget> window_;
    AvailableArea area_;
    static constexpr qint64 frameWaitMs = 3000;
    QElapsedTimer shown_;
    QSize wanted_;
    bool placed_ = false;
    bool centre_ = false;
    bool awaitingFrame_ = false;
};

}  // namespace

void placeOver(QWidget* window, QWidget* owner) {
    if (!window || !owner || window == owner || !owner->isVisible()) return;
    owner = owner->window();
    window->winId();  // the native window, for the transient hint
    if (QWindow* handle = window->windowHandle()) handle->setTransientParent(owner->windowHandle());
    QRect frame = window->frameGeometry();
    if (!window->isVisible()) {
        // Not framed yet: its size with decorations like the owner's.
        const QRect o = owner->frameGeometry(), inner = owner->geometry();
        const QSize size = window->size().expandedTo(window->minimumSizeHint());
        frame.setSize(size + QSize(o.width() - inner.width(), o.height() - inner.height()));
    }
    frame.moveCenter(owner->frameGeometry().center());
    if (const QScreen* screen = owner->screen()) frame = clampedInto(frame, screen->availableGeometry());
    window->move(frame.topLeft());
}

QRect fittedGeometry(const QRect& client, const QMargins& frame, const QSize& least, const QRect& area, bool centre) {
    const QSize room = area.size().shrunkBy(frame);
    const QSize size = client.size().boundedTo(room).expandedTo(least);
    QRect outer(client.topLeft() - QPoint(frame.left(), frame.top()), size.grownBy(frame));
    if (centre) outer.moveCenter(area.center());
    outer = clampedInto(outer, area);
    return {outer.topLeft() + QPoint(frame.left(), frame.top()), size};
}

QRect availableArea(const QWidget* window) {
    const QScreen* screen = window ? window->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void keepOnScreen(QWidget* window, AvailableArea area) {
    if (window) new ScreenFit(window, std::move(area));
}

}  // namespace lintelworks
