// A real login, started by Brisvane under Xvfb, whose items do not all
// start: a script whose file is missing, one that exits with status 3, and
// one that is still running when the run says "done". Each ends with one
// outcome in the stored records of the set, and Velmora, which has no tray
// here, stays until the last outcome is in before it quits.

#include <core/ItemRecords.h>
#include <core/JsonCoding.h>
#include <core/LoginModel.h>
#include <support/VelmoraProcesses.h>
#include "PrivateDesktop.h"
#include <support/TestHome.h>
#include <platform/UserDefaults.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>

using velmora::test::TestHome;

// Generous: a loaded machine or a sanitized build takes seconds for what
// takes milliseconds otherwise.
constexpr int kWaitMs = 90000;

class TestE2eOutcomes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void everyItemEndsWithOneOutcomeAndTheQuitWaitsForTheLast();
    void aQuitStopsTheRunsScriptsAndKeepsWhatItLearned();

private:
    // A fresh home holding `name`; its scripts folder made.
    QString prepareHome(const QString &name);
    // Starts the login run of `set` as Brisvane does; the Velmora started.
    pid_t startLogin(const LoginSet &set);
    // The failures stored for `set`, by item.
    QHash<QUuid, QString> storedFailures(const LoginSet &set) const;

    velmora::test::PrivateDesktop m_desktop{{.brisvane = true, .waitMs = kWaitMs}};
    QString m_velmora;
    QString m_brisvane;
    QString m_home;
};

