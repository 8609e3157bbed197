#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <sys/types.h>

// The user's own processes as /proc shows them.
struct ProcessEntry
{
    pid_t pid = 0;
    QString executable;  // resolved /proc/<pid>/exe ("" when unreadable)
    QDateTime startTime; // invalid when unknown
};

class ProcessTable
{
public:
    explicit ProcessTable(QString procRoot = QStringLiteral("/proc"));

    // Running processes of the current user whose resolved executable is
    // `executable`, in ascending pid order. Zombies count as ended.
    QList<ProcessEntry> instancesOf(const QString &executable) const;
    ProcessEntry entry(pid_t pid) const;

    // Boot moment (from "btime" of <proc>/stat) and seconds since boot.
    QDateTime bootTime() const;
    double uptimeSeconds() const;

private:
    QString m_root;
};
