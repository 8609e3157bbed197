#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>

#include <time.h>

class QTimer;

// A cancellation flag shared by its copies. Whoever owns a piece of work keeps
// one copy and cancels it; sleeps given a copy end early with "cancelled".
class CancelToken
{
public:
    CancelToken();

    void cancel() const;
    bool isCancelled() const;

    // Calls fn once when the token is cancelled (at once if it already is).
    // The returned id removes the callback again.
    int onCancel(std::function<void()> fn) const;
    void removeCallback(int id) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// The source of time for everything that waits: the login run, the Login
// window's timers, time-outs. Production uses MonotonicClock; tests use
// VirtualClock so that long waits take no real time and happen in a fixed order.
// All calls are made on the thread the clock lives in (the GUI thread).
class Clock : public QObject
{
    Q_OBJECT

public:
    using Duration = std::chrono::nanoseconds;

    explicit Clock(QObject *parent = nullptr);
    ~Clock() override;

    // Time since an arbitrary fixed origin; never goes backwards.
    virtual Duration now() const = 0;

    // Calls fn once after `delay` (a negative delay counts as zero). Nothing is
    // called when `context` is given and destroyed first, or after cancelTimer.
    // Timers due at the same instant fire in the order they were started.
    virtual int singleShot(Duration delay, QObject *context, std::function<void()> fn) = 0;
    virtual void cancelTimer(int id) = 0;

    class SleepAwaitable;

    // `co_await clock.sleep(d)` resumes after d and yields true, or yields false
    // as soon as `cancel` is cancelled; at once when it already was. A sleep
    // cut short resumes from the event loop, never inside cancel() itself.
    SleepAwaitable sleep(Duration delay, CancelToken cancel = CancelToken());

    // Resumes now every sleep cut short that the event loop has not resumed
    // yet; true when there was one. At quit, when no event loop runs again:
    // work whose owner cancelled it runs to its end instead of staying
    // suspended for ever.
    bool resumeCutShortSleeps();

    // Seconds to a duration: not-finite or negative is zero, the rest is capped
    // at maxDuration() so arithmetic never overflows.
    static Duration fromSeconds(double seconds);
    static constexpr Duration maxDuration() { return std::chrono::hours(24 * 365); }

    // Seconds with a fractional part, for log lines and counters.
    static double toSeconds(Duration d) { return std::chrono::duration<double>(d).count(); }

private:
    // Sleeps cut short, waiting for the event loop to resume them.
    QHash<quint64, std::function<void()>> m_cutShort;
    quint64 m_lastCutShort = 0;
};

class Clock::SleepAwaitable
{
public:
    SleepAwaitable(Clock *clock, Duration delay, CancelToken cancel);

    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> handle);
    bool await_resume() const noexcept;

private:
    struct State;
    Clock *m_clock;
    Duration m_delay;
    CancelToken m_cancel;
    std::shared_ptr<State> m_state;
};

// Real time from CLOCK_BOOTTIME, which keeps counting while the machine is
// suspended: a deadline that spans a suspend falls due when the wall of real
// time says so, not later by the time asleep. Timers are precise Qt timers.
class MonotonicClock : public Clock
{
    Q_OBJECT

public:
    using TimeSource = std::function<Duration()>;
    // clock_gettime, or a stand-in that tells which clock was asked for.
    using ClockReader = int (*)(clockid_t, timespec *);

    explicit MonotonicClock(QObject *parent = nullptr);
    // With another source of time (tests stand in a suspend with it).
    explicit MonotonicClock(TimeSource source, QObject *parent = nullptr);
    ~MonotonicClock() override;

    // CLOCK_BOOTTIME, read through `read`.
    static Duration bootTime(ClockReader read = &::clock_gettime);
    // Qt's timers run on a clock that stops in suspend, so no timer waits
    // longer than this before the deadline is checked again.
    static constexpr Duration maxTimerStep() { return std::chrono::seconds(1); }

    Duration now() const override;
    int singleShot(Duration delay, QObject *context, std::function<void()> fn) override;
    void cancelTimer(int id) override;


private:
    struct Pending
    {
        QPointer<QTimer> timer;
        Duration deadline;
        quint64 sequence = 0; // start order; ids wrap, this does not
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void()> fn;
    };
    void arm(int id);
    void fire(int id);
    void fireDue();

    TimeSource m_source;
    QHash<int, Pending> m_pending;
    int m_nextId = 1;
    quint64 m_sequence = 0;
};
