#include "ProcessEnd.h"

#include <core/AppInfo.h>
#include <core/Log.h>
#include <core/LogManager.h>
#include <platform/FileWorkers.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QtGlobal>

#include <glib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// The one path the watchers below enter; set once, before the toolkits run.
std::atomic<ProcessEnd *> s_installed{nullptr};
QtMessageHandler s_previousQtHandler = nullptr;

void watchQtMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Said first, on standard error as always: it may be the last word.
    if (s_previousQtHandler)
        s_previousQtHandler(type, context, message);
    ProcessEnd *end = s_installed.load();
    if (end && (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        && ProcessEnd::isQtConnectionLoss(message))
        end->endNow(ProcessEnd::Cause::DisplayLost, message, 1);
}

// GDK logs through g_log_structured(); an older-style g_log() reaches the
// writer as well, through GLib's default handler.
GLogWriterOutput watchGLibLog(GLogLevelFlags level, const GLogField *fields, gsize count, gpointer)
{
    ProcessEnd *end = s_installed.load();
    // Any level: GDK's X11 back end says it with g_debug(), its Wayland one
    // with g_message() or g_error().
    if (end) {
        const char *domain = nullptr;
        const char *message = nullptr;
        for (gsize i = 0; i < count; ++i) {
            if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0)
                domain = static_cast<const char *>(fields[i].value);
            else if (std::strcmp(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0)
                message = static_cast<const char *>(fields[i].value);
        }
        if (domain && message
            && ProcessEnd::isGtkConnectionLoss(QString::fromUtf8(domain), QString::fromUtf8(message))) {
            // Said as GLib would, then the path: GDK calls _exit() next.
            g_log_writer_default(level, fields, count, nullptr);
            end->endNow(ProcessEnd::Cause::DisplayLost,
                        QStringLiteral("GTK: %1").arg(QString::fromUtf8(message).trimmed()), 1);
            return G_LOG_WRITER_HANDLED;
        }
    }
    return g_log_writer_default(level, fields, count, nullptr);
}

// exit() on the window's thread with no quit: Qt's X11 plug-in when it has
// not said why, or a library's own.
void watchExit()
{
    if (ProcessEnd *end = s_installed.load())
        end->endNow(ProcessEnd::Cause::UnexpectedExit, QStringLiteral("exit() was called"), std::nullopt);
}

} // namespace

ProcessEnd::ProcessEnd(Steps steps)
    : m_steps(std::move(steps))
{
}

ProcessEnd::Steps ProcessEnd::processSteps()
{
    Steps steps;
    steps.log = [](const QString &line) { VLOG(Default, line); };
    steps.waitForLog = [](std::chrono::milliseconds bound) { return LogManager::shared().waitForIdle(int(bound.count())); };
    steps.waitForWorkers = [](std::chrono::milliseconds bound) { return FileWorkers::waitForIdle(bound); };
    steps.exit = [](int code) {
        std::fflush(nullptr);
        std::_Exit(code);
    };
    return steps;
}

void ProcessEnd::install(ProcessEnd *end)
{
    s_installed = end;
    static const bool watching = [] {
        // The log's own exit handler must find the end's last line: made
        // first, its handler runs after this one.
        LogManager::shared();
        s_previousQtHandler = qInstallMessageHandler(watchQtMessages);
        g_log_set_writer_func(watchGLibLog, nullptr, nullptr);
        return std::atexit(watchExit) == 0;
    }();
    Q_UNUSED(watching);
}

bool ProcessEnd::isQtConnectionLoss(const QString &message)
{
    // Qt's Wayland plug-in: "The Wayland connection broke. Did the Wayland
    // compositor die?", "The Wayland connection experienced a fatal error:
    // ..."; its X11 plug-in: "The X11 connection broke (error 1). Did the
    // X11 server die?".
    return message.startsWith(QLatin1String("The Wayland connection"))
        || message.startsWith(QLatin1String("The X11 connection broke"));
}

bool ProcessEnd::isGtkConnectionLoss(const QString &domain, const QString &message)
{
    if (domain != QLatin1String("Gdk"))
        return false;
    // GDK's Wayland back end ("Error reading events from display: Broken
    // pipe", "Error flushing display: ...", "Error 32 (Broken pipe)
    // dispatching to Wayland display.", "Lost connection to Wayland
    // compositor.") and its X11 one ("... lost its connection to the
    // display :1; ...", "...: Fatal IO error 11 (...) on X server :1.").
    static const char *const kinds[] = {
        "Error reading events from display", "Error flushing display", "dispatching to Wayland display",
        "Lost connection to Wayland compositor", "lost its connection to the display", "Fatal IO error",
    };
    for (const char *kind : kinds) {
        if (message.contains(QLatin1String(kind)))
            return true;
    }
    return false;
}

QString ProcessEnd::describe(Cause cause)
{
    switch (cause) {
    case Cause::Quit:
        return QStringLiteral("it was asked to quit");
    case Cause::SessionEnd:
        return QStringLiteral("the session ends");
    case Cause::Signal:
        return QStringLiteral("a signal asked it to end");
    case Cause::DisplayLost:
        return QStringLiteral("its display went away");
    case Cause::UnexpectedExit:
        return QStringLiteral("the process was ended from within");
    case Cause::TeardownTooLong:
        return QStringLiteral("its teardown did not end in time (something waited for does not answer)");
    }
    return QString();
}

