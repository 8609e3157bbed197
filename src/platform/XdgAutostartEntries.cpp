/*
 * Reads, removes and adds XDG autostart entries, the .desktop files a session starts at login, and
 * keeps copies of them. read() merges the user's folder with the system folders by file name, and
 * readEntryFile() judges one file with GLib. remove() and add() change the user's folder only, and
 * back up an entry before they delete or replace it; all backups of one object share a folder
 * named at the first of them. The writing itself is left to DesktopEntryWriter.
 */
#include "XdgAutostartEntries.h"

#include "KeyFilePtr.h"
#include "XdgPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>

namespace {

const QLatin1String kOwnPrefix("fr.dovrekin.velmora");
const char kVelmoraPathKey[] = "X-Velmora-Path";
const char kVelmoraKindKey[] = "X-Velmora-Kind";

// An absent key and an empty one both give an empty string, so callers cannot tell them apart.
// With `localized`, GLib picks the translation for the current locale. The returned buffer belongs
// to the caller and is freed once converted.
QString stringKey(GKeyFile *file, const char *key, bool localized = false)
{
    gchar *value = localized ? g_key_file_get_locale_string(file, kDesktopEntryGroup, key, nullptr, nullptr)
                             : g_key_file_get_string(file, kDesktopEntryGroup, key, nullptr);
    if (!value)
        return {};
    QString text = QString::fromUtf8(value);
    g_free(value);
    return text;
}

// Absent or unreadable counts as `fallback`.
bool boolKey(GKeyFile *file, const char *key, bool fallback)
{
    GError *error = nullptr;
    // GLib returns FALSE on failure as well, so only `error` separates a missing key from a real
    // false. This matters for X-GNOME-Autostart-enabled, whose fallback is true.
    const gboolean value = g_key_file_get_boolean(file, kDesktopEntryGroup, key, &error);
    if (error) {
        g_error_free(error);
        return fallback;
    }
    return value;
}

QStringList stringListKey(GKeyFile *file, const char *key)
{
    gsize length = 0;
    gchar **values = g_key_file_get_string_list(file, kDesktopEntryGroup, key, &length, nullptr);
    QStringList list;
    for (gsize i = 0; values && i < length; ++i)
        list.append(QString::fromUtf8(values[i]));
    g_strfreev(values);
    return list;
}

// The variable is a colon-separated list: "ubuntu:GNOME" gives "ubuntu", then "GNOME". The order
// is kept because shownInThisDesktop depends on it.
QStringList currentDesktops()
{
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

// OnlyShowIn / NotShowIn for entries GDesktopAppInfo does not take (Links).
bool shownInThisDesktop(GKeyFile *file)
{
    const QStringList desktops = currentDesktops();
    const QStringList only = stringListKey(file, "OnlyShowIn");
    const QStringList notIn = stringListKey(file, "NotShowIn");
    // The first desktop named in either list decides. For "ubuntu:GNOME" with NotShowIn=ubuntu and
    // OnlyShowIn=GNOME the entry is not shown, because "ubuntu" is met first. When no desktop is
    // named, the entry is shown unless it has an OnlyShowIn list.
    for (const QString &desktop : desktops) {
        if (only.contains(desktop))
            return true;
        if (notIn.contains(desktop))
            return false;
    }
    return only.isEmpty();
}

bool isFieldCode(const QString &argument)
{
    return argument.size() == 2 && argument.at(0) == QLatin1Char('%');
}

// The program (found on PATH) and arguments of an Exec line, field codes
// dropped: what two entries are compared by.
std::optional<QStringList> execCommand(const QString &exec)
{
    gchar **argv = nullptr;
    gint argc = 0;
    // Parsing fails on text such as an unclosed quote. `argv` is then still null, which g_strfreev
    // accepts.
    if (exec.isEmpty() || !g_shell_parse_argv(exec.toUtf8().constData(), &argc, &argv, nullptr) || argc < 1) {
        g_strfreev(argv);
        return std::nullopt;
    }
    QStringList command;
    QString program = QString::fromUtf8(argv[0]);
    // Resolving the name makes "foo" and "/usr/bin/foo" compare as equal when PATH finds the first
    // there. A program that is not found keeps its name as written.
    if (gchar *found = g_find_program_in_path(argv[0])) {
        program = QString::fromUtf8(found);
        g_free(found);
    }
    command.append(program);
    // In the arguments that stay, the escape "%%" becomes a single percent sign: "50%%" turns into
    // "50%".
    for (gint i = 1; i < argc; ++i) {
        const QString argument = QString::fromUtf8(argv[i]);
        if (!isFieldCode(argument))
            command.append(QString(argument).replace(QLatin1String("%%"), QLatin1String("%")));
    }
    g_strfreev(argv);
    return command;
}

// Why an entry belongs to the desktop session rather than to the user.
QString sessionPartReason(GKeyFile *file)
{
    // The first match gives the reason, and an empty result means an ordinary entry. The keys in
    // the list count only with a value that is not blank, so a bare "OnlyShowIn=" does not make an
    // entry part of the session.
    if (boolKey(file, "NoDisplay", false))
        return QStringLiteral("NoDisplay=true");
    for (const char *key : {"X-GNOME-Autostart-Phase", "X-KDE-autostart-phase", "X-GNOME-AutostartCondition",
                            "X-KDE-autostart-condition", "AutostartCondition", "OnlyShowIn"}) {
        if (!stringKey(file, key).trimmed().isEmpty())
            return QString::fromLatin1(key) + QStringLiteral(" is set");
    }
    if (boolKey(file, "DBusActivatable", false))
        return QStringLiteral("DBusActivatable=true");
    return {};
}

// An empty result stands for a file that cannot be opened, is over `limit` bytes or has no
// content; keepStartCopy treats all three as a failure to read.
QByteArray fileBytes(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit)
        return {};
    return file.readAll();
}

// Desktop entries are small; anything larger is not one.
constexpr qint64 kMaxEntrySize = 1024 * 1024;

QStringList desktopFiles(const QString &folder)
{
    // A folder that does not exist gives an empty list, so the system folders need no check of
    // their own. Hidden files are included, and sorting by name keeps the order stable.
    return QDir(folder).entryList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable | QDir::Hidden,
                                  QDir::Name);
}

} // namespace

