/*
 * Opens the window the delegate names as target, then polls the window registry until that window
 * is shown or the waits are used up. appear() starts the run, waitForWindow() re-arms itself
 * through the clock, and finished() carries the result. No step blocks, so the event loop can show
 * the window between two looks.
 */
#include "Launcher.h"

#include "AppDelegate.h"
#include <platform/Clock.h>
#include <core/Log.h>
#include <engine/ProcessManager.h>
#include "WindowRegistry.h"

#include <chrono>

using namespace std::chrono_literals;

Launcher::Launcher(AppDelegate *delegate, ProcessManager *processManager, ScriptBridge *bridge,
                   WindowRegistry *windows, Clock *clock, QObject *parent)
    : QObject(parent)
    , m_delegate(delegate)
    , m_processManager(processManager)
    , m_bridge(bridge)
    , m_windows(windows)
    , m_clock(clock)
{
}

Launcher::~Launcher() = default;

QString Launcher::targetTitle() const
{
    return m_delegate->targetTitle();
}

bool Launcher::targetExists() const
{
    // The registered window itself: another window of the same title is not it.
    return m_windows->shownWindow(m_delegate->targetWindow()) != nullptr;
}

void Launcher::appear()
{
    // Before any window opens: a run that starts there finds the bridge.
    if (m_processManager)
        m_processManager->setSystemBridge(m_bridge);
    const QString target = targetTitle();
    VLOG(Info, QStringLiteral("LauncherView appeared, opening ") + target);
    m_windows->open(m_delegate->targetWindow());
    VLOG(Info, QStringLiteral("LauncherView: openWindow(%1) returned, windows=%2")
                   .arg(target, WindowRegistry::describeTitles(m_windows->titles())));
    // A second run counts its waits from zero.
    m_attempts = 0;
    waitForWindow();
}

void Launcher::waitForWindow()
{
    // The first look happens at once, so a window already shown ends the run with 0 attempts.
    // Otherwise 20 waits of 50 ms give it about one second, with a last look after the 20th.
    if (!targetExists() && m_attempts < 20) {
        m_clock->singleShot(50ms, this, [this] {
            ++m_attempts;
            waitForWindow();
        });
        return;
    }
    const bool found = targetExists();
    const QString line = QStringLiteral("LauncherView: %1 %2 after %3 attempts, windows=%4, dismissing launcher")
                             .arg(targetTitle(), found ? QStringLiteral("found") : QStringLiteral("NOT found"))
                             .arg(m_attempts)
                             .arg(WindowRegistry::describeTitles(m_windows->titles()));
    if (found)
        VLOG(Default, line);
    else
        VLOG(Error, line);
    // Set before the signal, so a slot that asks isDone() gets true, whether or not the window was
    // found.
    m_done = true;
    Q_EMIT finished(found);
}
