#include "DesktopApps.h"

#include "BusNames.h"
#include "DesktopEntryInfo.h"
#include "XdgPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace {

constexpr QLatin1String kDesktopSuffix(".desktop");

QString stripSuffix(QString id)
{
    if (id.endsWith(kDesktopSuffix))
        id.chop(kDesktopSuffix.size());
    return id;
}

QStringList applicationDirs()
{
    QStringList dirs{XdgPaths::dataHome() + QStringLiteral("/applications")};
    const QStringList dataDirs = XdgPaths::dataDirs();
    for (const QString &dir : dataDirs)
        dirs.append(dir + QStringLiteral("/applications"));
    return dirs;
}

QString takeGString(gchar *text)
{
    const QString result = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return result;
}

// The bus name of an entry file's application, when it says it is D-Bus
// activatable.
QString busNameOfFile(const QString &entryFile, bool dbusActivatable)
{
    if (!dbusActivatable)
        return {};
    const QString name = stripSuffix(QFileInfo(entryFile).fileName());
    return BusNames::isWellKnownName(name) ? name : QString();
}

bool startsWithShebang(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(2) == "#!";
}

DesktopProgram programOf(GDesktopAppInfo *info)
{
    QString name = takeGString(g_desktop_app_info_get_string(info, "TryExec"));
    if (name.isEmpty()) {
        // GIO's own executable look-up cuts Exec at the first blank, quotes or
        // not; its shell parser is the one GIO launches with.
        const QByteArray exec = takeGString(g_desktop_app_info_get_string(info, "Exec")).toUtf8();
        gchar **argv = nullptr;
        if (!exec.isEmpty() && g_shell_parse_argv(exec.constData(), nullptr, &argv, nullptr) && argv && argv[0])
            name = QString::fromUtf8(argv[0]);
        g_strfreev(argv);
    }
    if (name.isEmpty())
        return {};
    // Absolute names come back as they are when executable; bare ones are
    // looked up in PATH, as the launch itself does.
    const QString found = takeGString(g_find_program_in_path(QFile::encodeName(name).constData()));
    const QString canonical = found.isEmpty() ? QString() : QFileInfo(found).canonicalFilePath();
    if (canonical.isEmpty() || DesktopApps::isGenericLauncher(canonical))
        return {};
    return {canonical, startsWithShebang(canonical)};
}

} // namespace

QString DesktopApps::desktopIdForFile(const QString &entryFile)
{
    const QFileInfo info(entryFile);
    const QString file = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    for (const QString &dir : applicationDirs()) {
        const QString root = QFileInfo(dir).canonicalFilePath();
        if (!root.isEmpty() && file.startsWith(root + QLatin1Char('/'))) {
            QString relative = file.mid(root.size() + 1);
            relative.replace(QLatin1Char('/'), QLatin1Char('-'));
            return stripSuffix(relative);
        }
    }
    return stripSuffix(info.fileName());
}

