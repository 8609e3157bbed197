#include "UserDefaults.h"

#include "AtomicFile.h"
#include "FileProbe.h"
#include "Journal.h"
#include "XdgPaths.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex s_reporterMutex;

UserDefaults::Reporter &reporter()
{
    static UserDefaults::Reporter instance;
    return instance;
}

void report(const QString &message)
{
    UserDefaults::Reporter target;
    {
        std::lock_guard lock(s_reporterMutex);
        target = reporter();
    }
    if (target) {
        target(message);
        return;
    }
    JournalEntry entry;
    entry.identifier = QStringLiteral("velmora");
    entry.priority = 3;
    entry.message = message;
    Journal::write(entry);
}

void reportUnreadable(const QString &key, const QVariant &value, const QString &fallback)
{
    report(QStringLiteral("Stored value %1 of %2 is not a usable number; using %3")
               .arg(value.toString().left(64), key, fallback));
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(strerror(error));
}

bool isIniSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int octalValue(char c)
{
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

// The value of a hexadecimal digit, or -1.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A settings file larger than this is no settings file.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

// Whether "@DateTime(...)" text holds exactly one date as Qt writes it: a
// QVariant of type QDateTime (16), not null or null, a day, a time, a local
// or UTC time spec or an offset from UTC, and nothing else. Qt's reader would
// decode any type there, lists and sizes included.
bool isOneDate(const QString &text)
{
    const QByteArray bytes = QStringView(text).sliced(10).toLatin1(); // what Qt decodes
    constexpr qsizetype fixed = 4 + 1 + 8 + 4 + 1; // type, null flag, day, time, spec
    if (bytes.size() < fixed + 1)
        return false;
    const auto byte = [&bytes](qsizetype i) { return quint8(bytes.at(i)); };
    if (byte(0) != 0 || byte(1) != 0 || byte(2) != 0 || byte(3) != 16 || byte(4) > 1)
        return false;
    const quint8 spec = byte(fixed - 1);
    qsizetype expected = fixed + 1; // the closing parenthesis
    if (spec == 2)
        expected += 4; // the offset from UTC
    else if (spec > 2)
        return false; // a time zone: a name of any length, never written here
    return bytes.size() == expected && bytes.back() == ')';
}

// Whether Qt's reader would decode this value text through QDataStream
// without a bound: "@Variant(...)", and "@DateTime(...)" that is not one
// date. Byte arrays, strings, rectangles, sizes and points are read without
// it.
bool isUnsafeValue(const QString &text)
{
    if (!text.startsWith(QLatin1Char('@')) || !text.endsWith(QLatin1Char(')')))
        return false;
    if (text.startsWith(QLatin1String("@Variant(")))
        return true;
    if (text.startsWith(QLatin1String("@DateTime(")))
        return !isOneDate(text);
    return false;
}

// The value elements of one "key=value" line (a list is split at unquoted
// commas) that Qt's reader would decode without a bound: the offsets in
// `data` where each such element's text begins. The text of each element is
// found as Qt's reader finds it (quotes, escapes, UTF-8, trailing spaces).
void unsafeElementStarts(const QByteArray &data, qsizetype from, qsizetype to, QList<qsizetype> &starts)
{
    // Read by index, not through at(): every byte of the file comes here.
    const char *const raw = data.constData();
    static const QByteArray escapeCodes("abfnrtv\"?'\\");
    static const QByteArray escapedTo("\a\b\f\n\r\t\v\"?'\\");
    QStringDecoder fromUtf8(QStringDecoder::Utf8);
    qsizetype i = from;
    qsizetype elementStart = from;
    QString text;
    qsizetype chopLimit = 0;
    bool inQuotes = false;
    bool quoted = false;
    const auto skipSpaces = [&] {
        while (i < to && (raw[i] == ' ' || raw[i] == '\t'))
            ++i;
        chopLimit = text.size();
    };
    const auto chopTrailingSpaces = [&] {
        qsizetype n = text.size() - 1;
        while (n >= chopLimit && (text.at(n) == QLatin1Char(' ') || text.at(n) == QLatin1Char('\t')))
            text.truncate(n--);
    };
    const auto finishElement = [&] {
        if (isUnsafeValue(text))
            starts.append(elementStart);
    };
    skipSpaces();
    elementStart = i;
    bool cutShort = false; // the text ends without its trailing spaces chopped
    while (i < to && !cutShort) {
        const char c = raw[i];
        if (c == '\\') {
            ++i;
            if (i >= to) {
                cutShort = true;
                break;
            }
            const char e = raw[i++];
            if (const qsizetype code = escapeCodes.indexOf(e); code >= 0) {
                text += QLatin1Char(escapedTo.at(code));
            } else if (e == 'x' || octalValue(e) >= 0) {
                const bool hex = e == 'x';
                if (hex && (i >= to || hexValue(raw[i]) < 0)) {
                    if (i >= to)
                        cutShort = true;
                    chopLimit = text.size();
                    continue;
                }
                // A char16_t in Qt: larger values wrap.
                char16_t value = hex ? 0 : char16_t(octalValue(e));
                while (i < to && (hex ? hexValue(raw[i]) : octalValue(raw[i])) >= 0) {
                    value = char16_t(hex ? (value << 4) + hexValue(raw[i]) : (value << 3) + octalValue(raw[i]));
                    ++i;
                }
                text += QChar(value);
                if (i >= to)
                    cutShort = true;
            }
            // A line break continues the line; any other character is dropped.
            chopLimit = text.size();
            continue;
        }
        if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipSpaces();
            continue;
        }
        if (c == ',' && !inQuotes) {
            if (!quoted)
                chopTrailingSpaces();
            finishElement();
            text.clear();
            quoted = false;
            ++i;
            skipSpaces();
            elementStart = i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < to && raw[j] != '\\' && raw[j] != '"' && raw[j] != ',')
            ++j;
        text += fromUtf8(QByteArrayView(data).sliced(i, j - i));
        i = j;
    }
    if (!cutShort && !quoted)
        chopTrailingSpaces();
    finishElement();
}

