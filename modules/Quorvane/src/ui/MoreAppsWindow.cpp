/*
 * Puts the app list view into a fixed-size window and shows one shared instance of it. Closing
 * only hides that window, so the next call brings the same one back with the configuration it was
 * created with; a new one is made only if it has been destroyed.
 */
#include "quorvane/MoreAppsWindow.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

#include "lintelworks/WindowPlacement.h"
#include "quorvane/MoreAppsListView.h"

namespace quorvane {

MoreAppsWindow::MoreAppsWindow(const MoreAppsConfig& config, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      view_(new MoreAppsListView(config, this)) {
    setWindowTitle(MoreAppsTexts::title());
    setObjectName(QStringLiteral("MoreAppsWindow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    setFixedSize(440, 400);
    setAttribute(Qt::WA_DeleteOnClose, false);
}

MoreAppsWindow* showMoreAppsWindow(const MoreAppsConfig& config, QWidget* over) {
    static QPointer<MoreAppsWindow> window;
    const bool created = !window;
    if (created) window = new MoreAppsWindow(config);
    // A window already on screen is not moved. A hidden one goes over the caller's window if that
    // is visible, and otherwise is centred only when new.
    if (over && over->isVisible() && !window->isVisible()) {
        lintelworks::placeOver(window, over);
    } else if (created) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

}  // namespace quorvane
