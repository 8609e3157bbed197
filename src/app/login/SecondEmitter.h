#pragma once

#include <QObject>

class Clock;

// A one-second heartbeat on the injected clock. The run view and every tile
// own one, so each ticks on its own. It starts ticking when created and stops
// when destroyed.
class SecondEmitter : public QObject
{
    Q_OBJECT
public:
    explicit SecondEmitter(Clock *clock, QObject *parent = nullptr);
    ~SecondEmitter() override;

Q_SIGNALS:
    void tick();

private:
    void schedule();

    Clock *m_clock;
    int m_timerId = 0;
};
