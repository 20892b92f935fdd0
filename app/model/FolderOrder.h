#pragma once
// The order a file manager shows names in: digits compared by their numeric
// value, letter case ignored ("A1.pdf", "b2.pdf", "b10.pdf"), in the user's
// locale.
#include <QString>
#include <QStringList>

namespace plenwick::app {

// Sorts paths by their last path component, stably (equal names keep their
// order).
void sortByName(QStringList& paths);

// The direct contents of a folder that are files (or links to files), hidden
// ones (dot files) left out, in no particular order; empty when the folder
// cannot be listed.
QStringList folderFiles(const QString& folder);

}  // namespace plenwick::app
