// The login run without a window: the set choice's rules, the countdown on
// the virtual clock, picks, the start of the engine and the final check.

#include "EngineTestSupport.h"

#include <core/JsonCoding.h>
#include <core/LoginsStore.h>
#include <engine/LoginRun.h>
#include <engine/NetworkMonitor.h>
#include <engine/TimeoutManager.h>
#include <support/FakeNetwork.h>

#include <QtTest>

#include <cmath>

using namespace enginetest;

namespace {

// Builds a set with `links` URL items whose names and paths carry the set's name and an index from
// 0, so a test can tell from an opened URL which set ran. With links = 0 the set has no items and
// a run over it ends at once; tests that need to see the Running phase or an opened URL ask for at
// least one link.
LoginSet namedSet(const QString &name, const QString &lockedTo = {}, int links = 0)
{
    LoginSet set;
    set.name = name;
    set.lockedTo = lockedTo;
    for (int i = 0; i < links; ++i)
        set.loginItems << makeItem(LoginItemKind::Url, QStringLiteral("%1 link %2").arg(name).arg(i),
                                   QStringLiteral("https://example.org/%1/%2").arg(name).arg(i));
    return set;
}

// The engine of the engine tests with the store, the network and the run.
struct Run
{
    // The store is built from engine.defaults and engine.clock, and the run then gets the same
    // clock and settings, so one advance() moves the countdown, the reloads and the engine
    // together.
    Run()
        : store(engine.defaults, engine.clock)
    {
        run = std::make_unique<LoginRun>(*engine.manager, store, network.monitor, engine.clock, engine.defaults);
        // The day is asked for through a callback that reads the member, so a test may change
        // `today` after constructing Run, as long as it does so before begin() or prepare().
        run->setToday([this] { return today; });
    }

    // Stores the sets and selects the one at `selected`.
    void setSets(const QList<LoginSet> &sets, int selected)
    {
        // `selected` must be a valid index of `sets`, since at() does no fallback. Clearing
        // cancelProcess last leaves the store in the state of a normal start: sets, index,
        // selected set, and nothing that holds the run back. Tests of the reload path use
        // storeSetsWithoutSelection() or set the flag to true instead.
        store.setLoginSets(sets);
        store.updateLockMode();
        store.setSelectedIndex(selected);
        store.setSelectedSet(sets.at(selected));
        store.setCancelProcess(false);
    }

    // The sets as the sets file holds them, with no selection stored (a
    // settings file removed or moved aside), read as a start reads them.
    void storeSetsWithoutSelection(const QList<LoginSet> &sets)
    {
        writeSetsWithoutSelection(sets);
        store.reload();
        QCOMPARE(store.loginSets().size(), sets.size());
        QVERIFY(store.cancelProcess());
    }

    // The sets file as another process leaves it, not yet read.
    void writeSetsWithoutSelection(const QList<LoginSet> &sets)
    {
        // The path is derived from the settings file of this engine, so the test writes exactly
        // where its own store reads. The store in memory is left as it was; the sets show up there
        // at the next reload, which is what the test of late sets depends on.
        QFile file(LoginsStore::setsFilePath(engine.defaults.filePath()));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(file.write(*JsonCoding::encode(sets)) > 0);
        file.close();
        // Without this, an index stored earlier would be read back and the test would no longer
        // start from a lost selection.
        engine.defaults.remove(QString(LoginsStore::SelectedSetIndexKey));
    }

    void setNetworkName(const QString &name)
    {
        // The path and the name are both put in place before updateSSID(), because that call is
        // what makes the monitor look at them. Callers check the store's selection right after
        // this returns, so the settle() belongs inside the helper.
        network.status.setPath(NetworkPath{true, true});
        network.wifi.setSsid(name);
        network.monitor.updateSSID();
        VirtualClock::settle();
    }

    void advance(Clock::Duration d)
    {
        // Tests compare phases, log lines and counts directly after advancing, so the clock step
        // and the settling are kept together here. Calling engine.clock.advance() alone from a
        // test would leave out the second half.
        engine.clock.advance(d);
        VirtualClock::settle();
    }

    // The order of these members matters. `engine` comes first because `store` is initialised from
    // it, and `run` follows the store, the network and the engine whose parts it was given, so it
    // is destroyed before them.
    Engine engine;
    LoginsStore store;
    velmora::test::FakeNetwork network;
    std::unique_ptr<LoginRun> run;
    // Day 3 in the numbering of the weekday locks, where Sunday is 0 and Saturday 6. A test that
    // sets another date has to keep its "weekdays:" locks in step with it.
    QDate today{2026, 12, 16}; // a Wednesday
};

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name with _data fills in, so a
// column's name and type must agree with the QFETCH in its partner. A new test must be declared
// among the private slots to be run at all.
class TestLoginRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void setChoice_data();
    void setChoice();

    void countdownRunsTheActionOnceAtZero_data();
    void countdownRunsTheActionOnceAtZero();
    void stopEndsTheCountWithoutTheAction();
    void startingAgainLeavesOneTimer();
    void countdownSecondsFromTheSetting_data();
    void countdownSecondsFromTheSetting();

    void singleSetStartsAtOnce();
    void countdownEndStartsTheRun();
    void startNowStopsTheCount();
    void browsedSetStartsAtTheCountEnd();
    void pickingASetSelectsItAndStarts();
    void pickAfterTheCountdownIsIgnored();
    void forcedSetAppliesOnce();
    void forcedSetKeyStaysWhenItNamesNoSet();
    void weekdayLockChoosesFromToday();
    void networkNameArrivingDuringTheCountdownChoosesAgain();
    void networkNameAfterAPickChangesNothing();
    void finalCheckFinishesTheRun();
    void noSelectedSetEndsTheRun();
    void noSetAfterFiveReloads();
    void setsWithoutAStoredSelectionRun_data();
    void setsWithoutAStoredSelectionRun();
    void aLostSelectionRunsTheFirstSet_data();
    void aLostSelectionRunsTheFirstSet();
    void setsArrivingWithALaterReloadAreChosen_data();
    void setsArrivingWithALaterReloadAreChosen();
    void networkNameDuringTheReloadsChooses();
    void nothingStartsBeforeTheCount();
    void laterNetworkNameKeepsTheChosenSet_data();
    void laterNetworkNameKeepsTheChosenSet();
};

