#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A reader of binary property lists ("bplist00") as far as an internet
// location (.webloc) needs one: a string of the top-level dictionary. The
// data comes from anywhere: every count, offset and reference is checked
// against it before use, and nothing is followed beyond the dictionary's
// own keys and values, so any input costs time in proportion to its size.
namespace BinaryPropertyList {

// Whether the data begins as a binary property list does.
bool looksBinary(const QByteArray &data);

// The string stored under `key` in the top-level dictionary (the first such
// key). `error` is set when the data is no well-formed binary property list
// as far as it is read; nothing without error: the top level is no
// dictionary, the key is missing, or its value is no string.
std::optional<QString> topLevelString(const QByteArray &data, const QString &key, QString *error = nullptr);

} // namespace BinaryPropertyList
