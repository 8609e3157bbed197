// A real login: Brisvane starts Velmora under Xvfb with stored sets; the
// countdown ends, the chosen set's scripts run in order, their startup
// durations and the login date are stored, and Velmora quits on its own.
// Both run from a private copy of the prefix: a Velmora of the same build
// that a developer runs meanwhile is no older instance of this one. The test
// has its own Xvfb and session bus: Velmoras of tests running side by side
// never meet.

#include <core/DefaultsCoding.h>
#include <core/ItemRecords.h>
#include <core/JsonCoding.h>
#include <core/LoginModel.h>
#include <support/VelmoraProcesses.h>
#include "PrivateDesktop.h"
#include <support/TestHome.h>
#include <platform/UserDefaults.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>
#include <QtTest>

#include <csignal>
#include <ctime>
#include <unistd.h>

using velmora::test::TestHome;

// Generous: a loaded machine or a sanitized build takes seconds for what
// takes milliseconds otherwise.
constexpr int kWaitMs = 60000;

class TestE2eLogin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void fallsBackToLastSelectedSet();
    void weekdayLockChoosesTodaysSet();
    void forcedSetWinsOverLocksOnce();
    void setsWithoutAStoredSelectionRun_data();
    void setsWithoutAStoredSelectionRun();
    void quitsWithoutATrayDespiteTheMenuBarSetting();
    void aVelmoraOfAnotherSessionLeavesThisLoginItsSet();
    void sessionsSharingOneBusEachKeepTheirVelmora();

private:
    struct Case
    {
        QString name;
        QString home;
        QString record;
        QList<LoginSet> sets;
    };
    Case prepare(const QString &name, const QStringList &locks, int selectedSetIdx, bool menuBarExtra = false,
                 int forcedSet = 0);
    // `others`: Velmoras of the same home that are not this login's.
    void runLogin(const Case &c, int expectedSet, const QList<pid_t> &others = {});
    QProcessEnvironment environmentFor(const QString &home) const;
    QList<pid_t> velmoraProcesses(const QString &home, const QList<pid_t> &others = {}) const;
    void screenshot(const QString &file) const;

    velmora::test::PrivateDesktop m_desktop{{.brisvane = true, .waitMs = kWaitMs}};
    QString m_velmora;
    QString m_brisvane;
    QString m_shots;
    QString m_currentHome;
};

void TestE2eLogin::cleanup()
{
    if (QTest::currentTestFailed())
        velmora::test::printVelmoraOutput(m_currentHome);
}

