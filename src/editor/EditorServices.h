#pragma once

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
};
