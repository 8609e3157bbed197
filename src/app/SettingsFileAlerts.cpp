/*
 * Turns a failed save of the settings into a warning for the user. Each kind of failure is told
 * once in this object's life, so a save that keeps failing does not bring up the same alert again.
 */
#include "SettingsFileAlerts.h"

#include <core/AppInfo.h>
#include <platform/AlertPresenter.h>

SettingsFileAlerts::SettingsFileAlerts(UserDefaults *defaults, AlertPresenter *presenter, QObject *parent)
    : QObject(parent)
    , m_presenter(presenter)
{
    if (defaults)
        connect(defaults, &UserDefaults::saveFailed, this, &SettingsFileAlerts::tell);
}

void SettingsFileAlerts::tell(UserDefaults::SaveFailure cause, const QString &reason)
{
    // Without a presenter the cause is not marked as told.
    if (!m_presenter || m_told.contains(int(cause)))
        return;
    m_told.insert(int(cause));
    const QString appName = AppInfo::appName();
    AlertRequest alert;
    alert.caption = tr("Settings File");
    alert.warning = true;
    alert.selectableText = true;
    alert.title = tr("Your settings could not be saved");
    // Both texts go in with one arg() call, so a "%1" inside `reason` stays as it is.
    alert.message = tr("%1: %2.").arg(tr("Saving the settings failed"), reason);
    alert.message += QLatin1Char(' ')
        + (cause == UserDefaults::SaveFailure::LockNotRegular
               ? tr("%1 keeps them until it quits and saves them once that is gone.").arg(appName)
               : tr("%1 keeps them until it quits and tries again at the next change.").arg(appName));
    m_presenter->present(alert, {});
}
