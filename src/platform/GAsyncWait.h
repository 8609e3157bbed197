#pragma once

#include <gio/gio.h>

#include <coroutine>
#include <utility>

// Awaits one GIO asynchronous call. Start the call with callback() and
// data(), then `co_await wait.result()` for its GAsyncResult (owned by the
// wait). GIO calls back from the main loop, never from inside the call
// that started it.
class GAsyncWait
{
public:
    GAsyncWait() = default;
    GAsyncWait(const GAsyncWait &) = delete;
    GAsyncWait &operator=(const GAsyncWait &) = delete;
    ~GAsyncWait()
    {
        if (m_result)
            g_object_unref(m_result);
    }

    static GAsyncReadyCallback callback() { return &GAsyncWait::done; }
    gpointer data() { return this; }

    // Holds a plain pointer: the awaiter may be copied, the wait must not.
    struct Awaiter
    {
        GAsyncWait *wait;
        bool await_ready() const noexcept { return wait->m_result != nullptr; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { wait->m_waiter = waiter; }
        GAsyncResult *await_resume() const noexcept { return wait->m_result; }
    };
    Awaiter result() { return Awaiter{this}; }

private:
    static void done(GObject *, GAsyncResult *result, gpointer self)
    {
        auto *wait = static_cast<GAsyncWait *>(self);
        wait->m_result = G_ASYNC_RESULT(g_object_ref(result));
        if (std::coroutine_handle<> waiter = std::exchange(wait->m_waiter, {}))
            waiter.resume();
    }

    GAsyncResult *m_result = nullptr;
    std::coroutine_handle<> m_waiter;
};
