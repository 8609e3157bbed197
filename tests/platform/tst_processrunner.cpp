#include <platform/BoundedOutput.h>
#include <platform/LinuxProcessRunner.h>
#include <support/TestHome.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <QCoroTask>

#include <cmath>
#include <limits>

#include <signal.h>

using namespace std::chrono_literals;

namespace {

ProcessResult runShell(const QString &script, std::optional<std::chrono::milliseconds> timeout = 10s,
                       bool merge = false, std::chrono::milliseconds grace = 2s)
{
    LinuxProcessRunner runner;
    ProcessRequest request;
    request.program = QStringLiteral("/bin/sh");
    request.arguments = {QStringLiteral("-c"), script};
    request.timeout = timeout;
    request.mergeOutput = merge;
    request.killGrace = grace;
    return QCoro::waitFor(runner.run(request));
}

bool processAlive(qint64 pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

} // namespace

class TestProcessRunner : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void returnsStatusAndSeparateOutputs()
    {
        const ProcessResult result = runShell(QStringLiteral("printf out; printf err >&2; exit 3"));
        QCOMPARE(result.outcome, ProcessOutcome::Exited);
        QCOMPARE(result.exitCode, 3);
        QCOMPARE(result.outputText(), QStringLiteral("out"));
        QCOMPARE(result.errorText(), QStringLiteral("err"));
        QVERIFY(!result.succeeded());
    }

    void mergesOutputsOnRequest()
    {
        const ProcessResult result = runShell(QStringLiteral("printf a; printf b >&2; printf c"), 10s, true);
        QCOMPARE(result.outputText(), QStringLiteral("abc"));
        QVERIFY(result.standardError.isEmpty());
    }

    void argumentsAreNeverShellText()
    {
        LinuxProcessRunner runner;
        ProcessRequest request;
        request.program = QStringLiteral("/bin/echo");
        const QString tricky = QStringLiteral("$(touch pwned) ; 'quote\" `x`");
        request.arguments = {tricky};
        request.workingDirectory = velmora::test::TestHome::path();
        const ProcessResult result = QCoro::waitFor(runner.run(request));
        QCOMPARE(result.outputText(), tricky + QLatin1Char('\n'));
        QVERIFY(!QFile::exists(velmora::test::TestHome::path() + QStringLiteral("/pwned")));
    }

    void standardInputIsWrittenAndClosed()
    {
        LinuxProcessRunner runner;
        ProcessRequest request;
        request.program = QStringLiteral("/bin/cat");
        request.standardInput = "fed in";
        request.timeout = 5s;
        const ProcessResult result = QCoro::waitFor(runner.run(request));
        QCOMPARE(result.outcome, ProcessOutcome::Exited);
        QCOMPARE(result.outputText(), QStringLiteral("fed in"));
        // Without input the pipe is closed at once, so cat ends instead of waiting.
        request.standardInput.clear();
        QCOMPARE(QCoro::waitFor(runner.run(request)).outcome, ProcessOutcome::Exited);
    }

    void aMegabyteOfOutputDoesNotBlock()
    {
        const ProcessResult result = runShell(QStringLiteral("head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2"), 10s);
        QCOMPARE(result.outcome, ProcessOutcome::Exited);
        // Kept: the first and the last 64 KiB of each stream, and what lay between counted.
        const QByteArray line = BoundedOutput::omissionLine(1048576 - 2 * BoundedOutput::kDefaultHead);
        QCOMPARE(result.standardOutput, QByteArray(BoundedOutput::kDefaultHead, '\0') + line
                                            + QByteArray(BoundedOutput::kDefaultTail, '\0'));
        QCOMPARE(result.standardError, result.standardOutput);
    }

