// A real login whose set holds an application started through the session
// bus, as a desktop's terminal is: its entry says DBusActivatable=true, and
// the process that runs it is a service the bus starts, no process of the
// launch, running another program than the entry's. Brisvane starts
// Velmora under Xvfb on a bus of the test's own; the run starts the
// application once, its final check finds it running, and no failure is
// stored for it.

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
#include <QStandardPaths>
#include <QtTest>

#include <csignal>

using velmora::test::TestHome;

namespace {

// Generous: a loaded machine or a sanitized build takes seconds for what
// takes milliseconds otherwise.
constexpr int kWaitMs = 90000;
const QString kName = QStringLiteral("fr.dovrekin.test.BusApp");

bool write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

} // namespace

class TestE2eBusApp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void startedOnceAndFoundRunning();

private:
    QStringList records() const;
    QList<qint64> startedPids() const;

    velmora::test::PrivateDesktop m_desktop{{.brisvane = true, .waitMs = kWaitMs}};
    QString m_velmora;
    QString m_brisvane;
    QString m_home;
    QString m_record; // what the application writes: "started <pid>", "activated"
};

void TestE2eBusApp::initTestCase()
{
    if (const QString why = m_desktop.skipReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString app = TestHome::buildDir() + QStringLiteral("/tests/velmora_busapp");
    QVERIFY2(QFileInfo(app).isExecutable(), "velmora_busapp is not built");
    QVERIFY(m_desktop.makePlainPrefix());
    m_velmora = m_desktop.velmora();
    m_brisvane = m_desktop.brisvane();

    m_home = velmora::test::makeVelmoraHome(QStringLiteral("e2e-busapp"));
    m_record = m_home + QStringLiteral("/busapp.txt");
    // The bus starts the application when its name is asked for.
    const QString service = TestHome::path() + QStringLiteral("/services/") + kName + QStringLiteral(".service");
    QVERIFY(write(service,
                  QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2 %1 %3\n").arg(kName, app, m_record).toUtf8()));
    const QString error = m_desktop.start({service});
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestE2eBusApp::cleanup()
{
    if (QTest::currentTestFailed())
        velmora::test::printVelmoraOutput(m_home);
    for (qint64 pid : startedPids())
        ::kill(pid_t(pid), SIGKILL);
}

void TestE2eBusApp::cleanupTestCase()
{
    m_desktop.stop();
}

QStringList TestE2eBusApp::records() const
{
    QFile file(m_record);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QList<qint64> TestE2eBusApp::startedPids() const
{
    QList<qint64> pids;
    for (const QString &line : records()) {
        if (line.startsWith(QLatin1String("started ")))
            pids.append(line.mid(8).toLongLong());
    }
    return pids;
}

void TestE2eBusApp::startedOnceAndFoundRunning()
{
    // Its launcher asks the bus for a window and ends at once.
    const QString launcher = m_home + QStringLiteral("/bin/bus-app");
    QVERIFY(write(launcher, QStringLiteral("#!/bin/sh\nexec gdbus call --session --dest %1 --object-path "
                                           "/fr/dovrekin/test/BusApp --method org.freedesktop.Application.Activate "
                                           "'{}' >/dev/null\n")
                                .arg(kName)
                                .toUtf8()));
    QVERIFY(QFile::setPermissions(launcher, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString entry = m_home + QStringLiteral("/.local/share/applications/") + kName + QStringLiteral(".desktop");
    QVERIFY(write(entry, QStringLiteral("[Desktop Entry]\nType=Application\nName=Bus App\nExec=%1\n"
                                        "DBusActivatable=true\n")
                             .arg(launcher)
                             .toUtf8()));

    LoginItem app;
    app.kind = LoginItemKind::Application;
    app.name = QStringLiteral("Bus App");
    app.path = entry;
    app.bundleIdentifier = kName; // as the Editor takes it from the entry
    LoginSet set;
    set.name = QStringLiteral("Bus");
    set.loginItems = {app};
    {
        UserDefaults defaults(velmora::test::settingsFile(m_home));
        defaults.setValue(QStringLiteral("_setsKey"), *JsonCoding::encode(QList<LoginSet>{set}));
        defaults.setValue(QStringLiteral("_selectedSetIdx"), 1); // counted from 1
        defaults.setValue(QStringLiteral("_initialDelay"), 2);
        defaults.setValue(QStringLiteral("_loginSpeed"), 20);
        defaults.setValue(QStringLiteral("_showMenuBarExtra"), false);
        defaults.sync();
    }

    const QProcessEnvironment env = velmora::test::velmoraEnvironment(m_home, m_desktop.display().name(), m_desktop.bus().address());
    const pid_t pid = velmora::test::startAtLogin(m_brisvane, m_velmora, env, m_home, kWaitMs, kWaitMs);
    QVERIFY2(pid > 0, "Velmora did not start");
    auto stop = qScopeGuard([pid] { ::kill(pid, SIGKILL); });
    QTRY_COMPARE_WITH_TIMEOUT(startedPids().size(), 1, kWaitMs);
    // Xvfb has no tray: after the run and its final check Velmora quits.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/%1").arg(pid)), kWaitMs);
    stop.dismiss();

    // One start, one window: the final check did not start it again.
    QCOMPARE(startedPids().size(), 1);
    QCOMPARE(records().count(QStringLiteral("activated")), 1);
    QVERIFY2(!velmora::test::velmoraLog(m_home).contains(QStringLiteral("Try again to start ") + app.name),
             "the final check started it again");

    UserDefaults defaults(velmora::test::settingsFile(m_home));
    const std::optional<QByteArray> stored = defaults.dataValue(ItemRecords::failuresKey(set.id));
    const std::optional<QList<StartupFailure>> failures =
        stored ? JsonCoding::decode<QList<StartupFailure>>(*stored) : QList<StartupFailure>();
    QVERIFY(failures.has_value());
    for (const StartupFailure &failure : *failures)
        QVERIFY2(failure.id != app.id, qPrintable(QStringLiteral("stored as failed: ") + failure.reason));
}

VELMORA_TEST_MAIN(TestE2eBusApp)
#include "tst_e2e_busapp.moc"