// The rows follow the order of the decision: a forced set that exists, then weekday locks if some
// set has one, then network locks if the Wi-Fi check is on, and otherwise NetworkCheckOff. Rule
// and index are separate columns because a rule can apply and still pick nothing, which is the -1.
void TestLoginRun::setChoice_data()
{
    QTest::addColumn<QStringList>("locks");
    QTest::addColumn<int>("forced"); // index of the forced set; -1 none, -2 an unknown set
    QTest::addColumn<int>("day");    // 0 = Sunday
    QTest::addColumn<bool>("checkWifi");
    QTest::addColumn<QString>("name"); // a null string: no network name
    QTest::addColumn<int>("rule");
    QTest::addColumn<int>("expected"); // -1: the restored selection stays

    const int forced = int(SetChoice::Rule::Forced);
    const int network = int(SetChoice::Rule::NetworkLock);
    const int checkOff = int(SetChoice::Rule::NetworkCheckOff);
    const int weekday = int(SetChoice::Rule::WeekdayLock);
    const QString none;
    const QStringList plain{QString(), QString(), QString()};
    const QStringList networks{QString(), QStringLiteral("Home"), QStringLiteral("Office")};
    // Set 0 holds Monday and Tuesday, set 1 Wednesday and Thursday, set 2 no day. So day 1 gives
    // index 0, day 3 gives index 1, and day 5 gives none.
    const QStringList days{QStringLiteral("weekdays:1,2"), QStringLiteral("weekdays:3,4"), QString()};

    // The forced set.
    QTest::newRow("forced set wins over a weekday lock") << days << 2 << 3 << false << none << forced << 2;
    // The network lock alone would give index 2 for "Office", while the forced set gives 0, so the
    // row tells the two rules apart.
    QTest::newRow("forced set wins over a network lock")
        << networks << 0 << 3 << true << QStringLiteral("Office") << forced << 0;
    QTest::newRow("forced set without locks") << plain << 1 << 3 << false << none << forced << 1;
    // -2 makes setChoice() pass a fresh UUID that none of the sets has. The decision falls through
    // to the weekday locks, and Wednesday gives set 1.
    QTest::newRow("forced set naming no set: the locks choose") << days << -2 << 3 << false << none << weekday << 1;

    // Weekday locks.
    QTest::newRow("weekday lock: Wednesday") << days << -1 << 3 << false << none << weekday << 1;
    QTest::newRow("weekday lock: Monday") << days << -1 << 1 << false << none << weekday << 0;
    // The rule stays WeekdayLock although it finds no set. Falling on to another rule here would
    // let the network change a choice that belongs to the day.
    QTest::newRow("weekday lock: no set holds Friday") << days << -1 << 5 << false << none << weekday << -1;
    // Sets 1 and 2 both hold day 3; the lower index wins, so the order of the sets is part of the
    // result.
    QTest::newRow("weekday lock: first of two holding the day")
        << QStringList{QString(), QStringLiteral("weekdays:3"), QStringLiteral("weekdays:3,5")} << -1 << 3 << false
        << none << weekday << 1;
    QTest::newRow("weekday lock: Sunday is 0")
        << QStringList{QStringLiteral("weekdays:1"), QString(), QStringLiteral("weekdays:0,6")} << -1 << 0 << false
        << none << weekday << 2;
    QTest::newRow("weekday lock: Saturday is 6")
        << QStringList{QStringLiteral("weekdays:1"), QStringLiteral("weekdays:6"), QString()} << -1 << 6 << false
        << none << weekday << 1;
    // One weekday lock anywhere turns the network locks off for all sets. Set 0 is locked to the
    // present network "Office", yet the result is none, because the only weekday lock holds Monday
    // and today is Wednesday.
    QTest::newRow("weekday locks rule out the network locks")
        << QStringList{QStringLiteral("Office"), QStringLiteral("weekdays:1"), QString()} << -1 << 3 << true
        << QStringLiteral("Office") << weekday << -1;
    // A lock is a weekday lock only with its prefix: a network named by
    // digits alone holds no days.
    QTest::newRow("network named by a digit is no weekday lock")
        << QStringList{QStringLiteral("5"), QStringLiteral("weekdays:5"), QString()} << -1 << 5 << false << none
        << weekday << 1;
    // Reading "5" or "3,5" as a list of days would give index 0 here. Expecting none shows that
    // the text before the digits decides, and "weekdays:1" still makes this the weekday rule.
    QTest::newRow("network named by digits is no weekday lock, none holds the day")
        << QStringList{QStringLiteral("5"), QStringLiteral("weekdays:1"), QStringLiteral("3,5")} << -1 << 5 << false
        << none << weekday << -1;
    QTest::newRow("network name with the day's digit is no weekday lock")
        << QStringList{QStringLiteral("Office5"), QStringLiteral("weekdays:1"), QString()} << -1 << 5 << true
        << QStringLiteral("Office5") << weekday << -1;

    // Network locks: only when no set has a weekday lock, with the Wi-Fi check.
    QTest::newRow("network lock") << networks << -1 << 3 << true << QStringLiteral("Office") << network << 2;
    // The lock writes the last letter as one code point, U+00E9, and the network name as "e"
    // followed by the combining accent U+0301. A plain QString comparison sees four characters
    // against five and calls them different, so the match has to be made on normalized text.
    QTest::newRow("network lock: Unicode-equivalent names match")
        << QStringList{QString(), QStringLiteral("Caf\u00e9"), QString()} << -1 << 3 << true
        << QStringLiteral("Cafe\u0301") << network << 1;
    // "office" against the lock "Office": the comparison keeps case, so equivalence of names
    // covers the Unicode form and nothing more.
    QTest::newRow("network lock: names differing in case do not match")
        << networks << -1 << 3 << true << QStringLiteral("office") << network << -1;
    QTest::newRow("network lock: first of two locked to the name")
        << QStringList{QString(), QStringLiteral("Home"), QStringLiteral("Home")} << -1 << 3 << true
        << QStringLiteral("Home") << network << 1;
    QTest::newRow("network lock: an unknown name") << networks << -1 << 3 << true << QStringLiteral("Cafe") << network
                                                   << -1;
    QTest::newRow("network lock: no network name") << networks << -1 << 3 << true << none << network << -1;
    QTest::newRow("network lock: an empty network name")
        << networks << -1 << 3 << true << QStringLiteral("") << network << -1;
    // Set 2 is locked to the very name that is passed in, and still nothing is chosen: with the
    // check off, the name is not used at all.
    QTest::newRow("network lock without the Wi-Fi check")
        << networks << -1 << 3 << false << QStringLiteral("Office") << checkOff << -1;
    QTest::newRow("no locks at all, with the Wi-Fi check") << plain << -1 << 3 << true << QStringLiteral("Home")
                                                           << network << -1;
    QTest::newRow("no locks at all, without the Wi-Fi check") << plain << -1 << 3 << false << none << checkOff << -1;
    // An empty list is valid input. The rule then follows from the Wi-Fi check alone, and the
    // index stays unset.
    QTest::newRow("no sets") << QStringList{} << -1 << 3 << true << QStringLiteral("Home") << network << -1;
}

