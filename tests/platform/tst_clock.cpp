#include <platform/Clock.h>
#include <support/TestHome.h>
#include <platform/fake/VirtualClock.h>

#include <qcorotask.h>

#include <QElapsedTimer>

#include <time.h>

using namespace std::chrono_literals;

namespace {

QCoro::Task<> sleeper(Clock *clock, Clock::Duration d, CancelToken cancel, QStringList *log,
                      QString name)
{
    const bool elapsed = co_await clock->sleep(d, cancel);
    log->append(QStringLiteral("%1:%2:%3")
                    .arg(name)
                    .arg(elapsed ? QStringLiteral("elapsed") : QStringLiteral("cancelled"))
                    .arg(std::chrono::duration_cast<std::chrono::milliseconds>(clock->now()).count()));
}

} // namespace

class TestClock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void virtualClockFiresInDeadlineOrder()
    {
        VirtualClock clock;
        const auto origin = clock.now();
        QStringList order;
        clock.singleShot(30ms, nullptr, [&] { order << QStringLiteral("c"); });
        clock.singleShot(10ms, nullptr, [&] { order << QStringLiteral("a"); });
        clock.singleShot(10ms, nullptr, [&] { order << QStringLiteral("b"); });
        const int dropped = clock.singleShot(20ms, nullptr, [&] { order << QStringLiteral("x"); });
        clock.cancelTimer(dropped);
        clock.advance(15ms);
        QCOMPARE(order, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(clock.now() - origin, Clock::Duration(15ms));
        clock.advance(15ms);
        QCOMPARE(order.size(), 3);
        QCOMPARE(clock.pendingCount(), 0);
    }

    void timerStartedByTimerFiresAtItsOwnInstant()
    {
        VirtualClock clock;
        const auto origin = clock.now();
        Clock::Duration seen{};
        clock.singleShot(5s, nullptr, [&] {
            clock.singleShot(10s, nullptr, [&] { seen = clock.now() - origin; });
        });
        clock.advance(1h);
        QCOMPARE(seen, Clock::Duration(15s));
    }

    // At quit no event loop runs again: a sleep whose owner cut it short is
    // resumed on request instead of staying suspended for ever, and only once
    // (the event loop that comes later resumes nothing more).
    void sleepsCutShortEndWithoutAnEventLoop_data()
    {
        QTest::addColumn<bool>("real");
        QTest::newRow("virtual clock") << false;
        QTest::newRow("real clock") << true;
    }
    void sleepsCutShortEndWithoutAnEventLoop()
    {
        QFETCH(bool, real);
        VirtualClock virtualClock;
        MonotonicClock monotonicClock;
        Clock *clock = real ? static_cast<Clock *>(&monotonicClock) : &virtualClock;
        QStringList log;
        CancelToken owner;
        CancelToken other;
        sleeper(clock, 1h, owner, &log, QStringLiteral("a"));
        sleeper(clock, 1h, owner, &log, QStringLiteral("b"));
        sleeper(clock, 1h, other, &log, QStringLiteral("kept"));
        QVERIFY(!clock->resumeCutShortSleeps());
        owner.cancel();
        QVERIFY(log.isEmpty());
        QVERIFY(clock->resumeCutShortSleeps());
        QCOMPARE(log.size(), 2);
        QVERIFY(log.filter(QRegularExpression(QStringLiteral("^(a|b):cancelled:"))).size() == 2);
        QVERIFY(!clock->resumeCutShortSleeps());
        QTest::qWait(50);
        virtualClock.advance(0s);
        QCOMPARE(log.size(), 2);
        // One the event loop resumed first is not resumed again.
        other.cancel();
        virtualClock.advance(0s);
        QTRY_COMPARE(log.size(), 3);
        QVERIFY(!clock->resumeCutShortSleeps());
        QCOMPARE(log.size(), 3);
    }

    void contextDestroyedDropsTimer()
    {
        VirtualClock clock;
        bool called = false;
        auto *context = new QObject;
        clock.singleShot(1s, context, [&] { called = true; });
        delete context;
        clock.advance(2s);
        QVERIFY(!called);
    }

    void sleepElapsesOrIsCancelled()
    {
        VirtualClock clock;
        const auto origin = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now()).count();
        QStringList log;
        CancelToken keep;
        CancelToken stop;
        CancelToken already;
        already.cancel();
        sleeper(&clock, 15s, keep, &log, QStringLiteral("long"));
        sleeper(&clock, 20s, stop, &log, QStringLiteral("stopped"));
        sleeper(&clock, 1s, already, &log, QStringLiteral("early"));
        QCOMPARE(log, QStringList{QStringLiteral("early:cancelled:%1").arg(origin)});
        clock.advance(3s);
        stop.cancel();
        QCOMPARE(log.size(), 1); // resumes from the event loop, not inside cancel()
        clock.advance(0s);
        clock.advance(30s);
        QCOMPARE(log,
                 (QStringList{QStringLiteral("early:cancelled:%1").arg(origin),
                              QStringLiteral("stopped:cancelled:%1").arg(origin + 3000),
                              QStringLiteral("long:elapsed:%1").arg(origin + 15000)}));
    }

    void autoAdvanceRunsSleepsWithoutWaiting()
    {
        VirtualClock clock;
        clock.setAutoAdvance(true);
        QStringList log;
        QElapsedTimer real;
        real.start();
        sleeper(&clock, std::chrono::hours(2), CancelToken(), &log, QStringLiteral("a"));
        QTRY_COMPARE(log.size(), 1);
        QVERIFY(real.elapsed() < 30000); // not two hours
    }

    void fromSecondsBringsValuesIntoRange_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("expectedMs");
        QTest::newRow("normal") << 1.5 << qint64(1500);
        QTest::newRow("negative") << -3.0 << qint64(0);
        QTest::newRow("nan") << std::nan("") << qint64(0);
        QTest::newRow("inf") << std::numeric_limits<double>::infinity() << qint64(0);
        QTest::newRow("huge") << 1e300
                              << qint64(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::maxDuration()).count());
    }
    void fromSecondsBringsValuesIntoRange()
    {
        QFETCH(double, seconds);
        QFETCH(qint64, expectedMs);
        QCOMPARE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::fromSeconds(seconds)).count(),
                 expectedMs);
    }

    void monotonicClockNeverFiresEarly()
    {
        MonotonicClock clock;
        const auto start = clock.now();
        QList<Clock::Duration> firedAt;
        for (auto d : {30ms, 5ms, 12ms})
            clock.singleShot(d, nullptr, [&, d] { firedAt << (clock.now() - start - d); });
        QTRY_COMPARE(firedAt.size(), 3);
        for (auto late : firedAt)
            QVERIFY(late >= Clock::Duration::zero());
        QStringList log;
        CancelToken cancel;
        sleeper(&clock, 10s, cancel, &log, QStringLiteral("s"));
        cancel.cancel();
        QTRY_COMPARE(log.size(), 1);
        QVERIFY(log.first().startsWith(QStringLiteral("s:cancelled")));
    }

    void monotonicClockCountsSuspend()
    {
        // The production clock reads CLOCK_BOOTTIME, which runs ahead of
        // CLOCK_MONOTONIC by the time spent asleep. A reader that stands in
        // for a machine asleep for an hour tells the two apart, suspended
        // since boot or not.
        static QList<clockid_t> asked;
        asked.clear();
        const MonotonicClock::ClockReader asleepAnHour = [](clockid_t id, timespec *ts) {
            asked.append(id);
            ts->tv_sec = id == CLOCK_BOOTTIME ? 5000 : id == CLOCK_MONOTONIC ? 1400 : 7;
            ts->tv_nsec = 250;
            return 0;
        };
        QCOMPARE(MonotonicClock::bootTime(asleepAnHour), Clock::Duration(5000s + 250ns));
        QCOMPARE(asked, QList<clockid_t>{CLOCK_BOOTTIME});

        // The real reading, bracketed by two readings of CLOCK_BOOTTIME.
        timespec before{};
        clock_gettime(CLOCK_BOOTTIME, &before);
        const Clock::Duration boot = MonotonicClock().now();
        QVERIFY(boot >= std::chrono::seconds(before.tv_sec) + std::chrono::nanoseconds(before.tv_nsec));
        timespec after{};
        clock_gettime(CLOCK_BOOTTIME, &after);
        QVERIFY(boot <= std::chrono::seconds(after.tv_sec) + std::chrono::nanoseconds(after.tv_nsec));

        // A suspend of an hour, seen as a jump of the source: a wait of
        // 30 min that spans it falls due within one timer step of waking,
        // not 30 real minutes later.
        Clock::Duration asleep{};
        MonotonicClock clock([&] { return MonotonicClock::bootTime() + asleep; });
        bool fired = false;
        clock.singleShot(30min, nullptr, [&] { fired = true; });
        QTest::qWait(50);
        QVERIFY(!fired);
        asleep = 1h;
        QElapsedTimer woke;
        woke.start();
        QTRY_VERIFY_WITH_TIMEOUT(fired, 30000);
        // Steps, not the half hour; with room for a busy machine.
        QVERIFY(woke.elapsed() <= 20 * std::chrono::duration_cast<std::chrono::milliseconds>(
                                           MonotonicClock::maxTimerStep()).count());
    }

    void timersDueTogetherAfterAJumpFireInOrder()
    {
        // The first timer waits 2 s; its Qt timer wakes after one step (1 s).
        // The source jumps 1.9 s, then a timer of 150 ms starts: its Qt
        // timer expires first, when both are due. The first started, due
        // first, fires first.
        Clock::Duration jumped{};
        MonotonicClock clock([&] { return MonotonicClock::bootTime() + jumped; });
        QStringList order;
        clock.singleShot(2s, nullptr, [&] { order << QStringLiteral("first"); });
        jumped = 1900ms;
        clock.singleShot(150ms, nullptr, [&] { order << QStringLiteral("second"); });
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, 10000);
        QCOMPARE(order, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));

        // A timer cancelled by one that fires before it in the same round
        // stays silent; one started there waits for its own time.
        order.clear();
        int third = 0;
        clock.singleShot(2s, nullptr, [&] {
            order << QStringLiteral("a");
            clock.cancelTimer(third);
            clock.singleShot(300ms, nullptr, [&] { order << QStringLiteral("late"); });
        });
        third = clock.singleShot(2100ms, nullptr, [&] { order << QStringLiteral("cancelled"); });
        jumped += 1900ms;
        clock.singleShot(250ms, nullptr, [&] { order << QStringLiteral("b"); });
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, 10000);
        QCOMPARE(order, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("late")}));
    }
};

VELMORA_TEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
