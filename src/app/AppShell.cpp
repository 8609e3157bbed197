#include "AppShell.h"

#include <core/AlertFlags.h>
#include "AppDelegate.h"
#include <core/AppInfo.h>
#include <core/AppState.h>
#include <core/system/AppMover.h>
#include "AppWindows.h"
#include "ProcessEnd.h"
#include <platform/AutostartLoginItemService.h>
#include <platform/InstallLayout.h>
#include <editor/AddItemsSheet.h>
#include <engine/BridgeScriptRunner.h>
#include <engine/GlobalCounter.h>
#include <core/system/AppleScriptQueue.h>
#include <platform/DBusSessionManager.h>
#include <platform/FileWorkers.h>
#include <platform/GioTrash.h>
#include <platform/HttpUpdateFeed.h>
#include <platform/SessionBusNames.h>
#include <platform/SystemdAppScopes.h>
#include <platform/XdgAutostartEntries.h>
#include <platform/XdgPaths.h>
#include <platform/Clock.h>
#include <core/Constants.h>
#include "EditorAlerts.h"
#include "SettingsFileAlerts.h"
#include <core/IconCache.h>
#include <core/LaunchDetector.h>
#include <platform/DesktopLocationAuthorization.h>
#include <platform/LinuxNetworkStatus.h>
#include <platform/NetworkManagerWifiInfo.h>
#include "Launcher.h"
#include <platform/LinuxProcessRunner.h>
#include <platform/LinuxWorkspace.h>
#include <core/Log.h>
#include <core/LogManager.h>
#include <core/system/LoginManager.h>
#include <app/login/LoginTimeView.h>
#include <app/login/LoginView.h>
#include <app/login/RunEndQuit.h>
#include <core/LoginsStore.h>
#include <core/system/LoginsStoreImportTarget.h>
#include "MenuBarExtra.h"
#include "MenuCommands.h"
#include <engine/NetworkMonitor.h>
#include <core/PersistenceManager.h>
#include <engine/ProcessManager.h>
#include <platform/ProcessTable.h>
#include "SingleInstance.h"
#include <core/system/SoftwareUpdater.h>
#include "StartTrace.h"
#include <core/system/SystemBridge.h>
#include <core/system/SystemInfo.h>
#include <platform/TerminationSignals.h>
#include <engine/LoginRun.h>
#include <core/system/UninstallManager.h>
#include <core/system/UpdaterModel.h>
#include <platform/UserDefaults.h>
#include <engine/VolumeManager.h>
#include <platform/GioVolumeMounter.h>
#include <platform/LibsecretStore.h>
#include <core/VolumePasswords.h>
#include "ThemeIcons.h"
#include "WidgetAlertPresenter.h"
#include "WidgetCredentialPrompt.h"
#include "WidgetFileDialogs.h"
#include "WindowRegistry.h"

#include <core/HandOff.h>
#include <core/Settings.h>
#include <editor/CommandActions.h>
#include <editor/DetailView.h>
#include <editor/EditorView.h>
#include <platform/StartupAppsSettings.h>
#include <settings/AboutView.h>
#include <settings/GeneralSettingsView.h>
#include <settings/IntroSheet.h>
#include <widgets/WaylandWindows.h>
#include <settings/SettingsView.h>

#include <QAction>
#include <QApplication>
#include <QCoroFuture>
#include <QMenu>
#include <QDialog>
#include <QPointer>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QDBusConnection>
#include <QDBusMessage>

#include <unistd.h>

namespace {

// The desktop's notification outlives the process: the one way left to tell
// the user something as it quits (a window would hold the quit). Bounded:
// a notification server that does not answer does not keep the process.
void notifyAtQuit(const AlertRequest &told)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    call << AppInfo::appName() << uint(0) << QStringLiteral("dialog-warning") << told.title << told.message
         << QStringList() << QVariantMap{{QStringLiteral("urgency"), QVariant::fromValue(uchar(2))}} << int(0);
    const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (answer.type() == QDBusMessage::ErrorMessage)
        VLOG(Error, QStringLiteral("The user could not be told on screen (%1): %2").arg(answer.errorMessage(), told.message));
}

} // namespace

