/*
 * Counts whole seconds down by chaining one-second single shots: start() arms the first, and each
 * shot runs tick() and arms the next while the count goes on. A generation number, raised by
 * start(), stop() and the tick that ends the count, makes a shot left from an earlier count return
 * without effect.
 */
#include "TimeoutManager.h"

#include <platform/Clock.h>

#include <QTimer>

#include <chrono>

using namespace std::chrono_literals;

TimeoutManager::TimeoutManager(Clock *clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
}

TimeoutManager::~TimeoutManager()
{
    if (m_timerId)
        m_clock->cancelTimer(m_timerId);
}

void TimeoutManager::setRemainingSeconds(int value)
{
    m_remainingSeconds = value;
    Q_EMIT remainingSecondsChanged(value);
}

void TimeoutManager::start(int seconds, std::function<void()> onTimeout)
{
    setRemainingSeconds(seconds);
    if (m_timerId)
        m_clock->cancelTimer(m_timerId);
    m_timerId = 0;
    ++m_generation;
    m_onTimeout = std::move(onTimeout);
    m_counting = true;
    schedule();
}

void TimeoutManager::schedule()
{
    const quint64 generation = m_generation;
    m_timerId = m_clock->singleShot(1s, this, [this, generation] {
        if (generation != m_generation || !m_counting)
            return;
        m_timerId = 0;
        const std::function<void()> action = m_onTimeout;
        tick(action);
        // The tick may have ended the count, or a slot on remainingSecondsChanged may have called
        // start(), which armed a shot of its own; arming here too would run two chains.
        if (m_counting && generation == m_generation)
            schedule();
    });
}

void TimeoutManager::tick(const std::function<void()> &onTimeout)
{
    // After start(2) the first tick leaves 1 and the second leaves 0 and ends the count. A count
    // started at 0 is not lowered to -1, so its first tick ends it.
    if (m_remainingSeconds > 0)
        setRemainingSeconds(m_remainingSeconds - 1);
    if (m_remainingSeconds == 0 && m_counting) {
        m_counting = false;
        if (m_timerId)
            m_clock->cancelTimer(m_timerId);
        m_timerId = 0;
        ++m_generation;
        m_onTimeout = nullptr;
        // The action runs after this tick has returned, once per countdown.
        if (onTimeout)
            QTimer::singleShot(0, this, onTimeout);
    }
}

void TimeoutManager::stop()
{
    if (m_timerId)
        m_clock->cancelTimer(m_timerId);
    m_timerId = 0;
    m_counting = false;
    ++m_generation;
    m_onTimeout = nullptr;
    setRemainingSeconds(0);
}