QString AutostartEntries::startCopyFolder()
{
    return XdgPaths::dataHome() + QStringLiteral("/dovrekin/velmora/login-entries");
}

bool AutostartEntries::isStartCopy(const QString &path)
{
    // This compares path text only: the file need not exist and links are not resolved. A file in
    // a subfolder does not match.
    return !path.isEmpty() && QFileInfo(path).absolutePath() == QDir::cleanPath(startCopyFolder());
}

XdgAutostartEntries::XdgAutostartEntries()
    // Not under $XDG_DATA_HOME/Velmora: the log clean-up of earlier versions
    // looks there, and a backup must outlive every clean-up.
    : XdgAutostartEntries(XdgPaths::autostartDir(), {},
                          XdgPaths::dataHome() + QStringLiteral("/dovrekin/velmora/autostart-backup"))
{
    // The order of configDirs() is kept, since read() lets the earlier folder win when two hold
    // the same file name.
    for (const QString &dir : XdgPaths::configDirs())
        m_systemFolders.append(dir + QStringLiteral("/autostart"));
}

XdgAutostartEntries::XdgAutostartEntries(QString userFolder, QStringList systemFolders, QString backupRoot,
                                         QString copyFolder)
    : m_userFolder(std::move(userFolder))
    , m_systemFolders(std::move(systemFolders))
    , m_backupRoot(std::move(backupRoot))
    , m_copyFolder(copyFolder.isEmpty() ? startCopyFolder() : std::move(copyFolder))
{
}

// Copies the entry's bytes unchanged and returns the path of the copy. A second call with the same
// content returns the existing copy instead of adding another. With the stem "foo", when
// foo.desktop holds other content, the next name tried is foo-2.desktop.
std::optional<QString> XdgAutostartEntries::keepStartCopy(const AutostartEntry &entry, QString *error)
{
    auto fail = [error](const QString &text) -> std::optional<QString> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    const QByteArray data = fileBytes(entry.filePath, kMaxEntrySize);
    if (data.isEmpty())
        return fail(QStringLiteral("cannot read %1").arg(entry.filePath));
    const QString stem = DesktopEntryWriter::safeFileStem(QFileInfo(entry.fileName).completeBaseName());
    for (int n = 1; n < 1000; ++n) {
        const QString target = m_copyFolder + QLatin1Char('/')
            + (n == 1 ? stem : stem + QLatin1Char('-') + QString::number(n)) + QStringLiteral(".desktop");
        const QFileInfo info(target);
        // exists() follows links and is false for a dangling one, so isSymLink() is needed to see
        // that the name is taken. A link is not reused even when the content matches, because what
        // it leads to may change later.
        if (info.exists() || info.isSymLink()) {
            if (!info.isSymLink() && fileBytes(target, kMaxEntrySize) == data)
                return target;
            continue;
        }
        QString writeError;
        if (!DesktopEntryWriter::writeFileAtomically(target, data, &writeError))
            return fail(writeError);
        return target;
    }
    return fail(QStringLiteral("no free file name for a copy of %1").arg(entry.fileName));
}

