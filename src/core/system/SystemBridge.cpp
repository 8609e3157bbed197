/*
 * Moves login items between the application and the desktop's autostart entries, and also runs
 * scripts, shell commands, terminals and session requests through the services it is given. Import
 * and export both rest on readEntries, which reads the entry list on a worker: importable and
 * itemForEntry turn entries into items, and entryForItem turns an item back into entry fields. An
 * import removes an entry only after its item has been saved, and an export reads its files back
 * before it counts them as working. Operations that change entries end by refreshing the published
 * path list through getAllFromSystem. Since the bridge can be destroyed during an await, several
 * coroutines hold a QPointer to it and stop once it is null.
 */
#include "SystemBridge.h"

#include "AppleScriptQueue.h"
#include <platform/AutostartEntries.h>
#include <platform/FileWorkers.h>
#include <platform/XdgPaths.h>
#include <platform/Clock.h>
#include <platform/ProcessRunner.h>
#include <platform/SessionManager.h>
#include <core/FileInfo.h>
#include <core/Log.h>
#include <core/VolumePasswords.h>
#include <platform/CredentialMask.h>
#include <platform/SmbAddress.h>
#include <platform/AppScopes.h>
#include <platform/Workspace.h>

#include <QDir>
#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <QCoroFuture>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

namespace {

// Extra keys that entryForItem puts into each set of fields it builds: the item's path, without
// its password for links and volumes, and its kind as text.
const QString kVelmoraPathKey = QStringLiteral("X-Velmora-Path");
const QString kVelmoraKindKey = QStringLiteral("X-Velmora-Kind");
const QString kNoAppleScript = QStringLiteral("AppleScript is not available on this system");

// A path as one shell word: wrapped in single quotes, each single quote
// closed, escaped and reopened.
QString shellQuoted(const QString &text)
{
    // The inner quotes are replaced before the outer pair is added, otherwise the outer pair would
    // be escaped too. For example, it's becomes 'it'\''s', which a shell reads back as the one
    // word it's.
    QString quoted = text;
    quoted.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// An imported item starts from an address only as a dropped one would: a
// web link from http or https, a volume from smb, each with a host.
bool startsFromAllowedAddress(const LoginItem &item)
{
    // Only links and volumes carry an address that decides where they lead. The other kinds pass
    // here unchecked.
    switch (item.kind) {
    case LoginItemKind::Url:
        return FileInfo::isWebAddress(QUrl(item.path));
    case LoginItemKind::Volume:
        return SmbAddress::validated(SmbAddress::fromItemPath(item.path)).has_value();
    default:
        return true;
    }
}

// The paths under which an entry may be known: its own path and, if there is one, the installed
// application's file. itemForEntry can give an item either of them, so matching on both lets
// removeFromSystem find the entry again.
QStringList itemPaths(const AutostartEntry &entry)
{
    QStringList paths{entry.path};
    if (!entry.applicationFile.isEmpty())
        paths.append(entry.applicationFile);
    return paths;
}

} // namespace

// Takes the services over and fills in defaults for the two that are plain functions,
// startDetached and findExecutable, when the caller left them empty. The services in the assertion
// have no default and must be set; the assertion itself is gone from builds without debug checks.
// The scopes and the clock are optional, and are tested before they are used.
SystemBridge::SystemBridge(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    Q_ASSERT(m_services.autostart && m_services.runner && m_services.session && m_services.appleScriptQueue);
    if (!m_services.startDetached) {
        // The lambda holds its own copy of scopes and does not capture the bridge.
        m_services.startDetached = [scopes = m_services.scopes](const QString &program, const QStringList &arguments) {
            qint64 pid = 0;
            if (!QProcess::startDetached(program, arguments, QString(), &pid))
                return false;
            // The terminal belongs to itself, not to the unit that started us.
            const QString id = QFileInfo(program).fileName();
            // The program is already running here, so a scope that cannot be given is only logged
            // and the start still counts as successful. The callback captures the name by value
            // because it may run after this function has returned.
            if (scopes && scopes->available()) {
                scopes->placeInOwnScope(pid, id, [id](bool ok, const QString &error) {
                    if (!ok)
                        VLOG(Info, id + QStringLiteral(" was not given a scope of its own: ") + error);
                });
            }
            return true;
        };
    }
    if (!m_services.findExecutable)
        m_services.findExecutable = [](const QString &name) { return QStandardPaths::findExecutable(name); };
    VLOG(Info, QStringLiteral("Initializing SystemBridge"));
}

SystemBridge::~SystemBridge() = default;

// Emits the signal even when the new list equals the old one.
void SystemBridge::setSystemItemPaths(const QStringList &paths)
{
    m_systemItemPaths = paths;
    Q_EMIT systemItemPathsChanged();
}

QString SystemBridge::findExecutable(const QString &name) const
{
    return m_services.findExecutable(name);
}

// Gives the whole entry list, or nothing when it could not be read; an empty list means the read
// worked and found no entries. The failure is logged here, so callers need not log it again.
// Nothing after the await uses a member, so the coroutine itself can finish after the bridge is
// gone, but callers must check for that before they go on.
QCoro::Task<std::optional<QList<AutostartEntry>>> SystemBridge::readEntries()
{
    // Reading resolves programs and installed applications (a scan of the
    // application folders the first time): off the GUI thread.
    std::shared_ptr<AutostartEntries> autostart = m_services.autostart;
    using Read = std::pair<std::optional<QList<AutostartEntry>>, QString>;
    // The job shares ownership of the autostart object, which therefore stays alive until the
    // worker is done, even if the bridge is destroyed meanwhile.
    const auto job = FileWorkers::start<Read>(XdgPaths::autostartDir(), [autostart] {
        QString error;
        auto entries = autostart->read(&error);
        return Read{entries, error};
    });
    // No deadline: every caller acts on the whole list.
    QCoro::Task<std::optional<Read>> reading = FileWorkers::await(job, std::chrono::milliseconds(-1));
    const std::optional<Read> read = co_await reading;
    // No result from the worker becomes an empty Read, which has no list and so is treated as a
    // failed read with an empty error text.
    const auto [entries, error] = read.value_or(Read{});
    if (!entries)
        VLOG(Error, QStringLiteral("Cannot read the autostart entries: ") + error);
    co_return entries;
}

// ---- System Login Items --------------------------------------------------

QCoro::Task<> SystemBridge::getAllFromSystem()
{
    const QPointer<SystemBridge> self(this);
    const auto entries = co_await readEntries();
    if (!self)
        co_return;
    QStringList paths;
    if (entries) {
        for (const AutostartEntry &entry : *entries) {
            if (entry.isLoginItem())
                paths.append(itemPaths(entry));
        }
    }
    setSystemItemPaths(paths);
}

// Removes the first login item whose path or application file equals the item's path, then stops;
// a second entry with the same path stays. The comparison is exact text, with no cleaning of
// either path. The list is read afresh afterwards whether or not something was removed.
QCoro::Task<> SystemBridge::removeFromSystem(LoginItem item)
{
    const QPointer<SystemBridge> self(this);
    const auto entries = co_await readEntries();
    if (!self)
        co_return;
    if (entries) {
        for (const AutostartEntry &entry : *entries) {
            if (!entry.isLoginItem() || !itemPaths(entry).contains(item.path))
                continue;
            QString error;
            if (!m_services.autostart->remove(entry, &error))
                VLOG(Error, QStringLiteral("Cannot remove the System Login Item ") + entry.fileName + QStringLiteral(": ") + error);
            break;
        }
    }
    co_await getAllFromSystem();
}

// Unlike removeFromSystem, this goes through the whole list, so several entries with one of the
// two names are all tried. A removal that fails is logged and the loop goes on.
QCoro::Task<> SystemBridge::removeOwnSystemLoginItems()
{
    const QPointer<SystemBridge> self(this);
    const auto entries = co_await readEntries();
    if (!self)
        co_return;
    if (entries) {
        for (const AutostartEntry &entry : *entries) {
            if (!entry.isLoginItem()
                || (entry.name != QLatin1String("Velmora") && entry.name != QLatin1String("Korvel")))
                continue;
            QString error;
            if (!m_services.autostart->remove(entry, &error))
                VLOG(Error, QStringLiteral("Cannot remove the System Login Item ") + entry.fileName + QStringLiteral(": ") + error);
        }
    }
    co_await getAllFromSystem();
}

// Tells whether an entry's own desktop file must be kept for the item to start from. With a known
// kind, that is so only for an Application whose path is an earlier start copy. Without one, it is
// so for Type=Application, unless the entry is the same as an installed application whose file is
// known, since that file can be started instead. A link never needs a copy by the second rule.
bool SystemBridge::needsStartCopy(const AutostartEntry &entry)
{
    if (const auto kind = kindFromString(entry.kindText)) {
        // An imported entry that was given back: its old copy is no file of
        // the user's, so it is copied afresh like any other entry.
        return *kind == LoginItemKind::Application && AutostartEntries::isStartCopy(entry.path);
    }
    return entry.type == QLatin1String("Application") && !(entry.sameAsApplication && !entry.applicationFile.isEmpty());
}

// Builds the item for one entry; the branches go from the most exact knowledge to the least. It
// makes no copy itself: importable must first call keepStartCopy where needsStartCopy says so and
// pass the result as startFile.
ImportedLoginItem SystemBridge::itemForEntry(const AutostartEntry &entry, const QString &startFile)
{
    ImportedLoginItem imported;
    LoginItem &item = imported.item;
    item.name = entry.name;
    item.path = entry.path;
    if (const auto kind = kindFromString(entry.kindText); kind && !needsStartCopy(entry)) {
        // An entry Velmora wrote: the item comes back as it was.
        item.kind = *kind;
    } else if (entry.type == QLatin1String("Link")) {
        // The address is only sorted here, not approved. An ftp link, for instance, still becomes
        // an item and is then turned away by startsFromAllowedAddress in importable.
        item.kind = FileInfo::isShareAddress(QUrl(entry.path)) ? LoginItemKind::Volume : LoginItemKind::Url;
    } else if (!needsStartCopy(entry)) {
        // The autostart copy of an installed application, started as its own entry starts it.
        item.kind = LoginItemKind::Application;
        // The item points at the installed application's file and not at the autostart entry,
        // because an import goes on to remove that entry. The identifier is the file name without
        // its last suffix: org.example.Player.desktop gives org.example.Player.
        item.path = entry.applicationFile;
        item.bundleIdentifier = QFileInfo(entry.applicationFile).completeBaseName();
    } else {
        // Any other entry starts as the session would start it: through GIO
        // from its own desktop file, with its own Exec line, never waited
        // for or stopped. The file it starts from outlives the entry.
        item.kind = LoginItemKind::Application;
        // Without a start copy the item falls back to the entry's own file, which works only as
        // long as that entry exists.
        item.path = startFile.isEmpty() ? entry.filePath : startFile;
        if (!entry.applicationFile.isEmpty())
            item.bundleIdentifier = QFileInfo(entry.applicationFile).completeBaseName();
    }
    // A share's password goes on to the keyring; any other leaves here.
    item = withoutNameOrLinkPassword(item);
    return imported;
}

// Pairs each entry that can be taken over with its item, so that the caller knows which entry to
// remove later. It is more than a filter: it may write start copies to disk. An entry passed over
// here is absent from the result, and importIntoSelectedSet therefore neither saves nor removes
// it.
QList<std::pair<ImportedLoginItem, AutostartEntry>> SystemBridge::importable(const QList<AutostartEntry> &entries)
{
    QList<std::pair<ImportedLoginItem, AutostartEntry>> result;
    for (const AutostartEntry &entry : entries) {
        if (!entry.isLoginItem())
            continue;
        if (entry.portalManaged) {
            VLOG(Info, QStringLiteral("Left alone, managed by its sandboxed application: ") + entry.fileName);
            continue;
        }
        if (entry.path.isEmpty()) {
            VLOG(Info, QStringLiteral("Missing component in login item"));
            continue;
        }
        QString startFile;
        if (needsStartCopy(entry)) {
            QString error;
            const std::optional<QString> copy = m_services.autostart->keepStartCopy(entry, &error);
            // Without its copy the item would lose the file it starts from once the entry is
            // removed, so the entry is skipped and stays in place.
            if (!copy) {
                VLOG(Error, QStringLiteral("Cannot keep a copy of the System Login Item ") + entry.fileName
                               + QStringLiteral(": ") + error);
                continue;
            }
            startFile = *copy;
        }
        ImportedLoginItem imported = itemForEntry(entry, startFile);
        if (!startsFromAllowedAddress(imported.item)) {
            // The two-argument form of arg fills both places in one pass, so a %2 inside a file
            // name is not taken for a placeholder. The address is masked because it may hold a
            // password.
            VLOG(Error, QStringLiteral("Not imported, and left where it is: the System Login Item %1 starts %2, which is "
                                       "no web address (http or https) or share (smb)")
                            .arg(entry.fileName, CredentialMask::masked(entry.path)));
            continue;
        }
        result.append({imported, entry});
    }
    return result;
}

// Nothing means the entries could not be read; an empty list means none could be imported.
// Although it removes no entry, it goes through importable and may therefore leave new start
// copies behind.
QCoro::Task<std::optional<QList<ImportedLoginItem>>> SystemBridge::readSystemLoginItems()
{
    const auto entries = co_await readEntries();
    if (!entries)
        co_return std::nullopt;
    QList<ImportedLoginItem> items;
    for (const auto &[item, entry] : importable(*entries))
        items.append(item);
    co_return items;
}

// Same items as readSystemLoginItems, but a failed read also comes back as an empty list, so
// callers cannot tell the two apart.
QCoro::Task<QList<LoginItem>> SystemBridge::importFromInlogItems()
{
    const auto imported = co_await readSystemLoginItems();
    QList<LoginItem> items;
    if (imported) {
        for (const ImportedLoginItem &entry : *imported)
            items.append(entry.item);
    }
    co_return items;
}

// Removes the login items without asking whether they were imported, including those importable
// would refuse; entries managed by a sandboxed application are spared. It goes on after a failed
// removal and then gives false. False also stands for a failed read or a bridge that is gone,
// while an empty list gives true.
QCoro::Task<bool> SystemBridge::deleteAllSystemLoginItems()
{
    const QPointer<SystemBridge> self(this);
    const auto entries = co_await readEntries();
    if (!self || !entries)
        co_return false;
    bool allRemoved = true;
    for (const AutostartEntry &entry : *entries) {
        if (!entry.isLoginItem() || entry.portalManaged)
            continue;
        QString error;
        if (!m_services.autostart->remove(entry, &error)) {
            VLOG(Error, QStringLiteral("Cannot remove the System Login Item ") + entry.fileName + QStringLiteral(": ") + error);
            allRemoved = false;
        }
    }
    co_await getAllFromSystem();
    co_return allRemoved;
}

// Names the user's entries that an import does not take, each with a reason in brackets. System
// entries and the application's own entry are not mentioned.
QStringList SystemBridge::leftInPlace(const QList<AutostartEntry> &entries, const QList<AutostartEntry> &imported)
{
    QStringList left;
    for (const AutostartEntry &entry : entries) {
        if (!entry.userEntry || entry.ownEntry)
            continue;
        // Entries are matched by file, not by name or path, since two entries may share either.
        const bool taken = std::any_of(imported.cbegin(), imported.cend(),
                                       [&entry](const AutostartEntry &one) { return one.filePath == entry.filePath; });
        // A system entry switched off by a hidden copy is no entry of the user's.
        if (taken || (entry.hasSystemEntry && !entry.enabled && entry.disabledReason == QLatin1String("Hidden=true")))
            continue;
        // The first matching reason wins, so the special cases stand before the general ones. An
        // entry for another desktop would otherwise be reported as merely switched off, with the
        // raw reason text.
        QString why;
        if (entry.portalManaged)
            why = tr("managed by its sandboxed application");
        else if (entry.disabledReason == QLatin1String("not shown in this desktop"))
            why = tr("for another desktop only (OnlyShowIn or NotShowIn)");
        else if (!entry.enabled && !entry.disabledReason.isEmpty())
            why = tr("switched off: %1").arg(entry.disabledReason);
        else if (!entry.enabled)
            why = tr("does not start");
        else if (!entry.sessionPart.isEmpty())
            why = tr("a part of the desktop session: %1").arg(entry.sessionPart);
        else
            why = tr("cannot be a Login Item (the log says why)");
        left.append(tr("%1 (%2)").arg(entry.name, why));
    }
    return left;
}

// Reads, saves, then removes, in that order: if anything fails before the save is confirmed, the
// entries are untouched and no item is lost. The target is held by reference across the awaits, so
// it must live until the task is done.
QCoro::Task<SystemImportResult> SystemBridge::importIntoSelectedSet(LoginItemsImportTarget &target)
{
    SystemImportResult result;
    if (!target.hasSelectedSet()) {
        VLOG(Info, QStringLiteral("No set selected: no System Login Item imported or removed"));
        result.status = SystemImportResult::Status::NoSetSelected;
        co_return result;
    }
    const QPointer<SystemBridge> self(this);
    const auto entries = co_await readEntries();
    if (!self || !entries) {
        result.status = SystemImportResult::Status::ReadFailed;
        co_return result;
    }
    // The two lists run in parallel: sources.at(i) is the entry that items.at(i) came from. They
    // must be filled together and never sorted or filtered apart.
    QList<ImportedLoginItem> items;
    QList<AutostartEntry> sources;
    for (const auto &[item, entry] : importable(*entries)) {
        items.append(item);
        sources.append(entry);
    }
    result.leftInPlace = leftInPlace(*entries, sources);
    result.read = int(items.size());
    if (items.isEmpty()) {
        result.status = SystemImportResult::Status::NothingToImport;
        co_return result;
    }

    const std::optional<QStringList> setPaths = co_await target.addAndSave(items);
    if (!self)
        co_return result; // closing: the entries stay where they are
    // No list means the save failed. All the items are then reported as kept, because their
    // entries are still the only thing that starts them.
    if (!setPaths) {
        VLOG(Error, QStringLiteral("The imported items could not be saved; no System Login Item was removed"));
        result.status = SystemImportResult::Status::SaveFailed;
        for (const ImportedLoginItem &item : items)
            result.keptPaths.append(item.item.path);
        co_return result;
    }

    result.status = SystemImportResult::Status::Imported;
    bool allRemoved = true;
    // An entry goes only if the saved set really holds its item's path. With items A, B and C and
    // a set holding A and C, B's entry stays and B is listed as kept. If removing C's entry then
    // fails, C is listed as kept too, and only that failure clears allRemoved.
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString &path = items.at(i).item.path;
        QString error;
        if (!setPaths->contains(path)) {
            result.keptPaths.append(path);
            continue;
        }
        if (m_services.autostart->remove(sources.at(i), &error)) {
            result.removedPaths.append(path);
        } else {
            VLOG(Error, QStringLiteral("Cannot remove the System Login Item ") + sources.at(i).fileName + QStringLiteral(": ") + error);
            result.keptPaths.append(path);
            allRemoved = false;
        }
    }
    if (!allRemoved)
        VLOG(Info, QStringLiteral("Failed to remove all System Login Items"));
    co_await getAllFromSystem();
    co_return result;
}