namespace {

MachineFacts machineFacts()
{
    const SystemInfo system;
    MachineFacts facts;
    facts.appName = AppInfo::appName();
    facts.version = AppInfo::version();
    facts.systemVersion = system.info.osVersion;
    facts.model = system.info.modelIdentifier;
    facts.cpu = system.info.cpu;
    facts.cpuCount = system.info.cpuCount;
    facts.memoryGB = system.info.memoryGB;
    facts.uptimeSeconds = system.info.bootTime.isValid()
        ? system.info.bootTime.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0
        : 0;
    return facts;
}

QCoro::Task<LoginItemRegistrationOutcome> registerLoginItem(std::shared_ptr<LoginItemService> service,
                                                            UserDefaults *defaults)
{
    LoginManager manager(service.get(), InstallLayout::current(), XdgPaths::autostartDir(), defaults);
    co_return co_await manager.registerLoginItem(QStringLiteral("fr.dovrekin.velmora"));
}

QCoro::Task<AppDelegate::RegistrationOutcome> registerBrisvane(std::shared_ptr<LoginItemService> service,
                                                              UserDefaults *defaults)
{
    const LoginItemRegistrationOutcome outcome = co_await registerLoginItem(std::move(service), defaults);
    switch (outcome.kind) {
    case LoginItemRegistrationOutcome::Kind::Registered:
        co_return AppDelegate::RegistrationOutcome::Registered;
    case LoginItemRegistrationOutcome::Kind::RequiresApproval:
        co_return AppDelegate::RegistrationOutcome::RequiresApproval;
    case LoginItemRegistrationOutcome::Kind::UnsupportedLocation:
        co_return AppDelegate::RegistrationOutcome::UnsupportedLocation;
    case LoginItemRegistrationOutcome::Kind::Failed:
        break;
    }
    co_return AppDelegate::RegistrationOutcome::Failed;
}

// `defaults`: what the settings file's reader said before the file log was
// open (such lines reach only the journal) goes to the file too; the log's
// rotation date is read from there, and a new one kept there, by the one
// writer of the settings file in the process.
QCoro::Task<> configureFileLog(QString header, QPointer<UserDefaults> defaults)
{
    QStringList lines;
    const QStringList settingsReports = defaults->readingReports();
    for (const QString &report : settingsReports)
        lines.append(LogFormat::entryText(report, LogLevel::Error, __FILE__, "UserDefaults", __LINE__));
    const QDateTime lastRotation = Settings::value(*defaults, Settings::lastLogRotationDate);
    const QDateTime rotated = co_await LogManager::shared().configure(header, lines, lastRotation);
    if (rotated.isValid() && defaults)
        Settings::setValue(*defaults, Settings::lastLogRotationDate, rotated);
}

// A request that no session manager took ends nothing: quitting asks again,
// the set forced for it is dropped (the next start is no login it was made
// for), and the user hears why nothing happened.
QCoro::Task<> requestSessionEnd(SystemBridge *bridge, QPointer<AppDelegate> delegate, UserDefaults *defaults,
                                AlertPresenter *alerts, MenuBarExtra::SessionEnd end, QUuid setId, QString setName)
{
    const bool logOut = end == MenuBarExtra::SessionEnd::LogOut;
    const bool accepted = logOut ? co_await bridge->logOut() : co_await bridge->restartWithoutReopeningWindows();
    if (accepted || !delegate)
        co_return;
    delegate->setSessionEndRequested(false);
    // Only the choice made for this request: a newer one stays.
    if (Settings::value(*defaults, Settings::forcedSet) == uuidText(setId)) {
        Settings::remove(*defaults, Settings::forcedSet);
        if (!defaults->sync())
            VLOG(Error, QStringLiteral("The forced set could not be removed from the settings file"));
    }
    VLOG(Default, QStringLiteral("The session did not %1; '%2' is no longer forced for the next login")
                      .arg(logOut ? QStringLiteral("end") : QStringLiteral("restart"), setName));
    AlertRequest alert;
    alert.caption = logOut ? AppShell::tr("Log Out") : AppShell::tr("Restart");
    alert.title = logOut ? AppShell::tr("Could not log out") : AppShell::tr("Could not restart");
    alert.message = (logOut ? AppShell::tr("No session manager of this desktop took the request (Velmora asks those "
                                           "of GNOME, KDE Plasma and Xfce; the log says more).")
                            : AppShell::tr("Neither a session manager of this desktop (GNOME, KDE Plasma, Xfce) nor "
                                           "systemd's logind took the request (the log says more)."))
        + QLatin1Char(' ') + AppShell::tr("The next login chooses its set as usual, not \u201c%1\u201d.").arg(setName);
    alert.warning = true;
    alerts->present(alert, {});
}

// The system's network status, started once the event loop runs: its start
// loads a plug-in and reaches the system bus, and the Login window that shows
// the status must not wait for that. Its first reading comes queued either way.
class LaterStartedNetworkStatus : public NetworkStatus
{
public:
    LaterStartedNetworkStatus()
    {
        connect(&m_status, &NetworkStatus::pathChanged, this, &NetworkStatus::pathChanged);
    }

    void start() override
    {
        QMetaObject::invokeMethod(
            &m_status,
            [this] {
                m_status.start();
                if (!m_status.usesNetworkManager())
                    VLOG(Info, QStringLiteral("NetworkManager is not available; watching the default route instead"));
            },
            Qt::QueuedConnection);
    }

    NetworkPath currentPath() const override { return m_status.currentPath(); }

private:
    LinuxNetworkStatus m_status;
};

// What the Editor's alerts start on the system.
class SystemAlertServices : public EditorAlertServices
{
public:
    SystemAlertServices(SystemBridge *bridge, LoginsStore *store, UserDefaults *defaults,
                        LoginItemService *loginItemService)
        : m_bridge(bridge)
        , m_store(store)
        , m_defaults(defaults)
        , m_loginItemService(loginItemService)
    {
    }

    QCoro::Task<> removeOwnSystemLoginItems() override { co_await m_bridge->removeOwnSystemLoginItems(); }

    QCoro::Task<bool> exportToSystem(QList<LoginItem> items) override
    {
        const SystemExportResult result = co_await m_bridge->exportToSystem(items);
        co_return result.ok();
    }

    QCoro::Task<QStringList> importSystemItems() override
    {
        LoginsStoreImportTarget target(*m_store, *m_defaults);
        const SystemImportResult result = co_await m_bridge->importIntoSelectedSet(target);
        co_return result.leftInPlace;
    }

    QString loginItemsSettingsName() const override { return StartupAppsSettings().placeName(); }

