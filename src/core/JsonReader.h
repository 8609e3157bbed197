#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

// Reads the keys of one JSON record for a strict fromJson(): every key asked
// for is required and must have the expected JSON type; keys not asked for
// are ignored. After the first failure every read returns an empty value, and
// ok() reports that first failure as "<type>: <message>".
class JsonReader
{
public:
    JsonReader(const QJsonValue &value, QString type);

    QJsonValue take(const char *key, QJsonValue::Type type);
    QString string(const char *key) { return take(key, QJsonValue::String).toString(); }
    double number(const char *key) { return take(key, QJsonValue::Double).toDouble(); }
    bool boolean(const char *key) { return take(key, QJsonValue::Bool).toBool(); }
    QJsonArray array(const char *key) { return take(key, QJsonValue::Array).toArray(); }
    QJsonObject object(const char *key) { return take(key, QJsonValue::Object).toObject(); }
    // A string key holding UUID text (see uuidFromText).
    QUuid uuid(const char *key);
    // `text`, read earlier from `key`, as a UUID; for a record that checks
    // the form of its id only once all its keys are there.
    QUuid uuid(const char *key, const QString &text);

    void fail(const QString &message);
    bool failed() const { return !m_error.isEmpty(); }
    // True without a failure; otherwise false, with the failure in *error.
    bool ok(QString *error) const;
    // A failure found in what was read (a bad value, a bad nested record):
    // fail(message), then ok(error). Always false.
    bool reject(const QString &message, QString *error);

private:
    QString m_type;
    QJsonObject m_object;
    QString m_error;
};
