#pragma once
// The desktop's recently-used list ($XDG_DATA_HOME/recently-used.xbel), the
// list file managers and file panels show.
#include <QString>

namespace plenwick::app {

// Adds (or refreshes) `path` with our application as the one that used it.
// Failures are ignored: the list is a convenience.
void addToRecentlyUsed(const QString& path);

}  // namespace plenwick::app
