#pragma once

#include <platform/Journal.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// A private home for a fuzz target: HOME and the XDG folders point into a
// temporary folder, and journal lines go nowhere. Returns that folder.
inline QTemporaryDir *makeFuzzHome()
{
    auto *home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/velmora-fuzz-XXXXXX"));
    const QByteArray path = QFile::encodeName(home->path());
    qputenv("HOME", path);
    qputenv("XDG_CONFIG_HOME", path + "/config");
    qputenv("XDG_STATE_HOME", path + "/state");
    qputenv("XDG_DATA_HOME", path + "/data");
    qputenv("XDG_CACHE_HOME", path + "/cache");
    Journal::setSink([](const JournalEntry &) {});
    return home;
}
