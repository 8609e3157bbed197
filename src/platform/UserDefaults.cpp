#include "UserDefaults.h"

#include "AtomicFile.h"
#include "Journal.h"
#include "XdgPaths.h"

#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>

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

bool isIniSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isOctalDigit(char c)
{
    return c >= '0' && c <= '7';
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

// The value elements of one "key=value" line (a list is split at unquoted
// commas) whose text, once Qt has removed quotes and escapes, begins with
// "@Variant(": the offsets in `data` where each element's text begins.
void variantElementStarts(const QByteArray &data, qsizetype from, qsizetype to, QList<qsizetype> &starts)
{
    static const QByteArray marker("@Variant(");
    static const QByteArray escapeCodes("abfnrtv\"?'\\");
    static const QByteArray escapedTo("\a\b\f\n\r\t\v\"?'\\");
    qsizetype i = from;
    qsizetype elementStart = -1;
    QByteArray text; // the element's first characters as Qt reads them
    bool inQuotes = false;
    const auto finishElement = [&] {
        if (text.startsWith(marker))
            starts.append(elementStart);
    };
    const auto beginElement = [&] {
        while (i < to && (data.at(i) == ' ' || data.at(i) == '\t'))
            ++i;
        elementStart = i;
        text.clear();
    };
    const auto append = [&](char c) {
        if (text.size() < marker.size())
            text.append(c);
    };
    beginElement();
    while (i < to) {
        const char c = data.at(i);
        if (c == '\\') {
            ++i;
            if (i >= to)
                break;
            const char e = data.at(i++);
            if (const qsizetype code = escapeCodes.indexOf(e); code >= 0) {
                append(escapedTo.at(code));
            } else if (e == 'x') {
                uint value = 0;
                bool any = false;
                while (i < to && hexValue(data.at(i)) >= 0) {
                    value = (value << 4) + uint(hexValue(data.at(i++)));
                    any = true;
                }
                if (any)
                    append(value < 0x100 ? char(value) : '\0');
            } else if (isOctalDigit(e)) {
                uint value = uint(e - '0');
                while (i < to && isOctalDigit(data.at(i)))
                    value = (value << 3) + uint(data.at(i++) - '0');
                append(value < 0x100 ? char(value) : '\0');
            }
            // A line break continues the line; any other character is dropped.
            continue;
        }
        if (c == '"') {
            ++i;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                while (i < to && (data.at(i) == ' ' || data.at(i) == '\t'))
                    ++i;
            }
            continue;
        }
        if (c == ',' && !inQuotes) {
            finishElement();
            ++i;
            beginElement();
            continue;
        }
        append(c);
        ++i;
    }
    finishElement();
}

// Offsets at which Qt's INI reader would find a value element it decodes
// through QDataStream ("@Variant(...)"). Lines are split as Qt splits them:
// at an unquoted line break (a backslash continues the line), an unquoted
// ';' starts a comment, '[' a section; the value follows the first unquoted
// '='.
QList<qsizetype> variantValueStarts(const QByteArray &data)
{
    QList<qsizetype> starts;
    const qsizetype size = data.size();
    qsizetype pos = data.startsWith("\xef\xbb\xbf") ? 3 : 0;
    while (pos < size) {
        qsizetype lineStart = pos;
        while (lineStart < size && isIniSpace(data.at(lineStart)))
            ++lineStart;
        qsizetype i = lineStart;
        qsizetype equals = -1;
        bool inQuotes = false;
        while (i < size) {
            const char c = data.at(i++);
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
                    const char e = data.at(i++);
                    if (i < size && ((e == '\n' && data.at(i) == '\r') || (e == '\r' && data.at(i) == '\n')))
                        ++i;
                }
            } else if (c == '"') {
                inQuotes = !inQuotes;
            } else if (c == ';') {
                if (i == lineStart + 1) {
                    // A comment line: the next line takes its place.
                    while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                        ++i;
                    while (i < size && isIniSpace(data.at(i)))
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
        if (i <= lineStart || data.at(lineStart) == '[' || equals < 0)
            continue;
        variantElementStarts(data, equals + 1, i, starts);
    }
    return starts;
}

// Qt's INI reader turns "@Variant(...)" values into objects through
// QDataStream and trusts the sizes inside them, so one damaged value can ask
// for gigabytes before anything of ours runs. Velmora never writes such
// values: a file that holds one is kept as a copy and then read with those
// values as plain text ("@@" is Qt's escape for a leading "@"). Only the
// text of a value counts, as Qt reads it: "@Variant(" inside a byte array
// (stored JSON) or inside another text is left as it is.
QString defuseVariantValues(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return filePath;
    const QByteArray bytes = file.readAll();
    file.close();
    const QList<qsizetype> starts = variantValueStarts(bytes);
    if (starts.isEmpty())
        return filePath;
    QByteArray defused = bytes;
    for (qsizetype i = starts.size() - 1; i >= 0; --i)
        defused.insert(starts.at(i), '@');

    const QString copy = filePath + QStringLiteral(".damaged-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    if (!QFile::copy(filePath, copy)) {
        report(QStringLiteral("Settings file %1 holds values that cannot be read safely, and no copy of it "
                              "could be made; it is left as it is")
                   .arg(filePath));
        return filePath;
    }
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const AtomicFile::Result rewritten = AtomicFile::write(filePath, defused, AtomicFile::kPrivate);
    if (!rewritten) {
        report(QStringLiteral("Settings file %1 holds values that cannot be read safely and could not be "
                              "rewritten: %2 (a copy is at %3)")
                   .arg(filePath, rewritten.error, copy));
        return filePath;
    }
    report(QStringLiteral("Settings file %1 held values that cannot be read safely; they are read as text "
                          "now, and the file as it was is kept at %2")
               .arg(filePath, copy));
    return filePath;
}

// The settings file is the user's alone; Qt makes a new one readable by all.
void keepPrivate(const QString &filePath)
{
    QFile file(filePath);
    if (!file.exists())
        return;
    constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (!(file.permissions() & others))
        return;
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        report(QStringLiteral("Settings file %1 could not be made private: %2").arg(filePath, file.errorString()));
}

struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
};

