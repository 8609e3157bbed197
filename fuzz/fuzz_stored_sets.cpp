// Stored sets as a settings file may hold them after a crash, a hand edit or
// a later version: the store must load them or keep them, never crash.

#include "FuzzHome.h"

#include <core/JsonCoding.h>
#include <core/LockText.h>
#include <core/LoginsStore.h>
#include <platform/Clock.h>
#include <platform/Journal.h>
#include <platform/UserDefaults.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

QTemporaryDir *s_home = nullptr;

void checkRoundTrip(const QList<LoginSet> &sets)
{
    const std::optional<QByteArray> bytes = JsonCoding::encode(sets);
    if (!bytes)
        return; // only a number JSON cannot carry, and decoding never yields one
    const std::optional<QList<LoginSet>> again = JsonCoding::decode<QList<LoginSet>>(*bytes);
    if (!again || *again != sets)
        std::abort();
    for (const LoginSet &set : sets)
        LockText::lockString(LockText::weekdays(set.lockedTo));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    s_home = makeFuzzHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    const std::optional<QList<LoginSet>> sets = JsonCoding::decode<QList<LoginSet>>(bytes);
    if (sets)
        checkRoundTrip(*sets);

    // The whole path through the settings file: load, edit locks, save. It
    // writes to disk several times, so an undecodable input takes it only now
    // and then (decided by the input, so every run of an input is the same).
    if (!sets && qHash(bytes) % 32 != 0)
        return 0;
    // Every input from the same state: the sets file, backups and recovery
    // file a save made last time would be read (or compared) before the key.
    resetFuzzHome(*s_home);
    const QString file = s_home->path() + QStringLiteral("/velmora.conf");
    {
        UserDefaults defaults(file);
        defaults.setValue(LoginsStore::SetsKey, bytes);
        defaults.setValue(LoginsStore::SelectedSetIndexKey, qint64(size % 5));
        defaults.sync();
        MonotonicClock clock;
        LoginsStore store(defaults, clock);
        const QList<LoginSet> loaded = store.loginSets();
        if (!loaded.isEmpty()) {
            store.updateSet(loaded.constFirst());
            store.updateLockMode();
        } else if (!bytes.isEmpty() && defaults.dataValue(LoginsStore::SetsKey) != bytes
                   && (store.lastSetsBackup().isEmpty() || !QFile::exists(store.lastSetsBackup()))) {
            std::abort(); // unreadable sets stay where they were or go to a backup file
        }
        store.save();
        LoginsStore again(defaults, clock);
        if (again.loginSets().size() != store.loginSets().size())
            std::abort();
    }
    return 0;
}
