/*
 * Checks how ShellManager runs a login item's executable: how stored arguments reach the program,
 * and how output, exit status, signals, time-outs and launch failures come back in a Result. Most
 * tests write a small shell script under the test home, wrap its path in a LoginItem and run it
 * through the real process runner. One test puts a fake runner in its place, to read the request
 * itself and to cover time-outs as long as an hour without waiting. Another runs a script through
 * RunnerScriptBridge on the same real runner. Arguments travel through a settings store that is
 * rebuilt before each row, keyed by the item's id.
 */
#include <core/Settings.h>
#include <support/TestHome.h>

#include <platform/fake/FakeProcessRunner.h>
#include <engine/RunnerScriptBridge.h>
#include <engine/ShellManager.h>

#include <core/DefaultsCoding.h>
#include <core/ItemRecords.h>
#include <platform/LinuxProcessRunner.h>
#include <platform/ProcScanner.h>
#include <platform/UserDefaults.h>

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cmath>
#include <limits>

using velmora::test::TestHome;

namespace {

// Runs a coroutine to its end from a test function.
template<typename T>
T await(QCoro::Task<T> task)
{
    // waitFor spins a nested event loop until the task finishes, so timers and process
    // notifications still arrive while the test function blocks here. The task is move-only, hence
    // the move.
    return QCoro::waitFor(std::move(task));
}

// Returns the path of the new script, or an empty string if it can't be opened. A script of the
// same name is overwritten, so rows of one test can share a name.
QString writeScript(const QString &name, const QByteArray &body, bool executable = true)
{
    const QString path = TestHome::path() + QStringLiteral("/bin/") + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write("#!/bin/sh\n" + body);
    // Closing comes before any run: it flushes the text, and Linux refuses to execute a file that
    // is still open for writing.
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeUser);
    return path;
}

// The id stays as LoginItem's constructor leaves it. Arguments are stored under that id, so a test
// must pass the same item to storeArguments() and to ShellManager.
LoginItem unixItem(const QString &path)
{
    LoginItem item;
    item.kind = LoginItemKind::UnixExecutable;
    item.name = QFileInfo(path).fileName();
    item.path = path;
    return item;
}

// Gives 0 for a missing file or for text that is not a number; the caller checks for a value above
// 0 to tell that the script got as far as writing its pid.
qint64 readPid(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
}

} // namespace

class TestShellManager : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<UserDefaults> m_defaults;
    LinuxProcessRunner m_runner;

    // Writes the record that ShellManager reads back by item id. A failing QVERIFY returns from
    // this helper only; the failure is recorded, but the calling test goes on.
    void storeArguments(const LoginItem &item, const QString &args, bool runInApp = true)
    {
        QVERIFY(DefaultsCoding::saveObject(*m_defaults, UnixExec{args, runInApp},
                                           ItemRecords::unixExecKey(item.id)));
    }