void TestLoginRun::setChoice()
{
    QFETCH(QStringList, locks);
    QFETCH(int, forced);
    QFETCH(int, day);
    QFETCH(bool, checkWifi);
    QFETCH(QString, name);
    QFETCH(int, rule);
    QFETCH(int, expected);

    SetChoiceInput input;
    for (qsizetype i = 0; i < locks.size(); ++i)
        input.sets << namedSet(QStringLiteral("Set %1").arg(i), locks.at(i));
    // The forced set is named by its id, not by its index, so this has to come after the loop that
    // creates the sets. The index from the row is turned into the id's text here.
    if (forced >= 0)
        input.forcedSet = uuidText(input.sets.at(forced).id);
    else if (forced == -2)
        input.forcedSet = uuidText(QUuid::createUuid());
    input.day = day;
    input.checkForWifi = checkWifi;
    // Keeps "no name known" apart from a name that is merely empty: a null string leaves
    // networkName unset, any other string is handed on as it is.
    if (!name.isNull())
        input.networkName = name;

    const SetChoice choice = chooseLoginSet(input);
    QCOMPARE(int(choice.rule), rule);
    // The index is optional; -1 stands for an unset one, which is safe as a marker because no real
    // index is negative.
    QCOMPARE(choice.index.value_or(-1), expected);
}

void TestLoginRun::countdownRunsTheActionOnceAtZero_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("firesAtMs");
    QTest::newRow("three") << 3 << 3000;
    // Zero seconds does not run the action from inside start(). It waits for the first tick, one
    // second later, so a caller can finish its own work after start() returns.
    QTest::newRow("zero runs at the first tick") << 0 << 1000;
}

// With 3 seconds the value is 3 at the start, then 2, 1 and 0 at one-second steps, and the action
// runs with the last of them at 3000 ms. Stopping at 2999 ms and then adding one millisecond pins
// down the exact tick for both rows.
void TestLoginRun::countdownRunsTheActionOnceAtZero()
{
    QFETCH(int, seconds);
    QFETCH(int, firesAtMs);
    VirtualClock clock;
    TimeoutManager manager(&clock);
    int runs = 0;
    QList<int> seen;
    connect(&manager, &TimeoutManager::remainingSecondsChanged, this, [&](int value) { seen << value; });
    manager.start(seconds, [&] { ++runs; });
    QVERIFY(manager.isCounting());
    clock.advance(std::chrono::milliseconds(firesAtMs - 1));
    VirtualClock::settle();
    QCOMPARE(runs, 0);
    clock.advance(1ms);
    VirtualClock::settle();
    QCOMPARE(runs, 1);
    QVERIFY(!manager.isCounting());
    QCOMPARE(manager.remainingSeconds(), 0);
    // Ten more seconds would show a tick that repeats after zero; the empty clock afterwards shows
    // that the timer itself is gone.
    clock.advance(10s);
    VirtualClock::settle();
    QCOMPARE(runs, 1);
    QCOMPARE(clock.pendingCount(), 0);
    // Only the row with three seconds fixes the list of signalled values. Whether a start at zero
    // signals a change is left open.
    if (seconds == 3)
        QCOMPARE(seen, (QList<int>{3, 2, 1, 0}));
}

void TestLoginRun::stopEndsTheCountWithoutTheAction()
{
    VirtualClock clock;
    TimeoutManager manager(&clock);
    int runs = 0;
    manager.start(5, [&] { ++runs; });
    clock.advance(2s);
    QCOMPARE(manager.remainingSeconds(), 3);
    // Two of five seconds have passed, so 3 are left. stop() sets the count to 0 without treating
    // that as the end of the countdown: the action must not run now or at the fifth second.
    manager.stop();
    QCOMPARE(manager.remainingSeconds(), 0);
    clock.advance(10s);
    VirtualClock::settle();
    QCOMPARE(runs, 0);
    // Stopping an idle manager only zeroes the count.
    manager.stop();
    QCOMPARE(manager.remainingSeconds(), 0);
}

void TestLoginRun::startingAgainLeavesOneTimer()
{
    VirtualClock clock;
    TimeoutManager manager(&clock);
    int first = 0;
    int second = 0;
    manager.start(2, [&] { ++first; });
    clock.advance(500ms);
    // The second start() comes 500 ms into the first count and replaces both its timer and its
    // action. The new count runs its full two seconds from here, to 2500 ms, and the first action
    // is dropped without running.
    manager.start(2, [&] { ++second; });
    QCOMPARE(clock.pendingCount(), 1);
    clock.advance(10s);
    VirtualClock::settle();
    QCOMPARE(first, 0);
    QCOMPARE(second, 1);
}

void TestLoginRun::countdownSecondsFromTheSetting_data()
{
    QTest::addColumn<double>("delay");
    QTest::addColumn<int>("seconds");
    QTest::newRow("whole") << 10.0 << 10;
    // The fraction is cut off, not rounded: 7.9 gives 7.
    QTest::newRow("fraction dropped") << 7.9 << 7;
    QTest::newRow("none") << 0.0 << 0;
    QTest::newRow("an hour") << 3600.0 << 3600;
    // Out of range: the setting's default, as every reader of it gets.
    QTest::newRow("negative") << -3.0 << 10;
    // A value that is not a number, like 1e300 in the next row, cannot be converted to int with a
    // defined result, so both have to be caught while the setting is still a double.
    QTest::newRow("not a number") << std::nan("") << 10;
    QTest::newRow("huge") << 1e300 << 10;
}

