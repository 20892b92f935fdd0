/*
 * Builds the right-click menus for one section or one document of the sidebar, reading the project
 * once to decide which entries to show and which to enable. Nothing changes while a menu is built:
 * each entry calls back into the AppModel, or into the undoable removal helpers, when it is
 * triggered. The entries remember the row's id rather than a reference into the project, so they
 * look the row up afresh at that moment. The menu is also the context object of its connections,
 * so they end with it.
 */
#include "app/views/SidebarMenus.h"

#include <QMenu>
#include <QPointer>

#include "app/model/AppModel.h"
#include "app/views/SidebarActions.h"
#include "app/views/SidebarTexts.h"

namespace plenwick::app {

QMenu* sectionMenu(AppModel* model, UndoStack* undo, const Uuid& id, QWidget* parent) {
    // The iterator and the index taken from it serve only while the menu is built; the project may
    // have been replaced by the time an entry is triggered.
    const auto& sections = model->project().sections;
    const auto it = std::find_if(sections.begin(), sections.end(), [&](const BundleSection& s) { return s.id == id; });
    if (it == sections.end()) return nullptr;
    const auto index = it - sections.begin();
    const auto count = static_cast<std::ptrdiff_t>(sections.size());
    // Becomes null if the model is destroyed while the menu still exists, so each entry tests it
    // first. The undo pointer has no such guard and must stay valid as long as the entries can be
    // triggered.
    QPointer<AppModel> m(model);

    auto* menu = new QMenu(parent);
    QObject::connect(menu->addAction(QObject::tr("Rename…")), &QAction::triggered, menu, [m, id] {
        if (m) m->editTitle(id);
    });
    QAction* divider = menu->addAction(QObject::tr("Divider Sheet"));
    divider->setCheckable(true);
    // Set before toggled is connected; the other way round, opening the menu on a section with a
    // divider would already write to the project.
    divider->setChecked(it->divider);
    QObject::connect(divider, &QAction::toggled, menu, [m, id](bool on) {
        if (!m) return;
        // The project is changed on a copy and handed back whole through setProject. If the
        // section has gone in the meantime, the loop finds nothing and the project is not set at
        // all.
        BundleProject p = m->project();
        for (BundleSection& s : p.sections)
            if (s.id == id) {
                s.divider = on;
                m->setProject(std::move(p));
                return;
            }
    });
    menu->addSeparator();
    QAction* up = menu->addAction(QObject::tr("Move Section Up"));
    up->setEnabled(index > 0);
    QObject::connect(up, &QAction::triggered, menu, [m, id] {
        if (m) m->moveSection(id, -1);
    });
    QAction* down = menu->addAction(QObject::tr("Move Section Down"));
    // With three sections, the one at index 2 gives 3 < 3, so the last section cannot move down.
    down->setEnabled(index + 1 < count);
    QObject::connect(down, &QAction::triggered, menu, [m, id] {
        if (m) m->moveSection(id, +1);
    });
    menu->addSeparator();
    QAction* remove = menu->addAction(QObject::tr("Remove Section (keep its documents)"));
    // The object name identifies the entry whatever language its label is translated into.
    remove->setObjectName(QStringLiteral("destructive"));
    QObject::connect(remove, &QAction::triggered, menu, [m, undo, id] {
        if (m) removeSectionUndoably(m, undo, id);
    });
    return menu;
}

QMenu* documentMenu(AppModel* model, UndoStack* undo, const Uuid& id, QWidget* parent) {
    const BundleProject& p = model->project();
    const auto at = p.locate(id);
    if (!at) return nullptr;
    const BundleDocument& doc = p.sections[static_cast<std::size_t>(at->section)].documents[static_cast<std::size_t>(at->document)];
    QPointer<AppModel> m(model);

    auto* menu = new QMenu(parent);
    QObject::connect(menu->addAction(QObject::tr("Rename…")), &QAction::triggered, menu, [m, id] {
        if (m) m->editTitle(id);
    });
    // A suggestion that is already there takes precedence over asking for one. Without it, asking
    // is offered only for a PDF, with suggestions switched on and the AI available; otherwise
    // neither entry appears.
    if (model->suggestedTitle(id)) {
        QObject::connect(menu->addAction(QObject::tr("Use Suggested Title")), &QAction::triggered, menu, [m, undo, id] {
            if (m) m->useSuggestedTitle(id, undo);
        });
    } else if (model->suggestTitles() && model->aiStatus().isAvailable() && doc.kind == SourceKind::pdf) {
        QObject::connect(menu->addAction(QObject::tr("Suggest a Title")), &QAction::triggered, menu, [m, id] {
            if (m) m->suggestTitles({id});
        });
    }
    // Unlike the section entries, these stay enabled for the first and last document too, so
    // moveDocument is also called at the ends.
    QObject::connect(menu->addAction(QObject::tr("Move Up")), &QAction::triggered, menu, [m, id] {
        if (m) m->moveDocument(id, -1);
    });
    QObject::connect(menu->addAction(QObject::tr("Move Down")), &QAction::triggered, menu, [m, id] {
        if (m) m->moveDocument(id, +1);
    });
    if (p.sections.size() >= 2) {
        QMenu* to = menu->addMenu(QObject::tr("Move to Section"));
        for (std::size_t i = 0; i < p.sections.size(); ++i) {
            QAction* item = to->addAction(sidebar::moveToSectionTitle(p.sections[i]));
            item->setData(QString::fromStdString(p.sections[i].id.toString()));
            // The document's own section stays in the list but cannot be chosen: for a document in
            // section 1 of three, entries 0 and 2 are enabled.
            item->setEnabled(static_cast<std::int64_t>(i) != at->section);
            QObject::connect(item, &QAction::triggered, menu, [m, id, i] {
                if (m) m->moveDocumentToSection(id, static_cast<std::int64_t>(i));
            });
        }
    }
    if (model->missing().count(id)) {
        QObject::connect(menu->addAction(QObject::tr("Locate…")), &QAction::triggered, menu, [m, id] {
            if (m) m->locate(id);
        });
    }
    menu->addSeparator();
    QAction* remove = menu->addAction(QObject::tr("Remove from Bundle"));
    remove->setObjectName(QStringLiteral("destructive"));
    QObject::connect(remove, &QAction::triggered, menu, [m, undo, id] {
        if (m) removeDocumentsUndoably(m, undo, {id});
    });
    return menu;
}

}  // namespace plenwick::app
