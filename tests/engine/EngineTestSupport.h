#pragma once

// Fakes and helpers shared by the engine's tests: a log sink that records
// lines with the virtual time they were written at, and scripted stand-ins
// for the bridge, the in-app runner, the volume service and the file
// look-ups.

#include <core/Settings.h>
#include <engine/GlobalCounter.h>
#include <engine/ProcessManager.h>
#include <engine/RunServices.h>

#include <core/Log.h>
#include <platform/FileProbe.h>
#include <platform/Journal.h>
#include <platform/UserDefaults.h>
#include <platform/fake/FakeProcessRunner.h>
#include <platform/fake/FakeWorkspace.h>
#include <platform/fake/VirtualClock.h>

#include <support/TestHome.h>

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <memory>

namespace enginetest {

using namespace std::chrono_literals;

inline qint64 ms(Clock::Duration d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

struct LogLine
{
    qint64 atMs = 0; // virtual time since the capture began
    int priority = 0;
    QString text;
};

// Records every log line through the journal's test sink.
class LogCapture
{
public:
    explicit LogCapture(Clock *clock)
        : m_clock(clock)
        , m_origin(clock->now())
    {
        Journal::setSink([this](const JournalEntry &entry) {
            static const QRegularExpression prefix(QStringLiteral("^.*?\\[\\d+\\] "));
            QString text = entry.message;
            const auto match = prefix.match(text);
            if (match.hasMatch())
                text = text.mid(match.capturedLength());
            lines.append(LogLine{ms(m_clock->now() - m_origin), entry.priority, text});
        });
    }
    ~LogCapture() { Journal::setSink({}); }

    QStringList texts() const
    {
        QStringList out;
        for (const LogLine &line : lines)
            out << line.text;
        return out;
    }
    QStringList matching(const QString &needle) const
    {
        QStringList out;
        for (const LogLine &line : lines)
            if (line.text.contains(needle))
                out << line.text;
        return out;
    }
    // Virtual time of the first line containing `needle`, -1 when none.
    qint64 timeOf(const QString &needle) const
    {
        for (const LogLine &line : lines)
            if (line.text.contains(needle))
                return line.atMs;
        return -1;
    }
    int indexOf(const QString &needle) const
    {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].text.contains(needle))
                return i;
        return -1;
    }
    int priorityOf(const QString &needle) const
    {
        for (const LogLine &line : lines)
            if (line.text.contains(needle))
                return line.priority;
        return -1;
    }

    QList<LogLine> lines;

private:
    Clock *m_clock;
    Clock::Duration m_origin;
};

// Scripts, AppleScripts and Terminal runs that take virtual time.
class FakeBridge : public ScriptBridge
{
public:
    explicit FakeBridge(Clock *clock)
        : m_clock(clock)
    {
    }

    QCoro::Task<ScriptResult> runScriptFile(QString path, Settings::Seconds timeout) override
    {
        const double timeoutSeconds = timeout.count();
        scriptCalls << path;
        timeouts << timeoutSeconds;
        const Clock::Duration takes = scriptDuration.value(path, 0ms);
        co_await m_clock->sleep(std::min(takes, Clock::fromSeconds(timeoutSeconds)));
        if (takes > Clock::fromSeconds(timeoutSeconds))
            co_return ScriptResult{ScriptResult::Outcome::TimedOut, {}, {}, {}};
        co_return scriptResults.value(path, ScriptResult{ScriptResult::Outcome::Ran, QStringLiteral("ok"), {}, {}});
    }
    QCoro::Task<ScriptResult> runAppleScriptFile(QString path, Settings::Seconds) override
    {
        appleScriptCalls << path;
        co_await m_clock->sleep(appleScriptDuration.value(path, 0ms), stop);
        appleScriptsEnded << path;
        co_return appleScriptResults.value(path, ScriptResult{ScriptResult::Outcome::Ran, {}, {}, {}});
    }
    QCoro::Task<> runInTerminal(QString path, QString arguments) override
    {
        terminalCalls << (path + QLatin1Char('|') + arguments);
        co_await m_clock->sleep(terminalDuration);
    }

