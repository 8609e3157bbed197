#pragma once

#include "ProcScanner.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <sys/types.h>

// One of the user's own processes with its start as a moment in time.
struct ProcessEntry
{
    pid_t pid = 0;
    QString executable;  // resolved /proc/<pid>/exe; "" when unreadable, ended or not the user's own
    QDateTime startTime; // invalid when unknown
};

// The user's own processes of one executable, for telling which instance of
// Velmora started first. The reading of /proc is ProcScanner's.
class ProcessTable
{
public:
    explicit ProcessTable(QString procRoot = QStringLiteral("/proc"));

    // Running processes of the current user whose resolved executable is
    // `executable`, in ascending pid order. Zombies count as ended.
    QList<ProcessEntry> instancesOf(const QString &executable) const;
    ProcessEntry entry(pid_t pid) const;
    // Whether process `pid` belongs to the graphical session `session` (see
    // ProcScanner::inSession).
    bool inSession(pid_t pid, const SessionMarks &session) const;

    // Boot moment (from "btime" of <proc>/stat) and seconds since boot.
    QDateTime bootTime() const;
    double uptimeSeconds() const;

private:
    static ProcessEntry toEntry(const ProcProcess &process, const QDateTime &boot);

    ProcScanner m_scanner;
};
