#include "AppCommands.h"

#include <QAbstractSpinBox>
#include <QActionGroup>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QUrl>

#include <algorithm>

#include "app/backend/RecentDocuments.h"
#include "app/model/AppModel.h"
#include "app/views/Bindings.h"
#include "app/views/SidebarActions.h"
#include "lintelworks/MenuBaseline.h"
#include "lintelworks/PlainText.h"
#include "lintelworks/WindowUndo.h"

namespace plenwick::app {

namespace {

QAction* add(AppActions& out, QMenu* menu, const QString& name, const QString& text, QKeySequence shortcut,
             std::function<void()> run) {
    auto* action = menu->addAction(text);
    action->setObjectName(name);
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    QObject::connect(action, &QAction::triggered, action, [run = std::move(run)] {
        if (run) run();
    });
    out.byName[name] = action;
    return action;
}

// Menu keys typed in a text field. Qt's fields take a few keys of their own
// on Linux besides the editing keys (Ctrl+E and Ctrl+K, as in a terminal),
// and a menu key they take never reaches the menu. A menu key held with Ctrl
// goes to the menu unless the field edits with it (select all, copy, cut,
// paste, undo, redo); every other key stays the field's.
class MenuKeysInFields : public QObject {
public:
    MenuKeysInFields(QObject* parent, const AppActions& actions) : QObject(parent) {
        for (const auto& [name, action] : actions.byName)
            if (action && !action->shortcut().isEmpty()) actions_ << action;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride) return false;
        if (!qobject_cast<QLineEdit*>(watched) && !qobject_cast<QAbstractSpinBox*>(watched) &&
            !qobject_cast<QTextEdit*>(watched) && !qobject_cast<QPlainTextEdit*>(watched))
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const auto mods = key->modifiers() & ~Qt::KeypadModifier;
        if (!(mods & Qt::ControlModifier) || (mods & (Qt::AltModifier | Qt::MetaModifier))) return false;
        static const int editing[] = {Qt::Key_A, Qt::Key_C, Qt::Key_V, Qt::Key_X, Qt::Key_Y, Qt::Key_Z};
        if (std::find(std::begin(editing), std::end(editing), key->key()) != std::end(editing)) return false;
        if (key->key() < Qt::Key_Space || key->key() > Qt::Key_AsciiTilde) return false;  // Ctrl+arrows, Ctrl+Return…
        const QKeySequence typed(key->keyCombination());
        for (QAction* action : actions_) {
            if (!action || action->shortcut() != typed) continue;
            event->ignore();  // not the field's: the menu's shortcut runs
            return true;
        }
        return false;
    }

private:
    QList<QPointer<QAction>> actions_;
};

}  // namespace

QStringList recentMenuTexts(const QStringList& paths) {
    QStringList texts;
    QList<QStringList> folders;  // each path's folders, outermost first
    for (const QString& path : paths) {
        const QFileInfo info(path);
        texts << info.completeBaseName();
        folders << info.absolutePath().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    }
    // The last folders of a path, `count` of them ("Documents/2024").
    auto tail = [&](qsizetype i, qsizetype count) {
        const QStringList& f = folders[i];
        return f.mid(std::max<qsizetype>(0, f.size() - count)).join(QLatin1Char('/'));
    };
    QStringList out = texts;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        QList<qsizetype> same;
        for (qsizetype j = 0; j < paths.size(); ++j)
            if (texts[j] == texts[i]) same << j;
        if (same.size() < 2) continue;
        // As few folders as tell the projects of one name apart.
        qsizetype deepest = 0;
        for (qsizetype j : same) deepest = std::max(deepest, folders[j].size());
        qsizetype count = 1;
        for (; count < deepest; ++count) {
            QStringList tails;
            for (qsizetype j : same) tails << tail(j, count);
            tails.removeDuplicates();
            if (tails.size() == same.size()) break;
        }
        const QString where = tail(i, count);
        out[i] = texts[i] + QStringLiteral(" \u2014 ") + (where.isEmpty() ? QStringLiteral("/") : where);
    }
    return out;
}