std::optional<FileIdentity> identityOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(strerror(error));
}

// Why the settings file's folder takes no more bytes: QSettings keeps no
// reason for a write cut short, so a scratch file a page longer than what
// was cut is written beside it and dropped; its failure is the system's
// reason for the same full disk or size limit.
QString whyNotWritable(const QString &path)
{
    QTemporaryFile probe(QFileInfo(path).absolutePath() + QStringLiteral("/.velmora-probe-XXXXXX"));
    if (!probe.open())
        return probe.errorString();
    const QByteArray page(4096, '\0');
    qint64 left = QFileInfo(path).size() + page.size();
    while (left > 0) {
        const ssize_t written = ::write(probe.handle(), page.constData(), size_t(std::min<qint64>(left, page.size())));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return systemReason(errno);
        if (written == 0)
            break;
        left -= written;
    }
    if (::fsync(probe.handle()) != 0)
        return systemReason(errno);
    return {};
}

// QSettings ends every line it writes with a newline, and writes nothing
// only when there is nothing to keep.
bool endsInsideALine(const QString &path, bool holdsValues)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() == 0)
        return holdsValues;
    char last = 0;
    return !file.seek(file.size() - 1) || !file.getChar(&last) || last != '\n';
}

QString privateSettingsFile(const QString &filePath)
{
    keepPrivate(filePath);
    return defuseVariantValues(filePath);
}

} // namespace

void UserDefaults::setReporter(Reporter newReporter)
{
    std::lock_guard lock(s_reporterMutex);
    reporter() = std::move(newReporter);
}

UserDefaults::UserDefaults(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_settings(privateSettingsFile(filePath), QSettings::IniFormat)
{
    m_settings.installEventFilter(this);
}

UserDefaults::~UserDefaults()
{
    // Written here, checked, rather than unchecked by QSettings' destructor.
    sync();
}

bool UserDefaults::eventFilter(QObject *watched, QEvent *event)
{
    // QSettings writes its pending changes from the event loop; that write
    // is the one most changes go through, so it is checked like any other.
    if (watched == &m_settings && event->type() == QEvent::UpdateRequest) {
        sync();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

QString UserDefaults::standardFilePath()
{
    return XdgPaths::configHome() + QStringLiteral("/dovrekin/velmora.conf");
}

bool UserDefaults::contains(const QString &key) const
{
    return m_settings.contains(key);
}

QVariant UserDefaults::value(const QString &key) const
{
    return m_settings.value(key);
}

QStringList UserDefaults::keys() const
{
    return m_settings.allKeys();
}

bool UserDefaults::boolValue(const QString &key, bool fallback) const
{
    const QVariant v = m_settings.value(key);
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
    const QVariant v = m_settings.value(key);
    if (!v.isValid())
        return fallback;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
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
    const QVariant v = m_settings.value(key);
    if (!v.isValid())
        return fallback;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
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
    const QVariant v = m_settings.value(key);
    if (!v.isValid() || v.typeId() == QMetaType::QByteArray)
        return fallback;
    return v.toString();
}

std::optional<QByteArray> UserDefaults::dataValue(const QString &key) const
{
    const QVariant v = m_settings.value(key);
    if (v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    m_settings.setValue(key, value);
    Q_EMIT changed(key);
}

void UserDefaults::remove(const QString &key)
{
    m_settings.remove(key);
    Q_EMIT changed(key);
}

bool UserDefaults::sync()
{
    const QString path = m_settings.fileName();
    if (m_rewriteAll) {
        // As pending changes, so the whole file is written again, on top of
        // whatever another writer left there meanwhile.
        const QStringList all = m_settings.allKeys();
        for (const QString &key : all)
            m_settings.setValue(key, m_settings.value(key));
    }
    const std::optional<FileIdentity> before = identityOf(path);
    m_settings.sync();
    const std::optional<FileIdentity> after = identityOf(path);
    keepPrivate(path);

    // QSettings reports a failed lock or an unwritable file, but with Qt
    // 6.4 not a write cut short (a full disk): its QSaveFile commits anyway.
    // A new file (QSaveFile renames one over the old) that ends inside a
    // line is such a write.
    const bool replaced =
        after && (!before || before->device != after->device || before->inode != after->inode);
    const bool failed = m_settings.status() != QSettings::NoError
        || (replaced && endsInsideALine(path, !m_settings.allKeys().isEmpty()));
    if (!failed) {
        m_rewriteAll = false;
        return true;
    }
    m_rewriteAll = true;
    QString why = whyNotWritable(path);
    if (why.isEmpty())
        why = m_settings.status() != QSettings::NoError ? QStringLiteral("it or its lock file could not be written")
                                                         : QStringLiteral("it was cut short (the disk may be full)");
    report(QStringLiteral("Settings file %1 could not be written: %2; the settings are kept in memory and written "
                          "again at the next save")
               .arg(path, why));
    return false;
}

QString UserDefaults::filePath() const
{
    return m_settings.fileName();
}
