/*
 * Reads and writes typed settings in UserDefaults and describes them in a catalogue. The type of
 * the descriptor passed in (Flag, Number, Duration, Text or Stamp) selects the value() or
 * setValue() overload. Checks happen on reading: a number or duration out of range is logged and
 * the default returned, while setValue() stores what it is given. catalogue() wraps the same
 * overloads in QVariant-based read and write functions, so code that walks the entries gets the
 * same checks and defaults as code that names a setting. The functions keep no values of their
 * own; the state is in the UserDefaults passed in.
 */
#include "Settings.h"

#include <core/Log.h>

#include <cmath>

namespace Settings {

namespace {

// Sixteen significant digits keep 0.1 as "0.1"; seventeen would show 0.10000000000000001.
QString numberText(double value)
{
    return QString::number(value, 'g', 16);
}

void reportIgnored(QLatin1String key, const QVariant &stored, const QString &fallback)
{
    // The stored text is cut to 64 characters to keep the log line short. The three-argument arg()
    // substitutes in one pass, so a "%2" inside the stored text is not taken for a placeholder.
    VLOG(Default, QStringLiteral("Stored value %1 of %2 is out of range; using %3")
                      .arg(stored.toString().left(64), QString(key), fallback));
}

// The stored number, or nothing when the value is absent or no number. Byte
// arrays are the stored form of JSON records, never a number.
std::optional<double> storedNumber(const UserDefaults &defaults, QLatin1String key)
{
    const QVariant stored = defaults.value(key);
    if (!stored.isValid() || stored.typeId() == QMetaType::QByteArray)
        return std::nullopt;
    // NaN as the fallback marks "no number" without colliding with a real stored value, as 0
    // would. A stored NaN therefore counts as absent too.
    const double number = defaults.doubleValue(key, std::nan(""));
    if (std::isnan(number))
        return std::nullopt;
    return number;
}

} // namespace

// The maximum is inclusive, the minimum only when excludesMinimum is false: with a minimum of 0
// and excludesMinimum set, 0 is refused and 0.1 accepted.
bool Duration::accepts(Seconds value) const
{
    const double seconds = value.count();
    if (std::isnan(seconds) || seconds > maximum.count())
        return false;
    return excludesMinimum ? seconds > minimum.count() : seconds >= minimum.count();
}

// A refused value becomes the default and is not clamped: with a maximum of 10 and a default of 2,
// 11 gives 2.
Seconds Duration::checked(Seconds value) const
{
    return accepts(value) ? value : defaultValue;
}

bool value(const UserDefaults &defaults, const Flag &setting)
{
    const QVariant stored = defaults.value(setting.key);
    // Byte arrays are stored JSON records, as in storedNumber(), so they must not be converted to
    // a truth value.
    if (stored.typeId() == QMetaType::QByteArray)
        return setting.defaultValue;
    return defaults.boolValue(setting.key, setting.defaultValue);
}

double value(const UserDefaults &defaults, const Number &setting)
{
    const std::optional<double> number = storedNumber(defaults, setting.key);
    if (!number)
        return setting.defaultValue;
    // Both bounds are inclusive. The stored value stays in place, so each read logs it again until
    // it is overwritten.
    if (!(*number >= setting.minimum && *number <= setting.maximum)) {
        reportIgnored(setting.key, defaults.value(setting.key), numberText(setting.defaultValue));
        return setting.defaultValue;
    }
    return *number;
}

Seconds value(const UserDefaults &defaults, const Duration &setting)
{
    const std::optional<double> number = storedNumber(defaults, setting.key);
    if (!number)
        return setting.defaultValue;
    // accepts() is used instead of a plain range test so that excludesMinimum applies to stored
    // values as well.
    if (!setting.accepts(Seconds(*number))) {
        reportIgnored(setting.key, defaults.value(setting.key), numberText(setting.defaultValue.count()));
        return setting.defaultValue;
    }
    return Seconds(*number);
}

QString value(const UserDefaults &defaults, const Text &setting)
{
    return defaults.stringValue(setting.key, setting.defaultValue);
}

// A stamp has no default: an absent or unusable value gives an invalid QDateTime, which callers
// must test for.
QDateTime value(const UserDefaults &defaults, const Stamp &setting)
{
    const QVariant stored = defaults.value(setting.key);
    switch (setting.format) {
    case Stamp::Format::Native:
        // Text is refused here even if it would parse as a date; only the Iso format reads text.
        if (stored.typeId() == QMetaType::QDateTime && stored.toDateTime().isValid())
            return stored.toDateTime();
        return {};
    case Stamp::Format::Iso:
        if (!stored.isValid() || stored.typeId() == QMetaType::QByteArray)
            return {};
        return QDateTime::fromString(stored.toString(), Qt::ISODateWithMs);
    }
    return {};
}

void setValue(UserDefaults &defaults, const Flag &setting, bool value)
{
    defaults.setValue(setting.key, value);
}

// The range is not checked here; a number outside it is stored, and the next value() returns the
// default instead.
void setValue(UserDefaults &defaults, const Number &setting, double value)
{
    defaults.setValue(setting.key, value);
}

void setValue(UserDefaults &defaults, const Duration &setting, Seconds value)
{
    // Stored as a bare count of seconds, the unit in which value() reads it back.
    defaults.setValue(setting.key, value.count());
}

void setValue(UserDefaults &defaults, const Text &setting, const QString &value)
{
    defaults.setValue(setting.key, value);
}

void setValue(UserDefaults &defaults, const Stamp &setting, const QDateTime &value)
{
    switch (setting.format) {
    case Stamp::Format::Native:
        defaults.setValue(setting.key, value);
        return;
    case Stamp::Format::Iso:
        // Milliseconds are written because value() parses with the same format; an invalid date
        // becomes an empty string, which reads back as invalid.
        defaults.setValue(setting.key, value.toString(Qt::ISODateWithMs));
        return;
    }
}

namespace {

// The setting is a template argument, so the lambdas below can use it without capturing anything.
// Each setting gets its own instantiation, and the branch for its type fills in the entry.
template <const auto &setting>
Entry entry()
{
    using S = std::decay_t<decltype(setting)>;
    // The type and the null functions are placeholders that the chosen branch replaces; the bounds
    // stay empty for types without a range.
    Entry e{setting.key, Entry::Type::Flag, {}, {}, {}, false, nullptr, nullptr};
    if constexpr (std::is_same_v<S, Flag>) {
        e.type = Entry::Type::Flag;
        e.defaultValue = setting.defaultValue;
        e.read = [](const UserDefaults &d) { return QVariant(value(d, setting)); };
        e.write = [](UserDefaults &d, const QVariant &v) { setValue(d, setting, v.toBool()); };
    } else if constexpr (std::is_same_v<S, Number>) {
        e.type = Entry::Type::Number;
        e.defaultValue = setting.defaultValue;
        e.minimum = setting.minimum;
        e.maximum = setting.maximum;
        e.read = [](const UserDefaults &d) { return QVariant(value(d, setting)); };
        e.write = [](UserDefaults &d, const QVariant &v) { setValue(d, setting, v.toDouble()); };
    } else if constexpr (std::is_same_v<S, Duration>) {
        e.type = Entry::Type::Duration;
        // Durations cross the QVariant boundary as plain seconds, here and in read and write
        // below.
        e.defaultValue = setting.defaultValue.count();
        e.minimum = setting.minimum.count();
        e.maximum = setting.maximum.count();
        e.excludesMinimum = setting.excludesMinimum;
        e.read = [](const UserDefaults &d) { return QVariant(value(d, setting).count()); };
        e.write = [](UserDefaults &d, const QVariant &v) { setValue(d, setting, Seconds(v.toDouble())); };
    } else if constexpr (std::is_same_v<S, Text>) {
        e.type = Entry::Type::Text;
        e.defaultValue = QString(setting.defaultValue);
        e.read = [](const UserDefaults &d) { return QVariant(value(d, setting)); };
        e.write = [](UserDefaults &d, const QVariant &v) { setValue(d, setting, v.toString()); };
    } else {
        // A new descriptor type without a branch of its own stops the build here instead of being
        // treated as a Stamp.
        static_assert(std::is_same_v<S, Stamp>);
        e.type = Entry::Type::Stamp;
        e.defaultValue = QDateTime();
        e.read = [](const UserDefaults &d) { return QVariant(value(d, setting)); };
        e.write = [](UserDefaults &d, const QVariant &v) { setValue(d, setting, v.toDateTime()); };
    }
    return e;
}

} // namespace

// The list is built on the first call and shared afterwards, so the returned reference stays
// valid. A new setting appears in it only once it is added here.
const QList<Entry> &catalogue()
{
    static const QList<Entry> all = {
        entry<loginSpeed>(),
        entry<maxWaitingTime>(),
        entry<timeOutForScript>(),
        entry<showShellOutputInEditor>(),
        entry<initialDelay>(),
        entry<checkForWifiNetwork>(),
        entry<forcedSet>(),
        entry<loginDate>(),
        entry<showMenuBarExtra>(),
        entry<sortItemsAlphabetically>(),
        entry<hasSeenIntro>(),
        entry<lastAddItemsFolder>(),
        entry<supportMailAddress>(),
        entry<brisvaneRegisteredPath>(),
        entry<lastLogRotationDate>(),
        entry<donationPageURL>(),
        entry<donationButtonURL>(),
        entry<websiteURL>(),
        entry<faqURL>(),
        entry<faqShellURL>(),
        entry<faviconServiceAddress>(),
        entry<appcastURL>(),
        entry<updaterAutomaticChecks>(),
        entry<updaterAutomaticDownloads>(),
        entry<updaterCheckInterval>(),
        entry<updaterLastCheckTime>(),
    };
    return all;
}

// Each listed key is removed and logged without checking whether it was stored, so repeated calls
// are harmless but log again.
void removeObsoleteKeys(UserDefaults &defaults)
{
    for (const QLatin1String key : obsoleteKeys) {
        defaults.remove(key);
        VLOG(Info, QStringLiteral("Removed object for key: ") + key);
    }
}

} // namespace Settings
