/*
 * Checks an update feed on request or by timer and reports whether it announces a newer release.
 * start() must succeed first; until then a check ends as failed. The public triggers differ only
 * in the kind they pass to check(), a coroutine that asks the delegate, fetches the feed, and has
 * Appcast parse it and pick the newest update. It then tells the delegate, sets the timer again
 * and emits checkFinished. The switches, the interval and the time of the last check are kept in
 * UserDefaults, and scheduleNextCheck() works out each wait from them.
 */
#include "SoftwareUpdater.h"

#include <core/Settings.h>

#include <core/AppInfo.h>
#include <core/Log.h>
#include <platform/UpdateFeed.h>
#include <platform/UserDefaults.h>

#include <QPointer>
#include <QScopeGuard>

#include <algorithm>
#include <limits>

SoftwareUpdater::SoftwareUpdater(const QUrl &feedUrl, const QString &currentVersion,
                                 std::unique_ptr<UpdateFeed> feed, UserDefaults *defaults, QObject *parent)
    : QObject(parent)
    , m_feedUrl(feedUrl)
    , m_currentVersion(currentVersion)
    , m_feed(std::move(feed))
    , m_defaults(defaults)
{
    // The timer fires once per wait, because the next due time depends on when the coming check
    // ends. Nothing runs before start(), which sets the first wait.
    m_schedule.setSingleShot(true);
    connect(&m_schedule, &QTimer::timeout, this, &SoftwareUpdater::checkForUpdatesInBackground);
}

SoftwareUpdater::~SoftwareUpdater() = default;

// The pointer is not owned and may be null, as each use tests it. Set it before start(), which may
// ask it about automatic checks.
void SoftwareUpdater::setDelegate(SoftwareUpdaterDelegate *delegate)
{
    m_delegate = delegate;
}

bool SoftwareUpdater::start(QString *error)
{
    // A repeated start reports success without asking for permission or moving the timer again.
    if (m_started)
        return true;
    // A refused address leaves m_started false, so later checks end with NotStartedError and no
    // timer is set.
    if (!UpdateFeed::isAllowedUrl(m_feedUrl)) {
        const QString reason = QStringLiteral("The update feed address is not an http or https address: %1")
                                   .arg(m_feedUrl.toDisplayString());
        VLOG(Error, QStringLiteral("Updater cannot start: ") + reason);
        if (error)
            *error = reason;
        return false;
    }
    m_started = true;
    setCanCheck(!m_checking);
    // The question is raised only while no answer is stored; either choice, on or off, writes the
    // key and ends the asking.
    if (!Settings::contains(*m_defaults, Settings::updaterAutomaticChecks) && m_delegate && m_delegate->shouldAskForAutomaticChecks())
        Q_EMIT automaticChecksPermissionRequested();
    scheduleNextCheck();
    return true;
}

bool SoftwareUpdater::automaticallyChecksForUpdates() const
{
    return Settings::value(*m_defaults, Settings::updaterAutomaticChecks);
}

// The new value is stored before scheduling, because scheduleNextCheck() reads it back: off stops
// the timer, on sets it from the last check.
void SoftwareUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    Settings::setValue(*m_defaults, Settings::updaterAutomaticChecks, on);
    Q_EMIT automaticallyChecksForUpdatesChanged(on);
    scheduleNextCheck();
}

bool SoftwareUpdater::automaticallyDownloadsUpdates() const
{
    return Settings::value(*m_defaults, Settings::updaterAutomaticDownloads);
}

void SoftwareUpdater::setAutomaticallyDownloadsUpdates(bool on)
{
    Settings::setValue(*m_defaults, Settings::updaterAutomaticDownloads, on);
    Q_EMIT automaticallyDownloadsUpdatesChanged(on);
}

double SoftwareUpdater::updateCheckInterval() const
{
    return Settings::value(*m_defaults, Settings::updaterCheckInterval).count();
}

void SoftwareUpdater::setUpdateCheckInterval(double seconds)
{
    // An interval below the minimum is raised to it. The signal carries the value read back from
    // the settings, so listeners see what was stored and not what was asked for.
    Settings::setValue(*m_defaults, Settings::updaterCheckInterval,
                       std::max(Settings::Seconds(seconds), Settings::updaterCheckInterval.minimum));
    Q_EMIT updateCheckIntervalChanged(updateCheckInterval());
    scheduleNextCheck();
}

QDateTime SoftwareUpdater::lastCheckTime() const
{
    return Settings::value(*m_defaults, Settings::updaterLastCheckTime);
}

void SoftwareUpdater::checkForUpdates()
{
    // The returned task is not awaited here; the result reaches listeners through checkFinished.
    check(UpdateCheckKind::UserInitiated);
}

void SoftwareUpdater::checkForUpdatesInBackground()
{
    check(UpdateCheckKind::Background);
}

void SoftwareUpdater::checkForUpdateInformation()
{
    check(UpdateCheckKind::Information);
}

void SoftwareUpdater::setCanCheck(bool canCheck)
{
    m_canCheck = canCheck;
    Q_EMIT canCheckForUpdatesChanged(canCheck);
}

