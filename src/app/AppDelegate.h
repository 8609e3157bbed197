#pragma once

#include <platform/Clock.h>
#include <platform/ProcScanner.h>

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <sys/types.h>

class QWidget;

class AlertPresenter;
class Clock;
class ProcessTable;
class UserDefaults;
class WindowRegistry;
enum class WindowId;

// Where a quit request came from. Linux has no quit Apple event: a request
// from outside is a session end (reason "logo", "rest", "shut") or a signal
// with the sender's pid; a quit from the application's own menus has neither.
struct QuitOrigin
{
    QString reason;     // four-character reason code, empty when none
    int signalNumber = 0;
    pid_t sender = 0;   // the signalling process, 0 when unknown
    QString label;      // who asked inside the application ("menu", "tray", ...)
    // The Login window's quit once its run is over; it yields to an Editor
    // the user opened meanwhile.
    bool afterLoginRun = false;

    static QuitOrigin internal(const QString &label) { return {{}, 0, 0, label}; }
    static QuitOrigin loginRunDone() { return {{}, 0, 0, QStringLiteral("login run done"), true}; }
    bool isLoginRunDone() const { return afterLoginRun && reason.isEmpty() && signalNumber == 0; }
};

// What the machine looks like, for the log header.
struct MachineFacts
{
    QString appName;
    QString version;
    QString systemVersion;
    QString model;
    QString cpu;
    int cpuCount = 0;
    double memoryGB = 0;
    double uptimeSeconds = 0;
};

// The application's launch, window and quit rules. Launch mode is decided
// once at construction; every way of quitting goes through requestQuit().
class AppDelegate : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool startedByUser READ startedByUser CONSTANT)
    Q_PROPERTY(bool loginItemNeedsApproval READ loginItemNeedsApproval WRITE setLoginItemNeedsApproval NOTIFY
                   loginItemNeedsApprovalChanged)
    Q_PROPERTY(bool needsMoveToApplications READ needsMoveToApplications WRITE setNeedsMoveToApplications NOTIFY
                   needsMoveToApplicationsChanged)

