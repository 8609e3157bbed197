#pragma once

#include <QHash>
#include <QString>

// The program a desktop entry starts, resolved to a canonical path, which is
// how its running processes are recognised.
struct DesktopProgram
{
    QString path;        // empty: the entry cannot be matched by program
    bool script = false; // a "#!" file: its processes run an interpreter
    bool isEmpty() const { return path.isEmpty(); }
};

// Look-ups of installed desktop entries (GIO's view of the XDG data folders).
class DesktopApps
{
public:
    // The desktop file ID of an entry file without ".desktop": its path below
    // an applications folder of the data dirs with "/" turned into "-", else
    // its file name.
    static QString desktopIdForFile(const QString &entryFile);

    // The entry file of an ID (with or without ".desktop"); empty when none.
    static QString entryFileForId(const QString &desktopId);

    // The resolved TryExec, else Exec, program of the entry. Empty for an
    // entry that cannot be read, whose program is missing, or whose program
    // is a generic launcher (a shell, env, flatpak, an interpreter ...), whose
    // processes would say nothing about this application.
    static DesktopProgram programOfEntry(const QString &entryFile);

    // Every installed application entry: ID -> program (empty ones left out).
    static QHash<QString, DesktopProgram> installedPrograms();

    // The session-bus name that the application of an entry saying
    // DBusActivatable=true owns while it runs: the entry's file name without
    // ".desktop", which is also the name its launch activates. Empty for
    // any other entry, and for a file name that is no bus name.
    static QString busNameOfEntry(const QString &entryFile);
    // The same for every installed application entry: ID -> bus name.
    static QHash<QString, QString> installedBusNames();
    // Changes whenever an entry is added to, removed from or replaced in an
    // applications folder (their modification times), to tell when
    // installedPrograms() must be read again.
    static QString installedStamp();

    static bool isGenericLauncher(const QString &programPath);
};
