#include "DesktopEntryWriter.h"

#include "AtomicFile.h"
#include "KeyFilePtr.h"

#include <QDir>
#include <QFileInfo>

#include <gio/gio.h>

#include <memory>

namespace {

void setString(GKeyFile *file, const char *key, const QString &value)
{
    g_key_file_set_string(file, kDesktopEntryGroup, key, value.toUtf8().constData());
}

QByteArray keyFileData(GKeyFile *file)
{
    gsize length = 0;
    gchar *data = g_key_file_to_data(file, &length, nullptr);
    QByteArray bytes(data, static_cast<qsizetype>(length));
    g_free(data);
    return bytes;
}

} // namespace

QString DesktopEntryWriter::quoteExecArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#`()");
    QString doubledPercent = argument;
    doubledPercent.replace(QLatin1Char('%'), QLatin1String("%%"));
    bool needsQuotes = argument.isEmpty();
    for (QChar c : argument) {
        if (reserved.contains(c) || c == QLatin1Char('=') || c == QLatin1Char('\r')) {
            needsQuotes = true;
            break;
        }
    }
    if (!needsQuotes)
        return doubledPercent;
    QString quoted;
    quoted.reserve(doubledPercent.size() + 2);
    quoted += QLatin1Char('"');
    for (QChar c : doubledPercent) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

QString DesktopEntryWriter::execLine(const QStringList &argv)
{
    QStringList parts;
    parts.reserve(argv.size());
    for (const QString &argument : argv)
        parts.append(quoteExecArgument(argument));
    return parts.join(QLatin1Char(' '));
}

QString DesktopEntryWriter::safeFileStem(const QString &text, const QString &fallback)
{
    QString stem;
    stem.reserve(text.size());
    for (QChar c : text) {
        const bool keep = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('-')
            || c == QLatin1Char('_');
        stem += keep ? c : QLatin1Char('_');
    }
    while (stem.startsWith(QLatin1Char('.')))
        stem.remove(0, 1);
    stem.truncate(100);
    bool meaningful = false;
    for (QChar c : stem) {
        if (c != QLatin1Char('_') && c != QLatin1Char('.')) {
            meaningful = true;
            break;
        }
    }
    if (!meaningful)
        return fallback;
    return stem;
}

QByteArray DesktopEntryWriter::toData(const DesktopEntryFields &fields)
{
    KeyFilePtr file(g_key_file_new());
    setString(file.get(), "Type", fields.type);
    setString(file.get(), "Name", fields.name);
    if (!fields.comment.isEmpty())
        setString(file.get(), "Comment", fields.comment);
    if (!fields.icon.isEmpty())
        setString(file.get(), "Icon", fields.icon);
    if (fields.type == QLatin1String("Link"))
        setString(file.get(), "URL", fields.url);
    else
        setString(file.get(), "Exec", execLine(fields.exec));
    if (fields.noDisplay)
        g_key_file_set_boolean(file.get(), kDesktopEntryGroup, "NoDisplay", TRUE);
    if (fields.hidden)
        g_key_file_set_boolean(file.get(), kDesktopEntryGroup, "Hidden", *fields.hidden);
    if (fields.gnomeAutostartEnabled)
        g_key_file_set_boolean(file.get(), kDesktopEntryGroup, "X-GNOME-Autostart-enabled", *fields.gnomeAutostartEnabled);
    for (const auto &[key, value] : fields.extraKeys)
        setString(file.get(), key.toUtf8().constData(), value);
    return keyFileData(file.get());
}

bool DesktopEntryWriter::write(const QString &filePath, const DesktopEntryFields &fields, QString *error)
{
    return writeFileAtomically(filePath, toData(fields), error);
}

bool DesktopEntryWriter::writeHiddenCopy(const QString &sourcePath, const QString &filePath, QString *error)
{
    KeyFilePtr file(g_key_file_new());
    GError *gerror = nullptr;
    const QByteArray source = QFile::encodeName(sourcePath);
    if (!g_key_file_load_from_file(file.get(), source.constData(),
                                   GKeyFileFlags(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS), &gerror)) {
        if (error)
            *error = QString::fromUtf8(gerror ? gerror->message : "cannot read the entry");
        g_clear_error(&gerror);
        return false;
    }
    g_key_file_set_boolean(file.get(), kDesktopEntryGroup, "Hidden", TRUE);
    return writeFileAtomically(filePath, keyFileData(file.get()), error);
}

bool DesktopEntryWriter::writeCopyWithKeys(const QString &sourcePath, const QString &filePath,
                                           const QList<QPair<QString, QString>> &keys, QString *error)
{
    KeyFilePtr file(g_key_file_new());
    GError *gerror = nullptr;
    const QByteArray source = QFile::encodeName(sourcePath);
    if (!g_key_file_load_from_file(file.get(), source.constData(),
                                   GKeyFileFlags(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS), &gerror)
        || !g_key_file_has_group(file.get(), kDesktopEntryGroup)) {
        if (error)
            *error = QString::fromUtf8(gerror ? gerror->message : "not a desktop entry");
        g_clear_error(&gerror);
        return false;
    }
    g_key_file_remove_key(file.get(), kDesktopEntryGroup, "Hidden", nullptr);
    g_key_file_remove_key(file.get(), kDesktopEntryGroup, "X-GNOME-Autostart-enabled", nullptr);
    for (const auto &[key, value] : keys)
        g_key_file_set_string(file.get(), kDesktopEntryGroup, key.toUtf8().constData(), value.toUtf8().constData());
    return writeFileAtomically(filePath, keyFileData(file.get()), error);
}

bool DesktopEntryWriter::writeFileAtomically(const QString &filePath, const QByteArray &data, QString *error)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot create the folder %1").arg(folder);
        return false;
    }
    const AtomicFile::Result written = AtomicFile::write(filePath, data);
    if (!written && error)
        *error = written.error;
    return written.ok;
}