void TestLoginRun::countdownSecondsFromTheSetting()
{
    QFETCH(double, delay);
    QFETCH(int, seconds);
    QCOMPARE(LoginRun::countdownSeconds(Settings::Seconds(delay)), seconds);
}

void TestLoginRun::singleSetStartsAtOnce()
{
    Run r;
    // One link keeps the run from ending inside begin(), so the phase can be compared with Running
    // exactly. An empty set would already be further on.
    r.setSets({namedSet(QStringLiteral("Only"), {}, 1)}, 0);
    QList<LoginRun::Phase> phases;
    connect(r.run.get(), &LoginRun::phaseChanged, this, [&](LoginRun::Phase phase) { phases << phase; });
    r.run->begin();
    QCOMPARE(r.run->phase(), LoginRun::Phase::Running);
    QVERIFY(r.engine.manager->processState() != ProcessState::Idle);
    QVERIFY(!r.run->isCounting());
    QCOMPARE(r.engine.log.matching(QStringLiteral("Single Login Set, skipping initial delay")).size(), 1);
    // No countdown was started, so the remaining time in the log line is 0.
    QCOMPARE(r.engine.log.matching(QStringLiteral("Initial delay ended with 0s left")).size(), 1);
    QVERIFY(r.engine.defaults.value(QString(Settings::loginDate.key)).typeId() == QMetaType::QDateTime);
    // CountingDown is not signalled on the way, so a listener sees no countdown that it would have
    // to take back.
    QCOMPARE(phases, (QList<LoginRun::Phase>{LoginRun::Phase::Running}));
    // Once: the window appearing again starts nothing more.
    r.run->begin();
    // Both calls meet a run that has already started. The number of "Initial delay ended" lines
    // staying at 1 is the proof that neither started it again.
    r.run->startNow();
    QCOMPARE(r.engine.log.matching(QStringLiteral("Initial delay ended")).size(), 1);
}

void TestLoginRun::countdownEndStartsTheRun()
{
    Run r;
    r.engine.defaults.setValue(QString(Settings::initialDelay.key), 10);
    r.setSets({namedSet(QStringLiteral("A")), namedSet(QStringLiteral("B")), namedSet(QStringLiteral("C"))}, 0);
    // The window hears the phase and shows the count: it runs by then.
    int countAtPhase = -1;
    // Checks an order inside begin(): the countdown must be started before the phase is signalled.
    // With the two swapped, isCounting() would be false in this slot and countAtPhase would stay
    // -1.
    connect(r.run.get(), &LoginRun::phaseChanged, this, [&](LoginRun::Phase phase) {
        if (phase == LoginRun::Phase::CountingDown && r.run->isCounting())
            countAtPhase = r.run->countdown().remainingSeconds();
    });
    r.run->begin();
    QCOMPARE(r.run->phase(), LoginRun::Phase::CountingDown);
    QCOMPARE(countAtPhase, 10);
    QCOMPARE(r.engine.log.matching(QStringLiteral("Initial delay countdown started: 10s, sets=3")).size(), 1);
    QCOMPARE(r.run->countdown().remainingSeconds(), 10);
    // Nine of ten seconds: one is left and the engine has to be idle still. The next second alone
    // makes the difference.
    r.advance(9s);
    QCOMPARE(r.run->phase(), LoginRun::Phase::CountingDown);
    QCOMPARE(r.engine.manager->processState(), ProcessState::Idle);
    QCOMPARE(r.run->countdown().remainingSeconds(), 1);
    r.advance(1s);
    QVERIFY(r.run->phase() >= LoginRun::Phase::Running); // sets without items end at once
    QVERIFY(r.engine.manager->processState() != ProcessState::Idle);
    QCOMPARE(r.engine.log.matching(QStringLiteral("Initial delay ended with 0s left")).size(), 1);
}

void TestLoginRun::startNowStopsTheCount()
{
    Run r;
    r.setSets({namedSet(QStringLiteral("A")), namedSet(QStringLiteral("B"))}, 0);
    r.run->begin();
    // This test stores no delay, so the default of 10 seconds applies; after 4 of them the log
    // line below must say 6.
    r.advance(4s);
    int starts = 0;
    // Counts only the changes to Start, since the engine passes through other states too. It is
    // connected before startNow() because the first start may happen inside that call.
    connect(r.engine.manager.get(), &ProcessManager::processStateChanged, this, [&](ProcessState s) {
        if (s == ProcessState::Start)
            ++starts;
    });
    r.run->startNow();
    QVERIFY(r.run->phase() >= LoginRun::Phase::Running); // sets without items end at once
    QVERIFY(!r.run->isCounting());
    QCOMPARE(r.engine.log.matching(QStringLiteral("Initial delay ended with 6s left")).size(), 1);
    // 20 seconds reach well past the 6 that were left, so a countdown still alive would end here
    // and start the engine a second time.
    r.advance(20s);
    QCOMPARE(starts, 1);
    QCOMPARE(r.engine.log.matching(QStringLiteral("Initial delay ended")).size(), 1);
    QCOMPARE(r.store.selectedIndex(), 0);
}

void TestLoginRun::browsedSetStartsAtTheCountEnd()
{
    Run r;
    const QList<LoginSet> sets{namedSet(QStringLiteral("A")), namedSet(QStringLiteral("B")),
                               namedSet(QStringLiteral("C"))};
    r.setSets(sets, 0);
    r.engine.defaults.setValue(QString(Settings::initialDelay.key), 3);
    r.run->begin();
    // browse() only remembers the set. The store keeps index 0 until the countdown ends, and the
    // remembered index 2 is written to the selection then, before the run goes over the set.
    r.run->browse(2);
    QCOMPARE(r.store.selectedIndex(), 0); // browsing picks nothing yet
    r.advance(3s);
    QVERIFY(r.run->phase() >= LoginRun::Phase::Running); // sets without items end at once
    QCOMPARE(r.store.selectedIndex(), 2);
    QCOMPARE(r.store.selectedSet()->id, sets.at(2).id);
}

