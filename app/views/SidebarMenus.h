#pragma once
// The context menus of section and document rows. Each function builds and
// returns the menu without opening it; the caller shows it (or a test reads it).
#include "app/model/Services.h"
#include "model/Uuid.h"

class QMenu;
class QWidget;

namespace plenwick::app {

class AppModel;

// Rename…, Divider Sheet (checkable), Move Section Up/Down, Remove Section.
// None when the project has no such section.
QMenu* sectionMenu(AppModel* model, UndoStack* undo, const Uuid& section, QWidget* parent);
// Rename…, Use Suggested Title or Suggest a Title, Move Up/Down, Move to
// Section, Locate…, Remove from Bundle. None when the project has no such document.
QMenu* documentMenu(AppModel* model, UndoStack* undo, const Uuid& document, QWidget* parent);

}  // namespace plenwick::app
