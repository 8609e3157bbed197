#pragma once

#include <QString>

// The content type of a file from the shared MIME database (by name, then by
// content), plus the web-location and script types the database does not
// know.
class MimeDetector
{
public:
    // e.g. "application/pdf", "inode/directory"; empty when nothing exists
    // at the path.
    static QString contentType(const QString &path);
    // The database's description of the type; empty when it has none.
    static QString description(const QString &mimeType);
    // The theme icon names for the type, specific first.
    static QStringList iconNames(const QString &mimeType);

    static constexpr const char *weblocType = "application/x-webloc";
    static constexpr const char *appleScriptType = "application/x-applescript";
};