QString DesktopApps::entryFileForId(const QString &desktopId)
{
    if (desktopId.isEmpty() || desktopId.contains(QLatin1Char('/')))
        return {};
    const QString fileName = stripSuffix(desktopId) + kDesktopSuffix;
    if (GDesktopAppInfo *info = g_desktop_app_info_new(fileName.toUtf8().constData())) {
        const char *path = g_desktop_app_info_get_filename(info);
        const QString result = path ? QFile::decodeName(path) : QString();
        g_object_unref(info);
        if (!result.isEmpty())
            return result;
    }
    // GIO's index of the folders is refreshed by file monitors from the main
    // loop; an entry written a moment ago may not be in it yet.
    for (const QString &dir : applicationDirs()) {
        const QString candidate = dir + QLatin1Char('/') + fileName;
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

DesktopProgram DesktopApps::programOfEntry(const QString &entryFile)
{
    if (entryFile.isEmpty())
        return {};
    GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(QFile::encodeName(entryFile).constData());
    if (!info)
        return {};
    const DesktopProgram program = programOf(info);
    g_object_unref(info);
    return program;
}

QHash<QString, DesktopProgram> DesktopApps::installedPrograms()
{
    QHash<QString, DesktopProgram> programs;
    GList *all = g_app_info_get_all();
    for (GList *node = all; node; node = node->next) {
        auto *appInfo = static_cast<GAppInfo *>(node->data);
        if (G_IS_DESKTOP_APP_INFO(appInfo)) {
            const char *id = g_app_info_get_id(appInfo);
            if (id) {
                const DesktopProgram program = programOf(G_DESKTOP_APP_INFO(appInfo));
                if (!program.isEmpty())
                    programs.insert(stripSuffix(QString::fromUtf8(id)), program);
            }
        }
    }
    g_list_free_full(all, g_object_unref);
    return programs;
}

QString DesktopApps::busNameOfEntry(const QString &entryFile)
{
    if (entryFile.isEmpty())
        return {};
    const std::optional<DesktopEntryInfo> entry = DesktopEntryInfo::read(entryFile);
    return entry && entry->isApplication() ? busNameOfFile(entryFile, entry->dbusActivatable) : QString();
}

QHash<QString, QString> DesktopApps::installedBusNames()
{
    QHash<QString, QString> names;
    GList *all = g_app_info_get_all();
    for (GList *node = all; node; node = node->next) {
        auto *appInfo = static_cast<GAppInfo *>(node->data);
        if (!G_IS_DESKTOP_APP_INFO(appInfo))
            continue;
        GDesktopAppInfo *info = G_DESKTOP_APP_INFO(appInfo);
        const char *id = g_app_info_get_id(appInfo);
        const char *file = g_desktop_app_info_get_filename(info);
        if (!id || !file)
            continue;
        const bool activatable = g_desktop_app_info_get_boolean(info, G_KEY_FILE_DESKTOP_KEY_DBUS_ACTIVATABLE);
        const QString name = busNameOfFile(QFile::decodeName(file), activatable);
        if (!name.isEmpty())
            names.insert(stripSuffix(QString::fromUtf8(id)), name);
    }
    g_list_free_full(all, g_object_unref);
    return names;
}

QString DesktopApps::installedStamp()
{
    QStringList parts;
    for (const QString &dir : applicationDirs()) {
        const QFileInfo info(dir);
        parts.append(QString::number(info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1));
        // One level of vendor subfolders, which the ID rules allow.
        if (info.isDir()) {
            const QFileInfoList subdirs = QDir(dir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QFileInfo &subdir : subdirs)
                parts.append(subdir.fileName() + QLatin1Char('@')
                             + QString::number(subdir.lastModified().toMSecsSinceEpoch()));
        }
    }
    parts.append(qEnvironmentVariable("PATH"));
    return parts.join(QLatin1Char('|'));
}

bool DesktopApps::isGenericLauncher(const QString &programPath)
{
    static const QSet<QString> launchers{
        QStringLiteral("sh"),      QStringLiteral("bash"),     QStringLiteral("dash"),
        QStringLiteral("zsh"),     QStringLiteral("ksh"),      QStringLiteral("mksh"),
        QStringLiteral("fish"),    QStringLiteral("csh"),      QStringLiteral("tcsh"),
        QStringLiteral("busybox"), QStringLiteral("env"),      QStringLiteral("nohup"),
        QStringLiteral("setsid"),  QStringLiteral("sudo"),     QStringLiteral("pkexec"),
        QStringLiteral("flatpak"), QStringLiteral("snap"),     QStringLiteral("bwrap"),
        QStringLiteral("gio"),     QStringLiteral("xdg-open"), QStringLiteral("dbus-launch"),
        QStringLiteral("node"),    QStringLiteral("java"),     QStringLiteral("wine"),
        QStringLiteral("mono"),
    };
    const QString name = QFileInfo(programPath).fileName();
    if (launchers.contains(name))
        return true;
    for (const char *prefix : {"python", "perl", "ruby", "lua", "php", "tclsh", "wish"}) {
        if (name.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}
