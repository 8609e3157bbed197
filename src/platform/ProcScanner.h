#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What tells one graphical session from another in a process's
// environment: its X display, Wayland display and login session.
struct SessionMarks
{
    QString display;        // DISPLAY, without its screen number
    QString waylandDisplay; // WAYLAND_DISPLAY
    QString sessionId;      // XDG_SESSION_ID

    // From an environment block (NUL-separated "NAME=value" entries).
    static SessionMarks fromEnvironment(const QByteArray &block);
    // This process's own.
    static SessionMarks ofThisProcess();
    bool isEmpty() const { return display.isEmpty() && waylandDisplay.isEmpty() && sessionId.isEmpty(); }
    // False only when a mark that both name differs: a process that names
    // none (a service started before the display) is not told apart.
    bool sameSessionAs(const SessionMarks &other) const;
};

// One of the user's own live processes as /proc shows it.
struct ProcProcess
{
    qint64 pid = 0;
    QString executable;     // resolved /proc/<pid>/exe; empty when unreadable
    QStringList arguments;  // /proc/<pid>/cmdline, argv[0] first
    quint64 startTicks = 0; // start time since boot (clock ticks); tells a reused pid apart
};

// Reads /proc for processes of the current user (same uid). Zombies and
// processes of other users are left out, so nothing found here can be a
// process we may not signal.
class ProcScanner
{
public:
    explicit ProcScanner(QString procRoot = QStringLiteral("/proc"));

    // All of them, in ascending pid order.
    QList<ProcProcess> ownProcesses() const;
    // The processes of the current user whose executable is `program` (a
    // canonical path), in pid order. Reads the other processes' executable
    // link only, so it stays quick with many processes.
    QList<ProcProcess> ownProcessesRunning(const QString &program) const;
    // One of them; nothing when it ended, is a zombie or belongs to someone else.
    std::optional<ProcProcess> ownProcess(qint64 pid) const;

    // Whether the process belongs to the graphical session `ours`: the
    // display, Wayland display and login session its environment names
    // agree with ours where both name one. The environment is read whole (up
    // to 8 MiB, more than a program can be started with). A process whose
    // environment cannot be read (it ended, or it may not be read) is
    // counted in, and so is a mark past the end of what was read.
    bool inSession(qint64 pid, const SessionMarks &ours) const;

    // The processes whose parent, or parent's parent and so on, is `pid`
    // (not `pid` itself), in pid order.
    QList<qint64> descendantsOf(qint64 pid) const;

    // Whether `process` runs `program` (a canonical path): its executable is
    // the program, or, for a script program, an interpreter was given the
    // script (argv[1] or argv[2] resolves to it, as the kernel passes it for a
    // "#!" line with up to one option).
    static bool runsProgram(const ProcProcess &process, const QString &program, bool programIsScript);

    // Boot moment ("btime" of <proc>/stat; invalid when unknown) and seconds
    // since boot (<proc>/uptime; 0 when unknown). Start ticks count from boot.
    QDateTime bootTime() const;
    double uptimeSeconds() const;

private:
    // The numbered entries under the root, ascending.
    QList<qint64> processIds() const;

    QString m_root;
};
