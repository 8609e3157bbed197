#pragma once

#include <QList>
#include <QString>

// The stepper of an item's delay: it steps through the allowed delays of the
// item's kind (Constants::delayValues) and labels the delay in seconds or
// minutes. Stateless: the position is found from the delay at every step, so
// a delay changed elsewhere is stepped from where it is now.
namespace DelayPicker {

// "0 secs", "1 sec", "59 secs", "1 min", "10 mins". Not finite: "– secs".
QString delayText(double delay);
// The largest index whose value does not exceed `delay`; 0 when none does.
int syncIndex(const QList<double> &values, double delay);
// One step up: the next value of the list. Stepping up never lowers the
// delay: a delay beyond the list's end stays as it is.
double stepUp(const QList<double> &values, double delay);
// One step down: the value before the position of the delay.
double stepDown(const QList<double> &values, double delay);

} // namespace DelayPicker
