/*
 * Maps item and set ids to keys in the user defaults and moves the typed records in and out
 * through DefaultsCoding. Nothing is cached: a reader goes back to the defaults at each call, and
 * the writers emit no signal themselves. The signals start from UserDefaults::changed, where
 * keyChanged() parses the id back out of the key. The key builders and idAfter() must therefore
 * agree on the same text.
 */
#include "ItemRecords.h"

#include "DefaultsCoding.h"

#include <platform/UserDefaults.h>

namespace {

const QString kUnixExecPrefix = QStringLiteral("_args.");
const QString kFailuresPrefix = QStringLiteral("_failures.");

// The id a key ends with, when the rest of the key is exactly `prefix`.
std::optional<QUuid> idAfter(const QString &key, const QString &prefix)
{
    if (!key.startsWith(prefix))
        return std::nullopt;
    // "_args." drops the first 6 characters and "_failures." the first 10; an empty prefix drops
    // none, so the whole key must then be an id.
    const QStringView text = QStringView(key).mid(prefix.size());
    const QUuid id = QUuid::fromString(text);
    // Only the form this class writes: other keys that merely parse stay out.
    if (id.isNull() || uuidText(id) != text)
        return std::nullopt;
    return id;
}

// Reads a record that must be there to count; an absent one is no error.
template<typename T>
std::optional<T> loadIfPresent(UserDefaults &defaults, const QString &key)
{
    // Asked before decoding, so that DefaultsCoding only sees records that exist.
    if (!defaults.contains(key))
        return std::nullopt;
    return DefaultsCoding::loadObject<T>(defaults, key);
}

// Removes a list's entries of items not kept; saves only what changed.
template<typename Entry>
void keepEntries(UserDefaults &defaults, const QString &key, const QSet<QUuid> &kept)
{
    std::optional<QList<Entry>> entries = loadIfPresent<QList<Entry>>(defaults, key);
    if (!entries)
        return;
    // The size before the removal shows whether anything went: 5 entries with 2 not kept leave 3,
    // which are saved; 5 with all kept write nothing. Emptiness is tested first, so a list that
    // was already stored empty is removed too.
    const qsizetype before = entries->size();
    entries->removeIf([&kept](const Entry &entry) { return !kept.contains(entry.id); });
    if (entries->isEmpty())
        DefaultsCoding::removeCodableObject(defaults, key);
    else if (entries->size() != before)
        DefaultsCoding::saveObject(defaults, *entries, key);
}

} // namespace

ItemRecords::ItemRecords(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    // Both signals depend on this connection. The defaults are held by reference and must outlive
    // this object.
    connect(&m_defaults, &UserDefaults::changed, this, &ItemRecords::keyChanged);
}

QString ItemRecords::unixExecKey(const QUuid &itemId)
{
    return kUnixExecPrefix + uuidText(itemId);
}

QString ItemRecords::durationsKey(const QUuid &setId)
{
    return uuidText(setId);
}

QString ItemRecords::failuresKey(const QUuid &setId)
{
    return kFailuresPrefix + uuidText(setId);
}

bool ItemRecords::hasUnixExec(const QUuid &itemId) const
{
    return m_defaults.contains(unixExecKey(itemId));
}

std::optional<UnixExec> ItemRecords::unixExec(const QUuid &itemId) const
{
    return loadIfPresent<UnixExec>(m_defaults, unixExecKey(itemId));
}

bool ItemRecords::setUnixExec(const QUuid &itemId, const UnixExec &exec)
{
    return DefaultsCoding::saveObject(m_defaults, exec, unixExecKey(itemId));
}

void ItemRecords::removeUnixExec(const QUuid &itemId)
{
    DefaultsCoding::removeCodableObject(m_defaults, unixExecKey(itemId));
}

bool ItemRecords::hasDurations(const QUuid &setId) const
{
    return m_defaults.contains(durationsKey(setId));
}

std::optional<QList<StartupDelta>> ItemRecords::durations(const QUuid &setId) const
{
    return loadIfPresent<QList<StartupDelta>>(m_defaults, durationsKey(setId));
}

bool ItemRecords::setDurations(const QUuid &setId, const QList<StartupDelta> &durations)
{
    return DefaultsCoding::saveObject(m_defaults, durations, durationsKey(setId));
}

void ItemRecords::removeDurations(const QUuid &setId)
{
    DefaultsCoding::removeCodableObject(m_defaults, durationsKey(setId));
}

bool ItemRecords::hasFailures(const QUuid &setId) const
{
    return m_defaults.contains(failuresKey(setId));
}

std::optional<QList<StartupFailure>> ItemRecords::failures(const QUuid &setId) const
{
    return loadIfPresent<QList<StartupFailure>>(m_defaults, failuresKey(setId));
}

bool ItemRecords::setFailures(const QUuid &setId, const QList<StartupFailure> &failures)
{
    // Absence is the stored form of "no failures", so removing the record counts as a successful
    // save.
    if (failures.isEmpty()) {
        removeFailures(setId);
        return true;
    }
    return DefaultsCoding::saveObject(m_defaults, failures, failuresKey(setId));
}

void ItemRecords::removeFailures(const QUuid &setId)
{
    // Most runs have none: no line in the log for a record never written.
    if (hasFailures(setId))
        DefaultsCoding::removeCodableObject(m_defaults, failuresKey(setId));
}

void ItemRecords::removeLastRun(const QUuid &setId)
{
    // Two separate keys change here, so a listener can hear lastRunChanged twice for the same set.
    removeDurations(setId);
    removeFailures(setId);
}

void ItemRecords::keepLastRunOf(const QUuid &setId, const QSet<QUuid> &kept)
{
    // The two lists are filtered independently: one that is absent or unreadable does not keep the
    // other from being trimmed.
    keepEntries<StartupDelta>(m_defaults, durationsKey(setId), kept);
    keepEntries<StartupFailure>(m_defaults, failuresKey(setId), kept);
}

void ItemRecords::keyChanged(const QString &key)
{
    // A key has at most one of these forms. Each key passes the prefix test of the last branch, so
    // there the id check alone decides; a key of another kind emits nothing.
    if (const std::optional<QUuid> item = idAfter(key, kUnixExecPrefix))
        Q_EMIT unixExecChanged(*item);
    else if (const std::optional<QUuid> set = idAfter(key, kFailuresPrefix))
        Q_EMIT lastRunChanged(*set);
    else if (const std::optional<QUuid> durations = idAfter(key, QString()))
        Q_EMIT lastRunChanged(*durations);
}
