#pragma once

#include "Appcast.h"
#include "SoftwareUpdaterDelegate.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <QCoroTask>

#include <memory>

class UpdateFeed;
class UserDefaults;

// The result of one update check.
struct UpdateCheckResult
{
    enum class Kind { UpdateFound, NoUpdate, Failed, Refused };
    Kind kind = Kind::Failed;
    std::optional<AppcastItem> item; // UpdateFound
    UpdaterError error;              // every other kind
};

// Velmora's own update checker: reads the appcast at `feedUrl`, compares the
// newest release with the running version and reports what it found. It
// never downloads or runs anything; an update is announced with its link.
// Its options live in the standard settings under the keys below.
class SoftwareUpdater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates WRITE
                   setAutomaticallyChecksForUpdates NOTIFY automaticallyChecksForUpdatesChanged)
    Q_PROPERTY(bool automaticallyDownloadsUpdates READ automaticallyDownloadsUpdates WRITE
                   setAutomaticallyDownloadsUpdates NOTIFY automaticallyDownloadsUpdatesChanged)
    Q_PROPERTY(double updateCheckInterval READ updateCheckInterval WRITE setUpdateCheckInterval NOTIFY
                   updateCheckIntervalChanged)
    Q_PROPERTY(QUrl feedUrl READ feedUrl CONSTANT)

public:

    SoftwareUpdater(const QUrl &feedUrl, const QString &currentVersion, std::unique_ptr<UpdateFeed> feed,
                    UserDefaults *defaults, QObject *parent = nullptr);
    ~SoftwareUpdater() override;

    // Not owned; asked before every check and told what came of it.
    void setDelegate(SoftwareUpdaterDelegate *delegate);

    // Makes the checker ready; fails (and logs) when the feed address is no
    // http or https address. Starting again is harmless.
    bool start(QString *error = nullptr);
    bool isStarted() const { return m_started; }

    bool canCheckForUpdates() const { return m_canCheck; }
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);
    // Stored for the settings pane; the checker itself never downloads.
    bool automaticallyDownloadsUpdates() const;
    void setAutomaticallyDownloadsUpdates(bool on);
    double updateCheckInterval() const; // seconds
    void setUpdateCheckInterval(double seconds);
    QUrl feedUrl() const { return m_feedUrl; }
    QDateTime lastCheckTime() const;

    // The check the user asked for, a background check and a quiet look.
    void checkForUpdates();
    void checkForUpdatesInBackground();
    void checkForUpdateInformation();
    // One check of the given kind, awaited; also emits checkFinished.
    QCoro::Task<UpdateCheckResult> check(UpdateCheckKind kind);

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);
    void automaticallyChecksForUpdatesChanged(bool on);
    void automaticallyDownloadsUpdatesChanged(bool on);
    void updateCheckIntervalChanged(double seconds);
    void checkFinished(UpdateCheckKind kind, const UpdateCheckResult &result);
    // The user has not decided about automatic checks and may be asked.
    void automaticChecksPermissionRequested();

private:
    void setCanCheck(bool canCheck);
    void scheduleNextCheck();
    UpdateCheckResult finish(UpdateCheckKind kind, UpdateCheckResult result);

    QUrl m_feedUrl;
    QString m_currentVersion;
    std::unique_ptr<UpdateFeed> m_feed;
    UserDefaults *m_defaults;
    SoftwareUpdaterDelegate *m_delegate = nullptr;
    QTimer m_schedule;
    bool m_started = false;
    bool m_checking = false;
    bool m_canCheck = false;
};

Q_DECLARE_METATYPE(UpdateCheckResult)
