/*
 * Turns a failed attempt to open something into a log line and an alert. report() logs first, then
 * presents what failedAlert() builds, provided it was given a presenter.
 */
#include "HandOff.h"

#include "AppInfo.h"
#include "Log.h"

#include <QCoreApplication>

namespace HandOff {

AlertRequest failedAlert(const QString &what, const QString &target, const QString &reason)
{
    AlertRequest alert;
    alert.caption = QCoreApplication::translate("HandOff", "Could Not Open");
    alert.title = QCoreApplication::translate("HandOff", "%1 could not open %2").arg(AppInfo::appName(), what);
    // A reason of nothing but white space counts as none, so the alert does not show a blank
    // explanation.
    const QString why = reason.trimmed().isEmpty()
        ? QCoreApplication::translate("HandOff", "The desktop gave no reason.")
        : reason.trimmed();
    alert.message = QCoreApplication::translate("HandOff", "%1\n\nTo open it another way, copy its location:\n%2")
                        .arg(why, target);
    alert.warning = true;
    alert.selectableText = true;
    return alert;
}

void report(AlertPresenter *alerts, const QString &what, const QString &target, const QString &reason)
{
    VLOG(Error, QStringLiteral("Could not open %1 (%2): %3").arg(what, target, reason));
    // Without a presenter the log line is the only trace of the failure.
    if (alerts)
        alerts->present(failedAlert(what, target, reason), {});
}

} // namespace HandOff