    void endlessOutputCostsABoundedAmount()
    {
        // yes writes gigabytes in the time-out; only head and tail are kept.
        LinuxProcessRunner runner;
        ProcessRequest request;
        request.program = QStringLiteral("/usr/bin/yes");
        request.arguments = {QStringLiteral("a line of output")};
        request.timeout = 1500ms;
        request.mergeOutput = true;
        const ProcessResult result = QCoro::waitFor(runner.run(request));
        QCOMPARE(result.outcome, ProcessOutcome::TimedOut);
        QVERIFY2(result.standardOutput.size() <= BoundedOutput::kDefaultHead + BoundedOutput::kDefaultTail + 64,
                 QByteArray::number(result.standardOutput.size()));
        QVERIFY(result.standardOutput.startsWith("a line of output\na line of output\n"));
        QVERIFY(result.standardOutput.endsWith("a line of output\n") || result.standardOutput.endsWith("a line"));
        const QRegularExpression omitted(QStringLiteral("\\n\\[\\.\\.\\. (\\d+) bytes left out \\.\\.\\.\\]\\n"));
        const QRegularExpressionMatch match = omitted.match(result.outputText());
        QVERIFY(match.hasMatch());
        QVERIFY(match.captured(1).toLongLong() > 1024 * 1024);
    }

    void invalidUtf8IsReplaced()
    {
        const ProcessResult result = runShell(QStringLiteral("printf 'a\\377b'"));
        QCOMPARE(result.outputText(), QStringLiteral("a\uFFFDb"));
    }

    void missingProgramFailsToStart()
    {
        LinuxProcessRunner runner;
        ProcessRequest request;
        request.program = velmora::test::TestHome::path() + QStringLiteral("/no-such-program");
        request.timeout = 5s;
        const ProcessResult result = QCoro::waitFor(runner.run(request));
        QCOMPARE(result.outcome, ProcessOutcome::FailedToStart);
        QVERIFY(!result.errorString.isEmpty());
    }

