/*
 * Keeps the application's log file through one worker thread that runs queued jobs in order.
 * Opening, writing and rotating happen in those jobs, so m_file needs no lock of its own; m_mutex
 * guards the queue and its flags. Lines are dropped until configure() is called; its job opens the
 * file, rotates it, removes obsolete logs and then queues the header. The destructor lets the
 * queue run empty before it closes the file. Trouble with the file itself is reported through
 * VLOG_DEFAULT, which never comes back to this class.
 */
#include "LogManager.h"

#include "AppInfo.h"
#include <platform/XdgPaths.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QPromise>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString timeOfDay(const QDateTime &time)
{
    return time.toString(QStringLiteral("HH:mm:ss.zzz"));
}

// A name that is safe as one path component of a folder we own.
bool isUsableName(const QString &name)
{
    // The fallback names are shared by builds without a name of their own, so they prove no
    // ownership of a folder; a slash, "." or ".." would lead to a different folder.
    return !name.isEmpty() && name != AppInfo::fallbackAppName() && name != QLatin1String("UnknownApp")
        && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") && name != QLatin1String("..");
}

// The state folder, or nothing when neither $XDG_STATE_HOME nor a home
// folder can be found.
QString stateBase()
{
    // A relative value is ignored, and the home folder decides instead.
    const QString configured = qEnvironmentVariable("XDG_STATE_HOME");
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return XdgPaths::stateHome();
    const QString home = qEnvironmentVariable("HOME");
    // cleanPath() also catches spellings such as "//" or "/.", so the root never counts as a home.
    if (home.isEmpty() || !QDir::isAbsolutePath(home) || QDir::cleanPath(home) == QLatin1String("/"))
        return {};
    return XdgPaths::stateHome();
}

// Lets the exit handler find the shared manager; the destructor clears it, so that the handler
// does not use a destroyed object.
LogManager *g_shared = nullptr;

// The log holds what scripts printed: the user's alone, like the sets.
constexpr QFileDevice::Permissions kPrivateLog = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

// An open log file made private, whatever an earlier version left.
void keepPrivate(int fd, const QString &path)
{
    // Works on the open descriptor, not the path, so the file checked is the one changed even if
    // the name now points elsewhere.
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !(info.st_mode & kOthersBits))
        return;
    // A mode of 0644 becomes 0600. The mask 07777 drops the file type bits that st_mode also
    // carries.
    if (::fchmod(fd, info.st_mode & ~kOthersBits & 07777) != 0)
        VLOG_DEFAULT(Error, QStringLiteral("Could not make the log file %1 private: %2").arg(path, qt_error_string(errno)));
}

// A rotated log of ours made private: a regular file of this user, never
// through a link.
void keepPrivate(const QString &path)
{
    // O_NOFOLLOW refuses a link as the last path component, and O_NONBLOCK keeps the open from
    // hanging on a named pipe without a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return;
    struct stat info {};
    // The type and owner are read from the descriptor, after the open, so the file cannot be
    // swapped between check and change.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid())
        keepPrivate(fd, path);
    ::close(fd);
}

} // namespace

LogManager &LogManager::shared()
{
    static LogManager *instance = [] {
        // Everything reached from here must log with VLOG_DEFAULT: VLOG calls shared(), which
        // would enter this static's initialisation again before it is finished.
        auto *manager = new LogManager(defaultSettings());
        g_shared = manager;
        // Lines queued just before exit still reach the file.
        std::atexit([] {
            // Waits two seconds at most, so a stuck disk delays the exit but does not block it.
            if (g_shared)
                g_shared->waitForIdle(2000);
        });
        return manager;
    }();
    return *instance;
}

QString LogManager::fallbackLogDirectory(const QString &appName)
{
    // The user id keeps the folders of different users apart in a shared temporary directory.
    return QDir::tempPath() + QLatin1Char('/') + appName + QStringLiteral("-logs-") + QString::number(getuid());
}