    QCoro::Task<EditorAlerts::UninstallResult> uninstall() override
    {
        GioTrash trash;
        UninstallManager manager(m_loginItemService, &trash, InstallLayout::current(), m_defaults);
        const UninstallResult result = co_await manager.uninstall();
        co_return EditorAlerts::UninstallResult{result.success, result.error};
    }

private:
    SystemBridge *m_bridge;
    LoginsStore *m_store;
    UserDefaults *m_defaults;
    LoginItemService *m_loginItemService;
};

// The services made on first use that need nothing from the shell.
template<typename T>
T *madeOnFirstUse(std::unique_ptr<T> &slot)
{
    if (!slot)
        slot = std::make_unique<T>();
    return slot.get();
}

// The cause the end of the process logs for a quit through the quit rules.
ProcessEnd::Cause quitCause(const QuitOrigin &origin)
{
    if (origin.signalNumber != 0)
        return ProcessEnd::Cause::Signal;
    if (!origin.reason.isEmpty())
        return ProcessEnd::Cause::SessionEnd;
    return ProcessEnd::Cause::Quit;
}

QString quitDetail(const QuitOrigin &origin)
{
    if (origin.signalNumber != 0)
        return QStringLiteral("signal %1%2")
            .arg(origin.signalNumber)
            .arg(origin.sender > 0 ? QStringLiteral(" from pid %1").arg(origin.sender) : QString());
    return origin.label;
}

} // namespace

AppShell::AppShell(ProcessEnd *end, QObject *parent)
    : QObject(parent)
    , m_end(end)
    , m_clock(std::make_unique<MonotonicClock>())
    , m_defaults(std::make_unique<UserDefaults>(UserDefaults::standardFilePath()))
    , m_windows(std::make_unique<WindowRegistry>())
    , m_processTable(std::make_unique<ProcessTable>())
    , m_alerts(std::make_unique<WidgetAlertPresenter>())
{
    const bool loginLaunch = LaunchDetector::isLoginLaunch();
    LogManager::shared();
    // Alerts belong to the Editor while it shows, else to the window in front.
    m_alerts->setParentProvider([this]() -> QWidget * {
        QWidget *editor = m_windows->shownWindow(WindowId::Editor);
        if (editor && editor->isVisible())
            return editor;
        QWidget *active = QApplication::activeWindow();
        return active && m_windows->windows().contains(active) ? active : nullptr;
    });
    m_settingsFileAlerts = std::make_unique<SettingsFileAlerts>(defaults(), m_alerts.get());
    AppDelegate::Services services;
    services.windows = m_windows.get();
    services.alerts = m_alerts.get();
    services.defaults = defaults();
    services.clock = clock();
    services.processes = m_processTable.get();
    services.executablePath = QCoreApplication::applicationFilePath();
    services.pid = ::getpid();
    services.registerLoginItem = [this] { return registerBrisvane(loginItemService(), defaults()); };
    services.configureLog = [this](QString header) { return configureFileLog(std::move(header), defaults()); };
    services.machineFacts = machineFacts;
    services.quitApplication = [] {
        closeModalBoxes();
        // exit(), not quit(): quit() first asks every window to close, and a
        // window that refuses would cancel a quit that is already decided.
        // Queued, so that a quit decided before the event loop runs holds.
        QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    };
    services.trayAvailable = [this] { return trayAvailable(); };
    m_delegate = std::make_unique<AppDelegate>(loginLaunch, services);
    connect(m_delegate.get(), &AppDelegate::windowRequested, this, &AppShell::openWindow);
    connect(m_delegate.get(), &AppDelegate::aboutToTerminate, this, [this] {
        // The one quit route (the menu, a signal, the session's end): a save
        // still due, or a write in flight, is on disk before the process
        // ends, and the log says why it ends.
        const QuitOrigin &origin = m_delegate->quitOrigin();
        if (m_end)
            m_end->quitting(quitCause(origin), quitDetail(origin));
        else
            saveWhatIsDue();
    });
}

AppShell::~AppShell()
{
    if (m_end)
        m_end->setSave({});
    // Work still waiting is ended, not left suspended: its owners cut their
    // waits short, and what waited runs to its end now, while everything it
    // may touch still exists (no event loop runs again). Each round may cut
    // more short: a task that ends frees one waiting for it.
    m_delegate->endPendingWork();
    if (m_processManager)
        m_processManager->endPendingWork();
    // A task that was to go on from the event loop (a queued resume) goes on
    // now: the loop has ended, and the event would be dropped with its object.
    for (int round = 0; round < 100; ++round) {
        QCoreApplication::sendPostedEvents();
        if (!m_clock->resumeCutShortSleeps())
            break;
    }
    QCoreApplication::sendPostedEvents();
    // Windows first: they refer to the shared objects. The introduction is
    // a window of its own while the Editor was never opened.
    delete m_introSheet;
    m_windows.reset();
}

