/*
 * Keeps a hand-driven time and its timers in two tables: a queue sorted by deadline and start
 * sequence, and a hash that holds the entry for each id. Starting, cancelling and firing a timer
 * must change both together. Advancing, running until idle and the auto timer all fire through
 * fireNext, which moves the time, runs one callback and lets Qt events settle.
 */
#include "VirtualClock.h"

#include <QCoreApplication>

VirtualClock::VirtualClock(QObject *parent)
    : Clock(parent)
{
    // Starts well away from zero so that "now minus something" stays positive.
    m_now = std::chrono::hours(1000);
    m_autoTimer.setInterval(0);
    connect(&m_autoTimer, &QTimer::timeout, this, [this] {
        // settle() processes events inside a firing, which can bring this timeout round again; no
        // further timer may start until the running one has finished.
        if (m_firing)
            return;
        settle();
        if (!m_queue.empty())
            fireNext(maxDuration());
    });
}

VirtualClock::~VirtualClock() = default;

Clock::Duration VirtualClock::now() const
{
    return m_now;
}

int VirtualClock::singleShot(Duration delay, QObject *context, std::function<void()> fn)
{
    const int id = m_nextId++;
    Entry entry;
    entry.deadline = m_now + std::clamp(delay, Duration::zero(), maxDuration());
    entry.sequence = m_sequence++;
    entry.context = context;
    // A QPointer turns null when its object dies, so this flag tells "no context given" from
    // "context gone".
    entry.hasContext = context != nullptr;
    entry.fn = std::move(fn);
    m_queue.emplace(Key{entry.deadline, entry.sequence}, id);
    m_entries.insert(id, std::move(entry));
    return id;
}

void VirtualClock::cancelTimer(int id)
{
    const auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    m_queue.erase(Key{it->deadline, it->sequence});
    m_entries.erase(it);
}

void VirtualClock::advance(Duration d)
{
    advanceTo(m_now + std::max(d, Duration::zero()));
}

void VirtualClock::advanceTo(Duration t)
{
    settle();
    while (!m_queue.empty() && m_queue.begin()->first.first <= t)
        fireNext(maxDuration());
    // A callback may already have moved the clock beyond `t`; time must not go back.
    if (t > m_now)
        m_now = t;
    settle();
}

bool VirtualClock::runUntilIdle(Duration limit)
{
    // Fixed once, so timers that start new ones cannot push the end along.
    const Duration end = m_now + limit;
    settle();
    while (!m_queue.empty()) {
        if (m_queue.begin()->first.first > end)
            return false;
        fireNext(maxDuration());
    }
    return true;
}

bool VirtualClock::fireNext(Duration limit)
{
    if (m_queue.empty() || m_queue.begin()->first.first > m_now + limit)
        return false;
    const auto first = m_queue.begin();
    const int id = first->second;
    // Out of both tables before the callback runs, as it may start or cancel timers itself.
    m_queue.erase(first);
    Entry entry = m_entries.take(id);
    m_now = std::max(m_now, entry.deadline);
    const bool wasFiring = std::exchange(m_firing, true);
    if (!entry.hasContext || entry.context) {
        entry.fn();
        Q_EMIT fired(m_now);
    }
    settle();
    m_firing = wasFiring;
    return true;
}

void VirtualClock::setAutoAdvance(bool on)
{
    if (on)
        m_autoTimer.start();
    else
        m_autoTimer.stop();
}

bool VirtualClock::autoAdvance() const
{
    return m_autoTimer.isActive();
}

int VirtualClock::pendingCount() const
{
    return int(m_queue.size());
}

std::optional<Clock::Duration> VirtualClock::nextDeadline() const
{
    if (m_queue.empty())
        return std::nullopt;
    return m_queue.begin()->first.first;
}

void VirtualClock::settle()
{
    // A few rounds: a delivered event may post another one.
    for (int round = 0; round < 8; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}
