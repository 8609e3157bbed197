// The run engine's own cost per item, next to dex starting the same items
// from an autostart folder and next to the floor: the same programs started
// and waited for by a plain loop of posix_spawn and waitpid. Also how late
// delayed starts fire on the real clock.
//
// Goal: the engine's overhead per item (run time minus the configured pauses
// and delays, divided by the items) is at most 1.5 times the floor per item.
// Everything happens in a temporary home; nothing touches the real autostart
// folder.

#include <core/Settings.h>
#include <engine/ProcessManager.h>
#include <platform/Journal.h>
#include <platform/UserDefaults.h>
#include <platform/fake/FakeWorkspace.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <support/DesktopServices.h>
#include <support/TestHome.h>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

using namespace std::chrono_literals;

namespace {

constexpr int kItems = 50;
constexpr int kSpeed = 20;
QString s_home;

QString programPath(int i)
{
    return s_home + QStringLiteral("/bin/trivial-%1").arg(i);
}

void writeFixtures()
{
    QDir().mkpath(s_home + QStringLiteral("/bin"));
    const QString autostart = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart");
    QDir().mkpath(autostart);
    for (int i = 0; i < kItems; ++i) {
        QFile program(programPath(i));
        program.open(QIODevice::WriteOnly | QIODevice::Truncate);
        program.write("#!/bin/sh\nexit 0\n");
        program.close();
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile entry(autostart + QStringLiteral("/trivial-%1.desktop").arg(i));
        entry.open(QIODevice::WriteOnly | QIODevice::Truncate);
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Trivial %1\nExec=%2\n")
                        .arg(i)
                        .arg(programPath(i))
                        .toUtf8());
    }
}

// The engine with every service the program gives it (it requires them all).
struct Engine
{
    Engine()
        : defaults(s_home + QStringLiteral("/bench-engine.conf"))
    {
        defaults.setValue(QString(Settings::loginSpeed.key), kSpeed);
        defaults.setValue(QString(Settings::showShellOutputInEditor.key), false);
        defaults.setValue(QString(Settings::timeOutForScript.key), 10);
        ProcessManager::Dependencies deps = desktop.engine(&workspace, &defaults);
        deps.shellOutputDirectory = s_home + QStringLiteral("/tmp");
        manager = std::make_unique<ProcessManager>(deps);
    }

    velmora::test::DesktopServices desktop;
    MonotonicClock &clock = desktop.clock;
    FakeWorkspace workspace; // no application or document is opened here
    UserDefaults defaults;
    std::unique_ptr<ProcessManager> manager;
};

QCoro::Task<> runSet(ProcessManager *manager, LoginSet set, QEventLoop *loop)
{
    std::function<bool()> connected = [] { return true; };
    co_await manager->processItems(set, std::move(connected));
    loop->quit();
}

// One login run of kItems trivial executables, started inside the
// application; the run ends when the last of them has ended.
double engineRunSeconds()
{
    Engine engine;
    LoginSet set;
    for (int i = 0; i < kItems; ++i) {
        LoginItem item;
        item.kind = LoginItemKind::UnixExecutable;
        item.name = QStringLiteral("Trivial %1").arg(i);
        item.path = programPath(i);
        set.loginItems.append(item);
    }
    QEventLoop loop;
    QElapsedTimer timer;
    timer.start();
    runSet(engine.manager.get(), set, &loop);
    loop.exec();
    return timer.nsecsElapsed() / 1e9;
}

double dexSeconds()
{
    QElapsedTimer timer;
    timer.start();
    QProcess dex;
    dex.start(QStringLiteral("dex"), {QStringLiteral("-a")});
    if (!dex.waitForFinished(60000) || dex.exitStatus() != QProcess::NormalExit)
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

// The floor: each program spawned and waited for in turn, nothing else.
double spawnLoopSeconds()
{
    std::vector<QByteArray> paths;
    for (int i = 0; i < kItems; ++i)
        paths.push_back(QFile::encodeName(programPath(i)));
    QElapsedTimer timer;
    timer.start();
    for (const QByteArray &path : paths) {
        char *argv[] = {const_cast<char *>(path.constData()), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, path.constData(), nullptr, nullptr, argv, environ) != 0)
            return -1;
        int status = 0;
        pid_t waited = 0;
        do {
            waited = waitpid(pid, &status, 0);
        } while (waited < 0 && errno == EINTR);
        if (waited != pid)
            return -1;
    }
    return timer.nsecsElapsed() / 1e9;
}

void BM_PosixSpawnFloor(benchmark::State &state)
{
    for (auto _ : state) {
        const double seconds = spawnLoopSeconds();
        if (seconds < 0) {
            state.SkipWithError("posix_spawn or waitpid failed");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["floor_ms_per_item"] = seconds * 1000.0 / kItems;
    }
}
BENCHMARK(BM_PosixSpawnFloor)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EngineRunOverhead(benchmark::State &state)
{
    const double pauses = kItems * (1.0 / kSpeed);
    for (auto _ : state) {
        const double seconds = engineRunSeconds();
        state.SetIterationTime(seconds);
        state.counters["overhead_ms_per_item"] = (seconds - pauses) * 1000.0 / kItems;
    }
}
BENCHMARK(BM_EngineRunOverhead)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DexAutostart(benchmark::State &state)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dex")).isEmpty()) {
        state.SkipWithError("dex is not installed (bench/engine_vs_dex.sh installs it)");
        return;
    }
    for (auto _ : state) {
        const double seconds = dexSeconds();
        if (seconds < 0) {
            state.SkipWithError("dex failed");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["ms_per_item"] = seconds * 1000.0 / kItems;
    }
}
BENCHMARK(BM_DexAutostart)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

QCoro::Task<> delayedOnce(ProcessManager *manager, double delay, MonotonicClock *clock, QList<double> *lateness,
                          int *left, QEventLoop *loop)
{
    const Clock::Duration scheduled = clock->now() + Clock::fromSeconds(delay);
    std::function<QCoro::Task<>()> record = [clock, scheduled, lateness]() -> QCoro::Task<> {
        lateness->append(std::chrono::duration<double, std::micro>(clock->now() - scheduled).count());
        co_return;
    };
    co_await manager->delayedStart(delay, std::move(record));
    if (--*left == 0)
        loop->quit();
}

// How late a delayed start fires after its delay, on the real clock.
void BM_DelayedStartLateness(benchmark::State &state)
{
    for (auto _ : state) {
        Engine engine;
        constexpr int kStarts = 200;
        QList<double> lateness;
        int left = kStarts;
        QEventLoop loop;
        for (int i = 0; i < kStarts; ++i)
            delayedOnce(engine.manager.get(), 0.01 + (i % 50) * 0.01, &engine.clock, &lateness, &left, &loop);
        loop.exec();
        std::sort(lateness.begin(), lateness.end());
        state.counters["p50_us"] = lateness[lateness.size() / 2];
        state.counters["p99_us"] = lateness[(lateness.size() * 99) / 100];
        state.counters["max_us"] = lateness.last();
    }
}
BENCHMARK(BM_DelayedStartLateness)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The temporary home also holds XDG_CONFIG_DIRS, so dex reads no system
    // autostart folder.
    const velmora::test::TestHome home;
    s_home = velmora::test::TestHome::path();
    QDir().mkpath(s_home + QStringLiteral("/tmp"));
    QCoreApplication app(argc, argv);
    Journal::setSink([](const JournalEntry &) {});
    writeFixtures();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
