/*
 * Holds the non-template half of the JSON record store: the log lines that the saveObject() and
 * loadObject() templates call for, and the removal of a record. The templates' header therefore
 * needs no logging include.
 */
#include "DefaultsCoding.h"

#include "Log.h"

namespace DefaultsCoding {

// The lines name the public operation, not these helpers.
namespace detail {

void logEncodeFailure(const QString &key, const QString &error)
{
    // Both texts go in with one arg() call, so a "%2" inside the key is not taken for a
    // placeholder.
    logMessage(QStringLiteral("Failed to encode object for key %1: %2").arg(key, error), LogLevel::Error, __FILE__,
               "saveObject", __LINE__);
}

void logNoData(const QString &key)
{
    logMessage(QStringLiteral("No data found for key: ") + key, LogLevel::Debug, __FILE__, "loadObject", __LINE__);
}

void logDecodeFailure(const QString &key, const QString &error)
{
    logMessage(QStringLiteral("Failed to decode object for key %1: %2").arg(key, error), LogLevel::Error, __FILE__,
               "loadObject", __LINE__);
}

} // namespace detail

void removeCodableObject(UserDefaults &defaults, const QString &key)
{
    defaults.remove(key);
    VLOG(Info, QStringLiteral("Removed object for key: ") + key);
}

} // namespace DefaultsCoding
