/*
 * Turns model records, and lists of them, into compact JSON bytes and back. encode() and decode()
 * handle the document level and leave the content to Codec, which is chosen by type: a record uses
 * its own methods, a list goes through its elements. Failures come back as nothing, with a reason
 * in the error string when the caller passes one.
 */
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// Compact JSON encoding and strict decoding of the model records and of lists
// of them. A record type T provides toJson(), isEncodable() and
// static fromJson(const QJsonValue &, QString *error).
namespace JsonCoding {

// The general case forwards to the record's own methods, so a new record type needs no change
// here.
template<typename T>
struct Codec
{
    static bool encodable(const T &value) { return value.isEncodable(); }
    static QJsonValue toValue(const T &value) { return value.toJson(); }
    static std::optional<T> fromValue(const QJsonValue &value, QString *error) { return T::fromJson(value, error); }
};

// Chosen for lists. It calls Codec<T> for its elements, so a list of lists works by recursion.
template<typename T>
struct Codec<QList<T>>
{
    static bool encodable(const QList<T> &list)
    {
        for (const T &element : list) {
            if (!Codec<T>::encodable(element))
                return false;
        }
        return true;
    }
    static QJsonValue toValue(const QList<T> &list)
    {
        QJsonArray array;
        for (const T &element : list)
            array.append(Codec<T>::toValue(element));
        return array;
    }
    // One bad element makes the whole list fail.
    static std::optional<QList<T>> fromValue(const QJsonValue &value, QString *error)
    {
        if (!value.isArray()) {
            if (error)
                *error = QStringLiteral("expected an array");
            return std::nullopt;
        }
        const QJsonArray array = value.toArray();
        QList<T> list;
        list.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            // Collects the element's own message, to which the position is added: a bad third
            // element gives "index 2: ...", and a nested list gives "index 2: index 0: ...".
            QString inner;
            std::optional<T> element = Codec<T>::fromValue(array.at(i), &inner);
            if (!element) {
                if (error)
                    *error = QStringLiteral("index %1: %2").arg(i).arg(inner);
                return std::nullopt;
            }
            list.append(std::move(*element));
        }
        return list;
    }
};

// Fails only for a number JSON cannot carry (NaN or infinity).
template<typename T>
std::optional<QByteArray> encode(const T &value, QString *error = nullptr)
{
    // Checked before any JSON is built, because Qt writes NaN and infinity as null, and the number
    // would be lost without an error.
    if (!Codec<T>::encodable(value)) {
        if (error)
            *error = QStringLiteral("a number is not finite and cannot be written as JSON");
        return std::nullopt;
    }
    const QJsonValue json = Codec<T>::toValue(value);
    // A QJsonDocument has an array or an object at its top, so toValue() must yield one of these;
    // any other value would become an empty object.
    const QJsonDocument document = json.isArray() ? QJsonDocument(json.toArray()) : QJsonDocument(json.toObject());
    return document.toJson(QJsonDocument::Compact);
}

template<typename T>
std::optional<T> decode(const QByteArray &bytes, QString *error = nullptr)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("invalid JSON at offset %1: %2").arg(parseError.offset).arg(parseError.errorString());
        return std::nullopt;
    }
    // An empty array stays an array here, so an empty list decodes as an empty list.
    const QJsonValue root = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    return Codec<T>::fromValue(root, error);
}

} // namespace JsonCoding
