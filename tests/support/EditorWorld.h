#pragma once

#include <core/AlertFlags.h>
#include <core/AppState.h>
#include <core/IconCache.h>
#include <core/LoginsStore.h>
#include <core/PersistenceManager.h>
#include <core/system/SystemBridge.h>
#include <core/system/SoftwareUpdater.h>
#include <core/system/UpdaterModel.h>
#include <editor/EditorServices.h>
#include <engine/NetworkMonitor.h>
#include <engine/ProcessManager.h>
#include <platform/UserDefaults.h>
#include <platform/fake/FakeAlertPresenter.h>
#include <platform/fake/FakeFileDialogs.h>
#include <platform/fake/FakeUpdateFeed.h>
#include <platform/fake/FakeWorkspace.h>

#include "ClockedStore.h"
#include "DesktopServices.h"
#include "TestHome.h"

#include <QString>

#include <memory>

namespace velmora::test {

// Everything the Editor window is given by the application: the desktop's
// real services in the temporary home, a workspace that starts nothing and
// dialogs that never block. For benchmarks and screenshots of the Editor.
struct EditorWorld
{
    explicit EditorWorld(const QString &settingsFile)
        : defaults(settingsFile)
        , store(defaults)
        , persistence(dialogs)
        , processes(desktop.engine(&workspace, &defaults))
    {
        defaults.setValue(QStringLiteral("_hasSeenIntro"), true);
    }

    static UpdaterModel::Options noUpdateFeed(UserDefaults &defaults)
    {
        UpdaterModel::Options options;
        options.feed = std::make_unique<FakeUpdateFeed>();
        options.defaults = &defaults;
        options.feedUrl = QString();
        options.loginLaunch = false;
        return options;
    }

    DesktopServices desktop;
    UserDefaults defaults;
    FakeWorkspace workspace;
    RealClockStore store;
    FakeFileDialogs dialogs;
    PersistenceManager persistence;
    AlertFlags flags;
    AppState state;
    IconCache icons;
    std::unique_ptr<NetworkMonitor> network = desktop.networkMonitor();
    SystemBridge bridge{desktop.bridge()};
    ProcessManager processes;
    FakeAlertPresenter alerts;
    UpdaterModel updates{noUpdateFeed(defaults)}; // no feed: it never checks
    EditorServices services{
        .store = store,
        .defaults = defaults,
        .appState = state,
        .processes = processes,
        .system = bridge,
        .network = *network,
        .workspace = workspace,
        .icons = icons,
        .updates = updates,
        .persistence = persistence,
        .fileDialogs = dialogs,
        .alerts = alerts,
        // Not the machine's: a share that hangs there holds no benchmark.
        .mountInfoPath = TestHome::fixture(QStringLiteral("mounts/mountinfo-local.txt")),
    };
};

} // namespace velmora::test
