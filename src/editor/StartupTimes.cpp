#include "StartupTimes.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace StartupTimes {

QList<StartupDelta> sorted(const QList<StartupDelta> &deltas, const QList<LoginItem> &items,
                           const QList<StartupFailure> &failures)
{
    QSet<QUuid> ids;
    for (const LoginItem &item : items)
        ids.insert(item.id);
    for (const StartupFailure &failure : failures)
        ids.remove(failure.id);
    QList<StartupDelta> kept;
    // From the end: an item's last time is its outcome.
    QSet<QUuid> seen;
    for (auto it = deltas.crbegin(); it != deltas.crend(); ++it) {
        if (ids.contains(it->id) && !seen.contains(it->id)) {
            seen.insert(it->id);
            kept.prepend(*it);
        }
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const StartupDelta &a, const StartupDelta &b) { return a.duration > b.duration; });
    return kept;
}

QString csvName(const QString &name)
{
    QString text = name;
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
    if (rounded < double(std::numeric_limits<qint64>::min()) || rounded >= double(std::numeric_limits<qint64>::max()))
        return {};
    return QString::number(qint64(rounded));
}

QList<StartupFailure> failures(const QList<StartupFailure> &failures, const QList<LoginItem> &items)
{
    QSet<QUuid> ids;
    for (const LoginItem &item : items)
        ids.insert(item.id);
    QList<StartupFailure> kept;
    QSet<QUuid> seen;
    for (auto it = failures.crbegin(); it != failures.crend(); ++it) {
        if (ids.contains(it->id) && !seen.contains(it->id)) {
            seen.insert(it->id);
            kept.prepend(*it);
        }
    }
    return kept;
}

QString failedText(const QString &reason)
{
    return reason.isEmpty() ? QStringLiteral("failed") : QStringLiteral("failed: ") + reason;
}

QString csv(const QList<StartupDelta> &sortedDeltas, const QList<LoginItem> &items,
            const QList<StartupFailure> &failures)
{
    QHash<QUuid, QString> names;
    for (auto it = items.crbegin(); it != items.crend(); ++it)
        names.insert(it->id, it->name); // the first item with an id wins
    QString text = QStringLiteral("Name,Startup Time (ms)\n");
    for (const StartupFailure &failure : failures) {
        const auto found = names.constFind(failure.id);
        if (found == names.constEnd())
            continue;
        // Quoted like a name: the reason is the desktop's text.
        QString reason = failedText(failure.reason);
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
