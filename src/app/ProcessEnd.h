#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// The end of the process, whatever brings it: a quit of Velmora's own, the
// session's end, a signal, the display server going away (Qt's X11 or
// Wayland connection, or the one GTK keeps for the platform theme), a
// teardown that does not end. Every cause enters one ordered path:
//
//   1. what is due (the sets, the settings) is written, within a bound;
//   2. the log says why Velmora ends;
//   3. the file workers get a moment, the log is waited for;
//   4. the process ends: through main's return when all is quiet, else at
//      once (a worker stuck in a share must not meet the teardown of the
//      globals it uses; a toolkit that ends the process itself would not
//      wait).
//
// A quit of Velmora's own takes steps 1 and 2 while the event loop still
// runs (quitting()), and 3 and 4 once main's teardown is over (finish()).
// The toolkits end the process on their own when the display goes (Qt's
// Wayland plug-in with _exit() from whichever thread saw it, GDK with
// _exit(1) from the window's thread, Qt's X11 plug-in with exit(1)): the
// watchers install() sets up take that moment and run the whole path
// (endNow()) before the toolkit goes on. A thread that is not the window's
// has the save made on the window's thread and waits for it; a second
// thread that sees the end while the first runs the path waits for it.
class ProcessEnd
{
public:
    enum class Cause {
        Quit,            // Velmora's own (the menu, the last window, the login run's end)
        SessionEnd,      // the session manager ends the session
        Signal,          // SIGTERM, SIGINT, SIGHUP
        DisplayLost,     // the display server went away
        UnexpectedExit,  // exit() called on the window's thread with no quit
        TeardownTooLong, // the teardown after the event loop passed its bound
    };

    struct Steps
    {
        // Writes one line to the log.
        std::function<void(const QString &line)> log;
        // Wait for the log's lines to reach the file, for the file workers
        // to be idle; false when the bound ran out first.
        std::function<bool(std::chrono::milliseconds bound)> waitForLog;
        std::function<bool(std::chrono::milliseconds bound)> waitForWorkers;
        // Ends the process at once, skipping the teardown (std::_Exit).
        std::function<void(int code)> exit;
    };

    // The bound of the save made for another thread (the store waits up to
    // 10 s for a write under way on a disk that does not answer).
    static constexpr std::chrono::seconds kSaveBound{12};
    static constexpr std::chrono::milliseconds kLogBound{2000};
    static constexpr std::chrono::milliseconds kWorkersBound{1500};

    explicit ProcessEnd(Steps steps);
    // The steps of the program: Velmora's log, FileWorkers, std::_Exit.
    static Steps processSteps();

    // What step 1 writes; set by the shell while it lives (empty: nothing).
    // Runs on the window's thread.
    void setSave(std::function<void()> save);

    // An orderly quit is decided and the event loop is about to end: steps
    // 1 and 2. On the window's thread.
    void quitting(Cause cause, const QString &detail);
    // The event loop has ended: what is due and was not saved by a quit is
    // saved now (step 1; nothing asked the usual way). On the window's thread.
    void eventLoopEnded();
    // main's teardown is over: steps 3 and 4. Returns `code` for main to
    // return when the process may end the usual way.
    int finish(int code);
    // The process ends now, from any thread, without the event loop: the
    // whole path. With `code` the process ends here; without it (exit()
    // is under way and will end it) the call returns once the path is done
    // and nothing holds the teardown. A call while another runs the path
    // waits for that one (and makes its save on the window's thread).
    void endNow(Cause cause, const QString &detail, std::optional<int> code);

    bool hasEnded() const;

    // Watches every way the toolkits end the process (Qt's messages, GLib's
    // log, exit()); `end` runs the path (the last one given). Before the
    // application object is made.
    static void install(ProcessEnd *end);

    // Whether a message of Qt's tells that its display connection is lost:
    // the Wayland compositor or the X server went away, or a fatal protocol
    // error of the program's own.
    static bool isQtConnectionLoss(const QString &message);
    // The same for a message GTK's display code logs (domain "Gdk") right
    // before it ends the process.
    static bool isGtkConnectionLoss(const QString &domain, const QString &message);
    static QString describe(Cause cause);

private:
    enum class SaveState { NotYet, Running, Done };
    // Step 1 here (the window's thread); true when what was due is written.
    bool saveHere();
    // Step 1 for a thread that is not the window's.
    bool saveFromAnotherThread();
    bool onWindowThread() const;
    void logEnd(Cause cause, const QString &detail, bool saved);
    // Steps 3 and 4: ends the process with `code` when `endHere` or when a
    // worker is stuck; else returns.
    void waitAndExit(bool endHere, int code);

    Steps m_steps;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_save;
    SaveState m_saveState = SaveState::NotYet;
    bool m_savePosted = false;
    bool m_quitLogged = false;
    bool m_ending = false; // endNow() or finish() runs the path
    std::thread::id m_pathThread; // the thread that runs it
    bool m_ended = false;
};
