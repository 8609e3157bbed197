#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One line of /proc/self/mountinfo, with the octal escapes (\040 for a blank
// and so on) already decoded.
struct MountEntry
{
    QString mountPoint;
    QString fsType;   // "cifs", "smb3", "ext4", "fuse.gvfsd-fuse", ...
    QString source;   // "//server/share" for a cifs mount
    QString root;     // the part of the source file system that is mounted

    // A kernel SMB mount (cifs, smb3, smbfs).
    bool isSmb() const;

    friend bool operator==(const MountEntry &, const MountEntry &) = default;
};

// The mounts the kernel reports for this process, and the network address of
// an SMB volume: kernel cifs mounts from the table, and GVfs SMB mounts by the
// folder name GVfs gives them under its FUSE mount point
// ("smb-share:server=host,share=name").
class MountTable
{
public:
    static QString defaultPath(); // /proc/self/mountinfo

    // Malformed lines are skipped.
    static QList<MountEntry> parse(const QByteArray &mountinfo);
    // An unreadable file gives an empty table.
    static QList<MountEntry> read(const QString &path = defaultPath());

    // The mount a look-up of `path` really enters, or nothing: of the
    // entries whose mount point holds it (compared component by component),
    // the last in the table's order, since a later mount on the same folder
    // or on one above hides the earlier ones there.
    static std::optional<MountEntry> entryFor(const QString &path, const QList<MountEntry> &entries);

    // "smb://server/share" for an SMB entry (a user name in the source is
    // dropped), else the empty text.
    static QString networkAddress(const MountEntry &entry);

    // The network address of the SMB volume that holds `path`: a kernel SMB
    // mount from `entries`, or a GVfs smb-share folder in the path itself.
    // Empty when the path lies on no SMB volume.
    static QString networkAddressForPath(const QString &path, const QList<MountEntry> &entries);
    static QString networkAddressForPath(const QString &path);

    // "smb://server/share" from a GVfs folder name such as
    // "smb-share:server=nas,share=media,user=ann"; empty for any other name.
    static QString addressFromGvfsName(const QString &folderName);
};
