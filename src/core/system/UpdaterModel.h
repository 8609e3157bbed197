#pragma once

#include "Appcast.h"
#include <platform/UpdateFeed.h>

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class SoftwareUpdater;
class UpdateDelegate;
class UserDefaults;

// The application's one connection to the update checker, for the life of
// the process. Views read the four properties and call the updater's own
// operations (check now, automatic checks, automatic downloads, interval).
// Without a feed address there is no updater at all.
class UpdaterModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(SoftwareUpdater *updater READ updater NOTIFY updaterChanged)
    Q_PROPERTY(UpdateDelegate *updateDelegate READ updateDelegate CONSTANT)
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateAvailableChanged)

public:
    // The settings key of the feed address; when absent the build's address is used.

    struct Options
    {
        std::unique_ptr<UpdateFeed> feed;     // required
        UserDefaults *defaults = nullptr;     // required
        std::optional<QString> feedUrl;       // none: the setting, else the build's address
        QString currentVersion;               // empty: the running version
        std::optional<bool> loginLaunch;      // none: the launch flag of this process
    };

    explicit UpdaterModel(Options options, QObject *parent = nullptr);
    ~UpdaterModel() override;

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    SoftwareUpdater *updater() const { return m_updater; }
    UpdateDelegate *updateDelegate() const { return m_updateDelegate; }
    bool updateAvailable() const { return m_updateAvailable; }
    // The item of the last update found, with its link; nothing otherwise.
    std::optional<AppcastItem> foundUpdate() const;

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);
    void updaterChanged(SoftwareUpdater *updater);
    void updateAvailableChanged(bool available);

private:
    void setCanCheckForUpdates(bool canCheck);
    void setUpdateAvailable(bool available);

    bool m_canCheckForUpdates = false;
    QPointer<SoftwareUpdater> m_updater;
    UpdateDelegate *m_updateDelegate;
    bool m_updateAvailable = false;
};
