#pragma once

#include <support/ClockedStore.h>
#include <support/TestUpdater.h>

#include <app/AppWindows.h>
#include <platform/UserDefaults.h>
#include <platform/fake/FakeWorkspace.h>
#include <settings/SettingsView.h>

#include <memory>

namespace velmora::test {

// A Settings window on a settings file of its own, with what its view reads
// and writes; the test puts the view into the window as it needs.
struct SettingsOnItsOwn
{
    explicit SettingsOnItsOwn(const QString &settingsFile)
        : defaults(settingsFile)
        , store(defaults)
        , updates(testUpdater(defaults))
        , view(new SettingsView(defaults, store, workspace, *updates))
    {
    }

    UserDefaults defaults;
    RealClockStore store;
    FakeWorkspace workspace;
    std::unique_ptr<UpdaterModel> updates;
    SettingsWindow window;
    SettingsView *view;
};

} // namespace velmora::test
