/*
 * Turns a URL, or the link file behind it, into the kind, name and path of a Login Item. fromUrl()
 * lets localKind() judge a local file by its content type and otherwise falls back to kindName(),
 * which also goes by the text of the URL. For items of kind Url it then asks webAddressInFile()
 * for the address to start. That call narrows itemAddressInFile(), which reads the file once,
 * picks a parser by content type and lets through only web and share addresses. The parsers keep
 * "damaged" (error text set) apart from "holds no address" (nothing, no error), and callers rely
 * on that difference.
 */
#include "FileInfo.h"

#include "BinaryPropertyList.h"
#include <platform/DesktopEntryInfo.h>
#include "Log.h"
#include <platform/MimeDetector.h>
#include <platform/MountTable.h>
#include <platform/RegularFile.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace {

// A folder that is the root of an SMB share (a cifs mount point or a GVfs
// smb-share folder) is a volume; its address is what gets mounted.
std::optional<QString> smbVolumeAddress(const QFileInfo &info)
{
    // The canonical path has its symbolic links resolved, so a link to a mount point still matches
    // the mount table. It is empty when the file does not exist.
    const QString path = info.canonicalFilePath();
    if (path.isEmpty())
        return std::nullopt;
    const QList<MountEntry> mounts = MountTable::read();
    const auto entry = MountTable::entryFor(path, mounts);
    // Only the mount point itself is a volume; a folder deeper inside the share stays a plain
    // folder.
    if (entry && entry->isSmb() && entry->mountPoint == path) {
        const QString address = MountTable::networkAddress(*entry);
        if (!address.isEmpty())
            return address;
    }
    // A folder name in the GVfs form is not enough, as any folder may be called that: the mount
    // table must also give a network address for the path.
    const QString gvfs = MountTable::addressFromGvfsName(info.fileName());
    if (!gvfs.isEmpty() && !MountTable::networkAddressForPath(path, mounts).isEmpty())
        return gvfs;
    return std::nullopt;
}

QString shareName(const QString &address)
{
    const QStringList pieces = address.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.size() < 2) // "smb:" alone names nothing
        return QStringLiteral("Unknown");
    return QString(pieces.last()).replace(QStringLiteral("%20"), QStringLiteral(" "));
}

// What localKind() finds out. It carries the path and bundle identifier that KindName has no room
// for, which is why fromUrl() calls localKind() itself.
struct LocalKind
{
    LoginItemKind kind = LoginItemKind::Unknown;
    QString name;
    QString path;             // replaces the file path when set
    QString bundleIdentifier;
};

// Content types and kinds; the type itself is compared, not what it
// conforms to (a plain-text file is no document).
std::optional<LocalKind> localKind(const QString &path)
{
    // Cleaning drops a trailing slash; without that, fileName() of "/home/docs/" would be empty
    // instead of "docs".
    const QString filePath = QDir::cleanPath(path);
    const QFileInfo info(filePath);
    const QString type = MimeDetector::contentType(filePath);
    // Nothing, as opposed to the kind Unknown, sends the callers on to the text of the URL.
    if (type.isEmpty())
        return std::nullopt;
    if (MimeDetector::description(type).isEmpty())
        VLOG(Info, QStringLiteral("Unexpected result for localizedDescription"));

    LocalKind result;
    result.name = info.fileName();
    // An entry that cannot be read, or is neither application nor link, returns from neither
    // branch below: it leaves the chain and ends as Unknown under its file name.
    if (type == QLatin1String("application/x-desktop")) {
        const auto entry = DesktopEntryInfo::read(filePath);
        if (entry && entry->isApplication()) {
            result.kind = LoginItemKind::Application;
            if (!entry->name.isEmpty())
                result.name = entry->name;
            result.bundleIdentifier = entry->desktopFileId;
            return result;
        }
        if (entry && entry->isLink()) {
            result.kind = LoginItemKind::Url;
            // Only the last suffix goes: "Docs.v2.desktop" is shown as "Docs.v2".
            result.name = entry->name.isEmpty() ? info.completeBaseName() : entry->name;
            return result;
        }
    } else if (type == QLatin1String("inode/directory")) {
        if (const auto address = smbVolumeAddress(info)) {
            result.kind = LoginItemKind::Volume;
            result.name = shareName(*address);
            // Replaces the folder path in fromUrl(), so the item keeps the share's address and not
            // the place where it happens to be mounted.
            result.path = *address;
        } else {
            result.kind = LoginItemKind::Folder;
        }
        return result;
    } else if (type == QLatin1String("application/x-shellscript") || type == QLatin1String("text/x-python")
               || type == QLatin1String("text/x-python3")) {
        result.kind = LoginItemKind::Script;
        return result;
    } else if (type == QLatin1String(MimeDetector::appleScriptType)) {
        result.kind = LoginItemKind::AppleScript;
        return result;
    } else if (type == QLatin1String("application/x-mswinurl") || type == QLatin1String(MimeDetector::weblocType)) {
        result.kind = LoginItemKind::Url;
        result.name = info.completeBaseName();
        return result;
    } else if (type == QLatin1String("application/pdf") || type == QLatin1String("application/vnd.apple.pages")
               || type == QLatin1String("application/x-iwork-pages-sffpages")
               || type == QLatin1String("application/vnd.apple.numbers")
               || type == QLatin1String("application/x-iwork-numbers-sffnumbers")) {
        result.kind = LoginItemKind::Document;
        return result;
    } else if (type == QLatin1String("application/x-executable")
               || type == QLatin1String("application/x-pie-executable")
               || (type == QLatin1String("application/x-sharedlib") && info.isExecutable())) {
        // Position-independent programs read as shared libraries; the
        // execute permission tells them from a library.
        result.kind = LoginItemKind::UnixExecutable;
        return result;
    }
    VLOG(Info, QStringLiteral("Not supported ") + type);
    // An unsupported type is still an answer: the item keeps its file name, and the text of the
    // URL is not consulted.
    result.kind = LoginItemKind::Unknown;
    return result;
}

} // namespace

