#include "EngineTestSupport.h"

#include <core/DefaultsCoding.h>
#include <core/ItemRecords.h>
#include <platform/BoundedOutput.h>
#include <platform/PrivateFolder.h>
#include <platform/XdgPaths.h>
#include <support/TestHome.h>

#include <platform/AutostartEntries.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <sys/stat.h>
#include <unistd.h>

using namespace enginetest;

namespace {

// Runs a coroutine of the engine to its end on the virtual clock.
template<typename T>
T drive(Engine &engine, QCoro::Task<T> task)
{
    std::optional<T> result;
    auto body = [](QCoro::Task<T> task, std::optional<T> *out) -> QCoro::Task<> { *out = co_await task; };
    body(std::move(task), &result);
    while (!result && engine.clock.nextDeadline())
        engine.clock.advanceTo(*engine.clock.nextDeadline());
    VirtualClock::settle();
    return result.value();
}

void drive(Engine &engine, QCoro::Task<> task)
{
    bool done = false;
    auto body = [](QCoro::Task<> task, bool *out) -> QCoro::Task<> {
        co_await task;
        *out = true;
    };
    body(std::move(task), &done);
    while (!done && engine.clock.nextDeadline())
        engine.clock.advanceTo(*engine.clock.nextDeadline());
    VirtualClock::settle();
    QVERIFY(done);
}

// Every engine sweeps the output folder on a worker as it starts, keeping
// only its own files: the sweeps of the engines of earlier tests must have
// ended before a test puts files there and counts them.
bool earlierSweepsHaveEnded()
{
    return FileWorkers::waitForIdle(30000ms);
}

// A FIFO in the files folder (a new one each time; never opened here).
QString fifoAt(const QString &name)
{
    const QString path = velmora::test::TestHome::path() + QStringLiteral("/files/") + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
}

} // namespace

