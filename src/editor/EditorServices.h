#pragma once

#include <platform/MountTable.h>

#include <QString>

class AlertPresenter;
class AppState;
class FileDialogs;
class IconCache;
class LoginsStore;
class NetworkMonitor;
class PersistenceManager;
class ProcessManager;
class SystemBridge;
class UpdaterModel;
class UserDefaults;
class Workspace;

// What the Editor window works with: the sets, the desktop it starts them
// on, and the boxes it asks and tells the user with. The application keeps
// each of them for the life of the process; the Editor's views hand on to
// their parts only what each part uses.
struct EditorServices
{
    LoginsStore &store;
    UserDefaults &defaults;
    AppState &appState;
    ProcessManager &processes;
    SystemBridge &system;
    NetworkMonitor &network;
    Workspace &workspace;
    IconCache &icons;
    UpdaterModel &updates;
    PersistenceManager &persistence; // set files
    FileDialogs &fileDialogs;        // save and open panels (the seam tests answer)
    AlertPresenter &alerts;          // message boxes (the seam tests answer)
    // The mount table where volumes and shares are looked for; tests give
    // one of their own, so a share that hangs on the machine holds none of them.
    QString mountInfoPath = MountTable::defaultPath();
};
