#pragma once
// Removing documents and sections from the bundle without asking, with a
// step on the window's undo stack that brings them back, bytes included.
#include <optional>
#include <set>

#include "app/model/Services.h"
#include "model/Uuid.h"

namespace plenwick::app {

class AppModel;

// AppModel::removeDocuments, undoable on `undo` (nothing registered without one).
void removeDocumentsUndoably(AppModel* model, UndoStack* undo, const std::set<Uuid>& ids);
// AppModel::removeSection, undoable on `undo`.
void removeSectionUndoably(AppModel* model, UndoStack* undo, const Uuid& id);
// AppModel::removeSelection, undoable on `undo`: the Remove command.
void removeSelectionUndoably(AppModel* model, UndoStack* undo);

}  // namespace plenwick::app
