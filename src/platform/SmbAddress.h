#pragma once

#include <QString>

#include <optional>

// The rules for SMB volume addresses, in one place: how an item's path
// becomes the address to mount, whether an address is safe to hand to the
// mount tool, and the share name under which a volume is known everywhere
// (mounted check, tile image, unmount).
class SmbAddress
{
public:
    // The address to mount for a volume item's path: the path itself when
    // it already carries the smb scheme (in any case), else "smb:" in front,
    // so the "//user@host/share" form of a mount table becomes a URL. A
    // scheme put in front twice ("smb:SMB://...") counts once.
    static QString fromItemPath(const QString &path);

    // The address in the form the mount tool takes (percent-encoded, scheme
    // in lower case), or nothing when it is not a valid smb URL with a host.
    // Control characters are refused outright.
    static std::optional<QString> validated(const QString &address);

    // The share name of a volume: for an SMB address ("smb://host/share/sub",
    // "//user@host/share") its first path segment, for a GVfs folder name
    // the share it names, for a plain path its last segment; percent-decoded.
    // Empty when there is none.
    static QString shareName(const QString &text);

    // The password an address carries in its user part
    // ("smb://ann:secret@host/share", "//ann:secret@host/share"),
    // percent-decoded; empty when there is none.
    static QString password(const QString &address);
    // The address with its password taken out and nothing else changed.
    static QString withoutPassword(const QString &address);

    // Share names are compared without regard to case, as SMB servers do
    // (GVfs also lower-cases them in its mount names). An empty name
    // matches nothing.
    static bool sameShare(const QString &a, const QString &b);
};
