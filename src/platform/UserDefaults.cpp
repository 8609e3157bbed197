#include "UserDefaults.h"

#include "Journal.h"
#include "XdgPaths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cmath>
#include <mutex>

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

// Qt's INI reader turns "@Variant(...)" values into objects through
// QDataStream and trusts the sizes inside them, so one damaged value can ask
// for gigabytes before anything of ours runs. Velmora never writes such
// values: a file that holds one is kept as a copy and then read with those
// values as plain text ("@@" is Qt's escape for a leading "@").
QString defuseVariantValues(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return filePath;
    const QByteArray bytes = file.readAll();
    file.close();
    if (!bytes.contains("@Variant("))
        return filePath;
    // Latin-1 keeps every byte as it is, whatever the file's encoding.
    QString text = QString::fromLatin1(bytes);
    static const QRegularExpression valueStart(QStringLiteral(R"((^|[=,"])([ \t]*)@Variant\()"),
                                               QRegularExpression::MultilineOption);
    text.replace(valueStart, QStringLiteral("\\1\\2@@Variant("));
    const QByteArray defused = text.toLatin1();
    if (defused == bytes)
        return filePath;

    const QString copy = filePath + QStringLiteral(".damaged-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    if (!QFile::copy(filePath, copy)) {
        report(QStringLiteral("Settings file %1 holds values that cannot be read safely, and no copy of it "
                              "could be made; it is left as it is")
                   .arg(filePath));
        return filePath;
    }
    QSaveFile out(filePath);
    if (!out.open(QIODevice::WriteOnly) || out.write(defused) != defused.size() || !out.commit()) {
        report(QStringLiteral("Settings file %1 holds values that cannot be read safely and could not be "
                              "rewritten (a copy is at %2)")
                   .arg(filePath, copy));
        return filePath;
    }
    report(QStringLiteral("Settings file %1 held values that cannot be read safely; they are read as text "
                          "now, and the file as it was is kept at %2")
               .arg(filePath, copy));
    return filePath;
}

} // namespace

void UserDefaults::setReporter(Reporter newReporter)
{
    std::lock_guard lock(s_reporterMutex);
    reporter() = std::move(newReporter);
}

UserDefaults::UserDefaults(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_settings(defuseVariantValues(filePath), QSettings::IniFormat)
{
}

QString UserDefaults::standardFilePath()
{
    return XdgPaths::configHome() + QStringLiteral("/dovrekin/velmora.conf");
}

UserDefaults &UserDefaults::standard()
{
    static UserDefaults *instance = new UserDefaults(standardFilePath());
    return *instance;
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
    m_settings.sync();
    return m_settings.status() == QSettings::NoError;
}

QString UserDefaults::filePath() const
{
    return m_settings.fileName();
}