public:
    enum class RegistrationOutcome { Registered, RequiresApproval, UnsupportedLocation, Failed };
    enum class TerminateReply { Now, Cancel };
    enum class ActivationPolicy { Regular = 0, Accessory = 1, Prohibited = 2 };

    struct Services
    {
        WindowRegistry *windows = nullptr;
        AlertPresenter *alerts = nullptr;
        UserDefaults *defaults = nullptr;
        Clock *clock = nullptr;
        ProcessTable *processes = nullptr;
        QString executablePath;  // this program's resolved path
        pid_t pid = 0;           // this process
        // This graphical session: a Velmora of another one (another login of
        // the same user, one still ending) is no instance of this one's.
        SessionMarks session = SessionMarks::ofThisProcess();
        std::function<QCoro::Task<RegistrationOutcome>()> registerLoginItem;
        std::function<QCoro::Task<>(QString header)> configureLog;
        std::function<MachineFacts()> machineFacts;
        // Closes whatever modal box is open and ends every event loop, nested
        // ones included; nothing may refuse it.
        std::function<void()> quitApplication;
        // Whether the desktop shows tray icons; unset means it does.
        std::function<bool()> trayAvailable;
    };

    AppDelegate(bool isLoginLaunch, Services services, QObject *parent = nullptr);
    ~AppDelegate() override;

    bool startedByUser() const { return m_startedByUser; }
    bool loginItemNeedsApproval() const { return m_loginItemNeedsApproval; }
    void setLoginItemNeedsApproval(bool value);
    bool needsMoveToApplications() const { return m_needsMoveToApplications; }
    void setNeedsMoveToApplications(bool value);

    bool isUninstalling = false;

    // Launch events, in this order. willFinishLaunching() returns false when
    // this instance has asked to quit (a redundant login-mode launch).
    bool willFinishLaunching();
    void didFinishLaunching();

    // "_showMenuBarExtra" as it takes effect: without a system tray nothing
    // would show the icon, so the application behaves as with it off.
    bool menuBarExtraEnabled() const;

    // Quit rules. A signal (SIGTERM, SIGINT, SIGHUP) means "save and quit
    // now": it never asks.
    bool shouldTerminateAfterLastWindowClosed();
    bool shouldHandleReopen(bool hasVisibleWindows);
    TerminateReply shouldTerminate(const QuitOrigin &origin);
    // The session manager announces the end of the session (a log-out,
    // restart or shut-down, from Velmora or not). Nothing asks from then on:
    // the quit confirmation would hold the session's end for as long as
    // nobody answers it, and the user who ends the session has answered it.
    // Holds like a log-out asked for by the application (see
    // setSessionEndRequested), in case the session goes on after all.
    void sessionIsEnding();
    // The one way to quit: applies shouldTerminate() and, unless cancelled,
    // announces aboutToTerminate() and ends the application. Returns whether
    // the application is quitting. Once quitting, later requests do nothing;
    // while the quit confirmation is open, another request that would ask
    // again is turned down instead of stacking a second box; a signal or
    // the end of the session closes the box and quits.
    bool requestQuit(const QuitOrigin &origin);
    bool isTerminating() const { return m_terminating; }
    // The request that made the application quit (valid once quitting).
    const QuitOrigin &quitOrigin() const { return m_quitOrigin; }
    // At quit: the delegate's own waits are cut short (the clock's
    // resumeCutShortSleeps() then ends them).
    void endPendingWork() { m_lifetime.cancel(); }

    // A log-out or restart that the application itself asked for must not be
    // held up by its own quit confirmation. The request holds for
    // sessionEndGraceSeconds: a session still running by then was not ended
    // (the user or an application cancelled it), and quitting asks again.
    void setSessionEndRequested(bool requested);
    bool isSessionEndRequested() const { return m_sessionEndRequested; }
    static constexpr int sessionEndGraceSeconds = 60;

    ActivationPolicy activationPolicy() const { return m_activationPolicy; }
    void setActivationPolicy(ActivationPolicy policy);

    // Visible for tests. An older Velmora of this graphical session runs (a
    // second start at the same login); one of another session does not count.
    bool isRedundantLaunch();
    static QString logHeader(const MachineFacts &facts);
    static QString formatUptime(double seconds);
    void ensureTargetWindowOpens(int attempt);
    QString targetTitle() const { return m_startedByUser ? QStringLiteral("Editor") : QStringLiteral("Login"); }
    WindowId targetWindow() const;

Q_SIGNALS:
    void loginItemNeedsApprovalChanged();
    void needsMoveToApplicationsChanged();
    void activationPolicyChanged();
    // Last call before the event loop ends: save what must be saved.
    void aboutToTerminate();
    // A window the launch rules need on screen; the application shell opens it.
    void windowRequested(WindowId window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The window whose close is being delivered, until Qt hides it.
    QPointer<QWidget> m_closingWindow;
    QCoro::Task<> configureLogging();
    QCoro::Task<> removeObsoleteDefaults();
    QCoro::Task<> registerHelperLoginItem();
    void logLaunchServicesState();
    void bringForcedWindowToFront();
    void closeRestoredGhostWindows();
    void logQuitEventOrigin(const QuitOrigin &origin);
    QString describeProcess(pid_t pid) const;
    QString windowTitles() const;
    bool isEditorWindowVisible() const;

    Services m_services;
    bool m_startedByUser = false;
    bool m_loginItemNeedsApproval = false;
    bool m_needsMoveToApplications = false;
    bool m_terminating = false;
    QuitOrigin m_quitOrigin;
    bool m_sessionEndRequested = false;
    quint64 m_sessionEndGeneration = 0;
    bool m_confirming = false;
    mutable bool m_noTrayLogged = false;
    ActivationPolicy m_activationPolicy = ActivationPolicy::Regular;
    CancelToken m_lifetime; // cancelled at quit and when the delegate goes
};
