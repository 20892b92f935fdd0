#pragma once
// The menu entries every application of ours has: Close Window (Ctrl+W),
// placed before the Save group of the File menu, and a Help menu whose first
// item is "<application> Help". Texts in the module's language (English or
// Spanish).
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace lintelworks {

struct CloseWindowAction {
    std::function<void()> run;
    // Closes the active window the ordinary way; nothing without one.
    static CloseWindowAction performClose();
    // Closes through the shared close guard (CloseGuard::closeKeyWindow).
    static CloseWindowAction guarded();
};

struct MenuHelp {
    QString appName;
    QKeySequence shortcut;  // empty for none
    std::function<void()> action;
    // Opens `url` in the default browser.
    static MenuHelp page(const QUrl& url, const QString& appName);
    static MenuHelp make(const QString& appName, QKeySequence shortcut, std::function<void()> action);
};

QString closeWindowTitle();                    // "Close Window"
QString helpTitle(const QString& appName);     // "<appName> Help"

struct MenuBaselineActions {
    QAction* closeWindow = nullptr;
    QMenu* helpMenu = nullptr;  // none without a help
    QAction* help = nullptr;
};

// Adds Close Window to `fileMenu` before `beforeSave` (at the end when
// empty) and, with a help, a Help menu at the end of `bar` whose first item
// runs it. Returns what it added.
MenuBaselineActions addMenuBaseline(QMenuBar* bar, QMenu* fileMenu, QAction* beforeSave, const CloseWindowAction& close,
                                    const std::optional<MenuHelp>& help);

}  // namespace lintelworks