std::optional<FileInfo::KindName> FileInfo::kindName(const QUrl &url)
{
    // The file itself has the first say. The text tests below serve other schemes and local paths
    // for which localKind() gave nothing.
    if (url.isLocalFile()) {
        if (const auto local = localKind(url.toLocalFile()))
            return KindName{local->kind, local->name};
    }
    // A name never holds a password (a share's address keeps it until the keyring has it).
    const QString text = url.adjusted(QUrl::RemovePassword).toString(QUrl::FullyEncoded);
    // The prefix covers https as well.
    if (text.startsWith(QLatin1String("http")))
        return KindName{LoginItemKind::Url, text};
    if (text.startsWith(QLatin1String("file:///http")))
        return KindName{LoginItemKind::Url, text.mid(8)};
    if (text.startsWith(QLatin1String("smb://")))
        return KindName{LoginItemKind::Volume, shareName(text)};
    VLOG(Info, QStringLiteral("Cannot retrieve information for ") + text);
    return std::nullopt;
}

FileInfo FileInfo::fromUrl(const QUrl &url)
{
    FileInfo info;
    // For a URL that is not local this is just its path part; volumes and links get their full
    // address further down.
    info.path = url.isLocalFile() ? url.toLocalFile() : url.path(QUrl::FullyDecoded);
    // The size test keeps the root folder "/" from becoming an empty path.
    if (info.path.endsWith(QLatin1Char('/')) && info.path.size() > 1)
        info.path.chop(1);

    std::optional<LocalKind> local;
    if (url.isLocalFile())
        local = localKind(url.toLocalFile());
    // When localKind() gave nothing, kindName() asks it once more before it turns to the URL text.
    // If that tells nothing either, the kind stays Unknown and the name empty.
    if (local) {
        info.kind = local->kind;
        info.name = local->name;
        info.bundleIdentifier = local->bundleIdentifier;
    } else if (const auto found = kindName(url)) {
        info.kind = found->kind;
        info.name = found->name;
    }

    if (info.kind == LoginItemKind::Application && info.bundleIdentifier.isEmpty())
        VLOG(Info, QStringLiteral("Unexpected result for bundle information"));

    if (info.kind == LoginItemKind::Volume) {
        info.path = local && !local->path.isEmpty() ? local->path : url.toString(QUrl::FullyEncoded);
    } else if (info.kind == LoginItemKind::Url) {
        // A web-link file starts the address it holds; without a usable one,
        // the file itself is opened.
        const auto address = url.isLocalFile() ? webAddressInFile(url.toLocalFile()) : std::nullopt;
        // It is opened without its password, which the browser asks for.
        const QUrl link = address ? *address : url;
        info.path = link.adjusted(QUrl::RemovePassword).toString(QUrl::FullyEncoded);
    }
    return info;
}

bool FileInfo::isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool FileInfo::isShareAddress(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty() && url.scheme().compare(QLatin1String("smb"), Qt::CaseInsensitive) == 0;
}