void TestLoginRun::pickingASetSelectsItAndStarts()
{
    Run r;
    const QList<LoginSet> sets{namedSet(QStringLiteral("A")), namedSet(QStringLiteral("B")),
                               namedSet(QStringLiteral("C"))};
    r.setSets(sets, 0);
    r.run->begin();
    r.advance(2s);
    // In contrast to browse(), pick() changes the selection and starts the run in one call, here 2
    // seconds into a count of 10.
    r.run->pick(2);
    QCOMPARE(r.store.selectedIndex(), 2);
    QCOMPARE(r.store.selectedSet()->id, sets.at(2).id);
    QVERIFY(r.run->phase() >= LoginRun::Phase::Running); // sets without items end at once
}

void TestLoginRun::pickAfterTheCountdownIsIgnored()
{
    Run r;
    r.setSets({namedSet(QStringLiteral("A")), namedSet(QStringLiteral("B"))}, 0);
    r.run->begin();
    // With two sets, 0 and 1 are the valid indexes. A pick outside them changes nothing at all:
    // the selection, the countdown and the engine stay as they are.
    r.run->pick(5); // out of range
    r.run->pick(-1);
    QCOMPARE(r.store.selectedIndex(), 0);
    QCOMPARE(r.run->phase(), LoginRun::Phase::CountingDown);
    QCOMPARE(r.engine.manager->processState(), ProcessState::Idle);
    // 15 seconds exceed the default delay of 10, so the run has started by itself. The pick that
    // follows has a valid index and is refused for its time alone, or the selection would move
    // under a started run.
    r.advance(15s);
    r.run->pick(1);
    QCOMPARE(r.store.selectedIndex(), 0);
}

void TestLoginRun::forcedSetAppliesOnce()
{
    Run r;
    // Today's Wednesday lock would give set 0, which is also the selection already stored, so
    // index 1 can come only from the forced set.
    const QList<LoginSet> sets{namedSet(QStringLiteral("A"), QStringLiteral("weekdays:3")), namedSet(QStringLiteral("B"))};
    r.setSets(sets, 0);
    r.engine.defaults.setValue(QString(Settings::forcedSet.key), uuidText(sets.at(1).id));
    r.run->begin();
    QCOMPARE(r.store.selectedIndex(), 1);
    // The key is taken out once it has been applied. Left in place, it would force the same set at
    // the next start as well.
    QVERIFY(!r.engine.defaults.contains(QString(Settings::forcedSet.key)));
    QCOMPARE(r.engine.log.matching(QStringLiteral("Forced set 'B' applied from modifier-click")).size(), 1);
}

void TestLoginRun::forcedSetKeyStaysWhenItNamesNoSet()
{
    Run r;
    const QList<LoginSet> sets{namedSet(QStringLiteral("A")), namedSet(QStringLiteral("B"), QStringLiteral("weekdays:3"))};
    r.setSets(sets, 0);
    // The key is kept when its id matches none of the sets, in contrast to a forced set that was
    // applied. The choice goes on to the weekday lock of "B", which holds Wednesday.
    const QString unknown = uuidText(QUuid::createUuid());
    r.engine.defaults.setValue(QString(Settings::forcedSet.key), unknown);
    r.run->begin();
    QCOMPARE(r.engine.defaults.stringValue(QString(Settings::forcedSet.key)), unknown);
    QCOMPARE(r.store.selectedIndex(), 1);
    QVERIFY(r.engine.log.matching(QStringLiteral("Forced set")).isEmpty());
}

void TestLoginRun::weekdayLockChoosesFromToday()
{
    Run r;
    const QList<LoginSet> sets{namedSet(QStringLiteral("A"), QStringLiteral("weekdays:1")),
                               namedSet(QStringLiteral("B"), QStringLiteral("weekdays:0,6"))};
    r.setSets(sets, 0);
    // Sunday is where the two numberings part: QDate::dayOfWeek() calls it 7, the locks call it 0.
    // An unconverted 7 would match neither lock and leave the selection at 0.
    r.today = QDate(2026, 12, 13); // a Sunday
    r.run->begin();
    QCOMPARE(r.store.selectedIndex(), 1);
    QCOMPARE(r.engine.log.matching(QStringLiteral("Use day lock (today is day 0)")).size(), 1);
}

void TestLoginRun::networkNameArrivingDuringTheCountdownChoosesAgain()
{
    Run r;
    const QList<LoginSet> sets{namedSet(QStringLiteral("A")), namedSet(QStringLiteral("Office set"), QStringLiteral("Office"))};
    r.setSets(sets, 0);
    r.engine.defaults.setValue(QString(Settings::checkForWifiNetwork.key), true);
    r.run->begin();
    QCOMPARE(r.engine.log.matching(QStringLiteral("Use network lock")).size(), 1);
    // The network rule applies from the start but has no name to compare, so the restored
    // selection stays. When the name comes 2 seconds into the count, the choice is made again and
    // gives index 1.
    QCOMPARE(r.store.selectedIndex(), 0); // no network name yet
    r.advance(2s);
    r.setNetworkName(QStringLiteral("Office"));
    QCOMPARE(r.store.selectedIndex(), 1);
    QVERIFY(!r.engine.log.matching(QStringLiteral("Set 'Office set' chosen by its network lock")).isEmpty());
}

void TestLoginRun::networkNameAfterAPickChangesNothing()
{
    Run r;
    const QList<LoginSet> sets{namedSet(QStringLiteral("A")), namedSet(QStringLiteral("Office set"), QStringLiteral("Office")),
                               namedSet(QStringLiteral("C"))};
    r.setSets(sets, 0);
    r.engine.defaults.setValue(QString(Settings::checkForWifiNetwork.key), true);
    r.run->begin();
    r.run->pick(2);
    // The name would give index 1 by the network lock. The pick has already started the run with
    // index 2, and a choice made by the user is not replaced.
    r.setNetworkName(QStringLiteral("Office"));
    QCOMPARE(r.store.selectedIndex(), 2);
}

