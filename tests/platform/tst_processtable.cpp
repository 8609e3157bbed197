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
        QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), sleepCopy));
        QFile::setPermissions(sleepCopy, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

        QProcess first, second;
        first.start(sleepCopy, {QStringLiteral("30")});
        second.start(sleepCopy, {QStringLiteral("30")});
        QVERIFY(first.waitForStarted());
        QVERIFY(second.waitForStarted());

        const ProcessTable table;
        QList<ProcessEntry> found;
        QTRY_COMPARE((found = table.instancesOf(sleepCopy)).size(), 2);
        QVERIFY(found.at(0).pid < found.at(1).pid);
        QVERIFY(found.at(0).startTime.isValid());
        QVERIFY(qAbs(found.at(0).startTime.secsTo(QDateTime::currentDateTimeUtc())) < 60);

        first.kill();
        first.waitForFinished();
        QTRY_COMPARE(table.instancesOf(sleepCopy).size(), 1);
        second.kill();
        second.waitForFinished();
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
        QVERIFY(qAbs(derived - table.uptimeSeconds()) < 5);
    }

    void bootTimeFollowsALongInterruptLine()
    {
        // A large machine lists thousands of interrupts before "btime".
        const QString root = velmora::test::TestHome::path() + QStringLiteral("/proc-large");
        QVERIFY(QDir().mkpath(root));
        QFile stat(root + QStringLiteral("/stat"));
        QVERIFY(stat.open(QIODevice::WriteOnly));
        QByteArray interrupts = "intr 1";
        for (int i = 0; i < 40000; ++i)
            interrupts += " 0";
        stat.write("cpu  1 2 3\n" + interrupts + "\nctxt 5\nbtime 1700000000\nprocesses 9\n");
        stat.close();
        QCOMPARE(ProcessTable(root).bootTime(), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    }

    void terminationSignalCarriesTheSender()
    {
        TerminationSignals signalsWatcher;
        QSignalSpy spy(&signalsWatcher, &TerminationSignals::received);
        ::kill(getpid(), SIGTERM);
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), int(SIGTERM));
        QCOMPARE(spy.at(0).at(1).value<pid_t>(), getpid());
    }
};

VELMORA_TEST_GUILESS_MAIN(TestProcessTable)
#include "tst_processtable.moc"