    void timeOutStopsTheWholeGroup()
    {
        // The child starts a grandchild and both sleep; the time-out must
        // stop both, and the output written before it is kept.
        const QString pidFile = velmora::test::TestHome::path() + QStringLiteral("/grandchild.pid");
        QElapsedTimer timer;
        timer.start();
        const ProcessResult result = runShell(
            QStringLiteral("echo started; sleep 120 & echo $! > '%1'; wait").arg(pidFile), 300ms);
        // Far below the sleep's two minutes.
        QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(result.outcome, ProcessOutcome::TimedOut);
        QVERIFY(result.timedOut());
        QCOMPARE(result.outputText(), QStringLiteral("started\n"));
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 grandchild = file.readAll().trimmed().toLongLong();
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(grandchild), 30000);
        QVERIFY(!processAlive(result.pid));
    }

    void aChildIgnoringSigtermIsKilledAfterTheGrace()
    {
        QElapsedTimer timer;
        timer.start();
        const ProcessResult result = runShell(QStringLiteral("trap '' TERM; echo ready; while :; do sleep 0.05; done"),
                                              300ms, false, 300ms);
        QCOMPARE(result.outcome, ProcessOutcome::TimedOut);
        // The child would run for ever.
        QVERIFY2(timer.elapsed() < 60000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!processAlive(result.pid));
    }

    // A quit that comes right after the start, before the event loop has
    // told the run that its program started, stops it all the same.
    void aQuitRightAfterTheStartStopsTheProgram()
    {
        LinuxProcessRunner runner;
        ProcessRequest request;
        request.program = QStringLiteral("/bin/sh");
        request.arguments = {QStringLiteral("-c"), QStringLiteral("trap '' TERM; while :; do sleep 0.05; done")};
        // Far beyond the test: only the quit ends it.
        request.timeout = 600s;
        request.killGrace = 300ms;
        QCoro::Task<ProcessResult> running = runner.run(request);
        runner.stopAll();
        // Left running, the program would be stopped here instead.
        const auto leftovers = qScopeGuard([&runner] { runner.stopAll(); });
        QTRY_VERIFY_WITH_TIMEOUT(running.isReady(), 30000);
        const ProcessResult result = QCoro::waitFor(std::move(running));
        QCOMPARE(result.outcome, ProcessOutcome::TimedOut);
        QVERIFY(result.pid > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(result.pid), 30000);
    }

    // At quit a program still running is stopped as its time-out would stop
    // it, with everything it started, not left running with none.
    void aQuitStopsWhatRunsAsItsTimeOutWould_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("ends on SIGTERM") << QStringLiteral("sleep 120 & echo $$ $! > '%1'; wait");
        QTest::newRow("ignores SIGTERM")
            << QStringLiteral("trap '' TERM; sleep 120 & echo $$ $! > '%1'; while :; do sleep 0.05; done");
    }
    void aQuitStopsWhatRunsAsItsTimeOutWould()
    {
        QFETCH(QString, script);
        const QString pidFile = velmora::test::TestHome::path() + QStringLiteral("/quit-grandchild.pid");
        QFile::remove(pidFile);
        LinuxProcessRunner runner;
        ProcessRequest request;
        request.program = QStringLiteral("/bin/sh");
        request.arguments = {QStringLiteral("-c"), script.arg(pidFile)};
        // Far beyond the test: only the quit ends it.
        request.timeout = 600s;
        request.killGrace = 300ms;
        QCoro::Task<ProcessResult> running = runner.run(request);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, 30000);
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> pids = file.readAll().trimmed().split(' ');
        QCOMPARE(pids.size(), 2);
        const qint64 child = pids.at(0).toLongLong();
        const qint64 grandchild = pids.at(1).toLongLong();
        QVERIFY(processAlive(child) && processAlive(grandchild));

        runner.stopAll();
        // The program ends (its time-out is far away: only the quit ends it);
        // what it started goes with it (and is reaped by whoever adopted it).
        // A busy machine may reap it only after the call's bounded wait.
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(child), 30000);
        const ProcessResult result = QCoro::waitFor(std::move(running));
        QCOMPARE(result.outcome, ProcessOutcome::TimedOut);
        QVERIFY(!processAlive(result.pid));
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(grandchild), 30000);
        // Nothing left to stop.
        runner.stopAll();
    }

    void aGrandchildHoldingThePipeDoesNotHangTheCaller()
    {
        // The child exits at once; its background grandchild keeps stdout
        // open for 30 s. The result must come when the child exits.
        const ProcessResult result = runShell(QStringLiteral("echo parent; sleep 30 & exit 0"), 20s);
        // Not at the time-out (20 s), nor at the grandchild's end (30 s),
        // which comes after it.
        QCOMPARE(result.outcome, ProcessOutcome::Exited);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.outputText(), QStringLiteral("parent\n"));
        ::kill(static_cast<pid_t>(-result.pid), SIGKILL); // tidy the sleeper
    }

    void aCrashIsReported()
    {
        const ProcessResult result = runShell(QStringLiteral("kill -SEGV $$"));
        QCOMPARE(result.outcome, ProcessOutcome::Crashed);
    }

    void secondsBecomeTimeouts_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("expectedMs"); // -1: no time-out
        QTest::newRow("whole") << 5.0 << qint64(5000);
        QTest::newRow("fraction") << 2.5 << qint64(2500);
        QTest::newRow("zero") << 0.0 << qint64(0);
        QTest::newRow("negative") << -1.0 << qint64(0);
        QTest::newRow("nan") << std::nan("") << qint64(0);
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << qint64(-1);
        QTest::newRow("huge") << 1e300 << qint64(-1);
    }
    void secondsBecomeTimeouts()
    {
        QFETCH(double, seconds);
        QFETCH(qint64, expectedMs);
        const auto timeout = ProcessRunner::timeoutFromSeconds(seconds);
        if (expectedMs < 0)
            QVERIFY(!timeout.has_value());
        else
            QCOMPARE(timeout.value().count(), expectedMs);
    }
};

VELMORA_TEST_GUILESS_MAIN(TestProcessRunner)
#include "tst_processrunner.moc"