// A file that cannot be parsed still yields an entry, with its path, its file name as the name and
// the cause in disabledReason, so that read() can list it.
AutostartEntry XdgAutostartEntries::readEntryFile(const QString &filePath)
{
    AutostartEntry entry;
    entry.filePath = filePath;
    entry.fileName = QFileInfo(filePath).fileName();
    entry.name = entry.fileName;
    // Judged by the file name alone. remove() refuses such entries and add() does not choose such
    // names.
    entry.ownEntry = entry.fileName.startsWith(kOwnPrefix);

    KeyFilePtr file(g_key_file_new());
    GError *error = nullptr;
    if (!g_key_file_load_from_file(file.get(), QFile::encodeName(filePath).constData(), G_KEY_FILE_NONE, &error)
        || !g_key_file_has_group(file.get(), kDesktopEntryGroup)) {
        // A file that parses but lacks the group leaves `error` null, hence the two sources of the
        // text.
        entry.disabledReason = error ? QString::fromUtf8(error->message) : QStringLiteral("no [Desktop Entry] group");
        g_clear_error(&error);
        return entry;
    }

    entry.type = stringKey(file.get(), "Type");
    // An entry without a Type is treated as an application and so goes through the Exec checks
    // below.
    if (entry.type.isEmpty())
        entry.type = QStringLiteral("Application");
    const QString name = stringKey(file.get(), "Name", true);
    if (!name.isEmpty())
        entry.name = name;
    entry.portalManaged = g_key_file_has_key(file.get(), kDesktopEntryGroup, "X-Flatpak", nullptr)
        || g_key_file_has_key(file.get(), kDesktopEntryGroup, "X-XDP-Autostart", nullptr);
    entry.kindText = stringKey(file.get(), kVelmoraKindKey);

    const bool hidden = boolKey(file.get(), "Hidden", false);
    const bool gnomeEnabled = boolKey(file.get(), "X-GNOME-Autostart-enabled", true);

    bool runnable = true;
    bool shown = true;
    if (entry.type == QLatin1String("Link")) {
        entry.path = stringKey(file.get(), "URL");
        runnable = !entry.path.isEmpty();
        shown = shownInThisDesktop(file.get());
        if (!runnable)
            entry.disabledReason = QStringLiteral("no URL");
    } else if (entry.type == QLatin1String("Application")) {
        const std::optional<QStringList> command = execCommand(stringKey(file.get(), "Exec"));
        if (command) {
            entry.path = command->first();
            entry.arguments = command->mid(1);
        }
        // Looks for an installed application whose desktop file has the same name as this entry.
        // sameAsApplication needs both Exec lines to parse and to give the same program and
        // arguments, so a difference in field codes alone does not count.
        if (GDesktopAppInfo *installed = g_desktop_app_info_new(entry.fileName.toUtf8().constData())) {
            // Both strings belong to `installed`, so they are used before it is released.
            if (const char *installedFile = g_desktop_app_info_get_filename(installed))
                entry.applicationFile = QFile::decodeName(installedFile);
            const char *installedExec = g_app_info_get_commandline(G_APP_INFO(installed));
            entry.sameAsApplication = command && installedExec
                && execCommand(QString::fromUtf8(installedExec)) == command;
            g_object_unref(installed);
        }
        // GDesktopAppInfo refuses an entry whose TryExec or Exec program is
        // missing: such an entry does not start at login either.
        GDesktopAppInfo *info = g_desktop_app_info_new_from_keyfile(file.get());
        if (!info) {
            runnable = false;
            entry.disabledReason = QStringLiteral("program not found");
        } else {
            // With a null desktop name, GLib applies OnlyShowIn and NotShowIn against
            // XDG_CURRENT_DESKTOP by itself.
            shown = g_desktop_app_info_get_show_in(info, nullptr);
            g_object_unref(info);
        }
    } else {
        runnable = false;
        entry.disabledReason = QStringLiteral("unsupported type ") + entry.type;
    }

    // Kept for the caller to weigh; it has no influence on `enabled`.
    entry.sessionPart = sessionPartReason(file.get());

    // A path stored by add() replaces the program or URL found above, while the arguments from
    // Exec stay.
    const QString velmoraPath = stringKey(file.get(), kVelmoraPathKey);
    if (!velmoraPath.isEmpty())
        entry.path = velmoraPath;

    // The order decides which reason is reported. Hidden and the GNOME switch overwrite an earlier
    // "program not found", whereas the desktop check speaks only for an entry that could run. An
    // entry is enabled only when all four conditions hold.
    if (hidden)
        entry.disabledReason = QStringLiteral("Hidden=true");
    else if (!gnomeEnabled)
        entry.disabledReason = QStringLiteral("X-GNOME-Autostart-enabled=false");
    else if (runnable && !shown)
        entry.disabledReason = QStringLiteral("not shown in this desktop");
    entry.enabled = !hidden && gnomeEnabled && runnable && shown;
    return entry;
}

