// A real login, started by Brisvane under Xvfb, whose items do not all
// start: a script whose file is missing, one that exits with status 3, and
// one that is still running when the run says "done". Each ends with one
// outcome in the stored records of the set, and Velmora, which has no tray
// here, stays until the last outcome is in before it quits.

#include <core/ItemRecords.h>
#include <core/JsonCoding.h>
#include <core/LoginModel.h>
#include <support/VelmoraProcesses.h>
#include <support/PrivateDisplay.h>
#include "PrivatePrefix.h"
#include <support/PrivateSessionBus.h>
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

private:
    velmora::test::PrivateSessionBus m_bus;
    velmora::test::PrivateDisplay m_display;
    QString m_velmora;
    QString m_brisvane;
    QString m_home;
};

void TestE2eOutcomes::initTestCase()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        QSKIP("Xvfb is not installed");
    if (!velmora::test::velmoraIsBuilt(TestHome::buildDir(), true))
        QSKIP("velmora and brisvane are not built");
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        QSKIP("dbus-daemon is not installed");
    const QString prefix = TestHome::path() + QStringLiteral("/prefix");
    QVERIFY(velmora::test::makePrivatePrefix(TestHome::buildDir(), prefix));
    m_velmora = prefix + QStringLiteral("/bin/velmora");
    m_brisvane = prefix + QStringLiteral("/libexec/velmora/brisvane");
    const QString busError = m_bus.start();
    QVERIFY2(busError.isEmpty(), qPrintable(busError));
    const QString displayError = m_display.start(xvfb);
    QVERIFY2(displayError.isEmpty(), qPrintable(displayError));
}

void TestE2eOutcomes::cleanup()
{
    if (QTest::currentTestFailed() && !m_home.isEmpty())
        velmora::test::printVelmoraOutput(m_home);
}

void TestE2eOutcomes::cleanupTestCase()
{
    m_display.stop();
    m_bus.stop();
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
    m_home = TestHome::path() + QStringLiteral("/e2e-outcomes");
    QDir(m_home).removeRecursively();
    QDir().mkpath(m_home + QStringLiteral("/.config/dovrekin"));
    QDir().mkpath(m_home + QStringLiteral("/scripts"));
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

    {
        UserDefaults defaults(m_home + QStringLiteral("/.config/dovrekin/velmora.conf"));
        defaults.setValue(QStringLiteral("_setsKey"), *JsonCoding::encode(QList<LoginSet>{set}));
        defaults.setValue(QStringLiteral("_selectedSetIdx"), 1); // counted from 1
        defaults.setValue(QStringLiteral("_loginSpeed"), 20);
        defaults.setValue(QStringLiteral("_timeOutForScript"), 60);
        defaults.setValue(QStringLiteral("_showMenuBarExtra"), false);
        defaults.setValue(QStringLiteral("_showShellOutputInEditor"), false);
        defaults.sync();
    }

    QProcess brisvane;
    const QProcessEnvironment env = velmora::test::velmoraEnvironment(m_home, m_display.name(), m_bus.address());
    velmora::test::startWithOutput(brisvane, m_brisvane, env, m_home);
    QVERIFY(brisvane.waitForFinished(kWaitMs));
    QCOMPARE(brisvane.exitCode(), 0);

    QList<pid_t> pids;
    QTRY_VERIFY_WITH_TIMEOUT(!(pids = velmora::test::processesWithEnvironment("HOME=" + m_home.toLocal8Bit(), m_velmora))
                                  .isEmpty(),
                             kWaitMs);
    const pid_t pid = pids.first();
    auto cleanup = qScopeGuard([pid] { ::kill(pid, SIGKILL); });
    QTRY_VERIFY_WITH_TIMEOUT(m_display.shows(pid, QStringLiteral("Login")), kWaitMs);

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

    const std::optional<QByteArray> storedFailures = defaults.dataValue(ItemRecords::failuresKey(set.id));
    QVERIFY2(storedFailures, "no failures stored");
    const std::optional<QList<StartupFailure>> failures = JsonCoding::decode<QList<StartupFailure>>(*storedFailures);
    QVERIFY(failures);
    QHash<QUuid, QString> reasons;
    for (const StartupFailure &failure : *failures)
        reasons.insert(failure.id, failure.reason);
    QCOMPARE(failures->size(), 2);
    QCOMPARE(reasons.value(missing.id), QStringLiteral("file not found"));
    QCOMPARE(reasons.value(exits3.id), QStringLiteral("exit status 3"));
}

VELMORA_TEST_MAIN(TestE2eOutcomes)
#include "tst_e2e_outcomes.moc"
