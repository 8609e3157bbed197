// Applications started through the session bus, on a bus of the test's own
// whose only service is a small application (velmora_busapp) that owns its
// name while it runs: it is found running by that name, asking after the
// name never starts it, and a bus that stops answering costs one time-out.

#include <support/PrivateSessionBus.h>
#include <support/TestHome.h>

#include <platform/LinuxWorkspace.h>
#include <platform/SessionBusNames.h>

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>

#include <csignal>

using velmora::test::TestHome;
using namespace std::chrono_literals;

namespace {

const QString kName = QStringLiteral("fr.dovrekin.test.BusApp");
constexpr int kWaitMs = 30000;

bool write(const QString &path, const QByteArray &content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return false;
    file.close();
    return !executable || file.setPermissions(file.permissions() | QFile::ExeOwner);
}

} // namespace

class TestSessionBusNames : public QObject
{
    Q_OBJECT

private:
    velmora::test::PrivateSessionBus m_bus;
    QString m_app;
    QString m_record;
    QString m_entry;

    // The record's lines: "started <pid>" and "activated".
    QStringList records() const
    {
        QFile file(m_record);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QList<qint64> startedPids() const
    {
        QList<qint64> pids;
        for (const QString &line : records()) {
            if (line.startsWith(QLatin1String("started ")))
                pids.append(line.mid(8).toLongLong());
        }
        return pids;
    }
    int activations() const { return int(records().count(QStringLiteral("activated"))); }

private Q_SLOTS:
    void initTestCase()
    {
        m_app = TestHome::buildDir() + QStringLiteral("/tests/velmora_busapp");
        QVERIFY2(QFileInfo(m_app).isExecutable(), "velmora_busapp is not built");
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            QSKIP("dbus-daemon is not installed");
        m_record = TestHome::path() + QStringLiteral("/busapp.txt");
        const QString service = TestHome::path() + QStringLiteral("/services/") + kName + QStringLiteral(".service");
        QVERIFY(write(service, QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2 %1 %3\n")
                                   .arg(kName, m_app, m_record)
                                   .toUtf8()));
        // As a terminal's launcher does: asks the bus for a window and ends.
        const QString launcher = TestHome::path() + QStringLiteral("/bin/bus-app");
        QVERIFY(write(launcher,
                      QStringLiteral("#!/bin/sh\nexec gdbus call --session --dest %1 --object-path "
                                     "/fr/dovrekin/test/BusApp --method org.freedesktop.Application.Activate "
                                     "'{}' >/dev/null\n")
                          .arg(kName)
                          .toUtf8(),
                      true));
        m_entry = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/") + kName
            + QStringLiteral(".desktop");
        QVERIFY(write(m_entry, QStringLiteral("[Desktop Entry]\nType=Application\nName=Bus App\nExec=%1\n"
                                              "DBusActivatable=true\n")
                                   .arg(launcher)
                                   .toUtf8()));
        // Before anything of this process connects to a session bus.
        const QString error = m_bus.start({}, {service});
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void cleanup()
    {
        for (qint64 pid : startedPids())
            ::kill(pid_t(pid), SIGKILL);
        // Its name goes with it: the next case starts with none.
        QTRY_VERIFY_WITH_TIMEOUT(SessionBusNames(QDBusConnection::sessionBus()).owners({kName}).isEmpty(), kWaitMs);
        QFile::remove(m_record);
    }

    void cleanupTestCase() { m_bus.stop(); }

    void askingNeverStartsTheApplication()
    {
        SessionBusNames names;
        QVERIFY(names.owners({kName}).isEmpty());
        QVERIFY(names.owners({kName, QStringLiteral("fr.dovrekin.test.Nobody")}).isEmpty());
        LinuxWorkspace workspace(QStringLiteral("/proc"), nullptr, &names);
        QVERIFY(!workspace.isRunning(kName));
        QVERIFY(workspace.runningInstances(kName).isEmpty());
        for (const RunningApplication &app : workspace.runningApplications())
            QVERIFY(app.bundleIdentifier != kName);
        // Room for a start that must not come.
        QTest::qWait(2000);
        QVERIFY2(records().isEmpty(), qPrintable(records().join(QLatin1Char(','))));
    }

    void launchedThroughTheBusItRunsAsTheBusStartedIt()
    {
        SessionBusNames names;
        LinuxWorkspace workspace(QStringLiteral("/proc"), nullptr, &names);
        const LaunchResult launch = workspace.launchApplication(m_entry, kName);
        QVERIFY2(launch.ok, qPrintable(launch.error));
        // Handed to the bus: the launch started no process of its own.
        QCOMPARE(launch.pid, 0);
        QTRY_COMPARE_WITH_TIMEOUT(startedPids().size(), 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(activations(), 1, kWaitMs);
        const qint64 server = startedPids().first();

        const RunningApplication app{kName, server};
        QVERIFY(workspace.isRunning(kName));
        QCOMPARE(workspace.runningInstances(kName), QList<RunningApplication>{app});
        QVERIFY(workspace.runningApplications().contains(app));
        QCOMPARE(names.owners({kName}), (QHash<QString, qint64>{{kName, server}}));
        QCOMPARE(names.owners({kName, QStringLiteral("fr.dovrekin.test.Nobody")}),
                 (QHash<QString, qint64>{{kName, server}}));
        // The looks started nothing more.
        QCOMPARE(startedPids().size(), 1);
        QCOMPARE(activations(), 1);

        // Stopped as any instance is; its name goes with it.
        QVERIFY(workspace.forceTerminateApplication(app));
        QTRY_VERIFY_WITH_TIMEOUT(!workspace.isRunning(kName), kWaitMs);
    }

    void aBusThatStopsAnsweringCostsOneTimeOut()
    {
        qint64 server = 0;
        QVERIFY(QProcess::startDetached(m_app, {kName, m_record}, {}, &server));
        auto stopServer = qScopeGuard([server] { ::kill(pid_t(server), SIGKILL); });
        QTRY_COMPARE_WITH_TIMEOUT(startedPids(), QList<qint64>{server}, kWaitMs);
        const QHash<QString, qint64> owned{{kName, server}};

        const pid_t daemon = pid_t(m_bus.processId());
        QVERIFY(daemon > 0);
        SessionBusNames names(QDBusConnection::sessionBus(), 1000ms, 30000ms);
        SessionBusNames brief(QDBusConnection::sessionBus(), 1000ms, 2000ms);
        QCOMPARE(names.owners({kName}), owned);
        QCOMPARE(brief.owners({kName}), owned);

        ::kill(daemon, SIGSTOP);
        auto resume = qScopeGuard([daemon] { ::kill(daemon, SIGCONT); });
        QVERIFY(names.owners({kName}).isEmpty());
        QVERIFY(brief.owners({kName}).isEmpty());
        ::kill(daemon, SIGCONT);
        resume.dismiss();

        // The bus answers again...
        QTRY_COMPARE_WITH_TIMEOUT(SessionBusNames(QDBusConnection::sessionBus()).owners({kName}), owned, kWaitMs);
        // ...but is not asked again before the pause is over.
        QVERIFY(names.owners({kName}).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(brief.owners({kName}), owned, kWaitMs);
    }
};

VELMORA_TEST_GUILESS_MAIN(TestSessionBusNames)
#include "tst_sessionbusnames.moc"