bool AppShell::start()
{
    m_singleInstance = std::make_unique<SingleInstance>();
    // At login nobody waits to be handed over yet: the name on the session bus
    // is claimed once the Login window is shown.
    if (m_delegate->startedByUser() && !m_singleInstance->claim()) {
        // The token the desktop gave this start is the running instance's
        // only way to the focus on Wayland.
        const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
        if (m_singleInstance->askRunningInstanceToReopen(token)) {
            VLOG(Info, QStringLiteral("Velmora already runs; asked it to show its window")
                           + (token.isEmpty() ? QString() : QStringLiteral(" (with this start's activation token)")));
            return false;
        }
        // Without a session bus it cannot be asked; a second editor of the
        // same sets must not start.
        if (m_singleInstance->heldByAnotherProcess()) {
            VLOG(Info, QStringLiteral("Velmora already runs (no session bus to reach it); this start ends"));
            return false;
        }
    }
    connect(m_singleInstance.get(), &SingleInstance::reopenRequested, this, &AppShell::reopen);
    // However the process ends from now on, what is due is written first.
    if (m_end)
        m_end->setSave([this] { saveWhatIsDue(); });

    startTrace("instance checked");
    // At login the window icon waits for the Login window (see there).
    if (m_delegate->startedByUser())
        ThemeIcons::installWindowIcon();
    registerWindows();
    setUpQuitRoutes();
    if (!m_delegate->willFinishLaunching())
        return false;
    startTrace("will finish launching");

    if (m_delegate->startedByUser()) {
        // A set forced from the tray waits for the login it was chosen for,
        // unless its set is gone. The login run applies its own rule.
        MenuBarExtra::dropForcedSetOfNoSet(defaults(), loginsStore()->loginSets());
        connect(loginsStore(), &LoginsStore::loginSetsChanged, this, [this] {
            MenuBarExtra::dropForcedSetOfNoSet(defaults(), loginsStore()->loginSets());
        });
    }
    // At login the tray waits until the Login window is shown.
    if (m_delegate->startedByUser())
        setUpTray();

    processManager();
    startTrace("process manager");
    m_launcher = std::make_unique<Launcher>(m_delegate.get(), processManager(), m_scriptBridge.get(), m_windows.get(),
                                            clock());
    m_launcher->appear();
    startTrace("launcher opened its window");
    if (!m_delegate->startedByUser()) {
        QTimer::singleShot(0, this, [this] {
            setUpTray();
            m_singleInstance->claim();
        });
    }
    QTimer::singleShot(0, m_delegate.get(), &AppDelegate::didFinishLaunching);
    return true;
}

IconCache *AppShell::iconCache()
{
    return madeOnFirstUse(m_iconCache);
}

UserDefaults *AppShell::defaults()
{
    return m_defaults.get();
}

Clock *AppShell::clock()
{
    return m_clock.get();
}

LinuxProcessRunner *AppShell::processRunner()
{
    return madeOnFirstUse(m_processRunner);
}

SystemdAppScopes *AppShell::appScopes()
{
    return madeOnFirstUse(m_appScopes);
}

SessionBusNames *AppShell::busNames()
{
    return madeOnFirstUse(m_busNames);
}

std::shared_ptr<LibsecretStore> AppShell::keyring()
{
    if (!m_keyring)
        m_keyring = std::make_shared<LibsecretStore>();
    return m_keyring;
}

std::shared_ptr<AutostartLoginItemService> AppShell::loginItemService()
{
    if (!m_loginItemService)
        m_loginItemService = std::make_shared<AutostartLoginItemService>();
    return m_loginItemService;
}

Workspace *AppShell::workspace()
{
    if (!m_workspace)
        m_workspace = std::make_unique<LinuxWorkspace>(QStringLiteral("/proc"), appScopes(), busNames());
    return m_workspace.get();
}

ProcessManager *AppShell::processManager()
{
    if (!m_processManager) {
        m_credentialPrompt = std::make_unique<WidgetCredentialPrompt>();
        GioVolumeMounter::Options mountOptions;
        mountOptions.prompt = m_credentialPrompt.get();
        mountOptions.secrets = keyring().get();
        mountOptions.clock = clock();
        m_volumeManager = std::make_unique<VolumeManager>(std::make_shared<GioVolumeMounter>(mountOptions), clock());
        m_scriptBridge = std::make_unique<BridgeScriptRunner>(systemBridge(), processRunner());
        ProcessManager::Dependencies dependencies;
        dependencies.clock = clock();
        dependencies.workspace = workspace();
        dependencies.defaults = defaults();
        dependencies.counter = &GlobalCounter::shared();
        dependencies.volumes = m_volumeManager.get();
        dependencies.processRunner = processRunner();
        m_processManager = std::make_unique<ProcessManager>(dependencies);
        connect(m_processManager.get(), &ProcessManager::handOffFailed, this,
                [this](const QString &what, const QString &target, const QString &reason) {
                    HandOff::report(m_alerts.get(), what, target, reason);
                });
    }
    return m_processManager.get();
}

SystemBridge *AppShell::systemBridge()
{
    if (!m_systemBridge) {
        m_autostartEntries = std::make_shared<XdgAutostartEntries>();
        m_sessionManager = std::make_unique<DBusSessionManager>();
        m_appleScripts = std::make_unique<AppleScriptQueue>(*processRunner());
        SystemBridge::Services services;
        services.autostart = m_autostartEntries;
        services.runner = processRunner();
        services.session = m_sessionManager.get();
        services.appleScriptQueue = m_appleScripts.get();
        services.scopes = appScopes();
        services.clock = clock();
        m_systemBridge = std::make_unique<SystemBridge>(services);
    }
    return m_systemBridge.get();
}

NetworkMonitor *AppShell::networkMonitor()
{
    if (!m_networkMonitor)
        m_networkMonitor = std::make_unique<NetworkMonitor>(std::make_unique<LaterStartedNetworkStatus>(),
                                                            std::make_unique<NetworkManagerWifiInfo>(),
                                                            std::make_unique<DesktopLocationAuthorization>());
    return m_networkMonitor.get();
}

