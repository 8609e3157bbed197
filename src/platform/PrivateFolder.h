#pragma once

#include <QString>

// Folders only this user may enter (mode 0700), for files that may hold
// secrets: a script's output, the lock of the settings file.
namespace PrivateFolder {

// Creates the folder (mode 0700 from the start) or takes the one that is
// there and makes it 0700. Missing parents are created only when asked.
// Refuses (false, with a reason) a symbolic link, something that is not a
// folder, or a folder of another user.
bool ensure(const QString &path, QString *error = nullptr, bool createParents = false);

// Where the output files of scripts and programs go: $XDG_RUNTIME_DIR/velmora
// when the session has a runtime folder, else $XDG_CACHE_HOME/Velmora/shell-output.
QString shellOutputFolder();

} // namespace PrivateFolder
