#pragma once
// The desktop's list of recently used files ($XDG_DATA_HOME/recently-used.xbel,
// shared by file managers and file dialogs), where opened and saved projects
// are noted, and the application's own view of it for its Open Recent menu.
#include <QString>
#include <QStringList>

namespace plenwick::app {

// The list's file: $XDG_DATA_HOME, else ~/.local/share, + "/recently-used.xbel".
QString recentlyUsedFile();

// Notes `path` as used now by this application: added, or moved to the top
// when already listed. Failures are ignored (the list is a convenience).
void addRecentDocument(const QString& path);

// The files this application noted, most recently used first, at most `max`,
// leaving out files that no longer exist.
QStringList recentDocuments(int max);

}  // namespace plenwick::app
