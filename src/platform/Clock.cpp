#include "Clock.h"

#include <QList>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <tuple>

#include <time.h>

struct CancelToken::State
{
    bool cancelled = false;
    int nextId = 1;
    QHash<int, std::function<void()>> callbacks;
};

CancelToken::CancelToken()
    : m_state(std::make_shared<State>())
{
}

void CancelToken::cancel() const
{
    if (m_state->cancelled)
        return;
    m_state->cancelled = true;
    // Taken out first: a callback may add or remove callbacks.
    const auto callbacks = std::exchange(m_state->callbacks, {});
    for (const auto &fn : callbacks)
        fn();
}

bool CancelToken::isCancelled() const
{
    return m_state->cancelled;
}

int CancelToken::onCancel(std::function<void()> fn) const
{
    if (m_state->cancelled) {
        fn();
        return 0;
    }
    const int id = m_state->nextId++;
    m_state->callbacks.insert(id, std::move(fn));
    return id;
}

void CancelToken::removeCallback(int id) const
{
    m_state->callbacks.remove(id);
}

Clock::Clock(QObject *parent)
    : QObject(parent)
{
}

Clock::~Clock() = default;

Clock::SleepAwaitable Clock::sleep(Duration delay, CancelToken cancel)
{
    return SleepAwaitable(this, delay, std::move(cancel));
}

Clock::Duration Clock::fromSeconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return Duration::zero();
    const double cap = std::chrono::duration<double>(maxDuration()).count();
    if (seconds >= cap)
        return maxDuration();
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

bool Clock::resumeCutShortSleeps()
{
    if (m_cutShort.isEmpty())
        return false;
    // Taken out first: a resumed coroutine may cut more sleeps short. In the
    // order they were cut short.
    const QHash<quint64, std::function<void()>> cutShort = std::exchange(m_cutShort, {});
    QList<quint64> order = cutShort.keys();
    std::sort(order.begin(), order.end());
    for (quint64 id : std::as_const(order))
        cutShort.value(id)();
    return true;
}

struct Clock::SleepAwaitable::State
{
    bool done = false;
    bool result = false;
    bool resumed = false;
    int timerId = 0;
    int cancelId = 0;
    std::coroutine_handle<> handle;
};

Clock::SleepAwaitable::SleepAwaitable(Clock *clock, Duration delay, CancelToken cancel)
    : m_clock(clock)
    , m_delay(delay)
    , m_cancel(std::move(cancel))
    , m_state(std::make_shared<State>())
{
}

bool Clock::SleepAwaitable::await_ready() const noexcept
{
    return m_cancel.isCancelled();
}

void Clock::SleepAwaitable::await_suspend(std::coroutine_handle<> handle)
{
    auto state = m_state;
    state->handle = handle;
    CancelToken cancel = m_cancel;
    QPointer<Clock> clock = m_clock;
    state->timerId = m_clock->singleShot(m_delay, nullptr, [state, cancel] {
        if (state->done)
            return;
        state->done = true;
        state->result = true;
        cancel.removeCallback(state->cancelId);
        state->handle.resume();
    });
    state->cancelId = m_cancel.onCancel([state, clock] {
        if (state->done || !clock)
            return;
        state->done = true;
        state->result = false;
        clock->cancelTimer(state->timerId);
        // From the event loop, or from resumeCutShortSleeps() if that
        // comes first: once either way.
        const auto resume = [state] {
            if (std::exchange(state->resumed, true))
                return;
            state->handle.resume();
        };
        const quint64 id = ++clock->m_lastCutShort;
        clock->m_cutShort.insert(id, resume);
        clock->singleShot(Duration::zero(), nullptr, [resume, clock, id] {
            if (clock)
                clock->m_cutShort.remove(id);
            resume();
        });
    });
}

bool Clock::SleepAwaitable::await_resume() const noexcept
{
    return m_state->result;
}

MonotonicClock::MonotonicClock(QObject *parent)
    : MonotonicClock(TimeSource(), parent)
{
}

MonotonicClock::MonotonicClock(TimeSource source, QObject *parent)
    : Clock(parent)
    , m_source(source ? std::move(source) : TimeSource([] { return bootTime(); }))
{
}

MonotonicClock::~MonotonicClock() = default;

Clock::Duration MonotonicClock::bootTime(ClockReader read)
{
    timespec ts{};
    read(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

Clock::Duration MonotonicClock::now() const
{
    return m_source();
}

int MonotonicClock::singleShot(Duration delay, QObject *context, std::function<void()> fn)
{
    const int id = m_nextId++;
    if (m_nextId == INT_MAX)
        m_nextId = 1;
    Pending pending;
    pending.timer = new QTimer(this);
    pending.timer->setSingleShot(true);
    pending.timer->setTimerType(Qt::PreciseTimer);
    pending.deadline = now() + std::max(delay, Duration::zero());
    pending.sequence = m_sequence++;
    pending.context = context;
    pending.hasContext = context != nullptr;
    pending.fn = std::move(fn);
    connect(pending.timer, &QTimer::timeout, this, [this, id] { fire(id); });
    if (context)
        connect(context, &QObject::destroyed, pending.timer, [this, id] { cancelTimer(id); });
    m_pending.insert(id, std::move(pending));
    arm(id);
    return id;
}

void MonotonicClock::cancelTimer(int id)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    if (it->timer)
        it->timer->deleteLater();
    m_pending.erase(it);
}

void MonotonicClock::arm(int id)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    const Duration remaining = std::max(it->deadline - now(), Duration::zero());
    // Rounded up so a timer never fires before its deadline; long waits are
    // re-armed in steps so that time spent in suspend, which the Qt timer
    // does not see, is noticed within one step after waking.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::min(remaining, maxTimerStep())).count();
    it->timer->start(int(ms));
}

void MonotonicClock::fire(int id)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    if (now() < it->deadline) {
        arm(id);
        return;
    }
    fireDue();
}

void MonotonicClock::fireDue()
{
    // After a jump of the source (a suspend) several timers fall due at once,
    // while their Qt timers expire in whatever order their last steps were
    // armed: all of them fire here, by deadline and then in start order.
    // Timers started meanwhile wait for their own Qt timers.
    const Duration at = now();
    const quint64 startedBefore = m_sequence;
    QList<std::tuple<Duration, quint64, int>> due;
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        if (it->deadline <= at && it->sequence < startedBefore)
            due.append({it->deadline, it->sequence, it.key()});
    }
    std::sort(due.begin(), due.end());
    for (const auto &[deadline, sequence, id] : std::as_const(due)) {
        const auto it = m_pending.find(id);
        if (it == m_pending.end() || it->sequence != sequence)
            continue; // cancelled by an earlier one
        Pending pending = std::move(*it);
        m_pending.erase(it);
        if (pending.timer)
            pending.timer->deleteLater();
        if (pending.hasContext && !pending.context)
            continue;
        pending.fn();
    }
}

