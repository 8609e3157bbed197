// However Velmora ends (its own quit, the session's end, a signal, the
// display going away as Qt or GTK sees it, a teardown that does not end),
// it goes one ordered way: what is due is saved, the log says why, the
// workers get a moment, then the process ends. A second thread that sees
// the end meanwhile never ends the process under the first one's save.
#include <app/ProcessEnd.h>

#include <support/TestHome.h>

#include <QMutex>
#include <QThread>
#include <QtTest/QtTest>

#include <glib.h>

#include <atomic>
#include <thread>

Q_DECLARE_METATYPE(ProcessEnd::Cause)

namespace {

// What the steps were asked, in order, from whichever thread.
struct Record
{
    QMutex mutex;
    QStringList steps;
    QStringList lines;
    bool workersIdle = true;

    void add(const QString &step)
    {
        const QMutexLocker lock(&mutex);
        steps.append(step);
    }
    QStringList taken()
    {
        const QMutexLocker lock(&mutex);
        return steps;
    }
};

ProcessEnd::Steps recordingSteps(Record &record)
{
    ProcessEnd::Steps steps;
    steps.log = [&record](const QString &line) {
        {
            const QMutexLocker lock(&record.mutex);
            record.lines.append(line);
        }
        record.add(QStringLiteral("log"));
    };
    steps.waitForLog = [&record](std::chrono::milliseconds) {
        record.add(QStringLiteral("wait for log"));
        return true;
    };
    steps.waitForWorkers = [&record](std::chrono::milliseconds) {
        record.add(QStringLiteral("workers"));
        return record.workersIdle;
    };
    steps.exit = [&record](int code) { record.add(QStringLiteral("exit %1").arg(code)); };
    return steps;
}

} // namespace

class TestProcessEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyCauseTakesTheSamePath_data();
    void everyCauseTakesTheSamePath();
    void aWorkerStuckInAShareEndsTheProcessWithoutTheTeardown();
    void anotherThreadHasTheSaveMadeOnTheWindowsThread();
    void aSecondThreadWaitsForTheSaveUnderWay();
    void theToolkitSayingItAgainDuringTheSaveHoldsNothing();
    void teardownPastItsBoundEndsTheProcess();
    void connectionLossMessages_data();
    void connectionLossMessages();
    void theToolkitsMessagesEnterThePath_data();
    void theToolkitsMessagesEnterThePath();
};

void TestProcessEnd::everyCauseTakesTheSamePath_data()
{
    QTest::addColumn<ProcessEnd::Cause>("cause");
    QTest::addColumn<bool>("ownQuit"); // through the event loop's end and main's return
    QTest::addColumn<QString>("said");
    QTest::newRow("quit") << ProcessEnd::Cause::Quit << true << QStringLiteral("Velmora quits: it was asked to quit");
    QTest::newRow("session end") << ProcessEnd::Cause::SessionEnd << true
                                 << QStringLiteral("Velmora quits: the session ends");
    QTest::newRow("signal") << ProcessEnd::Cause::Signal << true
                            << QStringLiteral("Velmora quits: a signal asked it to end");
    QTest::newRow("display lost") << ProcessEnd::Cause::DisplayLost << false
                                  << QStringLiteral("Velmora is ending without a quit: its display went away");
    QTest::newRow("exit()") << ProcessEnd::Cause::UnexpectedExit << false
                            << QStringLiteral("Velmora is ending without a quit: the process was ended from within");
}

void TestProcessEnd::everyCauseTakesTheSamePath()
{
    QFETCH(ProcessEnd::Cause, cause);
    QFETCH(bool, ownQuit);
    QFETCH(QString, said);
    Record record;
    ProcessEnd end(recordingSteps(record));
    end.setSave([&record] { record.add(QStringLiteral("save")); });
    if (ownQuit) {
        end.quitting(cause, QStringLiteral("detail"));
        end.eventLoopEnded();
        QCOMPARE(end.finish(3), 3);
        // Quiet workers: main returns, and the process ends the usual way.
        QCOMPARE(record.taken(), (QStringList{QStringLiteral("save"), QStringLiteral("log"), QStringLiteral("wait for log"),
                                              QStringLiteral("workers")}));
    } else {
        end.endNow(cause, QStringLiteral("detail"), 1);
        QCOMPARE(record.taken(), (QStringList{QStringLiteral("save"), QStringLiteral("log"), QStringLiteral("wait for log"),
                                              QStringLiteral("workers"), QStringLiteral("exit 1")}));
    }
    QVERIFY(end.hasEnded());
    QCOMPARE(record.lines.size(), 1);
    QVERIFY2(record.lines.constFirst().startsWith(said + QStringLiteral(" (detail)")), qPrintable(record.lines.constFirst()));
    QVERIFY2(record.lines.constFirst().endsWith(QStringLiteral("what was due is saved")),
             qPrintable(record.lines.constFirst()));

    // exit() after main's return finds the path done: nothing twice.
    end.endNow(ProcessEnd::Cause::UnexpectedExit, {}, std::nullopt);
    QCOMPARE(record.lines.size(), 1);
    QCOMPARE(record.taken().count(QStringLiteral("save")), 1);
}

