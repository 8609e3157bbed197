/*
 * Delays the application's quit until a login run has nothing more to report or to show.
 * quitWhenFree() stores a reason, and from then on each signal of the run, the engine or the open
 * windows leads to reconsider(), which either waits on or hands the stored reason to the delegate.
 * Time matters only for outcomes that are still pending, so a single timer wakes the gate when
 * their bounds have passed. The free function at the end makes the gate and wires it to the run's
 * phases.
 */
#include "RunEndQuit.h"

#include <app/AppDelegate.h>
#include <app/UserWaits.h>
#include <core/Log.h>
#include <engine/LoginRun.h>
#include <engine/ProcessManager.h>

// The gate keeps plain references and pointers, so the run, the clock and each hold given must
// stay alive as long as the gate can be asked. A hold left null never delays the quit.
RunEndQuit::RunEndQuit(LoginRun &run, AppDelegate &delegate, Clock &clock, Holds holds)
    : QObject(&delegate)
    , m_run(run)
    , m_delegate(delegate)
    , m_clock(clock)
    , m_holds(holds)
{
    setObjectName(QStringLiteral("runEndQuit"));
    connect(&m_run, &LoginRun::phaseChanged, this, &RunEndQuit::reconsider);
    if (m_holds.engine)
        connect(m_holds.engine, &ProcessManager::pendingOutcomesChanged, this, &RunEndQuit::reconsider);
    if (m_holds.passwordWindows)
        connect(m_holds.passwordWindows, &UserWaits::changed, this, &RunEndQuit::passwordWindowsChanged);
    if (m_holds.alerts)
        connect(m_holds.alerts, &UserWaits::changed, this, &RunEndQuit::reconsider);
}

bool RunEndQuit::holdsQuit()
{
    // Compares phases by their order in the enum: before the final check this gate holds nothing.
    if (m_run.phase() < LoginRun::Phase::FinalCheck)
        return false;
    // Its starts end within their own bound, and what they find is an
    // outcome of the run.
    if (m_run.phase() == LoginRun::Phase::FinalCheck)
        return true;
    if (m_holds.passwordWindows && m_holds.passwordWindows->count() > 0)
        return true; // a person is typing: never cut short
    if (m_holds.alerts && m_holds.alerts->count() > 0)
        return true; // and one reads what went wrong
    if (!m_holds.engine || !m_holds.engine->hasPendingOutcomes())
        return false;
    // Each outcome within its own bound; the try after a password answer
    // gets its own.
    const Clock::Duration now = m_clock.now();
    // Either bound is enough to hold. With outcomes due at 103 s and the last password window
    // closed at 100 s, the quit is held until 108 s.
    const std::optional<Clock::Duration> due = m_holds.engine->pendingOutcomesDue();
    if (due && now < *due)
        return true;
    return m_lastAsking && now < *m_lastAsking + std::chrono::duration_cast<Clock::Duration>(kAfterAnswer);
}

void RunEndQuit::quitWhenFree(Reason reason)
{
    // RunDone replaces a waiting LastWindowClosed, but not the other way round.
    if (!m_reason || reason == Reason::RunDone)
        m_reason = reason;
    reconsider();
}

void RunEndQuit::passwordWindowsChanged()
{
    // The answer's try is bounded from the moment the last window closed.
    if (m_holds.passwordWindows->count() == 0)
        m_lastAsking = m_clock.now();
    reconsider();
}

void RunEndQuit::reconsider()
{
    if (!m_reason)
        return;
    if (holdsQuit()) {
        // The wait is logged once, not at every signal; the flag also decides below whether
        // missing outcomes are logged.
        if (!m_loggedWait) {
            m_loggedWait = true;
            const int pending = m_holds.engine ? int(m_holds.engine->pendingOutcomes().size()) : 0;
            QString also;
            if (m_run.phase() == LoginRun::Phase::FinalCheck)
                also += QStringLiteral(", the final check runs");
            if (m_holds.passwordWindows && m_holds.passwordWindows->count() > 0)
                also += QStringLiteral(", a password window is open");
            if (m_holds.alerts && m_holds.alerts->count() > 0)
                also += QStringLiteral(", an alert is open");
            VLOG(Info, QStringLiteral("Quitting once the login run's last outcomes are in (%1 pending%2)")
                           .arg(pending)
                           .arg(also));
        }
        wakeAtNextBound();
        return;
    }
    if (m_boundTimer != 0) {
        m_clock.cancelTimer(m_boundTimer);
        m_boundTimer = 0;
    }
    const Reason reason = *m_reason;
    // Cleared before the quit is asked for, so a signal that arrives meanwhile finds no reason and
    // does not ask again.
    m_reason.reset();
    if (m_loggedWait && m_holds.engine && m_holds.engine->hasPendingOutcomes())
        VLOG(Default, QStringLiteral("Quitting with %1 outcome(s) of the login run still missing past their bound")
                          .arg(m_holds.engine->pendingOutcomes().size()));
    switch (reason) {
    case Reason::RunDone:
        m_delegate.requestQuit(QuitOrigin::loginRunDone());
        break;
    case Reason::LastWindowClosed:
        m_delegate.requestQuit(QuitOrigin::internal(QStringLiteral("last window closed")));
        break;
    }
}

void RunEndQuit::wakeAtNextBound()
{
    // The windows tell their own changes; only the outcomes' bounds are
    // times to look again at.
    std::optional<Clock::Duration> next;
    const Clock::Duration now = m_clock.now();
    if (m_holds.engine && m_holds.engine->hasPendingOutcomes()) {
        // The later of the two bounds is taken, since holdsQuit() holds until both have passed;
        // waking at the earlier one would change nothing.
        if (const std::optional<Clock::Duration> due = m_holds.engine->pendingOutcomesDue(); due && now < *due)
            next = *due;
        if (m_lastAsking) {
            const Clock::Duration afterAnswer = *m_lastAsking + std::chrono::duration_cast<Clock::Duration>(kAfterAnswer);
            if (now < afterAnswer && (!next || afterAnswer > *next))
                next = afterAnswer;
        }
    }
    if (m_boundTimer != 0) {
        m_clock.cancelTimer(m_boundTimer);
        m_boundTimer = 0;
    }
    // With no bound ahead, only a signal can end the wait.
    if (!next)
        return;
    // The delay is above zero, as only bounds later than now were taken. The id is cleared first
    // because this timer has already fired.
    m_boundTimer = m_clock.singleShot(*next - now, this, [this] {
        m_boundTimer = 0;
        reconsider();
    });
}

RunEndQuit *quitWhenLoginRunEnds(LoginRun &run, AppDelegate &delegate, Clock &clock, RunEndQuit::Holds holds)
{
    // The delegate outlives the window: the quit happens even when the window
    // is gone by then.
    auto *gate = new RunEndQuit(run, delegate, clock, holds);
    QObject::connect(&run, &LoginRun::phaseChanged, gate, [gate, &delegate, &clock](LoginRun::Phase phase) {
        // The tray icon setting is read when the final check begins, not again after the delay.
        if (phase != LoginRun::Phase::FinalCheck || delegate.menuBarExtraEnabled())
            return;
        clock.singleShot(RunEndQuit::kAfterRunDone, gate, [gate] { gate->quitWhenFree(RunEndQuit::Reason::RunDone); });
    });
    // This quit goes straight to the delegate, past the gate: no run started that could hold it.
    QObject::connect(&run, &LoginRun::noSetToRun, &delegate, [&delegate] {
        delegate.requestQuit(QuitOrigin::internal(QStringLiteral("no login set")));
    });
    return gate;
}
