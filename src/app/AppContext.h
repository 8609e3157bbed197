#pragma once

class AlertFlags;
class AlertPresenter;
class AppDelegate;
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
class WindowRegistry;
class Workspace;

// The shared objects of the application, handed to its windows. Pointers do
// not own: AppShell keeps every object for the life of the process.
struct AppContext
{
    AppDelegate *appDelegate = nullptr;
    ProcessManager *processManager = nullptr;
    SystemBridge *systemBridge = nullptr;
    NetworkMonitor *networkMonitor = nullptr;
    LoginsStore *loginsStore = nullptr;
    UpdaterModel *updaterModel = nullptr;
    AlertFlags *alertFlags = nullptr;
    AppState *appState = nullptr;
    PersistenceManager *persistenceManager = nullptr;
    WindowRegistry *windows = nullptr;
    UserDefaults *defaults = nullptr;
    Clock *clock = nullptr;
    Workspace *workspace = nullptr;
    IconCache *iconCache = nullptr; // item icons, one cache for the process
    FileDialogs *fileDialogs = nullptr; // save and open panels (the seam tests answer)
    AlertPresenter *alerts = nullptr;   // message boxes (the seam tests answer)
};