// Offsets at which Qt's INI reader would find a value element it decodes
// without a bound. Lines are split as Qt splits them: at an unquoted line
// break (a backslash continues the line), an unquoted ';' starts a comment,
// '[' a section; the value follows the first unquoted '='.
QList<qsizetype> unsafeValueStarts(const QByteArray &data)
{
    QList<qsizetype> starts;
    const char *const raw = data.constData();
    const qsizetype size = data.size();
    qsizetype pos = data.startsWith("\xef\xbb\xbf") ? 3 : 0;
    while (pos < size) {
        qsizetype lineStart = pos;
        while (lineStart < size && isIniSpace(raw[lineStart]))
            ++lineStart;
        qsizetype i = lineStart;
        qsizetype equals = -1;
        bool inQuotes = false;
        while (i < size) {
            const char c = raw[i++];
            if (c == '=') {
                if (!inQuotes && equals == -1)
                    equals = i - 1;
            } else if (c == '\n' || c == '\r') {
                if (!inQuotes) {
                    --i;
                    break;
                }
            } else if (c == '\\') {
                if (i < size) {
                    const char e = raw[i++];
                    if (i < size && ((e == '\n' && raw[i] == '\r') || (e == '\r' && raw[i] == '\n')))
                        ++i;
                }
            } else if (c == '"') {
                inQuotes = !inQuotes;
            } else if (c == ';') {
                if (i == lineStart + 1) {
                    // A comment line: the next line takes its place.
                    while (i < size && raw[i] != '\n' && raw[i] != '\r')
                        ++i;
                    while (i < size && isIniSpace(raw[i]))
                        ++i;
                    lineStart = i;
                } else if (!inQuotes) {
                    --i;
                    break;
                }
            }
        }
        // A ';' that ended the line begins the next one, which is a comment.
        pos = i > lineStart ? i : lineStart + 1;
        if (i <= lineStart || raw[lineStart] == '[' || equals < 0)
            continue;
        unsafeElementStarts(data, equals + 1, i, starts);
    }
    return starts;
}

