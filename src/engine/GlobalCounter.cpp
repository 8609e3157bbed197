#include "GlobalCounter.h"

#include <QPointer>

using namespace std::chrono_literals;

GlobalCounter::GlobalCounter(Clock *clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
}

GlobalCounter::~GlobalCounter()
{
    m_stop.cancel();
}

GlobalCounter &GlobalCounter::shared()
{
    static auto *counter = new GlobalCounter(MonotonicClock::instance());
    return *counter;
}

void GlobalCounter::start()
{
    if (m_counting)
        return;
    m_counting = true;
    count();
}

QCoro::Task<> GlobalCounter::count()
{
    QPointer<GlobalCounter> self = this;
    const CancelToken stop = m_stop;
    Clock *clock = m_clock;
    while (!stop.isCancelled()) {
        co_await clock->sleep(1s, stop);
        if (!self || stop.isCancelled())
            co_return;
        m_value += 1.0;
        Q_EMIT valueChanged(m_value);
    }
}
