#include "ProcScanner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <climits>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// /proc files report no size; read up to `limit` bytes in small steps so a
// scan of a few hundred processes makes no large allocations. `cut` tells
// whether more was there.
QByteArray readProcFile(const QString &path, qsizetype limit, bool *cut = nullptr)
{
    if (cut)
        *cut = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    QByteArray data;
    char buffer[4096];
    while (data.size() < limit) {
        const qint64 got = file.read(buffer, qMin<qint64>(sizeof buffer, limit - data.size()));
        if (got <= 0)
            return data;
        data.append(buffer, got);
    }
    if (cut)
        *cut = file.read(buffer, 1) > 0;
    return data;
}

// The kernel starts a program with at most 6 MiB of arguments and
// environment together, so a real environment is read whole.
constexpr qsizetype kMaxEnvironment = 8 * 1024 * 1024;

// Where a /proc/<pid>/exe link points, by one readlink: a scan reads it for
// every process, and QFileInfo would stat each link first.
QString linkTarget(const QString &link)
{
    char buffer[PATH_MAX + 16];
    const ssize_t length = ::readlink(QFile::encodeName(link).constData(), buffer, sizeof buffer);
    if (length <= 0 || length >= ssize_t(sizeof buffer))
        return {};
    QString target = QFile::decodeName(QByteArray(buffer, length));
    if (!target.startsWith(QLatin1Char('/')))
        target.prepend(QFileInfo(link).absolutePath() + QLatin1Char('/'));
    return QDir::cleanPath(target);
}

// The stat line after the command name, which may itself hold blanks and
// parentheses: the last ')' ends it. Field 3 (state) comes first.
QList<QByteArray> statFieldsAfterName(const QByteArray &stat)
{
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || close + 2 > stat.size())
        return {};
    return stat.mid(close + 2).trimmed().split(' ');
}

QString canonical(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

// "host:display.screen" names the same display on every screen; "unix:N"
// is ":N".
QString displayWithoutScreen(QString display)
{
    display = display.trimmed();
    const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return display;
    const qsizetype dot = display.indexOf(QLatin1Char('.'), colon);
    if (dot > colon)
        display.truncate(dot);
    if (display.startsWith(QLatin1String("unix:")))
        display.remove(0, 4);
    return display;
}

// The parent pid: field 4 of the stat line.
qint64 parentOf(const QByteArray &stat)
{
    const QList<QByteArray> fields = statFieldsAfterName(stat);
    return fields.size() > 1 ? fields.at(1).toLongLong() : 0;
}

} // namespace

SessionMarks SessionMarks::fromEnvironment(const QByteArray &block)
{
    SessionMarks marks;
    // The first of a name counts, as getenv() reads it.
    bool display = false, wayland = false, session = false;
    for (const QByteArray &entry : block.split('\0')) {
        if (!display && entry.startsWith("DISPLAY=")) {
            display = true;
            marks.display = displayWithoutScreen(QString::fromLocal8Bit(entry.mid(8)));
        } else if (!wayland && entry.startsWith("WAYLAND_DISPLAY=")) {
            wayland = true;
            marks.waylandDisplay = QString::fromLocal8Bit(entry.mid(16)).trimmed();
        } else if (!session && entry.startsWith("XDG_SESSION_ID=")) {
            session = true;
            marks.sessionId = QString::fromLocal8Bit(entry.mid(15)).trimmed();
        }
    }
    return marks;
}

SessionMarks SessionMarks::ofThisProcess()
{
    SessionMarks marks;
    marks.display = displayWithoutScreen(qEnvironmentVariable("DISPLAY"));
    marks.waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY").trimmed();
    marks.sessionId = qEnvironmentVariable("XDG_SESSION_ID").trimmed();
    return marks;
}

bool SessionMarks::sameSessionAs(const SessionMarks &other) const
{
    const auto differ = [](const QString &a, const QString &b) { return !a.isEmpty() && !b.isEmpty() && a != b; };
    return !differ(display, other.display) && !differ(waylandDisplay, other.waylandDisplay)
        && !differ(sessionId, other.sessionId);
}

ProcScanner::ProcScanner(QString procRoot)
    : m_root(std::move(procRoot))
{
}

std::optional<ProcProcess> ProcScanner::ownProcess(qint64 pid) const
{
    if (pid <= 0)
        return std::nullopt;
    const QString dir = m_root + QLatin1Char('/') + QString::number(pid);
    struct stat info {};
    if (::stat(QFile::encodeName(dir).constData(), &info) != 0 || info.st_uid != ::getuid())
        return std::nullopt;

    const QList<QByteArray> fields = statFieldsAfterName(readProcFile(dir + QStringLiteral("/stat"), 4096));
    // fields[0] is the state (field 3), fields[19] the start time (field 22).
    if (fields.size() < 20)
        return std::nullopt;
    const QByteArray state = fields.at(0);
    if (state == "Z" || state == "X" || state == "x")
        return std::nullopt;

    ProcProcess process;
    process.pid = pid;
    process.startTicks = fields.at(19).toULongLong();
    process.executable = QFileInfo(dir + QStringLiteral("/exe")).symLinkTarget();
    // A replaced executable reads "<path> (deleted)"; it no longer is that file.
    if (process.executable.endsWith(QLatin1String(" (deleted)")))
        process.executable.clear();
    const QByteArray cmdline = readProcFile(dir + QStringLiteral("/cmdline"), 64 * 1024);
    if (!cmdline.isEmpty()) {
        const QList<QByteArray> parts = cmdline.chopped(cmdline.endsWith('\0') ? 1 : 0).split('\0');
        for (const QByteArray &part : parts)
            process.arguments.append(QFile::decodeName(part));
    }
    return process;
}

