#pragma once

// Measures how long the thread it lives on (the GUI thread) was kept from
// its event loop: a timer that should fire every few milliseconds notes the
// longest gap between two of its ticks.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace velmora::test {

// The longest block a test lets through. A window that waits on a stalled
// share, a FIFO or a quadratic scan is blocked for seconds (the tests' stalls
// last 3 s or more); the window's own
// work stays well below this also in a sanitizer build on a small, busy
// machine, where a tighter figure would fail at random.
inline constexpr qint64 kTolerableGuiBlockMs = 2000;

class Heartbeat : public QObject
{
public:
    explicit Heartbeat(int intervalMs = 5)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    }

    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    void stop()
    {
        tick();
        m_timer.stop();
    }
    // The longest time in ms the thread went without a tick (the interval
    // itself included).
    qint64 longestGap() const { return m_longest; }

private:
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

} // namespace velmora::test