LoginsStore *AppShell::loginsStore()
{
    if (!m_loginsStore) {
        m_loginsStore = std::make_unique<LoginsStore>(*defaults(), *clock());
        // A password in a volume's address (stored by an earlier version,
        // typed or imported) goes to the keyring; the address is kept without it.
        // One the keyring does not take stays in memory for this session,
        // and the Editor says so.
        std::shared_ptr<SecretStore> keyring = this->keyring();
        LoginsStore *store = m_loginsStore.get();
        QPointer<AlertFlags> flags(alertFlags());
        const auto notStored = [flags](const QString &name) {
            if (flags)
                flags->addPasswordNotStored(name);
        };
        moveVolumePasswordsToKeyring(store, keyring, notStored);
        connect(store, &LoginsStore::loginSetsChanged, store, [store, keyring, notStored] {
            QTimer::singleShot(0, store, [store, keyring, notStored] { moveVolumePasswordsToKeyring(store, keyring, notStored); });
        });
    }
    return m_loginsStore.get();
}

UpdaterModel *AppShell::updaterModel()
{
    if (!m_updaterModel) {
        UpdaterModel::Options options;
        options.feed = std::make_unique<HttpUpdateFeed>();
        options.defaults = defaults();
        m_updaterModel = std::make_unique<UpdaterModel>(std::move(options));
        // The checker has no windows of its own: a check the user asked for
        // answers in a message box.
        if (SoftwareUpdater *updater = m_updaterModel->updater()) {
            connect(updater, &SoftwareUpdater::checkFinished, this,
                    [this](UpdateCheckKind kind, const UpdateCheckResult &result) {
                        if (kind == UpdateCheckKind::UserInitiated)
                            showUpdateCheckResult(result);
                    });
        }
    }
    return m_updaterModel.get();
}

AlertFlags *AppShell::alertFlags()
{
    return madeOnFirstUse(m_alertFlags);
}

AppState *AppShell::appState()
{
    return madeOnFirstUse(m_appState);
}

PersistenceManager *AppShell::persistenceManager()
{
    if (!m_persistenceManager) {
        if (!m_fileDialogs)
            m_fileDialogs = std::make_unique<WidgetFileDialogs>(
                [this] { return m_windows->shownWindow(WindowId::Editor); });
        m_persistenceManager = std::make_unique<PersistenceManager>(*m_fileDialogs);
        m_persistenceManager->setAlerts(m_alerts.get());
    }
    return m_persistenceManager.get();
}

AlertPresenter *AppShell::alerts()
{
    return m_alerts.get();
}

int AppShell::loginWindowWidth()
{
    return loginWindowSize(*loginsStore()).width();
}

int AppShell::loginWindowHeight()
{
    return loginWindowSize(*loginsStore()).height();
}

void AppShell::openWindow(WindowId window)
{
    m_windows->open(window);
}

void AppShell::dismissWindow(WindowId window)
{
    m_windows->dismiss(window);
}

void AppShell::registerWindows()
{
    m_windows->registerWindow(WindowId::Editor, [this] {
        auto *editor = new EditorWindow;
        const EditorServices services{
            .store = *loginsStore(),
            .defaults = *defaults(),
            .appState = *appState(),
            .processes = *processManager(),
            .system = *systemBridge(),
            .network = *networkMonitor(),
            .workspace = *workspace(),
            .icons = *iconCache(),
            .updates = *updaterModel(),
            .persistence = *persistenceManager(),
            .fileDialogs = *m_fileDialogs, // made with the set files, just above
            .alerts = *alerts(),
        };
        auto *view = new EditorView(services, commands(), editor);
        m_editorView = view;
        connect(view, &EditorView::introductionRequested, this, &AppShell::showIntroduction);
        view->detailView()->setFootnote(new LoginTimeView(defaults()));
        view->detailView()->setAddSources(AddItemsSheet::Sources::standard);
        connect(view, &EditorView::loginItemsSettingsRequested, this, &AppShell::openLoginItemsSettings);
        // Closing the Editor is the user's "done": what is due is written now,
        // not a moment later, as the quit that may follow would.
        connect(editor, &EditorWindow::closing, this, [this] { loginsStore()->flush(); });
        editor->setCentralWidget(view);
        editorWindowCreated(editor);
        return editor;
    });
    m_windows->registerWindow(WindowId::Settings, [this] {
        auto *settings = new SettingsWindow;
        auto *view = new SettingsView(*defaults(), *loginsStore(), *workspace(), *updaterModel());
        connect(view, &SettingsView::menuBarIconChanged, this, [this](bool menuBarIcon) {
            m_delegate->setActivationPolicy(menuBarIcon ? AppDelegate::ActivationPolicy::Accessory
                                                        : AppDelegate::ActivationPolicy::Regular);
        });
        view->generalPane()->setTrayCheck([this] { return trayAvailable(); });
        settings->setContent(view, view->tallestHeight());
        return settings;
    });
    m_windows->registerWindow(WindowId::About, [this] {
        auto *about = new AboutWindow;
        auto *view = new AboutView(workspace(), defaults());
        connect(view, &AboutView::dismissRequested, about, &QWidget::close);
        about->setContent(view);
        return about;
    });
    m_windows->registerWindow(WindowId::Login, [this] {
        startTrace("creating the Login window");
        // What the Login window reads, and no more: the updater and the set
        // files are made when something asks for them, after the window.
        ProcessManager &engine = *processManager();
        systemBridge();
        NetworkMonitor &network = *networkMonitor();
        LoginsStore &store = *loginsStore();
        if (!m_loginRun) {
            m_loginRun = std::make_unique<LoginRun>(engine, store, network, *clock(), *defaults());
            m_runEndQuit = quitWhenLoginRunEnds(*m_loginRun, *m_delegate, *clock(),
                                                {&engine, m_credentialPrompt->openWindows(), m_alerts->openBoxes()});
        }
        startTrace("shared objects");
        auto *login = new LoginView(*m_loginRun, engine, store, network, *defaults(), *clock(), *workspace(),
                                    *m_delegate, m_windows.get(), &GlobalCounter::shared());
        startTrace("Login window created");
        login->setSizeProvider([this] { return loginWindowSize(*loginsStore()); });
        // The commands and the window icon wait until the window is on screen.
        connect(
            login, &LoginView::firstShown, login,
            [this, login] {
                if (QGuiApplication::windowIcon().isNull())
                    ThemeIcons::installWindowIcon();
                menuCommands()->fillApplicationMenu(login->menu(), login);
            },
            Qt::QueuedConnection);
        centreOnScreen(login);
        // It closes by itself a moment after its run: its alerts stay.
        WidgetAlertPresenter::keepBoxesWhenClosing(login);
        return login;
    });
}