// Translates an item into the fields of an autostart entry, or gives nothing and puts the reason
// into why, which may be null. It writes no file; exportToSystem hands the fields to the autostart
// service. Programs go through program, which insists on an absolute path, while links, volumes,
// folders, documents and desktop files are opened through gio.
std::optional<DesktopEntryFields> SystemBridge::entryForItem(const LoginItem &item, const ExecutableFinder &find,
                                                             QString *why)
{
    auto refuse = [why](const QString &text) -> std::optional<DesktopEntryFields> {
        if (why)
            *why = text;
        return std::nullopt;
    };
    DesktopEntryFields fields;
    // A share's or link's password stays with the keyring and the item: an
    // entry file is plain text, and its Exec line shows in every process
    // listing.
    const QString path = item.kind == LoginItemKind::Volume || item.kind == LoginItemKind::Url
        ? SmbAddress::withoutPassword(item.path)
        : item.path;
    fields.name = CredentialMask::withoutPasswords(item.name.isEmpty() ? QFileInfo(path).fileName() : item.name);
    fields.extraKeys = {{kVelmoraPathKey, path}, {kVelmoraKindKey, kindString(item.kind)}};
    if (item.skip) {
        // A skipped item goes back switched off, in both forms: GNOME reads
        // only its own key, while Xfce's session, KDE's and systemd's
        // generator of autostart units honour only Hidden. The import reads
        // either as switched off.
        fields.gnomeAutostartEnabled = false;
        fields.hidden = true;
    }
    if (item.path.isEmpty())
        return refuse(QStringLiteral("the item has no path"));
    const QString gio = QStringLiteral("gio");
    // The same rule as the login run's own starts through gio.
    auto throughGio = [&](DetachedStart::Kind kind, const QString &target) -> std::optional<DesktopEntryFields> {
        // An empty argument list is how gioArguments refuses a target; its error text becomes the
        // reason given to the caller.
        DetachedStart start;
        start.kind = kind;
        start.target = target;
        QString error;
        const QStringList arguments = Workspace::gioArguments(start, &error);
        if (arguments.isEmpty())
            return refuse(error);
        fields.exec = QStringList{gio} + arguments;
        return fields;
    };
    // A program is named by its absolute path: a bare name would be whatever
    // PATH finds at login.
    auto program = [&](const QStringList &argv) -> std::optional<DesktopEntryFields> {
        if (!QDir::isAbsolutePath(argv.first()))
            return refuse(QStringLiteral("not an absolute program path: %1").arg(argv.first()));
        // GLib looks the program of an Exec line up as written, before the
        // %% in it become %: a path with % starts through env, which GLib
        // finds, and which receives the path with its % restored.
        if (argv.first().contains(QLatin1Char('%'))) {
            // For example, /opt/50%/run becomes the two words /usr/bin/env and /opt/50%/run if env
            // is found there. Only the program word needs this, so a % in a later argument leaves
            // the command as it is.
            const QString env = find(QStringLiteral("env"));
            if (!QDir::isAbsolutePath(env))
                return refuse(QStringLiteral("env is not installed, which a path with % needs: %1").arg(argv.first()));
            fields.exec = QStringList{env} + argv;
        } else
            fields.exec = argv;
        return fields;
    };
    switch (item.kind) {
    case LoginItemKind::Application:
        // Tested before the .desktop suffix, because a start copy with that suffix would otherwise
        // be exported as a gio command that depends on the copy.
        if (AutostartEntries::isStartCopy(item.path)) {
            // An imported autostart entry goes back as the entry it was, so
            // it does not depend on our data folder.
            if (!QFileInfo(item.path).isFile())
                return refuse(QStringLiteral("No desktop entry at %1").arg(item.path));
            // The exec field stays empty here: the source file takes its place, and exportToSystem
            // also takes the name hint from it.
            fields.sourceFile = item.path;
            return fields;
        }
        if (item.path.endsWith(QLatin1String(".desktop")))
            return throughGio(DetachedStart::Kind::Application, item.path);
        return program({QDir::cleanPath(item.path)});
    case LoginItemKind::Script:
    case LoginItemKind::UnixExecutable:
        // The file runs itself (its shebang), never as shell text.
        return program({QDir::cleanPath(item.path)});
    case LoginItemKind::AppleScript: {
        // The script file is an argument of osascript, so program checks only the interpreter's
        // path. The script's own path needs the separate check below.
        const QString osascript = find(QStringLiteral("osascript"));
        if (osascript.isEmpty())
            return refuse(kNoAppleScript);
        if (!QDir::isAbsolutePath(item.path))
            return refuse(QStringLiteral("not an absolute path: %1").arg(item.path));
        return program({osascript, QDir::cleanPath(item.path)});
    }
    case LoginItemKind::Url:
        return throughGio(DetachedStart::Kind::WebLink, item.path);
    case LoginItemKind::Volume: {
        // Starts from the path without its password, so the address in the Exec line carries none.
        const std::optional<QString> address = SmbAddress::validated(SmbAddress::fromItemPath(path));
        if (!address)
            return refuse(QStringLiteral("not a volume address: %1").arg(item.path));
        return throughGio(DetachedStart::Kind::WebLink, *address);
    }
    case LoginItemKind::Folder:
    case LoginItemKind::Document:
    case LoginItemKind::Unknown:
        return throughGio(DetachedStart::Kind::Path, item.path);
    }
    // Each case above returns, so this is reached only by a kind value that no case names.
    return refuse(QStringLiteral("unknown kind"));
}

