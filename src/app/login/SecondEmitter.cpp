/*
 * Turns one-shot clock timers into an endless one-second tick, each timer arming the next before
 * it emits.
 */
#include "SecondEmitter.h"

#include <platform/Clock.h>

#include <chrono>

using namespace std::chrono_literals;

SecondEmitter::SecondEmitter(Clock *clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
    schedule();
}

SecondEmitter::~SecondEmitter()
{
    if (m_timerId)
        m_clock->cancelTimer(m_timerId);
}

void SecondEmitter::schedule()
{
    m_timerId = m_clock->singleShot(1s, this, [this] {
        // This id is spent, and the destructor cancels only a nonzero one.
        m_timerId = 0;
        schedule();
        Q_EMIT tick();
    });
}
