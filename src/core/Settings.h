#pragma once

#include <platform/UserDefaults.h>

#include <platform/BuildConfig.h>

#include <QDateTime>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QVariant>

#include <chrono>

// Every stored setting of the application, each declared once: its key in the
// settings file, its type, its default and the values it may take. Readers go
// through the accessors below, which return the default for a value that is
// absent, of the wrong type, not a number, or outside the declared limits (and
// log that once per read). The key names and the stored formats are the
// users' files: never rename them.
namespace Settings {

// Durations are stored as a number of seconds and read as this type; it
// converts to any other std::chrono duration without a detour through
// integers.
using Seconds = std::chrono::duration<double>;

struct Flag
{
    QLatin1String key;
    bool defaultValue;
};

// A number within [minimum, maximum].
struct Number
{
    QLatin1String key;
    double defaultValue;
    double minimum;
    double maximum;
};

// Seconds within [minimum, maximum], or (minimum, maximum] when the minimum
// itself is excluded.
struct Duration
{
    QLatin1String key;
    Seconds defaultValue;
    Seconds minimum;
    Seconds maximum;
    bool excludesMinimum = false;

    bool accepts(Seconds value) const;
    // `value` when accepted, else the default.
    Seconds checked(Seconds value) const;
};

struct Text
{
    QLatin1String key;
    QLatin1String defaultValue;
};

// A point in time. `Stamp::Native` is stored as Qt's own date value (as the
// login date always was), `Stamp::Iso` as ISO 8601 text with milliseconds.
struct Stamp
{
    enum class Format { Native, Iso };
    QLatin1String key;
    Format format;
};

// --- The catalogue --------------------------------------------------------

// The login run.
inline constexpr Number loginSpeed{QLatin1String("_loginSpeed"), 5, 1, 2e9}; // items per second
inline constexpr Duration maxWaitingTime{QLatin1String("_maxWaitingTime"), Seconds(15), Seconds(0), Seconds(3600)};
// A time-out too short for any script to start (zero, 1e-300) would stop
// every script the moment it starts.
inline constexpr Duration timeOutForScript{QLatin1String("_timeOutForScript"), Seconds(5), Seconds(0.1), Seconds(3600)};
inline constexpr Flag showShellOutputInEditor{QLatin1String("_showShellOutputInEditor"), true};
// The Login window's countdown; zero means none.
inline constexpr Duration initialDelay{QLatin1String("_initialDelay"), Seconds(10), Seconds(0), Seconds(3600)};
inline constexpr Flag checkForWifiNetwork{QLatin1String("_checkForWifiNetwork"), false};
inline constexpr Text forcedSet{QLatin1String("_forcedSetKey"), QLatin1String("")}; // a set's identifier
inline constexpr Stamp loginDate{QLatin1String("_loginDateKey"), Stamp::Format::Native};

// The application and its windows.
inline constexpr Flag showMenuBarExtra{QLatin1String("_showMenuBarExtra"), false};
inline constexpr Flag sortItemsAlphabetically{QLatin1String("_sortItemsAlphabetically"), false};
inline constexpr Flag hasSeenIntro{QLatin1String("_hasSeenIntro"), false};
inline constexpr Text lastAddItemsFolder{QLatin1String("_lastAddItemsFolder"), QLatin1String("")};
inline constexpr Text supportMailAddress{QLatin1String("_supportMailAddress"), QLatin1String("")};
inline constexpr Text brisvaneRegisteredPath{QLatin1String("_brisvaneRegisteredPath"), QLatin1String("")};
// Written by the log's own thread through a settings object of its own.
inline constexpr Stamp lastLogRotationDate{QLatin1String("_lastLogRotationDate"), Stamp::Format::Native};

// Web addresses that replace the built-in ones (checked by their readers).
inline constexpr Text donationPageURL{QLatin1String("_donationPageURL"), QLatin1String("")};
inline constexpr Text donationButtonURL{QLatin1String("_donationButtonURL"), QLatin1String("")};
inline constexpr Text websiteURL{QLatin1String("_websiteURL"), QLatin1String("")};
inline constexpr Text faqURL{QLatin1String("_faqURL"), QLatin1String("")};
inline constexpr Text faqShellURL{QLatin1String("_faqShellURL"), QLatin1String("")};
inline constexpr Text faviconServiceAddress{QLatin1String("_faviconServiceAddress"),
                                           QLatin1String("https://www.google.com")};

// Updates. A stored empty feed address turns update checks off.
inline constexpr Text appcastURL{QLatin1String("_appcastURL"), QLatin1String(VELMORA_APPCAST_URL)};
inline constexpr Flag updaterAutomaticChecks{QLatin1String("_updaterAutomaticChecks"), false};
inline constexpr Flag updaterAutomaticDownloads{QLatin1String("_updaterAutomaticDownloads"), false};
inline constexpr Duration updaterCheckInterval{QLatin1String("_updaterCheckInterval"), Seconds(86400), Seconds(60),
                                               Seconds(366.0 * 86400)};
inline constexpr Stamp updaterLastCheckTime{QLatin1String("_updaterLastCheckTime"), Stamp::Format::Iso};

// Keys of earlier versions, removed after a start.
inline constexpr QLatin1String obsoleteKeys[] = {QLatin1String("_closeAfterLoginDelay"),
                                                 QLatin1String("_useTerminalForShellScripts")};
// Removes them, each logged.
void removeObsoleteKeys(UserDefaults &defaults);

// --- Accessors --------------------------------------------------------------

bool value(const UserDefaults &defaults, const Flag &setting);
double value(const UserDefaults &defaults, const Number &setting);
Seconds value(const UserDefaults &defaults, const Duration &setting);
QString value(const UserDefaults &defaults, const Text &setting);
QDateTime value(const UserDefaults &defaults, const Stamp &setting); // invalid when absent or unreadable

void setValue(UserDefaults &defaults, const Flag &setting, bool value);
void setValue(UserDefaults &defaults, const Number &setting, double value);
void setValue(UserDefaults &defaults, const Duration &setting, Seconds value);
void setValue(UserDefaults &defaults, const Text &setting, const QString &value);
void setValue(UserDefaults &defaults, const Stamp &setting, const QDateTime &value);

bool contains(const UserDefaults &defaults, const auto &setting)
{
    return defaults.contains(setting.key);
}
void remove(UserDefaults &defaults, const auto &setting)
{
    defaults.remove(setting.key);
}

// Calls `onChange` (with no arguments) whenever `setting` is written or
// removed, for as long as `context` lives; changes of other keys pass by.
template<typename Setting, typename Function>
QMetaObject::Connection connectChanged(const UserDefaults *defaults, const Setting &setting, const QObject *context,
                                       Function onChange)
{
    // The catalogue's keys are literals: the view of one outlives any connection.
    const QLatin1String key = setting.key;
    return QObject::connect(defaults, &UserDefaults::changed, context,
                            [key, onChange = std::move(onChange)](const QString &changed) {
                                if (changed == key)
                                    onChange();
                            });
}

// The whole catalogue, for code that walks it (tests, a reset): each entry
// reads and writes its setting as a QVariant of the setting's type (a
// duration as seconds in a double).
struct Entry
{
    enum class Type { Flag, Number, Duration, Text, Stamp };
    QLatin1String key;
    Type type;
    QVariant defaultValue;
    QVariant minimum; // numbers and durations only
    QVariant maximum;
    bool excludesMinimum = false;
    QVariant (*read)(const UserDefaults &defaults);
    void (*write)(UserDefaults &defaults, const QVariant &value);
};
const QList<Entry> &catalogue();

} // namespace Settings