// Works in two passes: first every item is written, then the entries are read once and each
// written file is checked. An item that fails in either pass adds a line to failures and does not
// stop the others. If the bridge goes away during the read, the result lists the written files
// unchecked.
QCoro::Task<SystemExportResult> SystemBridge::exportToSystem(QList<LoginItem> items)
{
    SystemExportResult result;
    QSet<QString> switchedOff; // the entries of skipped items
    for (const LoginItem &item : items) {
        QString error;
        // The same error string serves both steps: it holds the reason from entryForItem or, if
        // that gave fields, the one from the autostart service.
        const auto fields = entryForItem(item, m_services.findExecutable, &error);
        std::optional<QString> written;
        if (fields) {
            const QString nameHint =
                fields->sourceFile.isEmpty() ? fields->name : QFileInfo(fields->sourceFile).completeBaseName();
            written = m_services.autostart->add(nameHint, *fields, &error);
        }
        if (written) {
            result.writtenFiles.append(*written);
            if (item.skip)
                switchedOff.insert(*written);
        } else {
            const QString line = item.name + QStringLiteral(": ") + error;
            VLOG(Error, QStringLiteral("Cannot export to the System Login Items ") + line);
            result.failures.append(line);
        }
    }
    if (result.writtenFiles.isEmpty())
        co_return result;
    // Written is not yet working: each item must now read back as a System
    // Login Item that starts (its program found, shown in this desktop), and
    // a skipped one as an entry that is switched off.
    const QPointer<SystemBridge> self(this);
    const auto entries = co_await readEntries();
    if (!self)
        co_return result;
    // Files that read back as login items, and files that are switched off. An entry that is
    // enabled but no login item is in neither set. After a failed read both sets are empty, so no
    // written file passes the check below.
    QSet<QString> active;
    QSet<QString> inactive;
    if (entries) {
        for (const AutostartEntry &entry : *entries) {
            if (entry.isLoginItem())
                active.insert(entry.filePath);
            else if (!entry.enabled)
                inactive.insert(entry.filePath);
        }
    }
    QStringList working;
    for (const QString &file : std::as_const(result.writtenFiles)) {
        const bool off = switchedOff.contains(file);
        // Each file is looked up in the set it belongs to: a skipped item's file must be switched
        // off, any other must be a login item. A skipped item whose file reads back as active
        // therefore fails, just like a normal one that would not start.
        if (off ? inactive.contains(file) : active.contains(file)) {
            working.append(file);
            continue;
        }
        // An entry that would not start is no login item: it does not stay;
        // nor does one of a skipped item that would.
        const QString why = off ? QStringLiteral("it would start at login although the item is skipped")
                                : QStringLiteral("it would not start at login");
        QString line = file + QStringLiteral(": ") + why + QStringLiteral(" and was not kept");
        if (!QFile::remove(file))
            line = file + QStringLiteral(": ") + why + QStringLiteral(" and could not be removed");
        VLOG(Error, QStringLiteral("Cannot export to the System Login Items ") + line);
        result.failures.append(line);
    }
    result.writtenFiles = working;
    // The rows' double-entry marks follow the entries at once.
    co_await getAllFromSystem();
    co_return result;
}