void TestLoginRun::finalCheckFinishesTheRun()
{
    Run r;
    // A single set skips the countdown, so the first phase below is Running. Its two links are the
    // two URLs counted after the run.
    r.setSets({namedSet(QStringLiteral("A"), {}, 2)}, 0);
    QList<LoginRun::Phase> phases;
    connect(r.run.get(), &LoginRun::phaseChanged, this, [&](LoginRun::Phase phase) { phases << phase; });
    QSignalSpy finished(r.run.get(), &LoginRun::finished);
    r.run->begin();
    // Up to 60 seconds of virtual time in steps of 100 ms, ended by the finished signal. The limit
    // lets a run that hangs fail at the comparison below instead of looping for good.
    for (int i = 0; i < 600 && finished.isEmpty(); ++i)
        r.advance(100ms);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), 0);
    QCOMPARE(r.engine.workspace.openedUrls.size(), 2);
    QCOMPARE(r.engine.manager->processState(), ProcessState::Done);
    QCOMPARE(phases, (QList<LoginRun::Phase>{LoginRun::Phase::Running, LoginRun::Phase::FinalCheck,
                                             LoginRun::Phase::Done}));
    // The window shows the full bar until it goes.
    QCOMPARE(r.engine.manager->progressInfo(), std::optional<ProgressInfo>(ProgressInfo{1.0, 0, 0}));
    // Time goes on after the end to show that no timer of the run is left that would signal
    // finished again.
    r.advance(30s);
    QCOMPARE(finished.size(), 1);
}

void TestLoginRun::noSelectedSetEndsTheRun()
{
    Run r;
    r.store.setLoginSets({});
    r.store.setSelectedSet(std::nullopt);
    QSignalSpy finished(r.run.get(), &LoginRun::finished);
    r.run->begin();
    QCOMPARE(r.engine.log.matching(QStringLiteral("No LoginSet selected — aborting login run instead of hanging")).size(),
             1);
    // begin() itself brings the engine to Done, without a set to work on, and the run then goes
    // through its final check like other runs.
    QCOMPARE(r.engine.manager->processState(), ProcessState::Done);
    QCOMPARE(r.run->phase(), LoginRun::Phase::FinalCheck);
    // Nothing here advances the virtual clock, so the step from FinalCheck to Done must come
    // through the event loop, which this macro keeps running while it waits.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QCOMPARE(r.run->phase(), LoginRun::Phase::Done);
}

void TestLoginRun::noSetAfterFiveReloads()
{
    Run r;
    // Marks the store as having nothing to run, with no sets on disk to change that, so every
    // reload of this test comes back empty.
    r.store.setCancelProcess(true);
    QSignalSpy ready(r.run.get(), &LoginRun::ready);
    QSignalSpy noSet(r.run.get(), &LoginRun::noSetToRun);
    r.run->prepare(false);
    QCOMPARE(r.engine.log.matching(QStringLiteral("LoginView.task started, startedByUser=false, cancelProcess=true")).size(),
             1);
    // Reloads come every 500 ms: at 2400 ms those at 500, 1000, 1500 and 2000 are done. The fifth,
    // at 2500, is the last, and the run gives up in that same step rather than one interval later.
    r.advance(2400ms);
    QCOMPARE(r.run->reloadCount(), 4);
    QCOMPARE(noSet.size(), 0);
    r.advance(100ms);
    QCOMPARE(r.run->reloadCount(), 5);
    QCOMPARE(noSet.size(), 1);
    QCOMPARE(ready.size(), 0);
    r.advance(5s);
    QCOMPARE(r.run->reloadCount(), 5);
    // Started by the user: at once, whatever the store says.
    r.run->prepare(true);
    QCOMPARE(ready.size(), 1);
}

// Sets on disk and no selection stored: the choice is made while the
// reloads wait, the first reload keeps it, and the chosen set runs.
void TestLoginRun::setsWithoutAStoredSelectionRun_data()
{
    QTest::addColumn<int>("forced"); // index of the forced set, or -1
    QTest::addColumn<int>("expected");
    QTest::newRow("today's weekday lock") << -1 << 1;
    // Set 0 has no lock and set 1 holds Thursday. Applying the forced set removes its key, so a
    // second choice after the reload would find only the lock, give 1 and fail this row.
    QTest::newRow("forced set") << 0 << 0;
}

void TestLoginRun::setsWithoutAStoredSelectionRun()
{
    QFETCH(int, forced);
    QFETCH(int, expected);
    Run r;
    r.today = QDate(2026, 12, 17); // a Thursday
    const QList<LoginSet> sets{namedSet(QStringLiteral("Plain"), {}, 1),
                               namedSet(QStringLiteral("Today"), QStringLiteral("weekdays:4"), 1)};
    r.engine.defaults.setValue(QString(Settings::initialDelay.key), 3);
    if (forced >= 0)
        r.engine.defaults.setValue(QString(Settings::forcedSet.key), uuidText(sets.at(forced).id));
    r.storeSetsWithoutSelection(sets);
    QList<LoginRun::Phase> phases;
    connect(r.run.get(), &LoginRun::phaseChanged, this, [&](LoginRun::Phase phase) { phases << phase; });
    QSignalSpy noSet(r.run.get(), &LoginRun::noSetToRun);
    // As the Login window does: the run begins once it is ready.
    connect(r.run.get(), &LoginRun::ready, r.run.get(), &LoginRun::begin);

    r.run->prepare(false);
    QCOMPARE(r.run->phase(), LoginRun::Phase::Choosing);
    r.advance(500ms);
    QCOMPARE(r.run->reloadCount(), 1);
    QCOMPARE(r.engine.log.matching(QStringLiteral("LoginSet became available after 1 retry — continuing login run"))
                 .size(),
             1);
    QCOMPARE(noSet.size(), 0);
    QCOMPARE(r.run->phase(), LoginRun::Phase::CountingDown);
    // Chosen once: a forced set is not chosen over by the locks afterwards.
    QCOMPARE(r.store.selectedIndex(), expected);
    QCOMPARE(r.store.selectedSet()->id, sets.at(expected).id);
    QVERIFY(!r.engine.defaults.contains(QString(Settings::forcedSet.key)));

    r.advance(3s);
    QVERIFY(r.run->phase() >= LoginRun::Phase::Running);
    // Waits up to 10 virtual seconds for the first opened URL and stops there. The comparison with
    // a list of one then shows both that the right set ran and that nothing else was opened.
    for (int i = 0; i < 100 && r.engine.workspace.openedUrls.isEmpty(); ++i)
        r.advance(100ms);
    QCOMPARE(r.engine.workspace.openedUrls, QList<QUrl>{QUrl(sets.at(expected).loginItems.first().path)});
    QVERIFY(r.engine.log.matching(QStringLiteral("No LoginSet")).isEmpty());
    // Choosing is the phase the run starts out in and is not signalled, so the first entry is
    // CountingDown. value(0) also stands up to an empty list, where at(0) would not.
    QCOMPARE(phases.value(0), LoginRun::Phase::CountingDown);
    r.advance(5s);
    QCOMPARE(r.run->reloadCount(), 1);
}

