#pragma once

#include <QList>
#include <QString>

// The lock text of a Login Set: "weekdays:" and comma-separated day numbers
// (0 = Sunday), a Wi-Fi network name, or empty for no lock. The text is the
// user's (or an old file's), so parsing is lenient and never throws away
// the text itself: a piece that is no day number is left out of weekdays().
namespace LockText {

QList<qint64> weekdays(const QString &lockText);
// The lock text of these days; empty for none.
QString lockString(const QList<qint64> &days);
bool isWeekdayLock(const QString &lockText);

} // namespace LockText
