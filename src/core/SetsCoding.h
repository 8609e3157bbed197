#pragma once

#include "LoginModel.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The stored form of all sets ("_setsKey"), written straight to bytes. The
// bytes are those of JsonCoding::encode (compact JSON, keys in order), only
// without building a QJsonObject per item first, which cost most of a save.
namespace SetsCoding {

// Fails only for a number JSON cannot carry (NaN or infinity).
std::optional<QByteArray> encode(const QList<LoginSet> &sets, QString *error = nullptr);

} // namespace SetsCoding
