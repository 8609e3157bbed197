#pragma once

#include <QObject>

#include <functional>

class Clock;

// The Login window's countdown: counts whole seconds down on a one-second
// timer of the injected clock and runs an action once when it reaches zero.
// GUI thread only. Destroying the manager ends the count without the action.
class TimeoutManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int remainingSeconds READ remainingSeconds NOTIFY remainingSecondsChanged)

public:
    explicit TimeoutManager(Clock *clock, QObject *parent = nullptr);
    ~TimeoutManager() override;

    int remainingSeconds() const { return m_remainingSeconds; }
    // True while a countdown runs (the timer exists).
    bool isCounting() const { return m_counting; }

    // Starts counting `seconds` down, replacing a running countdown. The action
    // runs once, after the tick that reached zero has returned; a count of 0
    // runs it at the first tick.
    void start(int seconds, std::function<void()> onTimeout);
    // One step of the count; called by the timer.
    void tick(const std::function<void()> &onTimeout);
    // Ends the countdown; the action does not run.
    void stop();

Q_SIGNALS:
    void remainingSecondsChanged(int remainingSeconds);

private:
    void setRemainingSeconds(int value);
    void schedule();

    Clock *m_clock;
    int m_remainingSeconds = 0;
    bool m_counting = false;
    int m_timerId = 0;
    quint64 m_generation = 0; // a replaced countdown's pending tick does nothing
    std::function<void()> m_onTimeout;
};