void TestE2eOutcomes::initTestCase()
{
    if (const QString why = m_desktop.skipReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY(m_desktop.makePlainPrefix());
    m_velmora = m_desktop.velmora();
    m_brisvane = m_desktop.brisvane();
    const QString error = m_desktop.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestE2eOutcomes::cleanup()
{
    if (QTest::currentTestFailed() && !m_home.isEmpty())
        velmora::test::printVelmoraOutput(m_home);
}

void TestE2eOutcomes::cleanupTestCase()
{
    m_desktop.stop();
}

namespace {

LoginItem script(const QString &home, const QString &name, const QByteArray &body)
{
    LoginItem item;
    item.kind = LoginItemKind::Script;
    item.name = name;
    item.path = home + QStringLiteral("/scripts/") + name + QStringLiteral(".sh");
    if (!body.isEmpty()) {
        QFile file(item.path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write a script");
        file.write("#!/bin/sh\n" + body);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return item;
}

} // namespace

void TestE2eOutcomes::everyItemEndsWithOneOutcomeAndTheQuitWaitsForTheLast()
{
    // Xvfb has no tray: Velmora quits after the run on its own.
    prepareHome(QStringLiteral("e2e-outcomes"));
    const QString marker = m_home + QStringLiteral("/slow-ended");

    const LoginItem missing = script(m_home, QStringLiteral("missing"), {});
    const LoginItem exits3 = script(m_home, QStringLiteral("exits3"), "echo 'usage: exits3 FILE'\nexit 3\n");
    // Still running well past the 10 s after "done" at which Velmora would
    // quit, and well within its time-out.
    const LoginItem slow = script(m_home, QStringLiteral("slow"),
                                  QStringLiteral("sleep 16\n: > '%1'\n").arg(marker).toUtf8());
    LoginSet set;
    set.name = QStringLiteral("Outcomes");
    set.loginItems = {missing, exits3, slow};

    const pid_t pid = startLogin(set);
    QVERIFY(pid > 0);
    auto cleanup = qScopeGuard([pid] { ::kill(pid, SIGKILL); });
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.display().shows(pid, QStringLiteral("Login")), kWaitMs);

    // Velmora ends on its own, and not before the slow script did.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/%1").arg(pid)), 2 * kWaitMs);
    cleanup.dismiss();
    QVERIFY2(QFile::exists(marker), "Velmora quit before the slow script had ended");

    UserDefaults defaults(m_home + QStringLiteral("/.config/dovrekin/velmora.conf"));
    const std::optional<QByteArray> storedTimes = defaults.dataValue(ItemRecords::durationsKey(set.id));
    QVERIFY2(storedTimes, "no startup durations stored");
    const std::optional<QList<StartupDelta>> times = JsonCoding::decode<QList<StartupDelta>>(*storedTimes);
    QVERIFY(times);
    // The slow one started; its time came after "done".
    QCOMPARE(times->size(), 1);
    QCOMPARE(times->first().id, slow.id);
    QVERIFY(times->first().duration >= 15000);

    const QHash<QUuid, QString> reasons = storedFailures(set);
    QCOMPARE(reasons.size(), 2);
    QCOMPARE(reasons.value(missing.id), QStringLiteral("file not found"));
    QCOMPARE(reasons.value(exits3.id), QStringLiteral("exit status 3"));
}

// A quit (here SIGTERM, as at a session's end) while a script of the run
// still runs, far from its time-out: the script and what it started are
// stopped, not left running with no time-out, and the run's record keeps
// what it learned, the script as stopped at quit.
void TestE2eOutcomes::aQuitStopsTheRunsScriptsAndKeepsWhatItLearned()
{
    prepareHome(QStringLiteral("e2e-quit-stops"));
    const QString pids = m_home + QStringLiteral("/long.pids");
    const LoginItem exits3 = script(m_home, QStringLiteral("exits3"), "exit 3\n");
    const LoginItem longRunning = script(m_home, QStringLiteral("long"),
                                         QStringLiteral("sleep 300 &\necho $$ $! > '%1'\nwait\n").arg(pids).toUtf8());
    LoginSet set;
    set.name = QStringLiteral("Quit");
    set.loginItems = {exits3, longRunning};
    const pid_t pid = startLogin(set);
    QVERIFY(pid > 0);
    auto cleanup = qScopeGuard([pid] { ::kill(pid, SIGKILL); });
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pids).size() > 0, kWaitMs);
    QFile file(pids);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> both = file.readAll().trimmed().split(' ');
    QCOMPARE(both.size(), 2);
    const pid_t scriptPid = pid_t(both.at(0).toLongLong());
    const pid_t sleepPid = pid_t(both.at(1).toLongLong());
    // Its own leftovers never reach the next test, whatever happens here.
    auto stopScript = qScopeGuard([scriptPid] { ::kill(-scriptPid, SIGKILL); });
    QVERIFY(::kill(sleepPid, 0) == 0);

    ::kill(pid, SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/%1").arg(pid)), kWaitMs);
    cleanup.dismiss();
    // Stopped, and reaped by whoever adopted what it started.
    QTRY_VERIFY_WITH_TIMEOUT(::kill(scriptPid, 0) != 0 && ::kill(sleepPid, 0) != 0, kWaitMs);
    const QHash<QUuid, QString> reasons = storedFailures(set);
    QCOMPARE(reasons.value(exits3.id), QStringLiteral("exit status 3"));
    QCOMPARE(reasons.value(longRunning.id), QStringLiteral("stopped at quit"));
    QVERIFY(velmora::test::velmoraLog(m_home).contains(QStringLiteral("Velmora quits: a signal asked it to end")));
}

QString TestE2eOutcomes::prepareHome(const QString &name)
{
    m_home = TestHome::path() + QLatin1Char('/') + name;
    QDir(m_home).removeRecursively();
    QDir().mkpath(m_home + QStringLiteral("/.config/dovrekin"));
    QDir().mkpath(m_home + QStringLiteral("/scripts"));
    return m_home;
}

pid_t TestE2eOutcomes::startLogin(const LoginSet &set)
{
    {
        UserDefaults defaults(m_home + QStringLiteral("/.config/dovrekin/velmora.conf"));
        defaults.setValue(QStringLiteral("_setsKey"), *JsonCoding::encode(QList<LoginSet>{set}));
        defaults.setValue(QStringLiteral("_selectedSetIdx"), 1); // counted from 1
        defaults.setValue(QStringLiteral("_loginSpeed"), 20);
        defaults.setValue(QStringLiteral("_timeOutForScript"), 600);
        defaults.setValue(QStringLiteral("_showMenuBarExtra"), false);
        defaults.setValue(QStringLiteral("_showShellOutputInEditor"), false);
        defaults.sync();
    }
    QProcess brisvane;
    const QProcessEnvironment env = velmora::test::velmoraEnvironment(m_home, m_desktop.display().name(), m_desktop.bus().address());
    velmora::test::startWithOutput(brisvane, m_brisvane, env, m_home);
    if (!brisvane.waitForFinished(kWaitMs) || brisvane.exitCode() != 0)
        return 0;
    QList<pid_t> pids;
    if (!QTest::qWaitFor(
            [&] {
                return !(pids = velmora::test::processesWithEnvironment("HOME=" + m_home.toLocal8Bit(), m_velmora))
                            .isEmpty();
            },
            kWaitMs))
        return 0;
    return pids.first();
}

QHash<QUuid, QString> TestE2eOutcomes::storedFailures(const LoginSet &set) const
{
    UserDefaults defaults(m_home + QStringLiteral("/.config/dovrekin/velmora.conf"));
    QHash<QUuid, QString> reasons;
    const std::optional<QByteArray> stored = defaults.dataValue(ItemRecords::failuresKey(set.id));
    if (!stored)
        return reasons;
    const std::optional<QList<StartupFailure>> failures = JsonCoding::decode<QList<StartupFailure>>(*stored);
    for (const StartupFailure &failure : failures.value_or(QList<StartupFailure>()))
        reasons.insert(failure.id, failure.reason);
    return reasons;
}

VELMORA_TEST_MAIN(TestE2eOutcomes)
#include "tst_e2e_outcomes.moc"
