#pragma once

// A bound for a test step that a fault could hold for ever on the test's
// own thread (a look-up that enters a share whose look-ups stall): once
// `bound` has passed and the step has not ended, `release` runs on the
// watchdog's thread (it frees the step, say by ending the stalled file
// system) and the watchdog says it fired, so the test fails at once with
// its reason instead of hanging until ctest's time limit.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace velmora::test {

class Watchdog
{
public:
    Watchdog(std::chrono::milliseconds bound, std::function<void()> release)
        : m_thread([this, bound, release = std::move(release)] {
            std::unique_lock lock(m_mutex);
            if (m_ended.wait_for(lock, bound, [this] { return m_done; }))
                return;
            m_fired = true;
            lock.unlock();
            release();
        })
    {
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;
    ~Watchdog() { end(); }

    // The step is over: the watchdog stands down. True when it had fired.
    bool end()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_ended.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_fired;
    }
    bool fired() const
    {
        std::lock_guard lock(m_mutex);
        return m_fired;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    bool m_fired = false;
    std::thread m_thread; // last: starts once the rest is made
};

} // namespace velmora::test
