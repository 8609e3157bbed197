#include "EngineTestSupport.h"
#include <core/Settings.h>
#include <support/TestHome.h>

#include <engine/NetworkMonitor.h>
#include <engine/ShellManager.h>

#include <core/DefaultsCoding.h>
#include <core/ItemRecords.h>
#include <platform/fake/FakeLocationAuthorization.h>
#include <platform/fake/FakeNetworkStatus.h>
#include <platform/fake/FakeWifiInfo.h>

#include <support/Heartbeat.h>
#include <support/StallingFileSystem.h>
#include <support/Watchdog.h>

#include <QFile>
#include <QSemaphore>

#include <sys/stat.h>

using namespace enginetest;

namespace {

// The real look-up, noting for each look-up in `folder` how many of those
// asked earlier had already come back.
class ShareCountingLookup : public FileLookup
{
public:
    explicit ShareCountingLookup(QString folder)
        : m_folder(std::move(folder) + QLatin1Char('/'))
    {
    }

    QCoro::Task<std::optional<FileStatus>> status(QString path, std::chrono::milliseconds deadline) override
    {
        const bool onShare = path.startsWith(m_folder);
        if (onShare)
            answeredBeforeAsking.append(m_answered);
        QCoro::Task<std::optional<FileStatus>> asking = m_inner.status(std::move(path), deadline);
        std::optional<FileStatus> answer = co_await asking;
        if (onShare)
            ++m_answered;
        co_return answer;
    }

    QList<int> answeredBeforeAsking;

private:
    WorkerFileLookup m_inner;
    QString m_folder;
    int m_answered = 0;
};

QList<StartupDelta> storedDeltas(Engine &engine, const LoginSet &set)
{
    return DefaultsCoding::loadObject<QList<StartupDelta>>(engine.defaults,
                                                           ItemRecords::durationsKey(set.id))
        .value_or(QList<StartupDelta>{{QUuid(), -1}});
}

} // namespace

class TestProcessManagerRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptySetGoesStraightToDone()
    {
        Engine engine;
        LoginItem skipped = app(QStringLiteral("Skipped"));
        skipped.skip = true;
        const LoginSet set = makeSet({skipped});
        // An earlier run's durations are replaced by the empty list.
        DefaultsCoding::saveObject(engine.defaults, QList<StartupDelta>{{QUuid::createUuid(), 5}},
                                   ItemRecords::durationsKey(set.id));
        QList<ProcessState> states;
        connect(engine.manager.get(), &ProcessManager::processStateChanged, this,
                [&](ProcessState s) { states << s; });
        QCOMPARE(engine.run(set), 0);
        QCOMPARE(states, (QList<ProcessState>{ProcessState::Busy, ProcessState::Done}));
        QVERIFY(engine.manager->processInfoContainers().isEmpty());
        QVERIFY(engine.workspace.launched.isEmpty());
        QCOMPARE(storedDeltas(engine, set).size(), 0);
    }

    void networkWaitCountsDownAndSkipsNetworkItems()
    {
        Engine engine;
        LoginItem a = makeItem(LoginItemKind::Url, QStringLiteral("Web"), QStringLiteral("https://example.org"));
        a.networkOnly = true;
        LoginItem b = makeItem(LoginItemKind::Document, QStringLiteral("Doc"), touch(QStringLiteral("doc.txt")));
        b.networkOnly = true;
        const qint64 took = engine.run(makeSet({a, b}), false);
        QCOMPARE(took, 7500);
        const QStringList checks = engine.log.matching(QStringLiteral("Network connection check - "));
        QCOMPARE(checks.size(), 15);
        QCOMPARE(checks.first(), QStringLiteral("Network connection check - 14 tries left"));
        QCOMPARE(checks.last(), QStringLiteral("Network connection check - 0 tries left"));
        QCOMPARE(engine.log.timeOf(QStringLiteral("- 14 tries")), 500);
        QCOMPARE(engine.log.timeOf(QStringLiteral("- 0 tries")), 7500);
        QCOMPARE(engine.log.matching(QStringLiteral("No network - skipped ")),
                 (QStringList{QStringLiteral("No network - skipped Web"), QStringLiteral("No network - skipped Doc")}));
        QVERIFY(engine.manager->processInfoContainers().isEmpty());
        QVERIFY(!engine.manager->progressInfo());
        QCOMPARE(engine.manager->processState(), ProcessState::Done);
    }

    void networkThatComesUpEndsTheWait()
    {
        Engine engine;
        engine.networkUpAtMs = 1200;
        LoginItem a = makeItem(LoginItemKind::Url, QStringLiteral("Web"), QStringLiteral("https://example.org"));
        a.networkOnly = true;
        engine.manager->setProperty("dummy", 0);
        engine.run(makeSet({a}), false);
        QCOMPARE(engine.log.matching(QStringLiteral("Network connection check")).size(), 3);
        QCOMPARE(engine.workspace.openedUrls.size(), 1);
        QCOMPARE(engine.log.timeOf(QStringLiteral("No network")), -1);
    }

    void wifiWithoutAConnectedPathIsNoNetwork()
    {
        Engine engine;
        auto status = std::make_unique<FakeNetworkStatus>();
        FakeNetworkStatus *path = status.get();
        NetworkMonitor monitor(std::move(status), std::make_unique<FakeWifiInfo>(),
                               std::make_unique<FakeLocationAuthorization>());
        path->setPath(NetworkPath{false, true}); // Wi-Fi up, no route yet
        VirtualClock::settle();
        QVERIFY(monitor.isWifi());
        QVERIFY(!monitor.isConnected());
        LoginItem web = makeItem(LoginItemKind::Url, QStringLiteral("Web"), QStringLiteral("https://example.org"));
        web.networkOnly = true;
        bool finished = false;
        [](ProcessManager *m, LoginSet set, NetworkMonitor *monitor, bool *out) -> QCoro::Task<> {
            co_await m->processItems(set, monitor);
            *out = true;
        }(engine.manager.get(), makeSet({web}), &monitor, &finished);
        // The path becomes connected during the wait: the item starts.
        engine.clock.advance(1200ms);
        path->setPath(NetworkPath{true, true});
        VirtualClock::settle();
        while (!finished && engine.clock.nextDeadline())
            engine.clock.advanceTo(*engine.clock.nextDeadline());
        QVERIFY(finished);
        QCOMPARE(engine.log.matching(QStringLiteral("Network connection check")).size(), 3);
        QCOMPARE(engine.workspace.openedUrls.size(), 1);

        // Wi-Fi alone the whole time: skipped after the full wait.
        Engine offline;
        auto offlineStatus = std::make_unique<FakeNetworkStatus>();
        offlineStatus->setPath(NetworkPath{false, true});
        NetworkMonitor wifiOnly(std::move(offlineStatus), std::make_unique<FakeWifiInfo>(),
                                std::make_unique<FakeLocationAuthorization>());
        VirtualClock::settle();
        bool offlineDone = false;
        [](ProcessManager *m, LoginSet set, NetworkMonitor *monitor, bool *out) -> QCoro::Task<> {
            co_await m->processItems(set, monitor);
            *out = true;
        }(offline.manager.get(), makeSet({web}), &wifiOnly, &offlineDone);
        while (!offlineDone && offline.clock.nextDeadline())
            offline.clock.advanceTo(*offline.clock.nextDeadline());
        QVERIFY(offlineDone);
        QCOMPARE(offline.log.matching(QStringLiteral("Network connection check")).size(), 15);
        QCOMPARE(offline.log.matching(QStringLiteral("No network - skipped Web")).size(), 1);
        QVERIFY(offline.workspace.openedUrls.isEmpty());
    }

    // A missing file is no silent skip: it gets its tile with the failure,
    // its count and its row, and nothing is started for it.
    void missingItemsGetATileACountAndAFailure()
    {
        Engine engine;
        LoginItem missing = makeItem(LoginItemKind::Folder, QStringLiteral("Gone"), QStringLiteral("/nonexistent/x"));
        // A network-only item whose file is missing is reported as missing.
        missing.networkOnly = true;
        const LoginItem d1 = makeItem(LoginItemKind::Document, QStringLiteral("D1"), touch(QStringLiteral("d1")));
        const LoginItem d2 = makeItem(LoginItemKind::Document, QStringLiteral("D2"), touch(QStringLiteral("d2")));
        const LoginSet set = makeSet({d1, missing, d2});
        QList<std::optional<ProgressInfo>> published;
        connect(engine.manager.get(), &ProcessManager::progressInfoChanged, this,
                [&] { published << engine.manager->progressInfo(); });
        QList<QUuid> failed;
        connect(engine.manager.get(), &ProcessManager::startFailed, this,
                [&](const QUuid &id, const QString &) { failed << id; });
        // Speed 5: two pauses of 200 ms, none for what was not started.
        QCOMPARE(engine.run(set, true), 400);
        QCOMPARE(engine.log.priorityOf(QStringLiteral("Gone does NOT exist")), 3);
        QCOMPARE(engine.log.timeOf(QStringLiteral("No network")), -1);
        QCOMPARE(published.size(), 3);
        QCOMPARE(published.last()->currentCount, 3);
        QCOMPARE(published.last()->totalCount, 3);
        QVERIFY(qFuzzyCompare(published.last()->progress, 1.0));
        QCOMPARE(engine.manager->processInfoContainers().size(), 3);
        QCOMPARE(failed, QList<QUuid>{missing.id});
        QCOMPARE(engine.manager->failureOf(missing.id), std::optional<QString>(QStringLiteral("file not found")));
        QCOMPARE(engine.workspace.openedDocuments, (QStringList{d1.path, d2.path}));
        const std::optional<QList<StartupFailure>> stored = DefaultsCoding::loadObject<QList<StartupFailure>>(
            engine.defaults, ItemRecords::failuresKey(set.id));
        QVERIFY(stored && stored->size() == 1);
        QCOMPARE(stored->first().id, missing.id);
        QCOMPARE(stored->first().reason, QStringLiteral("file not found"));
    }

    // The final check leaves an item whose file was refused alone: it was
    // never started, and its file (on a share that does not answer) must not
    // be touched again.
    void theFinalCheckLeavesRefusedItemsAlone()
    {
        Engine engine;
        LoginItem gone = app(QStringLiteral("Gone"));
        gone.path = QStringLiteral("/nonexistent/velmora-test/gone.desktop");
        const LoginSet set = makeSet({gone});
        engine.run(set);
        QCOMPARE(engine.manager->processInfoContainers().size(), 1);
        bool checked = false;
        [](ProcessManager *m, bool *out) -> QCoro::Task<> {
            co_await m->checkRunning();
            *out = true;
        }(engine.manager.get(), &checked);
        engine.clock.advance(10s);
        QVERIFY(checked);
        QCOMPARE(engine.log.timeOf(QStringLiteral("Try again to start Gone")), -1);
        QVERIFY(engine.workspace.launched.isEmpty());
        QCOMPARE(engine.manager->failureOf(gone.id), std::optional<QString>(QStringLiteral("file not found")));
    }

    void pauseFollowsTheStoredSpeed_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<qint64>("pauseNs");
        QTest::newRow("absent") << QVariant() << qint64(200'000'000);
        QTest::newRow("1") << QVariant(1.0) << qint64(1'000'000'000);
        QTest::newRow("5") << QVariant(5.0) << qint64(200'000'000);
        QTest::newRow("3") << QVariant(3.0) << qint64(333'333'333);
        QTest::newRow("17") << QVariant(17.0) << qint64(58'823'529);
        QTest::newRow("5.9") << QVariant(5.9) << qint64(200'000'000);
        // Out of range: the setting's default, 5 items per second.
        QTest::newRow("below 1") << QVariant(0.25) << qint64(200'000'000);
        QTest::newRow("zero") << QVariant(0.0) << qint64(200'000'000);
        QTest::newRow("negative") << QVariant(-7.0) << qint64(200'000'000);
        QTest::newRow("nan") << QVariant(std::nan("")) << qint64(200'000'000);
        QTest::newRow("infinite") << QVariant(std::numeric_limits<double>::infinity()) << qint64(200'000'000);
        QTest::newRow("2e9") << QVariant(2e9) << qint64(0);
        QTest::newRow("beyond 2e9") << QVariant(1e30) << qint64(200'000'000);
        QTest::newRow("text") << QVariant(QStringLiteral("fast")) << qint64(200'000'000);
    }
    void pauseFollowsTheStoredSpeed()
    {
        QFETCH(QVariant, stored);
        QFETCH(qint64, pauseNs);
        Engine engine;
        if (stored.isValid())
            engine.defaults.setValue(QString(Settings::loginSpeed.key), stored);
        QCOMPARE(engine.manager->pauseAfterItem().count(), pauseNs);
        const LoginItem doc = makeItem(LoginItemKind::Document, QStringLiteral("D"), touch(QStringLiteral("d")));
        QCOMPARE(engine.run(makeSet({doc, doc, doc})), pauseNs * 3 / 1'000'000);
    }

    void tilesAreOrderedByDelayAndProgressIsClamped()
    {
        Engine engine;
        engine.defaults.setValue(QString(Settings::loginSpeed.key), 20);
        const QString doc = touch(QStringLiteral("doc"));
        LoginItem a = makeItem(LoginItemKind::Document, QStringLiteral("A|first"), doc, 5);
        LoginItem b = makeItem(LoginItemKind::Document, QStringLiteral("|B"), doc, 0);
        LoginItem c = makeItem(LoginItemKind::Document, QStringLiteral("||"), doc, 5);
        LoginItem d = makeItem(LoginItemKind::Document, QStringLiteral("D"), doc, 2);
        engine.run(makeSet({a, b, c, d}));
        QStringList names;
        for (const ProcessInfoContainer &tile : engine.manager->processInfoContainers())
            names << tile.loginItem.name;
        QCOMPARE(names, (QStringList{QStringLiteral("B"), QStringLiteral("D"), QStringLiteral("A"), QStringLiteral("||")}));
        QCOMPARE(engine.manager->processInfoContainers().first().id, b.id);

        // The published fraction is clamped into 0...1.
        engine.manager->addProcessInfo(a, 4); // progress is 1.0 + nothing added: still 1
        QCOMPARE(engine.manager->progressInfo()->progress, 1.0);
    }

    void applicationRoutes()
    {
        Engine engine;
        engine.defaults.setValue(QString(Settings::loginSpeed.key), 10);
        LoginItem running = app(QStringLiteral("Running"));
        engine.workspace.addRunning(running.bundleIdentifier);
        LoginItem now = app(QStringLiteral("Now"));
        LoginItem soon = app(QStringLiteral("Soon"), 3);
        LoginItem atMax = app(QStringLiteral("AtMax"), 15);
        LoginItem later = app(QStringLiteral("Later"), 90.7);
        later.hide = true;
        const qint64 took = engine.run(makeSet({running, now, soon, atMax, later}));

        // The already running one gets a tile but no launch and no duration.
        QCOMPARE(engine.manager->processInfoContainers().size(), 5);
        QVERIFY(!engine.workspace.launched.contains(running.path));
        QCOMPARE(engine.log.priorityOf(QStringLiteral("Running is already running")), 7);
        // Its tile says so; it is no start and no failure.
        QCOMPARE(engine.manager->noteOf(running.id), std::optional<QString>(QStringLiteral("Already running")));
        QVERIFY(!engine.manager->noteOf(now.id));
        QVERIFY(!engine.manager->failureOf(running.id));
        QCOMPARE(engine.workspace.launched, (QStringList{now.path, soon.path, atMax.path}));

        // Beyond the maximum wait: a detached start of the whole seconds.
        QCOMPARE(engine.workspace.detachedStarts.size(), 1);
        const DetachedStart shell = engine.workspace.detachedStarts.first();
        QCOMPARE(shell.kind, DetachedStart::Kind::Application);
        QCOMPARE(shell.target, later.path);
        QCOMPARE(shell.delaySeconds, qint64(90));
        QVERIFY(!shell.activates);
        QVERIFY(shell.hide);
        QVERIFY(engine.log.indexOf(QStringLiteral("Later starts delayed via shell command")) >= 0);

        // Delayed launches happen at their delay after being scheduled: Soon
        // is the third item (two pauses of 100 ms before it).
        QCOMPARE(engine.log.timeOf(QStringLiteral("Soon started after 3.0 seconds")), 3200);
        QCOMPARE(engine.log.timeOf(QStringLiteral("AtMax started after 15.0 seconds")), 15300);
        QCOMPARE(engine.log.timeOf(QStringLiteral("Now started")), 100);
        // The run ends once the last pending start has ended.
        QCOMPARE(took, 15300);
        const QList<StartupDelta> deltas = storedDeltas(engine, makeSet({}) /*unused*/);
        Q_UNUSED(deltas)
        QCOMPARE(engine.manager->startupDeltas().size(), 3);
    }

    void endWaitStopsAtTheDeadline()
    {
        Engine engine;
        // The application never appears: its launch task polls for 5 s, but
        // the delayed volume's deadline (0 + 2 + 1 s) ends the wait first...
        LoginItem ghost = app(QStringLiteral("Ghost"));
        engine.workspace.launchStartsProcess = false;
        engine.defaults.setValue(QString(Settings::maxWaitingTime.key), 2);
        const LoginSet set = makeSet({ghost});
        const qint64 took = engine.run(set);
        // ... here the maximum wait of 2 s after the start of the item loop.
        QCOMPARE(took, 2000);
        QCOMPARE(engine.manager->processState(), ProcessState::Done);
        // The launch task goes on and logs its failure after the run.
        engine.clock.advance(5s);
        QCOMPARE(engine.log.timeOf(QStringLiteral("did not appear after launch")), 5000);
        QVERIFY(engine.log.indexOf(QStringLiteral("Ghost is NOT running")) > engine.log.indexOf(QStringLiteral("did not appear")));
        // Its spawn duration was recorded before the save, so it is stored.
        QCOMPARE(storedDeltas(engine, set).size(), 1);
    }

    // At quit the run ends where it is, with no event loop to come: what
    // waits (the pause after an item, a start 60 s later) is cut short and
    // ended, and nothing more starts, not even the item that would be
    // handed to a detached start at once.
    void quittingEndsTheRunWhereItIs()
    {
        Engine engine;
        engine.defaults.setValue(QString(Settings::loginSpeed.key), 1);
        engine.defaults.setValue(QString(Settings::maxWaitingTime.key), 120);
        const LoginItem later = app(QStringLiteral("Later"), 60);
        const LoginItem first = app(QStringLiteral("First"));
        const LoginItem next = app(QStringLiteral("Next"), 200); // handed to a detached start at once
        bool finished = false;
        engine.runInto(makeSet({later, first, next}), true, &finished);
        for (int guard = 0; !engine.workspace.launched.contains(first.path) && guard < 1000; ++guard) {
            VirtualClock::settle();
            if (!engine.workspace.launched.contains(first.path) && engine.clock.nextDeadline())
                engine.clock.advanceTo(*engine.clock.nextDeadline());
        }
        QCOMPARE(engine.workspace.launched, QStringList{first.path});

        engine.manager->endPendingWork();
        for (int round = 0; round < 100 && engine.clock.resumeCutShortSleeps(); ++round) {
        }
        QVERIFY(finished);
        engine.clock.advance(120s);
        VirtualClock::settle();
        QCOMPARE(engine.workspace.launched, QStringList{first.path});
        // Not even looked at: the start 60 s later was ended with the run.
        QCOMPARE(engine.log.timeOf(QStringLiteral("Later")), -1);
        QCOMPARE(engine.log.timeOf(QStringLiteral("Next")), -1);
        QVERIFY(engine.workspace.detachedStarts.isEmpty());
    }

    void lateDelayedItemRaisesTheDeadline()
    {
        Engine engine;
        engine.defaults.setValue(QString(Settings::loginSpeed.key), 1);
        engine.defaults.setValue(QString(Settings::maxWaitingTime.key), 5);
        engine.volumes.mountTakes = 0ms;
        engine.volumes.mountSucceeds = false;
        // A volume delayed by 4 s after three pauses of 1 s: deadline 3+4+1 = 8 s
        // (later than the first deadline of 5 s); the mount action itself
        // returns at once, so the run ends when the delayed start ends.
        const QString doc = touch(QStringLiteral("doc"));
        LoginItem v = makeItem(LoginItemKind::Volume, QStringLiteral("Share"), QStringLiteral("//host/share"), 4);
        const qint64 took = engine.run(makeSet({makeItem(LoginItemKind::Document, QStringLiteral("A"), doc),
                                                makeItem(LoginItemKind::Document, QStringLiteral("B"), doc),
                                                makeItem(LoginItemKind::Document, QStringLiteral("C"), doc), v}));
        QCOMPARE(took, 7000);
        QCOMPARE(engine.log.timeOf(QStringLiteral("Mounting volume Share after 4.0 seconds")), 7000);
        QCOMPARE(engine.volumes.mounts.first(), QStringLiteral("smb://host/share"));
    }

    void scriptWithoutDelayDoesNotHoldTheRun()
    {
        Engine engine;
        const LoginItem script = makeItem(LoginItemKind::Script, QStringLiteral("Long"), touch(QStringLiteral("long.sh")));
        engine.bridge.scriptDuration.insert(script.path, 3s);
        const LoginSet set = makeSet({script});
        QList<int> pending;
        connect(engine.manager.get(), &ProcessManager::pendingOutcomesChanged, this,
                [&] { pending << int(engine.manager->pendingOutcomes().size()); });
        QCOMPARE(engine.run(set), 200);
        QCOMPARE(storedDeltas(engine, set).size(), 0);
        // Awaited within its own bound: the time-out and the stop after it.
        QVERIFY(engine.manager->hasPendingOutcomes());
        QCOMPARE(engine.manager->pendingOutcomes(), QList<QUuid>{script.id});
        QCOMPARE(ms(*engine.manager->pendingOutcomesDue() - engine.origin), 5000 + 3000 + 1000);
        engine.clock.advance(5s);
        QCOMPARE(engine.log.timeOf(QStringLiteral("Output: ok")), 3000);
        // Its time came after the run's end, and joins the stored record.
        QCOMPARE(engine.manager->startupDeltas().size(), 1);
        QCOMPARE(storedDeltas(engine, set).size(), 1);
        QCOMPARE(storedDeltas(engine, set).first().id, script.id);
        QVERIFY(!engine.manager->hasPendingOutcomes());
        QCOMPARE(pending, (QList<int>{1, 0}));
    }

    // A script's outcome is its exit: only a status of 0 is a start; a late
    // failure replaces nothing and is stored when it comes.
    void scriptExitStatusDecidesItsOutcome_data()
    {
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("failure");
        QTest::newRow("exit 0") << 0 << 0 << QString();
        QTest::newRow("exit 3") << 3 << 0 << QStringLiteral("exit status 3");
        QTest::newRow("exit 1") << 1 << 0 << QStringLiteral("exit status 1");
        QTest::newRow("killed") << 0 << 9 << QStringLiteral("killed by signal 9");
    }
    void scriptExitStatusDecidesItsOutcome()
    {
        QFETCH(int, exitStatus);
        QFETCH(int, signal);
        QFETCH(QString, failure);
        Engine engine;
        const LoginItem script = makeItem(LoginItemKind::Script, QStringLiteral("Exits"), touch(QStringLiteral("exits.sh")));
        ScriptBridge::ScriptResult result{ScriptBridge::ScriptResult::Outcome::Ran, QStringLiteral("usage"), {}, {}};
        result.exitStatus = exitStatus;
        result.signal = signal;
        engine.bridge.scriptResults.insert(script.path, result);
        // It ends after the run's end.
        engine.bridge.scriptDuration.insert(script.path, 2s);
        const LoginSet set = makeSet({script});
        QCOMPARE(engine.run(set), 200);
        engine.clock.advance(3s);
        const std::optional<QList<StartupFailure>> stored = DefaultsCoding::loadObject<QList<StartupFailure>>(
            engine.defaults, ItemRecords::failuresKey(set.id));
        if (failure.isEmpty()) {
            QVERIFY(!engine.manager->failureOf(script.id));
            QCOMPARE(storedDeltas(engine, set).size(), 1);
            QVERIFY(!stored);
        } else {
            QCOMPARE(engine.manager->failureOf(script.id), std::optional<QString>(failure));
            QCOMPARE(storedDeltas(engine, set).size(), 0);
            QVERIFY(stored && stored->size() == 1);
            QCOMPARE(stored->first().reason, failure);
            QCOMPARE(engine.log.priorityOf(QStringLiteral("The script ended with ") + failure), 3);
        }
    }

    void scriptTimeoutAndBridgeErrors()
    {
        Engine engine;
        engine.defaults.setValue(QString(Settings::timeOutForScript.key), 2);
        const LoginItem slow = makeItem(LoginItemKind::Script, QStringLiteral("Slow"), touch(QStringLiteral("slow.sh")), 1);
        const LoginItem broken = makeItem(LoginItemKind::Script, QStringLiteral("Broken"), touch(QStringLiteral("broken.sh")), 1);
        engine.bridge.scriptDuration.insert(slow.path, 10s);
        engine.bridge.scriptResults.insert(
            broken.path, {ScriptBridge::ScriptResult::Outcome::Failed, {}, {}, QStringLiteral("Permission denied")});
        LoginItem noisy = makeItem(LoginItemKind::Script, QStringLiteral("Noisy"), touch(QStringLiteral("noisy.sh")));
        engine.bridge.scriptResults.insert(
            noisy.path, {ScriptBridge::ScriptResult::Outcome::Ran, QStringLiteral("out"), QStringLiteral("warn"), {}});
        engine.run(makeSet({slow, broken, noisy}));
        QCOMPARE(engine.log.priorityOf(QStringLiteral("Command timed out!")), 3);
        QCOMPARE(engine.log.priorityOf(QStringLiteral("Failed to execute command: Permission denied")), 3);
        QVERIFY(engine.log.indexOf(QStringLiteral("Output: out")) < engine.log.indexOf(QStringLiteral("stderr: warn")));
        QCOMPARE(engine.log.priorityOf(QStringLiteral("stderr: warn")), 5);
        QCOMPARE(engine.log.timeOf(QStringLiteral("Running script Slow after 1.0 seconds")), 1000);
        QCOMPARE(engine.bridge.timeouts.first(), 2.0);
        QCOMPARE(engine.manager->startupDeltas().size(), 1); // only the one that ran
        QCOMPARE(engine.manager->failureOf(slow.id), std::optional<QString>(QStringLiteral("timed out")));
    }

    void failedStartsAreRecordedWithoutATime_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("reason");
        QTest::newRow("web link without a browser") << "url" << "No application is set to open https links";
        QTest::newRow("folder without a file manager") << "folder" << "No application is registered as handling this file";
        QTest::newRow("delayed folder") << "delayed folder" << "No application is registered as handling this file";
        QTest::newRow("application that does not start") << "application" << "Failed to execute child process";
        QTest::newRow("script that cannot run") << "script" << "Permission denied";
        QTest::newRow("volume that does not mount") << "volume" << "gave up after 4 tries: host unreachable";
        QTest::newRow("document without a handler") << "document" << "No application is set to open it";
    }

    void failedStartsAreRecordedWithoutATime()
    {
        QFETCH(QString, what);
        QFETCH(QString, reason);
        Engine engine;
        LoginItem item;
        const OpenResult refused{false, {}, reason};
        if (what == QLatin1String("url")) {
            item = makeItem(LoginItemKind::Url, QStringLiteral("Web"), QStringLiteral("https://example.org"));
            engine.workspace.openUrlResult = refused;
        } else if (what.endsWith(QLatin1String("folder"))) {
            const QString folder = velmora::test::TestHome::path() + QStringLiteral("/files/folder");
            QDir().mkpath(folder);
            item = makeItem(LoginItemKind::Folder, QStringLiteral("Folder"), folder, what.startsWith(QLatin1String("delayed")) ? 2 : 0);
            engine.workspace.showFolderResult = refused;
        } else if (what == QLatin1String("application")) {
            item = app(QStringLiteral("Broken"));
            engine.workspace.launchSucceeds = false;
        } else if (what == QLatin1String("script")) {
            item = makeItem(LoginItemKind::Script, QStringLiteral("Script"), touch(QStringLiteral("denied.sh")));
            engine.bridge.scriptResults.insert(item.path, {ScriptBridge::ScriptResult::Outcome::Failed, {}, {}, reason});
        } else if (what == QLatin1String("volume")) {
            item = makeItem(LoginItemKind::Volume, QStringLiteral("Share"), QStringLiteral("//h/share"));
            engine.volumes.mountSucceeds = false;
        } else {
            item = makeItem(LoginItemKind::Document, QStringLiteral("Letter"), touch(QStringLiteral("letter.txt")));
            engine.workspace.openDocumentResult = refused;
        }
        const LoginItem fine = makeItem(LoginItemKind::Url, QStringLiteral("Fine"), QStringLiteral("https://example.com"));
        QList<QUuid> signalled;
        connect(engine.manager.get(), &ProcessManager::startFailed, this,
                [&](const QUuid &id, const QString &) { signalled << id; });
        // The fake answers every link alike: the good one goes first.
        const LoginSet set = makeSet({fine, item});
        if (what == QLatin1String("url"))
            engine.workspace.openUrlResult = {true, {}, {}};
        if (what == QLatin1String("url")) {
            // Refused only from the second link on.
            QObject::connect(engine.manager.get(), &ProcessManager::progressInfoChanged, engine.manager.get(), [&engine, refused] {
                if (engine.manager->progressInfo() && engine.manager->progressInfo()->currentCount == 2)
                    engine.workspace.openUrlResult = refused;
            });
        }
        engine.run(set);
        engine.clock.advance(10s); // mount retries

        QCOMPARE(engine.manager->failureOf(item.id).value_or(QString()), reason.startsWith(QLatin1String("Failed to execute"))
                                                                             ? QStringLiteral("Failed to launch %1").arg(item.path)
                                                                             : reason);
        QCOMPARE(signalled, QList<QUuid>{item.id});
        QVERIFY(!engine.manager->failureOf(fine.id));
        QList<QUuid> timed;
        for (const StartupDelta &delta : engine.manager->startupDeltas())
            timed << delta.id;
        QVERIFY(!timed.contains(item.id));
        QVERIFY(timed.contains(fine.id));
        {
            // Stored at the run's end beside the durations, which keep their
            // form; a volume's, when its last try failed after the run.
            const std::optional<QList<StartupFailure>> stored = DefaultsCoding::loadObject<QList<StartupFailure>>(
                engine.defaults, ItemRecords::failuresKey(set.id));
            QVERIFY(stored);
            QCOMPARE(stored->size(), 1);
            QCOMPARE(stored->first().id, item.id);
            QCOMPARE(storedDeltas(engine, set).size(), 1);
        }
    }

    // A quit while the run's scripts and executables still run stops them
    // (as their time-out would: the runner's part) and keeps what the run
    // learned: the times so far, and each item still to come as stopped at
    // quit; what the stopped programs say afterwards changes nothing.
    void aQuitStopsTheRunsProgramsAndKeepsWhatItLearned_data()
    {
        QTest::addColumn<bool>("runOver");
        QTest::newRow("during the run") << false;
        QTest::newRow("after the run, a script still running") << true;
    }
    void aQuitStopsTheRunsProgramsAndKeepsWhatItLearned()
    {
        QFETCH(bool, runOver);
        // Outlives the engine: the run may end, and set it, after the quit.
        bool finished = false;
        Engine engine;
        engine.defaults.setValue(QString(Settings::timeOutForScript.key), 120);
        const LoginItem first = makeItem(LoginItemKind::Script, QStringLiteral("Short"), touch(QStringLiteral("short.sh")));
        engine.bridge.scriptDuration.insert(first.path, 1s);
        const LoginItem script = makeItem(LoginItemKind::Script, QStringLiteral("Long"), touch(QStringLiteral("long.sh")));
        engine.bridge.scriptDuration.insert(script.path, 60s);
        LoginItem exec = makeItem(LoginItemKind::UnixExecutable, QStringLiteral("Tool"), touch(QStringLiteral("tool")));
        engine.inApp.takes = 90s;
        const LoginSet set = runOver ? makeSet({first, script}) : makeSet({first, script, exec});
        if (runOver) {
            QVERIFY(engine.run(set) >= 0);
            engine.clock.advance(5s); // the short one ends after the run
        } else {
            engine.runInto(set, true, &finished);
            engine.clock.advance(5s);
            QVERIFY(!finished); // the executable holds the run
        }
        QVERIFY(engine.manager->hasPendingOutcomes());

        engine.manager->stopAtQuit();
        QCOMPARE(engine.runner.stopAllCalls, 1);
        QVERIFY(!engine.manager->hasPendingOutcomes());
        const auto check = [&] {
            const QList<StartupFailure> failures = DefaultsCoding::loadObject<QList<StartupFailure>>(
                                                       engine.defaults, ItemRecords::failuresKey(set.id))
                                                       .value_or(QList<StartupFailure>{});
            QList<QUuid> stopped;
            for (const StartupFailure &failure : failures) {
                QCOMPARE(failure.reason, ProcessManager::kStoppedAtQuit);
                stopped << failure.id;
            }
            QCOMPARE(stopped.contains(script.id), true);
            QCOMPARE(stopped.contains(exec.id), !runOver);
            const QList<StartupDelta> times = storedDeltas(engine, set);
            QCOMPARE(times.size(), 1);
            QCOMPARE(times.first().id, first.id);
        };
        check();
        if (QTest::currentTestFailed())
            return;
        engine.manager->endPendingWork();
        engine.clock.advance(120s);
        check();
    }

    // A share that mounts on its third try, after the run's end, has one
    // row: the time it took, stored when it came. The failed tries before
    // it are no start.
    void aVolumeRetriedAfterTheRunHasOneTime()
    {
        Engine engine;
        engine.volumes.mountFailuresLeft = 2;
        engine.volumes.mountsAs = QStringLiteral("share");
        const LoginItem share = makeItem(LoginItemKind::Volume, QStringLiteral("Share"), QStringLiteral("smb://h/share"));
        const LoginSet set = makeSet({share});
        QCOMPARE(engine.run(set), 200);
        QCOMPARE(engine.manager->pendingOutcomes(), QList<QUuid>{share.id});
        // Four tries of at most 5 s, their checks and pauses.
        QCOMPARE(ms(*engine.manager->pendingOutcomesDue() - engine.origin), 4 * 7000);
        QCOMPARE(storedDeltas(engine, set).size(), 0);
        engine.clock.advance(10s);
        QCOMPARE(engine.volumes.mounts.size(), 3);
        const QList<StartupDelta> stored = storedDeltas(engine, set);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().id, share.id);
        // The budget term of two tries before it, and the 2.6 s they took.
        QCOMPARE(stored.first().duration, 2000.0 + 2600.0);
        QVERIFY(!engine.manager->failureOf(share.id));
        QVERIFY(!engine.defaults.contains(ItemRecords::failuresKey(set.id)));
        QVERIFY(!engine.manager->hasPendingOutcomes());
    }

    // An outcome that is no outcome of the run (the Editor's start of the
    // same item later) does not change the stored record.
    void onlyAwaitedOutcomesJoinTheRecordAfterTheRun()
    {
        Engine engine;
        const LoginItem web = makeItem(LoginItemKind::Url, QStringLiteral("Web"), QStringLiteral("https://example.org"));
        const LoginSet set = makeSet({web});
        engine.run(set);
        QCOMPARE(storedDeltas(engine, set).size(), 1);
        const double first = storedDeltas(engine, set).first().duration;
        engine.workspace.launchSucceeds = false;
        LoginItem other = app(QStringLiteral("Other"));
        engine.manager->activate({other});
        engine.clock.advance(1s);
        QCOMPARE(engine.log.matching(QStringLiteral("Cannot start application Other")).size(), 1);
        QVERIFY(!engine.manager->failureOf(other.id));
        QVERIFY(!engine.defaults.contains(ItemRecords::failuresKey(set.id)));
        QCOMPARE(storedDeltas(engine, set).size(), 1);
        QCOMPARE(storedDeltas(engine, set).first().duration, first);
    }

    void runWithoutFailuresRemovesTheEarlierOnes()
    {
        Engine engine;
        const LoginItem fine = makeItem(LoginItemKind::Url, QStringLiteral("Fine"), QStringLiteral("https://example.com"));
        const LoginSet set = makeSet({fine});
        DefaultsCoding::saveObject(engine.defaults, QList<StartupFailure>{{fine.id, QStringLiteral("earlier")}},
                                   ItemRecords::failuresKey(set.id));
        engine.run(set);
        QVERIFY(!engine.defaults.contains(ItemRecords::failuresKey(set.id)));
        QCOMPARE(storedDeltas(engine, set).size(), 1);
    }

    void missingBridgeIsLogged()
    {
        Engine engine;
        engine.manager->setSystemBridge(nullptr);
        engine.run(makeSet({makeItem(LoginItemKind::Script, QStringLiteral("S"), touch(QStringLiteral("s.sh"))),
                            makeItem(LoginItemKind::AppleScript, QStringLiteral("A"), QStringLiteral("/x.scpt"))}));
        QCOMPARE(engine.log.matching(QStringLiteral("Cannot connect to systembridge!")).size(), 2);
        QCOMPARE(engine.manager->processInfoContainers().size(), 2);
        QCOMPARE(engine.manager->startFailures().size(), 2);
        QVERIFY(engine.manager->startupDeltas().isEmpty());
    }

    // An AppleScript is a start only when it ran to a status of 0; one that
    // cannot run (no AppleScript here, its file gone) or ends otherwise
    // failed, with the reason, and has no time. At once or delayed alike.
    void appleScriptOutcomes_data()
    {
        using Outcome = ScriptBridge::ScriptResult::Outcome;
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("hangs");
        QTest::addColumn<double>("delay");
        QTest::addColumn<QString>("failure"); // empty: a start
        for (const double delay : {0.0, 2.0}) {
            const QByteArray when = delay > 0 ? " (delayed)" : "";
            QTest::newRow("ran" + when) << int(Outcome::Ran) << 0 << QString() << false << delay << QString();
            QTest::newRow("exit 1" + when) << int(Outcome::Ran) << 1 << QString() << false << delay
                                           << QStringLiteral("exit status 1");
            QTest::newRow("no AppleScript" + when)
                << int(Outcome::Failed) << 0 << QStringLiteral("AppleScript is not available") << false << delay
                << QStringLiteral("AppleScript is not available");
            QTest::newRow("file gone" + when) << int(Outcome::Failed) << 0 << QStringLiteral("file not found") << false
                                              << delay << QStringLiteral("file not found");
            QTest::newRow("stopped at its time-out" + when)
                << int(Outcome::TimedOut) << 0 << QString() << false << delay << QStringLiteral("timed out");
            QTest::newRow("hangs past its time-out" + when)
                << int(Outcome::Ran) << 0 << QString() << true << delay << QStringLiteral("timed out");
        }
    }
    void appleScriptOutcomes()
    {
        QFETCH(int, outcome);
        QFETCH(int, exitStatus);
        QFETCH(QString, error);
        QFETCH(bool, hangs);
        QFETCH(double, delay);
        QFETCH(QString, failure);
        Engine engine;
        engine.defaults.setValue(QString(Settings::timeOutForScript.key), 5);
        // The run stops waiting for delayed starts before a hung one is given up.
        engine.defaults.setValue(QString(Settings::maxWaitingTime.key), 3);
        const LoginItem script =
            makeItem(LoginItemKind::AppleScript, QStringLiteral("AS"), QStringLiteral("/a.scpt"), delay);
        ScriptBridge::ScriptResult result;
        result.outcome = ScriptBridge::ScriptResult::Outcome(outcome);
        result.exitStatus = exitStatus;
        result.errorDescription = error;
        engine.bridge.appleScriptResults.insert(script.path, result);
        engine.bridge.appleScriptDuration.insert(script.path, hangs ? Clock::Duration(std::chrono::hours(1)) : 700ms);
        const LoginSet set = makeSet({script});
        QVERIFY(engine.run(set) >= 0);
        // A delayed one's outcome may come after the run's end.
        for (int i = 0; i < 200 && engine.manager->hasPendingOutcomes(); ++i)
            engine.clock.advance(100ms);
        VirtualClock::settle();
        QVERIFY(!engine.manager->hasPendingOutcomes());
        const std::optional<QList<StartupFailure>> stored =
            DefaultsCoding::loadObject<QList<StartupFailure>>(engine.defaults, ItemRecords::failuresKey(set.id));
        if (failure.isEmpty()) {
            QVERIFY(!engine.manager->failureOf(script.id));
            QCOMPARE(storedDeltas(engine, set).size(), 1);
            QCOMPARE(storedDeltas(engine, set).first().duration, 700.0);
            QVERIFY(!stored);
        } else {
            QCOMPARE(engine.manager->failureOf(script.id), std::optional<QString>(failure));
            QCOMPARE(storedDeltas(engine, set).size(), 0);
            QVERIFY(stored && stored->size() == 1);
            QCOMPARE(stored->first().reason, failure);
        }
        engine.bridge.stop.cancel();
    }

    void appleScriptHoldsTheRunUntilItEnds()
    {
        Engine engine;
        const LoginItem first = makeItem(LoginItemKind::AppleScript, QStringLiteral("AS"), QStringLiteral("/a.scpt"));
        const LoginItem next = makeItem(LoginItemKind::Document, QStringLiteral("Next"), touch(QStringLiteral("n")));
        engine.bridge.appleScriptDuration.insert(first.path, 1500ms);
        const LoginSet set = makeSet({first, next});
        QCOMPARE(engine.run(set), 1900);
        // The next item starts after the AppleScript and its pause.
        QCOMPARE(engine.log.timeOf(QStringLiteral("Opened n")), 1700);
        const QList<StartupDelta> deltas = storedDeltas(engine, set);
        QCOMPARE(deltas.size(), 1);
        QCOMPARE(deltas.first().duration, 1500.0);
    }

    void hungAppleScriptDoesNotKeepTheRunFromDone()
    {
        Engine engine;
        engine.defaults.setValue(QString(Settings::timeOutForScript.key), 5);
        const LoginItem hung = makeItem(LoginItemKind::AppleScript, QStringLiteral("Hung"), QStringLiteral("/h.scpt"));
        const LoginItem late = makeItem(LoginItemKind::AppleScript, QStringLiteral("Late"), QStringLiteral("/l.scpt"), 2);
        engine.bridge.appleScriptDuration.insert(hung.path, std::chrono::hours(10));
        engine.bridge.appleScriptDuration.insert(late.path, std::chrono::hours(10));
        const qint64 took = engine.run(makeSet({hung, late}));
        // 5 s time-out + 3 s grace for the first; the delayed one is cut at
        // the run's deadline (its scheduling at 8.2 s + 2 s delay + 5 s margin).
        QCOMPARE(engine.log.timeOf(QStringLiteral("AppleScript /h.scpt did not end within 8.0 seconds")), 8000);
        QCOMPARE(took, 15200);
        QCOMPARE(engine.manager->processState(), ProcessState::Done);
    }

    void unixExecutableInAppHoldsTheRunInRunningScript()
    {
        Engine engine;
        engine.inApp.takes = 3s;
        const LoginItem exe = makeItem(LoginItemKind::UnixExecutable, QStringLiteral("Tool"), touch(QStringLiteral("tool")));
        QList<ProcessState> states;
        connect(engine.manager.get(), &ProcessManager::processStateChanged, this, [&](ProcessState s) { states << s; });
        QList<int> busyCounts;
        connect(engine.manager.get(), &ProcessManager::userStartedUnixExecRunningChanged, this,
                [&] { busyCounts << int(engine.manager->userStartedUnixExecRunning().size()); });
        QCOMPARE(engine.run(makeSet({exe})), 3000);
        QCOMPARE(states, (QList<ProcessState>{ProcessState::Busy, ProcessState::RunningScript, ProcessState::Done}));
        QCOMPARE(busyCounts, (QList<int>{1, 0}));
        QCOMPARE(engine.manager->runningUnixExeCount(), 0);
        // The output file holds "No output" and stays until quit.
        const QStringList files = engine.manager->shellOutputFiles();
        QCOMPARE(files.size(), 1);
        QFile file(files.first());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("No output\n"));
        // It ran to its end with status 0: its time is its outcome.
        QCOMPARE(engine.manager->startupDeltas().size(), 1);
        QCOMPARE(engine.manager->startupDeltas().first().duration, 3000.0);
        QVERIFY(!engine.manager->hasPendingOutcomes());
    }

    // An executable that prints its usage and exits 1 did not start.
    void unixExecutableThatExitsNonZeroFailed()
    {
        Engine engine;
        engine.inApp.result = InAppRunner::Result{false, QStringLiteral("usage: tool FILE\n"),
                                                  ShellManager::kExitStatusErrorCode, QStringLiteral("exit status 1")};
        const LoginItem exe = makeItem(LoginItemKind::UnixExecutable, QStringLiteral("Tool"), touch(QStringLiteral("tool")));
        const LoginSet set = makeSet({exe});
        engine.run(set);
        QCOMPARE(engine.manager->failureOf(exe.id), std::optional<QString>(QStringLiteral("exit status 1")));
        QVERIFY(engine.manager->startupDeltas().isEmpty());
        QCOMPARE(engine.log.priorityOf(QStringLiteral("exit status 1")), 3);
        // No word of an interactive terminal: it was no time-out.
        QCOMPARE(engine.log.timeOf(QStringLiteral("interactive terminal")), -1);
        // What it printed is shown with the status.
        QFile file(engine.manager->shellOutputFiles().value(0));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("usage: tool FILE\n\nexit status 1\n"));
    }

    void hungUnixExecutableIsGivenUp()
    {
        Engine engine;
        engine.inApp.hangs = true;
        engine.defaults.setValue(QString(Settings::timeOutForScript.key), 4);
        engine.defaults.setValue(QString(Settings::showShellOutputInEditor.key), false);
        const LoginItem exe = makeItem(LoginItemKind::UnixExecutable, QStringLiteral("Stuck"), touch(QStringLiteral("stuck")));
        QCOMPARE(engine.run(makeSet({exe})), 7000);
        QCOMPARE(engine.log.priorityOf(
                     QStringLiteral("Process timed out after 4.0 seconds - 'Stuck' may require interactive terminal (or increase timeout)")),
                 3);
        QVERIFY(engine.manager->shellOutputFiles().isEmpty());
        QVERIFY(engine.manager->userStartedUnixExecRunning().isEmpty());
    }

    void terminalRouteDoesNotHoldTheRun()
    {
        Engine engine;
        const LoginItem exe = makeItem(LoginItemKind::UnixExecutable, QStringLiteral("T"), touch(QStringLiteral("t")));
        DefaultsCoding::saveObject(engine.defaults, UnixExec{QStringLiteral("-a  -b"), false},
                                   ItemRecords::unixExecKey(exe.id));
        engine.bridge.terminalDuration = 300ms;
        const LoginSet set = makeSet({exe});
        QCOMPARE(engine.run(set), 200);
        QCOMPARE(engine.bridge.terminalCalls, QStringList{exe.path + QStringLiteral("|-a  -b")});
        QCOMPARE(engine.manager->runningUnixExeCount(), 0);
        engine.clock.advance(1s);
        QCOMPARE(engine.manager->startupDeltas().size(), 1);
        QCOMPARE(engine.manager->startupDeltas().first().duration, 300.0);
    }

    void delaysAndTimeoutsAreBroughtIntoRange_data()
    {
        QTest::addColumn<double>("delay");
        QTest::addColumn<bool>("detached");
        QTest::addColumn<qint64>("launchAtMs");
        QTest::newRow("negative") << -5.0 << false << qint64(0);
        QTest::newRow("nan") << std::nan("") << false << qint64(0);
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << true << qint64(-1);
        QTest::newRow("huge") << 1e300 << true << qint64(-1);
    }
    void delaysAndTimeoutsAreBroughtIntoRange()
    {
        QFETCH(double, delay);
        QFETCH(bool, detached);
        QFETCH(qint64, launchAtMs);
        Engine engine;
        engine.defaults.setValue(QString(Settings::timeOutForScript.key), -1);
        QCOMPARE(engine.manager->timeOutForScript(), Settings::Seconds(5));
        const LoginItem a = app(QStringLiteral("A"), delay);
        const qint64 took = engine.run(makeSet({a}));
        QVERIFY(took >= 0);
        QCOMPARE(engine.workspace.detachedStarts.size(), detached ? 1 : 0);
        if (detached)
            QCOMPARE(engine.workspace.detachedStarts.first().delaySeconds, qint64(ProcessManager::kMaxDelaySeconds));
        else
            QCOMPARE(engine.log.timeOf(QStringLiteral("A started")), launchAtMs);

        // A delayed volume with an absurd delay holds the run no longer than the cap.
        Engine other;
        other.volumes.mountTakes = 0ms;
        LoginItem v = makeItem(LoginItemKind::Volume, QStringLiteral("V"), QStringLiteral("smb://h/v"), delay);
        const qint64 volumeTook = other.run(makeSet({v}));
        QVERIFY(volumeTook >= 0);
        QVERIFY(volumeTook <= qint64(ProcessManager::kMaxDelaySeconds * 1000 + 1000));
    }

    void logLinesOfRunAndTasksInterleaveInOrder()
    {
        Engine engine;
        const QString doc = touch(QStringLiteral("doc"));
        const LoginItem a = app(QStringLiteral("App"));
        const LoginItem d = makeItem(LoginItemKind::Document, QStringLiteral("Doc"), doc);
        const LoginItem u = makeItem(LoginItemKind::Unknown, QStringLiteral("Thing"), doc, 1);
        engine.run(makeSet({a, d, u}));
        // The launch task begins when the run pauses, so its line follows
        // the item's tile and precedes the next item's lines.
        const QStringList expected = {
            QStringLiteral("Successfully launched application with bundleIdentifier  org.test.App"),
            QStringLiteral("App started"),
            QStringLiteral("Opened doc with Text Editor"),
            QStringLiteral("Try opening not implemented Thing as document"),
            QStringLiteral("Opened doc with Text Editor"),
            QStringLiteral("Opening document Thing after 1.0 seconds"),
        };
        QStringList seen;
        for (const QString &line : engine.log.texts()) {
            if (expected.contains(line))
                seen << line;
        }
        QCOMPARE(seen, expected);
        QCOMPARE(engine.log.timeOf(QStringLiteral("Opening document Thing")), 1400);
    }

    void counterStartsWithTheRun()
    {
        Engine engine;
        QVERIFY(!engine.counter.isCounting());
        engine.run(makeSet({}));
        QVERIFY(engine.counter.isCounting());
        engine.clock.advance(3s);
        QCOMPARE(engine.counter.value(), 3.0);
        QCOMPARE(engine.manager->activeTasks().size(), 1);
    }

    // A document that is a FIFO and an application whose entry is one are
    // refused unopened; the run goes on to the items after them and ends.
    void fifosInTheSetAreRefusedAndTheRunEnds()
    {
        Engine engine;
        const auto fifo = [](const QString &name) {
            const QString path = velmora::test::TestHome::path() + QStringLiteral("/files/") + name;
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile::remove(path);
            return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
        };
        const LoginItem pipeDoc = makeItem(LoginItemKind::Document, QStringLiteral("PipeDoc"), fifo(QStringLiteral("pipe.txt")));
        LoginItem pipeApp = makeItem(LoginItemKind::Application, QStringLiteral("PipeApp"), fifo(QStringLiteral("pipe.desktop")));
        pipeApp.bundleIdentifier = QStringLiteral("org.test.PipeApp");
        const LoginItem device = makeItem(LoginItemKind::Document, QStringLiteral("Zero"), QStringLiteral("/dev/zero"));
        const LoginItem later = makeItem(LoginItemKind::Document, QStringLiteral("Later"), touch(QStringLiteral("later.txt")));
        const LoginItem after = app(QStringLiteral("After"));
        QVERIFY(!pipeDoc.path.isEmpty() && !pipeApp.path.isEmpty());

        QVERIFY(engine.run(makeSet({pipeDoc, pipeApp, device, later, after})) >= 0);
        QCOMPARE(engine.manager->processState(), ProcessState::Done);
        QCOMPARE(engine.workspace.openedDocuments, QStringList{later.path});
        QCOMPARE(engine.workspace.launched, QStringList{after.path});
        QCOMPARE(engine.log.priorityOf(QStringLiteral("PipeDoc: ") + pipeDoc.path
                                       + QStringLiteral(" is a FIFO, not a regular file; it is not opened")),
                 3);
        QCOMPARE(engine.log.priorityOf(QStringLiteral("PipeApp: ") + pipeApp.path + QStringLiteral(" is a FIFO")), 3);
        QCOMPARE(engine.log.priorityOf(QStringLiteral("Zero: /dev/zero is a device")), 3);
        // What was refused has its tile with the reason, and nothing started.
        QCOMPARE(engine.manager->processInfoContainers().size(), 5);
        QCOMPARE(engine.manager->startFailures().size(), 3);
        QVERIFY(engine.manager->failureOf(pipeDoc.id).value_or(QString()).contains(QStringLiteral("is a FIFO")));
        QVERIFY(engine.manager->failureOf(device.id).value_or(QString()).contains(QStringLiteral("is a device")));
    }

    // An item whose file does not answer within the deadline is skipped
    // then, logged, and the run goes on; one that answers in time starts.
    void filesThatDoNotAnswerInTimeAreSkipped_data()
    {
        QTest::addColumn<LoginItemKind>("kind");
        QTest::addColumn<int>("answersAfterMs"); // -1: never
        QTest::addColumn<bool>("skipped");
        QTest::newRow("application, never") << LoginItemKind::Application << -1 << true;
        QTest::newRow("document, never") << LoginItemKind::Document << -1 << true;
        QTest::newRow("folder, never") << LoginItemKind::Folder << -1 << true;
        QTest::newRow("unknown kind, never") << LoginItemKind::Unknown << -1 << true;
        QTest::newRow("script, too late") << LoginItemKind::Script << 301 << true;
        QTest::newRow("application, in time") << LoginItemKind::Application << 200 << false;
        QTest::newRow("document, in time") << LoginItemKind::Document << 299 << false;
        QTest::newRow("folder, at once") << LoginItemKind::Folder << 0 << false;
    }
    void filesThatDoNotAnswerInTimeAreSkipped()
    {
        QFETCH(LoginItemKind, kind);
        QFETCH(int, answersAfterMs);
        QFETCH(bool, skipped);
        Engine engine;
        engine.manager->setFileDeadline(300ms);
        QString path = touch(QStringLiteral("remote-%1.desktop").arg(int(kind)));
        if (kind == LoginItemKind::Folder) {
            path = velmora::test::TestHome::path() + QStringLiteral("/files/remote-folder");
            QDir().mkpath(path);
        }
        LoginItem remote = makeItem(kind, QStringLiteral("Remote"), path);
        remote.bundleIdentifier = QStringLiteral("org.test.Remote");
        if (answersAfterMs < 0)
            engine.files.stalled.insert(path);
        else
            engine.files.takes.insert(path, std::chrono::milliseconds(answersAfterMs));
        const LoginItem after = app(QStringLiteral("After"));

        QVERIFY(engine.run(makeSet({remote, after})) >= 0);
        QCOMPARE(engine.manager->processState(), ProcessState::Done);
        const QString line = QStringLiteral("Remote did not answer within 300 ms (an unreachable share?); skipped");
        QCOMPARE(engine.log.timeOf(line), skipped ? 300 : -1);
        if (skipped)
            QCOMPARE(engine.log.priorityOf(line), 3);
        // Shown either way: started, or with the reason it was not.
        QCOMPARE(engine.manager->processInfoContainers().size(), 2);
        QCOMPARE(engine.manager->failureOf(remote.id).has_value(), skipped);
        if (skipped)
            QVERIFY(engine.manager->failureOf(remote.id)->contains(QStringLiteral("did not answer")));
        QVERIFY(engine.workspace.launched.contains(after.path));
    }

    // Asked all at once: files that do not answer cost the run one deadline
    // in all, not one each.
    void filesAreAskedAboutTogether()
    {
        Engine engine;
        engine.manager->setFileDeadline(300ms);
        QList<LoginItem> items;
        for (const QString &name : {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")}) {
            items << makeItem(LoginItemKind::Document, name, touch(name + QStringLiteral(".txt")));
            engine.files.stalled.insert(items.last().path);
        }
        const LoginItem after = app(QStringLiteral("After"));
        items << after;

        QVERIFY(engine.run(makeSet(items)) >= 0);
        for (const QString &name : {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")})
            QCOMPARE(engine.log.timeOf(name + QStringLiteral(" did not answer within 300 ms")), 300);
        // Each once at the start; the application's entry again at its
        // launch.
        QStringList paths;
        for (const LoginItem &item : std::as_const(items))
            paths << item.path;
        QCOMPARE(engine.files.asked, paths + QStringList{after.path});
        QCOMPARE(engine.workspace.launched, QStringList{after.path});
        QCOMPARE(engine.log.timeOf(QStringLiteral("Successfully launched application")), 300);
    }

    // A quit while a file is looked up ends the run there, as a quit at any
    // other point does: nothing starts, the run neither ends as done nor
    // stores its durations.
    void quittingWhileAFileIsLookedUpEndsTheRun()
    {
        Engine engine;
        const LoginItem first = app(QStringLiteral("First"));
        const LoginItem second = app(QStringLiteral("Second"));
        engine.files.takes.insert(first.path, 500ms);
        const LoginSet set = makeSet({first, second});
        QList<ProcessState> states;
        connect(engine.manager.get(), &ProcessManager::processStateChanged, this,
                [&](ProcessState s) { states << s; });
        bool finished = false;
        engine.runInto(set, true, &finished);
        engine.clock.advance(100ms);
        QVERIFY(!finished);

        engine.manager->endPendingWork();
        for (int round = 0; round < 100 && engine.clock.resumeCutShortSleeps(); ++round) {
        }
        engine.clock.advance(1s);
        QVERIFY(finished);
        QCOMPARE(states, QList<ProcessState>{ProcessState::Busy});
        QVERIFY(engine.workspace.launched.isEmpty());
        QVERIFY(engine.manager->processInfoContainers().isEmpty());
        const QList<StartupDelta> stored = storedDeltas(engine, set);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().duration, -1.0); // none stored
    }

    // Items on a share whose look-ups stall are skipped at the deadline; the
    // window's thread is never held up and the items after them start.
    void stalledShareDoesNotHoldUpTheRun()
    {
        const QString reason = velmora::test::StallingFileSystem::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        velmora::test::StallingFileSystem share;
        // The share stalls until the test ends it: the run can only finish
        // without it.
        QVERIFY2(share.mount(-1ms), qPrintable(share.why()));

        ShareCountingLookup onWorkers(share.mountPoint());
        Engine engine(&onWorkers);
        // Real time, on real workers: room for the local files to answer on
        // a busy machine.
        engine.manager->setFileDeadline(4000ms);
        LoginItem remoteApp = makeItem(LoginItemKind::Application, QStringLiteral("RemoteApp"),
                                       share.path(QStringLiteral("apps/tool.desktop")));
        remoteApp.bundleIdentifier = QStringLiteral("org.test.RemoteApp");
        const LoginItem remoteDoc = makeItem(LoginItemKind::Document, QStringLiteral("RemoteDoc"),
                                             share.path(QStringLiteral("docs/report.txt")));
        const LoginItem remoteFolder = makeItem(LoginItemKind::Folder, QStringLiteral("RemoteFolder"),
                                                share.path(QStringLiteral("projects")));
        const LoginItem local = makeItem(LoginItemKind::Document, QStringLiteral("Local"), touch(QStringLiteral("local.txt")));
        const LoginItem after = app(QStringLiteral("AfterShare"));

        velmora::test::Heartbeat heartbeat;
        heartbeat.start();
        bool finished = false;
        // A run that waits on the share (a look-up without its deadline, a
        // read on this thread) would wait for ever; the share is ended after
        // 60 s, and the test fails saying so rather than at ctest's limit.
        velmora::test::Watchdog watchdog(60s, [&share] { share.release(); });
        engine.clock.setAutoAdvance(true);
        engine.runInto(makeSet({remoteApp, remoteDoc, remoteFolder, local, after}), true, &finished);
        QTRY_VERIFY_WITH_TIMEOUT(finished || watchdog.fired(), 60000);
        QVERIFY2(!watchdog.end(), "the run waited on the stalled share; the share was ended after 60 s to free it");
        QVERIFY(finished);
        // Still stalled: the run ended without a word from the share.
        QVERIFY(share.isMounted());
        engine.clock.setAutoAdvance(false);
        heartbeat.stop();

        // Asked all at once, before any of them gave up: one deadline for
        // the three, not one each.
        QCOMPARE(onWorkers.answeredBeforeAsking, (QList<int>{0, 0, 0}));
        QVERIFY2(heartbeat.longestGap() < velmora::test::kTolerableGuiBlockMs, qPrintable(QString::number(heartbeat.longestGap())));
        QCOMPARE(engine.workspace.openedDocuments, QStringList{local.path});
        QCOMPARE(engine.workspace.launched, QStringList{after.path});
        for (const QString &name : {QStringLiteral("RemoteApp"), QStringLiteral("RemoteDoc"), QStringLiteral("RemoteFolder")})
            QCOMPARE(engine.log.priorityOf(name + QStringLiteral(" did not answer within 4000 ms")), 3);
        QVERIFY(engine.workspace.shownFolders.isEmpty());
    }

    // A local disk that is slow to answer (every worker of its queue busy
    // beyond the deadline, as at a login on a loaded machine) is waited for:
    // its items start, they are not skipped as an unreachable share.
    void aBusyLocalDiskDoesNotCostTheRunItsItems()
    {
        const LoginItem local = makeItem(LoginItemKind::Document, QStringLiteral("Local"), touch(QStringLiteral("busy.txt")));
        if (!FileWorkers::placeOf(local.path).local)
            QSKIP("the test's folder does not lie on a local file system here");
        WorkerFileLookup real;
        Engine engine(&real);
        engine.manager->setFileDeadline(300ms);
        const LoginItem after = app(QStringLiteral("AfterBusyDisk"));

        QSemaphore release;
        QList<FileWorkers::Job<int>> busy;
        for (int i = 0; i < FileWorkers::perFileSystem; ++i)
            busy << FileWorkers::start<int>(local.path, [&release] {
                release.acquire();
                return 0;
            });
        const auto freeWorkers = qScopeGuard([&] { release.release(FileWorkers::perFileSystem); });
        bool finished = false;
        engine.clock.setAutoAdvance(true);
        engine.runInto(makeSet({local, after}), true, &finished);
        // Far past the deadline, the disk answers.
        QTest::qWait(1500);
        QVERIFY(!finished);
        release.release(FileWorkers::perFileSystem);
        QTRY_VERIFY_WITH_TIMEOUT(finished, 60000);
        engine.clock.setAutoAdvance(false);

        QVERIFY2(!engine.manager->failureOf(local.id), qPrintable(engine.manager->failureOf(local.id).value_or(QString())));
        QCOMPARE(engine.workspace.openedDocuments, QStringList{local.path});
        QCOMPARE(engine.workspace.launched, QStringList{after.path});
        for (const FileWorkers::Job<int> &job : std::as_const(busy))
            QTRY_VERIFY_WITH_TIMEOUT(job.isFinished(), 30000);
    }
};

VELMORA_TEST_GUILESS_MAIN(TestProcessManagerRun)
#include "tst_processmanager_run.moc"
