#pragma once

#include <platform/Clock.h>

#include <QTimer>

#include <map>
#include <optional>

// A clock for tests: time stands still until the test moves it, then every
// timer due on the way fires at its own instant, in deadline order (equal
// deadlines in the order they were started). Between two firings the posted
// Qt events are delivered, so queued calls and resumed coroutines settle
// before time moves on. A 15 s wait thus takes no real time and the order of
// what happens is always the same.
class VirtualClock : public Clock
{
    Q_OBJECT

public:
    explicit VirtualClock(QObject *parent = nullptr);
    ~VirtualClock() override;

    Duration now() const override;
    int singleShot(Duration delay, QObject *context, std::function<void()> fn) override;
    void cancelTimer(int id) override;

    // Moves time forward by `d` (to `t`), firing each timer due on the way.
    void advance(Duration d);
    void advanceTo(Duration t);

    // Fires the next timers one after another until none is left or the next
    // one lies beyond now() + limit. Returns true when no timer is left.
    bool runUntilIdle(Duration limit = maxDuration());

    // Jumps to the next timer whenever the Qt event loop has nothing else to
    // do, so code that awaits sleeps runs to its end under QTRY_VERIFY or an
    // event loop of the test's own.
    void setAutoAdvance(bool on);
    bool autoAdvance() const;

    int pendingCount() const;
    std::optional<Duration> nextDeadline() const;

    // Delivers posted events (and what they post in turn) without moving time.
    static void settle();

Q_SIGNALS:
    void fired(Clock::Duration at);

private:
    struct Entry
    {
        Duration deadline;
        quint64 sequence = 0;
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void()> fn;
    };
    using Key = std::pair<Duration, quint64>;

    bool fireNext(Duration limit);

    Duration m_now{};
    bool m_firing = false;
    quint64 m_sequence = 0;
    int m_nextId = 1;
    std::map<Key, int> m_queue;
    QHash<int, Entry> m_entries;
    QTimer m_autoTimer;
};
