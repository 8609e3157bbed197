/*
 * Steers the application from launch to quit, mainly by whether the user or the login run started
 * it. willFinishLaunching may end a redundant login launch; didFinishLaunching tidies restored
 * windows and then polls until the target window is shown, forcing it after about four seconds.
 * Quit requests go through requestQuit, which asks shouldTerminate and, once a quit is decided,
 * sets m_terminating, which no method here takes back. That flag, m_confirming and
 * m_sessionEndRequested keep requests apart that overlap while the confirmation is open. Service
 * pointers and callbacks may be missing, so they are tested before use.
 */
#include "AppDelegate.h"

#include <core/Settings.h>

#include <platform/AlertPresenter.h>
#include <core/AppInfo.h>
#include <core/system/AppMover.h>
#include <platform/Clock.h>
#include <platform/InstallLayout.h>
#include <core/Log.h>
#include <platform/ProcessTable.h>
#include <platform/UserDefaults.h>
#include "WindowRegistry.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaMethod>
#include <QRandomGenerator>
#include <QTimer>
#include <QWidget>

#include <chrono>

using namespace std::chrono_literals;

namespace {


QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Converts to UTC first, because the "+0000" suffix is fixed text: 14:05:09 in a zone two hours
// ahead comes out as 12:05:09 +0000. An invalid date gives "?", the same mark orUnknown uses for
// empty text.
QString dateText(const QDateTime &date)
{
    if (!date.isValid())
        return QStringLiteral("?");
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

QString orUnknown(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("?") : text;
}

} // namespace

// The services must be in m_services before the body runs, since both coroutines started there
// read them. Their tasks are dropped on purpose: a QCoro task starts at once and carries on
// detached after its first suspension. Logging is configured ahead of the first log line. The
// filter on qApp sees the events of the main thread's objects, which is how eventFilter notices
// closing windows.
AppDelegate::AppDelegate(bool isLoginLaunch, Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    configureLogging();
    removeObsoleteDefaults();
    VLOG(Info, QStringLiteral("Initializing AppDelegate"));
    m_startedByUser = !isLoginLaunch;
    qApp->installEventFilter(this);
}

AppDelegate::~AppDelegate()
{
    // Wakes removeObsoleteDefaults if it is still sleeping. Its sleep then reports failure and the
    // coroutine ends before it reads a member of the destroyed object.
    m_lifetime.cancel();
}

// Signals on every call, even when the value stays the same, so a receiver must not take the
// signal as proof of a change. The next setter and setActivationPolicy do likewise.
void AppDelegate::setLoginItemNeedsApproval(bool value)
{
    m_loginItemNeedsApproval = value;
    Q_EMIT loginItemNeedsApprovalChanged();
}

void AppDelegate::setNeedsMoveToApplications(bool value)
{
    m_needsMoveToApplications = value;
    Q_EMIT needsMoveToApplicationsChanged();
}

// While the flag is set, shouldTerminate asks nothing. A log-out can be called off, so the flag
// drops by itself after sessionEndGraceSeconds; without a clock it stays until a call with false.
void AppDelegate::setSessionEndRequested(bool requested)
{
    m_sessionEndRequested = requested;
    // Every call makes the timers of earlier calls stale. If a first request gets generation 1 and
    // a second one generation 2, the first timer finds 1 != 2 and leaves the flag alone, so the
    // grace period counts from the latest request. A call with false outdates a pending timer in
    // the same way.
    const quint64 generation = ++m_sessionEndGeneration;
    if (!requested || !m_services.clock)
        return;
    m_services.clock->singleShot(std::chrono::seconds(sessionEndGraceSeconds), this, [this, generation] {
        if (generation != m_sessionEndGeneration || !m_sessionEndRequested || m_terminating)
            return;
        m_sessionEndRequested = false;
        VLOG(Default, QStringLiteral("The log-out or restart asked for %1 s ago did not take place; quitting asks "
                                     "for confirmation again")
                          .arg(sessionEndGraceSeconds));
    });
}

void AppDelegate::setActivationPolicy(ActivationPolicy policy)
{
    // Linux desktops have no activation policy; the tray icon is what the
    // accessory mode stands for. Keep the value for the rules and the log.
    m_activationPolicy = policy;
    VLOG(Debug, QStringLiteral("Activation policy recorded as %1 (no equivalent on this desktop)").arg(int(policy)));
    Q_EMIT activationPolicyChanged();
}

// Tells whether the icon can really be seen, not just whether the setting is on: the launch
// policy, the reopen rule and both quit rules depend on it. A missing trayAvailable callback
// counts as a tray being there.
bool AppDelegate::menuBarExtraEnabled() const
{
    if (!m_services.defaults || !Settings::value(*m_services.defaults, Settings::showMenuBarExtra))
        return false;
    if (!m_services.trayAvailable || m_services.trayAvailable())
        return true;
    // The quit rules ask again and again, so the missing tray is logged only the first time.
    if (!m_noTrayLogged) {
        m_noTrayLogged = true;
        VLOG(Default, QStringLiteral("The menu-bar icon is on, but this desktop has no system tray: %1 quits after "
                                     "the login run and when its last window closes, as with the icon off")
                          .arg(AppInfo::appName()));
    }
    return false;
}

QString AppDelegate::windowTitles() const
{
    return WindowRegistry::describeTitles(m_services.windows ? m_services.windows->titles() : QStringList());
}

// ---- launch ---------------------------------------------------------------

QString AppDelegate::formatUptime(double seconds)
{
    // Fractions are cut off and negative values become 0. 90061.5 gives 90061, then 25 hours, 1
    // minute and 1 second; hours are not folded into days.
    const qint64 total = seconds > 0 ? static_cast<qint64>(seconds) : 0;
    const qint64 hours = total / 3600;
    const qint64 minutes = (total % 3600) / 60;
    const qint64 secs = total % 60;
    QStringList parts;
    // Leaves out units that are zero, so 3600 reads "1 hour" and not "1 hour, 0 minutes, 0
    // seconds".
    const auto add = [&parts](qint64 value, const char *singular, const char *plural) {
        if (value != 0)
            parts.append(QStringLiteral("%1 %2").arg(value).arg(QLatin1String(value == 1 ? singular : plural)));
    };
    add(hours, "hour", "hours");
    add(minutes, "minute", "minutes");
    add(secs, "second", "seconds");
    // Reached when the whole seconds are 0. The original number is printed instead, so 0.5 gives
    // "0.5 seconds" and not an empty text.
    if (parts.isEmpty())
        return QString::number(seconds) + QStringLiteral(" seconds");
    return parts.join(QStringLiteral(", "));
}

QString AppDelegate::logHeader(const MachineFacts &facts)
{
    const QString rule(90, QLatin1Char('-'));
    QStringList lines;
    // The empty first entry makes the joined text begin with a line break, so the rule starts on a
    // line of its own even if the log already holds text.
    lines << QString() << rule << facts.appName + QLatin1Char(' ') + facts.version << facts.systemVersion
          << facts.model + QStringLiteral(" - ") + facts.cpu + QStringLiteral(" [") + QString::number(facts.cpuCount)
                 + QStringLiteral("] ") + QString::asprintf("%.2f", facts.memoryGB) + QStringLiteral(" GB")
          << QStringLiteral("System uptime: ") + formatUptime(facts.uptimeSeconds) << rule;
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<> AppDelegate::configureLogging()
{
    // The header is built only if both callbacks exist. Nothing after the co_await touches a
    // member, so this coroutine needs no guard against the object going away in the meantime.
    if (!m_services.configureLog || !m_services.machineFacts)
        co_return;
    co_await m_services.configureLog(logHeader(m_services.machineFacts()));
}

QCoro::Task<> AppDelegate::removeObsoleteDefaults()
{
    if (!m_services.clock || !m_services.defaults)
        co_return;
    // A delay from 35 to just under 60 seconds, different at each start, keeps this clean-up out
    // of the launch itself.
    const double seconds = 35.0 + QRandomGenerator::global()->bounded(25.0);
    if (!co_await m_services.clock->sleep(Clock::fromSeconds(seconds), m_lifetime))
        co_return; // quitting first: nothing to remove in a hurry
    Settings::removeObsoleteKeys(*m_services.defaults);
}

QCoro::Task<> AppDelegate::registerHelperLoginItem()
{
    if (!m_services.registerLoginItem)
        co_return;
    // The registration gets no cancel token, so the object may be destroyed before the answer
    // comes. The pointer then reads null and the coroutine ends without touching a member; a new
    // use of members after the co_await must stay below that check.
    QPointer<AppDelegate> self(this);
    const RegistrationOutcome outcome = co_await m_services.registerLoginItem();
    if (!self)
        co_return;
    switch (outcome) {
    case RegistrationOutcome::RequiresApproval:
        setLoginItemNeedsApproval(true);
        break;
    // Offers the move unless the path is known and AppMover rules the move out. With an empty
    // executablePath nothing can be checked, and the offer is still made.
    case RegistrationOutcome::UnsupportedLocation:
        // A build is run where it was built, and a copy already moved would
        // only be moved onto itself: nothing to offer.
        if (!m_services.executablePath.isEmpty()
            && !AppMover::canMove(InstallLayout(m_services.executablePath), InstallLayout::applicationsFolder())) {
            VLOG(Default, QStringLiteral("Brisvane is not registered from %1, and moving it cannot help (a build "
                                         "folder, or already in the Applications folder); install it with cmake "
                                         "--install into a lasting place to start it at login")
                              .arg(InstallLayout(m_services.executablePath).prefix()));
            break;
        }
        setNeedsMoveToApplications(true);
        break;
    case RegistrationOutcome::Registered:
    case RegistrationOutcome::Failed:
        break;
    }
}

// Returns false only when this launch has just asked to quit, so the rest of the start-up is not
// wanted. The redundancy test comes before everything else, so that a second login launch neither
// registers nor sets a policy. A start by the user is never tested and goes on beside an older
// instance.
bool AppDelegate::willFinishLaunching()
{
    if (!m_startedByUser && isRedundantLaunch()) {
        VLOG(Default, QStringLiteral("Login-mode launch while another instance is already running — quitting silently"));
        // No box can appear here: m_startedByUser is false, and shouldTerminate answers Now for
        // that before it gets to the confirmation.
        requestQuit(QuitOrigin::internal(QStringLiteral("redundant launch")));
        return false;
    }
    // Runs on detached, so its outcome may arrive long after this method has returned. A login
    // launch does not register.
    if (m_startedByUser)
        registerHelperLoginItem();
    VLOG(Info, QStringLiteral("Started by user: ") + boolText(m_startedByUser));
    // Only a log line: at login it waits until the Login window is shown.
    if (m_startedByUser)
        logLaunchServicesState();
    else
        QTimer::singleShot(0, this, &AppDelegate::logLaunchServicesState);
    // A login launch leaves the policy as it was. For the user's start it follows the visible
    // icon, so a setting that is on without a tray still gives Regular.
    if (m_startedByUser)
        setActivationPolicy(menuBarExtraEnabled() ? ActivationPolicy::Accessory : ActivationPolicy::Regular);
    return true;
}

// Looks for an instance of the same executable in this session that is older than this process.
// Without a process table or a path it answers false, so the launch goes ahead.
bool AppDelegate::isRedundantLaunch()
{
    if (!m_services.processes || m_services.executablePath.isEmpty())
        return false;
    const ProcessEntry self = m_services.processes->entry(m_services.pid);
    const QList<ProcessEntry> instances = m_services.processes->instancesOf(m_services.executablePath);
    for (const ProcessEntry &other : instances) {
        if (other.pid == m_services.pid)
            continue;
        // Of two instances exactly one must give way, so both have to reach the same order. Start
        // times decide if both are known and differ; otherwise the lower pid counts as older. With
        // equal times and pids 410 and 415, process 415 finds 410 older and quits, while 410 finds
        // nothing older and stays.
        bool older = false;
        if (other.startTime.isValid() && self.startTime.isValid() && other.startTime != self.startTime)
            older = other.startTime < self.startTime;
        else
            older = other.pid < m_services.pid;
        if (!older)
            continue;
        // An older instance in another session does not serve this one, so the search goes on
        // instead of ending here: a later entry may still be older and in this session.
        if (!m_services.processes->inSession(other.pid, m_services.session)) {
            VLOG(Default, QStringLiteral("Older instance pid=%1 runs in another graphical session; this session's "
                                         "login set runs from this instance")
                              .arg(other.pid));
            continue;
        }
        VLOG(Default, QStringLiteral("Older instance found: pid=%1 path=%2 launched=%3; this instance: pid=%4 path=%5")
                          .arg(other.pid)
                          .arg(orUnknown(other.executable), dateText(other.startTime))
                          .arg(m_services.pid)
                          .arg(orUnknown(self.executable.isEmpty() ? m_services.executablePath : self.executable)));
        const QDateTime boot = m_services.processes->bootTime();
        const double uptime = m_services.processes->uptimeSeconds();
        // Time from boot to the other instance's start, such as 12340 ms shown as "12.3s". If
        // either time is unknown it shows "?", since a difference would mean nothing.
        const QString afterBoot = other.startTime.isValid() && boot.isValid()
            ? QString::asprintf("%.1fs", boot.msecsTo(other.startTime) / 1000.0)
            : QStringLiteral("?");
        VLOG(Default, QStringLiteral("Older instance launched %1 after boot (uptime now %2s); the login set will not run "
                                     "from this instance")
                          .arg(afterBoot)
                          .arg(static_cast<qint64>(uptime)));
        return true;
    }
    return false;
}

void AppDelegate::logLaunchServicesState()
{
    // The desktop keeps no registry of running applications; the user's own
    // processes of this executable are the closest thing.
    if (!m_services.processes || m_services.executablePath.isEmpty())
        return;
    const QList<ProcessEntry> instances = m_services.processes->instancesOf(m_services.executablePath);
    // The list can include this process itself, so the others are counted by pid instead of taking
    // the size minus one.
    qsizetype others = 0;
    for (const ProcessEntry &entry : instances) {
        if (entry.pid != m_services.pid)
            ++others;
    }
    // The second placeholder completes the word: 1 gives "entry", 0 or 2 give "entries".
    VLOG(Default, QStringLiteral("Running instances: %1 entr%2 for %3, %4 besides this process (pid=%5)")
                      .arg(instances.size())
                      .arg(instances.size() == 1 ? QStringLiteral("y") : QStringLiteral("ies"))
                      .arg(QFileInfo(m_services.executablePath).fileName())
                      .arg(others)
                      .arg(m_services.pid));
    for (const ProcessEntry &entry : instances) {
        VLOG(Default, QStringLiteral("Running instance: pid = %1 | path=%2 | launched=%3")
                          .arg(entry.pid)
                          .arg(orUnknown(entry.executable), dateText(entry.startTime)));
    }
}

void AppDelegate::didFinishLaunching()
{
    VLOG(Info, QStringLiteral("applicationDidFinishLaunching, windows=") + windowTitles());
    if (m_services.windows) {
        if (!m_startedByUser) {
            // Collected first and closed later, so that the log can state the number and the
            // windows present before the first one goes.
            QList<QWidget *> editors;
            const QList<QWidget *> all = m_services.windows->windows();
            for (QWidget *w : all) {
                if (w->isVisible() && w->windowTitle() == QLatin1String("Editor"))
                    editors.append(w);
            }
            if (!editors.isEmpty()) {
                VLOG(Default, QStringLiteral("Login mode: closing %1 restored Editor window(s), windows=%2")
                                  .arg(editors.size())
                                  .arg(windowTitles()));
                // Requested before the editors close, so that the request for the Login window is
                // already out when the last of them disappears.
                if (!m_services.windows->shownWindow(WindowId::Login))
                    Q_EMIT windowRequested(WindowId::Login);
                for (QWidget *w : std::as_const(editors))
                    w->close();
            }
        } else if (!m_services.windows->titles().isEmpty()
                   && !m_services.windows->shownWindow(WindowId::Editor)) {
            // Some window is there but no Editor is shown, so it is requested right away. With no
            // windows at all the request is left to the polling below.
            VLOG(Default, QStringLiteral("User mode: window(s) present before launcher, opening Editor directly, windows=")
                              + windowTitles());
            Q_EMIT windowRequested(WindowId::Editor);
        }
    }
    // Runs in both modes, also after a request above: it confirms that the window came up and
    // closes the ghost windows once it has.
    ensureTargetWindowOpens(0);
}

WindowId AppDelegate::targetWindow() const
{
    return m_startedByUser ? WindowId::Editor : WindowId::Login;
}

// Checks for the window and, if it is missing, schedules itself again with the next attempt
// number. Attempts 0 to 39 each wait 100 ms, so attempt 40 comes after about 4 s and forces the
// window. Without a clock there is no second check, and nothing is forced.
void AppDelegate::ensureTargetWindowOpens(int attempt)
{
    const QString target = targetTitle();
    if (m_services.windows && m_services.windows->shownWindow(targetWindow())) {
        closeRestoredGhostWindows();
        return;
    }
    if (attempt <= 39) {
        if (m_services.clock)
            m_services.clock->singleShot(100ms, this, [this, attempt] { ensureTargetWindowOpens(attempt + 1); });
        return;
    }
    VLOG(Error, target
                    + QStringLiteral(" window did not appear via LauncherView after %1 attempts (~4s), forcing it open "
                                     "directly, windows=")
                          .arg(attempt)
                    + windowTitles());
    // A signal without a receiver is lost silently. This check turns that case into a log line and
    // saves the pointless wait for a window nobody will open.
    if (!isSignalConnected(QMetaMethod::fromSignal(&AppDelegate::windowRequested))) {
        VLOG(Error, QStringLiteral("Nobody opens windows yet, cannot force-open ") + target + QStringLiteral(" window"));
        return;
    }
    Q_EMIT windowRequested(targetWindow());
    // Gives the receiver half a second to create the window before it is looked up again.
    if (m_services.clock)
        m_services.clock->singleShot(500ms, this, [this] { bringForcedWindowToFront(); });
}

// The last step of the forced opening. If the window is still missing, it is only logged; no
// further attempt follows.
void AppDelegate::bringForcedWindowToFront()
{
    const QString title = targetTitle();
    QWidget *window = m_services.windows ? m_services.windows->shownWindow(targetWindow()) : nullptr;
    if (window) {
        VLOG(Default, title + QStringLiteral(" window forced open, bringing it to front, activationPolicy=%1")
                                  .arg(int(m_activationPolicy)));
        window->show();
        window->raise();
        window->activateWindow();
        closeRestoredGhostWindows();
        return;
    }
    VLOG(Error, title + QStringLiteral(" window still missing after forcing it open, windows=") + windowTitles()
                    + QStringLiteral(", activationPolicy=%1").arg(int(m_activationPolicy)));
}

void AppDelegate::closeRestoredGhostWindows()
{
    if (!m_services.windows)
        return;
    QList<QWidget *> ghosts;
    const QList<QWidget *> all = m_services.windows->windows();
    // A ghost is visible, has a title starting with "Item-" and a class name without "StatusBar".
    // A window titled "Item-0" is closed, unless its class name contains that word.
    for (QWidget *w : all) {
        if (w->isVisible() && w->windowTitle().startsWith(QLatin1String("Item-"))
            && !QString::fromLatin1(w->metaObject()->className()).contains(QLatin1String("StatusBar")))
            ghosts.append(w);
    }
    if (ghosts.isEmpty())
        return;
    VLOG(Default, QStringLiteral("Closing %1 restored ghost window(s), windows=%2").arg(ghosts.size()).arg(windowTitles()));
    for (QWidget *w : std::as_const(ghosts))
        w->close();
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // A window may refuse to close (the Login window during the run): it is
    // closing only once the accepted close hides it, which Qt does at once.
    if (event->type() == QEvent::Close) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // Only visible top-level windows known to the registry count, so closing a child widget, a
        // message box outside the registry or an already hidden window leaves no log line.
        if (widget && widget->isWindow() && widget->isVisible() && m_services.windows
            && m_services.windows->windows().contains(widget)) {
            m_closingWindow = widget;
            // If the window refuses to close, no Hide follows and this clears the mark on the next
            // turn of the event loop. Otherwise a later, unrelated hide of the same window would
            // be logged as a close.
            QTimer::singleShot(0, this, [this] { m_closingWindow = nullptr; });
        }
    } else if (event->type() == QEvent::Hide && watched == m_closingWindow && m_closingWindow) {
        auto *widget = m_closingWindow.data();
        // Cleared before logging, so one close gives one log line even if the window is hidden
        // again.
        m_closingWindow = nullptr;
        const qsizetype remaining = m_services.windows ? m_services.windows->titles().size() : 0;
        VLOG(Info, QStringLiteral("Window closing: '%1', remaining after close=%2")
                       .arg(widget->windowTitle().isNull() ? QStringLiteral("?") : widget->windowTitle())
                       .arg(remaining));
    }
    // The filter only watches: the event goes on to its receiver in every case, including the
    // closes recorded above.
    return QObject::eventFilter(watched, event);
}

// ---- quit rules -------------------------------------------------------------

bool AppDelegate::shouldTerminateAfterLastWindowClosed()
{
    // The answer is the exact opposite of the visible icon. Without one, a process with no windows
    // could no longer be reached by the user, and that includes a desktop without a tray.
    const bool menuBar = menuBarExtraEnabled();
    const bool willTerminate = !menuBar;
    VLOG(Info, QStringLiteral("applicationShouldTerminateAfterLastWindowClosed, windows=%1, menuBarEnabled=%2, "
                              "willTerminate=%3")
                   .arg(windowTitles(), boolText(menuBar), boolText(willTerminate)));
    return willTerminate;
}

// Returns true and changes nothing if a window is visible or there is no icon. Otherwise it brings
// up the Editor itself and returns false, even if the registry has no Editor to show.
bool AppDelegate::shouldHandleReopen(bool hasVisibleWindows)
{
    if (hasVisibleWindows || !menuBarExtraEnabled())
        return true;
    setActivationPolicy(ActivationPolicy::Accessory);
    if (m_services.windows) {
        // Asks for window() and not shownWindow(), because no window is visible at this point and
        // the Editor wanted here is a hidden one.
        if (QWidget *editor = m_services.windows->window(WindowId::Editor)) {
            editor->show();
            editor->raise();
            editor->activateWindow();
        }
    }
    return false;
}

// A minimized Editor does not count as visible, so quitting then asks nothing and the end of the
// login run is not held up by it.
bool AppDelegate::isEditorWindowVisible() const
{
    const QWidget *editor = m_services.windows ? m_services.windows->shownWindow(WindowId::Editor) : nullptr;
    return editor && !editor->isMinimized();
}

QString AppDelegate::describeProcess(pid_t pid) const
{
    if (!m_services.processes)
        return QStringLiteral("bundleID=? name=? path=?");
    // An entry without an executable is reported as no match. Otherwise the name is the last part
    // of the path: /usr/bin/foo gives name=foo.
    const ProcessEntry entry = m_services.processes->entry(pid);
    if (entry.executable.isEmpty())
        return QStringLiteral("no matching process (already exited, or not the user's own)");
    return QStringLiteral("bundleID=? name=%1 path=%2").arg(QFileInfo(entry.executable).fileName(), entry.executable);
}

void AppDelegate::logQuitEventOrigin(const QuitOrigin &origin)
{
    // With neither a reason nor a signal the request came from within, and one line is enough. A
    // reason without a signal gets two lines: the reason, then the note that there is no sender.
    if (origin.reason.isEmpty() && origin.signalNumber == 0) {
        VLOG(Info, QStringLiteral("applicationShouldTerminate: no quit request from outside (%1)")
                       .arg(origin.label.isEmpty() ? QStringLiteral("from within the application") : origin.label));
        return;
    }
    if (!origin.reason.isEmpty()) {
        VLOG(Default, QStringLiteral("Quit request reason='%1' (quia=quitAll shut=shutDown rest=restart logo=logOut "
                                     "rlgo=reallyLogOut)")
                          .arg(origin.reason));
    }
    if (origin.signalNumber == 0 || origin.sender <= 0) {
        VLOG(Default, QStringLiteral("Quit request has no sender"));
        return;
    }
    VLOG(Default, QStringLiteral("Quit request signal %1 sender pid=%2 (this process pid=%3) — %4")
                      .arg(origin.signalNumber)
                      .arg(origin.sender)
                      .arg(m_services.pid)
                      .arg(describeProcess(origin.sender)));
}

// Decides whether a quit may go ahead, without starting it. The order matters: uninstalling, a
// signal and a login launch each answer Now before the confirmation is considered, so none of them
// can be held up by a box. The origin is logged first, so that even a cancelled request leaves a
// trace.
AppDelegate::TerminateReply AppDelegate::shouldTerminate(const QuitOrigin &origin)
{
    logQuitEventOrigin(origin);
    if (isUninstalling)
        return TerminateReply::Now;
    if (origin.signalNumber != 0) {
        // A session end or a service manager is waiting: nobody may be asked.
        VLOG(Default, QStringLiteral("applicationShouldTerminate: signal %1, saving and terminating immediately")
                          .arg(origin.signalNumber));
        return TerminateReply::Now;
    }
    if (!m_startedByUser) {
        VLOG(Default, QStringLiteral("applicationShouldTerminate: startedByUser=false, terminating immediately"));
        return TerminateReply::Now;
    }
    const bool menuBar = menuBarExtraEnabled();
    const bool editorVisible = isEditorWindowVisible();
    VLOG(Info, QStringLiteral("applicationShouldTerminate: startedByUser=true, menuBarEnabled=%1, editorWindowVisible=%2")
                   .arg(boolText(menuBar), boolText(editorVisible)));
    // Asks only when quitting would take away both an Editor in use and the icon that could bring
    // it back. During a session end, or without an alert presenter, the answer is Now.
    if (menuBar && editorVisible && !m_sessionEndRequested && m_services.alerts) {
        // requestQuit turns a repeated request away before it gets this far, so this branch serves
        // callers that ask shouldTerminate directly.
        if (m_confirming) {
            // The open box answers for the application; a second one would
            // stack under it.
            VLOG(Info, QStringLiteral("applicationShouldTerminate: the quit confirmation is already open, not asking "
                                      "again (%1)")
                           .arg(orUnknown(origin.label)));
            return TerminateReply::Now;
        }
        AlertRequest alert;
        alert.caption = tr("Quit %1").arg(AppInfo::appName());
        alert.title = tr("Are you sure you want to quit?");
        // Asked only while the tray shows the icon: without a tray the
        // application quits with its last window.
        alert.message = tr("When you close the window (Ctrl+W), %1 keeps running in the background and can be opened "
                           "via its icon in the system tray.")
                            .arg(AppInfo::appName());
        alert.buttons = {{tr("Quit"), AlertAnswer::Quit, AlertButton::Role::Default},
                         {tr("Cancel"), AlertAnswer::Cancel, AlertButton::Role::Cancel}};
        // The modal box runs its own event loop, so signals, session ends and further quit
        // requests can arrive before runModal returns. The flag must cover exactly that time: left
        // set, it would make requestQuit turn away later requests from within.
        m_confirming = true;
        const AlertAnswer answer = m_services.alerts->runModal(alert);
        m_confirming = false;
        // Only an explicit Quit ends the application; any other answer keeps it running.
        return answer == AlertAnswer::Quit ? TerminateReply::Now : TerminateReply::Cancel;
    }
    return TerminateReply::Now;
}

// Does not quit by itself. It sets the flag that lets the following quit request pass without a
// confirmation, for as long as the grace period lasts.
void AppDelegate::sessionIsEnding()
{
    if (m_terminating) {
        VLOG(Info, QStringLiteral("Session end while quitting: nothing to ask"));
        return;
    }
    VLOG(Default, QStringLiteral("The session is ending: %1 saves and quits without asking").arg(AppInfo::appName()));
    setSessionEndRequested(true);
}

// Returns true if the application is quitting, now or already, and false if it stays open for the
// time being. A repeated call while quitting is harmless: it neither emits aboutToTerminate nor
// calls quitApplication a second time.
bool AppDelegate::requestQuit(const QuitOrigin &origin)
{
    if (m_terminating) {
        VLOG(Info, QStringLiteral("Quit request while quitting (%1): nothing more to do")
                       .arg(origin.signalNumber != 0 ? QStringLiteral("signal %1").arg(origin.signalNumber)
                                                     : orUnknown(origin.label)));
        return true;
    }
    // Signals, an uninstall and an announced session end pass an open box, because they cannot
    // wait for an answer. Other requests return false and leave the decision to the box.
    if (m_confirming && origin.signalNumber == 0 && !isUninstalling && !m_sessionEndRequested) {
        VLOG(Info, QStringLiteral("Quit request while the quit confirmation is open (%1): left to that box")
                       .arg(orUnknown(origin.label)));
        return false;
    }
    if (origin.isLoginRunDone() && isEditorWindowVisible()) {
        // A start by the user reached this process after its run; what they
        // edit now must not vanish under their hands. Closing the Editor ends
        // the application as usual.
        VLOG(Info, QStringLiteral("Login run done while the Editor is open: quitting when it closes"));
        return false;
    }
    // May block for as long as the confirmation is open, and another requestQuit can run to its
    // end in that time. State read before this call must therefore be checked again after it.
    const TerminateReply reply = shouldTerminate(origin);
    // A signal may have ended the application while the confirmation was
    // open; whatever the box answered, that quit stands.
    if (m_terminating)
        return true;
    if (reply == TerminateReply::Cancel)
        return false;
    // Set before the signal, so that a receiver that asks to quit again meets the early return at
    // the top and does not start a second round. The origin is stored first as well, so it is
    // already in place while receivers run.
    m_terminating = true;
    m_quitOrigin = origin;
    // Receivers connected directly finish their work before quitApplication is called; swapping
    // the two would start the quit before they had run.
    Q_EMIT aboutToTerminate();
    if (m_services.quitApplication)
        m_services.quitApplication();
    return true;
}
