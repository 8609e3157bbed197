#pragma once

// The shared objects of a Login window on fakes and the virtual clock, and a
// capture of the log lines written meanwhile.

#include <app/AppDelegate.h>
#include <app/login/LoginView.h>
#include <platform/fake/FakeWorkspace.h>
#include <engine/GlobalCounter.h>
#include <core/LoginsStore.h>
#include <engine/LoginRun.h>
#include <engine/NetworkMonitor.h>
#include <engine/ProcessManager.h>
#include <support/DesktopServices.h>
#include <support/FakeNetwork.h>
#include <support/StoreLogCapture.h>
#include <support/TestHome.h>
#include <platform/UserDefaults.h>
#include <platform/fake/VirtualClock.h>
#include <app/WindowRegistry.h>

#include <core/JsonCoding.h>

#include <QFile>
#include <QStringList>

#include <memory>

// Tests of the views stand in for the engine's own steps of a run.
struct ProcessStateForTests
{
    static void set(ProcessManager &engine, ProcessState state) { engine.setProcessState(state); }
};

namespace logintest {

using namespace std::chrono_literals;

using LogCapture = StoreLogCapture;

inline LoginSet makeSet(const QString &name, const QString &lockedTo = {}, int items = 0)
{
    LoginSet set;
    set.name = name;
    set.lockedTo = lockedTo;
    for (int i = 0; i < items; ++i) {
        LoginItem item;
        item.kind = LoginItemKind::Url;
        item.name = QStringLiteral("%1 link %2").arg(name).arg(i);
        item.path = QStringLiteral("https://example.org/%1").arg(i);
        set.loginItems.append(item);
    }
    return set;
}

struct Fixture
{
    explicit Fixture(bool loginLaunch = true)
        : defaults(velmora::test::TestHome::path() + QStringLiteral("/login-%1.conf").arg(++counter()))
        , store(defaults, clock)
    {
        ProcessManager::Dependencies deps;
        deps.clock = &clock;
        deps.workspace = &workspace;
        deps.defaults = &defaults;
        deps.counter = &globalCounter;
        deps.volumes = &desktop.volumes;
        deps.processRunner = &desktop.runner;
        processManager = std::make_unique<ProcessManager>(deps);

        AppDelegate::Services services;
        services.windows = &windows;
        services.defaults = &defaults;
        services.clock = &clock;
        services.quitApplication = [this] { ++quitCalls; };
        services.trayAvailable = [this] { return trayAvailable; };
        delegate = std::make_unique<AppDelegate>(loginLaunch, services);
        run = std::make_unique<LoginRun>(*processManager, store, network.monitor, clock, defaults);
    }

    static int &counter()
    {
        static int n = 0;
        return n;
    }

    // Stores the sets and selects one (index, or -1 for none).
    void setSets(const QList<LoginSet> &sets, int selected)
    {
        store.setLoginSets(sets);
        store.updateLockMode();
        if (selected >= 0) {
            store.setSelectedIndex(selected);
            store.setSelectedSet(sets.at(selected));
            store.setCancelProcess(false);
        } else {
            store.setSelectedSet(std::nullopt);
        }
    }

    // The sets as the sets file holds them, with no selection stored (a
    // settings file removed or moved aside), read as a start reads them.
    void storeSetsWithoutSelection(const QList<LoginSet> &sets)
    {
        QFile file(LoginsStore::setsFilePath(defaults.filePath()));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(*JsonCoding::encode(sets)) <= 0)
            qFatal("cannot write the sets file");
        file.close();
        defaults.remove(QString(LoginsStore::SelectedSetIndexKey));
        store.reload();
    }

    void advance(Clock::Duration d)
    {
        clock.advance(d);
        VirtualClock::settle();
    }

    // Advances the clock 100 ms at a time, at most `steps` times, until the
    // run's processes are done; when they were (zero: they were not).
    Clock::Duration advanceUntilDone(int steps)
    {
        Clock::Duration doneAt{};
        const QMetaObject::Connection watch =
            QObject::connect(processManager.get(), &ProcessManager::processStateChanged, [&](ProcessState s) {
                if (s == ProcessState::Done)
                    doneAt = clock.now();
            });
        for (int i = 0; i < steps && doneAt == Clock::Duration{}; ++i)
            advance(std::chrono::milliseconds(100));
        QObject::disconnect(watch);
        return doneAt;
    }

    // Opens the Login window through the registry, as the shell does.
    LoginView *openLoginWindow();

    VirtualClock clock;
    FakeWorkspace workspace;
    UserDefaults defaults;
    LoginsStore store;
    GlobalCounter globalCounter{&clock};
    velmora::test::DesktopServices desktop; // volumes and processes, as the program has them
    std::unique_ptr<ProcessManager> processManager;
    velmora::test::FakeNetwork network;
    WindowRegistry windows;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<LoginRun> run;
    bool trayAvailable = true;
    int quitCalls = 0;
};

// A Login window on a fixture's objects, made by the test itself.
struct FixtureLoginView : LoginView
{
    explicit FixtureLoginView(Fixture &f)
        : LoginView(*f.run, *f.processManager, f.store, f.network.monitor, f.defaults, f.clock, f.workspace, *f.delegate,
                    &f.windows, &f.globalCounter)
    {
    }
};

inline LoginView *Fixture::openLoginWindow()
{
    windows.registerWindow(WindowId::Login, [this] { return new FixtureLoginView(*this); });
    return static_cast<LoginView *>(windows.open(WindowId::Login));
}

} // namespace logintest
