/*
 * Derives a panel's filter text and default suffix from a file type's globs.
 */
#include "FileDialogs.h"

QString FileDialogs::FileType::nameFilter() const
{
    return QStringLiteral("%1 (%2)").arg(description, globs.join(QLatin1Char(' ')));
}

QString FileDialogs::FileType::suffix() const
{
    if (globs.isEmpty() || !globs.first().startsWith(QLatin1String("*.")))
        return {};
    const QString suffix = globs.first().mid(2);
    // Inner dots stay, wildcards do not: "*.tar.gz" gives "tar.gz", "*.jp?g" gives nothing.
    for (const QChar c : suffix) {
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('['))
            return {};
    }
    return suffix;
}
