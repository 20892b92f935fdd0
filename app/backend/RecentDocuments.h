#pragma once
// The desktop's recently-used list ($XDG_DATA_HOME/recently-used.xbel), the
// list file managers and file panels show.
#include <QString>
#include <QStringList>

namespace plenwick::app {

// Adds (or refreshes) `path` with our application as the one that used it.
// Failures are ignored: the list is a convenience. A list that exists and
// cannot be read is left as it is; the list is replaced whole, never written
// over in place.
void addToRecentlyUsed(const QString& path);

// The project files our application used, that still exist, newest first,
// at most `limit`.
QStringList recentProjects(int limit = 10);

// Takes our application's project files off the list (Clear Menu); other
// applications' entries stay.
void clearRecentProjects();

}  // namespace plenwick::app
