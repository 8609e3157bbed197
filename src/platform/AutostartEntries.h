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
    // The entry starts that application exactly as its own entry does (same
    // program, same arguments): it can stand for the installed application.
    bool sameAsApplication = false;
    // Why the entry is a part of the desktop session itself rather than
    // something the user added (NoDisplay, a session phase, a desktop-only
    // OnlyShowIn, an autostart condition, D-Bus activation); empty otherwise.
    QString sessionPart;
    bool enabled = false;       // would start in this session
    QString disabledReason;     // why not, when not
    bool portalManaged = false; // written by the desktop portal for a sandboxed app
    bool ownEntry = false;      // Velmora's own (fr.dovrekin.velmora*): never listed as a login item

    // What Velmora shows as a System Login Item: what the user added.
    bool isLoginItem() const { return enabled && !ownEntry && sessionPart.isEmpty(); }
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

    // Keeps a copy of the entry's file in Velmora's own data folder, for an
    // imported Login Item to start from once the entry itself is gone. A copy
    // with the same content is reused. Returns the copy's path.
    virtual std::optional<QString> keepStartCopy(const AutostartEntry &entry, QString *error = nullptr) = 0;

    // The folder of those copies: $XDG_DATA_HOME/dovrekin/velmora/login-entries.
    static QString startCopyFolder();
    // A Login Item that starts from such a copy starts once, as the session
    // starts an autostart entry once; it is never started again for not
    // running (a one-shot entry has ended by design).
    static bool isStartCopy(const QString &path);
};