void fillRecentMenu(QMenu* menu, AppModel* m) {
    menu->clear();
    const QStringList paths = recentProjects();
    const QStringList texts = recentMenuTexts(paths);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString& path = paths[i];
        // A file's name as it stands: no mnemonic, markup or hidden characters.
        QAction* open = menu->addAction(
            lintelworks::shownText(texts[i]).replace(QLatin1Char('&'), QStringLiteral("&&")));
        open->setToolTip(lintelworks::plainToolTip(path));
        open->setData(path);
        QObject::connect(open, &QAction::triggered, m, [m, path] {
            if (m->confirmDiscard()) m->openProject(path);
        });
    }
    if (!paths.isEmpty()) menu->addSeparator();
    QAction* clear = menu->addAction(QStringLiteral("Clear Menu"));
    clear->setObjectName(QStringLiteral("clearRecent"));
    clear->setEnabled(!paths.isEmpty());
    QObject::connect(clear, &QAction::triggered, menu, [menu, m] {
        clearRecentProjects();
        fillRecentMenu(menu, m);
    });
}

// Runs the hook as it is when the item is chosen: the application fills some
// in after the menus are built.
static std::function<void()> through(const CommandHooks* hooks, std::function<void()> CommandHooks::*hook) {
    return [hooks, hook] {
        if (hooks->*hook) (hooks->*hook)();
    };
}