void SoftwareUpdater::scheduleNextCheck()
{
    // Stopping comes before the early return, so switching automatic checks off also cancels a
    // wait already running.
    m_schedule.stop();
    if (!m_started || !automaticallyChecksForUpdates())
        return;
    const QDateTime last = lastCheckTime();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Never checked: a minute after start, so a launch is not slowed by it.
    const auto interval = Settings::value(*m_defaults, Settings::updaterCheckInterval);
    const QDateTime due = last.isValid() ? last + std::chrono::duration_cast<std::chrono::milliseconds>(interval)
                                         : now + std::chrono::duration_cast<std::chrono::milliseconds>(
                                               Settings::updaterCheckInterval.minimum);
    // A due time in the past gives 0, which means a check as soon as the event loop runs. The
    // upper bound keeps the milliseconds within the int that the timer takes, about 24.8 days.
    m_schedule.start(int(std::clamp<qint64>(now.msecsTo(due), 0, std::numeric_limits<int>::max())));
}

// Refused, failed and completed checks all end here, so checkFinished is emitted for them too;
// only a check whose updater was destroyed during the fetch ends without it.
UpdateCheckResult SoftwareUpdater::finish(UpdateCheckKind kind, UpdateCheckResult result)
{
    Q_EMIT checkFinished(kind, result);
    return result;
}

QCoro::Task<UpdateCheckResult> SoftwareUpdater::check(UpdateCheckKind kind)
{
    const auto error = [](int code, const QString &text) {
        return UpdaterError{UpdaterError::checkerDomain(), code, text};
    };
    if (!m_started)
        co_return finish(kind, {UpdateCheckResult::Kind::Failed, std::nullopt,
                                error(UpdaterError::NotStartedError, QStringLiteral("The updater is not started"))});
    // A second request fails at once and leaves the running check alone. If the timer caused it,
    // no wait is lost, since the running check sets the timer again at its end.
    if (m_checking)
        co_return finish(kind, {UpdateCheckResult::Kind::Failed, std::nullopt,
                                error(UpdaterError::CheckInProgressError,
                                      QStringLiteral("An update check is already in progress"))});
    if (m_delegate) {
        if (const auto refusal = m_delegate->allowUpdateCheck(kind)) {
            // No check happened, so the due time has not moved: wait a whole
            // interval before asking again instead of asking at once.
            if (m_schedule.isActive() || kind == UpdateCheckKind::Background)
                m_schedule.start(int(std::min<double>(updateCheckInterval() * 1000, std::numeric_limits<int>::max())));
            co_return finish(kind, {UpdateCheckResult::Kind::Refused, std::nullopt, *refusal});
        }
    }

    m_checking = true;
    setCanCheck(false);
    QPointer<SoftwareUpdater> self(this);
    // However the check ends (also when its task is dropped midway), the checker
    // is free again afterwards; the feed's own deadline bounds the wait.
    const auto release = qScopeGuard([self] {
        if (self && self->m_checking) {
            self->m_checking = false;
            self->setCanCheck(true);
        }
    });
    const UpdateFeedResult fetched = co_await m_feed->fetch(m_feedUrl);
    // The updater may have been destroyed during the fetch. No member may be touched then, so an
    // empty result is returned without a signal.
    if (!self)
        co_return UpdateCheckResult{};
    m_checking = false;
    // The time is stored for a failed fetch as well. scheduleNextCheck() counts from it, so an
    // unreachable feed is tried again after a whole interval and not at once.
    Settings::setValue(*m_defaults, Settings::updaterLastCheckTime, QDateTime::currentDateTimeUtc());

    UpdateCheckResult result;
    if (!fetched.ok) {
        result.error = error(UpdaterError::FeedUnavailableError,
                             QStringLiteral("The update feed could not be read: ") + fetched.error);
    } else {
        QString parseError;
        const auto items = Appcast::parse(fetched.data, &parseError);
        if (!items) {
            result.error = error(UpdaterError::FeedUnreadableError, parseError);
        } else if (const auto update = Appcast::newestUpdate(*items, m_currentVersion)) {
            result.kind = UpdateCheckResult::Kind::UpdateFound;
            result.item = update;
        } else {
            // NoUpdate carries an error as well, because its text is what the delegate gets.
            // Running "1.2.0" against a feed with "1.1" and "1.2.0" ends here, as neither is
            // newer.
            result.kind = UpdateCheckResult::Kind::NoUpdate;
            result.error = error(UpdaterError::NoUpdateError,
                                 QStringLiteral("You're up to date: %1 %2 is the newest version available.")
                                     .arg(AppInfo::appName(), m_currentVersion));
        }
    }
    if (result.kind != UpdateCheckResult::Kind::UpdateFound && result.kind != UpdateCheckResult::Kind::NoUpdate)
        VLOG(Error, QStringLiteral("Update check failed: ") + result.error.description);
    // noUpdateFound() also receives the failures, so a delegate has to tell them apart by the
    // error's code.
    if (m_delegate) {
        if (result.kind == UpdateCheckResult::Kind::UpdateFound)
            m_delegate->updateFound(*result.item);
        else
            m_delegate->noUpdateFound(result.error);
    }
    // Checking is allowed again and the next wait is set before checkFinished goes out, so its
    // listeners find both up to date.
    setCanCheck(true);
    scheduleNextCheck();
    co_return finish(kind, result);
}