// The selection went with the settings file and no lock picks a set: the
// first set runs, never none.
void TestLoginRun::aLostSelectionRunsTheFirstSet_data()
{
    QTest::addColumn<QStringList>("locks");
    QTest::addColumn<int>("reloads"); // before the run goes on
    // One set leaves nothing to choose, so the first reload is enough. With several sets and no
    // choice, all five reloads are waited for, as a selection may still turn up, and the first set
    // is taken after them.
    QTest::newRow("one set") << QStringList{QString()} << 1;
    QTest::newRow("two sets without locks") << QStringList{QString(), QString()} << 5;
    // The date of this test is a Thursday, day 4, which neither lock holds, so the row ends like
    // the one without locks.
    QTest::newRow("no set holds today") << QStringList{QStringLiteral("weekdays:1"), QStringLiteral("weekdays:2")} << 5;
}

void TestLoginRun::aLostSelectionRunsTheFirstSet()
{
    QFETCH(QStringList, locks);
    QFETCH(int, reloads);
    Run r;
    r.today = QDate(2026, 12, 17); // a Thursday
    QList<LoginSet> sets;
    for (qsizetype i = 0; i < locks.size(); ++i)
        sets << namedSet(QStringLiteral("Set%1").arg(i), locks.at(i), 1);
    r.storeSetsWithoutSelection(sets);
    QSignalSpy noSet(r.run.get(), &LoginRun::noSetToRun);
    QSignalSpy ready(r.run.get(), &LoginRun::ready);
    connect(r.run.get(), &LoginRun::ready, r.run.get(), &LoginRun::begin);

    r.run->prepare(false);
    // Stops at whichever signal comes first, so the reload count below is the one at that moment.
    // 20 steps of 500 ms allow for four times the five reloads.
    for (int i = 0; i < 20 && ready.isEmpty() && noSet.isEmpty(); ++i)
        r.advance(500ms);
    QCOMPARE(noSet.size(), 0);
    QCOMPARE(ready.size(), 1);
    QCOMPARE(r.run->reloadCount(), reloads);
    QVERIFY(r.store.selectedSet());
    QCOMPARE(r.store.selectedSet()->id, sets.first().id);
    // With several sets the default countdown of 10 seconds still has to pass before a URL can
    // open; 15 seconds cover it.
    r.advance(15s);
    for (int i = 0; i < 100 && r.engine.workspace.openedUrls.isEmpty(); ++i)
        r.advance(100ms);
    QCOMPARE(r.engine.workspace.openedUrls, QList<QUrl>{QUrl(sets.first().loginItems.first().path)});
}

// The sets file comes only after the first reload (written late by a
// restore, or a slow disk): the next reload reads it, and the set is chosen
// before the one after, which keeps the choice; the run goes on then, not
// after all five reloads with the first set.
void TestLoginRun::setsArrivingWithALaterReloadAreChosen_data()
{
    QTest::addColumn<QStringList>("locks");
    QTest::addColumn<int>("expected");
    QTest::newRow("two sets, the second locked to today") << QStringList{QStringLiteral("weekdays:1"), QStringLiteral("weekdays:3")} << 1;
    // Index 0 is also what the fallback to the first set would give. What tells them apart is the
    // third reload instead of the fifth, and the missing log line about the first set.
    QTest::newRow("two sets, the first locked to today") << QStringList{QStringLiteral("weekdays:3"), QStringLiteral("weekdays:5")} << 0;
    QTest::newRow("one set") << QStringList{QString()} << 0;
}

void TestLoginRun::setsArrivingWithALaterReloadAreChosen()
{
    QFETCH(QStringList, locks);
    QFETCH(int, expected);
    Run r; // today is a Wednesday, day 3
    QList<LoginSet> sets;
    for (qsizetype i = 0; i < locks.size(); ++i)
        sets << namedSet(QStringLiteral("Set%1").arg(i), locks.at(i), 1);
    r.store.setCancelProcess(true);
    QSignalSpy ready(r.run.get(), &LoginRun::ready);
    QSignalSpy noSet(r.run.get(), &LoginRun::noSetToRun);
    r.run->prepare(false);
    r.advance(500ms);
    QCOMPARE(r.run->reloadCount(), 1);
    QVERIFY(r.store.loginSets().isEmpty());
    // Written between the reloads at 500 and 1000 ms. The second reload brings the sets into the
    // store, but ready has to wait for the third, at 1500 ms, which confirms the choice made in
    // between.
    r.writeSetsWithoutSelection(sets);
    r.advance(500ms);
    QCOMPARE(r.run->reloadCount(), 2);
    QCOMPARE(r.store.loginSets().size(), sets.size());
    QCOMPARE(ready.size(), 0);
    r.advance(500ms);
    QCOMPARE(r.run->reloadCount(), 3);
    QCOMPARE(ready.size(), 1);
    QCOMPARE(noSet.size(), 0);
    QVERIFY(r.store.selectedSet());
    QCOMPARE(r.store.selectedSet()->id, sets.at(expected).id);
    QCOMPARE(r.store.selectedIndex(), expected);
    QCOMPARE(r.engine.log.matching(QStringLiteral("LoginSet became available after 3 retries")).size(), 1);
    // "The first set" is said only where it is so: one set, nothing to choose.
    QCOMPARE(r.engine.log.matching(QStringLiteral("running the first set")).size(), sets.size() == 1 ? 1 : 0);
    r.advance(5s);
    QCOMPARE(r.run->reloadCount(), 3);
}

