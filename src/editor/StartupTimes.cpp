#include "StartupTimes.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace StartupTimes {

QList<StartupDelta> sorted(const QList<StartupDelta> &deltas, const QList<LoginItem> &items)
{
    QSet<QUuid> ids;
    for (const LoginItem &item : items)
        ids.insert(item.id);
    QList<StartupDelta> kept;
    for (const StartupDelta &delta : deltas) {
        if (ids.contains(delta.id))
            kept.append(delta);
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

QString csv(const QList<StartupDelta> &sortedDeltas, const QList<LoginItem> &items)
{
    QHash<QUuid, QString> names;
    for (auto it = items.crbegin(); it != items.crend(); ++it)
        names.insert(it->id, it->name); // the first item with an id wins
    QString text = QStringLiteral("Name,Startup Time (ms)\n");
    for (const StartupDelta &delta : sortedDeltas) {
        const auto found = names.constFind(delta.id);
        if (found == names.constEnd())
            continue;
        text += csvName(*found) + QLatin1Char(',') + csvMilliseconds(delta.duration) + QLatin1Char('\n');
    }
    return text;
}

} // namespace StartupTimes
