#pragma once

#include "WindowRegistry.h"

#include <QObject>
#include <QPointer>

#include <memory>

class AlertFlags;
class AlertPresenter;
class AppDelegate;
class AppState;
class Clock;
class LoginsStore;
class NetworkMonitor;
class PersistenceManager;
class ProcessEnd;
class ProcessManager;
class SystemBridge;
class UpdaterModel;
class UserDefaults;
class Workspace;
class AppleScriptQueue;
class AutostartLoginItemService;
class DBusSessionManager;
class LibsecretStore;
class MonotonicClock;
class SessionBusNames;
class SystemdAppScopes;
class XdgAutostartEntries;
class BridgeScriptRunner;
class CommandActions;
class EditorView;
class EditorAlerts;
class SettingsFileAlerts;
class EditorAlertServices;
class Launcher;
class IconCache;
class LinuxProcessRunner;
class MenuBarExtra;
class MenuCommands;
class ProcessTable;
class RunEndQuit;
struct UpdateCheckResult;
class QSessionManager;
class QWidget;
class SingleInstance;
class TerminationSignals;
class LoginRun;
class VolumeManager;
class WidgetCredentialPrompt;
class WidgetAlertPresenter;
class WidgetFileDialogs;

// The application: owns every shared object for the life of the process
// (each created on first use, and the only place where they are made, each
// given what it uses), declares the windows by identifier, and routes every
// way of quitting through the delegate's rules. The only globals are the log
// and the login run's seconds counter.
class AppShell : public QObject
{
    Q_OBJECT
public:
    // `end`: the end of the process, told what to save and why it ends;
    // none in tests that make shells of their own.
    explicit AppShell(ProcessEnd *end = nullptr, QObject *parent = nullptr);
    ~AppShell() override;

    // Runs the launch sequence; false when this instance must not go on (a
    // redundant login launch, or a second user start handed to the first).
    bool start();

    AppDelegate *appDelegate() { return m_delegate.get(); }
    ProcessManager *processManager();
    SystemBridge *systemBridge();
    NetworkMonitor *networkMonitor();
    LoginsStore *loginsStore();
    UpdaterModel *updaterModel();
    AlertFlags *alertFlags();
    AppState *appState();
    PersistenceManager *persistenceManager();
    WindowRegistry *windows() { return m_windows.get(); }
    AlertPresenter *alerts();
    Workspace *workspace();
    IconCache *iconCache();
    UserDefaults *defaults();
    Clock *clock();

    // Size of the Login window for the current sets and selection.
    int loginWindowWidth();
    int loginWindowHeight();

    void openWindow(WindowId window);
    void dismissWindow(WindowId window);

    // The introduction: a sheet over the Editor when it is open, a window of
    // its own otherwise; one however often it is asked for. AlertFlags::showIntro
    // is up until it closes.
    void showIntroduction();

    // A second start: brings up the window the user works in.
    void reopen(const QString &activationToken = {});
    // Ends every open modal box, as if it was cancelled.
    static void closeModalBoxes();
    // The first step of every end: stops the login run's programs still
    // running (as their time-out would) and keeps what the run learned,
    // then writes the edits and settings still due (and waits for a write
    // under way, within the store's bound).
    void saveWhatIsDue();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void registerWindows();
    void setUpTray();
    bool trayAvailable() const;
    void setUpQuitRoutes();
    void editorWindowCreated(QWidget *window);
    // The application's commands, made once, with the handlers the shell
    // carries out; they show in every menu that offers them.
    CommandActions *commands();
    // The menus made of them: the Editor's menu bar and the Login window's menu.
    MenuCommands *menuCommands();
    void commitData(QSessionManager &manager);
    static void neverRestartFromASavedSession(QSessionManager &manager);
    static void raiseWindow(QWidget *window, const QString &activationToken = {});
    void openLogsFolder();
    // The desktop's startup applications, or the autostart folder; an alert
    // when neither can be shown.
    void openLoginItemsSettings();
    void showUpdateCheckResult(const UpdateCheckResult &result);
    LinuxProcessRunner *processRunner();
    SystemdAppScopes *appScopes();
    SessionBusNames *busNames();
    std::shared_ptr<LibsecretStore> keyring();
    std::shared_ptr<AutostartLoginItemService> loginItemService();

    ProcessEnd *m_end;
    // First, so that they go last: every other object may use them.
    std::unique_ptr<MonotonicClock> m_clock;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<LinuxProcessRunner> m_processRunner;
    std::unique_ptr<SystemdAppScopes> m_appScopes;
    std::unique_ptr<SessionBusNames> m_busNames;
    std::shared_ptr<LibsecretStore> m_keyring;
    std::shared_ptr<AutostartLoginItemService> m_loginItemService;
    std::shared_ptr<XdgAutostartEntries> m_autostartEntries;
    std::unique_ptr<DBusSessionManager> m_sessionManager;
    std::unique_ptr<AppleScriptQueue> m_appleScripts;
    std::unique_ptr<WindowRegistry> m_windows;
    std::unique_ptr<ProcessTable> m_processTable;
    std::unique_ptr<WidgetAlertPresenter> m_alerts;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<Workspace> m_workspace;
    std::unique_ptr<WidgetCredentialPrompt> m_credentialPrompt; // outlives the volume manager
    std::unique_ptr<VolumeManager> m_volumeManager;
    std::unique_ptr<BridgeScriptRunner> m_scriptBridge;
    std::unique_ptr<ProcessManager> m_processManager;
    std::unique_ptr<SystemBridge> m_systemBridge;
    std::unique_ptr<NetworkMonitor> m_networkMonitor;
    std::unique_ptr<LoginsStore> m_loginsStore;
    std::unique_ptr<UpdaterModel> m_updaterModel;
    std::unique_ptr<AlertFlags> m_alertFlags;
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<WidgetFileDialogs> m_fileDialogs;
    std::unique_ptr<PersistenceManager> m_persistenceManager;
    std::unique_ptr<CommandActions> m_commands;
    std::unique_ptr<MenuBarExtra> m_tray;
    std::unique_ptr<MenuCommands> m_menuCommands;
    std::unique_ptr<EditorAlertServices> m_editorAlertServices;
    std::unique_ptr<EditorAlerts> m_editorAlerts;
    std::unique_ptr<SettingsFileAlerts> m_settingsFileAlerts;
    std::unique_ptr<TerminationSignals> m_signals;
    std::unique_ptr<SingleInstance> m_singleInstance;
    // Offered to the windows like the other shared objects; the Login
    // window's countdown runs on an instance of its own.
    std::unique_ptr<LoginRun> m_loginRun; // made with the Login window
    QPointer<RunEndQuit> m_runEndQuit;    // the quit at the run's end, made with it
    std::unique_ptr<Launcher> m_launcher;
    std::unique_ptr<IconCache> m_iconCache;
    QPointer<QWidget> m_introSheet;
    QPointer<EditorView> m_editorView; // the Editor window's content, while there is one
};
