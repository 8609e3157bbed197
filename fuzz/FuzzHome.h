#pragma once

#include <platform/Journal.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

// Where a fuzz target's files go: a folder in memory (/dev/shm) when there
// is one, so that the writes that sync every file do not wait for a disk
// busy with other work; else the temporary folder.
inline QString fuzzScratchBase()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    if (shm.isDir() && shm.isWritable())
        return shm.absoluteFilePath();
    return QDir::tempPath();
}

// A private home for a fuzz target: HOME and the XDG folders point into a
// temporary folder, and journal lines go nowhere. Returns that folder, which
// lives until the fuzzer exits and is removed then (it is in memory).
inline QTemporaryDir *makeFuzzHome()
{
    static std::unique_ptr<QTemporaryDir> kept;
    kept = std::make_unique<QTemporaryDir>(fuzzScratchBase() + QStringLiteral("/velmora-fuzz-XXXXXX"));
    QTemporaryDir *home = kept.get();
    const QByteArray path = QFile::encodeName(home->path());
    qputenv("HOME", path);
    qputenv("XDG_CONFIG_HOME", path + "/config");
    qputenv("XDG_STATE_HOME", path + "/state");
    qputenv("XDG_DATA_HOME", path + "/data");
    qputenv("XDG_CACHE_HOME", path + "/cache");
    Journal::setSink([](const JournalEntry &) {});
    return home;
}

// Empties `home` (files, folders, hidden ones too), so that every input
// starts from the same state: nothing an earlier input left (sets files,
// their backups, recovery files, copies of damaged files, locks) is read,
// compared or pruned by the next one, and a crash found at one input is
// found again by that input alone.
inline void resetFuzzHome(const QTemporaryDir &home)
{
    QDirIterator entries(home.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QFileInfo entry(entries.next());
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}