void TestProcessEnd::aWorkerStuckInAShareEndsTheProcessWithoutTheTeardown()
{
    Record record;
    record.workersIdle = false;
    ProcessEnd end(recordingSteps(record));
    end.setSave([&record] { record.add(QStringLiteral("save")); });
    end.quitting(ProcessEnd::Cause::Quit, QStringLiteral("menu"));
    end.eventLoopEnded();
    end.finish(0);
    QCOMPARE(record.taken(), (QStringList{QStringLiteral("save"), QStringLiteral("log"), QStringLiteral("wait for log"),
                                          QStringLiteral("workers"), QStringLiteral("log"), QStringLiteral("wait for log"),
                                          QStringLiteral("exit 0")}));
    QVERIFY(record.lines.constLast().contains(QStringLiteral("does not answer")));
}

// Qt's Wayland plug-in says the connection broke from its event thread,
// then ends the process: the save is made where the edits live.
void TestProcessEnd::anotherThreadHasTheSaveMadeOnTheWindowsThread()
{
    Record record;
    ProcessEnd end(recordingSteps(record));
    std::atomic<bool> savedOnWindowThread{false};
    end.setSave([&] {
        savedOnWindowThread = QThread::currentThread() == qApp->thread();
        record.add(QStringLiteral("save"));
    });
    std::atomic<bool> returned{false};
    std::thread eventThread([&] {
        end.endNow(ProcessEnd::Cause::DisplayLost, QStringLiteral("The Wayland connection broke."), 1);
        returned = true;
    });
    const bool done = QTest::qWaitFor([&] { return returned.load(); }, 30000);
    eventThread.join();
    QVERIFY(done);
    QVERIFY(savedOnWindowThread);
    QCOMPARE(record.taken(), (QStringList{QStringLiteral("save"), QStringLiteral("log"), QStringLiteral("wait for log"),
                                          QStringLiteral("workers"), QStringLiteral("exit 1")}));
}

// The fault: the window's thread saw the end first and was saving when the
// event thread saw it too, found nothing left to do and let the toolkit end
// the process, the sets file not yet replaced.
void TestProcessEnd::aSecondThreadWaitsForTheSaveUnderWay()
{
    Record record;
    ProcessEnd end(recordingSteps(record));
    std::thread second;
    std::atomic<bool> secondReturned{false};
    end.setSave([&] {
        second = std::thread([&] {
            end.endNow(ProcessEnd::Cause::DisplayLost, QStringLiteral("from the event thread"), 1);
            record.add(QStringLiteral("second returned"));
            secondReturned = true;
        });
        // The write takes a moment; the other thread must wait it out.
        QThread::msleep(300);
        record.add(QStringLiteral("save"));
    });
    end.endNow(ProcessEnd::Cause::DisplayLost, QStringLiteral("GTK: Error reading events from display"), 1);
    QVERIFY(QTest::qWaitFor([&] { return secondReturned.load(); }, 60000));
    second.join();
    const QStringList taken = record.taken();
    QCOMPARE(taken.mid(0, 4), (QStringList{QStringLiteral("save"), QStringLiteral("log"), QStringLiteral("wait for log"),
                                           QStringLiteral("workers")}));
    // The end of the path releases the second thread: the first one's exit
    // and the second one's steps may come in either order.
    QStringList rest = taken.mid(4);
    QVERIFY2(rest.removeOne(QStringLiteral("exit 1")), qPrintable(taken.join(QStringLiteral(", "))));
    QCOMPARE(rest, (QStringList{QStringLiteral("log"), QStringLiteral("wait for log"), QStringLiteral("exit 1"),
                                QStringLiteral("second returned")}));
    QVERIFY2(record.lines.constFirst().contains(QStringLiteral("GTK: Error reading events")),
             qPrintable(record.lines.constFirst()));
}

// The window's thread, saving, hears its toolkit say the connection broke
// once more: the path goes on, at once and once.
void TestProcessEnd::theToolkitSayingItAgainDuringTheSaveHoldsNothing()
{
    Record record;
    ProcessEnd end(recordingSteps(record));
    end.setSave([&] {
        end.endNow(ProcessEnd::Cause::DisplayLost, QStringLiteral("said again"), 1);
        record.add(QStringLiteral("save"));
    });
    end.endNow(ProcessEnd::Cause::DisplayLost, QStringLiteral("first"), 1);
    QCOMPARE(record.taken(), (QStringList{QStringLiteral("save"), QStringLiteral("log"), QStringLiteral("wait for log"),
                                          QStringLiteral("workers"), QStringLiteral("exit 1")}));
    QVERIFY2(record.lines.constFirst().contains(QStringLiteral("(first)")), qPrintable(record.lines.constFirst()));
}