// The name of a copy kept of the settings file as it was.
QString damagedCopyName(const QString &filePath)
{
    return filePath + QStringLiteral(".damaged-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
}

// Qt's INI reader turns "@Variant(...)" and "@DateTime(...)" values into
// objects through QDataStream, of any type inside, and trusts the sizes in
// them: one damaged value asks for gigabytes or nests lists until the stack
// overflows, before anything of ours runs. Velmora never writes such values
// but for real dates: a file that holds one is kept as a copy, and those
// values are read as plain text ("@@" is Qt's escape for a leading "@").
// Only the text of a value counts, as Qt reads it: "@Variant(" inside a byte
// array (stored JSON) or inside another text is left as it is. The text Qt
// may be given; nothing when the file could not be made safe.
std::optional<QByteArray> defused(const QString &filePath, const QByteArray &bytes, QStringList &reports)
{
    const QList<qsizetype> starts = unsafeValueStarts(bytes);
    if (starts.isEmpty())
        return bytes;
    QByteArray safe = bytes;
    for (qsizetype i = starts.size() - 1; i >= 0; --i)
        safe.insert(starts.at(i), '@');
    if (!unsafeValueStarts(safe).isEmpty())
        return std::nullopt;

    const QString copy = damagedCopyName(filePath);
    if (const AtomicFile::Result kept = AtomicFile::write(copy, bytes, AtomicFile::kPrivate); !kept) {
        reports.append(QStringLiteral("Settings file %1 holds values that cannot be read safely; they are read as text, "
                              "and no copy of the file could be made (%2), so it is left as it is")
                   .arg(filePath, kept.error));
        return safe;
    }
    const AtomicFile::Result rewritten = AtomicFile::write(filePath, safe, AtomicFile::kPrivate);
    if (!rewritten) {
        reports.append(QStringLiteral("Settings file %1 holds values that cannot be read safely and could not be "
                              "rewritten: %2; they are read as text (a copy is at %3)")
                   .arg(filePath, rewritten.error, copy));
        return safe;
    }
    reports.append(QStringLiteral("Settings file %1 held values that cannot be read safely; they are read as text "
                          "now, and the file as it was is kept at %2")
               .arg(filePath, copy));
    return safe;
}

// The values of INI text, read by Qt's own INI reader. It reads files only:
// it is handed a file in memory, never on disk, so that what it reads is
// exactly the text that was checked.
std::optional<QMap<QString, QVariant>> parsedIni(const QByteArray &text)
{
    QMap<QString, QVariant> values;
    if (text.isEmpty())
        return values;
    const int fd = ::memfd_create("velmora-settings", MFD_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const char *data = text.constData();
    qsizetype left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return std::nullopt;
        data += written;
        left -= written;
    }
    // QSettings keeps files it has read by name and reads one again only when
    // its size or time changed: a time of its own for every text, so that a
    // descriptor number used before never gives the values of another text.
    static std::atomic<qint64> s_texts = 0;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(1'000'000 + ++s_texts), 0}};
    if (::futimens(fd, times) != 0)
        return std::nullopt;
    const QSettings reader(QStringLiteral("/proc/self/fd/%1").arg(fd), QSettings::IniFormat);
    const QStringList keys = reader.allKeys();
    for (const QString &key : keys)
        values.insert(key, reader.value(key));
    return values;
}

