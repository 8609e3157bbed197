#include "DesktopEntryInfo.h"

#include "FileProbe.h"
#include "KeyFilePtr.h"
#include "RegularFile.h"
#include "XdgPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <glib.h>

#include <memory>

namespace {

// Desktop entries are a few kilobytes; this bounds a hostile one.
constexpr qint64 kMaxEntryBytes = 1024 * 1024;

KeyFilePtr load(const QString &filePath)
{
    // Read here rather than by GLib, so that a FIFO or a device named like
    // an entry is refused instead of waited on.
    const std::optional<QByteArray> bytes = FileProbe::readRegular(filePath, kMaxEntryBytes);
    if (!bytes)
        return {};
    KeyFilePtr file(g_key_file_new());
    GError *error = nullptr;
    if (!g_key_file_load_from_data(file.get(), bytes->constData(), gsize(bytes->size()), G_KEY_FILE_KEEP_TRANSLATIONS,
                                   &error)) {
        g_clear_error(&error);
        return {};
    }
    return file;
}

// Windows tools write key files with a byte-order mark, which GLib takes
// for text of the first line.
QByteArray withoutByteOrderMark(const QByteArray &data)
{
    if (data.startsWith("\xEF\xBB\xBF"))
        return data.mid(3);
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(data.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        const QString text = decoder.decode(data.mid(2));
        return text.toUtf8();
    }
    return data;
}

KeyFilePtr loadData(const QByteArray &data, QString *error = nullptr)
{
    const QByteArray bytes = withoutByteOrderMark(data);
    KeyFilePtr file(g_key_file_new());
    GError *failure = nullptr;
    if (!g_key_file_load_from_data(file.get(), bytes.constData(), gsize(bytes.size()), G_KEY_FILE_KEEP_TRANSLATIONS,
                                   &failure)) {
        // GLib's message quotes the file's own text: not for the user's eyes.
        if (error)
            *error = QStringLiteral("it is no valid key file");
        g_clear_error(&failure);
        return {};
    }
    return file;
}

QString takeString(gchar *value)
{
    const QString text = value ? QString::fromUtf8(value) : QString();
    g_free(value);
    return text;
}

QString stringValue(GKeyFile *file, const char *group, const char *key)
{
    return takeString(g_key_file_get_string(file, group, key, nullptr));
}

bool boolValue(GKeyFile *file, const char *group, const char *key)
{
    return g_key_file_get_boolean(file, group, key, nullptr);
}

} // namespace

namespace {

std::optional<DesktopEntryInfo> entryFrom(const KeyFilePtr &file, const QString &filePath)
{
    const char *group = kDesktopEntryGroup;
    if (!file || !g_key_file_has_group(file.get(), group))
        return std::nullopt;
    DesktopEntryInfo info;
    info.filePath = filePath;
    info.desktopFileId = DesktopEntryInfo::desktopFileIdFor(filePath);
    info.type = stringValue(file.get(), group, "Type");
    info.name = takeString(g_key_file_get_locale_string(file.get(), group, "Name", nullptr, nullptr));
    info.exec = stringValue(file.get(), group, "Exec");
    info.tryExec = stringValue(file.get(), group, "TryExec");
    info.icon = takeString(g_key_file_get_locale_string(file.get(), group, "Icon", nullptr, nullptr));
    info.url = stringValue(file.get(), group, "URL");
    info.hidden = boolValue(file.get(), group, "Hidden");
    info.noDisplay = boolValue(file.get(), group, "NoDisplay");
    info.dbusActivatable = boolValue(file.get(), group, "DBusActivatable");
    return info;
}

} // namespace

std::optional<DesktopEntryInfo> DesktopEntryInfo::read(const QString &filePath)
{
    return entryFrom(load(filePath), filePath);
}

std::optional<DesktopEntryInfo> DesktopEntryInfo::fromData(const QByteArray &data, const QString &filePath)
{
    return entryFrom(loadData(data), filePath);
}

QString DesktopEntryInfo::desktopFileIdFor(const QString &filePath)
{
    const QString absolute = QFileInfo(filePath).absoluteFilePath();
    QString id = QFileInfo(absolute).fileName();
    const QStringList bases = QStringList{XdgPaths::dataHome()} + XdgPaths::dataDirs();
    for (const QString &base : bases) {
        const QString applications = QDir::cleanPath(base + QStringLiteral("/applications")) + QLatin1Char('/');
        if (absolute.startsWith(applications)) {
            id = absolute.mid(applications.size()).replace(QLatin1Char('/'), QLatin1Char('-'));
            break;
        }
    }
    if (id.endsWith(QLatin1String(".desktop")))
        id.chop(8);
    return id;
}

std::optional<QString> DesktopEntryInfo::internetShortcutUrl(const QString &filePath)
{
    const std::optional<QByteArray> data = RegularFile::read(filePath, maxShortcutBytes);
    return data ? internetShortcutUrlIn(*data) : std::nullopt;
}

std::optional<QString> DesktopEntryInfo::internetShortcutUrlIn(const QByteArray &data, QString *error)
{
    if (error)
        error->clear();
    const KeyFilePtr file = loadData(data, error);
    if (!file)
        return std::nullopt;
    const QString url = stringValue(file.get(), "InternetShortcut", "URL");
    if (url.isEmpty())
        return std::nullopt;
    return url;
}
