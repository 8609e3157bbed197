#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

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
