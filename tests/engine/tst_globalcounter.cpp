/*
 * Tests a counter that, once started, adds one for each whole second of the clock it is given and
 * signals the new value. Two cases move a virtual clock by hand, so a step falls at an exact
 * instant; the last uses the monotonic clock and waits for the first step.
 */
#include <engine/GlobalCounter.h>
#include <support/TestHome.h>

#include <platform/fake/VirtualClock.h>

using namespace std::chrono_literals;

class TestGlobalCounter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countsWholeSecondsFromTheFirstStart()
    {
        VirtualClock clock;
        GlobalCounter counter(&clock);
        QCOMPARE(counter.value(), 0.0);
        clock.advance(5s);
        QCOMPARE(counter.value(), 0.0); // nothing before start()
        counter.start();
        counter.start(); // one counting task only
        clock.advance(999ms);
        QCOMPARE(counter.value(), 0.0);
        clock.advance(1ms);
        QCOMPARE(counter.value(), 1.0);
        clock.advance(9s);
        QCOMPARE(counter.value(), 10.0);
        // One entry pending after two start() calls shows that the second call scheduled nothing
        // of its own.
        QCOMPARE(clock.pendingCount(), 1);
        // A later run's start neither restarts nor resets the count.
        counter.start();
        clock.advance(2s);
        QCOMPARE(counter.value(), 12.0);
    }

    void publishesEveryStep()
    {
        VirtualClock clock;
        GlobalCounter counter(&clock);
        QList<double> seen;
        connect(&counter, &GlobalCounter::valueChanged, this, [&](double v) { seen << v; });
        counter.start();
        clock.advance(3s);
        QCOMPARE(seen, (QList<double>{1, 2, 3}));
    }

    void countsOnTheRealClock()
    {
        MonotonicClock clock;
        GlobalCounter counter(&clock);
        counter.start();
        // 30000 ms is an upper limit, not a fixed wait.
        QTRY_COMPARE_WITH_TIMEOUT(counter.value(), 1.0, 30000);
    }
};

VELMORA_TEST_GUILESS_MAIN(TestGlobalCounter)
#include "tst_globalcounter.moc"