// ---- AppleScript ------------------------------------------------------

QCoro::Task<std::optional<QString>> SystemBridge::runScript(QString source)
{
    const QString osascript = findExecutable(QStringLiteral("osascript"));
    if (osascript.isEmpty()) {
        VLOG(Error, QStringLiteral("AppleScript Error: ") + kNoAppleScript);
        co_return std::nullopt;
    }
    ProcessRequest request;
    request.program = osascript;
    // With no file argument osascript reads the script from standard input, so the source needs
    // neither quoting nor a temporary file.
    request.standardInput = source.toUtf8();
    const ProcessResult result = co_await m_services.appleScriptQueue->run(request);
    if (!result.succeeded()) {
        // A process that ran explains itself on its error output; one that never started has none,
        // so the launch error is used.
        const QString error = result.started() ? result.errorText().trimmed() : result.errorString;
        VLOG(Error, QStringLiteral("AppleScript Error: ") + error);
        co_return std::nullopt;
    }
    QString text = result.outputText();
    // Drops just the one line end that osascript adds. A result of 42 comes back without it, while
    // line ends that belong to the result itself stay.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    co_return text;
}

// Runs a script file and always gives a ProcessResult instead of throwing. A missing file or a
// missing osascript is reported with the outcome FailedToStart, so callers can treat both like any
// failed launch. Without a timeout the request keeps its default.
QCoro::Task<ProcessResult> SystemBridge::runAppleScriptFile(QString path,
                                                            std::optional<std::chrono::duration<double>> timeout)
{
    ProcessResult notRun;
    notRun.outcome = ProcessOutcome::FailedToStart;
    if (!QFileInfo::exists(path)) {
        VLOG(Info, QStringLiteral("File does not exist at path: ") + path);
        notRun.errorString = QStringLiteral("file not found");
        co_return notRun;
    }
    const QString osascript = findExecutable(QStringLiteral("osascript"));
    if (osascript.isEmpty()) {
        VLOG(Error, QStringLiteral("Failed to create NSAppleScript instance: ") + kNoAppleScript);
        notRun.errorString = noAppleScript;
        co_return notRun;
    }
    ProcessRequest request;
    request.program = osascript;
    request.arguments = {path};
    if (timeout)
        request.timeout = ProcessRunner::timeoutFrom(*timeout);
    const ProcessResult result = co_await m_services.appleScriptQueue->run(request);
    // The order matters for the log: a timeout and a failed start are also not a success, so they
    // must be picked out before the general failure. The result is returned unchanged in each
    // case.
    if (result.timedOut()) {
        VLOG(Error, QStringLiteral("AppleScript timed out and was stopped: ") + path);
    } else if (!result.started()) {
        VLOG(Error, QStringLiteral("Failed to create NSAppleScript instance: ") + result.errorString);
    } else if (!result.succeeded()) {
        VLOG(Error, QStringLiteral("Error executing AppleScript: ") + result.errorText().trimmed());
    } else if (const QString text = result.outputText().trimmed(); !text.isEmpty()) {
        VLOG(Info, QStringLiteral("Result: ") + text);
    } else {
        VLOG(Info, QStringLiteral("AppleScript executed successfully but returned no result."));
    }
    co_return result;
}