std::optional<QList<AutostartEntry>> XdgAutostartEntries::read(QString *error)
{
    // A missing folder is no error and just means no user entries. An existing one must also have
    // the execute permission, without which the files in it could be listed but not opened.
    const QFileInfo userInfo(m_userFolder);
    if (userInfo.exists() && (!userInfo.isDir() || !userInfo.isReadable() || !userInfo.isExecutable())) {
        if (error)
            *error = QStringLiteral("cannot read the autostart folder %1").arg(m_userFolder);
        return std::nullopt;
    }

    // The user's files go in first, so they take precedence over system files of the same name.
    // The map also returns the result sorted by file name.
    QMap<QString, AutostartEntry> byName;
    for (const QString &fileName : desktopFiles(m_userFolder)) {
        AutostartEntry entry = readEntryFile(m_userFolder + QLatin1Char('/') + fileName);
        entry.userEntry = true;
        byName.insert(fileName, entry);
    }
    for (const QString &folder : m_systemFolders) {
        for (const QString &fileName : desktopFiles(folder)) {
            auto found = byName.find(fileName);
            if (found != byName.end()) {
                // With foo.desktop in both places, the user's file is the one listed, and this
                // flag tells remove() that deleting it would bring the system entry back.
                if (found->userEntry)
                    found->hasSystemEntry = true;
                continue; // an earlier folder wins
            }
            AutostartEntry entry = readEntryFile(folder + QLatin1Char('/') + fileName);
            entry.hasSystemEntry = true;
            // What the system folders hold for everyone counts as the user's
            // only when it is a plain application.
            if (entry.sessionPart.isEmpty() && entry.type != QLatin1String("Application"))
                entry.sessionPart = QStringLiteral("a system entry of type ") + entry.type;
            byName.insert(fileName, entry);
        }
    }
    return byName.values();
}

QString XdgAutostartEntries::backupFolder() const
{
    return m_backupRoot;
}

bool XdgAutostartEntries::backup(const QString &filePath, QString *error)
{
    // The UTC time of the first backup names the folder, and later calls reuse it. It goes down to
    // milliseconds, which keeps sessions apart.
    if (m_sessionBackup.isEmpty())
        m_sessionBackup = m_backupRoot + QLatin1Char('/')
            + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    if (!QDir().mkpath(m_sessionBackup)) {
        if (error)
            *error = QStringLiteral("cannot create the backup folder %1").arg(m_sessionBackup);
        return false;
    }
    const QString baseName = QFileInfo(filePath).fileName();
    QString target = m_sessionBackup + QLatin1Char('/') + baseName;
    // Backing up the same file name again must not overwrite the earlier backup: foo.desktop is
    // followed by 2-foo.desktop, then 3-foo.desktop.
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = m_sessionBackup + QLatin1Char('/') + QString::number(n) + QLatin1Char('-') + baseName;
    QFile source(filePath);
    if (!source.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(filePath, source.errorString());
        return false;
    }
    return DesktopEntryWriter::writeFileAtomically(target, source.readAll(), error);
}