bool ProcScanner::inSession(qint64 pid, const SessionMarks &ours) const
{
    if (ours.isEmpty())
        return true;
    // The environment as the process was started, whole: a mark may follow
    // any amount of other variables.
    bool cut = false;
    QByteArray block = readProcFile(m_root + QLatin1Char('/') + QString::number(pid) + QStringLiteral("/environ"),
                                    kMaxEnvironment, &cut);
    if (cut) {
        // More than any program is started with: only its whole entries
        // count, and a mark past the cut is unknown, as in an environment
        // that cannot be read.
        const qsizetype lastEnd = block.lastIndexOf('\0');
        block.truncate(lastEnd < 0 ? 0 : lastEnd);
    }
    return SessionMarks::fromEnvironment(block).sameSessionAs(ours);
}

QList<qint64> ProcScanner::descendantsOf(qint64 pid) const
{
    QList<qint64> found;
    if (pid <= 0)
        return found;
    QHash<qint64, QList<qint64>> children;
    for (qint64 child : processIds()) {
        const qint64 parent =
            parentOf(readProcFile(m_root + QLatin1Char('/') + QString::number(child) + QStringLiteral("/stat"), 4096));
        if (parent > 0)
            children[parent].append(child);
    }
    QList<qint64> next{pid};
    QSet<qint64> seen{pid};
    while (!next.isEmpty()) {
        const qint64 parent = next.takeLast();
        for (qint64 child : children.value(parent)) {
            if (!seen.contains(child)) {
                seen.insert(child);
                found.append(child);
                next.append(child);
            }
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

QList<qint64> ProcScanner::processIds() const
{
    // readdir() itself: a scan runs at every start, and QDir would sort and
    // stat a few hundred entries first.
    QList<qint64> pids;
    DIR *directory = ::opendir(QFile::encodeName(m_root).constData());
    if (!directory)
        return pids;
    while (const dirent *entry = ::readdir(directory)) {
        bool ok = false;
        const qint64 pid = QByteArray(entry->d_name).toLongLong(&ok);
        if (!ok || pid <= 0)
            continue;
        const bool folder = entry->d_type == DT_DIR
            || ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
                && QFileInfo(m_root + QLatin1Char('/') + QString::fromLatin1(entry->d_name)).isDir());
        if (folder)
            pids.append(pid);
    }
    ::closedir(directory);
    std::sort(pids.begin(), pids.end());
    return pids;
}

QList<ProcProcess> ProcScanner::ownProcesses() const
{
    QList<ProcProcess> result;
    for (qint64 pid : processIds()) {
        if (std::optional<ProcProcess> process = ownProcess(pid))
            result.append(std::move(*process));
    }
    return result;
}

QList<ProcProcess> ProcScanner::ownProcessesRunning(const QString &program) const
{
    QList<ProcProcess> result;
    if (program.isEmpty())
        return result;
    for (qint64 pid : processIds()) {
        const QString exe = m_root + QLatin1Char('/') + QString::number(pid) + QStringLiteral("/exe");
        if (linkTarget(exe) != program)
            continue;
        if (std::optional<ProcProcess> process = ownProcess(pid); process && runsProgram(*process, program, false))
            result.append(std::move(*process));
    }
    return result;
}

bool ProcScanner::runsProgram(const ProcProcess &process, const QString &program, bool programIsScript)
{
    if (program.isEmpty())
        return false;
    if (!programIsScript)
        return process.executable == program; // the kernel already gives a resolved path
    // The kernel runs "interpreter [one option] script args...", with the
    // script as written in the caller's argv[0] or the Exec line: absolute
    // here, since GIO resolves the program before it spawns.
    for (int i = 1; i <= 2 && i < process.arguments.size(); ++i) {
        const QString &argument = process.arguments.at(i);
        if (argument.startsWith(QLatin1Char('/')) && canonical(argument) == program)
            return true;
    }
    return false;
}

QDateTime ProcScanner::bootTime() const
{
    // "btime" follows a line per CPU and one per interrupt: far into the file
    // on a large machine.
    const QList<QByteArray> lines = readProcFile(m_root + QStringLiteral("/stat"), 1024 * 1024).split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("btime ")) {
            bool ok = false;
            const qint64 seconds = line.mid(6).trimmed().toLongLong(&ok);
            if (ok)
                return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        }
    }
    return {};
}

double ProcScanner::uptimeSeconds() const
{
    const QByteArray text = readProcFile(m_root + QStringLiteral("/uptime"), 4096);
    bool ok = false;
    const double seconds = text.split(' ').value(0).toDouble(&ok);
    return ok ? seconds : 0;
}
