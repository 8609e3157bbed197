#pragma once

#include <platform/Clock.h>

#include <QObject>

// Counts whole seconds from the first login run of the process. The run
// starts it; the item tiles read it to know how far the run has got. Each
// step sleeps a full second from its own beginning, so `value` counts
// completed steps rather than reading a clock. Used on the GUI thread only.
class GlobalCounter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double value READ value NOTIFY valueChanged)

public:
    explicit GlobalCounter(Clock *clock, QObject *parent = nullptr);
    ~GlobalCounter() override;

    // The process-wide counter, on a monotonic clock of its own; never released.
    static GlobalCounter &shared();

    double value() const { return m_value; }
    bool isCounting() const { return m_counting; }

    // Starts counting unless the counter already counts; never restarts or
    // resets the count.
    void start();

Q_SIGNALS:
    void valueChanged(double value);

private:
    void scheduleStep();

    Clock *m_clock;
    double m_value = 0;
    bool m_counting = false;
};