void TestE2eLogin::initTestCase()
{
    // Velmora claims its name on the session bus: one of another test must
    // not take this one's run for a second start.
    if (const QString why = m_desktop.skipReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY(m_desktop.makePlainPrefix());
    m_velmora = m_desktop.velmora();
    m_brisvane = m_desktop.brisvane();
    m_shots = TestHome::buildDir() + QStringLiteral("/e2e-screenshots");
    QDir().mkpath(m_shots);

    const QString error = m_desktop.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestE2eLogin::cleanupTestCase()
{
    m_desktop.stop();
}

QProcessEnvironment TestE2eLogin::environmentFor(const QString &home) const
{
    // Brisvane sets the login flag itself.
    QProcessEnvironment env = velmora::test::velmoraEnvironment(home, m_desktop.display().name(), m_desktop.bus().address());
    // The program's start trace goes to its output, which a failed case
    // prints: it tells where a slow start spent its time.
    env.insert(QStringLiteral("VELMORA_TRACE_START"), QStringLiteral("1"));
    // This graphical session, whatever session the tests run in.
    env.insert(QStringLiteral("XDG_SESSION_ID"), QStringLiteral("e2e-login"));
    return env;
}

TestE2eLogin::Case TestE2eLogin::prepare(const QString &name, const QStringList &locks, int selectedSetIdx,
                                         bool menuBarExtra, int forcedSet)
{
    Case c;
    c.name = name;
    c.home = TestHome::path() + QStringLiteral("/e2e-") + name;
    m_currentHome = c.home;
    QDir(c.home).removeRecursively();
    QDir().mkpath(c.home + QStringLiteral("/.config/dovrekin"));
    QDir().mkpath(c.home + QStringLiteral("/scripts"));
    c.record = c.home + QStringLiteral("/record.txt");

    for (int s = 0; s < locks.size(); ++s) {
        LoginSet set;
        set.name = QStringLiteral("Set %1").arg(s + 1);
        set.lockedTo = locks.at(s);
        for (int i = 1; i <= 3; ++i) {
            const QString path = c.home + QStringLiteral("/scripts/set%1-item%2.sh").arg(s + 1).arg(i);
            QFile script(path);
            if (!script.open(QIODevice::WriteOnly))
                qFatal("cannot write a script");
            // Its name and when Velmora started its process (field 22 of
            // /proc/<pid>/stat, in clock ticks since boot), by shell builtins
            // alone: a slow script ends after the run and has no duration.
            // Velmora starts the items in order but does not wait for them,
            // so the order in which they write tells nothing; the order in
            // which their processes began does.
            script.write(QStringLiteral("#!/bin/sh\nread -r stat < /proc/$$/stat\nset -- $stat\n"
                                        "printf '%s %s\\n' 'set%1-item%2' \"${22}\" >> '%3'\n")
                             .arg(s + 1)
                             .arg(i)
                             .arg(c.record)
                             .toUtf8());
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            LoginItem item;
            // Shell scripts (measured) around an in-app executable.
            item.kind = i == 2 ? LoginItemKind::UnixExecutable : LoginItemKind::Script;
            item.name = QStringLiteral("Item %1.%2").arg(s + 1).arg(i);
            item.path = path;
            set.loginItems.append(item);
        }
        c.sets.append(set);
    }
    UserDefaults defaults(c.home + QStringLiteral("/.config/dovrekin/velmora.conf"));
    const std::optional<QByteArray> bytes = JsonCoding::encode(c.sets);
    if (!bytes)
        qFatal("cannot encode the sets");
    if (selectedSetIdx > 0) {
        defaults.setValue(QStringLiteral("_setsKey"), *bytes);
        defaults.setValue(QStringLiteral("_selectedSetIdx"), selectedSetIdx);
    } else {
        // The sets in their own file, and no selection stored: a settings
        // file that was removed, or moved aside as damaged.
        QFile sets(c.home + QStringLiteral("/.config/dovrekin/velmora-sets.json"));
        if (!sets.open(QIODevice::WriteOnly) || sets.write(*bytes) != bytes->size())
            qFatal("cannot write the sets file");
    }
    defaults.setValue(QStringLiteral("_initialDelay"), 2);
    defaults.setValue(QStringLiteral("_loginSpeed"), 20);
    defaults.setValue(QStringLiteral("_showMenuBarExtra"), menuBarExtra);
    defaults.setValue(QStringLiteral("_showShellOutputInEditor"), false);
    // As the tray's modifier-click stores it: upper-case hyphenated UUID text.
    if (forcedSet > 0)
        defaults.setValue(QStringLiteral("_forcedSetKey"),
                          c.sets.at(forcedSet - 1).id.toString(QUuid::WithoutBraces).toUpper());
    defaults.sync();
    return c;
}

QList<pid_t> TestE2eLogin::velmoraProcesses(const QString &home, const QList<pid_t> &others) const
{
    QList<pid_t> found = velmora::test::processesWithEnvironment("HOME=" + home.toLocal8Bit(), m_velmora);
    found.removeIf([&others](pid_t pid) { return others.contains(pid); });
    return found;
}

void TestE2eLogin::screenshot(const QString &file) const
{
    const QString import = QStandardPaths::findExecutable(QStringLiteral("import"));
    if (import.isEmpty())
        return;
    QProcess::execute(import, {QStringLiteral("-display"), m_desktop.display().name(), QStringLiteral("-window"),
                               QStringLiteral("root"), m_shots + QLatin1Char('/') + file});
}

void TestE2eLogin::runLogin(const Case &c, int expectedSet, const QList<pid_t> &others)
{
    const QDateTime started = QDateTime::currentDateTime();
    // Process start times count from boot, in clock ticks.
    const qint64 ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    timespec boot{};
    ::clock_gettime(CLOCK_BOOTTIME, &boot);
    const qint64 startedTick = qint64(boot.tv_sec) * ticksPerSecond + qint64(boot.tv_nsec) * ticksPerSecond / 1000000000;
    QProcess brisvane;
    QProcessEnvironment env = environmentFor(c.home);
    velmora::test::startWithOutput(brisvane, m_brisvane, env, c.home);
    QVERIFY(brisvane.waitForFinished(kWaitMs));
    QCOMPARE(brisvane.exitCode(), 0);

    QList<pid_t> pids;
    QTRY_VERIFY_WITH_TIMEOUT(!(pids = velmoraProcesses(c.home, others)).isEmpty(), kWaitMs);
    const pid_t pid = pids.first();
    auto cleanup = qScopeGuard([pid] { ::kill(pid, SIGKILL); });

    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.display().shows(pid, QStringLiteral("Login")), kWaitMs);
    screenshot(c.name + QStringLiteral("-countdown.png"));
    // The Login window loads what it shows and the run needs: the keyring's
    // and the set files' libraries wait until they are used.
    {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        for (const char *library :
             {"/libcrypto.so", "/libsecret-1.so", "/libQCoro6DBus.so", "/libQCoro6Network.so"})
            QVERIFY2(!mapped.contains(library), library);
    }

    // name, start in clock ticks since boot
    QList<QStringList> lines;
    const auto readRecord = [&c] {
        QList<QStringList> read;
        QFile file(c.record);
        if (file.open(QIODevice::ReadOnly)) {
            for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                read.append(line.split(QLatin1Char(' ')));
        }
        return read;
    };
    const auto velmoraGone = [this, &c, pid, &others] {
        return !QFile::exists(QStringLiteral("/proc/%1").arg(pid)) || velmoraProcesses(c.home, others).isEmpty();
    };
    // A Velmora that quits without running the set fails at once.
    QTRY_VERIFY_WITH_TIMEOUT((lines = readRecord()).size() >= 3 || velmoraGone(), kWaitMs);
    if (lines.size() < 3)
        lines = readRecord();
    QVERIFY2(lines.size() >= 3, "Velmora ended before the set's items ran");
    screenshot(c.name + QStringLiteral("-run.png"));
    std::sort(lines.begin(), lines.end(), [](const QStringList &a, const QStringList &b) {
        return a.value(1).toLongLong() < b.value(1).toLongLong()
            || (a.value(1).toLongLong() == b.value(1).toLongLong() && a.value(0) < b.value(0));
    });
    QStringList names;
    for (const QStringList &line : std::as_const(lines)) {
        QCOMPARE(line.size(), 2);
        names << line.at(0);
    }
    // The chosen set's three, in the order of the set.
    const QString prefix = QStringLiteral("set%1-item").arg(expectedSet);
    QCOMPARE(names, (QStringList{prefix + QLatin1Char('1'), prefix + QLatin1Char('2'), prefix + QLatin1Char('3')}));
    // None began before the countdown of 2 s had run, which began no earlier
    // than Brisvane did, however slowly the machine went meanwhile (a tick
    // of rounding allowed).
    const qint64 firstTick = lines.first().at(1).toLongLong();
    QVERIFY2(firstTick >= startedTick + 2 * ticksPerSecond - 1,
             qPrintable(QStringLiteral("the first item began %1 ticks (of %2 a second) after Brisvane")
                            .arg(firstTick - startedTick)
                            .arg(ticksPerSecond)));

    // Finish: final check, 4 s of the full bar, the window closes and the
    // application quits (at the latest 10 s after done).
    QTRY_VERIFY_WITH_TIMEOUT(velmoraGone(), kWaitMs);
    cleanup.dismiss();

    UserDefaults defaults(c.home + QStringLiteral("/.config/dovrekin/velmora.conf"));
    const LoginSet &chosen = c.sets.at(expectedSet - 1);
    const std::optional<QByteArray> stored = defaults.dataValue(ItemRecords::durationsKey(chosen.id));
    QVERIFY2(stored.has_value(), "no startup durations stored under the chosen set's id");
    const std::optional<QList<StartupDelta>> deltas = JsonCoding::decode<QList<StartupDelta>>(*stored);
    QVERIFY(deltas.has_value());
    QVERIFY(!deltas->isEmpty());
    for (const StartupDelta &delta : *deltas) {
        const bool known = std::any_of(chosen.loginItems.cbegin(), chosen.loginItems.cend(),
                                       [&](const LoginItem &item) { return item.id == delta.id; });
        QVERIFY(known);
    }
    for (const LoginSet &other : c.sets) {
        if (other.id != chosen.id)
            QVERIFY(!defaults.contains(ItemRecords::durationsKey(other.id)));
    }
    // The login date is written by the run; a missing one is a failure.
    QVERIFY2(defaults.contains(QStringLiteral("_loginDateKey")), "no login date stored");
    const QDateTime loginDate = defaults.value(QStringLiteral("_loginDateKey")).toDateTime();
    QVERIFY2(loginDate.isValid(), qPrintable(defaults.value(QStringLiteral("_loginDateKey")).toString()));
    QVERIFY(loginDate >= started.addSecs(-5) && loginDate <= QDateTime::currentDateTime().addSecs(5));
}

void TestE2eLogin::fallsBackToLastSelectedSet()
{
    // No locks: the set last selected in the editor (the second) runs.
    const Case c = prepare(QStringLiteral("fallback"), {QString(), QString(), QString()}, 2);
    runLogin(c, 2);
}

void TestE2eLogin::weekdayLockChoosesTodaysSet()
{
    const int today = QDate::currentDate().dayOfWeek() % 7;
    const int other = (today + 3) % 7;
    // The first set is selected, but the third holds today's day number.
    const Case c = prepare(QStringLiteral("weekday"),
                           {QStringLiteral("weekdays:%1").arg(other), QString(),
                            QStringLiteral("weekdays:%1,%2").arg((today + 1) % 7).arg(today)},
                           1);
    runLogin(c, 3);
}

void TestE2eLogin::forcedSetWinsOverLocksOnce()
{
    // The first set is selected and holds today's day number, the third
    // too; the second, forced for this login, runs all the same.
    const int today = QDate::currentDate().dayOfWeek() % 7;
    const QString todays = QStringLiteral("weekdays:%1").arg(today);
    const Case c = prepare(QStringLiteral("forced"), {todays, QString(), todays}, 1, false, 2);
    runLogin(c, 2);
    if (QTest::currentTestFailed())
        return;
    // Applied once: the next login chooses by the locks again.
    UserDefaults defaults(c.home + QStringLiteral("/.config/dovrekin/velmora.conf"));
    QVERIFY(!defaults.contains(QStringLiteral("_forcedSetKey")));
}

void TestE2eLogin::setsWithoutAStoredSelectionRun_data()
{
    QTest::addColumn<int>("forcedSet"); // 1-based; 0: none
    QTest::addColumn<int>("expectedSet");
    QTest::newRow("today's weekday lock") << 0 << 2;
    QTest::newRow("forced set") << 1 << 1;
}

void TestE2eLogin::setsWithoutAStoredSelectionRun()
{
    // Two sets on disk, none selected in the settings: the set chosen when
    // the Login window shows runs (the second holds today's day number).
    QFETCH(int, forcedSet);
    QFETCH(int, expectedSet);
    const int today = QDate::currentDate().dayOfWeek() % 7;
    const Case c = prepare(QStringLiteral("no-selection-%1").arg(forcedSet),
                           {QString(), QStringLiteral("weekdays:%1").arg(today)}, 0, false, forcedSet);
    runLogin(c, expectedSet);
    if (QTest::currentTestFailed())
        return;
    const QString log = velmora::test::velmoraLog(c.home);
    QVERIFY2(log.contains(QStringLiteral("LoginSet became available after 1 retry")), qPrintable(log.right(3000)));
    QVERIFY(!log.contains(QStringLiteral("No LoginSet")));
    UserDefaults defaults(c.home + QStringLiteral("/.config/dovrekin/velmora.conf"));
    QVERIFY(!defaults.contains(QStringLiteral("_forcedSetKey")));
}

void TestE2eLogin::quitsWithoutATrayDespiteTheMenuBarSetting()
{
    // Xvfb has no tray: nothing could show the icon, so Velmora must not stay
    // behind invisibly after the run (a stock GNOME session is the same).
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")))
        QSKIP("a tray host runs on this session bus");
    const Case c = prepare(QStringLiteral("no-tray"), {QString(), QString()}, 1, true);
    runLogin(c, 1);
}

void TestE2eLogin::aVelmoraOfAnotherSessionLeavesThisLoginItsSet()
{
    // The user's other graphical session (a remote desktop beside this one,
    // or the session before this login, still ending): its own display, bus
    // and login session, the same home and the same Velmora.
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    velmora::test::PrivateDisplay otherDisplay;
    const QString displayError = otherDisplay.start(xvfb);
    QVERIFY2(displayError.isEmpty(), qPrintable(displayError));
    velmora::test::PrivateSessionBus otherBus;
    const QString busError = otherBus.start();
    // The test's own bus stays this process's (the other one gives it back
    // when it stops).
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_desktop.bus().address().toUtf8());
    QVERIFY2(busError.isEmpty(), qPrintable(busError));

    const Case c = prepare(QStringLiteral("other-session"), {QString(), QString()}, 1);
    QProcessEnvironment otherEnv = velmora::test::velmoraEnvironment(c.home, otherDisplay.name(), otherBus.address());
    otherEnv.insert(QStringLiteral("XDG_SESSION_ID"), QStringLiteral("e2e-other"));
    QProcess other;
    velmora::test::startWithOutput(other, m_velmora, otherEnv, c.home);
    QVERIFY(other.waitForStarted(kWaitMs));
    auto stopOther = qScopeGuard([&other] {
        other.kill();
        other.waitForFinished(kWaitMs);
    });
    // Up once it holds the name on its session's bus.
    QDBusConnection otherConnection =
        QDBusConnection::connectToBus(otherBus.address(), QStringLiteral("e2e-login-other-session"));
    auto disconnect = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("e2e-login-other-session")); });
    QVERIFY(otherConnection.isConnected());
    const QString name = QStringLiteral("fr.dovrekin.velmora");
    QTRY_VERIFY_WITH_TIMEOUT(otherConnection.interface()->servicePid(name).value() == uint(other.processId()), kWaitMs);

    // The login of this session runs its set beside it.
    const QList<pid_t> others{pid_t(other.processId())};
    runLogin(c, 1, others);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(other.state(), QProcess::Running);
    QString log = velmora::test::velmoraLog(c.home);
    QVERIFY2(!log.contains(QStringLiteral("Login-mode launch while another instance is already running")),
             qPrintable(log.right(3000)));
    QVERIFY2(log.contains(QStringLiteral("runs in another graphical session")), qPrintable(log.right(3000)));

    // A start by the user in the other session hands over to its Velmora.
    QProcess second;
    velmora::test::startWithOutput(second, m_velmora, otherEnv, c.home);
    QVERIFY(second.waitForFinished(kWaitMs));
    QCOMPARE(second.exitCode(), 0);
    log = velmora::test::velmoraLog(c.home);
    QVERIFY2(log.contains(QStringLiteral("Velmora already runs; asked it to show its window")), qPrintable(log.right(3000)));
    QCOMPARE(otherConnection.interface()->servicePid(name).value(), uint(other.processId()));

    // A login there finds that Velmora and runs nothing.
    QFile::remove(c.record);
    QProcessEnvironment otherLogin = otherEnv;
    otherLogin.insert(QStringLiteral("VELMORA_TRACE_START"), QStringLiteral("1"));
    QProcess brisvane;
    velmora::test::startWithOutput(brisvane, m_brisvane, otherLogin, c.home);
    QVERIFY(brisvane.waitForFinished(kWaitMs));
    QCOMPARE(brisvane.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(velmora::test::velmoraLog(c.home).count(QStringLiteral(
                                 "Login-mode launch while another instance is already running")) == 1,
                             kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(velmoraProcesses(c.home, others).isEmpty(), kWaitMs);
    QVERIFY(!QFile::exists(c.record));
    QCOMPARE(other.state(), QProcess::Running);
}

void TestE2eLogin::sessionsSharingOneBusEachKeepTheirVelmora()
{
    // A systemd user bus serves every graphical session of the user: the
    // Velmora of the other session holds the plain name on the same bus.
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    velmora::test::PrivateDisplay otherDisplay;
    const QString displayError = otherDisplay.start(xvfb);
    QVERIFY2(displayError.isEmpty(), qPrintable(displayError));
    const Case c = prepare(QStringLiteral("shared-bus"), {QString(), QString()}, 1);
    const auto environmentOf = [&](const QString &display, const QString &session) {
        QProcessEnvironment env = velmora::test::velmoraEnvironment(c.home, display, m_desktop.bus().address());
        env.insert(QStringLiteral("XDG_SESSION_ID"), session);
        return env;
    };
    QList<QProcess *> started;
    auto stopAll = qScopeGuard([&started] {
        for (QProcess *p : started) {
            p->kill();
            p->waitForFinished(kWaitMs);
            delete p;
        }
    });
    const auto start = [&](const QProcessEnvironment &env) {
        auto *p = new QProcess;
        started.append(p);
        velmora::test::startWithOutput(*p, m_velmora, env, c.home);
        return p;
    };
    QProcess *other = start(environmentOf(otherDisplay.name(), QStringLiteral("e2e-other")));
    QVERIFY(other->waitForStarted(kWaitMs));
    QDBusConnection connection = QDBusConnection::connectToBus(m_desktop.bus().address(), QStringLiteral("e2e-login-shared-bus"));
    auto disconnect = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("e2e-login-shared-bus")); });
    QVERIFY(connection.isConnected());
    QDBusConnectionInterface *bus = connection.interface();
    const QString plain = QStringLiteral("fr.dovrekin.velmora");
    QTRY_VERIFY_WITH_TIMEOUT(bus->servicePid(plain).value() == uint(other->processId()), kWaitMs);

    // A start by the user in this session serves this session.
    const QProcessEnvironment ours = environmentOf(m_desktop.display().name(), QStringLiteral("e2e-this"));
    QProcess *mine = start(ours);
    QVERIFY(mine->waitForStarted(kWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(velmora::test::velmoraLog(c.home).contains(
                                 QStringLiteral("runs in another graphical session; this one serves this session")),
                             kWaitMs);
    QCOMPARE(mine->state(), QProcess::Running);

    // The next start of this session hands over to it, not to the other one.
    QProcess *second = start(ours);
    QVERIFY(second->waitForFinished(kWaitMs));
    QCOMPARE(second->exitCode(), 0);
    const QString log = velmora::test::velmoraLog(c.home);
    QVERIFY2(log.contains(QStringLiteral("Velmora already runs; asked it to show its window")), qPrintable(log.right(3000)));
    QCOMPARE(mine->state(), QProcess::Running);
    QCOMPARE(other->state(), QProcess::Running);
    QCOMPARE(bus->servicePid(plain).value(), uint(other->processId()));
}

VELMORA_TEST_MAIN(TestE2eLogin)
#include "tst_e2e_login.moc"
