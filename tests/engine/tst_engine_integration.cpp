// The engine against real processes: scripts, executables and desktop
// entries in the temporary home that append to a record file when they run.
#include <engine/GlobalCounter.h>
#include <core/Settings.h>
#include <engine/ProcessManager.h>
#include <engine/RunnerScriptBridge.h>
#include <engine/VolumeManager.h>
#include <platform/GioVolumeMounter.h>
#include <support/TestHome.h>

#include <core/DefaultsCoding.h>
#include <core/ItemRecords.h>
#include <platform/LinuxProcessRunner.h>
#include <platform/LinuxWorkspace.h>
#include <platform/UserDefaults.h>

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>

#include <signal.h>

using namespace std::chrono_literals;

namespace {

QString home()
{
    return velmora::test::TestHome::path();
}

QString recordFile()
{
    return home() + QStringLiteral("/ran.log");
}

QString writeExecutable(const QString &name, const QString &body)
{
    const QString path = home() + QStringLiteral("/bin/") + name;
    QDir().mkpath(home() + QStringLiteral("/bin"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(body.toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QString startFile(const QString &tag)
{
    return home() + QStringLiteral("/started/") + tag;
}

// A program that appends "<tag> <args...>" to the record file, and keeps
// when it was started (the kernel's clock ticks since boot, set at the
// fork): two processes write their lines in whatever order the machine
// lets them run, but are forked in the order the run starts them.
QString recorder(const QString &name, const QString &tag, const QString &extra = {})
{
    QDir().mkpath(home() + QStringLiteral("/started"));
    // Fields after the command's name, which may hold blanks; the 20th is the start.
    return writeExecutable(name, QStringLiteral("#!/bin/sh\nsed 's/.*) //' /proc/$$/stat | cut -d' ' -f20 > \"%4\"\n"
                                                "echo \"%1 $*\" >> \"%2\"\n%3")
                                     .arg(tag, recordFile(), extra, startFile(tag)));
}

// When the program with this tag was forked, in clock ticks (-1: never).
qint64 startedAt(const QString &tag)
{
    QFile file(startFile(tag));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const qint64 ticks = file.readAll().trimmed().toLongLong(&ok);
    return ok ? ticks : -1;
}

QString desktopEntry(const QString &id, const QString &program)
{
    const QString dir = home() + QStringLiteral("/entries");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + id + QStringLiteral(".desktop");
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=\"%2\"\n").arg(id, program).toUtf8());
    return path;
}

QStringList recorded()
{
    QFile file(recordFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

LoginItem item(LoginItemKind kind, const QString &name, const QString &path, double delay = 0)
{
    LoginItem i;
    i.kind = kind;
    i.name = name;
    i.path = path;
    i.delay = delay;
    return i;
}

QCoro::Task<> runSet(ProcessManager *manager, LoginSet set, bool *done)
{
    std::function<bool()> connected = [] { return true; };
    co_await manager->processItems(set, std::move(connected));
    *done = true;
}

} // namespace

class TestEngineIntegration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void realRunStartsEverythingInOrder()
    {
        MonotonicClock clock;
        LinuxWorkspace workspace;
        LinuxProcessRunner runner;
        RunnerScriptBridge bridge(&runner);
        UserDefaults defaults(home() + QStringLiteral("/integration.conf"));
        defaults.setValue(QString(Settings::loginSpeed.key), 20);
        // Long enough that, on a slow machine too, a quick script ends within it
        // and the run reaches its end while the stubborn one still runs.
        defaults.setValue(QString(Settings::timeOutForScript.key), 3);
        defaults.setValue(QString(Settings::maxWaitingTime.key), 3);
        defaults.setValue(QString(Settings::showShellOutputInEditor.key), false);
        GlobalCounter counter(&clock);
        VolumeManager volumes(std::make_shared<GioVolumeMounter>(), &clock);
        ProcessManager::Dependencies deps;
        deps.clock = &clock;
        deps.workspace = &workspace;
        deps.defaults = &defaults;
        deps.counter = &counter;
        deps.volumes = &volumes;
        deps.processRunner = &runner;
        deps.shellOutputDirectory = home() + QStringLiteral("/tmp");
        QDir().mkpath(deps.shellOutputDirectory);
        ProcessManager manager(deps);
        manager.setSystemBridge(&bridge);

        // The path has a blank and a quote: it is run as a file, never as shell text.
        const LoginItem script = item(LoginItemKind::Script, QStringLiteral("Script"),
                                      recorder(QStringLiteral("bob's script.sh"), QStringLiteral("script"),
                                               QStringLiteral("echo done\n")));
        const LoginItem slowScript = item(LoginItemKind::Script, QStringLiteral("Slow"),
                                          recorder(QStringLiteral("slow.sh"), QStringLiteral("slow"),
                                                   QStringLiteral("sleep 60\n")));
        LoginItem tool = item(LoginItemKind::UnixExecutable, QStringLiteral("Tool"),
                              recorder(QStringLiteral("tool"), QStringLiteral("tool")));
        DefaultsCoding::saveObject(defaults, UnixExec{QStringLiteral("-a  -b"), true}, ItemRecords::unixExecKey(tool.id));
        // Ignores SIGTERM: must be killed after its time-out and a grace.
        const LoginItem stubborn = item(LoginItemKind::UnixExecutable, QStringLiteral("Stubborn"),
                                        recorder(QStringLiteral("stubborn"), QStringLiteral("stubborn"),
                                                 QStringLiteral("echo $$ > \"%1/stubborn.pid\"\ntrap '' TERM\nsleep 30\n").arg(home())));
        const QString appProgram = recorder(QStringLiteral("app"), QStringLiteral("app"), QStringLiteral("exec sleep 8\n"));
        LoginItem app = item(LoginItemKind::Application, QStringLiteral("App"),
                             desktopEntry(QStringLiteral("org.velmora.TestApp"), appProgram));
        app.bundleIdentifier = QStringLiteral("org.velmora.TestApp");
        LoginItem delayedApp = item(LoginItemKind::Application, QStringLiteral("Later"),
                                    desktopEntry(QStringLiteral("org.velmora.LaterApp"),
                                                 recorder(QStringLiteral("later"), QStringLiteral("later"),
                                                          QStringLiteral("exec sleep 8\n"))),
                                    1);
        const LoginItem delayedTool = item(LoginItemKind::UnixExecutable, QStringLiteral("DelayedTool"),
                                           recorder(QStringLiteral("delayed"), QStringLiteral("delayed")), 0.5);
        LoginItem skipped = item(LoginItemKind::Script, QStringLiteral("Skipped"), recorder(QStringLiteral("skipped"), QStringLiteral("skipped")));
        skipped.skip = true;

        LoginSet set;
        set.name = QStringLiteral("Integration");
        set.loginItems = {script, slowScript, tool, stubborn, app, delayedApp, delayedTool, skipped};

        QList<ProcessState> states;
        connect(&manager, &ProcessManager::processStateChanged, this, [&](ProcessState s) { states << s; });
        QElapsedTimer timer;
        timer.start();
        bool done = false;
        runSet(&manager, set, &done);
        QTRY_VERIFY_WITH_TIMEOUT(done, 50000);
        const qint64 took = timer.elapsed();

        QCOMPARE(states.first(), ProcessState::Busy);
        QVERIFY(states.contains(ProcessState::RunningScript));
        QCOMPARE(states.last(), ProcessState::Done);
        // The stubborn one ran into its 3 s time-out and was killed 1 s later;
        // the slow script (60 s) did not hold the run.
        QVERIFY2(took < 50000, qPrintable(QString::number(took)));

        const QStringList lines = recorded();
        QVERIFY(lines.contains(QStringLiteral("script ")));
        // The first item was started first: 50 ms, five ticks, before the next.
        const qint64 first = startedAt(QStringLiteral("script"));
        QVERIFY(first > 0);
        for (const QString &tag : {QStringLiteral("slow"), QStringLiteral("tool"), QStringLiteral("stubborn")}) {
            const qint64 later = startedAt(tag);
            QVERIFY2(later > first, qPrintable(QStringLiteral("%1 at %2, the first at %3").arg(tag).arg(later).arg(first)));
        }
        QVERIFY(lines.contains(QStringLiteral("tool -a -b")));
        QVERIFY(lines.contains(QStringLiteral("stubborn ")));
        QVERIFY(lines.contains(QStringLiteral("app ")));
        QVERIFY(lines.contains(QStringLiteral("later ")));
        QVERIFY(lines.contains(QStringLiteral("delayed ")));
        QVERIFY(!lines.contains(QStringLiteral("skipped ")));
        QVERIFY(lines.indexOf(QStringLiteral("app ")) < lines.indexOf(QStringLiteral("later ")));

        QFile pidFile(home() + QStringLiteral("/stubborn.pid"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const pid_t stubbornPid = pid_t(pidFile.readAll().trimmed().toLongLong());
        QVERIFY(stubbornPid > 0);
        QTRY_VERIFY_WITH_TIMEOUT(::kill(stubbornPid, 0) != 0, 30000);

        // Stored durations: the successful script and the two launches.
        const auto stored = DefaultsCoding::loadObject<QList<StartupDelta>>(defaults, ItemRecords::durationsKey(set.id));
        QVERIFY(stored);
        QSet<QUuid> ids;
        for (const StartupDelta &delta : *stored) {
            ids.insert(delta.id);
            QVERIFY(delta.duration >= 0);
        }
        QVERIFY(ids.contains(script.id));
        QVERIFY(ids.contains(app.id));
        QVERIFY(ids.contains(delayedApp.id));
        QVERIFY(!ids.contains(slowScript.id));

        QCOMPARE(manager.processInfoContainers().size(), 7);
        QVERIFY(manager.userStartedUnixExecRunning().isEmpty());
        QVERIFY(workspace.isRunning(app.bundleIdentifier));

        // Stop all ends the applications it started.
        bool stopped = false;
        [](ProcessManager *m, QList<LoginItem> items, bool *out) -> QCoro::Task<> {
            co_await m->stop(items);
            *out = true;
        }(&manager, set.loginItems, &stopped);
        QTRY_VERIFY(stopped);
        QTRY_VERIFY_WITH_TIMEOUT(!workspace.isRunning(app.bundleIdentifier), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!workspace.isRunning(QStringLiteral("org.velmora.LaterApp")), 30000);
    }
};

VELMORA_TEST_GUILESS_MAIN(TestEngineIntegration)
#include "tst_engine_integration.moc"