void AppShell::showIntroduction()
{
    // Other alerts of the Editor wait while it is up.
    alertFlags()->setShowIntro(true);
    if (m_introSheet) {
        // Still unanswered, perhaps hidden with a closed Editor.
        m_introSheet->show();
        m_introSheet->raise();
        m_introSheet->activateWindow();
        return;
    }
    LoginItemHooks hooks;
    hooks.service = loginItemService();
    hooks.registerLoginItem = [this] { return registerLoginItem(loginItemService(), defaults()); };
    hooks.openLoginItemsSettings = [this] { openLoginItemsSettings(); };
    hooks.loginItemEnabled = [this] { m_delegate->setLoginItemNeedsApproval(false); };
    // A sheet of the Editor when it is open; a window of its own otherwise.
    QWidget *editor = m_windows->window(WindowId::Editor);
    auto *sheet = new IntroSheet(defaults(), hooks, editor);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this] { alertFlags()->setShowIntro(false); });
    m_introSheet = sheet;
    // Asked for while the Editor is being shown, a sheet mapped at once would
    // reach the screen before its Editor: a window manager then stacks the
    // Editor above it and gives it the focus, and without one the Editor
    // simply covers it. So the sheet waits for its Editor, then takes the
    // front and the focus once it is on screen itself.
    whenExposed(editor, sheet, [sheet] {
        sheet->open();
        whenExposed(sheet, sheet, [sheet] {
            sheet->raise();
            sheet->activateWindow();
        });
    });
}

CommandActions *AppShell::commands()
{
    if (m_commands)
        return m_commands.get();
    m_commands = std::make_unique<CommandActions>(loginsStore(), alertFlags(), persistenceManager());
    using Command = CommandActions::Command;
    const auto on = [this](Command command, auto handler) {
        connect(m_commands->action(command), &QAction::triggered, this, handler);
    };
    on(Command::About, [this] {
        openWindow(WindowId::About);
        // Once more a moment later: a window manager may still be placing it.
        // (Not on Wayland: the compositor places it, and a second request
        // would map it anew.)
        if (!WaylandWindows::active())
            QTimer::singleShot(100, this, [this] { raiseWindow(m_windows->shownWindow(WindowId::About)); });
    });
    on(Command::Settings, [this] { openWindow(WindowId::Settings); });
    on(Command::ShowIntroduction, [this] { showIntroduction(); });
    on(Command::Quit, [this] { m_delegate->requestQuit(QuitOrigin::internal(QStringLiteral("menu"))); });
    on(Command::CheckForUpdates, [this] {
        if (SoftwareUpdater *updater = updaterModel()->updater())
            updater->checkForUpdates();
    });
    on(Command::Help, [this] {
        const QUrl faq = Constants::faqURL(*defaults());
        if (const OpenResult opened = workspace()->openUrl(faq); !opened.ok)
            HandOff::report(m_alerts.get(), tr("the help page"), faq.toString(), opened.error);
    });
    on(Command::LogsFolder, [this] { openLogsFolder(); });
    return m_commands.get();
}

MenuCommands *AppShell::menuCommands()
{
    if (!m_menuCommands) {
        m_menuCommands = std::make_unique<MenuCommands>(m_delegate->startedByUser(), loginsStore(), commands());
        connect(m_menuCommands.get(), &MenuCommands::applicationMenuAboutToShow, this, [this] {
            commands()->action(CommandActions::Command::CheckForUpdates)->setEnabled(updaterModel()->updater());
        });
    }
    return m_menuCommands.get();
}

void AppShell::editorWindowCreated(QWidget *window)
{
    auto *editor = static_cast<EditorWindow *>(window);
    connect(editor, &EditorWindow::appeared, this, [this, editor] {
        appState()->setEditorWindowOpen(true);
        // An alert opened before its Editor reaches the screen would end up
        // behind it.
        whenExposed(editor, editor, [this, editor] {
            if (m_editorAlerts && editor->isVisible())
                m_editorAlerts->setEditorOpen(true);
        });
    });
    connect(editor, &EditorWindow::disappeared, this, [this] {
        appState()->setEditorWindowOpen(false);
        if (m_editorAlerts)
            m_editorAlerts->setEditorOpen(false);
    });

    menuCommands()->attach(editor->menuBar());

    if (!m_editorAlerts) {
        m_editorAlertServices = std::make_unique<SystemAlertServices>(systemBridge(), loginsStore(), defaults(),
                                                                      loginItemService().get());
        m_editorAlerts = std::make_unique<EditorAlerts>(m_delegate.get(), alertFlags(), loginsStore(), m_alerts.get(),
                                                        clock(), m_editorAlertServices.get());
        connect(m_editorAlerts.get(), &EditorAlerts::startupAppsSettingsRequested, this, &AppShell::openLoginItemsSettings);
        connect(m_editorAlerts.get(), &EditorAlerts::moveToApplicationsRequested, this, [this] {
            AppMover::Hooks hooks = AppMover::Hooks::standard();
            hooks.terminate = [this] { m_delegate->requestQuit(QuitOrigin::internal(QStringLiteral("move"))); };
            AppMover mover(InstallLayout::current(), InstallLayout::applicationsFolder(), hooks);
            mover.moveToApplicationsFolder();
        });
        connect(m_editorAlerts.get(), &EditorAlerts::quitRequested, this,
                [this] { m_delegate->requestQuit(QuitOrigin::internal(QStringLiteral("move alert"))); });
    }
}