// The settings file is the user's alone; an earlier version let Qt make it
// readable by all.
void keepPrivate(const QString &filePath)
{
    // One look at the mode: QFile's permissions() asks about the user's
    // own access as well, a call each.
    struct stat info {};
    if (::stat(QFile::encodeName(filePath).constData(), &info) != 0 || (info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return;
    QFile file(filePath);
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        report(QStringLiteral("Settings file %1 could not be made private: %2").arg(filePath, file.errorString()));
}

// QSettings' normal form of a key: no leading, trailing or doubled '/'.
// Every read comes through here, nearly always with a key in that form.
QString normalizedKey(const QString &key)
{
    if (!key.startsWith(QLatin1Char('/')) && !key.endsWith(QLatin1Char('/')) && !key.contains(QLatin1String("//")))
        return key;
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

// An exclusive flock() on `fd` within `bound`: 0, or the error (EWOULDBLOCK
// when the bound ran out). The wait is in the kernel's queue, where a release
// wakes the waiter at once; a wait in steps of sleep loses every time to a
// writer that saves again right after its release. It runs on a thread of
// its own with a descriptor of its own of the same open file (the lock
// belongs to the open file), which gives the lock up should it come after
// the caller stopped waiting.
int lockWithin(int fd, std::chrono::milliseconds bound)
{
    int error = 0;
    while ((error = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno) == EINTR) {
    }
    if (error != EWOULDBLOCK)
        return error;
    const int waiterFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (waiterFd < 0)
        return errno;
    struct Wait
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool abandoned = false;
        int result = 0;
    };
    auto wait = std::make_shared<Wait>();
    std::thread([wait, waiterFd] {
        int result = 0;
        while ((result = ::flock(waiterFd, LOCK_EX) == 0 ? 0 : errno) == EINTR) {
        }
        const std::lock_guard<std::mutex> lock(wait->mutex);
        wait->finished = true;
        wait->result = result;
        if (wait->abandoned && result == 0)
            ::flock(waiterFd, LOCK_UN);
        ::close(waiterFd);
        wait->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(wait->mutex);
    if (wait->done.wait_for(lock, bound, [&wait] { return wait->finished; }))
        return wait->result;
    wait->abandoned = true;
    return EWOULDBLOCK;
}

// Saves of the file go one at a time, in this process and between
// processes (two Velmoras of one user run at once: two sessions, a start
// while another still runs), from the look at the file to the new file in
// place: a save between another's look and its rename would be written over
// and lost. The lock is flock() on a file beside the settings file, taken on
// a descriptor of its own, so objects on two threads exclude each other too.
// Its wait is bounded, and nothing but a regular file at its path is opened
// (a FIFO there would hold an opener; a device may act on an open).
class SaveLock
{
public:
    explicit SaveLock(const QString &lockPath)
    {
        const QByteArray path = QFile::encodeName(lockPath);
        struct stat info {};
        if (::lstat(path.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
            m_error = notRegular(lockPath, info.st_mode);
            m_cause = UserDefaults::SaveFailure::LockNotRegular;
            return;
        }
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            m_error = QStringLiteral("the lock %1 could not be opened (%2)").arg(lockPath, systemReason(errno));
            m_cause = UserDefaults::SaveFailure::LockUnusable;
            return;
        }
        // Swapped for something else between the look and the open.
        if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            m_error = notRegular(lockPath, info.st_mode);
            m_cause = UserDefaults::SaveFailure::LockNotRegular;
            release();
            return;
        }
        const int error = lockWithin(m_fd, kLockWait);
        if (error == 0) {
            m_held = true;
            return;
        }
        if (error != EWOULDBLOCK) {
            // A file system without locks: saving goes on without one, as it
            // did before there was a lock.
            m_unsupported = QStringLiteral("the lock %1 could not be taken (%2)").arg(lockPath, systemReason(error));
            release();
            return;
        }
        m_error = QStringLiteral("another process has held the lock %1 for more than %2 s")
                      .arg(lockPath)
                      .arg(std::chrono::duration_cast<std::chrono::seconds>(kLockWait).count());
        m_cause = UserDefaults::SaveFailure::LockHeld;
        release();
    }
    ~SaveLock() { release(); }
    SaveLock(const SaveLock &) = delete;
    SaveLock &operator=(const SaveLock &) = delete;

    // Saving may go on: the lock is held, or the file system has none.
    bool allowsSaving() const { return m_error.isEmpty(); }
    // Why saving may not go on.
    QString error() const { return m_error; }
    // Why it goes on without a lock, when it does.
    QString unsupported() const { return m_unsupported; }
    UserDefaults::SaveFailure cause() const { return m_cause; }

private:
    // Long enough for another process's save of a small local file; short
    // enough for a window's thread.
    static constexpr std::chrono::milliseconds kLockWait{2000};

    static QString notRegular(const QString &lockPath, mode_t mode)
    {
        FileStatus::Type type = FileStatus::Type::Other;
        if (S_ISFIFO(mode))
            type = FileStatus::Type::Fifo;
        else if (S_ISCHR(mode))
            type = FileStatus::Type::CharDevice;
        else if (S_ISBLK(mode))
            type = FileStatus::Type::BlockDevice;
        else if (S_ISSOCK(mode))
            type = FileStatus::Type::Socket;
        else if (S_ISDIR(mode))
            type = FileStatus::Type::Directory;
        const QString what = S_ISLNK(mode) ? QStringLiteral("a symbolic link") : FileProbe::describe(type);
        return QStringLiteral("the lock %1 is %2, not a regular file; remove it so that settings can be saved")
            .arg(lockPath, what);
    }

    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd); // also lets the lock go
        m_fd = -1;
        m_held = false;
    }

    int m_fd = -1;
    bool m_held = false;
    QString m_error;
    QString m_unsupported;
    UserDefaults::SaveFailure m_cause = UserDefaults::SaveFailure::WriteFailed;
};

// Qt's INI writer, value by value (QSettingsPrivate::variantToString and
// the escaping of keys and values).
constexpr char kHexDigits[] = "0123456789ABCDEF";

void appendEscapedKey(const QString &key, QByteArray &out)
{
    for (const QChar qch : key) {
        uint ch = qch.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'
                   || ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += kHexDigits[ch / 16];
            out += kHexDigits[ch % 16];
        } else {
            out += "%U";
            QByteArray code;
            for (int j = 0; j < 4; ++j) {
                code.prepend(kHexDigits[ch % 16]);
                ch >>= 4;
            }
            out += code;
        }
    }
}