    QHash<QString, Clock::Duration> scriptDuration;
    QHash<QString, ScriptResult> scriptResults;
    QHash<QString, Clock::Duration> appleScriptDuration;
    QHash<QString, ScriptResult> appleScriptResults;
    Clock::Duration terminalDuration = 300ms;
    QStringList scriptCalls;
    QList<double> timeouts;
    QStringList appleScriptCalls;
    QStringList appleScriptsEnded;
    QStringList terminalCalls;
    CancelToken stop; // ends every call still going on

private:
    Clock *m_clock;
};

// In-app runs that take virtual time; `hangs` never returns at all.
struct FakeInAppScript
{
    Clock::Duration takes = 100ms;
    bool hangs = false;
    InAppRunner::Result result{true, QString(), 0, QString()};
    QStringList started;
    CancelToken stop; // ends every run still going on
};

class FakeInAppRunner : public InAppRunner
{
public:
    FakeInAppRunner(Clock *clock, FakeInAppScript *script)
        : m_clock(clock)
        , m_script(script)
    {
    }
    QCoro::Task<Result> run(LoginItem item, Settings::Seconds timeout) override
    {
        const double timeoutSeconds = timeout.count();
        m_script->started << item.name;
        if (m_script->hangs) {
            co_await m_clock->sleep(Clock::maxDuration(), m_script->stop);
            co_return Result{};
        }
        if (m_script->takes > Clock::fromSeconds(timeoutSeconds)) {
            co_await m_clock->sleep(Clock::fromSeconds(timeoutSeconds));
            co_return Result{false, {}, 1, ShellManagerInAppRunner::timeoutMessage(timeout)};
        }
        co_await m_clock->sleep(m_script->takes);
        co_return m_script->result;
    }

private:
    Clock *m_clock;
    FakeInAppScript *m_script;
};

class FakeVolumes : public VolumeService
{
public:
    explicit FakeVolumes(Clock *clock)
        : m_clock(clock)
    {
    }
    QCoro::Task<bool> isVolumeMounted(QString volumeName) override
    {
        checks << volumeName;
        co_return mounted.contains(volumeName);
    }
    QCoro::Task<MountResult> mountVolume(QString address, double) override
    {
        mounts << address;
        co_await m_clock->sleep(mountTakes);
        if (!mountSucceeds || mountFailuresLeft > 0) {
            --mountFailuresLeft;
            co_return MountResult{false, QStringLiteral("host unreachable")};
        }
        if (!mountsAs.isEmpty())
            mounted.insert(mountsAs);
        co_return MountResult{true, {}};
    }
    QCoro::Task<> unmountVolume(QString volumeName) override
    {
        unmounts << volumeName;
        mounted.remove(volumeName);
        co_return;
    }

    QSet<QString> mounted;
    QString mountsAs; // the volume name a successful mount adds
    bool mountSucceeds = true;
    int mountFailuresLeft = 0; // attempts that fail before the mounts succeed
    Clock::Duration mountTakes = 200ms;
    QStringList checks;
    QStringList mounts;
    QStringList unmounts;

private:
    Clock *m_clock;
};

// File look-ups on the virtual clock. A look-up answers what the file is
// (the tests' files lie in the temporary home: stat() here is quick) when the
// clock next moves on, or `takes` later for a path listed there; a path in
// `stalled` never answers. The deadline falls on the virtual clock as well.
class FakeFileLookup : public FileLookup
{
public:
    explicit FakeFileLookup(Clock *clock)
        : m_clock(clock)
    {
    }
    QCoro::Task<std::optional<FileStatus>> status(QString path, std::chrono::milliseconds deadline) override
    {
        asked << path;
        const FileStatus answer = FileProbe::status(path);
        const Clock::Duration answersAfter = stalled.contains(path) ? Clock::maxDuration() : takes.value(path, 0ms);
        if (answersAfter > deadline) {
            co_await m_clock->sleep(deadline);
            co_return std::nullopt;
        }
        co_await m_clock->sleep(answersAfter);
        co_return answer;
    }

    QStringList asked;
    QSet<QString> stalled;
    QHash<QString, Clock::Duration> takes;

private:
    Clock *m_clock;
};

