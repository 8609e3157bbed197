#pragma once

#include "DesktopEntryWriter.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One autostart entry in effect: the first file of its name in the user's
// autostart folder or, after it, the system folders.
struct AutostartEntry
{
    QString fileName;           // "foo.desktop"
    QString filePath;           // the file that is in effect
    bool userEntry = false;     // in $XDG_CONFIG_HOME/autostart
    bool hasSystemEntry = false; // a file of that name exists in a system folder too
    QString type;               // "Application" or "Link"
    QString name;               // Name=, or the file name when there is none
    // The Exec program (absolute when found on PATH), or the URL of a Link.
    // Entries Velmora wrote carry the item's own path in X-Velmora-Path.
    QString path;
    QStringList arguments;      // the Exec arguments after the program, field codes dropped
    QString kindText;           // X-Velmora-Kind of entries Velmora wrote, else empty
    // The installed application entry with the same desktop file ID (e.g.
    // /usr/share/applications/org.example.Mail.desktop), when there is one.
    QString applicationFile;
    bool enabled = false;       // would start in this session
    QString disabledReason;     // why not, when not
    bool portalManaged = false; // written by the desktop portal for a sandboxed app
    bool ownEntry = false;      // Velmora's own (fr.dovrekin.velmora*): never listed as a login item

    // What Velmora shows as a System Login Item.
    bool isLoginItem() const { return enabled && !ownEntry; }
};

// The user's XDG autostart entries, standing in for the System Login Items.
class AutostartEntries
{
public:
    virtual ~AutostartEntries() = default;

    // Every entry in effect, sorted by file name. Nothing, with `error`, when
    // the user's folder exists but cannot be read: a failed read is not an
    // empty list.
    virtual std::optional<QList<AutostartEntry>> read(QString *error = nullptr) = 0;

    // Stops an entry from starting: deletes the user's file, or hides a system
    // entry with a user copy that says Hidden=true. A copy of the file is kept
    // in the backup folder first. Portal-written and own entries are refused.
    virtual bool remove(const AutostartEntry &entry, QString *error = nullptr) = 0;

    // Writes a new user entry named after `nameHint` (made safe). An earlier
    // entry that Velmora wrote for the same X-Velmora-Path is replaced after a
    // copy went to the backup folder; any other existing name is left alone
    // and a free name ("-2", "-3", ...) is used. Returns the file written.
    virtual std::optional<QString> add(const QString &nameHint, const DesktopEntryFields &fields,
                                       QString *error = nullptr) = 0;

    // Where copies of removed or replaced entries go.
    virtual QString backupFolder() const = 0;
};