LogManager::Settings LogManager::defaultSettings()
{
    Settings settings;
    const QString bundleName = AppInfo::appName();
    // The live file takes its name from appName and the rotated ones from rotatedPrefix. The two
    // differ when the application has only its fallback name.
    settings.appName = bundleName == AppInfo::fallbackAppName() ? QStringLiteral("UnknownApp") : bundleName;
    settings.rotatedPrefix = bundleName;
    const QString base = stateBase();
    if (base.isEmpty()) {
        VLOG_DEFAULT(Error, QStringLiteral("Could not find the state directory ($XDG_STATE_HOME). "
                                           "Logging to file will be disabled."));
        settings.logDirectory = fallbackLogDirectory(settings.appName);
    } else {
        settings.logDirectory = base + QLatin1Char('/') + bundleName;
    }
    // The earlier edition kept its logs in the data folder under the bundle
    // name; its old log files are deleted at every start, and the folder
    // once it is empty. Only a real name makes it ours to clean.
    if (isUsableName(bundleName) && !base.isEmpty()) {
        settings.obsoleteParent = XdgPaths::dataHome();
        settings.obsoleteDirectory = settings.obsoleteParent + QLatin1Char('/') + bundleName;
    }
    return settings;
}

LogManager::LogManager(const Settings &settings)
    : m_settings(settings)
    , m_logFilePath(settings.logDirectory + QLatin1Char('/') + settings.appName.toLower() + QStringLiteral(".log"))
{
    // Started in the body, not in the initialiser list, because run() uses the mutex, the queue
    // and the flags at once and they must all be constructed by then.
    m_thread = std::thread([this] { run(); });
    VLOG_DEFAULT(Info, QStringLiteral("LogManager initialized. Prospective log file path: %1").arg(m_logFilePath));
}

