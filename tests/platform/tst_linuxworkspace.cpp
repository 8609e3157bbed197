#include <support/TestHome.h>

#include <platform/DesktopApps.h>
#include <platform/LinuxWorkspace.h>
#include <platform/ProcScanner.h>
#include <platform/fake/FakeBusNames.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStandardPaths>

#include <signal.h>
#include <unistd.h>

using velmora::test::TestHome;

namespace {

void writeFile(const QString &path, const QByteArray &content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    QVERIFY(file.commit());
    if (executable)
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeUser);
}

QString home() { return TestHome::path(); }
QString appsDir() { return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications"); }
QString openedLog() { return home() + QStringLiteral("/opened.txt"); }

QStringList openedLines()
{
    QFile file(openedLog());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool alive(qint64 pid) { return ProcScanner().ownProcess(pid).has_value(); }

QByteArray entry(const QString &name, const QString &exec, const QByteArray &extra = {})
{
    return "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=" + exec.toUtf8() + "\n" + extra;
}

} // namespace

// Stands in for the file manager's D-Bus service.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
    QStringList selected;
public Q_SLOTS:
    void ShowFolders(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId)
        shown += uris;
    }
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId)
        selected += uris;
    }
};

// The real layer against real processes, real desktop entries and real
// default handlers, all inside the temporary home.
class TestLinuxWorkspace : public QObject
{
    Q_OBJECT

private:
    QString m_sleeper;      // a copy of sleep: an ELF program of our own
    QString m_sleeperEntry; // its desktop entry
    QString m_scriptEntry;  // an entry whose program is a shell script
    QList<qint64> m_started;