// The network lock chose nothing yet: a network name that arrives while the
// reloads wait still chooses, and the run goes on.
void TestLoginRun::networkNameDuringTheReloadsChooses()
{
    Run r;
    r.engine.defaults.setValue(QString(Settings::checkForWifiNetwork.key), true);
    const QList<LoginSet> sets{namedSet(QStringLiteral("A")), namedSet(QStringLiteral("Office set"), QStringLiteral("Office"))};
    r.storeSetsWithoutSelection(sets);
    QSignalSpy ready(r.run.get(), &LoginRun::ready);
    r.run->prepare(false);
    QCOMPARE(r.engine.log.matching(QStringLiteral("Use network lock")).size(), 1);
    // No selection is stored and no name is known, so the network rule leaves the store without a
    // selected set. This is the state in which the reloads go on waiting.
    QVERIFY(!r.store.selectedSet());
    r.advance(700ms);
    QCOMPARE(r.run->reloadCount(), 1);
    QCOMPARE(ready.size(), 0);
    // The name comes at 700 ms, between two reloads. It changes the selection at once, but ready
    // still waits for the reload at 1000 ms, which is why 300 ms more are needed.
    r.setNetworkName(QStringLiteral("Office"));
    QCOMPARE(r.store.selectedIndex(), 1);
    r.advance(300ms);
    QCOMPARE(r.run->reloadCount(), 2);
    QCOMPARE(ready.size(), 1);
    QCOMPARE(r.store.selectedSet()->id, sets.at(1).id);
}

// While the reloads wait, "Continue", Return, a pick or a browse start
// nothing; the run then counts down with its own choice, and its phase
// never goes back.
void TestLoginRun::nothingStartsBeforeTheCount()
{
    Run r;
    r.today = QDate(2026, 12, 17); // a Thursday
    r.engine.defaults.setValue(QString(Settings::initialDelay.key), 3);
    const QList<LoginSet> sets{namedSet(QStringLiteral("Plain"), {}, 1),
                               namedSet(QStringLiteral("Today"), QStringLiteral("weekdays:4"), 1),
                               namedSet(QStringLiteral("Other"), {}, 1)};
    r.storeSetsWithoutSelection(sets);
    QList<LoginRun::Phase> phases;
    connect(r.run.get(), &LoginRun::phaseChanged, this, [&](LoginRun::Phase phase) { phases << phase; });
    QSignalSpy ready(r.run.get(), &LoginRun::ready);
    r.run->prepare(false);
    // All three calls come while the phase is Choosing. They must also leave nothing behind: a
    // browse remembered from here would replace the chosen set when the count ends, giving index 2
    // instead of 1.
    r.run->browse(2);
    r.run->startNow();
    r.run->pick(0);
    QCOMPARE(r.run->phase(), LoginRun::Phase::Choosing);
    QCOMPARE(r.engine.manager->processState(), ProcessState::Idle);
    QVERIFY(r.engine.log.matching(QStringLiteral("Initial delay ended")).isEmpty());
    r.advance(500ms);
    QCOMPARE(ready.size(), 1);
    // Called by the test itself, unlike in the tests that connect ready to it, so that the phase
    // can be checked before the countdown starts.
    r.run->begin();
    QCOMPARE(r.run->phase(), LoginRun::Phase::CountingDown);
    QCOMPARE(r.run->countdown().remainingSeconds(), 3);
    r.advance(3s);
    // The set the run chose, not the one browsed before the count.
    QCOMPARE(r.store.selectedIndex(), 1);
    for (int i = 0; i < 100 && r.engine.workspace.openedUrls.isEmpty(); ++i)
        r.advance(100ms);
    QCOMPARE(r.engine.workspace.openedUrls, QList<QUrl>{QUrl(sets.at(1).loginItems.first().path)});
    // Up to 30 virtual seconds for the rest of the run. Done has to be reached first, because the
    // begin() below is meant to meet a finished run.
    for (int i = 0; i < 300 && r.run->phase() != LoginRun::Phase::Done; ++i)
        r.advance(100ms);
    QCOMPARE(r.run->phase(), LoginRun::Phase::Done);
    // A late begin() moves nothing back.
    r.run->begin();
    QCOMPARE(phases, (QList<LoginRun::Phase>{LoginRun::Phase::CountingDown, LoginRun::Phase::Running,
                                             LoginRun::Phase::FinalCheck, LoginRun::Phase::Done}));
    QVERIFY(!r.run->isCounting());
}

// A set chosen by another rule than the network lock holds when the network
// name arrives during the countdown.
void TestLoginRun::laterNetworkNameKeepsTheChosenSet_data()
{
    QTest::addColumn<QStringList>("locks");
    QTest::addColumn<int>("forced"); // -1: none
    QTest::addColumn<int>("expected");
    QTest::newRow("forced set") << QStringList{QString(), QStringLiteral("Office"), QString()} << 2 << 2;
    // Each rule points at another set here: the weekday lock at 0, the network lock at 1, the
    // forced set at 2. The index alone therefore shows which rule decided.
    QTest::newRow("forced set over a weekday lock")
        << QStringList{QStringLiteral("weekdays:3"), QStringLiteral("Office"), QString()} << 2 << 2;
    QTest::newRow("weekday lock") << QStringList{QString(), QStringLiteral("Office"), QStringLiteral("weekdays:3")}
                                  << -1 << 2;
}

void TestLoginRun::laterNetworkNameKeepsTheChosenSet()
{
    QFETCH(QStringList, locks);
    QFETCH(int, forced);
    QFETCH(int, expected);
    Run r; // on a Wednesday
    QList<LoginSet> sets;
    for (qsizetype i = 0; i < locks.size(); ++i)
        sets << namedSet(QStringLiteral("Set %1").arg(i), locks.at(i));
    r.setSets(sets, 0);
    // The Wi-Fi check has to be on. With it off the network name could not choose a set anyway,
    // and the test would show nothing about the order of the rules.
    r.engine.defaults.setValue(QString(Settings::checkForWifiNetwork.key), true);
    if (forced >= 0)
        r.engine.defaults.setValue(QString(Settings::forcedSet.key), uuidText(sets.at(forced).id));
    r.run->begin();
    QCOMPARE(r.store.selectedIndex(), expected);
    // 2 of the default 10 seconds, so the name arrives while the run is still counting, the time
    // in which a network lock may choose again. The check of isCounting() guards that condition.
    r.advance(2s);
    QVERIFY(r.run->isCounting());
    r.setNetworkName(QStringLiteral("Office"));
    QCOMPARE(r.store.selectedIndex(), expected);
    QCOMPARE(r.store.selectedSet()->id, sets.at(expected).id);
    // The index alone would not show a network choice that was made and then undone; the log has
    // to be free of one as well.
    QVERIFY(r.engine.log.matching(QStringLiteral("chosen by its network lock")).isEmpty());
}

VELMORA_TEST_MAIN(TestLoginRun)
#include "tst_loginrun.moc"