private Q_SLOTS:
    // Qt Test calls this before each data row. The file is removed before the store is opened on
    // it, so no record of an earlier row is loaded.
    void init()
    {
        const QString file = TestHome::path() + QStringLiteral("/defaults.conf");
        QFile::remove(file);
        m_defaults = std::make_unique<UserDefaults>(file);
    }

    // The script prints each argument in brackets on its own line, so the output shows exactly
    // where the text was split. Without arguments the loop body never runs and the output is
    // empty, whether the record is absent or blank.
    void argumentsBecomeArgvEntries_data()
    {
        QTest::addColumn<bool>("hasRecord");
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("output");
        QTest::newRow("no record") << false << QString() << QString();
        QTest::newRow("empty record") << true << QString() << QString();
        QTest::newRow("two blanks between") << true << QStringLiteral("-a  -b") << QStringLiteral("[-a]\n[-b]\n");
        QTest::newRow("blanks around") << true << QStringLiteral("  x ") << QStringLiteral("[x]\n");
        // Text is split at blanks only: quotes, $( ) and the semicolon are plain characters. That
        // is why 'a b' arrives as two entries, each keeping one quote.
        QTest::newRow("shell text stays text")
            << true << QStringLiteral("$(touch pwned) ;rm 'a b'")
            << QStringLiteral("[$(touch]\n[pwned)]\n[;rm]\n['a]\n[b']\n");
    }
    void argumentsBecomeArgvEntries()
    {
        QFETCH(bool, hasRecord);
        QFETCH(QString, args);
        QFETCH(QString, output);
        const LoginItem item = unixItem(writeScript(QStringLiteral("args.sh"), "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"));
        if (hasRecord)
            storeArguments(item, args);
        ShellManager shell(m_runner, *m_defaults);
        const ShellManager::Result result = await(shell.runProcessWithTimeoutAsync(item, Settings::Seconds(5)));
        QVERIFY2(result.ok, qPrintable(result.errorDescription));
        QCOMPARE(result.output, output);
        QVERIFY(!QFile::exists(QDir::currentPath() + QStringLiteral("/pwned")));
    }

    void unreadableRecordRunsWithoutArguments()
    {
        const LoginItem item = unixItem(writeScript(QStringLiteral("count.sh"), "echo $#\n"));
        // These bytes do not parse as JSON. The run must still succeed, and the script's count of
        // 0 shows that no part of the record was passed on.
        m_defaults->setValue(ItemRecords::unixExecKey(item.id), QByteArray("{not json"));
        ShellManager shell(m_runner, *m_defaults);
        const ShellManager::Result result = await(shell.runProcessWithTimeoutAsync(item, Settings::Seconds(5)));
        QVERIFY(result.ok);
        QCOMPARE(result.output, QStringLiteral("0\n"));
    }

    void outputWhateverTheStatus_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("failure"); // empty: a success
        QTest::newRow("standard error only") << QByteArray("echo oops >&2\n") << QStringLiteral("oops\n") << QString();
        // The expected order, out before err, holds because both streams are merged into one
        // output.
        QTest::newRow("both streams") << QByteArray("echo out; echo err >&2\n") << QStringLiteral("out\nerr\n") << QString();
        // A program that prints its usage and exits 1 started nothing.
        QTest::newRow("exit status 1") << QByteArray("echo usage: x FILE\nexit 1\n") << QStringLiteral("usage: x FILE\n")
                                       << QStringLiteral("exit status 1");
        QTest::newRow("exit 3, no output") << QByteArray("exit 3\n") << QString() << QStringLiteral("exit status 3");
        // The shell's printf turns octal 377 into byte 0xFF, which no valid UTF-8 contains. It
        // decodes to one replacement character, and the "ok" after it survives.
        QTest::newRow("invalid UTF-8") << QByteArray("printf '\\377ok'\n") << QStringLiteral("\uFFFDok") << QString();
        // $$ is the script's own pid, so the shell kills itself after its first line is written.
        // That line must still be in the result.
        QTest::newRow("killed by a signal") << QByteArray("echo before\nkill -KILL $$\n") << QStringLiteral("before\n")
                                            << QStringLiteral("killed by signal 9");
    }
    void outputWhateverTheStatus()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, output);
        QFETCH(QString, failure);
        const LoginItem item = unixItem(writeScript(QStringLiteral("status.sh"), body));
        ShellManager shell(m_runner, *m_defaults);
        const ShellManager::Result result = await(shell.runProcessWithTimeoutAsync(item, Settings::Seconds(5)));
        // The output is kept whatever the status: it tells why.
        QCOMPARE(result.output, output);
        QCOMPARE(result.ok, failure.isEmpty());
        QCOMPARE(result.errorDescription, failure);
        if (!failure.isEmpty()) {
            QCOMPARE(result.errorDomain, ShellManager::kExitErrorDomain);
            // An ordinary failure must not carry the time-out code, so that the code alone tells
            // the two apart.
            QVERIFY(result.errorCode != ShellManager::kTimeoutErrorCode);
        }
    }

    // A script run for a login item tells how it ended: its exit status or
    // the signal that ended it, never only "it ran".
    void scriptFilesTellTheirExit_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<int>("signal");
        QTest::newRow("exit 0") << QByteArray("echo fine\n") << 0 << 0;
        QTest::newRow("exit 3") << QByteArray("echo usage >&2\nexit 3\n") << 3 << 0;
        // Here the exit status is 0 although the script was killed, so a status of 0 means success
        // only when the signal is 0 too.
        QTest::newRow("killed") << QByteArray("kill -KILL $$\n") << 0 << 9;
    }
    void scriptFilesTellTheirExit()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, exitStatus);
        QFETCH(int, signal);
        const QString path = writeScript(QStringLiteral("exit.sh"), body);
        const ScriptBridge::ScriptResult result =
            await(RunnerScriptBridge::runFile(&m_runner, path, Settings::Seconds(5)));
        QCOMPARE(result.outcome, ScriptBridge::ScriptResult::Outcome::Ran);
        QCOMPARE(result.exitStatus, exitStatus);
        QCOMPARE(result.signal, signal);
    }

    void timeOutEndsTheProgram_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ignoresTerm");
        // exec replaces the shell with sleep under the same pid, so the pid in the file is that of
        // the process that has to end.
        QTest::newRow("sleeps") << QByteArray("echo $$ > \"$HOME/timeout.pid\"\nexec sleep 30\n") << false;
        // Ignores SIGTERM: only SIGKILL after the grace ends it.
        QTest::newRow("ignores SIGTERM")
            << QByteArray("trap '' TERM\necho $$ > \"$HOME/timeout.pid\"\nwhile :; do sleep 0.05; done\n") << true;
    }
    void timeOutEndsTheProgram()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ignoresTerm);
        // A pid left by the previous row would otherwise be read as this row's, and the check
        // below would pass on a process already gone.
        QFile::remove(TestHome::path() + QStringLiteral("/timeout.pid"));
        const LoginItem item = unixItem(writeScript(QStringLiteral("hang.sh"), body));
        ShellManager shell(m_runner, *m_defaults);
        QElapsedTimer elapsed;
        elapsed.start();
        const ShellManager::Result result = await(shell.runProcessWithTimeoutAsync(item, Settings::Seconds(0.5)));
        QVERIFY(!result.ok);
        QCOMPARE(result.errorDomain, QStringLiteral("ProcessTimeout"));
        QCOMPARE(result.errorCode, 1);
        QCOMPARE(result.errorDescription, QStringLiteral("Process timed out after 0.5 seconds"));
        // Qt's coarse timers may fire 5 % early.
        QVERIFY(elapsed.elapsed() >= 450 + (ignoresTerm ? ShellManager::kKillGrace.count() * 9 / 10 : 0));
        // Upper bound: the 500 ms time-out, the full grace and 20 seconds of slack for a busy
        // machine.
        QVERIFY(elapsed.elapsed() < 500 + ShellManager::kKillGrace.count() + 20000); // the script runs for ever
        const qint64 pid = readPid(TestHome::path() + QStringLiteral("/timeout.pid"));
        QVERIFY(pid > 0);
        // Polls instead of checking once, since the process may take a moment to leave the process
        // table.
        QTRY_VERIFY(!ProcScanner().ownProcess(pid));
    }

    void launchFailures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing") << TestHome::path() + QStringLiteral("/bin/none");
        // The script is written while the table is built, before init() runs for a row. init()
        // removes only the settings file, so the script is still there when its row runs.
        QTest::newRow("not executable") << writeScript(QStringLiteral("plain.sh"), "echo hi\n", false);
        QTest::newRow("a folder") << TestHome::path();
        QTest::newRow("empty") << QString();
        // A bare name is a file path, not something to look up in PATH.
        QTest::newRow("bare name") << QStringLiteral("true");
    }
    void launchFailures()
    {
        QFETCH(QString, path);
        ShellManager shell(m_runner, *m_defaults);
        const ShellManager::Result result = await(shell.runProcessWithTimeoutAsync(unixItem(path), Settings::Seconds(5)));
        QVERIFY(!result.ok);
        QCOMPARE(result.errorDomain, QStringLiteral("ProcessLaunch"));
        QVERIFY(result.errorCode != ShellManager::kTimeoutErrorCode);
        QVERIFY(!result.errorDescription.isEmpty());
    }

    // A time-out counts only if it is above 0 and at most 3600 seconds; anything else is replaced
    // by 5 seconds, not clamped. So 7200 becomes 5000 ms, not 3600000, while exactly 3600 is kept.
    // The message names the time-out in effect, not the one asked for.
    void requestAndTimeOutRange_data()
    {
        QTest::addColumn<double>("timeout");
        QTest::addColumn<qint64>("milliseconds");
        QTest::addColumn<QString>("description");
        QTest::newRow("5") << 5.0 << qint64(5000) << QStringLiteral("Process timed out after 5.0 seconds");
        QTest::newRow("2.5") << 2.5 << qint64(2500) << QStringLiteral("Process timed out after 2.5 seconds");
        QTest::newRow("120") << 120.0 << qint64(120000) << QStringLiteral("Process timed out after 120.0 seconds");
        QTest::newRow("zero") << 0.0 << qint64(5000) << QStringLiteral("Process timed out after 5.0 seconds");
        QTest::newRow("negative") << -3.0 << qint64(5000) << QStringLiteral("Process timed out after 5.0 seconds");
        QTest::newRow("NaN") << std::nan("") << qint64(5000) << QStringLiteral("Process timed out after 5.0 seconds");
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << qint64(5000)
                                  << QStringLiteral("Process timed out after 5.0 seconds");
        QTest::newRow("beyond an hour") << 7200.0 << qint64(5000) << QStringLiteral("Process timed out after 5.0 seconds");
        QTest::newRow("an hour") << 3600.0 << qint64(3600000) << QStringLiteral("Process timed out after 3600.0 seconds");
    }
    void requestAndTimeOutRange()
    {
        QFETCH(double, timeout);
        QFETCH(qint64, milliseconds);
        QFETCH(QString, description);
        FakeProcessRunner runner;
        ProcessResult timedOut;
        timedOut.outcome = ProcessOutcome::TimedOut;
        // The fake hands back this result without starting a process, so the time-out message is
        // built at once even for an hour.
        runner.queuedResults = {timedOut};
        // The file need not exist, as nothing is run. The relative path must reach the runner made
        // absolute against the current directory.
        LoginItem item = unixItem(QStringLiteral("relative/tool"));
        storeArguments(item, QStringLiteral("--flag value"));
        ShellManager shell(runner, *m_defaults);
        const ShellManager::Result result = await(shell.runProcessWithTimeoutAsync(item, Settings::Seconds(timeout)));
        // Checked first because first() on an empty list is not allowed; the has_value() check
        // below guards the optional in the same way.
        QCOMPARE(runner.requests.size(), 1);
        const ProcessRequest &request = runner.requests.first();
        QCOMPARE(request.program, QDir::current().absoluteFilePath(QStringLiteral("relative/tool")));
        QCOMPARE(request.arguments, (QStringList{QStringLiteral("--flag"), QStringLiteral("value")}));
        QVERIFY(request.mergeOutput);
        QVERIFY(request.timeout.has_value());
        QCOMPARE(request.timeout->count(), milliseconds);
        QCOMPARE(request.killGrace, ShellManager::kKillGrace);
        QCOMPARE(result.errorDescription, description);
    }
};

VELMORA_TEST_GUILESS_MAIN(TestShellManager)
#include "tst_shellmanager.moc"
