#pragma once

class AlertFlags;
class AlertPresenter;
class AppState;
class IconCache;
class Clock;
class FileDialogs;
class LoginsStore;
class NetworkMonitor;
class PersistenceManager;
class ProcessManager;
class SystemBridge;
class UpdaterModel;
class UserDefaults;
class Workspace;

// The shared objects of the application, handed to its windows. Pointers do
// not own: the application shell keeps every object for the life of the
// process. The shell's own objects (its delegate, its window registry) are
// not here: the views below the shell do not reach up to it.
struct AppContext
{
    ProcessManager *processManager = nullptr;
    SystemBridge *systemBridge = nullptr;
    NetworkMonitor *networkMonitor = nullptr;
    LoginsStore *loginsStore = nullptr;
    UpdaterModel *updaterModel = nullptr;
    AlertFlags *alertFlags = nullptr;
    AppState *appState = nullptr;
    PersistenceManager *persistenceManager = nullptr;
    UserDefaults *defaults = nullptr;
    Clock *clock = nullptr;
    Workspace *workspace = nullptr;
    IconCache *iconCache = nullptr; // item icons, one cache for the process
    FileDialogs *fileDialogs = nullptr; // save and open panels (the seam tests answer)
    AlertPresenter *alerts = nullptr;   // message boxes (the seam tests answer)
};