class TestProcessManagerStarts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runningApplicationIsFoundAtOnceAndHiddenFiveTimes()
    {
        Engine engine;
        LoginItem item = app(QStringLiteral("Mail"));
        item.hide = true;
        const RunningApplication existing = engine.workspace.addRunning(item.bundleIdentifier);
        engine.workspace.windows = QList<quint64>{0x400007, 0x600002};
        QVERIFY(drive(engine, engine.manager->launchApplication(item, false)));
        QCOMPARE(engine.elapsedMs(), 0);
        QCOMPARE(engine.workspace.windowQueries, 1); // taken before the launch
        QCOMPARE(engine.manager->startupDeltas().size(), 1);
        QList<qint64> hiddenAt;
        QObject::connect(&engine.clock, &VirtualClock::fired, &engine.clock, [&] {
            if (engine.workspace.hidden.size() > hiddenAt.size())
                hiddenAt << engine.elapsedMs();
        });
        engine.clock.advance(10s);
        QCOMPARE(hiddenAt, (QList<qint64>{2000, 2500, 3000, 3500, 4000}));
        // The instance this launch started, with what was on screen before
        // it; never the older one the user had open.
        const RunningApplication launched = engine.workspace.running.last();
        QVERIFY(launched.pid != existing.pid);
        const LaunchedApplication expected{item.bundleIdentifier, launched.pid, QList<quint64>{0x400007, 0x600002}};
        for (const LaunchedApplication &hidden : std::as_const(engine.workspace.hidden))
            QCOMPARE(hidden, expected);
    }

    void noWindowsAreListedWithoutHide()
    {
        Engine engine;
        LoginItem item = app(QStringLiteral("Mail"));
        QVERIFY(drive(engine, engine.manager->launchApplication(item, false)));
        engine.clock.advance(10s);
        QCOMPARE(engine.workspace.windowQueries, 0);
        QVERIFY(engine.workspace.hidden.isEmpty());
    }

    void refusedHideIsLoggedOnce()
    {
        Engine engine;
        engine.workspace.hideSucceeds = false;
        LoginItem item = app(QStringLiteral("Term"));
        item.hide = true;
        QVERIFY(drive(engine, engine.manager->launchApplication(item, true)));
        engine.clock.advance(10s);
        QCOMPARE(engine.workspace.hidden.size(), 5);
        QCOMPARE(engine.log.matching(QStringLiteral("Cannot hide org.test.Term")).size(), 1);
    }

    void applicationThatNeverAppearsGivesUpAfterFiveSeconds()
    {
        Engine engine;
        engine.workspace.launchStartsProcess = false;
        LoginItem item = app(QStringLiteral("Slow"));
        item.hide = true;
        QVERIFY(!drive(engine, engine.manager->launchApplication(item, false)));
        QCOMPARE(engine.elapsedMs(), 5000);
        QCOMPARE(engine.workspace.runningQueries, 20);
        QCOMPARE(engine.log.priorityOf(QStringLiteral("Application with bundleIdentifier org.test.Slow did not appear after launch")), 5);
        engine.clock.advance(10s);
        QVERIFY(engine.workspace.hidden.isEmpty());
    }

    void failedSpawnRecordsNoDuration()
    {
        Engine engine;
        engine.workspace.launchSucceeds = false;
        QVERIFY(!drive(engine, engine.manager->launchApplication(app(QStringLiteral("X")), true)));
        QVERIFY(engine.manager->startupDeltas().isEmpty());
        QCOMPARE(engine.log.priorityOf(QStringLiteral("Failed to launch application: ")), 3);
        QCOMPARE(engine.elapsedMs(), 0);
    }

    void applicationWithoutIdentifierIsFoundByItsEntry()
    {
        Engine engine;
        LoginItem item = app(QStringLiteral("org.example.Editor"));
        item.bundleIdentifier.clear();
        QCOMPARE(ProcessManager::runningIdentifier(item), QStringLiteral("org.example.Editor"));
        QVERIFY(drive(engine, engine.manager->launchApplication(item, true)));
        // Neither the launch-all nor the final check starts it a second time.
        drive(engine, engine.manager->activate({item}));
        engine.manager->addProcessInfo(item, 1);
        drive(engine, engine.manager->checkRunning());
        QCOMPARE(engine.workspace.launched.size(), 1);
    }

    void applicationThatCannotBeIdentifiedIsLaunchedOnce()
    {
        Engine engine;
        LoginItem item = makeItem(LoginItemKind::Application, QStringLiteral("Bare"), touch(QStringLiteral("bare-program")));
        QVERIFY(ProcessManager::runningIdentifier(item).isEmpty());
        QVERIFY(!drive(engine, engine.manager->launchApplication(item, true)));
        QCOMPARE(engine.elapsedMs(), 5000);
        drive(engine, engine.manager->activate({item}));
        engine.manager->addProcessInfo(item, 1);
        drive(engine, engine.manager->checkRunning());
        QCOMPARE(engine.workspace.launched.size(), 1);
        QCOMPARE(engine.log.timeOf(QStringLiteral("retries left")), -1);
    }

    void anAutostartCopyStartsOnceAndIsNotWatched()
    {
        // A one-shot entry kept as a copy: started, not waited for, and not
        // started again by the final check although it no longer runs.
        Engine engine;
        engine.workspace.launchStartsProcess = false;
        const QString copy = AutostartEntries::startCopyFolder() + QStringLiteral("/set-keyboard.desktop");
        QDir().mkpath(AutostartEntries::startCopyFolder());
        QFile file(copy);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=Keyboard\nExec=true\n");
        file.close();
        LoginItem item = makeItem(LoginItemKind::Application, QStringLiteral("Keyboard"), copy);
        QVERIFY(drive(engine, engine.manager->launchApplication(item, false)));
        QCOMPARE(engine.elapsedMs(), 0);
        QCOMPARE(engine.log.matching(QStringLiteral("did not appear after launch")).size(), 0);
        engine.manager->addProcessInfo(item, 1);
        drive(engine, engine.manager->checkRunning());
        QCOMPARE(engine.workspace.launched, QStringList{copy});
        QCOMPARE(engine.log.timeOf(QStringLiteral("retries left")), -1);

        // An installed application that is not running is still tried again.
        LoginItem installed = app(QStringLiteral("Failing"));
        engine.manager->addProcessInfo(installed, 1);
        drive(engine, engine.manager->checkRunning());
        QCOMPARE(engine.workspace.launched, (QStringList{copy, installed.path, installed.path}));
    }

    void detachedStartCarriesWholeSecondsAndHints_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("delay");
        QTest::addColumn<bool>("hide");
        QTest::addColumn<bool>("activates");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<bool>("hideHint");
        QTest::addColumn<int>("startKind");
        QTest::newRow("app 90.7 hidden") << int(LoginItemKind::Application) << 90.7 << true << false << qint64(90)
                                         << true << int(DetachedStart::Kind::Application);
        QTest::newRow("url 0.4") << int(LoginItemKind::Url) << 0.4 << false << true << qint64(0) << false
                                 << int(DetachedStart::Kind::WebLink);
        QTest::newRow("document hide ignored") << int(LoginItemKind::Document) << 20.0 << true << false << qint64(20)
                                               << false << int(DetachedStart::Kind::Path);
        QTest::newRow("folder") << int(LoginItemKind::Folder) << 16.9 << false << true << qint64(16) << false
                                << int(DetachedStart::Kind::Path);
    }
    void detachedStartCarriesWholeSecondsAndHints()
    {
        QFETCH(int, kind);
        QFETCH(double, delay);
        QFETCH(bool, hide);
        QFETCH(bool, activates);
        QFETCH(qint64, seconds);
        QFETCH(bool, hideHint);
        QFETCH(int, startKind);
        Engine engine;
        // A web link starts only from a web address.
        const QString path = LoginItemKind(kind) == LoginItemKind::Url ? QStringLiteral("https://example.org/Bob's%20App")
                                                                       : QStringLiteral("/home/me/Bob's App");
        LoginItem item = makeItem(LoginItemKind(kind), QStringLiteral("Bob's App"), path, delay);
        item.hide = hide;
        engine.manager->openWithShell(item, activates);
        QCOMPARE(engine.workspace.detachedStarts.size(), 1);
        const DetachedStart start = engine.workspace.detachedStarts.first();
        QCOMPARE(int(start.kind), startKind);
        QCOMPARE(start.target, item.path); // handed over as data, never as shell text
        QCOMPARE(start.delaySeconds, seconds);
        QCOMPARE(start.hide, hideHint);
        QCOMPARE(start.activates, activates);
    }

    void failedDetachedStartIsLogged()
    {
        Engine engine;
        engine.workspace.startDetachedSucceeds = false;
        engine.manager->openWithShell(makeItem(LoginItemKind::Folder, QStringLiteral("F"), QStringLiteral("/tmp"), 30), true);
        QCOMPARE(engine.log.priorityOf(QStringLiteral("Failed to open F via shell: No such file or directory")), 3);
    }

    void urlsAndDocuments()
    {
        Engine engine;
        engine.manager->openURL(makeItem(LoginItemKind::Url, QStringLiteral("Bad"), QStringLiteral("http://exa mple.org/%zz")));
        QCOMPARE(engine.log.priorityOf(QStringLiteral("Invalid URL: http://exa mple.org/%zz")), 6);
        engine.manager->openURL(makeItem(LoginItemKind::Url, QStringLiteral("Good"), QStringLiteral("https://example.org/a")));
        QCOMPARE(engine.workspace.openedUrls, QList<QUrl>{QUrl(QStringLiteral("https://example.org/a"))});
        // An address that carries a password never shows it in the log.
        engine.manager->openURL(makeItem(LoginItemKind::Url, QStringLiteral("Secret"),
                                         QStringLiteral("smb://anna:s3cr%t@file server/share")));
        QCOMPARE(engine.log.priorityOf(QStringLiteral("Invalid URL: smb://anna:***@file server/share")), 6);
        QCOMPARE(engine.log.indexOf(QStringLiteral("s3cr")), -1);

        drive(engine, engine.manager->openDocument(QStringLiteral("/nonexistent/file.txt")));
        QCOMPARE(engine.log.priorityOf(QStringLiteral("File does not exist")), 3);
        QVERIFY(engine.workspace.openedDocuments.isEmpty());
        engine.workspace.openDocumentResult = {true, QString(), {}};
        drive(engine, engine.manager->openDocument(touch(QStringLiteral("letter.txt"))));
        QVERIFY(engine.log.indexOf(QStringLiteral("Opened letter.txt with unknown app")) >= 0);
        engine.workspace.openDocumentResult = {false, QString(), QStringLiteral("no handler")};
        drive(engine, engine.manager->openDocument(touch(QStringLiteral("letter.txt"))));
        QCOMPARE(engine.log.priorityOf(QStringLiteral("Open failed: no handler")), 3);

        // A FIFO (or a device) is refused unopened.
        const QString fifo = fifoAt(QStringLiteral("pipe-doc"));
        QVERIFY(!fifo.isEmpty());
        const int opened = int(engine.workspace.openedDocuments.size());
        drive(engine, engine.manager->openDocument(fifo));
        drive(engine, engine.manager->openDocument(QStringLiteral("/dev/zero")));
        QCOMPARE(engine.workspace.openedDocuments.size(), opened);
        QCOMPARE(engine.log.priorityOf(fifo + QStringLiteral(" is a FIFO, not a regular file; it is not opened")), 3);
        QCOMPARE(engine.log.priorityOf(QStringLiteral("/dev/zero is a device, not a regular file")), 3);
    }

    void failedHandOffsAreReported()
    {
        Engine engine;
        QList<QStringList> reported;
        connect(engine.manager.get(), &ProcessManager::handOffFailed, this,
                [&](const QString &what, const QString &target, const QString &reason) {
                    reported << QStringList{what, target, reason};
                });
        engine.workspace.openUrlResult = {false, {}, QStringLiteral("No application is set to open https links")};
        engine.manager->openURL(makeItem(LoginItemKind::Url, QStringLiteral("Wiki"), QStringLiteral("https://ann:pw@wiki.example/")));
        QCOMPARE(reported.size(), 1);
        QCOMPARE(reported.first().at(0), QStringLiteral("the web link “Wiki”"));
        QCOMPARE(reported.first().at(1), QStringLiteral("https://ann:***@wiki.example/")); // no password
        QCOMPARE(reported.first().at(2), QStringLiteral("No application is set to open https links"));

        engine.workspace.openDocumentResult = {false, {}, QStringLiteral("Unable to find terminal required for application")};
        QVERIFY(engine.manager->showShellOutput(QStringLiteral("output\n")));
        QCOMPARE(reported.size(), 2);
        QCOMPARE(reported.last().at(1), engine.manager->shellOutputFiles().last());
        QCOMPARE(reported.last().at(2), QStringLiteral("Unable to find terminal required for application"));

        // What opens says nothing.
        engine.workspace.openUrlResult = {true, {}, {}};
        engine.workspace.openDocumentResult = {true, {}, {}};
        engine.manager->openURL(makeItem(LoginItemKind::Url, QStringLiteral("Wiki"), QStringLiteral("https://wiki.example/")));
        QVERIFY(engine.manager->showShellOutput(QStringLiteral("output\n")));
        QCOMPARE(reported.size(), 2);
    }

    void existenceIsCheckedOnlyForFileKinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("exists");
        QTest::newRow("application") << int(LoginItemKind::Application) << false;
        QTest::newRow("folder") << int(LoginItemKind::Folder) << false;
        QTest::newRow("script") << int(LoginItemKind::Script) << false;
        QTest::newRow("document") << int(LoginItemKind::Document) << true;
        QTest::newRow("url") << int(LoginItemKind::Url) << true;
        QTest::newRow("volume") << int(LoginItemKind::Volume) << true;
        QTest::newRow("applescript") << int(LoginItemKind::AppleScript) << true;
        QTest::newRow("unix") << int(LoginItemKind::UnixExecutable) << true;
    }
    void existenceIsCheckedOnlyForFileKinds()
    {
        QFETCH(int, kind);
        QFETCH(bool, exists);
        Engine engine;
        const LoginItem item = makeItem(LoginItemKind(kind), QStringLiteral("Thing"), QStringLiteral("/nonexistent/thing"));
        QCOMPARE(drive(engine, engine.manager->itemExists(item)), exists);
        QCOMPARE(engine.log.indexOf(QStringLiteral("Thing does NOT exist")) >= 0, !exists);
    }

    // What names a file the run opens must be no FIFO, device or socket.
    void specialFilesAreRefusedForFileKinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("usable");
        QTest::newRow("application") << int(LoginItemKind::Application) << false;
        QTest::newRow("folder") << int(LoginItemKind::Folder) << false;
        QTest::newRow("script") << int(LoginItemKind::Script) << false;
        QTest::newRow("document") << int(LoginItemKind::Document) << false;
        QTest::newRow("unknown") << int(LoginItemKind::Unknown) << false;
        QTest::newRow("url") << int(LoginItemKind::Url) << true;
        QTest::newRow("unix") << int(LoginItemKind::UnixExecutable) << true;
    }
    void specialFilesAreRefusedForFileKinds()
    {
        QFETCH(int, kind);
        QFETCH(bool, usable);
        Engine engine;
        const QString fifo = fifoAt(QStringLiteral("pipe.desktop"));
        QVERIFY(!fifo.isEmpty());
        const LoginItem item = makeItem(LoginItemKind(kind), QStringLiteral("Pipe"), fifo);
        QCOMPARE(drive(engine, engine.manager->itemExists(item)), usable);
        QCOMPARE(engine.log.indexOf(QStringLiteral("Pipe: ") + fifo + QStringLiteral(" is a FIFO")) >= 0, !usable);
        // Nor is a launch of an entry that is a FIFO attempted.
        if (LoginItemKind(kind) == LoginItemKind::Application) {
            QVERIFY(!drive(engine, engine.manager->launchApplication(item, false)));
            QVERIFY(engine.workspace.launched.isEmpty());
        }
    }

    // A desktop entry or a document that does not answer within the
    // deadline: nothing is launched or opened, and the reason is told.
    void entryThatDoesNotAnswerIsNotLaunched()
    {
        Engine engine;
        engine.manager->setFileDeadline(300ms);
        const LoginItem item = app(QStringLiteral("Remote"));
        engine.files.stalled.insert(item.path);
        const Clock::Duration start = engine.clock.now();
        QVERIFY(!drive(engine, engine.manager->launchApplication(item, false)));
        QCOMPARE(ms(engine.clock.now() - start), 300);
        QVERIFY(engine.workspace.launched.isEmpty());
        QCOMPARE(engine.manager->failureOf(item.id),
                 std::optional<QString>(QStringLiteral("Its desktop entry did not answer (an unreachable share?)")));
        QCOMPARE(engine.log.priorityOf(
                     QStringLiteral("Remote did not answer within 300 ms (an unreachable share?); not launched")),
                 3);
    }

    void documentThatDoesNotAnswerIsNotOpened()
    {
        Engine engine;
        engine.manager->setFileDeadline(300ms);
        const QString path = touch(QStringLiteral("remote.txt"));
        engine.files.stalled.insert(path);
        const Clock::Duration start = engine.clock.now();
        const OpenResult opened = drive(engine, engine.manager->openDocument(path));
        QCOMPARE(ms(engine.clock.now() - start), 300);
        QVERIFY(!opened.ok);
        QCOMPARE(opened.error, QStringLiteral("The file did not answer (an unreachable share?)"));
        QVERIFY(engine.workspace.openedDocuments.isEmpty());
        QCOMPARE(engine.log.priorityOf(path + QStringLiteral(" did not answer within 300 ms (an unreachable share?); not opened")),
                 3);
    }

    void finalCheckRestartsTwiceAndSkipsLibraryAndLongDelays()
    {
        Engine engine;
        engine.workspace.launchStartsProcess = false;
        LoginItem failing = app(QStringLiteral("Failing"));
        LoginItem library = app(QStringLiteral("Tool"));
        library.path = QStringLiteral("/home/me/Library/Scripts/Tool.desktop");
        LoginItem longDelay = app(QStringLiteral("Later"), 20);
        for (const LoginItem &item : {failing, library, longDelay})
            engine.manager->addProcessInfo(item, 3);
        drive(engine, engine.manager->checkRunning());
        QCOMPARE(engine.workspace.launched, (QStringList{failing.path, failing.path}));
        QCOMPARE(engine.log.matching(QStringLiteral("retries left for running processes")),
                 (QStringList{QStringLiteral("1 retries left for running processes"),
                              QStringLiteral("0 retries left for running processes")}));
        QCOMPARE(engine.log.matching(QStringLiteral("Try again to start Failing")).size(), 2);
    }

    // An application launched by the run whose program ends at once keeps
    // no time and no dot: once the check's restarts have not kept it
    // running either, it failed. One that comes up, or whose launcher handed
    // over to an instance that runs, started.
    void finalCheckDecidesWhetherAnApplicationStarted_data()
    {
        QTest::addColumn<QString>("afterTheRun");
        QTest::addColumn<int>("restarts");
        QTest::addColumn<bool>("failed");
        QTest::newRow("its program ends at once") << "nothing" << 2 << true;
        QTest::newRow("the check's first restart keeps it") << "starts" << 1 << false;
        QTest::newRow("its launcher handed over to an instance") << "instance" << 0 << false;
    }
    void finalCheckDecidesWhetherAnApplicationStarted()
    {
        QFETCH(QString, afterTheRun);
        QFETCH(int, restarts);
        QFETCH(bool, failed);
        Engine engine;
        engine.workspace.launchStartsProcess = false;
        const LoginItem quick = app(QStringLiteral("Quick"));
        LoginSet set;
        set.loginItems = {quick};
        QVERIFY(engine.run(set) >= 0);
        // Launched: the run took its time.
        QCOMPARE(engine.workspace.launched.size(), 1);
        QVERIFY(!engine.manager->failureOf(quick.id));
        if (afterTheRun == QLatin1String("starts"))
            engine.workspace.launchStartsProcess = true;
        else if (afterTheRun == QLatin1String("instance"))
            engine.workspace.addRunning(quick.bundleIdentifier);
        drive(engine, engine.manager->checkRunning());
        QCOMPARE(engine.workspace.launched.size(), 1 + restarts);
        const std::optional<QList<StartupFailure>> storedFailures =
            DefaultsCoding::loadObject<QList<StartupFailure>>(engine.defaults, ItemRecords::failuresKey(set.id));
        const std::optional<QList<StartupDelta>> storedTimes =
            DefaultsCoding::loadObject<QList<StartupDelta>>(engine.defaults, ItemRecords::durationsKey(set.id));
        if (failed) {
            QCOMPARE(engine.manager->failureOf(quick.id), std::optional<QString>(QStringLiteral("not running after launch")));
            QVERIFY(engine.manager->startupDeltas().isEmpty());
            QVERIFY(storedFailures && storedFailures->size() == 1);
            QCOMPARE(storedFailures->first().reason, QStringLiteral("not running after launch"));
            QVERIFY(!storedTimes || storedTimes->isEmpty());
            QCOMPARE(engine.log.priorityOf(QStringLiteral("Quick is not running after its last start")), 3);
        } else {
            QVERIFY(!engine.manager->failureOf(quick.id));
            QVERIFY(!storedFailures);
            QVERIFY(storedTimes && storedTimes->size() == 1);
            QCOMPARE(storedTimes->first().id, quick.id);
        }
    }

    void finalCheckWithEverythingUpLogsNothing()
    {
        Engine engine;
        drive(engine, engine.manager->checkRunning());
        LoginItem up = app(QStringLiteral("Up"));
        engine.workspace.addRunning(up.bundleIdentifier);
        LoginItem volume = makeItem(LoginItemKind::Volume, QStringLiteral("Backup|office"), QStringLiteral("smb://h/Backup"));
        engine.volumes.mounted.insert(QStringLiteral("Backup"));
        engine.manager->addProcessInfo(up, 2);
        engine.manager->addProcessInfo(volume, 2);
        drive(engine, engine.manager->checkRunning());
        QCOMPARE(engine.log.timeOf(QStringLiteral("retries left")), -1);
        QCOMPARE(engine.volumes.checks, QStringList{QStringLiteral("Backup")}); // the display name
    }

    void finalCheckRemountsOnceAndRecordsTheFailure()
    {
        Engine engine;
        engine.volumes.mountSucceeds = false;
        engine.volumes.mountTakes = 0ms;
        const LoginItem share = makeItem(LoginItemKind::Volume, QStringLiteral("Share"), QStringLiteral("//h/share"));
        engine.manager->addProcessInfo(share, 1);
        drive(engine, engine.manager->checkRunning());
        engine.clock.advance(5s);
        QCOMPARE(engine.volumes.mounts.size(), 2); // once per pass, no retries
        QCOMPARE(engine.log.matching(QStringLiteral("Giving up mounting volume Share: no tries left")).size(), 2);
        // A volume that did not mount has no time, but a failure.
        QVERIFY(engine.manager->startupDeltas().isEmpty());
        QVERIFY(engine.manager->failureOf(share.id).has_value());
    }

    void activateAndStop()
    {
        Engine engine;
        LoginItem running = app(QStringLiteral("Running"));
        const RunningApplication first = engine.workspace.addRunning(running.bundleIdentifier);
        engine.workspace.addRunning(running.bundleIdentifier);
        LoginItem other = app(QStringLiteral("Other"));
        LoginItem skipped = app(QStringLiteral("Skipped"));
        skipped.skip = true;
        LoginItem volume = makeItem(LoginItemKind::Volume, QStringLiteral("Share"), QStringLiteral("smb://h/share"));
        engine.volumes.mountsAs = QStringLiteral("share");
        const QList<LoginItem> items = {
            running, other, skipped, volume,
            makeItem(LoginItemKind::Folder, QStringLiteral("F"), touch(QStringLiteral("dir"))),
            makeItem(LoginItemKind::Script, QStringLiteral("S"), touch(QStringLiteral("s.sh"))),
            makeItem(LoginItemKind::Url, QStringLiteral("U"), QStringLiteral("https://example.org")),
        };
        drive(engine, engine.manager->activate(items));
        engine.clock.advance(2s);
        QCOMPARE(engine.workspace.launched, QStringList{other.path});
        QCOMPARE(engine.volumes.mounts, QStringList{QStringLiteral("smb://h/share")});
        QCOMPARE(engine.workspace.openedUrls.size(), 1);
        QVERIFY(engine.workspace.shownFolders.isEmpty());
        QVERIFY(engine.bridge.scriptCalls.isEmpty());
        QVERIFY(engine.manager->processInfoContainers().isEmpty());

        // The skipped one runs now (the user started it), so that stopping
        // it by mistake would show.
        const RunningApplication skippedInstance = engine.workspace.addRunning(skipped.bundleIdentifier);
        drive(engine, engine.manager->stop(items));
        QCOMPARE(engine.workspace.forceTerminated.first(), first); // the first instance only
        QCOMPARE(engine.workspace.runningInstances(running.bundleIdentifier).size(), 1);
        QCOMPARE(engine.volumes.unmounts, QStringList{QStringLiteral("share")});
        QVERIFY(!engine.workspace.forceTerminated.contains(skippedInstance));
        QVERIFY(engine.workspace.running.contains(skippedInstance));
    }

    void aVolumeIsKnownByTheShareOfItsAddressNotItsName()
    {
        // Renamed or imported: the label says nothing about the share.
        const LoginItem volume =
            makeItem(LoginItemKind::Volume, QStringLiteral("Films at home"), QStringLiteral("smb://nas/Media/Films"));
        const QStringList share{QStringLiteral("Media")};

        // The run: one attempt, seen mounted at once, no retries.
        Engine engine;
        engine.volumes.mountsAs = QStringLiteral("Media");
        engine.run(makeSet({volume}));
        engine.clock.advance(10s);
        QCOMPARE(engine.volumes.mounts, QStringList{QStringLiteral("smb://nas/Media/Films")});
        QVERIFY(engine.log.timeOf(QStringLiteral("Volume Films at home mounted successfully")) >= 0);
        QCOMPARE(engine.log.timeOf(QStringLiteral("mounting tries left")), -1);
        QVERIFY(!engine.volumes.checks.isEmpty());
        QCOMPARE(QSet<QString>(engine.volumes.checks.begin(), engine.volumes.checks.end()),
                 QSet<QString>(share.begin(), share.end()));

        // A second run finds it mounted and leaves it.
        Engine again;
        again.volumes.mounted.insert(QStringLiteral("Media"));
        again.run(makeSet({volume}));
        QVERIFY(again.log.timeOf(QStringLiteral("Films at home is already mounted")) >= 0);
        QVERIFY(again.volumes.mounts.isEmpty());

        // The final check sees it mounted; stop-all unmounts it by its share.
        again.manager->addProcessInfo(volume, 2);
        drive(again, again.manager->checkRunning());
        QVERIFY(again.volumes.mounts.isEmpty());
        drive(again, again.manager->activate({volume}));
        QVERIFY(again.volumes.mounts.isEmpty());
        drive(again, again.manager->stop({volume}));
        QCOMPARE(again.volumes.unmounts, share);
    }

    void busyListRemovesOneEntryPerRun()
    {
        Engine engine;
        const LoginItem exe = makeItem(LoginItemKind::UnixExecutable, QStringLiteral("Tool"), touch(QStringLiteral("tool")));
        engine.inApp.takes = 1s;
        engine.manager->executeUnixCommand(exe);
        engine.clock.advance(400ms);
        engine.manager->executeUnixCommand(exe);
        engine.clock.advance(100ms);
        QCOMPARE(engine.manager->userStartedUnixExecRunning(), (QList<QUuid>{exe.id, exe.id}));
        QCOMPARE(engine.manager->runningUnixExeCount(), 2);
        engine.clock.advance(600ms); // the first ends
        QCOMPARE(engine.manager->userStartedUnixExecRunning(), QList<QUuid>{exe.id});
        QCOMPARE(engine.manager->runningUnixExeCount(), 1);
        engine.clock.advance(1s);
        QVERIFY(engine.manager->userStartedUnixExecRunning().isEmpty());
        QCOMPARE(engine.inApp.started.size(), 2);
    }

    void inAppFailureShowsTheMessage()
    {
        Engine engine;
        engine.inApp.result = {false, {}, 2, QStringLiteral("No such file")};
        const LoginItem exe = makeItem(LoginItemKind::UnixExecutable, QStringLiteral("Gone"), QStringLiteral("/nonexistent"));
        engine.manager->executeUnixCommand(exe);
        engine.clock.advance(1s);
        QCOMPARE(engine.log.priorityOf(QStringLiteral("No such file")), 3);
        QCOMPARE(engine.log.indexOf(QStringLiteral("may require interactive terminal")), -1);
        QFile file(engine.manager->shellOutputFiles().value(0));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("No such file\n"));
        QCOMPARE(engine.workspace.openedDocuments, QStringList{file.fileName()});
    }

    void shellOutputFilesStayUntilQuitAndOnlyOursAreRemoved()
    {
        QVERIFY(earlierSweepsHaveEnded());
        const QString dir = velmora::test::TestHome::path() + QStringLiteral("/tmp");
        QString path;
        {
            Engine engine;
            QVERIFY(engine.manager->showShellOutput(QStringLiteral("hello\n")));
            path = engine.manager->shellOutputFiles().first();
            QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("ShellOutput-")));
            engine.clock.advance(10s);
            QVERIFY(QFile::exists(path)); // not removed 2 s after the hand-over
        }
        QVERIFY(!QFile::exists(path)); // removed when the engine goes (quit)

        // Left behind by an earlier process: removed at the next start, but
        // nothing that merely looks similar, and no link.
        QDir().mkpath(dir);
        const QString stale = dir + QStringLiteral("/ShellOutput-") + uuidText(QUuid::createUuid()) + QStringLiteral(".txt");
        const QString foreign = dir + QStringLiteral("/ShellOutput-notes.txt");
        const QString target = touch(QStringLiteral("precious.txt"));
        const QString link = dir + QStringLiteral("/ShellOutput-") + uuidText(QUuid::createUuid()) + QStringLiteral(".txt");
        for (const QString &p : {stale, foreign}) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFile::link(target, link));
        QCOMPARE(ProcessManager::removeStaleShellOutputFiles(dir), 1);
        QVERIFY(!QFile::exists(stale));
        QVERIFY(QFile::exists(foreign));
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(QFile::exists(target));
    }

    // An earlier process's output goes at the start, on a worker; output this
    // process writes meanwhile stays, and so does a file it is told to keep.
    void staleShellOutputGoesAtStartButOursStays()
    {
        QVERIFY(earlierSweepsHaveEnded());
        const QString dir = velmora::test::TestHome::path() + QStringLiteral("/tmp");
        QDir().mkpath(dir);
        const QString stale = dir + QStringLiteral("/ShellOutput-") + uuidText(QUuid::createUuid()) + QStringLiteral(".txt");
        {
            QFile f(stale);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        Engine engine;
        QVERIFY(engine.manager->showShellOutput(QStringLiteral("mine\n")));
        const QString mine = engine.manager->shellOutputFiles().first();
        QTRY_VERIFY(!QFile::exists(stale));
        QVERIFY(QFile::exists(mine));

        const QString kept = dir + QStringLiteral("/ShellOutput-") + uuidText(QUuid::createUuid()) + QStringLiteral(".txt");
        {
            QFile f(kept);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const QString keptName = QFileInfo(kept).fileName();
        const QString mineName = QFileInfo(mine).fileName();
        QCOMPARE(ProcessManager::removeStaleShellOutputFiles(
                     dir, [&](const QString &name) { return name == keptName || name == mineName; }),
                 0);
        QVERIFY(QFile::exists(kept));
        QVERIFY(QFile::exists(mine));
    }

    // Output may hold secrets: a folder of this user alone, files only it can
    // read, and no more than a head and a tail of a huge output.
    void shellOutputIsPrivateAndBounded()
    {
        Engine engine;
        const QString huge = QString(300 * 1024, QLatin1Char('y'));
        QVERIFY(engine.manager->showShellOutput(huge));
        const QString path = engine.manager->shellOutputFiles().first();
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray kept = file.readAll();
        QVERIFY(kept.size() < 2 * BoundedOutput::kDefaultHead + 64);
        QVERIFY(kept.contains(BoundedOutput::omissionLine(300 * 1024 - 2 * BoundedOutput::kDefaultHead)));

        // By default the files go to the session's runtime folder, else the cache.
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([runtime] {
            if (runtime.isEmpty())
                qunsetenv("XDG_RUNTIME_DIR");
            else
                qputenv("XDG_RUNTIME_DIR", runtime);
        });
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(velmora::test::TestHome::path()));
        QCOMPARE(PrivateFolder::shellOutputFolder(), velmora::test::TestHome::path() + QStringLiteral("/velmora"));
        qunsetenv("XDG_RUNTIME_DIR");
        QCOMPARE(PrivateFolder::shellOutputFolder(), XdgPaths::cacheHome() + QStringLiteral("/Velmora/shell-output"));
    }

    void unwritableOutputFileOpensNothing()
    {
        Engine engine;
        ProcessManager::Dependencies deps;
        deps.clock = &engine.clock;
        deps.workspace = &engine.workspace;
        deps.defaults = &engine.defaults;
        deps.counter = &engine.counter;
        deps.volumes = &engine.volumes;
        deps.processRunner = &engine.runner;
        deps.shellOutputDirectory = QStringLiteral("/nonexistent/dir");
        ProcessManager manager(deps);
        QString error;
        QVERIFY(!manager.showShellOutput(QStringLiteral("x"), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(engine.workspace.openedDocuments.isEmpty());
    }

    void theFinalCheckLeavesAVolumeToItsRetries()
    {
        // The run starts the mount and the final check follows at once, as
        // when a set holds nothing else: the check must not start a second
        // chain beside the first (each failure would count twice).
        Engine engine;
        engine.volumes.mountSucceeds = false;
        engine.volumes.mountTakes = 200ms;
        const LoginItem v = makeItem(LoginItemKind::Volume, QStringLiteral("Share"), QStringLiteral("smb://h/share"));
        engine.manager->addProcessInfo(v, 1);
        engine.manager->mountVolume(v, 3);
        QVERIFY(engine.manager->isMounting(v.id));
        drive(engine, engine.manager->checkRunning());
        QCOMPARE(engine.log.timeOf(QStringLiteral("Try again to mount volume Share")), -1);
        QCOMPARE(engine.log.timeOf(QStringLiteral("retries left for running processes")), -1);
        // Nor does the Editor's launch-all or the row's "Mount".
        drive(engine, engine.manager->activate({v}));
        engine.clock.advance(10s);

        QVERIFY(!engine.manager->isMounting(v.id));
        QCOMPARE(engine.volumes.mounts.size(), 4);
        QCOMPARE(engine.log.matching(QStringLiteral("Mount error for Share: ")).size(), 4);
        QCOMPARE(engine.log.matching(QStringLiteral("mounting tries left for volume Share")),
                 (QStringList{QStringLiteral("3 mounting tries left for volume Share"),
                              QStringLiteral("2 mounting tries left for volume Share"),
                              QStringLiteral("1 mounting tries left for volume Share")}));
        QCOMPARE(engine.log.matching(QStringLiteral("Giving up mounting volume Share")).size(), 1);
        // Each line after the attempt it counts: 200 ms to fail, 1 s apart.
        QCOMPARE(engine.log.timeOf(QStringLiteral("3 mounting tries left")), 200);
        QCOMPARE(engine.log.timeOf(QStringLiteral("Giving up mounting volume Share")), 4 * 200 + 3 * 1000);

        // Once the chain has ended, a check tries again, once: its second
        // pass finds that attempt still under way.
        drive(engine, engine.manager->checkRunning());
        QCOMPARE(engine.log.matching(QStringLiteral("Try again to mount volume Share")).size(), 1);
        engine.clock.advance(5s);
        QCOMPARE(engine.volumes.mounts.size(), 5);
        QCOMPARE(engine.log.matching(QStringLiteral("Giving up mounting volume Share")).size(), 2);
    }

    void mountRetriesAddTheBudgetTerm()
    {
        Engine engine;
        // Three attempts fail, the last one mounts.
        engine.volumes.mountFailuresLeft = 3;
        engine.volumes.mountsAs = QStringLiteral("share");
        engine.volumes.mountTakes = 0ms;
        const LoginItem v = makeItem(LoginItemKind::Volume, QStringLiteral("Share"), QStringLiteral("host/share"));
        engine.manager->mountVolume(v, 3);
        engine.clock.advance(10s);
        QCOMPARE(engine.volumes.mounts, QStringList(4, QStringLiteral("smb:host/share")));
        QCOMPARE(engine.log.matching(QStringLiteral("mounting tries left for volume Share")),
                 (QStringList{QStringLiteral("3 mounting tries left for volume Share"),
                              QStringLiteral("2 mounting tries left for volume Share"),
                              QStringLiteral("1 mounting tries left for volume Share")}));
        QCOMPARE(engine.log.timeOf(QStringLiteral("Giving up mounting volume Share")), -1);
        QVERIFY(!engine.manager->failureOf(v.id));
        // One time, the mounting one's: a failed try that is tried again
        // is no start. It carries the budget term of the three tries before
        // it (3000 ms) and the 3 s from the first try.
        QList<double> durations;
        for (const StartupDelta &d : engine.manager->startupDeltas())
            durations << d.duration;
        QCOMPARE(durations, (QList<double>{6000}));
    }

    void volumeThatNeverMountsHasAFailureAndNoTime()
    {
        Engine engine;
        engine.volumes.mountSucceeds = false;
        engine.volumes.mountTakes = 0ms;
        const LoginItem v = makeItem(LoginItemKind::Volume, QStringLiteral("Share"), QStringLiteral("host/share"));
        engine.manager->mountVolume(v, 3);
        engine.clock.advance(10s);
        QCOMPARE(engine.volumes.mounts.size(), 4);
        QCOMPARE(engine.log.priorityOf(QStringLiteral("Giving up mounting volume Share")), 3);
        QVERIFY(engine.manager->startupDeltas().isEmpty());
        QCOMPARE(engine.manager->failureOf(v.id),
                 std::optional<QString>(QStringLiteral("gave up after 4 tries: host unreachable")));
        QCOMPARE(engine.manager->startFailures().size(), 1);
    }

    void tileImages()
    {
        const QString root = velmora::test::TestHome::path() + QStringLiteral("/gvfs");
        QDir().mkpath(root + QStringLiteral("/smb-share:server=host,share=share"));
        QDir().mkpath(root + QStringLiteral("/smb-share:port=1445,server=nas,share=media,user=ann"));
        setVolumeIconRoot(root);
        const auto image = [](LoginItemKind kind, const QString &path) {
            return ProcessInfoContainer::forItem(makeItem(kind, QStringLiteral("N"), path)).image();
        };
        QCOMPARE(image(LoginItemKind::Volume, QStringLiteral("smb://host/Share")).path,
                 root + QStringLiteral("/smb-share:server=host,share=share"));
        QCOMPARE(image(LoginItemKind::Volume, QStringLiteral("smb://host/Other")).kind, TileImage::Kind::VolumeIcon);
        // The share, not the last folder of the address; GVfs adds a user
        // and a port after the share in its folder names.
        QCOMPARE(image(LoginItemKind::Volume, QStringLiteral("smb://ann@nas:1445/Media/Films")).path,
                 root + QStringLiteral("/smb-share:port=1445,server=nas,share=media,user=ann"));
        QCOMPARE(image(LoginItemKind::Volume, QStringLiteral("///")).kind, TileImage::Kind::VolumeIcon);
        QCOMPARE(image(LoginItemKind::Url, QStringLiteral("anything")).kind, TileImage::Kind::LinkSymbol);
        QCOMPARE(image(LoginItemKind::Document, QStringLiteral("/a/b")), (TileImage{TileImage::Kind::FileIcon, QStringLiteral("/a/b")}));
    }

    void runStateValues()
    {
        QCOMPARE(rawValue(ProcessState::Busy), QStringLiteral("Busy starting processes \U0001F613"));
        QCOMPARE(processStateFromRawValue(QStringLiteral("All done \U0001F601")), ProcessState::Done);
        QCOMPARE(processStateFromRawValue(QStringLiteral("\u2026")), ProcessState::Idle);
        QVERIFY(!processStateFromRawValue(QStringLiteral("...")));
        QCOMPARE(displayName(QStringLiteral("Mail|work")), QStringLiteral("Mail"));
        QCOMPARE(displayName(QStringLiteral("|Mail")), QStringLiteral("Mail"));
        QCOMPARE(displayName(QStringLiteral("||")), QStringLiteral("||"));
        QCOMPARE(displayName(QString()), QString());
        LoginItem item = makeItem(LoginItemKind::Application, QStringLiteral("A|b"));
        LoginItem renamed = item;
        renamed.name = QStringLiteral("Other");
        QCOMPARE(ProcessInfoContainer::forItem(item), ProcessInfoContainer::forItem(renamed));
        QCOMPARE(qHash(ProcessInfoContainer::forItem(item)), qHash(ProcessInfoContainer::forItem(renamed)));
    }

    // An older sets file may hold a web link of another scheme: it is never
    // handed to the desktop, however it would start, and the run lists it
    // as failed.
    void webLinksOfOtherSchemesNeverStart_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd");
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)");
        QTest::newRow("a handler's own") << QStringLiteral("steam://run/570");
        QTest::newRow("ftp") << QStringLiteral("ftp://files.example/a");
        QTest::newRow("smb") << QStringLiteral("smb://nas/share");
    }
    void webLinksOfOtherSchemesNeverStart()
    {
        QFETCH(QString, address);
        const QString reason = QStringLiteral("Not a web address (http or https)");
        for (const double delay : {0.0, 2.0}) {
            Engine engine;
            const LoginItem link = makeItem(LoginItemKind::Url, QStringLiteral("Old"), address, delay);
            const LoginItem fine = makeItem(LoginItemKind::Url, QStringLiteral("Fine"), QStringLiteral("https://example.org"));
            engine.run(makeSet({link, fine}));
            QCOMPARE(engine.workspace.openedUrls, QList<QUrl>{QUrl(QStringLiteral("https://example.org"))});
            QVERIFY(engine.workspace.detachedStarts.isEmpty());
            QCOMPARE(engine.manager->failureOf(link.id).value_or(QString()), reason);
            QVERIFY2(engine.log.priorityOf(QStringLiteral("Web link Old not opened: %1 is no web address (http or https)")
                                               .arg(address))
                         == 3,
                     qPrintable(address));
        }
        // Started later through the shell, or now from the Editor.
        Engine engine;
        const LoginItem late = makeItem(LoginItemKind::Url, QStringLiteral("Old"), address, 600);
        engine.manager->openWithShell(late, true);
        QVERIFY(engine.workspace.detachedStarts.isEmpty());
        QCOMPARE(engine.manager->failureOf(late.id).value_or(QString()), reason);
        QList<QStringList> reported;
        connect(engine.manager.get(), &ProcessManager::handOffFailed, this,
                [&](const QString &what, const QString &, const QString &why) { reported << QStringList{what, why}; });
        engine.manager->openURL(late);
        QVERIFY(engine.workspace.openedUrls.isEmpty());
        QCOMPARE(reported, (QList<QStringList>{{QStringLiteral("the web link \u201cOld\u201d"), reason}}));
    }
};

VELMORA_TEST_GUILESS_MAIN(TestProcessManagerStarts)
#include "tst_processmanager_starts.moc"
