/*
 * Turns a delay into a label and finds its neighbours in a list of allowed values. Both step
 * functions start from syncIndex(), which searches from the end and so needs the list in ascending
 * order.
 */
#include "DelayPicker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace DelayPicker {

QString delayText(double delay)
{
    if (!std::isfinite(delay))
        return QStringLiteral("– secs");
    const bool minutes = delay >= 60;
    // Cut off, not rounded: 59.9 reads "59 secs" and 119 reads "1 min".
    double number = std::trunc(minutes ? delay / 60 : delay);
    // Only a hand-made set file could hold more; keep the text readable.
    number = std::clamp(number, double(std::numeric_limits<qint32>::min()), double(std::numeric_limits<qint32>::max()));
    const qint64 whole = qint64(number);
    QString unit = minutes ? QStringLiteral("min") : QStringLiteral("sec");
    if (whole != 1)
        unit += QLatin1Char('s');
    return QString::number(whole) + QLatin1Char(' ') + unit;
}

int syncIndex(const QList<double> &values, double delay)
{
    for (qsizetype i = values.size() - 1; i >= 0; --i) {
        if (values.at(i) <= delay)
            return int(i);
    }
    return 0;
}

double stepUp(const QList<double> &values, double delay)
{
    if (values.isEmpty())
        return delay;
    int idx = syncIndex(values, delay) + 1;
    if (idx >= values.size())
        idx = int(values.size()) - 1;
    const double next = values.at(idx);
    // With {0, 5, 10} and a delay of 30, the index is held at 2 and the value there is 10, so 30
    // is returned.
    return next < delay ? delay : next;
}

double stepDown(const QList<double> &values, double delay)
{
    if (values.isEmpty())
        return delay;
    int idx = syncIndex(values, delay) - 1;
    // At the first value a further step down stays there.
    if (idx < 0)
        idx = 0;
    return values.at(idx);
}

} // namespace DelayPicker
