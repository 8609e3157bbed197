#pragma once

#include <core/LoginModel.h>

#include <QList>
#include <QString>

// The figures of the startup-times sheet and their CSV form.
namespace StartupTimes {

// The durations of items still in the set, slowest first; equal durations
// keep the order the run recorded them in. An item has one row: records of
// older versions may hold a time for each try of a volume (the last one is
// the outcome) and times beside a failure (the failure is the outcome).
QList<StartupDelta> sorted(const QList<StartupDelta> &deltas, const QList<LoginItem> &items,
                           const QList<StartupFailure> &failures = {});

// One CSV field for a name: quoted, quotes doubled, and a leading =, +, -,
// @, tab or carriage return defused with an apostrophe so spreadsheets show
// the text instead of running it as a formula.
QString csvName(const QString &name);
// Whole milliseconds, half away from zero; empty for a value that is not a
// finite number within range.
QString csvMilliseconds(double duration);

// The failed starts of items still in the set, in the order they failed,
// one an item (the last).
QList<StartupFailure> failures(const QList<StartupFailure> &failures, const QList<LoginItem> &items);

// What the time column says of a failed start: "failed: <reason>".
QString failedText(const QString &reason);

// "Name,Startup Time (ms)", one line per failed start whose item exists
// (its time field quoted: "failed: <reason>"), then one line per duration
// whose item exists, every line ending in LF.
QString csv(const QList<StartupDelta> &sortedDeltas, const QList<LoginItem> &items,
            const QList<StartupFailure> &failures = {});

} // namespace StartupTimes
