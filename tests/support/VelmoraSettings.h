#pragma once

#include "VelmoraProcesses.h"

#include <platform/UserDefaults.h>

#include <QList>
#include <QString>
#include <QVariant>

#include <utility>

namespace velmora::test {

// Writes `values` into the settings of the Velmora of `home`, as the user's
// earlier runs would have left them; false when they cannot be written.
inline bool writeSettings(const QString &home, const QList<std::pair<QString, QVariant>> &values)
{
    UserDefaults defaults(settingsFile(home));
    for (const auto &[key, value] : values)
        defaults.setValue(key, value);
    return defaults.sync();
}

} // namespace velmora::test
