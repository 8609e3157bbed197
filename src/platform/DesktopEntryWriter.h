#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// The fields of one desktop entry that Velmora writes (its own autostart
// entry, exported login items, hiding copies of system entries).
struct DesktopEntryFields
{
    QString type = QStringLiteral("Application"); // or "Link"
    QString name;
    QStringList exec;        // argv for Type=Application, quoted on writing
    QString url;             // for Type=Link
    QString comment;
    QString icon;
    std::optional<bool> hidden;            // Hidden=
    std::optional<bool> gnomeAutostartEnabled; // X-GNOME-Autostart-enabled=
    bool noDisplay = false;
    // Further keys, written as plain strings in this order.
    QList<QPair<QString, QString>> extraKeys;
    // When set, the entry written is this desktop file as it stands, with
    // only the extra keys added (an autostart entry given back as it was).
    QString sourceFile;
};

// Desktop Entry quoting and the one atomic writer of entry files.
class DesktopEntryWriter
{
public:
    // One argument as the Exec key wants it: quoted in double quotes when it
    // holds a reserved character, with " ` $ \ escaped inside, and every %
    // doubled so it is never read as a field code. The result is the
    // unescaped value; the key-file string escaping is applied on writing.
    static QString quoteExecArgument(const QString &argument);
    // A whole argv list as an Exec value.
    static QString execLine(const QStringList &argv);

    // A file name made from any text: letters, digits, '.', '-' and '_' are
    // kept, everything else becomes '_'; no leading dot, at most 100
    // characters, `fallback` when nothing is left. No ".desktop" suffix.
    static QString safeFileStem(const QString &text, const QString &fallback = QStringLiteral("item"));

    // Writes `fields` as a [Desktop Entry] group to `filePath`, atomically
    // (a temporary file renamed over the old one), creating the folder when
    // needed. False with `error` set when it could not be written.
    static bool write(const QString &filePath, const DesktopEntryFields &fields, QString *error = nullptr);
    // The same entry as key-file text (what `write` puts in the file).
    static QByteArray toData(const DesktopEntryFields &fields);

    // Copies an existing entry to `filePath` with Hidden=true added, keeping
    // all its other keys (hides a system autostart entry for this user).
    static bool writeHiddenCopy(const QString &sourcePath, const QString &filePath, QString *error = nullptr);

    // Copies an existing entry to `filePath` with any Hidden=true or
    // X-GNOME-Autostart-enabled=false taken out, so the copy starts, then
    // `keys` set as plain strings (which may switch it off again).
    static bool writeCopyWithKeys(const QString &sourcePath, const QString &filePath,
                                  const QList<QPair<QString, QString>> &keys, QString *error = nullptr);

    // Atomically writes raw bytes (the writer behind the two above).
    static bool writeFileAtomically(const QString &filePath, const QByteArray &data, QString *error = nullptr);
};