AppActions buildMenus(QMenuBar* bar, AppModel* m, QUndoStack* undo, const CommandHooks* hooks) {
    AppActions out;

    // File
    out.file = bar->addMenu(QStringLiteral("&File"));
    add(out, out.file, "newBundle", "New Bundle", QKeySequence(Qt::CTRL | Qt::Key_N), [m] { m->newBundle(); });
    add(out, out.file, "openProject", "Open Project…", QKeySequence(Qt::CTRL | Qt::Key_O), [m] { m->chooseProject(); });
    out.recent = out.file->addMenu(QStringLiteral("Open Recent"));
    out.recent->menuAction()->setObjectName(QStringLiteral("openRecent"));
    QObject::connect(out.recent, &QMenu::aboutToShow, out.recent, [menu = out.recent, m] { fillRecentMenu(menu, m); });
    fillRecentMenu(out.recent, m);
    out.file->addSeparator();
    add(out, out.file, "addDocuments", "Add Documents…", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O),
        [m] { m->chooseDocuments(); });
    add(out, out.file, "addFolder", "Add Folder…", {}, [m] { m->chooseFolder(); });
    add(out, out.file, "addSection", "Add Section", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N),
        [m] { m->addSection(); });
    out.file->addSeparator();
    add(out, out.file, "saveProject", "Save Project", QKeySequence(Qt::CTRL | Qt::Key_S), [m] { m->saveProject(); });
    add(out, out.file, "saveProjectAs", "Save Project As…", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
        [m] { m->saveProjectAs(); });
    out.file->addSeparator();
    add(out, out.file, "exportBundle", "Export Bundle PDF…", QKeySequence(Qt::CTRL | Qt::Key_E),
        [m] { m->exportBundle(); });
    add(out, out.file, "exportIndex", "Export Index as PDF…", {}, [m] { m->exportIndex(); });
    add(out, out.file, "exportCSV", "Export Index as CSV…", {}, [m] { m->exportCSV(); });
    out.file->addSeparator();
    QAction* beforeQuit = add(out, out.file, "quit", "Quit", QKeySequence(Qt::CTRL | Qt::Key_Q), through(hooks, &CommandHooks::quit));
    out.byName["quit"]->setMenuRole(QAction::QuitRole);
    beforeQuit->setShortcutContext(Qt::ApplicationShortcut);  // also from Settings or More Apps

    // Edit
    out.edit = bar->addMenu(QStringLiteral("&Edit"));
    if (undo) {
        // One route: the focused text field's own history first, then the
        // window's stack.
        auto* route = new lintelworks::UndoRoute(bar->window(), bar);
        QAction* u = route->undoAction();
        QAction* r = route->redoAction();
        out.edit->addAction(u);
        out.edit->addAction(r);
        out.byName["undo"] = u;
        out.byName["redo"] = r;
        out.edit->addSeparator();
    }
    add(out, out.edit, "preferences", "Preferences…", QKeySequence(Qt::CTRL | Qt::Key_Comma), through(hooks, &CommandHooks::preferences));

    // Bundle
    out.bundle = bar->addMenu(QStringLiteral("&Bundle"));
    add(out, out.bundle, "rebuild", "Rebuild from Changed Files", QKeySequence(Qt::CTRL | Qt::Key_R),
        [m] { m->refreshDocuments(); });
    out.bundle->addSeparator();
    auto move = [m](int offset) {
        if (!m->selection()) return;
        const Uuid id = *m->selection();
        m->moveDocument(id, offset);
        m->moveSection(id, offset);
    };
    // Ctrl+Alt+arrows switch workspaces on common desktops: Alt+Shift instead.
    add(out, out.bundle, "moveUp", "Move Up", QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Up), [move] { move(-1); });
    add(out, out.bundle, "moveDown", "Move Down", QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Down),
        [move] { move(+1); });
    add(out, out.bundle, "rename", "Rename…", QKeySequence(Qt::CTRL | Qt::Key_Return), [m] {
        if (m->selection()) m->editTitle(*m->selection());
    });
    // Delete: a focused text field takes the key first (it claims it through
    // its shortcut override), so the key never removes while typing.
    add(out, out.bundle, "remove", "Remove", QKeySequence(Qt::Key_Delete), [m, undo] {
        QtUndoStack stack;
        stack.setStack(undo);
        removeSelectionUndoably(m, &stack);
    });
    out.bundle->addSeparator();
    out.preset = out.bundle->addMenu(QStringLiteral("Preset"));
    // The bundle's preset is marked; options changed since leave none marked.
    auto* presets = new QActionGroup(out.preset);
    presets->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const auto& c : EnumTable<Preset>::cases) {
        const Preset p = c.value;
        QAction* item = add(out, out.preset, QStringLiteral("preset.") + QString::fromUtf8(c.raw.data(), c.raw.size()),
                            QString::fromUtf8(c.title.data(), static_cast<qsizetype>(c.title.size())), {},
                            [m, p] { m->applyPreset(p); });
        item->setCheckable(true);
        item->setData(static_cast<int>(p));
        presets->addAction(item);
    }
    add(out, out.bundle, "toggleInspector", "Hide Inspector", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I),
        [m] { m->setInspectorShown(!m->inspectorShown()); });

    // Help, with Close Window in File before Quit (the Linux place for it).
    auto help = lintelworks::MenuHelp::make(QStringLiteral("Plenwick"), {}, through(hooks, &CommandHooks::help));
    auto baseline = lintelworks::addMenuBaseline(bar, out.file, beforeQuit, lintelworks::CloseWindowAction::guarded(),
                                                 help);
    out.byName["closeWindow"] = baseline.closeWindow;
    out.byName["help"] = baseline.help;
    out.help = baseline.helpMenu;
    out.help->addSeparator();
    add(out, out.help, "moreApps", "More Apps…", {}, through(hooks, &CommandHooks::moreApps));
    QAction* checkForUpdates =
        add(out, out.help, "checkForUpdates", "Check for Updates…", {}, through(hooks, &CommandHooks::checkForUpdates));
    // Shown only when the application gives it a check (a build with an update feed).
    QObject::connect(out.help, &QMenu::aboutToShow, checkForUpdates,
                     [hooks, checkForUpdates] { checkForUpdates->setVisible(bool(hooks->checkForUpdates)); });
    out.help->addSeparator();
    add(out, out.help, "about", "About Plenwick", {}, through(hooks, &CommandHooks::about));
    out.byName["about"]->setMenuRole(QAction::AboutRole);

    // Enabling rules.
    auto update = [m, out] {
        const bool hasDocuments = m->project().documentCount() > 0;
        const bool selected = m->selection().has_value();
        for (const char* n : {"exportBundle", "exportIndex", "exportCSV", "rebuild"}) out[n]->setEnabled(hasDocuments);
        for (const char* n : {"moveUp", "moveDown", "rename", "remove"}) out[n]->setEnabled(selected);
        const std::optional<Preset> current = m->project().preset;
        for (QAction* item : out.preset->actions())
            item->setChecked(current && item->data().toInt() == static_cast<int>(*current));
        out["toggleInspector"]->setText(m->inspectorShown() ? QStringLiteral("Hide Inspector")
                                                            : QStringLiteral("Show Inspector"));
    };
    QObject::connect(m, &AppModel::projectChanged, bar, update);
    QObject::connect(m, &AppModel::selectionChanged, bar, update);
    QObject::connect(m, &AppModel::inspectorShownChanged, bar, update);
    // Choosing the preset already marked changes nothing in the model, and
    // the menu would otherwise clear its mark.
    QObject::connect(out.preset, &QMenu::triggered, bar, update);
    update();
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(new MenuKeysInFields(bar, out));
    return out;
}

}  // namespace plenwick::app