std::optional<QUrl> FileInfo::urlFromWeblocData(const QByteArray &data, QString *error)
{
    // Cleared first, so that text left from an earlier call is not read as a failure of this one.
    if (error)
        error->clear();
    const auto fail = [error](const QString &why) -> std::optional<QUrl> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (BinaryPropertyList::looksBinary(data)) {
        QString why;
        const std::optional<QString> text = BinaryPropertyList::topLevelString(data, QStringLiteral("URL"), &why);
        if (!why.isEmpty())
            return fail(why);
        if (!text || text->isEmpty())
            return std::nullopt;
        // Strict mode rejects a malformed address where Qt's default mode would try to repair it.
        const QUrl url(*text, QUrl::StrictMode);
        return url.isValid() ? std::optional<QUrl>(url) : std::nullopt;
    }

    QXmlStreamReader xml(data);
    if (!xml.readNextStartElement())
        return fail(xml.hasError() ? xml.errorString() : QStringLiteral("no property list"));
    if (xml.name() != QLatin1String("plist"))
        return fail(QStringLiteral("no property list"));
    // False here means either that the plist element closed without a value or that the XML broke
    // off; hasError() tells the two apart.
    if (!xml.readNextStartElement()) // the top-level value
        return fail(xml.hasError() ? xml.errorString() : QStringLiteral("empty property list"));
    // A list whose top value is an array or a string is valid but has no "URL" entry. It is still
    // read through, so that damage inside it is reported.
    if (xml.name() != QLatin1String("dict")) {
        xml.skipCurrentElement();
        return xml.hasError() ? fail(xml.errorString()) : std::nullopt;
    }

    // A first "URL" entry that is no string sets urlText to an empty text and urlIsText to false.
    // A later "URL" entry then cannot take its place, and the result is nothing.
    std::optional<QString> urlText;
    bool urlIsText = false;
    QString key;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("key")) {
            key = xml.readElementText();
            continue;
        }
        // A value: only the first "URL" entry counts, and only as a string.
        if (key == QLatin1String("URL") && !urlText) {
            urlIsText = xml.name() == QLatin1String("string");
            urlText = urlIsText ? xml.readElementText() : QString();
            if (!urlIsText)
                xml.skipCurrentElement();
        } else {
            // Skips the value with all it contains, so a "URL" key in a nested dictionary is not
            // mistaken for the top-level one.
            xml.skipCurrentElement();
        }
        // A key serves one value only; a stray second value must not be read under it.
        key.clear();
    }
    // Read to the end so a damaged document is reported as such.
    while (!xml.atEnd())
        xml.readNext();
    // Damage outweighs a find: even when "URL" was read properly, an error later in the document
    // discards it.
    if (xml.hasError())
        return fail(xml.errorString());
    if (!urlText || !urlIsText || urlText->isEmpty())
        return std::nullopt;
    const QUrl url(*urlText, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QUrl> FileInfo::webAddressInFile(const QString &filePath, QString *error)
{
    // Only web addresses are started from a link file.
    const std::optional<QUrl> url = itemAddressInFile(filePath, error);
    // A link file that names a share ends here as nothing without an error, since the file itself
    // is sound.
    if (!url || !isWebAddress(*url))
        return std::nullopt;
    return url;
}

std::optional<QUrl> FileInfo::itemAddressInFile(const QString &filePath, QString *error)
{
    // The helpers below write their reason here, so they work the same when the caller passes no
    // error pointer; fail() copies it out.
    QString why;
    const auto fail = [error, &why]() -> std::optional<QUrl> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (error)
        error->clear();
    // Read before its type is asked: a FIFO or a device is refused unopened.
    const std::optional<QByteArray> data = RegularFile::read(filePath, maxLinkFileBytes, &why);
    if (!data)
        return fail();
    const QString type = MimeDetector::contentType(filePath);
    // Stays empty for a content type not listed below: an ordinary file is no error, it just holds
    // no address.
    std::optional<QUrl> url;
    if (type == QLatin1String(MimeDetector::weblocType)) {
        url = urlFromWeblocData(*data, &why);
        if (!why.isEmpty())
            return fail();
    } else if (type == QLatin1String("application/x-mswinurl")) {
        const std::optional<QString> text = DesktopEntryInfo::internetShortcutUrlIn(*data, &why);
        if (!why.isEmpty())
            return fail();
        if (text)
            url = QUrl(*text, QUrl::StrictMode);
    } else if (type == QLatin1String("application/x-desktop")) {
        const std::optional<DesktopEntryInfo> entry = DesktopEntryInfo::fromData(*data, filePath);
        if (!entry) {
            why = QStringLiteral("it is no desktop entry");
            return fail();
        }
        // An application entry is valid but holds no link, so it leaves url empty and sets no
        // error.
        if (entry->isLink())
            url = QUrl(entry->url, QUrl::StrictMode);
    }
    // The one gate for all three formats: whatever a file names, only http, https or smb with a
    // host gets out.
    if (!url || !(isWebAddress(*url) || isShareAddress(*url)))
        return std::nullopt;
    return url;
}

QDebug operator<<(QDebug debug, const FileInfo &info)
{
    // Restores the caller's spacing settings on return, which nospace() would otherwise leave
    // changed.
    QDebugStateSaver saver(debug);
    debug.nospace() << "FileInfo(" << info.name << ", " << info.kind << ", " << info.path << ", "
                    << info.bundleIdentifier << ')';
    return debug;
}
