#pragma once

#include "JsonCoding.h"
#include "LoginModel.h"

#include <platform/UserDefaults.h>

#include <QString>
#include <QUuid>

#include <optional>

// JSON records kept under their own user-defaults keys, apart from the sets,
// stored as data (the UTF-8 JSON bytes). The per-item and per-set records go
// through ItemRecords, which owns their keys.
namespace DefaultsCoding {

namespace detail {
void logEncodeFailure(const QString &key, const QString &error);
void logNoData(const QString &key);
void logDecodeFailure(const QString &key, const QString &error);
} // namespace detail

// Stores value as compact JSON under key. When it cannot be encoded, the old
// value stays, the failure is logged and false is returned.
template<typename T>
bool saveObject(UserDefaults &defaults, const T &value, const QString &key)
{
    QString error;
    const std::optional<QByteArray> bytes = JsonCoding::encode(value, &error);
    if (!bytes) {
        detail::logEncodeFailure(key, error);
        return false;
    }
    defaults.setValue(key, *bytes);
    return true;
}

// The value under key, or nothing (logged) when the key holds no data or the
// data does not decode. The stored bytes are never touched.
template<typename T>
std::optional<T> loadObject(UserDefaults &defaults, const QString &key)
{
    const std::optional<QByteArray> bytes = defaults.dataValue(key);
    if (!bytes) {
        detail::logNoData(key);
        return std::nullopt;
    }
    QString error;
    std::optional<T> value = JsonCoding::decode<T>(*bytes, &error);
    if (!value)
        detail::logDecodeFailure(key, error);
    return value;
}

// Removes key whatever it holds; removing an absent key is no error.
void removeCodableObject(UserDefaults &defaults, const QString &key);

} // namespace DefaultsCoding
