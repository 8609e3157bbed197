#include "GlobalCounter.h"

using namespace std::chrono_literals;

GlobalCounter::GlobalCounter(Clock *clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
}

GlobalCounter::~GlobalCounter() = default;

GlobalCounter &GlobalCounter::shared()
{
    // With a clock of its own: the counter is process-wide, so its clock is
    // too. Both are never released, as timers may still be armed at exit.
    static auto *clock = new MonotonicClock();
    static auto *counter = new GlobalCounter(clock);
    return *counter;
}

void GlobalCounter::start()
{
    if (m_counting)
        return;
    m_counting = true;
    scheduleStep();
}

void GlobalCounter::scheduleStep()
{
    // A step sleeps a full second from its own beginning; the timer goes
    // with the counter, so nothing is left behind when it is destroyed.
    m_clock->singleShot(1s, this, [this] {
        m_value += 1.0;
        Q_EMIT valueChanged(m_value);
        scheduleStep();
    });
}
