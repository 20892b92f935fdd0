#pragma once
// Completing the name a save panel gave. Linux save panels do not force an
// extension: when the chosen name lacks it, it is appended, and since the
// panel confirmed replacing only the name it showed, replacing an existing
// file under the completed name is confirmed here.
#include <QString>

#include <optional>

#include "app/model/Services.h"

namespace plenwick::app {

// The path to write, or none when the user declined to replace a file.
// `extension` is given without its dot ("plenwick").
std::optional<QString> completeSaveTarget(UiServices& ui, const QString& chosen, const QString& extension);

}  // namespace plenwick::app