bool isHexDigit(uint ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

void appendEscapedString(const QString &text, QByteArray &out)
{
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    const bool utf8 = !(text.startsWith(QLatin1String("@ByteArray(")) || text.startsWith(QLatin1String("@Variant("))
                        || text.startsWith(QLatin1String("@DateTime(")));
    const qsizetype startPos = out.size();
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    for (const QChar qch : text) {
        const uint ch = qch.unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        if (escapeNextIfDigit && isHexDigit(ch)) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case '\0':
            out += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            if (ch <= 0x1F || (ch >= 0x7F && !utf8)) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else if (utf8) {
                out += QByteArray(toUtf8(qch));
            } else {
                out += char(ch);
            }
        }
    }
    if (needsQuotes || (startPos < out.size() && (out.at(startPos) == ' ' || out.back() == ' '))) {
        out.insert(startPos, '"');
        out += '"';
    }
}

QString valueText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray:
        return QLatin1String("@ByteArray(") + QLatin1String(value.toByteArray()) + QLatin1Char(')');
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        return QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
    }
    case QMetaType::QSize: {
        const QSize s = value.toSize();
        return QString::asprintf("@Size(%d %d)", s.width(), s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = value.toPoint();
        return QString::asprintf("@Point(%d %d)", p.x(), p.y());
    }
    case QMetaType::QDateTime: {
        QByteArray bytes;
        {
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            stream.setVersion(QDataStream::Qt_5_6);
            stream << value;
        }
        return QLatin1String("@DateTime(") + QLatin1String(bytes) + QLatin1Char(')');
    }
    default: {
        // Strings, numbers, truth values. Other types (Qt would write them
        // as "@Variant(...)", which is never read back) are kept as text.
        QString text = value.toString();
        if (text.contains(QChar::Null))
            text = QLatin1String("@String(") + text + QLatin1Char(')');
        else if (text.startsWith(QLatin1Char('@')))
            text.prepend(QLatin1Char('@'));
        return text;
    }
    }
}

