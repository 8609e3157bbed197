#pragma once

#include <platform/AlertPresenter.h>

#include <QString>

// What the user asked the desktop to open (a folder, a link, a text file)
// and the desktop could not: every such failure is logged and told in an
// alert that names it, says why and gives the path or link, selectable, so
// that the user can open it another way.
namespace HandOff {

// `what` names the thing for the user ("the log folder"); `target` is its
// path or link; `reason` the desktop's answer.
AlertRequest failedAlert(const QString &what, const QString &target, const QString &reason);

// Logs the failure and, with `alerts`, presents the alert without waiting.
void report(AlertPresenter *alerts, const QString &what, const QString &target, const QString &reason);

} // namespace HandOff
