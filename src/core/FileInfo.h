#pragma once

#include "LoginModel.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// What a chosen or dropped file or link is: the Login Item it makes.
struct FileInfo
{
    QString name;
    LoginItemKind kind = LoginItemKind::Unknown;
    QString path;             // file path; web address for links (without its password); smb:// address for volumes
    QString bundleIdentifier; // desktop file ID of an application, else empty

    struct KindName
    {
        LoginItemKind kind;
        QString name;
    };

    // Never fails: every URL gives a value, unknown at worst.
    static FileInfo fromUrl(const QUrl &url);

    // The kind and display name from the file's content type, or, for what is
    // no local file, from the URL's text. Nothing when neither tells.
    static std::optional<KindName> kindName(const QUrl &url);

    // The addresses a Login Item may be made of, dropped or imported alike:
    // a web link is http or https with a host; a volume is smb with a host.
    // Anything else (javascript:, data:, ftp:...) never starts from an item.
    static bool isWebAddress(const QUrl &url);
    static bool isShareAddress(const QUrl &url);

    // Web-link files are small; a larger one is not read.
    static constexpr qint64 maxLinkFileBytes = 1024 * 1024;

    // The web address held in the data of an internet-location (.webloc) file
    // in XML or binary property-list form. `error` is set when the data is no
    // property list; nothing without error means the list holds no usable
    // "URL" text.
    static std::optional<QUrl> urlFromWeblocData(const QByteArray &data, QString *error = nullptr);

    // The web address inside a web-link file: a .desktop entry of Type=Link,
    // a .url internet shortcut or a .webloc file. Only a regular file of at
    // most maxLinkFileBytes is opened. `error` says why, in words for the
    // user, when the file cannot be read or is damaged; nothing without
    // error means it holds no web address.
    static std::optional<QUrl> webAddressInFile(const QString &filePath, QString *error = nullptr);
    // The same for what a link file may add as an item: its web address, or
    // an SMB share (a volume) it names. Drops, chosen files and imports take
    // a link file alike.
    static std::optional<QUrl> itemAddressInFile(const QString &filePath, QString *error = nullptr);
};

QDebug operator<<(QDebug debug, const FileInfo &info);
