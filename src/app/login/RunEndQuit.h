#pragma once

#include <platform/Clock.h>

#include <QObject>
#include <QPointer>

#include <chrono>
#include <optional>

class AppDelegate;
class LoginRun;
class ProcessManager;
class UserWaits;

// The quit at the end of a login run: 10 s after the engine is done, unless
// the tray icon is on, or when the last window closes. It holds while the
// final check runs, while an outcome of the run is still to come, each within its own bound (a
// script's time-out, a volume's tries), while a password window is open
// (and for the mount's try after its answer), and while an alert is open
// (what it says must be seen); then it quits. It follows what holds it as
// each tells its changes, and the clock only for a bound.
class RunEndQuit : public QObject
{
    Q_OBJECT
public:
    // Why the quit after the run was asked for.
    enum class Reason {
        RunDone,          // the run's own quit, 10 s after its end
        LastWindowClosed, // the last window closed after the run
    };

    // What may hold the quit; each may be left out.
    struct Holds
    {
        const ProcessManager *engine = nullptr;
        UserWaits *passwordWindows = nullptr;
        UserWaits *alerts = nullptr;
    };

    static constexpr std::chrono::seconds kAfterRunDone{10};
    // A try the mount makes once the password window's answer is given.
    static constexpr std::chrono::seconds kAfterAnswer{8};

    RunEndQuit(LoginRun &run, AppDelegate &delegate, Clock &clock, Holds holds);

    // Whether a quit now would lose an outcome of the run still to come, or
    // what a window still shows.
    bool holdsQuit();
    // Quits, for `reason`, once nothing holds the quit; at once when
    // nothing does. The run's own quit stands over the last window's.
    void quitWhenFree(Reason reason);
    bool waiting() const { return m_reason.has_value(); }

private:
    // Something that holds the quit changed, or a bound came.
    void reconsider();
    void passwordWindowsChanged();
    // The clock wakes the quit at the next bound of what holds it.
    void wakeAtNextBound();

    LoginRun &m_run;
    AppDelegate &m_delegate;
    Clock &m_clock;
    Holds m_holds;
    std::optional<Reason> m_reason; // a quit waits
    std::optional<Clock::Duration> m_lastAsking;
    int m_boundTimer = 0;
    bool m_loggedWait = false;
};

// Wires the quit at the run's end to the run the shell makes; with no set to
// run it quits at once.
RunEndQuit *quitWhenLoginRunEnds(LoginRun &run, AppDelegate &delegate, Clock &clock, RunEndQuit::Holds holds = {});
