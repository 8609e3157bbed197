/*
 * Reduces the recorded start times and failures of a set to one row per item, and turns those rows
 * into CSV text. lastOfEach() does the reduction for both kinds of row, and csv() joins finished
 * rows to item names by id without sorting or dropping repeats itself. So callers build the
 * failures first, hand them to sorted(), and pass both results to csv(). The functions keep no
 * state between calls.
 */
#include "StartupTimes.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace StartupTimes {

namespace {

// The last row of each item in `ids`, in the order of those rows.
template<typename Row>
QList<Row> lastOfEach(const QList<Row> &rows, const QSet<QUuid> &ids)
{
    QList<Row> kept;
    QSet<QUuid> seen;
    // Going backwards, the first row met for an id is its last record; prepending restores the
    // original order. Rows A1, B1, A2 give B1, A2.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        if (ids.contains(it->id) && !seen.contains(it->id)) {
            seen.insert(it->id);
            kept.prepend(*it);
        }
    }
    return kept;
}

} // namespace

QList<StartupDelta> sorted(const QList<StartupDelta> &deltas, const QList<LoginItem> &items,
                           const QList<StartupFailure> &failures)
{
    QSet<QUuid> ids;
    for (const LoginItem &item : items)
        ids.insert(item.id);
    // An id with a failure loses its times here, so no item appears in both lists.
    for (const StartupFailure &failure : failures)
        ids.remove(failure.id);
    // An item's last time is its outcome.
    QList<StartupDelta> kept = lastOfEach(deltas, ids);
    std::stable_sort(kept.begin(), kept.end(),
                     [](const StartupDelta &a, const StartupDelta &b) { return a.duration > b.duration; });
    return kept;
}

QString csvName(const QString &name)
{
    QString text = name;
    // Quotes are doubled before the outer pair is added, or that pair would be doubled too. The
    // name =A"B becomes "'=A""B".
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (!text.isEmpty() && formulaStarts.contains(text.front()))
        text.prepend(QLatin1Char('\''));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString csvMilliseconds(double duration)
{
    if (!std::isfinite(duration))
        return {};
    const double rounded = std::round(duration); // half away from zero
    // The two bounds differ because double(max) rounds up to 2^63, one more than a qint64 holds,
    // while the minimum, -2^63, is exact. Converting an out-of-range double would be undefined.
    if (rounded < double(std::numeric_limits<qint64>::min()) || rounded >= double(std::numeric_limits<qint64>::max()))
        return {};
    return QString::number(qint64(rounded));
}

QList<StartupFailure> failures(const QList<StartupFailure> &failures, const QList<LoginItem> &items)
{
    QSet<QUuid> ids;
    for (const LoginItem &item : items)
        ids.insert(item.id);
    return lastOfEach(failures, ids);
}

QString failedText(const QString &reason)
{
    return reason.isEmpty() ? QStringLiteral("failed") : QStringLiteral("failed: ") + reason;
}

QString csv(const QList<StartupDelta> &sortedDeltas, const QList<LoginItem> &items,
            const QList<StartupFailure> &failures)
{
    QHash<QUuid, QString> names;
    // insert() replaces an earlier value, which is why the walk runs from the back.
    for (auto it = items.crbegin(); it != items.crend(); ++it)
        names.insert(it->id, it->name); // the first item with an id wins
    QString text = QStringLiteral("Name,Startup Time (ms)\n");
    for (const StartupFailure &failure : failures) {
        const auto found = names.constFind(failure.id);
        if (found == names.constEnd())
            continue;
        // Quoted like a name: the reason is the desktop's text.
        QString reason = failedText(failure.reason);
        // A line break within the reason would spread one record over two lines of the file.
        reason.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text += csvName(*found) + QLatin1Char(',') + csvName(reason) + QLatin1Char('\n');
    }
    for (const StartupDelta &delta : sortedDeltas) {
        const auto found = names.constFind(delta.id);
        if (found == names.constEnd())
            continue;
        text += csvName(*found) + QLatin1Char(',') + csvMilliseconds(delta.duration) + QLatin1Char('\n');
    }
    return text;
}

} // namespace StartupTimes
