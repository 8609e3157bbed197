#include "ProcessTable.h"

#include <QFileInfo>

#include <unistd.h>

ProcessTable::ProcessTable(QString procRoot)
    : m_scanner(std::move(procRoot))
{
}

QDateTime ProcessTable::bootTime() const
{
    return m_scanner.bootTime();
}

double ProcessTable::uptimeSeconds() const
{
    return m_scanner.uptimeSeconds();
}

ProcessEntry ProcessTable::toEntry(const ProcProcess &process, const QDateTime &boot)
{
    ProcessEntry result;
    result.pid = static_cast<pid_t>(process.pid);
    result.executable = process.executable;
    const long hertz = sysconf(_SC_CLK_TCK);
    if (boot.isValid() && hertz > 0)
        result.startTime = boot.addMSecs(static_cast<qint64>(process.startTicks) * 1000 / hertz);
    return result;
}

ProcessEntry ProcessTable::entry(pid_t pid) const
{
    if (const std::optional<ProcProcess> process = m_scanner.ownProcess(pid))
        return toEntry(*process, bootTime());
    ProcessEntry unknown;
    unknown.pid = pid;
    return unknown;
}

bool ProcessTable::inSession(pid_t pid, const SessionMarks &session) const
{
    return m_scanner.inSession(pid, session);
}

QList<ProcessEntry> ProcessTable::instancesOf(const QString &executable) const
{
    QList<ProcessEntry> result;
    const QString wanted = QFileInfo(executable).canonicalFilePath();
    if (wanted.isEmpty())
        return result;
    const QDateTime boot = bootTime();
    const QList<ProcProcess> processes = m_scanner.ownProcessesRunning(wanted);
    for (const ProcProcess &process : processes)
        result.append(toEntry(process, boot));
    return result;
}