void AppShell::showUpdateCheckResult(const UpdateCheckResult &result)
{
    AlertRequest alert;
    switch (result.kind) {
    case UpdateCheckResult::Kind::UpdateFound: {
        const AppcastItem item = result.item.value_or(AppcastItem{});
        alert.title = tr("A new version of %1 is available").arg(AppInfo::appName());
        alert.message = tr("%1 %2 is available; you have %3.")
                            .arg(AppInfo::appName(), item.displayVersion, AppInfo::version());
        if (item.link.isValid()) {
            alert.buttons = {{tr("Open Release Page"), AlertAnswer::Open, AlertButton::Role::Default},
                             {tr("Later"), AlertAnswer::Later, AlertButton::Role::Cancel}};
        }
        const QUrl link = item.link;
        m_alerts->present(alert, [this, link](AlertAnswer answer) {
            if (answer == AlertAnswer::Open && link.isValid())
                workspace()->openUrl(link);
        });
        return;
    }
    case UpdateCheckResult::Kind::NoUpdate:
        alert.title = tr("You're up to date!");
        alert.message = tr("%1 %2 is currently the newest version available.").arg(AppInfo::appName(), AppInfo::version());
        break;
    case UpdateCheckResult::Kind::Failed:
    case UpdateCheckResult::Kind::Refused:
        alert.title = tr("Update Error!");
        alert.message = result.error.description;
        alert.warning = true;
        break;
    }
    m_alerts->present(alert, {});
}

void AppShell::openLogsFolder()
{
    const QString folder = LogManager::shared().logDirectory();
    workspace()->showFolder(folder, [alerts = m_alerts.get(), folder](const OpenResult &result) {
        if (!result.ok)
            HandOff::report(alerts, tr("the log folder"), folder, result.error);
    });
}

void AppShell::openLoginItemsSettings()
{
    QString error;
    if (loginItemService()->openLoginItemsSettings(&error))
        return;
    // The desktop's startup applications tool, else the autostart folder.
    const QString place = StartupAppsSettings().placeName();
    const QString what = place == QLatin1String("Autostart Folder") ? tr("the autostart folder") : place;
    HandOff::report(m_alerts.get(), what, XdgPaths::autostartDir(), error);
}

void AppShell::setUpTray()
{
    m_tray = std::make_unique<MenuBarExtra>(appState(), loginsStore(), defaults(), clock(), commands());
    connect(m_tray.get(), &MenuBarExtra::editorRequested, this, [this] {
        openWindow(WindowId::Editor);
        raiseWindow(m_windows->workWindow());
    });
    connect(m_tray.get(), &MenuBarExtra::closeEditorRequested, this, [this] { dismissWindow(WindowId::Editor); });
    connect(m_tray.get(), &MenuBarExtra::setRequested, this, [this](int index) {
        if (!m_editorView)
            return;
        m_editorView->showSet(index);
        VLOG(Info, QStringLiteral("The tray's menu chose set %1 in the Editor").arg(index + 1));
    });
    connect(m_tray.get(), &MenuBarExtra::activationRequested, this, [this] { raiseWindow(m_windows->workWindow()); });
    connect(m_tray.get(), &MenuBarExtra::sessionEndRequested, this,
            [this](MenuBarExtra::SessionEnd end, const QUuid &setId, const QString &setName) {
                // Let through: the session's end must not wait for Velmora's
                // own quit confirmation.
                m_delegate->setSessionEndRequested(true);
                systemBridge()->quitAllApplications();
                requestSessionEnd(systemBridge(), m_delegate.get(), defaults(), m_alerts.get(), end, setId, setName);
            });
    connect(m_tray.get(), &MenuBarExtra::forcedSetNotStored, this,
            [this](const QString &setName, MenuBarExtra::SessionEnd end) {
                const bool logOut = end == MenuBarExtra::SessionEnd::LogOut;
                AlertRequest alert;
                alert.caption = logOut ? tr("Log Out") : tr("Restart");
                alert.title = tr("\u201c%1\u201d could not be kept for the next login").arg(setName);
                alert.message = logOut ? tr("The settings file could not be written (the log says why), so Velmora "
                                            "did not log out.")
                                       : tr("The settings file could not be written (the log says why), so Velmora "
                                            "did not restart.");
                alert.warning = true;
                m_alerts->present(alert, {});
            });
    m_tray->setIconVisible(Settings::value(*defaults(), Settings::showMenuBarExtra));
    Settings::connectChanged(defaults(), Settings::showMenuBarExtra, this, [this] {
        m_tray->setIconVisible(Settings::value(*defaults(), Settings::showMenuBarExtra));
    });
}

