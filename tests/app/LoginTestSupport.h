#pragma once

// The shared objects of a Login window on fakes and the virtual clock, and a
// capture of the log lines written meanwhile.

#include <app/AppDelegate.h>
#include <platform/fake/FakeLocationAuthorization.h>
#include <platform/fake/FakeNetworkStatus.h>
#include <platform/fake/FakeWifiInfo.h>
#include <platform/fake/FakeWorkspace.h>
#include <engine/GlobalCounter.h>
#include <platform/Journal.h>
#include <core/LoginsStore.h>
#include <engine/LoginRun.h>
#include <engine/NetworkMonitor.h>
#include <engine/ProcessManager.h>
#include <support/DesktopServices.h>
#include <support/TestHome.h>
#include <platform/UserDefaults.h>
#include <platform/fake/VirtualClock.h>
#include <app/WindowRegistry.h>

#include <QRegularExpression>
#include <QStringList>

#include <memory>

// Tests of the views stand in for the engine's own steps of a run.
struct ProcessStateForTests
{
    static void set(ProcessManager &engine, ProcessState state) { engine.setProcessState(state); }
};

namespace logintest {

using namespace std::chrono_literals;

struct LogLine
{
    int priority = 0;
    QString text;
};

class LogCapture
{
public:
    LogCapture()
    {
        Journal::setSink([this](const JournalEntry &entry) {
            static const QRegularExpression prefix(QStringLiteral("^.*?\\[\\d+\\] "));
            QString text = entry.message;
            const auto match = prefix.match(text);
            if (match.hasMatch())
                text = text.mid(match.capturedLength());
            lines.append(LogLine{entry.priority, text});
        });
    }
    ~LogCapture() { Journal::setSink({}); }
    QStringList matching(const QString &needle) const
    {
        QStringList out;
        for (const LogLine &line : lines)
            if (line.text.contains(needle))
                out << line.text;
        return out;
    }
    int priorityOf(const QString &needle) const
    {
        for (const LogLine &line : lines)
            if (line.text.contains(needle))
                return line.priority;
        return -1;
    }
    QList<LogLine> lines;
};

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
        , store(defaults)
    {
        ProcessManager::Dependencies deps;
        deps.clock = &clock;
        deps.workspace = &workspace;
        deps.defaults = &defaults;
        deps.counter = &globalCounter;
        deps.volumes = &desktop.volumes;
        deps.processRunner = &desktop.runner;
        processManager = std::make_unique<ProcessManager>(deps);

        auto status = std::make_unique<FakeNetworkStatus>();
        networkStatus = status.get();
        auto wifiInfo = std::make_unique<FakeWifiInfo>();
        wifi = wifiInfo.get();
        network = std::make_unique<NetworkMonitor>(std::move(status), std::move(wifiInfo),
                                                   std::make_unique<FakeLocationAuthorization>());

        AppDelegate::Services services;
        services.windows = &windows;
        services.defaults = &defaults;
        services.clock = &clock;
        services.quitApplication = [this] { ++quitCalls; };
        services.trayAvailable = [this] { return trayAvailable; };
        delegate = std::make_unique<AppDelegate>(loginLaunch, services);
        run = std::make_unique<LoginRun>(*processManager, store, *network, clock, defaults);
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

    void advance(Clock::Duration d)
    {
        clock.advance(d);
        VirtualClock::settle();
    }

    VirtualClock clock;
    FakeWorkspace workspace;
    UserDefaults defaults;
    LoginsStore store;
    GlobalCounter globalCounter{&clock};
    velmora::test::DesktopServices desktop; // volumes and processes, as the program has them
    std::unique_ptr<ProcessManager> processManager;
    FakeNetworkStatus *networkStatus = nullptr;
    FakeWifiInfo *wifi = nullptr;
    std::unique_ptr<NetworkMonitor> network;
    WindowRegistry windows;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<LoginRun> run;
    bool trayAvailable = true;
    int quitCalls = 0;
};

} // namespace logintest
