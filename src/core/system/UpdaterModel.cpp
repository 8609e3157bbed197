/*
 * Wires the update checker to the properties the views read. The constructor does all the setup:
 * it prepares the delegate, settles the feed address, then creates and starts the updater.
 * Afterwards, signals from the delegate and the updater keep the two flags current.
 */
#include "UpdaterModel.h"

#include <core/Settings.h>

#include <core/AppInfo.h>
#include <platform/BuildConfig.h>
#include <platform/UpdateFeed.h>
#include <core/LaunchDetector.h>
#include <core/Log.h>
#include "SoftwareUpdater.h"
#include "UpdateDelegate.h"
#include <platform/UserDefaults.h>

UpdaterModel::UpdaterModel(Options options, QObject *parent)
    : QObject(parent)
    , m_updateDelegate(new UpdateDelegate(this))
{
    UserDefaults *defaults = options.defaults;
    Q_ASSERT(defaults && options.feed);
    // Set before the updater exists, so its first automatic check already meets the block.
    m_updateDelegate->setBlockAutomaticChecks(options.loginLaunch.value_or(LaunchDetector::isLoginLaunch()));
    connect(m_updateDelegate, &UpdateDelegate::updateStatusChanged, this, [this](const UpdateStatus &status) {
        // True for Found alone: the flag falls back to false when the download begins.
        setUpdateAvailable(status.kind == UpdateStatus::Kind::Found);
    });

    const QString address = options.feedUrl.value_or(
        Settings::value(*defaults, Settings::appcastURL));
    // A blank address ends the setup here: updater() stays null and canCheckForUpdates() false,
    // while the delegate exists all the same.
    if (address.trimmed().isEmpty()) {
        VLOG(Info, QStringLiteral("No update feed is configured; update checks are off"));
        return;
    }

    // Takes the feed out of the options; as a child of this object, the updater is deleted with
    // it.
    auto *controller = new SoftwareUpdater(
        QUrl(address.trimmed()), options.currentVersion.isEmpty() ? AppInfo::version() : options.currentVersion,
        std::move(options.feed), defaults, this);
    controller->setDelegate(m_updateDelegate);
    connect(controller, &SoftwareUpdater::canCheckForUpdatesChanged, this, &UpdaterModel::setCanCheckForUpdates);
    controller->start(); // its own failure is logged by the checker
    // Reads the state after the start, so the property does not depend on a change signal having
    // come.
    setCanCheckForUpdates(controller->canCheckForUpdates());

    bool usable = true;
    // A failed start withholds the updater only when automatic checks are on; m_updater then stays
    // null and updaterChanged is not emitted.
    if (Settings::value(*defaults, Settings::updaterAutomaticChecks)) {
        QString error;
        if (!controller->start(&error)) {
            VLOG(Error, QStringLiteral("Failed to initialize the updater: ") + error);
            usable = false;
        }
    }
    if (usable) {
        m_updater = controller;
        Q_EMIT updaterChanged(m_updater);
    }
}

UpdaterModel::~UpdaterModel() = default;

std::optional<AppcastItem> UpdaterModel::foundUpdate() const
{
    return m_updateDelegate->foundItem();
}

void UpdaterModel::setCanCheckForUpdates(bool canCheck)
{
    m_canCheckForUpdates = canCheck;
    Q_EMIT canCheckForUpdatesChanged(canCheck);
}

void UpdaterModel::setUpdateAvailable(bool available)
{
    // Emits on each status report, even when the value is the same as before.
    m_updateAvailable = available;
    Q_EMIT updateAvailableChanged(available);
}