bool AppShell::trayAvailable() const
{
    // Through the tray icon once it is set up: while it waits for a tray,
    // nobody may ask the toolkit, whose first answer holds for good.
    return m_tray ? m_tray->isTrayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
}

void AppShell::setUpQuitRoutes()
{
    QGuiApplication::setQuitOnLastWindowClosed(false);
    connect(qApp, &QGuiApplication::lastWindowClosed, this, [this] {
        if (m_delegate->isTerminating() || !m_delegate->shouldTerminateAfterLastWindowClosed())
            return;
        // After a login run, not before its last outcomes are in.
        if (m_runEndQuit && (m_runEndQuit->waiting() || m_runEndQuit->holdsQuit())) {
            m_runEndQuit->quitWhenFree(RunEndQuit::Reason::LastWindowClosed);
            return;
        }
        m_delegate->requestQuit(QuitOrigin::internal(QStringLiteral("last window closed")));
    });
    m_signals = std::make_unique<TerminationSignals>();
    connect(m_signals.get(), &TerminationSignals::received, this, [this](int signalNumber, pid_t sender) {
        m_delegate->requestQuit({{}, signalNumber, sender, QStringLiteral("signal")});
    });
    connect(qApp, &QGuiApplication::commitDataRequest, this, &AppShell::commitData, Qt::DirectConnection);
    connect(qApp, &QGuiApplication::saveStateRequest, this, &AppShell::neverRestartFromASavedSession,
            Qt::DirectConnection);
    // The session manager's "die" comes as a plain quit of the application.
    qApp->installEventFilter(this);
}

void AppShell::neverRestartFromASavedSession(QSessionManager &manager)
{
    // Brisvane's autostart entry starts Velmora at login. Started again
    // from a saved session, it would be taken for a start by the user, and
    // the login set would not run.
    manager.setRestartHint(QSessionManager::RestartNever);
}

void AppShell::commitData(QSessionManager &manager)
{
    // The session manager asks for the data to be saved: before the
    // session's end, and also for a save of the session that ends nothing
    // (Xfce's "Save Session"); Qt does not tell which. So this only saves.
    // A real end follows with the manager's "die" (below) or a signal,
    // and neither asks anything.
    neverRestartFromASavedSession(manager);
    VLOG(Default, QStringLiteral("The session manager asked %1 to save its data").arg(AppInfo::appName()));
    if (m_loginsStore)
        m_loginsStore->flush();
    defaults()->sync();
}

void AppShell::saveWhatIsDue()
{
    // The run's programs do not outlive Velmora with no time-out; what the
    // run learned is kept.
    if (m_processManager)
        m_processManager->stopAtQuit();
    // The store saves nothing once an uninstall switched saving off; a
    // write under way is waited for, within the store's bound. Sets a disk
    // that does not answer kept from the sets file go where the next start
    // finds them, and the user is told where.
    if (m_loginsStore && !m_loginsStore->finishForQuit()) {
        if (const std::optional<LoginsStore::Problem> problem = m_loginsStore->problem())
            notifyAtQuit(EditorAlerts::storeProblemAlert(*problem, AppInfo::appName()));
    }
    defaults()->sync();
}

bool AppShell::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::Quit && !m_delegate->isTerminating()) {
        // The session manager's "die" (Velmora's own quits end the event
        // loop without this event): the session ends. Through the quit
        // rules, so that the sets are saved; nothing asks, and an open quit
        // confirmation goes: nobody is there to answer it.
        m_delegate->sessionIsEnding();
        m_delegate->requestQuit({QStringLiteral("logo"), 0, 0, QStringLiteral("session manager")});
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void AppShell::raiseWindow(QWidget *window, const QString &activationToken)
{
    if (!window)
        return;
    const QString title = window->windowTitle();
    switch (WaylandWindows::bringForward(window, activationToken)) {
    case WaylandWindows::Forward::Remapped:
        VLOG(Info, QStringLiteral("Wayland lets no window raise itself: showed '%1' anew%2")
                       .arg(title, activationToken.isEmpty()
                                       ? QStringLiteral("; without an activation token the compositor decides "
                                                        "whether it gets the focus")
                                       : QStringLiteral(" with the new start's activation token")));
        break;
    case WaylandWindows::Forward::Shown:
    case WaylandWindows::Forward::Activated:
        break;
    }
}

void AppShell::reopen(const QString &activationToken)
{
    QWidget *front = m_windows->workWindow();
    if (!m_delegate->shouldHandleReopen(front != nullptr)) {
        // Kept running for the tray: a start by the user must still bring up
        // the Editor, even one this process has not opened yet.
        if (!m_windows->shownWindow(WindowId::Editor))
            openWindow(WindowId::Editor);
        return;
    }
    // Nothing on screen: the user asked for the Editor, also from a process
    // whose login run is over and that is about to quit.
    if (front)
        raiseWindow(front, activationToken);
    else
        openWindow(WindowId::Editor);
}

void AppShell::closeModalBoxes()
{
    // Rejected, not closed: a box without an escape button refuses a close.
    const QWidgetList all = QApplication::topLevelWidgets();
    QList<QPointer<QDialog>> open;
    for (QWidget *w : all) {
        auto *dialog = qobject_cast<QDialog *>(w);
        if (dialog && dialog->isVisible() && dialog->windowModality() != Qt::NonModal)
            open.append(dialog);
    }
    for (const QPointer<QDialog> &dialog : std::as_const(open)) {
        if (dialog && dialog->isVisible())
            dialog->reject();
    }
}
