#pragma once
// The menu bar: File, Edit, Bundle and Help, with their shortcuts and
// enabling rules. Items only choose what to call.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QUndoStack>

#include <functional>
#include <map>

namespace plenwick::app {

class AppModel;

// What the menus call outside the model.
struct CommandHooks {
    std::function<void()> about;
    std::function<void()> moreApps;
    std::function<void()> checkForUpdates;
    std::function<void()> preferences;
    std::function<void()> quit;
    std::function<void()> help;
};

struct AppActions {
    QMenu* file = nullptr;
    QMenu* recent = nullptr;  // File ▸ Open Recent
    QMenu* edit = nullptr;
    QMenu* bundle = nullptr;
    QMenu* preset = nullptr;
    QMenu* help = nullptr;
    // By object name ("newBundle", "exportBundle", "moveUp", ...).
    std::map<QString, QAction*> byName;
    QAction* operator[](const QString& name) const {
        auto it = byName.find(name);
        return it == byName.end() ? nullptr : it->second;
    }
};

// Builds the menus into `bar` and keeps their enabling in step with `model`.
// Edit ▸ Undo and Redo act on the window's own stack (`undo`, which the
// window must hold: lintelworks::setWindowUndoStack).
// `hooks` must outlive the menus; each item reads its hook when chosen.
// Fills File ▸ Open Recent: the project files used last that still exist,
// newest first, then Clear Menu.
void fillRecentMenu(QMenu* menu, AppModel* model);
// The items' texts for those project files: each one's name without its
// extension, and where names repeat, " — " and as many of its last folders
// as tell them apart ("case — 2024", "case — Archive/2024").
QStringList recentMenuTexts(const QStringList& paths);

AppActions buildMenus(QMenuBar* bar, AppModel* model, QUndoStack* undo, const CommandHooks* hooks);

}  // namespace plenwick::app