// ---- Terminal and shell ---------------------------------------------------

QString SystemBridge::terminalCommand(const QString &path, const QString &arguments)
{
    // Only the path is quoted. The arguments are the user's shell text and stay open to expansion:
    // /opt/my app/run with -d $HOME gives '/opt/my app/run' -d $HOME, where the shell still fills
    // in the variable.
    return shellQuoted(path) + QLatin1Char(' ') + arguments;
}

// The terminal setting may hold options of its own, so it is split into words first: xterm -hold
// gives xterm, -hold, -e, /bin/sh, -c, the script, sh and the command. The word sh fills $0, which
// makes the command $1. As the command is a single argument, it needs no further quoting here.
QStringList SystemBridge::terminalArgv(const QString &terminal, const QString &command)
{
    QStringList argv = terminal.isEmpty() ? QStringList{QStringLiteral("x-terminal-emulator")}
                                          : QProcess::splitCommand(terminal);
    // The command is the user's own shell text; the script around it is fixed
    // and receives it as $1, then leaves an interactive shell open as a
    // terminal window would.
    argv << QStringLiteral("-e") << QStringLiteral("/bin/sh") << QStringLiteral("-c")
         << QStringLiteral("eval \"$1\"; exec \"${SHELL:-/bin/sh}\"") << QStringLiteral("sh") << command;
    return argv;
}