// Refusals and the name check come before the backup, and the backup before the change, so a
// failure at any of these steps leaves the autostart folder as it was.
bool XdgAutostartEntries::remove(const AutostartEntry &entry, QString *error)
{
    if (entry.portalManaged || entry.ownEntry) {
        if (error)
            *error = QStringLiteral("%1 is managed elsewhere and is left alone").arg(entry.fileName);
        return false;
    }
    const QString userPath = m_userFolder + QLatin1Char('/') + entry.fileName;
    // Only a plain file name of ours inside the user's folder is touched.
    if (entry.fileName.isEmpty() || entry.fileName.contains(QLatin1Char('/'))
        || !entry.fileName.endsWith(QLatin1String(".desktop"))) {
        if (error)
            *error = QStringLiteral("not an autostart entry name: %1").arg(entry.fileName);
        return false;
    }
    // This saves the file the entry was read from, which for a pure system entry is the system's
    // own file.
    if (!backup(entry.filePath, error))
        return false;

    // Deleting is enough only when no system folder holds the same file name.
    if (entry.userEntry && !entry.hasSystemEntry) {
        QFile file(userPath);
        if (!file.remove()) {
            if (error)
                *error = QStringLiteral("cannot delete %1: %2").arg(userPath, file.errorString());
            return false;
        }
        return true;
    }
    // A system entry stays; the user's copy that says Hidden=true hides it.
    return DesktopEntryWriter::writeHiddenCopy(entry.filePath, userPath, error);
}

// Chooses a file name, writes the entry and returns its path. A name is free only when neither the
// user's folder nor a system folder has it, because a user file with a system entry's name would
// override that entry.
std::optional<QString> XdgAutostartEntries::add(const QString &nameHint, const DesktopEntryFields &fields, QString *error)
{
    QString ownPath;
    // The stored path identifies an entry across calls. Without it, no existing file is replaced
    // and a free name is needed.
    for (const auto &[key, value] : fields.extraKeys) {
        if (key == QLatin1String(kVelmoraPathKey))
            ownPath = value;
    }
    const QString stem = DesktopEntryWriter::safeFileStem(nameHint);
    QString target;
    for (int n = 1; n < 1000; ++n) {
        const QString fileName = (n == 1 ? stem : stem + QLatin1Char('-') + QString::number(n)) + QStringLiteral(".desktop");
        // Every candidate begins with the same stem, so a stem that starts with the reserved
        // prefix uses up all tries and ends in the error below.
        if (fileName.startsWith(kOwnPrefix))
            continue;
        const QString candidate = m_userFolder + QLatin1Char('/') + fileName;
        bool inSystem = false;
        for (const QString &folder : m_systemFolders)
            inSystem = inSystem || QFileInfo::exists(folder + QLatin1Char('/') + fileName);
        if (!QFileInfo::exists(candidate) && !inSystem) {
            target = candidate;
            break;
        }
        // An existing file is replaced only if it carries the same stored path and is not managed
        // by a portal. If foo.desktop stores another path, the search goes on with foo-2.desktop.
        if (QFileInfo::exists(candidate) && !inSystem && !ownPath.isEmpty()) {
            const AutostartEntry existing = readEntryFile(candidate);
            KeyFilePtr file(g_key_file_new());
            g_key_file_load_from_file(file.get(), QFile::encodeName(candidate).constData(), G_KEY_FILE_NONE, nullptr);
            if (!existing.portalManaged && stringKey(file.get(), kVelmoraPathKey) == ownPath) {
                // The old content is saved before it is overwritten; without a backup nothing is
                // written.
                if (!backup(candidate, error))
                    return std::nullopt;
                target = candidate;
                break;
            }
        }
    }
    if (target.isEmpty()) {
        if (error)
            *error = QStringLiteral("no free autostart file name for %1").arg(stem);
        return std::nullopt;
    }
    // An entry given back as it was takes the switches of the fields too.
    QList<QPair<QString, QString>> keys = fields.extraKeys;
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    // Both switches are optional. One that is not set adds no key here, which is different from
    // setting it to false.
    if (fields.hidden)
        keys.append({QStringLiteral("Hidden"), flag(*fields.hidden)});
    if (fields.gnomeAutostartEnabled)
        keys.append({QStringLiteral("X-GNOME-Autostart-enabled"), flag(*fields.gnomeAutostartEnabled)});
    // Without a source file the entry is built from `fields`, and `keys` is not used. With one,
    // that file is copied and `keys` are applied to the copy.
    const bool written = fields.sourceFile.isEmpty()
        ? DesktopEntryWriter::write(target, fields, error)
        : DesktopEntryWriter::writeCopyWithKeys(fields.sourceFile, target, keys, error);
    if (!written)
        return std::nullopt;
    return target;
}
