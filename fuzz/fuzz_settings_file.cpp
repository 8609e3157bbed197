// The settings file as raw text: a hand edit, a crash halfway through a write
// or another program may leave anything in it. Every reader must give a value
// or its default, and the store must load or keep what it cannot read.
//
// Unlike fuzz_stored_sets, the bytes here are the file itself, never passed
// through Qt's own writer first.

#include "FuzzHome.h"

#include <core/LoginsStore.h>
#include <platform/Journal.h>
#include <platform/UserDefaults.h>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

QTemporaryDir *s_home = nullptr;
int s_round = 0;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    s_home = makeFuzzHome();
    UserDefaults::setReporter([](const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // QSettings keeps parsed files by name and reads one again when its
    // time stamp changes: a time of its own for every input.
    const QString file = s_home->path() + QStringLiteral("/settings.conf");
    {
        QFile raw(file);
        if (!raw.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        raw.write(reinterpret_cast<const char *>(data), qint64(size));
        raw.setFileTime(QDateTime::fromSecsSinceEpoch(1'000'000'000 + ++s_round, Qt::UTC),
                        QFileDevice::FileModificationTime);
    }
    {
        UserDefaults defaults(file);
        const QStringList keys = defaults.keys();
        for (const QString &key : keys) {
            defaults.value(key);
            defaults.boolValue(key, true);
            if (std::isnan(defaults.doubleValue(key, 1)))
                std::abort(); // NaN is never handed out as a number
            defaults.integerValue(key, 7);
            defaults.stringValue(key, QStringLiteral("x"));
            defaults.dataValue(key);
        }
        LoginsStore store(defaults);
        const qsizetype count = store.loginSets().size();
        if (store.selectedIndex() >= count)
            std::abort();
        // A copy the store says it kept is on disk.
        const QString backup = store.lastSetsBackup();
        if (!backup.isEmpty() && !QFile::exists(backup))
            std::abort();
    }
    QFile::remove(file);
    // Copies of files that held unsafe values, one per such input.
    const QStringList copies = QDir(s_home->path()).entryList({QStringLiteral("settings.conf.damaged-*")}, QDir::Files);
    for (const QString &copy : copies)
        QFile::remove(s_home->path() + QLatin1Char('/') + copy);
    return 0;
}