LogManager::~LogManager()
{
    {
        // Set under the lock: otherwise the worker could test the flag, miss the change and then
        // sleep through the notification.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // run() empties the queue before it returns. After the join no other thread uses m_file, so it
    // can be closed here.
    if (m_thread.joinable())
        m_thread.join();
    if (m_file.isOpen()) {
        m_file.close();
        if (m_file.error() != QFileDevice::NoError)
            VLOG_DEFAULT(Error, QStringLiteral("Error closing log file handle in deinit: %1").arg(m_file.errorString()));
    }
    // Only the shared instance clears the pointer; a separately built manager leaves it alone.
    if (g_shared == this)
        g_shared = nullptr;
}

void LogManager::enqueue(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void LogManager::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            // The condition is tested before sleeping, so a job queued while the worker was busy
            // is not missed. When stopping with jobs left, the loop goes on until none remain.
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return; // stopping, and everything handed over is written
            // The job is moved out and run after the lock is released, because a job may itself
            // call write(), which takes the same lock.
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

void LogManager::write(const QString &text, bool includeTimestamp)
{
    // The time is taken under the queue's lock, so times in the file never
    // go backwards.
    std::lock_guard lock(m_mutex);
    // No file can be open before the first configure(): the line would only
    // wake the thread to be dropped there.
    if (!m_configured)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    m_jobs.push_back([this, text, now, includeTimestamp] { writeLine(text, now, includeTimestamp); });
    m_wake.notify_one();
}

bool LogManager::waitForIdle(int timeoutMs)
{
    // The worker would be waiting for a job that only it can run.
    if (std::this_thread::get_id() == m_thread.get_id())
        return false;
    // Shared with the job, which may run after the wait has timed out and this call has returned.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> future = done->get_future();
    // This job is a marker: once it has run, the jobs queued before it are done. Lines that a
    // running job queues, such as the header from configure(), can land behind it and are not
    // waited for.
    enqueue([done] { done->set_value(); });
    return future.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
}

QFuture<QDateTime> LogManager::configure(const QString &header, const QStringList &linesAfterHeader,
                                         const QDateTime &lastRotation)
{
    // QPromise cannot be copied, but std::function needs a copyable callable, so the job holds it
    // through a shared pointer.
    auto promise = std::make_shared<QPromise<QDateTime>>();
    QFuture<QDateTime> future = promise->future();
    promise->start();
    {
        // Under the queue's lock: a line is queued after this job, or dropped.
        std::lock_guard lock(m_mutex);
        m_configured = true;
        m_jobs.push_back([this, header, linesAfterHeader, lastRotation, promise] {
            const QDateTime rotated = doConfigure(lastRotation);
            // write() appends to the queue, so lines that other threads queued since configure()
            // was called come before the header. The future finishes when the header is queued,
            // not when it is in the file.
            if (!header.isEmpty())
                write(header, false);
            for (const QString &line : linesAfterHeader)
                write(line, true);
            promise->addResult(rotated);
            promise->finish();
        });
    }
    m_wake.notify_one();
    return future;
}

QDateTime LogManager::doConfigure(const QDateTime &lastRotation)
{
    VLOG_DEFAULT(Debug, QStringLiteral("Configuring LogManager..."));
    // A failure is only reported: the open that follows then fails as well, and writeLine() drops
    // its lines.
    if (!QDir().mkpath(m_settings.logDirectory))
        VLOG_DEFAULT(Error, QStringLiteral("Error creating log directory during configuration: %1")
                                .arg(QStringLiteral("cannot create %1").arg(m_settings.logDirectory)));
    // Opened before the rotation check, so that on a first start there is an empty file whose size
    // can be read.
    openLogFile();
    const QDateTime rotated = rotateIfNeeded(lastRotation);
    removeObsolete();
    return rotated;
}

void LogManager::openLogFile()
{
    // configure() may be called again, and rotation also ends here. The file must be closed before
    // it gets a name.
    if (m_file.isOpen()) {
        m_file.close();
        if (m_file.error() != QFileDevice::NoError)
            VLOG_DEFAULT(Error, QStringLiteral("Error closing existing log file handle: %1").arg(m_file.errorString()));
        // Clears the error of the old handle, so that it is not taken for one of the new file.
        m_file.unsetError();
    }
    m_file.setFileName(m_logFilePath);
    if (QFileInfo::exists(m_logFilePath)) {
        // Appending keeps the lines of earlier runs. Permissions given at creation would not
        // affect an existing file, so keepPrivate() corrects them below.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
            VLOG_DEFAULT(Error, QStringLiteral("Error opening existing log file: %1").arg(m_file.errorString()));
    } else {
        // Private from the first byte.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateLog))
            VLOG_DEFAULT(Error, QStringLiteral("Error creating new log file: %1").arg(m_file.errorString()));
    }
    if (m_file.isOpen())
        keepPrivate(m_file.handle(), m_logFilePath);
}

void LogManager::writeLine(const QString &text, const QDateTime &time, bool includeTimestamp)
{
    // The open failed, which openLogFile() has already reported.
    if (!m_file.isOpen())
        return;
    QString line = includeTimestamp ? QLatin1Char('[') + timeOfDay(time) + QStringLiteral("] ") + text : text;
    line += QLatin1Char('\n');
    const QByteArray bytes = line.toUtf8();
    // Flushed line by line, so a crash of the program does not lose lines still in Qt's buffer.
    // After a failure the error is cleared and the next line is tried as usual.
    if (m_file.write(bytes) != bytes.size() || !m_file.flush()) {
        VLOG_DEFAULT(Error, QStringLiteral("Error writing to log file: %1").arg(m_file.errorString()));
        m_file.unsetError();
    }
}

QDateTime LogManager::rotateIfNeeded(const QDateTime &lastRotation)
{
    const QDateTime now = QDateTime::currentDateTime();
    // Without a known rotation the time counts from the epoch, so any log with content is due at
    // once.
    const QDateTime last = lastRotation.isValid() ? lastRotation : QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    // In seconds, the unit of logRotationInterval. A last rotation that lies in the future gives a
    // negative number, and then only the size can cause a rotation.
    const double elapsed = last.msecsTo(now) / 1000.0;
    QDateTime rotated;

    bool sizeCondition = false;
    bool empty = false;
    const QFileInfo info(m_logFilePath);
    // If there is no regular file, both flags stay false and the elapsed time alone decides.
    if (info.exists() && info.isFile()) {
        sizeCondition = info.size() >= maxLogFileSizeInBytes;
        empty = info.size() == 0;
    } else {
        VLOG_DEFAULT(Error, QStringLiteral("Could not get log file size for rotation check."));
    }
    // An empty log (the first start) has nothing to keep: it is not moved
    // aside, and the day's clock starts now.
    const bool timeCondition = elapsed >= logRotationInterval && !empty;
    // Returns a time although nothing was moved, so that the caller can start a new interval with
    // it.
    if (empty && elapsed >= logRotationInterval)
        rotated = now;

    if (timeCondition || sizeCondition) {
        VLOG_DEFAULT(Info, QStringLiteral("Performing log rotation. Time-based: %1, Size-based: %2")
                               .arg(int(timeCondition))
                               .arg(int(sizeCondition)));
        // An open handle would follow the file to its new name, and later lines would go into the
        // rotated log.
        if (m_file.isOpen()) {
            m_file.close();
            if (m_file.error() != QFileDevice::NoError)
                VLOG_DEFAULT(Error, QStringLiteral("Error closing log file before rotation: %1").arg(m_file.errorString()));
        }
        // The fields have fixed widths and run from year to second, so sorting by name sorts by
        // time. Two rotations within one second get the same name, which is why the target is
        // checked first.
        const QString rotatedName = m_settings.rotatedPrefix + QLatin1Char('-')
            + now.toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss")) + QStringLiteral(".log");
        const QString rotatedPath = m_settings.logDirectory + QLatin1Char('/') + rotatedName;
        QFile current(m_logFilePath);
        if (QFileInfo::exists(rotatedPath))
            VLOG_DEFAULT(Error, QStringLiteral("Error rotating log file: %1").arg(QStringLiteral("%1 already exists").arg(rotatedName)));
        else if (current.rename(rotatedPath))
            VLOG_DEFAULT(Info, QStringLiteral("Rotated current log to: %1").arg(rotatedName));
        else
            VLOG_DEFAULT(Error, QStringLiteral("Error rotating log file: %1").arg(current.errorString()));
        // After a successful rename this creates a new file; after a failed one it opens the old
        // file again for appending, so logging goes on either way.
        openLogFile();
        rotated = now;
    }
    // Done at each configure(), even without a rotation, so that surplus logs and open permissions
    // are dealt with then too.
    cleanupOldLogs();
    return rotated;
}

void LogManager::cleanupOldLogs()
{
    VLOG_DEFAULT(Debug, QStringLiteral("Cleaning up old log files..."));
    QDir directory(m_settings.logDirectory);
    if (!directory.exists()) {
        VLOG_DEFAULT(Error, QStringLiteral("Error enumerating log directory for cleanup: %1")
                                .arg(QStringLiteral("%1 does not exist").arg(m_settings.logDirectory)));
        return;
    }
    // The dash keeps the live log out of the list: "abc.log" does not begin with "abc-".
    const QString prefix = m_settings.rotatedPrefix + QLatin1Char('-');
    QFileInfoList rotated;
    const QFileInfoList entries = directory.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (name.startsWith(prefix) && name.endsWith(QLatin1String(".log"))) {
            rotated.append(entry);
            keepPrivate(entry.filePath());
        }
    }
    if (rotated.size() <= maxLogFilesToKeep) {
        VLOG_DEFAULT(Debug, QStringLiteral("No old log files to clean up. Count: %1, Max: %2")
                                .arg(rotated.size())
                                .arg(maxLogFilesToKeep));
        return;
    }
    // Oldest first by creation time where the file system records one;
    // equal times keep name order, which is time order for our names.
    const auto created = [](const QFileInfo &info) {
        // Not all file systems store a creation time; the last change stands in for it.
        const QDateTime birth = info.birthTime();
        return birth.isValid() ? birth : info.lastModified();
    };
    std::stable_sort(rotated.begin(), rotated.end(),
                     [&](const QFileInfo &a, const QFileInfo &b) { return created(a) < created(b); });
    // With 7 rotated logs and a limit of 5 the excess is 2, so indexes 0 and 1, the oldest, are
    // deleted.
    const qsizetype excess = rotated.size() - maxLogFilesToKeep;
    for (qsizetype i = 0; i < excess; ++i) {
        QFile file(rotated.at(i).filePath());
        if (file.remove())
            VLOG_DEFAULT(Debug, QStringLiteral("Deleted old log file: %1").arg(rotated.at(i).fileName()));
        else
            VLOG_DEFAULT(Error, QStringLiteral("Error deleting old log file %1: %2")
                                    .arg(rotated.at(i).fileName(), file.errorString()));
    }
}

bool LogManager::holdsRunningProgram(const QString &canonicalFolder)
{
    // An empty folder would make the prefix below "/", which every absolute path begins with.
    if (canonicalFolder.isEmpty())
        return false;
    const auto inside = [&canonicalFolder](const QString &path) {
        // Links are resolved, so a program started through a link is compared by its real place.
        // The added slash keeps "/a/bc" from counting as inside "/a/b".
        const QString canonical = QFileInfo(path).canonicalFilePath();
        return !canonical.isEmpty()
            && (canonical == canonicalFolder || canonical.startsWith(canonicalFolder + QLatin1Char('/')));
    };
    // applicationDirPath() needs an application object, which may not exist yet; the check of
    // /proc/self/exe works without one.
    const QString program = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (!program.isEmpty() && inside(program))
        return true;
    // The install prefix as the running binary gives it ("<prefix>/bin/velmora").
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return !executable.isEmpty() && inside(QFileInfo(executable).absolutePath());
}

void LogManager::removeObsolete()
{
    const QString path = m_settings.obsoleteDirectory;
    // defaultSettings() leaves both empty when the name is not usable or no state folder is known,
    // and then nothing is cleaned.
    if (path.isEmpty() || m_settings.obsoleteParent.isEmpty())
        return;
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one. Such a link goes on to the ownership
    // check, which refuses and reports it.
    if (!info.exists() && !info.isSymLink())
        return;

    // Touch only our own folder: the canonical path must be exactly the
    // canonical parent plus our name, and never "/", the home folder, the
    // parent itself, or a folder that holds the running program.
    const QString name = QFileInfo(path).fileName();
    const QString parent = QFileInfo(m_settings.obsoleteParent).canonicalFilePath();
    const QString canonical = info.canonicalFilePath();
    const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
    // With the parent "/home/u/data" and the name "Abc", only "/home/u/data/Abc" passes. The
    // comparison uses resolved paths, so a folder reached by a detour does not match.
    const bool owned = !info.isSymLink() && info.isDir() && isUsableName(name) && !parent.isEmpty()
        && !canonical.isEmpty() && canonical == parent + QLatin1Char('/') + name && canonical != QLatin1String("/")
        && canonical != home && canonical != parent;
    if (!owned) {
        // VLOG ends in write(), which takes the queue's lock; that works here because run()
        // released it before starting this job.
        VLOG(Error, QStringLiteral("Failed to delete directory: %1 is not a folder of this application").arg(path));
        return;
    }
    if (holdsRunningProgram(canonical)) {
        VLOG(Error, QStringLiteral("Failed to delete directory: %1 holds the running program").arg(canonical));
        return;
    }

    // Only the old log files, known by name; anything else in the folder
    // (backups, a user's file) stays, and so does the folder then.
    const QRegularExpression rotated(QStringLiteral("^%1-\\d{4}-\\d{2}-\\d{2}-\\d{2}-\\d{2}-\\d{2}\\.log$")
                                         .arg(QRegularExpression::escape(m_settings.rotatedPrefix)));
    // Must be spelled as the constructor spells the live file's name. The prefix in the pattern
    // above is escaped, so a dot in it matches only a dot.
    const QString live = m_settings.appName.toLower() + QStringLiteral(".log");
    QDir folder(canonical);
    int removed = 0;
    QStringList failed;
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : names) {
        if (entry != live && !rotated.match(entry).hasMatch())
            continue;
        struct stat st;
        const QString filePath = folder.filePath(entry);
        // lstat() looks at the entry itself, so a link with a log's name is skipped, as are files
        // of other users.
        if (::lstat(QFile::encodeName(filePath).constData(), &st) != 0 || !S_ISREG(st.st_mode)
            || st.st_uid != ::getuid())
            continue;
        if (QFile::remove(filePath))
            ++removed;
        else
            failed.append(entry);
    }
    // An empty folder is ours to remove; rmdir leaves a non-empty one alone.
    const bool folderRemoved = folder.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        && QDir(parent).rmdir(name);
    // Failures are reported even if other files were removed; when nothing was found to remove,
    // nothing is logged.
    if (!failed.isEmpty())
        VLOG(Error, QStringLiteral("Failed to delete directory: could not remove %1 in %2")
                        .arg(failed.join(QStringLiteral(", ")), canonical));
    else if (removed > 0 || folderRemoved)
        VLOG(Info, QStringLiteral("Removed obsolete log files"));
}
