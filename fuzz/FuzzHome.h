#pragma once

#include <platform/Journal.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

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
// found again by that input alone. Links are removed, never followed. By
// the file system's own calls: Qt's directory listing cost more than many
// an input.
inline void resetFuzzHome(const QTemporaryDir &home)
{
    std::error_code error;
    const std::filesystem::path root(QFile::encodeName(home.path()).toStdString());
    for (std::filesystem::directory_iterator entry(root, error), end; !error && entry != end;
         entry.increment(error))
        std::filesystem::remove_all(entry->path(), error);
    if (error)
        std::abort(); // the next input would not start from an empty home
}
