/*
 * Removes documents or a section at once, then pushes a step with two closures: the first puts the
 * record back, the second removes the same ids again. Undo works on the project as it stands at
 * that time, not on an old copy of it. The closures hold the model through a QPointer and do
 * nothing once it is gone.
 */
#include "app/views/SidebarActions.h"

#include <QPointer>

#include "app/model/AppModel.h"
#include "app/model/SidebarRules.h"

namespace plenwick::app {

// The record must be taken before the removal, while the model still holds the documents. The step
// is named by the number recorded, not the ids asked for: three ids with one recorded give "Remove
// Document".
void removeDocumentsUndoably(AppModel* model, UndoStack* undo, const std::set<Uuid>& ids) {
    auto removed = recordDocuments(model->project(), model->sources(), model->missing(), model->titleSuggestions(), ids);
    model->removeDocuments(ids);
    if (!undo || removed.empty()) return;
    QPointer<AppModel> m(model);
    const QString name = removed.size() == 1 ? QStringLiteral("Remove Document") : QStringLiteral("Remove Documents");
    undo->push(
        name,
        [m, removed] {
            if (!m) return;
            // The bytes go back first: the project change schedules a build
            // that takes its copy of the sources at once.
            Sources sources = m->sources();
            std::set<Uuid> missing = m->missing();
            auto suggestions = m->titleSuggestions();
            for (const RemovedDocument& r : removed) {
                // A document already back in the project keeps its present bytes, missing mark and
                // suggestion.
                if (m->project().locate(r.document.id)) continue;
                if (r.bytes) sources[r.document.id] = r.bytes;
                if (r.missing) missing.insert(r.document.id);
                if (r.suggestion) suggestions[r.document.id] = *r.suggestion;
            }
            m->setSources(std::move(sources));
            m->setMissing(std::move(missing));
            m->setProject(restoringDocuments(m->project(), removed));
            // Comes after setProject, because the suggestions are pruned against the project that
            // holds the documents again.
            m->setTitleSuggestions(TitleSuggestions::pruned(suggestions, m->project()));
        },
        [m, ids] {
            if (m) m->removeDocuments(ids);
        });
}

void removeSectionUndoably(AppModel* model, UndoStack* undo, const Uuid& id) {
    // A copy, because recordSection compares the project before and after the removal.
    const BundleProject before = model->project();
    model->removeSection(id);
    const auto removed = recordSection(before, model->project(), id);
    if (!undo || !removed) return;
    QPointer<AppModel> m(model);
    undo->push(
        QStringLiteral("Remove Section"),
        [m, removed] {
            if (m) m->setProject(restoringSection(m->project(), *removed));
        },
        [m, id] {
            if (m) m->removeSection(id);
        });
}

void removeSelectionUndoably(AppModel* model, UndoStack* undo) {
    // Also a copy, so the id passed on by reference stays the same if the removal changes the
    // selection.
    const auto selected = model->selection();
    if (!selected) return;
    if (model->project().locate(*selected))
        removeDocumentsUndoably(model, undo, {*selected});
    else
        removeSectionUndoably(model, undo, *selected);
}

}  // namespace plenwick::app
