#include "UserDefaults.h"

#include "XdgPaths.h"

#include <QFileInfo>

UserDefaults::UserDefaults(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_settings(filePath, QSettings::IniFormat)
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
    return ok ? number : fallback;
}

qint64 UserDefaults::integerValue(const QString &key, qint64 fallback) const
{
    const QVariant v = m_settings.value(key);
    if (!v.isValid())
        return fallback;
    bool ok = false;
    const qint64 number = v.toString().trimmed().toLongLong(&ok);
    if (ok)
        return number;
    const double real = doubleValue(key, fallback);
    return static_cast<qint64>(real);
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