QCoro::Task<> SystemBridge::runInTerminal(QString path, QString arguments)
{
    QStringList argv = terminalArgv(qEnvironmentVariable("TERMINAL"), terminalCommand(path, arguments));
    // Taking the program off the front leaves just its arguments in argv, which is what
    // startDetached expects beside the path that was found.
    const QString program = argv.takeFirst();
    const QString found = findExecutable(program);
    if (found.isEmpty()) {
        VLOG(Error, QStringLiteral("No terminal found to run ") + path
                 + QStringLiteral(" (set TERMINAL or install x-terminal-emulator)"));
        co_return;
    }
    // The terminal runs on its own: the task ends once it has been started and tells nothing about
    // how the command in it went.
    if (!m_services.startDetached(found, argv))
        VLOG(Error, QStringLiteral("Cannot start the terminal ") + found);
}

// Gives standard output and standard error as a pair. A shell that cannot be started and a timeout
// are thrown, and reach the caller where it awaits the task. A command that ends with an error
// code is not thrown: its output is returned as usual, without the code.
QCoro::Task<std::pair<QString, QString>> SystemBridge::runShellCommandWithTimeout(QString command, double timeout)
{
    ProcessRequest request;
    request.program = QStringLiteral("/bin/bash");
    request.arguments = {QStringLiteral("-c"), command};
    request.timeout = ProcessRunner::timeoutFromSeconds(timeout);
    const ProcessResult result = co_await m_services.runner->run(request);
    if (!result.started())
        throw ProcessLaunchError(result.errorString);
    if (result.timedOut())
        throw ShellCommandError(ShellCommandError::Code::Timeout);
    co_return std::pair{result.outputText(), result.errorText()};
}

