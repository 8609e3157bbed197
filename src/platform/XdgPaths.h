#pragma once

#include <QString>
#include <QStringList>

// The freedesktop base directories, read from the environment at each call so
// that a child process started with the same environment agrees with us.
namespace XdgPaths {

QString home();
QString configHome();   // $XDG_CONFIG_HOME or ~/.config
QString dataHome();     // $XDG_DATA_HOME or ~/.local/share
QString stateHome();    // $XDG_STATE_HOME or ~/.local/state
QString cacheHome();    // $XDG_CACHE_HOME or ~/.cache
QStringList configDirs(); // $XDG_CONFIG_DIRS or /etc/xdg
QStringList dataDirs();   // $XDG_DATA_DIRS or /usr/local/share:/usr/share
QString autostartDir(); // configHome()/autostart

} // namespace XdgPaths
