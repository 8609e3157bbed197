/*
 * Reads required keys from one JSON object and remembers the first failure in m_error. That string
 * is also the state: once it is set, take() returns empty values, so a fromJson() can read all its
 * keys in a row and ask ok() once at the end.
 */
#include "JsonReader.h"

#include "LoginModel.h"

#include <optional>

JsonReader::JsonReader(const QJsonValue &value, QString type)
    : m_type(std::move(type))
{
    if (!value.isObject())
        fail(QStringLiteral("expected an object"));
    m_object = value.toObject();
}

QJsonValue JsonReader::take(const char *key, QJsonValue::Type type)
{
    if (failed())
        return {};
    // One look-up per key: an absent key reads as undefined.
    const QJsonValue value = m_object.value(QLatin1String(key));
    if (value.isUndefined()) {
        fail(QStringLiteral("key \"%1\" not found").arg(QLatin1String(key)));
        return {};
    }
    // Nothing is converted: the text "5" does not pass for the number 5.
    if (value.type() != type) {
        fail(QStringLiteral("key \"%1\" has the wrong type").arg(QLatin1String(key)));
        return {};
    }
    return value;
}

QUuid JsonReader::uuid(const char *key)
{
    // If this read fails, the overload below sees the failure and returns a null id without a
    // second message.
    const QString text = string(key);
    return uuid(key, text);
}

QUuid JsonReader::uuid(const char *key, const QString &text)
{
    if (failed())
        return {};
    const std::optional<QUuid> id = uuidFromText(text);
    if (!id) {
        fail(QStringLiteral("key \"%1\" is not a valid UUID").arg(QLatin1String(key)));
        return {};
    }
    return *id;
}

void JsonReader::fail(const QString &message)
{
    // An empty message would leave the reader looking successful.
    if (m_error.isEmpty())
        m_error = message;
}

bool JsonReader::ok(QString *error) const
{
    if (!failed())
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(m_type, m_error);
    return false;
}

bool JsonReader::reject(const QString &message, QString *error)
{
    fail(message);
    return ok(error);
}
