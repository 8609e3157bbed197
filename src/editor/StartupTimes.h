#pragma once

#include <core/LoginModel.h>

#include <QList>
#include <QString>

// The figures of the startup-times sheet and their CSV form.
namespace StartupTimes {

// The durations of items still in the set, slowest first; equal durations
// keep the order the run recorded them in.
QList<StartupDelta> sorted(const QList<StartupDelta> &deltas, const QList<LoginItem> &items);

// One CSV field for a name: quoted, quotes doubled, and a leading =, +, -,
// @, tab or carriage return defused with an apostrophe so spreadsheets show
// the text instead of running it as a formula.
QString csvName(const QString &name);
// Whole milliseconds, half away from zero; empty for a value that is not a
// finite number within range.
QString csvMilliseconds(double duration);

// "Name,Startup Time (ms)" and one line per duration whose item exists,
// every line ending in LF.
QString csv(const QList<StartupDelta> &sortedDeltas, const QList<LoginItem> &items);

} // namespace StartupTimes
