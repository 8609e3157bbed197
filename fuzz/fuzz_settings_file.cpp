// The settings file as raw text: a hand edit, a crash halfway through a write
// or another program may leave anything in it. Every reader must give a value
// or its default, and the store must load or keep what it cannot read.
//
// Unlike fuzz_stored_sets, the bytes here are the file itself, never passed
// through Qt's own writer first. No value may reach a decoder that trusts it:
// "@Variant(...)" and "@DateTime(...)" values come out as text, a date only
// as one date (corpus: date-*).

#include "FuzzHome.h"

#include <core/LoginsStore.h>
#include <platform/Clock.h>
#include <core/Settings.h>
#include <platform/Journal.h>
#include <platform/UserDefaults.h>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

QTemporaryDir *s_home = nullptr;
int s_round = 0;

// What Qt's INI reader gives for text it reads without QDataStream.
bool isPlainType(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::QString:
    case QMetaType::QStringList:
    case QMetaType::QByteArray:
    case QMetaType::QDateTime:
    case QMetaType::QRect:
    case QMetaType::QSize:
    case QMetaType::QPoint:
        return true;
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        return std::all_of(list.cbegin(), list.cend(), [](const QVariant &element) {
            return element.typeId() != QMetaType::QVariantList && isPlainType(element);
        });
    }
    default:
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    s_home = makeFuzzHome();
    UserDefaults::setReporter([](const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Every input from the same state: no sets file, backup or damaged copy
    // that an earlier input left. A time of its own for every input, so that
    // no reader takes the file for the one it read before.
    resetFuzzHome(*s_home);
    const QString file = s_home->path() + QStringLiteral("/settings.conf");
    if (!writeFuzzFile(file, data, size, 1'000'000'000 + ++s_round))
        return 0;
    {
        UserDefaults defaults(file);
        const QStringList keys = defaults.keys();
        for (const QString &key : keys) {
            if (!isPlainType(defaults.value(key)))
                std::abort(); // decoded through QDataStream as some other type
            defaults.boolValue(key, true);
            if (std::isnan(defaults.doubleValue(key, 1)))
                std::abort(); // NaN is never handed out as a number
            defaults.integerValue(key, 7);
            defaults.stringValue(key, QStringLiteral("x"));
            defaults.dataValue(key);
        }
        for (const Settings::Entry &entry : Settings::catalogue())
            entry.read(defaults);
        MonotonicClock clock;
        LoginsStore store(defaults, clock);
        const qsizetype count = store.loginSets().size();
        if (store.selectedIndex() >= count)
            std::abort();
        // A copy the store says it kept is on disk.
        const QString backup = store.lastSetsBackup();
        if (!backup.isEmpty() && !QFile::exists(backup))
            std::abort();
    }
    return 0;
}