// main's bound on the teardown ends the process even after the quit's path
// is done, and says so.
void TestProcessEnd::teardownPastItsBoundEndsTheProcess()
{
    Record record;
    ProcessEnd end(recordingSteps(record));
    end.setSave([&record] { record.add(QStringLiteral("save")); });
    end.quitting(ProcessEnd::Cause::Quit, QStringLiteral("menu"));
    end.eventLoopEnded();
    end.finish(0);
    std::thread bound([&end] { end.endNow(ProcessEnd::Cause::TeardownTooLong, QStringLiteral("over 5 s"), 0); });
    bound.join();
    QCOMPARE(record.taken(), (QStringList{QStringLiteral("save"), QStringLiteral("log"), QStringLiteral("wait for log"),
                                          QStringLiteral("workers"), QStringLiteral("log"), QStringLiteral("wait for log"),
                                          QStringLiteral("exit 0")}));
    QVERIFY2(record.lines.constLast().startsWith(QStringLiteral("Velmora ends without the rest of its teardown")),
             qPrintable(record.lines.constLast()));
}

void TestProcessEnd::connectionLossMessages_data()
{
    QTest::addColumn<QString>("domain"); // empty: a message of Qt's
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("loss");
    QTest::newRow("Wayland protocol error")
        << QString() << QStringLiteral("The Wayland connection experienced a fatal error: Protocol error") << true;
    QTest::newRow("compositor gone") << QString()
                                     << QStringLiteral("The Wayland connection broke. Did the Wayland compositor die?")
                                     << true;
    QTest::newRow("X server gone") << QString()
                                   << QStringLiteral("The X11 connection broke (error 1). Did the X11 server die?")
                                   << true;
    QTest::newRow("another warning of Qt's")
        << QString() << QStringLiteral("QWidget::setMinimumSize: (x) Negative sizes are not possible") << false;
    QTest::newRow("GDK, Wayland read") << QStringLiteral("Gdk")
                                       << QStringLiteral("Error reading events from display: Broken pipe") << true;
    QTest::newRow("GDK, Wayland flush") << QStringLiteral("Gdk") << QStringLiteral("Error flushing display: Broken pipe")
                                        << true;
    QTest::newRow("GDK, Wayland dispatch")
        << QStringLiteral("Gdk") << QStringLiteral("Error 32 (Broken pipe) dispatching to Wayland display.") << true;
    QTest::newRow("GDK, Wayland hang-up") << QStringLiteral("Gdk") << QStringLiteral("Lost connection to Wayland compositor.")
                                          << true;
    QTest::newRow("GDK, X11") << QStringLiteral("Gdk")
                              << QStringLiteral("velmora: Fatal IO error 11 (Resource temporarily unavailable) on X "
                                                "server :12.")
                              << true;
    QTest::newRow("another GDK message") << QStringLiteral("Gdk") << QStringLiteral("gdk_window_set_title: assertion failed")
                                         << false;
    QTest::newRow("the same words elsewhere") << QStringLiteral("GLib-GIO")
                                              << QStringLiteral("Error reading events from display: Broken pipe")
                                              << false;
}

void TestProcessEnd::connectionLossMessages()
{
    QFETCH(QString, domain);
    QFETCH(QString, message);
    QFETCH(bool, loss);
    if (domain.isEmpty())
        QCOMPARE(ProcessEnd::isQtConnectionLoss(message), loss);
    else
        QCOMPARE(ProcessEnd::isGtkConnectionLoss(domain, message), loss);
}

// The watchers see the toolkits' last words: Qt's warning (from any
// thread) and GDK's message through GLib's log, right before each ends the
// process with _exit().
void TestProcessEnd::theToolkitsMessagesEnterThePath_data()
{
    connectionLossMessages_data();
}

void TestProcessEnd::theToolkitsMessagesEnterThePath()
{
    QFETCH(QString, domain);
    QFETCH(QString, message);
    QFETCH(bool, loss);
    Record record;
    ProcessEnd end(recordingSteps(record));
    end.setSave([&record] { record.add(QStringLiteral("save")); });
    ProcessEnd::install(&end);
    auto uninstall = qScopeGuard([] { ProcessEnd::install(nullptr); });
    if (domain.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg, qPrintable(message));
        qWarning("%s", qPrintable(message));
    } else {
        const QByteArray domainBytes = domain.toUtf8();
        const QByteArray messageBytes = message.toUtf8();
        const GLogField fields[] = {
            {"GLIB_DOMAIN", domainBytes.constData(), -1},
            {"MESSAGE", messageBytes.constData(), -1},
            {"PRIORITY", "5", -1},
        };
        // GDK's X11 back end says it as a debug message, its Wayland one as
        // a message.
        const GLogLevelFlags level = message.contains(QLatin1String("X server")) ? G_LOG_LEVEL_DEBUG : G_LOG_LEVEL_MESSAGE;
        g_log_structured_array(level, fields, G_N_ELEMENTS(fields));
    }
    if (loss) {
        QCOMPARE(record.taken(), (QStringList{QStringLiteral("save"), QStringLiteral("log"), QStringLiteral("wait for log"),
                                              QStringLiteral("workers"), QStringLiteral("exit 1")}));
        QVERIFY2(record.lines.constFirst().contains(message.trimmed()), qPrintable(record.lines.constFirst()));
    } else {
        QVERIFY(record.taken().isEmpty());
    }
}

VELMORA_TEST_MAIN(TestProcessEnd)
#include "tst_processend.moc"