void appendValue(const QVariant &value, QByteArray &out)
{
    // One element of a list is written as a plain value, as Qt does.
    const int type = value.typeId();
    if (type == QMetaType::QStringList || (type == QMetaType::QVariantList && value.toList().size() != 1)) {
        const QVariantList list = value.toList();
        if (list.isEmpty()) {
            out += "@Invalid()";
            return;
        }
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i != 0)
                out += ", ";
            appendEscapedString(valueText(list.at(i)), out);
        }
        return;
    }
    appendEscapedString(valueText(value), out);
}

// A truth value as set, or as the file keeps it ("true", "false"): a value
// reads the same before and after a save.
std::optional<bool> storedTruth(const QVariant &v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString text = v.toString();
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

} // namespace

void UserDefaults::setReporter(Reporter newReporter)
{
    std::lock_guard lock(s_reporterMutex);
    reporter() = std::move(newReporter);
}

UserDefaults::UserDefaults(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_path(QFileInfo(filePath).absoluteFilePath())
{
    // Under the lock where there is one: a damaged file is moved aside by
    // one process, not by two at once. Without it (no folder yet, a FIFO at
    // the lock's place) the file is read all the same.
    const SaveLock lock(lockFilePath(m_path));
    load();
}

UserDefaults::~UserDefaults()
{
    // Changes are written here, checked, rather than lost. With none, the
    // file is not read again only to drop what it holds: what another
    // writer left there is for the next reader.
    if (!m_added.isEmpty() || !m_removed.isEmpty())
        sync();
}

QString UserDefaults::lockFilePath(const QString &filePath)
{
    return filePath + QStringLiteral(".lock");
}

// Reads the file as it is now into m_stored. Anything at the path that is no
// readable regular file of a sane size (a FIFO, a device, a file too large or
// unreadable) is moved aside, never opened for blocking, so that the next
// save writes a new file without destroying it.
void UserDefaults::load()
{
    m_blockedReason.clear();
    const FileStatus status = FileProbe::status(m_path);
    if (status.type == FileStatus::Type::Missing) {
        m_stored.clear();
        m_storedText.reset();
        return;
    }
    QStringList reports;
    const auto reportAll = [&] {
        for (const QString &message : std::as_const(reports)) {
            report(message);
            if (m_readingReports.size() < 20)
                m_readingReports.append(message);
        }
    };
    QString why;
    std::optional<QByteArray> bytes = FileProbe::readRegular(m_path, kMaxFileBytes, &why);
    std::optional<QMap<QString, QVariant>> values;
    bool fileAtFault = true;
    if (bytes) {
        keepPrivate(m_path);
        // The text this object read or wrote last: nothing new to parse.
        if (m_storedText && *bytes == *m_storedText)
            return;
        const QByteArray text = *bytes;
        bytes = defused(m_path, *bytes, reports);
        if (!bytes) {
            why = QStringLiteral("%1 holds values that cannot be read safely").arg(m_path);
        } else if (!(values = parsedIni(*bytes))) {
            // Not the file's fault (no descriptor left, say): it stays where
            // it is, and is not written over.
            why = QStringLiteral("%1 could not be handed to the INI reader (%2)").arg(m_path, systemReason(errno));
            fileAtFault = false;
        } else {
            // A defused file was rewritten, or left as it was when it could
            // not be: the text on disk now, so that it is not defused again.
            m_storedText = *bytes == text ? text : FileProbe::readRegular(m_path, kMaxFileBytes);
        }
    }
    if (values) {
        m_stored = *values;
        reportAll();
        return;
    }
    m_stored.clear();
    m_storedText.reset();
    const QString aside = damagedCopyName(m_path);
    if (!fileAtFault) {
        m_blockedReason = why;
        reports.append(QStringLiteral("Settings file not read: %1; the default settings are used and not saved")
                           .arg(why));
    } else if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(aside).constData()) == 0) {
        reports.append(QStringLiteral("Settings file not read: %1. It is kept at %2; the default settings are used "
                                      "and a new settings file is written at the next save")
                           .arg(why, aside));
    } else {
        m_blockedReason = why;
        reports.append(QStringLiteral("Settings file not read: %1. It could not be moved aside (%2) and is left as "
                                      "it is; the default settings are used and not saved")
                           .arg(why, systemReason(errno)));
    }
    reportAll();
}

