/*
 * Builds the Close Window action and the optional Help menu and connects them to functions the
 * caller supplies. `CloseWindowAction` and `MenuHelp` only carry those functions;
 * `addMenuBaseline` copies them into the actions it creates. The texts are looked up once, when
 * the menus are built, so the language must be settled before that.
 */
#include "lintelworks/MenuBaseline.h"

#include <QApplication>
#include <QDesktopServices>

#include "lintelworks/CloseGuard.h"
#include "lintelworks/PackageLanguage.h"

namespace lintelworks {

CloseWindowAction CloseWindowAction::performClose() {
    return {[] {
        // An ordinary close still sends a close event, so a window the guard is installed on asks
        // its check here too.
        if (QWidget* w = QApplication::activeWindow()) w->close();
    }};
}

CloseWindowAction CloseWindowAction::guarded() {
    return {[] { CloseGuard::shared().closeKeyWindow(); }};
}

MenuHelp MenuHelp::page(const QUrl& url, const QString& appName) {
    return {appName, QKeySequence(), [url] { QDesktopServices::openUrl(url); }};
}

MenuHelp MenuHelp::make(const QString& appName, QKeySequence shortcut, std::function<void()> action) {
    return {appName, std::move(shortcut), std::move(action)};
}

QString closeWindowTitle() { return localized(QStringLiteral("Close Window"), QStringLiteral("Cerrar ventana")); }

QString helpTitle(const QString& appName) {
    return localized(QStringLiteral("%1 Help"), QStringLiteral("Ayuda de %1")).arg(appName);
}

// `fileMenu` must exist, as it owns the new action; `bar` is used only with a help, and without
// one `helpMenu` and `help` stay null.
MenuBaselineActions addMenuBaseline(QMenuBar* bar, QMenu* fileMenu, QAction* beforeSave, const CloseWindowAction& close,
                                    const std::optional<MenuHelp>& help) {
    MenuBaselineActions out;
    out.closeWindow = new QAction(closeWindowTitle(), fileMenu);
    out.closeWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    // Whichever window is active (settings, a catalogue), not only the one
    // holding the menu bar.
    out.closeWindow->setShortcutContext(Qt::ApplicationShortcut);
    out.closeWindow->setObjectName(QStringLiteral("closeWindow"));
    // Copied because the action can outlive `close`, which may be a temporary.
    auto run = close.run;
    QObject::connect(out.closeWindow, &QAction::triggered, out.closeWindow, [run] {
        if (run) run();
    });
    fileMenu->insertAction(beforeSave, out.closeWindow);
    if (help) {
        out.helpMenu = bar->addMenu(localized(QStringLiteral("&Help"), QStringLiteral("A&yuda")));
        out.helpMenu->setObjectName(QStringLiteral("helpMenu"));
        out.help = out.helpMenu->addAction(helpTitle(help->appName));
        out.help->setObjectName(QStringLiteral("help"));
        if (!help->shortcut.isEmpty()) out.help->setShortcut(help->shortcut);
        auto action = help->action;
        QObject::connect(out.help, &QAction::triggered, out.help, [action] {
            if (action) action();
        });
    }
    return out;
}

}  // namespace lintelworks