// ---- Session ------------------------------------------------------------

void SystemBridge::quitAllApplications()
{
    // The session manager asks every application to quit when the session
    // ends, and lets each one object; there is nothing to ask beforehand.
    VLOG(Info, QStringLiteral("Applications are asked to quit by the session manager when the session ends"));
}

QCoro::Task<bool> SystemBridge::logOut()
{
    // Hands on the task of endSession directly, without a coroutine of its own.
    return endSession(SessionAction::LogOut, QStringLiteral("Cannot log out: "));
}

QCoro::Task<bool> SystemBridge::restart()
{
    return endSession(SessionAction::Restart, QStringLiteral("Cannot restart: "));
}

// Asks the session manager for the action and tells whether it accepted, which does not mean that
// the session has ended. The failure text is the start of the log line and is taken by value, so
// that it outlasts the pause.
QCoro::Task<bool> SystemBridge::endSession(SessionAction action, QString failure)
{
    // The pause comes before the request and is left out when no clock was given.
    if (m_services.clock)
        co_await m_services.clock->sleep(sessionEndPause);
    const SessionRequestResult result = co_await m_services.session->request(action);
    if (!result.accepted)
        VLOG(Error, failure + result.failures.join(QStringLiteral("; ")));
    co_return result.accepted;
}

QCoro::Task<bool> SystemBridge::restartWithoutReopeningWindows()
{
    VLOG(Info, QStringLiteral("Nothing to change before a restart: the session does not reopen windows on its own"));
    // The same path as a plain restart, pause included, and the same answer.
    co_return co_await restart();
}
