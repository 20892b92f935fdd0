#include "lintelworks/WindowPlacement.h"

#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace lintelworks {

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
    if (const QScreen* screen = owner->screen()) {
        const QRect area = screen->availableGeometry();
        frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() - frame.width() + 1)));
        frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() - frame.height() + 1)));
    }
    window->move(frame.topLeft());
}

}  // namespace lintelworks