// One engine over fakes, a virtual clock and a settings file of its own.
// Its files are looked up by `files`, or, when a test names another look-up
// (the real one, over a stalled share), by that.
struct Engine
{
    explicit Engine(FileLookup *fileLookup = nullptr)
        : defaults(velmora::test::TestHome::path() + QStringLiteral("/engine-%1.conf").arg(++counterSeq()))
        , counter(&clock)
        , bridge(&clock)
        , volumes(&clock)
        , files(&clock)
        , log(&clock)
    {
        ProcessManager::Dependencies deps;
        deps.clock = &clock;
        deps.workspace = &workspace;
        deps.defaults = &defaults;
        deps.counter = &counter;
        deps.volumes = &volumes;
        deps.processRunner = &runner; // in-app runs go to the fake below
        deps.inAppRunnerFactory = [this] { return std::make_unique<FakeInAppRunner>(&clock, &inApp); };
        deps.fileLookup = fileLookup ? fileLookup : &files;
        deps.shellOutputDirectory = velmora::test::TestHome::path() + QStringLiteral("/tmp");
        QDir().mkpath(deps.shellOutputDirectory);
        manager = std::make_unique<ProcessManager>(deps);
        manager->setSystemBridge(&bridge);
        origin = clock.now();
    }
    ~Engine()
    {
        // Let the engine's tasks (hide tasks, mount retries, launch polls)
        // end before it goes away; the seconds counter never ends.
        clock.runUntilIdle(30s);
        // Calls that hang on purpose end now, while the engine still exists.
        bridge.stop.cancel();
        inApp.stop.cancel();
        clock.advance(0ms);
        manager.reset();
    }

    static int &counterSeq()
    {
        static int n = 0;
        return n;
    }

    qint64 elapsedMs() const { return ms(clock.now() - origin); }

    // Runs the set to its end on the virtual clock; returns the virtual
    // milliseconds the run took.
    qint64 run(const LoginSet &set, bool connected = true)
    {
        bool finished = false;
        const auto start = clock.now();
        runInto(set, connected, &finished);
        for (int guard = 0; !finished && guard < 100000; ++guard) {
            if (!clock.nextDeadline()) {
                VirtualClock::settle();
                if (!finished && !clock.nextDeadline())
                    break;
                continue;
            }
            clock.advanceTo(*clock.nextDeadline());
        }
        VirtualClock::settle();
        return finished ? ms(clock.now() - start) : -1;
    }

    QCoro::Task<> runInto(LoginSet set, bool connected, bool *finished)
    {
        // A named function: GCC 12 mishandles temporaries inside co_await.
        std::function<bool()> isConnected = [this, connected] { return connected || connectAt(); };
        co_await manager->processItems(set, std::move(isConnected));
        *finished = true;
    }

    // Network that comes up at a virtual time (ms since origin); -1: never.
    qint64 networkUpAtMs = -1;
    bool connectAt() const { return networkUpAtMs >= 0 && elapsedMs() >= networkUpAtMs; }

    VirtualClock clock;
    FakeWorkspace workspace;
    UserDefaults defaults;
    GlobalCounter counter;
    FakeBridge bridge;
    FakeVolumes volumes;
    FakeProcessRunner runner;
    FakeInAppScript inApp;
    FakeFileLookup files;
    LogCapture log;
    std::unique_ptr<ProcessManager> manager;
    Clock::Duration origin{};
};

inline LoginItem makeItem(LoginItemKind kind, const QString &name, const QString &path = {}, double delay = 0)
{
    LoginItem item;
    item.kind = kind;
    item.name = name;
    item.path = path;
    item.delay = delay;
    return item;
}

inline LoginSet makeSet(const QList<LoginItem> &items)
{
    LoginSet set;
    set.name = QStringLiteral("Test");
    set.loginItems = items;
    return set;
}

// An empty file in the temporary home, for items whose path must exist.
inline QString touch(const QString &name)
{
    const QString path = velmora::test::TestHome::path() + QStringLiteral("/files/") + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    return path;
}

// An application item whose desktop entry exists.
inline LoginItem app(const QString &name, double delay = 0)
{
    LoginItem item = makeItem(LoginItemKind::Application, name, touch(name + QStringLiteral(".desktop")), delay);
    item.bundleIdentifier = QStringLiteral("org.test.") + name;
    return item;
}

} // namespace enginetest
