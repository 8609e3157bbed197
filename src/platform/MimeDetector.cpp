/*
 * Turns a path into a MIME type name, and such a name into a description or theme icon names. Each
 * step settles the two types of its own first and leaves the rest to the shared database.
 */
#include "MimeDetector.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QStringList>

QString MimeDetector::contentType(const QString &path)
{
    const QFileInfo info(path);
    // A dangling symlink ends here too, as exists() follows links.
    if (!info.exists())
        return {};
    // A folder named "a.webloc" skips the suffix test and stays a directory type.
    if (info.isFile()) {
        // Internet-location files and AppleScripts are unknown to
        // shared-mime-info; they would read as XML or plain text.
        const QString suffix = info.suffix().toLower();
        // Only the part after the last dot counts, lowercased: "My.Site.WEBLOC" gives "webloc".
        if (suffix == QLatin1String("webloc"))
            return QString::fromLatin1(weblocType);
        if (suffix == QLatin1String("applescript") || suffix == QLatin1String("scpt"))
            return QString::fromLatin1(appleScriptType);
    }
    return QMimeDatabase().mimeTypeForFile(info).name();
}

QString MimeDetector::description(const QString &mimeType)
{
    if (mimeType == QLatin1String(weblocType))
        return QStringLiteral("Web location");
    if (mimeType == QLatin1String(appleScriptType))
        return QStringLiteral("AppleScript");
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    return type.isValid() ? type.comment() : QString();
}

QStringList MimeDetector::iconNames(const QString &mimeType)
{
    if (mimeType == QLatin1String(weblocType))
        return {QStringLiteral("text-html")};
    if (mimeType == QLatin1String(appleScriptType))
        return {QStringLiteral("text-x-script")};
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    // An unknown or empty name gives an invalid type, hence no icons.
    if (!type.isValid())
        return {};
    return {type.iconName(), type.genericIconName()};
}