    void forget(qint64 pid) { m_started.removeAll(pid); }

private Q_SLOTS:
    void initTestCase()
    {
        // Everything below must be in place before GIO first reads the folders.
        m_sleeper = home() + QStringLiteral("/bin/velmora-test-sleeper");
        QDir().mkpath(home() + QStringLiteral("/bin"));
        QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), m_sleeper));
        m_sleeperEntry = appsDir() + QStringLiteral("/fr.dovrekin.test.Sleeper.desktop");
        writeFile(m_sleeperEntry, entry(QStringLiteral("Sleeper"), m_sleeper + QStringLiteral(" 30")));

        const QString script = home() + QStringLiteral("/bin/waiting app.sh");
        writeFile(script, "#!/bin/sh\necho $$ > \"$HOME/script.pid\"\nwhile :; do sleep 0.2; done\n", true);
        m_scriptEntry = appsDir() + QStringLiteral("/fr.dovrekin.test.Script.desktop");
        writeFile(m_scriptEntry, entry(QStringLiteral("Script"), QStringLiteral("\"%1\"").arg(script)));

        // A recorder that stands in for the browser, text editor and file manager.
        const QString recorder = home() + QStringLiteral("/bin/recorder");
        writeFile(recorder, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$HOME/opened.txt\"; done\n", true);
        writeFile(appsDir() + QStringLiteral("/fr.dovrekin.test.Recorder.desktop"),
                  entry(QStringLiteral("Velmora Recorder"), recorder + QStringLiteral(" %U"),
                        "MimeType=x-scheme-handler/https;x-scheme-handler/mailto;text/plain;inode/directory;\n"));
        writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mimeapps.list"),
                  "[Default Applications]\n"
                  "x-scheme-handler/https=fr.dovrekin.test.Recorder.desktop\n"
                  "x-scheme-handler/mailto=fr.dovrekin.test.Recorder.desktop\n"
                  "text/plain=fr.dovrekin.test.Recorder.desktop\n"
                  "inode/directory=fr.dovrekin.test.Recorder.desktop\n");
        writeFile(appsDir() + QStringLiteral("/fr.dovrekin.test.Marker.desktop"),
                  entry(QStringLiteral("Marker"), recorder + QStringLiteral(" launched-by-gio")));
        writeFile(appsDir() + QStringLiteral("/fr.dovrekin.test.Link.desktop"),
                  "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.org\n");
        writeFile(appsDir() + QStringLiteral("/sub/nested.desktop"), entry(QStringLiteral("Nested"), m_sleeper));

        // Launchers that hand over to a service of the bus and end: their
        // program is never what runs the application.
        const QString launcher = home() + QStringLiteral("/bin/bus-launcher.sh");
        writeFile(launcher, "#!/bin/sh\nexit 0\n", true);
        for (const auto &[file, extra] : std::initializer_list<std::pair<const char *, QByteArray>>{
                 {"fr.dovrekin.test.BusApp", "DBusActivatable=true\n"},
                 {"fr.dovrekin.test.NotBusApp", "DBusActivatable=false\n"},
                 {"fr.dovrekin.test.PlainApp", {}},
                 {"velmora-busapp", "DBusActivatable=true\n"},
             }) {
            writeFile(appsDir() + QLatin1Char('/') + QLatin1String(file) + QStringLiteral(".desktop"),
                      entry(QStringLiteral("Bus"), launcher, extra));
        }
    }

    void init() { QFile::remove(openedLog()); }

    void cleanup()
    {
        for (qint64 pid : std::as_const(m_started))
            ::kill(pid_t(pid), SIGKILL);
        m_started.clear();
    }

    void desktopIds()
    {
        QCOMPARE(DesktopApps::desktopIdForFile(m_sleeperEntry), QStringLiteral("fr.dovrekin.test.Sleeper"));
        QCOMPARE(DesktopApps::desktopIdForFile(appsDir() + QStringLiteral("/sub/nested.desktop")),
                 QStringLiteral("sub-nested"));
        QCOMPARE(DesktopApps::desktopIdForFile(QStringLiteral("/elsewhere/tool.desktop")), QStringLiteral("tool"));
        QCOMPARE(QFileInfo(DesktopApps::entryFileForId(QStringLiteral("fr.dovrekin.test.Sleeper"))).canonicalFilePath(),
                 QFileInfo(m_sleeperEntry).canonicalFilePath());
        QVERIFY(DesktopApps::entryFileForId(QStringLiteral("../applications/fr.dovrekin.test.Sleeper")).isEmpty());
        QCOMPARE(DesktopApps::programOfEntry(m_sleeperEntry).path, QFileInfo(m_sleeper).canonicalFilePath());
        QVERIFY(!DesktopApps::programOfEntry(m_sleeperEntry).script);
        QVERIFY(DesktopApps::programOfEntry(m_scriptEntry).script);
        // A shell as the program would make every shell of the user "the application".
        QVERIFY(DesktopApps::isGenericLauncher(QStringLiteral("/usr/bin/bash")));
        QVERIFY(DesktopApps::isGenericLauncher(QStringLiteral("/usr/bin/python3.11")));
        QVERIFY(!DesktopApps::isGenericLauncher(m_sleeper));
    }

    void launchFindAndTerminate()
    {
        LinuxWorkspace workspace;
        const QString id = QStringLiteral("fr.dovrekin.test.Sleeper");
        QVERIFY(!workspace.isRunning(id));

        const LaunchResult launch = workspace.launchApplication(m_sleeperEntry, id);
        QVERIFY2(launch.ok, qPrintable(launch.error));
        QVERIFY(launch.pid > 0);
        m_started.append(launch.pid);

        const RunningApplication app{id, launch.pid};
        QCOMPARE(workspace.runningInstances(id), QList<RunningApplication>{app});
        QVERIFY(workspace.runningApplications().contains(app));
        // Another workspace did not launch it: the /proc scan alone finds it.
        LinuxWorkspace other;
        QCOMPARE(other.runningInstances(id), QList<RunningApplication>{app});

        QVERIFY(workspace.terminateApplication(app));
        QTRY_VERIFY(!alive(launch.pid));
        QVERIFY(!workspace.isRunning(id));
        QVERIFY(!workspace.terminateApplication(app));
    }

    void instancesInPidOrderAndForceTerminate()
    {
        LinuxWorkspace workspace;
        const QString id = QStringLiteral("fr.dovrekin.test.Sleeper");
        QList<qint64> pids;
        for (int i = 0; i < 2; ++i) {
            qint64 pid = 0;
            QVERIFY(QProcess::startDetached(m_sleeper, {QStringLiteral("30")}, {}, &pid));
            m_started.append(pid);
            pids.append(pid);
        }
        std::sort(pids.begin(), pids.end());
        QTRY_COMPARE(workspace.runningInstances(id).size(), 2);
        const QList<RunningApplication> instances = workspace.runningInstances(id);
        QCOMPARE(instances.at(0).pid, pids.at(0));
        QCOMPARE(instances.at(1).pid, pids.at(1));

        QVERIFY(workspace.forceTerminateApplication(instances.first()));
        QTRY_VERIFY(!alive(pids.at(0)));
        QVERIFY(alive(pids.at(1)));
        QCOMPARE(workspace.runningInstances(id), QList<RunningApplication>{instances.at(1)});
    }

    void newlyInstalledEntryIsSeen()
    {
        LinuxWorkspace workspace;
        workspace.runningApplications(); // fills the cache of installed entries
        const QString program = home() + QStringLiteral("/bin/velmora-late-sleeper");
        QVERIFY(QFile::copy(m_sleeper, program));
        QTest::qWait(20); // a modification time of its own for the folder
        writeFile(appsDir() + QStringLiteral("/fr.dovrekin.test.Late.desktop"),
                  entry(QStringLiteral("Late"), program + QStringLiteral(" 30")));
        qint64 pid = 0;
        QVERIFY(QProcess::startDetached(program, {QStringLiteral("30")}, {}, &pid));
        m_started.append(pid);
        const RunningApplication late{QStringLiteral("fr.dovrekin.test.Late"), pid};
        QTRY_VERIFY(workspace.runningApplications().contains(late));
        QVERIFY(!workspace.runningApplications().contains({QStringLiteral("fr.dovrekin.test.Sleeper"), pid}));
    }

    // An application whose entry says DBusActivatable=true runs while its
    // bus name has an owner; no other entry's name is ever asked after.
    void busActivatedApplications_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("owned");
        QTest::addColumn<bool>("ownerIsOurs"); // else the bus does not name the owner's process
        QTest::addColumn<bool>("busAnswers");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("askedAfter");
        const QString bus = QStringLiteral("fr.dovrekin.test.BusApp");
        QTest::newRow("its name owned") << bus << true << true << true << true << true;
        QTest::newRow("its name owned by a process not named") << bus << true << false << true << true << true;
        QTest::newRow("its name not owned") << bus << false << true << true << false << true;
        QTest::newRow("a bus that does not answer") << bus << true << true << false << false << true;
        QTest::newRow("DBusActivatable=false") << QStringLiteral("fr.dovrekin.test.NotBusApp") << true << true << true
                                               << false << false;
        QTest::newRow("no DBusActivatable") << QStringLiteral("fr.dovrekin.test.PlainApp") << true << true << true
                                            << false << false;
        QTest::newRow("a file name that is no bus name") << QStringLiteral("velmora-busapp") << true << true << true
                                                         << false << false;
    }
    void busActivatedApplications()
    {
        QFETCH(QString, id);
        QFETCH(bool, owned);
        QFETCH(bool, ownerIsOurs);
        QFETCH(bool, busAnswers);
        QFETCH(bool, running);
        QFETCH(bool, askedAfter);
        // The service the bus started: another program than the entry's.
        qint64 server = 0;
        QVERIFY(QProcess::startDetached(QStandardPaths::findExecutable(QStringLiteral("sleep")), {QStringLiteral("30")},
                                        {}, &server));
        m_started.append(server);
        FakeBusNames bus;
        bus.answers = busAnswers;
        if (owned)
            bus.owned.insert(id, ownerIsOurs ? server : 0);
        LinuxWorkspace workspace(QStringLiteral("/proc"), nullptr, &bus);

        const qint64 pid = ownerIsOurs ? server : 0;
        const QList<RunningApplication> expected =
            running ? QList<RunningApplication>{{id, pid}} : QList<RunningApplication>{};
        QCOMPARE(workspace.runningInstances(id), expected);
        QCOMPARE(workspace.isRunning(id), running);
        const QList<RunningApplication> all = workspace.runningApplications();
        QCOMPARE(all.contains(RunningApplication{id, pid}), running);
        QVERIFY(std::is_sorted(all.cbegin(), all.cend(),
                               [](const RunningApplication &a, const RunningApplication &b) { return a.pid < b.pid; }));
        const bool asked = std::any_of(bus.asked.cbegin(), bus.asked.cend(),
                                       [&id](const QStringList &names) { return names.contains(id); });
        QCOMPARE(asked, askedAfter);

        // Stopped as any instance is; one the bus did not name never is.
        QCOMPARE(workspace.forceTerminateApplication({id, server}), running && ownerIsOurs);
        if (running && ownerIsOurs)
            QTRY_VERIFY(!alive(server));
        else
            QVERIFY(alive(server));
    }

    // Another graphical session of the same user (another display, another
    // login) has instances of its own: they are not running here, and are
    // never signalled from here.
    void onlyThisSessionsInstancesCount_data()
    {
        QTest::addColumn<QStringList>("environment"); // the instance's
        QTest::addColumn<bool>("counted");
        QTest::newRow("this display") << QStringList{QStringLiteral("DISPLAY=:5")} << true;
        QTest::newRow("this display, a screen of it") << QStringList{QStringLiteral("DISPLAY=:5.1")} << true;
        QTest::newRow("this display by its socket's name") << QStringList{QStringLiteral("DISPLAY=unix:5.0")} << true;
        QTest::newRow("this session, all marks")
            << QStringList{QStringLiteral("DISPLAY=:5"), QStringLiteral("WAYLAND_DISPLAY=wayland-5"),
                           QStringLiteral("XDG_SESSION_ID=7")}
            << true;
        QTest::newRow("another display") << QStringList{QStringLiteral("DISPLAY=:6")} << false;
        QTest::newRow("another display elsewhere") << QStringList{QStringLiteral("DISPLAY=localhost:5")} << false;
        QTest::newRow("another Wayland display")
            << QStringList{QStringLiteral("DISPLAY=:5"), QStringLiteral("WAYLAND_DISPLAY=wayland-6")} << false;
        QTest::newRow("another login session")
            << QStringList{QStringLiteral("DISPLAY=:5"), QStringLiteral("XDG_SESSION_ID=8")} << false;
        // A service started before the display names none: not told apart.
        QTest::newRow("no display named") << QStringList{QStringLiteral("HOME=") + home()} << true;
        // The mark follows 384 KiB of other variables (each below the
        // kernel's 128 KiB for one): read all the same.
        QStringList long6{QStringLiteral("DISPLAY=:6")};
        QStringList long5{QStringLiteral("DISPLAY=:5")};
        for (int i = 0; i < 3; ++i) {
            const QString filler = QStringLiteral("AA_FILLER_%1=").arg(i) + QString(128 * 1024 - 64, QLatin1Char('x'));
            long6.prepend(filler);
            long5.prepend(filler);
        }
        QTest::newRow("another display, after a long environment") << long6 << false;
        QTest::newRow("this display, after a long environment") << long5 << true;
    }
    void onlyThisSessionsInstancesCount()
    {
        QFETCH(QStringList, environment);
        QFETCH(bool, counted);
        const QString id = QStringLiteral("fr.dovrekin.test.Sleeper");
        const QByteArray display = qgetenv("DISPLAY");
        const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
        const QByteArray session = qgetenv("XDG_SESSION_ID");
        auto restore = qScopeGuard([&] {
            for (const auto &[name, value] : {std::pair{"DISPLAY", display}, std::pair{"WAYLAND_DISPLAY", wayland},
                                              std::pair{"XDG_SESSION_ID", session}}) {
                if (value.isNull())
                    qunsetenv(name);
                else
                    qputenv(name, value);
            }
        });
        // This session, as a workspace made now reads it.
        qputenv("DISPLAY", ":5.0");
        qputenv("WAYLAND_DISPLAY", "wayland-5");
        qputenv("XDG_SESSION_ID", "7");
        LinuxWorkspace workspace;

        QProcess process;
        process.setProgram(m_sleeper);
        process.setArguments({QStringLiteral("30")});
        QProcessEnvironment env;
        for (const QString &entry : std::as_const(environment))
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        process.setProcessEnvironment(env);
        qint64 pid = 0;
        QVERIFY(process.startDetached(&pid));
        m_started.append(pid);
        QTRY_VERIFY(alive(pid));
        const RunningApplication instance{id, pid};
        QCOMPARE(workspace.runningInstances(id).contains(instance), counted);
        QCOMPARE(workspace.runningApplications().contains(instance), counted);
        QCOMPARE(workspace.isRunning(id), counted);
        if (!counted) {
            QVERIFY(!workspace.forceTerminateApplication(instance));
            QTest::qWait(100);
            QVERIFY(alive(pid));
        }
        // What this workspace launches is its own, whatever it names.
        const LaunchResult launch = workspace.launchApplication(m_sleeperEntry, id);
        QVERIFY2(launch.ok, qPrintable(launch.error));
        m_started.append(launch.pid);
        QVERIFY(workspace.runningInstances(id).contains(RunningApplication{id, launch.pid}));
    }

    void signalsOnlyProcessesOfThatApplication()
    {
        LinuxWorkspace workspace;
        qint64 pid = 0;
        QVERIFY(QProcess::startDetached(QStandardPaths::findExecutable(QStringLiteral("sleep")),
                                        {QStringLiteral("30")}, {}, &pid));
        m_started.append(pid);
        // Right pid, wrong application; our own process; an empty identifier.
        QVERIFY(!workspace.terminateApplication({QStringLiteral("fr.dovrekin.test.Sleeper"), pid}));
        QVERIFY(!workspace.forceTerminateApplication({QStringLiteral("fr.dovrekin.test.Sleeper"), qint64(::getpid())}));
        QVERIFY(!workspace.forceTerminateApplication({QString(), pid}));
        QTest::qWait(100);
        QVERIFY(alive(pid));
        QVERIFY(workspace.runningInstances(QString()).isEmpty());
    }

    void scriptApplication()
    {
        LinuxWorkspace workspace;
        const QString id = QStringLiteral("fr.dovrekin.test.Script");
        const LaunchResult launch = workspace.launchApplication(m_scriptEntry);
        QVERIFY2(launch.ok, qPrintable(launch.error));
        m_started.append(launch.pid);
        // The shell makes the file before it writes to it: wait for its text.
        const auto writtenPid = [] {
            QFile pidFile(home() + QStringLiteral("/script.pid"));
            return pidFile.open(QIODevice::ReadOnly) ? pidFile.readAll().trimmed().toLongLong() : 0;
        };
        QTRY_COMPARE_WITH_TIMEOUT(writtenPid(), launch.pid, 30000);

        // Its executable is the shell; the script's path in argv tells it apart.
        QCOMPARE(workspace.runningInstances(id), (QList<RunningApplication>{{id, launch.pid}}));
        QCOMPARE(LinuxWorkspace().runningInstances(id), (QList<RunningApplication>{{id, launch.pid}}));
        QVERIFY(workspace.terminateApplication({id, launch.pid}));
        QTRY_VERIFY(!alive(launch.pid));
        QVERIFY(!workspace.isRunning(id));
    }

    void launchFailures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing") << home() + QStringLiteral("/nothing.desktop");
        QTest::newRow("not an entry") << m_sleeper;
        QTest::newRow("link entry") << appsDir() + QStringLiteral("/fr.dovrekin.test.Link.desktop");
        QTest::newRow("empty") << QString();
    }
    void launchFailures()
    {
        QFETCH(QString, path);
        LinuxWorkspace workspace;
        const LaunchResult result = workspace.launchApplication(path);
        QVERIFY(!result.ok);
        QCOMPARE(result.pid, 0);
        QVERIFY(!result.error.isEmpty());
    }

    void refusedLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)");
        QTest::newRow("data") << QStringLiteral("data:text/html,<b>x</b>");
        QTest::newRow("custom handler") << QStringLiteral("steam://run/10");
        QTest::newRow("ssh") << QStringLiteral("ssh://host");
        QTest::newRow("no host") << QStringLiteral("https:page");
        QTest::newRow("relative") << QStringLiteral("example.org/page");
        QTest::newRow("empty") << QString();
    }
    void refusedLinks()
    {
        QFETCH(QString, link);
        LinuxWorkspace workspace;
        const OpenResult result = workspace.openUrl(QUrl(link));
        QVERIFY(!result.ok);
        QVERIFY(!result.error.isEmpty());
        QString error;
        QVERIFY(LinuxWorkspace::detachedCommand({DetachedStart::Kind::WebLink, link, 5}, &error).isEmpty());
        QVERIFY(!error.isEmpty());
        QTest::qWait(50);
        QVERIFY(openedLines().isEmpty());
    }

    void openUrlWithDefaultHandler_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("https") << QStringLiteral("https://example.org/a?b=c&d='e'");
        QTest::newRow("mailto") << QStringLiteral("mailto:someone@example.org");
    }
    void openUrlWithDefaultHandler()
    {
        QFETCH(QString, link);
        LinuxWorkspace workspace;
        const QUrl url(link);
        const OpenResult result = workspace.openUrl(url);
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.application, QStringLiteral("Velmora Recorder"));
        QTRY_COMPARE(openedLines(), QStringList{url.toString(QUrl::FullyEncoded)});
    }

    void openDocument()
    {
        LinuxWorkspace workspace;
        const OpenResult missing = workspace.openDocument(home() + QStringLiteral("/missing.txt"));
        QVERIFY(!missing.ok);
        QCOMPARE(missing.error, QStringLiteral("File does not exist"));

        const QString path = home() + QStringLiteral("/notes and 'quotes'.txt");
        writeFile(path, "hello\n");
        const OpenResult result = workspace.openDocument(path);
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.application, QStringLiteral("Velmora Recorder"));
        QTRY_COMPARE(openedLines().size(), 1);
        const QString opened = openedLines().first();
        QCOMPARE(opened.startsWith(QLatin1Char('/')) ? opened : QUrl(opened).toLocalFile(), path);
    }

    void showFolderFallsBackToDefaultHandler()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected() && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")))
            QSKIP("a file manager owns org.freedesktop.FileManager1 on this bus");
        LinuxWorkspace workspace;
        const QString folder = home() + QStringLiteral("/Some Folder");
        QDir().mkpath(folder);
        std::optional<OpenResult> outcome;
        workspace.showFolder(folder, [&](const OpenResult &result) { outcome = result; });
        QVERIFY(!outcome); // never called from inside showFolder
        QTRY_VERIFY(outcome.has_value());
        QVERIFY2(outcome->ok, qPrintable(outcome->error));
        QTRY_COMPARE(openedLines().size(), 1);
        const QString opened = openedLines().first();
        QCOMPARE(opened.startsWith(QLatin1Char('/')) ? opened : QUrl(opened).toLocalFile(), folder);

        outcome.reset();
        workspace.showFolder(home() + QStringLiteral("/no such folder"), [&](const OpenResult &r) { outcome = r; });
        QTRY_VERIFY(outcome.has_value());
        QVERIFY(!outcome->ok);
    }

    void showFolderThroughTheFileManagerService()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no session bus (the tests run under dbus-run-session in CI)");
        const QString service = QStringLiteral("org.freedesktop.FileManager1");
        if (bus.interface()->isServiceRegistered(service))
            QSKIP("a file manager owns org.freedesktop.FileManager1 on this bus");
        FakeFileManager manager;
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(service));

        const QString folder = home() + QStringLiteral("/Shown Folder");
        QDir().mkpath(folder);
        LinuxWorkspace workspace;
        std::optional<OpenResult> outcome;
        workspace.showFolder(folder, [&](const OpenResult &result) { outcome = result; });
        QTRY_VERIFY(outcome.has_value());
        QVERIFY(outcome->ok);
        QCOMPARE(manager.shown, QStringList{QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded)});
        QTest::qWait(100);
        QVERIFY(openedLines().isEmpty()); // no fallback

        bus.unregisterService(service);
        bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    }

    void showItemSelectsItThroughTheFileManagerService()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no session bus (the tests run under dbus-run-session in CI)");
        const QString service = QStringLiteral("org.freedesktop.FileManager1");
        if (bus.interface()->isServiceRegistered(service))
            QSKIP("a file manager owns org.freedesktop.FileManager1 on this bus");
        FakeFileManager manager;
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(service));
        const auto unregister = qScopeGuard([&bus, &service] {
            bus.unregisterService(service);
            bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        });

        const QString item = home() + QStringLiteral("/Shown Items/tool #1");
        writeFile(item, "#!/bin/sh\n");
        LinuxWorkspace workspace;
        std::optional<OpenResult> outcome;
        workspace.showItem(item, [&](const OpenResult &result) { outcome = result; });
        QVERIFY(!outcome); // never called from inside showItem
        QTRY_VERIFY(outcome.has_value());
        QVERIFY2(outcome->ok, qPrintable(outcome->error));
        QCOMPARE(manager.selected, QStringList{QUrl::fromLocalFile(item).toString(QUrl::FullyEncoded)});
        QVERIFY(manager.shown.isEmpty());
        QTest::qWait(100);
        QVERIFY(openedLines().isEmpty()); // no fallback
    }

    void showItemFallsBackToOpeningItsFolder()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected() && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")))
            QSKIP("a file manager owns org.freedesktop.FileManager1 on this bus");
        const QString folder = home() + QStringLiteral("/Unselected");
        const QString item = folder + QStringLiteral("/tool");
        writeFile(item, "#!/bin/sh\n");
        LinuxWorkspace workspace;
        std::optional<OpenResult> outcome;
        workspace.showItem(item, [&](const OpenResult &result) { outcome = result; });
        QTRY_VERIFY(outcome.has_value());
        QVERIFY2(outcome->ok, qPrintable(outcome->error));
        QTRY_COMPARE(openedLines().size(), 1);
        const QString opened = openedLines().first();
        QCOMPARE(opened.startsWith(QLatin1Char('/')) ? opened : QUrl(opened).toLocalFile(), folder);

        outcome.reset();
        workspace.showItem(folder + QStringLiteral("/missing"), [&](const OpenResult &r) { outcome = r; });
        QTRY_VERIFY(outcome.has_value());
        QVERIFY(!outcome->ok);
    }

    void detachedCommands_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("target");
        QTest::addColumn<qint64>("delay");
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("sleep");
        const QString doc = home() + QStringLiteral("/Bob's file; rm -rf ~ $(x).txt");
        QTest::newRow("document with shell characters")
            << int(DetachedStart::Kind::Path) << doc << qint64(90) << "open"
            << QUrl::fromLocalFile(doc).toString(QUrl::FullyEncoded) << "90";
        QTest::newRow("path that looks like an option")
            << int(DetachedStart::Kind::Path) << QStringLiteral("/-h") << qint64(0) << "open"
            << QStringLiteral("file:///-h") << "0";
        QTest::newRow("web link") << int(DetachedStart::Kind::WebLink) << QStringLiteral("https://example.org/x?y=1")
                                  << qint64(20) << "open" << QStringLiteral("https://example.org/x?y=1") << "20";
        QTest::newRow("negative delay") << int(DetachedStart::Kind::WebLink) << QStringLiteral("https://example.org")
                                        << qint64(-5) << "open" << QStringLiteral("https://example.org") << "0";
        // A command line is readable by everyone: the link goes without its password.
        QTest::newRow("web link with a password")
            << int(DetachedStart::Kind::WebLink) << QStringLiteral("https://ann:s3cret@example.org/x") << qint64(5)
            << "open" << QStringLiteral("https://ann@example.org/x") << "5";
        QTest::newRow("smb link with a password")
            << int(DetachedStart::Kind::WebLink) << QStringLiteral("smb://WORK;ann:two%20words@nas/share")
            << qint64(0) << "open" << QStringLiteral("smb://WORK;ann@nas/share") << "0";
        QTest::newRow("absurd delay") << int(DetachedStart::Kind::WebLink) << QStringLiteral("https://example.org")
                                      << std::numeric_limits<qint64>::max() << "open"
                                      << QStringLiteral("https://example.org") << QString::number(366LL * 24 * 3600);
        QTest::newRow("application") << int(DetachedStart::Kind::Application) << m_sleeperEntry << qint64(30)
                                     << "launch" << m_sleeperEntry << "30";
    }
    void detachedCommands()
    {
        QFETCH(int, kind);
        QFETCH(QString, target);
        QFETCH(qint64, delay);
        QFETCH(QString, verb);
        QFETCH(QString, argument);
        QFETCH(QString, sleep);
        QString error;
        const QStringList argv =
            LinuxWorkspace::detachedCommand({DetachedStart::Kind(kind), target, delay, false, true}, &error);
        QVERIFY2(!argv.isEmpty(), qPrintable(error));
        QCOMPARE(argv.size(), 7);
        QCOMPARE(argv.at(0), QStringLiteral("/bin/sh"));
        QCOMPARE(argv.at(1), QStringLiteral("-c"));
        // The script is fixed text; the data only ever comes as parameters.
        QCOMPARE(argv.at(2), QStringLiteral("sleep \"$1\" && exec \"$2\" %1 -- \"$3\"").arg(verb));
        QCOMPARE(argv.at(3), QStringLiteral("sh"));
        QCOMPARE(argv.at(4), sleep);
        QVERIFY(argv.at(5).endsWith(QStringLiteral("/gio")));
        QCOMPARE(argv.at(6), argument);
    }

    // The real shell and gio, the recorder as the browser: no process
    // ever shows the password on its command line, and the handler gets
    // the link with the user name.
    void webLinkPasswordsStayOffCommandLines()
    {
        LinuxWorkspace workspace;
        QString error;
        QVERIFY2(workspace.startDetached({DetachedStart::Kind::WebLink, QStringLiteral("https://ann:s3cret@example.org/later"), 1},
                                         &error),
                 qPrintable(error));
        QVERIFY2(workspace.openUrl(QUrl(QStringLiteral("https://ann:s3cret@example.org/now"))).ok, "not opened");
        bool sawTheShell = false;
        QElapsedTimer clock;
        clock.start();
        while (openedLines().size() < 2 && clock.elapsed() < 8000) {
            for (const ProcProcess &p : ProcScanner().ownProcesses()) {
                const QString line = p.arguments.join(QLatin1Char(' '));
                QVERIFY2(!line.contains(QLatin1String("s3cret")), qPrintable(line));
                sawTheShell = sawTheShell || line.contains(QLatin1String("https://ann@example.org/later"));
            }
            QTest::qWait(20);
        }
        QVERIFY(sawTheShell);
        QStringList opened = openedLines();
        opened.sort();
        QCOMPARE(opened, (QStringList{QStringLiteral("https://ann@example.org/later"), QStringLiteral("https://ann@example.org/now")}));
    }

    void detachedRefusals_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("target");
        QTest::newRow("relative path") << int(DetachedStart::Kind::Path) << QStringLiteral("docs/a.txt");
        QTest::newRow("empty path") << int(DetachedStart::Kind::Path) << QString();
        QTest::newRow("missing entry") << int(DetachedStart::Kind::Application) << home() + "/none.desktop";
        QTest::newRow("relative entry") << int(DetachedStart::Kind::Application) << QStringLiteral("a.desktop");
    }
    void detachedRefusals()
    {
        QFETCH(int, kind);
        QFETCH(QString, target);
        QString error;
        LinuxWorkspace workspace;
        QVERIFY(!workspace.startDetached({DetachedStart::Kind(kind), target, 0}, &error));
        QVERIFY(!error.isEmpty());
    }

    void detachedApplicationLaunch()
    {
        LinuxWorkspace workspace;
        QString error;
        QVERIFY2(workspace.startDetached({DetachedStart::Kind::Application,
                                          appsDir() + QStringLiteral("/fr.dovrekin.test.Marker.desktop"), 0},
                                         &error),
                 qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(openedLines(), QStringList{QStringLiteral("launched-by-gio")}, 5000);
    }

    void detachedStartRunsInItsOwnSessionAfterTheDelay()
    {
        const QString path = home() + QStringLiteral("/later.txt");
        writeFile(path, "later\n");
        LinuxWorkspace workspace;
        QString error;
        // Measured from before the start: a busy machine may take longer than the delay to
        // show the waiting shell, but never opens the file before the delay is over.
        QElapsedTimer sinceStart;
        sinceStart.start();
        // A delay long enough that even a busy machine finds the waiting shell before it ends.
        QVERIFY2(workspace.startDetached({DetachedStart::Kind::Path, path, 6}, &error), qPrintable(error));

        // The waiting shell: not our child's session, not our session.
        const QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
        qint64 shellPid = 0;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     for (const ProcProcess &p : ProcScanner().ownProcesses()) {
                                         if (p.arguments.size() == 7 && p.arguments.last() == uri)
                                             shellPid = p.pid;
                                     }
                                     return shellPid > 0;
                                 }()),
                                 5000);
        QVERIFY(::getsid(pid_t(shellPid)) != ::getsid(0));
        QTRY_COMPARE_WITH_TIMEOUT(openedLines().size(), 1, 30000);
        QVERIFY2(sinceStart.elapsed() >= 6000,
                 qPrintable(QStringLiteral("opened after %1 ms, before the delay").arg(sinceStart.elapsed())));
    }
};

VELMORA_TEST_GUILESS_MAIN(TestLinuxWorkspace)
#include "tst_linuxworkspace.moc"