void ProcessEnd::setSave(std::function<void()> save)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_save = std::move(save);
}

bool ProcessEnd::hasEnded() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_ended;
}

bool ProcessEnd::onWindowThread() const
{
    // Without the application object there is no other thread to ask.
    return !QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread();
}

bool ProcessEnd::saveHere()
{
    std::function<void()> save;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_saveState == SaveState::Done)
            return true;
        if (m_saveState == SaveState::Running)
            return false; // the end came from within the save itself
        m_saveState = SaveState::Running;
        save = m_save;
    }
    if (save)
        save();
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_saveState = SaveState::Done;
    m_changed.notify_all();
    return true;
}

bool ProcessEnd::saveFromAnotherThread()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_saveState == SaveState::NotYet && !m_savePosted) {
        m_savePosted = true;
        // Queued to the window's thread, which owns what is saved; should it
        // see the end itself meanwhile, it saves there (endNow()).
        QMetaObject::invokeMethod(QCoreApplication::instance(), [this] { saveHere(); }, Qt::QueuedConnection);
    }
    return m_changed.wait_for(lock, kSaveBound, [this] { return m_saveState == SaveState::Done; });
}

void ProcessEnd::logEnd(Cause cause, const QString &detail, bool saved)
{
    QString line;
    switch (cause) {
    case Cause::Quit:
    case Cause::SessionEnd:
    case Cause::Signal:
        line = QStringLiteral("%1 quits: %2");
        break;
    case Cause::TeardownTooLong:
        line = QStringLiteral("%1 ends without the rest of its teardown: %2");
        break;
    case Cause::DisplayLost:
    case Cause::UnexpectedExit:
        line = QStringLiteral("%1 is ending without a quit: %2");
        break;
    }
    line = line.arg(AppInfo::appName(), describe(cause));
    if (!detail.isEmpty())
        line += QStringLiteral(" (%1)").arg(detail);
    line += saved ? QStringLiteral("; what was due is saved")
                  : QStringLiteral("; what was due could not be saved within %1 s").arg(kSaveBound.count());
    if (m_steps.log)
        m_steps.log(line);
}

void ProcessEnd::quitting(Cause cause, const QString &detail)
{
    const bool saved = saveHere();
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_quitLogged)
            return;
        m_quitLogged = true;
    }
    logEnd(cause, detail, saved);
}

void ProcessEnd::eventLoopEnded()
{
    // A quit saved before the loop ended; an end of the loop nobody asked
    // for through the quit rules still leaves nothing behind.
    saveHere();
}

int ProcessEnd::finish(int code)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_ending) {
            // Another path ends the process (the teardown's bound).
            m_changed.wait_for(lock, kSaveBound + kLogBound * 2 + kWorkersBound, [this] { return m_ended; });
            return code;
        }
        m_ending = true;
        m_pathThread = std::this_thread::get_id();
    }
    waitAndExit(false, code);
    return code;
}

void ProcessEnd::endNow(Cause cause, const QString &detail, std::optional<int> code)
{
    const bool windowThread = onWindowThread();
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_ending) {
            // Said again from within the path (a toolkit that sees its
            // broken connection once more while the save runs): the path
            // goes on where it was.
            if (m_pathThread == std::this_thread::get_id())
                return;
            lock.unlock();
            // The thread that runs the path may wait for this thread's save.
            if (windowThread)
                saveHere();
            lock.lock();
            m_changed.wait_for(lock, kSaveBound + kLogBound * 2 + kWorkersBound, [this] { return m_ended; });
            lock.unlock();
            // The path is done and the process still lives (its teardown
            // goes on): whoever must end it now does.
            if (code) {
                logEnd(cause, detail, true);
                if (m_steps.waitForLog)
                    m_steps.waitForLog(kLogBound);
                if (m_steps.exit)
                    m_steps.exit(*code);
            }
            return;
        }
        m_ending = true;
        m_pathThread = std::this_thread::get_id();
    }
    const bool saved = windowThread ? saveHere() : saveFromAnotherThread();
    bool logged = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        logged = m_quitLogged;
        m_quitLogged = true;
    }
    // After a quit's own line, the teardown's bound is worth a line of its own.
    if (!logged || cause == Cause::TeardownTooLong)
        logEnd(cause, detail, saved);
    waitAndExit(code.has_value(), code.value_or(1));
}

void ProcessEnd::waitAndExit(bool endHere, int code)
{
    if (m_steps.waitForLog)
        m_steps.waitForLog(kLogBound);
    const bool idle = !m_steps.waitForWorkers || m_steps.waitForWorkers(kWorkersBound);
    if (!idle && m_steps.log) {
        m_steps.log(QStringLiteral("A file worker is still in a file system call that does not answer; the process "
                                   "ends without it"));
        if (m_steps.waitForLog)
            m_steps.waitForLog(kLogBound);
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    }
    if ((endHere || !idle) && m_steps.exit)
        m_steps.exit(code);
}