QStringList UserDefaults::readingReports() const
{
    return m_readingReports;
}

bool UserDefaults::event(QEvent *event)
{
    // Changes are written soon after they are made, from the event loop;
    // that write is checked like any other.
    if (event->type() == QEvent::UpdateRequest) {
        m_updateRequested = false;
        sync();
        return true;
    }
    return QObject::event(event);
}

void UserDefaults::requestUpdate()
{
    if (m_updateRequested)
        return;
    m_updateRequested = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest));
}

QMap<QString, QVariant> UserDefaults::merged() const
{
    QMap<QString, QVariant> result = m_stored;
    for (const QString &key : m_removed)
        result.remove(key);
    for (auto it = m_added.cbegin(); it != m_added.cend(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

QString UserDefaults::standardFilePath()
{
    return XdgPaths::configHome() + QStringLiteral("/dovrekin/velmora.conf");
}

bool UserDefaults::contains(const QString &key) const
{
    const QString k = normalizedKey(key);
    return m_added.contains(k) || (!m_removed.contains(k) && m_stored.contains(k));
}

QVariant UserDefaults::value(const QString &key) const
{
    const QString k = normalizedKey(key);
    if (const auto added = m_added.constFind(k); added != m_added.cend())
        return *added;
    return m_removed.contains(k) ? QVariant() : m_stored.value(k);
}

QStringList UserDefaults::keys() const
{
    return merged().keys();
}

bool UserDefaults::boolValue(const QString &key, bool fallback) const
{
    const QVariant v = value(key);
    if (!v.isValid())
        return fallback;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const QString text = v.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("yes"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("no"))
        return false;
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok ? number != 0 : fallback;
}

double UserDefaults::doubleValue(const QString &key, double fallback) const
{
    const QVariant v = value(key);
    if (!v.isValid())
        return fallback;
    if (const std::optional<bool> truth = storedTruth(v))
        return *truth ? 1 : 0;
    bool ok = false;
    const double number = v.toString().trimmed().toDouble(&ok);
    if (!ok)
        return fallback;
    if (std::isnan(number)) {
        reportUnreadable(key, v, QString::number(fallback));
        return fallback;
    }
    return number;
}

qint64 UserDefaults::integerValue(const QString &key, qint64 fallback) const
{
    const QVariant v = value(key);
    if (!v.isValid())
        return fallback;
    if (const std::optional<bool> truth = storedTruth(v))
        return *truth ? 1 : 0;
    bool ok = false;
    const QString text = v.toString().trimmed();
    const qint64 number = text.toLongLong(&ok);
    if (ok)
        return number;
    const double real = text.toDouble(&ok);
    if (!ok)
        return fallback;
    // Only a double inside qint64's range may be converted: anything else
    // (NaN, infinities, 1e30) is undefined behaviour when cast.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (!std::isfinite(real) || real >= limit || real < -limit) {
        reportUnreadable(key, v, QString::number(fallback));
        return fallback;
    }
    return static_cast<qint64>(std::trunc(real));
}

QString UserDefaults::stringValue(const QString &key, const QString &fallback) const
{
    const QVariant v = value(key);
    if (!v.isValid() || v.typeId() == QMetaType::QByteArray)
        return fallback;
    return v.toString();
}

std::optional<QByteArray> UserDefaults::dataValue(const QString &key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    const QString k = normalizedKey(key);
    if (!k.isEmpty()) {
        m_removed.remove(k);
        m_added.insert(k, value);
        requestUpdate();
    }
    Q_EMIT changed(key);
}

void UserDefaults::remove(const QString &key)
{
    // As QSettings does: the key and every key below it.
    const QString k = normalizedKey(key);
    const QString below = k.isEmpty() ? QString() : k + QLatin1Char('/');
    const auto covered = [&](const QString &candidate) {
        return k.isEmpty() || candidate == k || candidate.startsWith(below);
    };
    for (auto it = m_added.begin(); it != m_added.end();)
        it = covered(it.key()) ? m_added.erase(it) : std::next(it);
    for (auto it = m_stored.cbegin(); it != m_stored.cend(); ++it) {
        if (covered(it.key()))
            m_removed.insert(it.key());
    }
    requestUpdate();
    Q_EMIT changed(key);
}

bool UserDefaults::sync()
{
    if (m_added.isEmpty() && m_removed.isEmpty()) {
        // Nothing to write, and no lock file made for it: the values another
        // writer saved meanwhile are read.
        load();
        return true;
    }
    QString why;
    SaveFailure cause = SaveFailure::WriteFailed;
    {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        const SaveLock lock(lockFilePath(m_path));
        if (!lock.unsupported().isEmpty() && !m_toldLockUnsupported) {
            m_toldLockUnsupported = true;
            report(QStringLiteral("Settings file %1 is saved without a lock: %2").arg(m_path, lock.unsupported()));
        }
        why = lock.error();
        cause = lock.cause();
        if (lock.allowsSaving()) {
            // Another writer's changes since the last read are kept: this
            // object's changes go on top of the file as it is now.
            load();
            why = m_blockedReason;
            cause = SaveFailure::FileBlocked;
        }
        if (why.isEmpty()) {
            const QMap<QString, QVariant> values = merged();
            const QByteArray text = iniText(values);
            const AtomicFile::Result written = AtomicFile::write(m_path, text, AtomicFile::kPrivate);
            if (written) {
                m_stored = values;
                m_storedText = text;
                m_added.clear();
                m_removed.clear();
                return true;
            }
            why = written.error;
            cause = SaveFailure::WriteFailed;
        }
    }
    report(QStringLiteral("Settings file %1 could not be written: %2; the settings are kept in memory and written "
                          "again at the next save")
               .arg(m_path, why));
    Q_EMIT saveFailed(cause, why);
    return false;
}

QString UserDefaults::filePath() const
{
    return m_path;
}

QByteArray UserDefaults::iniText(const QMap<QString, QVariant> &values)
{
    // Sections in the order of their names ("" is [General]), keys in each
    // in the order of theirs.
    QMap<QString, QMap<QString, QVariant>> sections;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(QLatin1Char('/'));
        if (slash < 0)
            sections[QString()].insert(it.key(), it.value());
        else
            sections[it.key().left(slash)].insert(it.key().mid(slash + 1), it.value());
    }
    QByteArray out;
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        QByteArray name;
        appendEscapedKey(section.key(), name);
        if (name.isEmpty())
            name = "[General]";
        else if (name.compare("general", Qt::CaseInsensitive) == 0)
            name = "[%General]";
        else
            name = '[' + name + ']';
        if (section != sections.cbegin())
            out += '\n';
        out += name + '\n';
        for (auto it = section->cbegin(); it != section->cend(); ++it) {
            appendEscapedKey(it.key(), out);
            out += '=';
            appendValue(it.value(), out);
            out += '\n';
        }
    }
    return out;
}
