/*
 * Checks what is read about processes from /proc, and that a termination signal is reported
 * together with its sender. ProcessTable can be given another root: cases that need unusual
 * content, such as an environment beyond 8 MiB, write it under the test home and point the table
 * there. The others use the live system, with real child processes where instances are counted.
 */
#include <platform/ProcessTable.h>
#include <platform/TerminationSignals.h>
#include <support/TestHome.h>

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <csignal>
#include <unistd.h>

class TestProcessTable : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void listsTheUsersRunningInstancesInPidOrder()
    {
        // A private copy of sleep, so no other process on the machine matches.
        const QString sleepCopy = velmora::test::TestHome::path() + QStringLiteral("/mysleep");
        // QFile::copy doesn't overwrite, so this needs a test home that holds no mysleep yet.
        QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), sleepCopy));
        QFile::setPermissions(sleepCopy, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

        QProcess first, second;
        first.start(sleepCopy, {QStringLiteral("30")});
        second.start(sleepCopy, {QStringLiteral("30")});
        QVERIFY(first.waitForStarted());
        QVERIFY(second.waitForStarted());

        const ProcessTable table;
        QList<ProcessEntry> found;
        // The look-up sits inside the macro so that it is repeated until both copies show up, and
        // found keeps the list from the last try.
        QTRY_COMPARE((found = table.instancesOf(sleepCopy)).size(), 2);
        QVERIFY(found.at(0).pid < found.at(1).pid);
        QVERIFY(found.at(0).startTime.isValid());
        // A minute leaves room for a slow machine, yet still catches a start time that is off by a
        // whole hour, as a time zone mistake would make it.
        QVERIFY(qAbs(found.at(0).startTime.secsTo(QDateTime::currentDateTimeUtc())) < 60);

        first.kill();
        // Waiting also reaps the child, so no dead entry for it lingers in the process table.
        first.waitForFinished();
        QTRY_COMPARE(table.instancesOf(sleepCopy).size(), 1);
        second.kill();
        second.waitForFinished();
    }

    // The session marks of a process come from its whole environment; one
    // larger than any program can be started with is read up to 8 MiB, and
    // an entry cut there is unknown, never half a mark.
    void sessionMarksOfALongEnvironment_data()
    {
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<bool>("inSession");
        // The reading limit, in bytes. In the row "this display cut in two" the filler ends ten
        // bytes before it, which leaves room for exactly "DISPLAY=:6"; that entry has no closing
        // NUL within the limit and must not be taken for display :6.
        constexpr qsizetype cut = 8 * 1024 * 1024;
        // Makes one entry of exactly size bytes: 7 for "FILLER=", size - 8 for the value and 1 for
        // the closing NUL. The size must be at least 8.
        const auto filled = [](qsizetype size) { return "FILLER=" + QByteArray(size - 8, 'x') + '\0'; };
        // QByteArrayLiteral keeps the NUL written at the end of the entry, where a plain C string
        // would stop short of it.
        QTest::newRow("another display after 7 MiB") << filled(7 * 1024 * 1024) + QByteArrayLiteral("DISPLAY=:7\0") << false;
        QTest::newRow("this display after 7 MiB") << filled(7 * 1024 * 1024) + QByteArrayLiteral("DISPLAY=:66\0") << true;
        // "DISPLAY=:66" cut after ":6": that is no other display.
        QTest::newRow("this display cut in two")
            << filled(cut - 10) + QByteArrayLiteral("DISPLAY=:66\0HOME=/h\0") << true;
        // What the process itself reads (getenv): the first of a name.
        QTest::newRow("the first of two displays") << QByteArrayLiteral("DISPLAY=:7\0DISPLAY=:66\0") << false;
        // This entry is complete before the limit, so it decides, even though the environment runs
        // on past it.
        QTest::newRow("another display before the cut")
            << filled(cut - 100) + QByteArrayLiteral("DISPLAY=:7\0") + filled(1024) << false;
    }
    void sessionMarksOfALongEnvironment()
    {
        QFETCH(QByteArray, environment);
        QFETCH(bool, inSession);
        const QString root = velmora::test::TestHome::path() + QStringLiteral("/proc-environ");
        QDir(root).removeRecursively();
        // The number is only a folder name under the made-up root; no process with that ID has to
        // exist.
        QVERIFY(QDir().mkpath(root + QStringLiteral("/4242")));
        QFile file(root + QStringLiteral("/4242/environ"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(environment), environment.size());
        // Closing flushes the buffered bytes, which must be on disk before the table reads them.
        file.close();
        const SessionMarks ours{QStringLiteral(":66"), QString(), QString()};
        QCOMPARE(ProcessTable(root).inSession(4242, ours), inSession);
        QDir(root).removeRecursively();
    }

    void unknownExecutableHasNoInstances()
    {
        QVERIFY(ProcessTable().instancesOf(QStringLiteral("/nonexistent/velmora")).isEmpty());
    }

    void bootTimeAndUptimeAgree()
    {
        const ProcessTable table;
        const QDateTime boot = table.bootTime();
        QVERIFY(boot.isValid());
        const double derived = boot.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0;
        // The boot time is in whole seconds and the two values are read one after the other, so
        // they can't match exactly.
        QVERIFY(qAbs(derived - table.uptimeSeconds()) < 5);
    }

    void bootTimeFollowsALongInterruptLine()
    {
        // A large machine lists thousands of interrupts before "btime".
        const QString root = velmora::test::TestHome::path() + QStringLiteral("/proc-large");
        QVERIFY(QDir().mkpath(root));
        QFile stat(root + QStringLiteral("/stat"));
        QVERIFY(stat.open(QIODevice::WriteOnly));
        // The loop adds 40000 times two bytes, giving a line of 80006 bytes. A reader that took
        // only the first 64 KiB of the file would never get to btime.
        QByteArray interrupts = "intr 1";
        for (int i = 0; i < 40000; ++i)
            interrupts += " 0";
        stat.write("cpu  1 2 3\n" + interrupts + "\nctxt 5\nbtime 1700000000\nprocesses 9\n");
        stat.close();
        QCOMPARE(ProcessTable(root).bootTime(), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    }

    void terminationSignalCarriesTheSender()
    {
        // Has to exist before the kill below: with no handler in place, SIGTERM would end the test
        // program itself.
        TerminationSignals signalsWatcher;
        QSignalSpy spy(&signalsWatcher, &TerminationSignals::received);
        ::kill(getpid(), SIGTERM);
        // The signal is reported through the event loop, which this macro keeps running while it
        // waits.
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), int(SIGTERM));
        QCOMPARE(spy.at(0).at(1).value<pid_t>(), getpid());
    }
};

VELMORA_TEST_GUILESS_MAIN(TestProcessTable)
#include "tst_processtable.moc"
