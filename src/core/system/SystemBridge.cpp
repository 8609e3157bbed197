#include "SystemBridge.h"

#include "AppleScriptQueue.h"
#include "AutostartEntries.h"
#include "DBusSessionManager.h"
#include "LinuxProcessRunner.h"
#include "Log.h"
#include "XdgAutostartEntries.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

namespace {

const QString kVelmoraPathKey = QStringLiteral("X-Velmora-Path");
const QString kVelmoraKindKey = QStringLiteral("X-Velmora-Kind");
const QString kNoAppleScript = QStringLiteral("AppleScript is not available on this system");

// A path as one shell word: wrapped in single quotes, each single quote
// closed, escaped and reopened.
QString shellQuoted(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QStringList itemPaths(const AutostartEntry &entry)
{
    QStringList paths{entry.path};
    if (!entry.applicationFile.isEmpty())
        paths.append(entry.applicationFile);
    return paths;
}

} // namespace

struct SystemBridge::Owned
{
    XdgAutostartEntries autostart;
    LinuxProcessRunner runner;
    DBusSessionManager session;
};

SystemBridge::SystemBridge(QObject *parent)
    : SystemBridge(Services{}, parent)
{
}

SystemBridge::SystemBridge(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    if (!m_services.autostart || !m_services.runner || !m_services.session) {
        m_owned = std::make_unique<Owned>();
        if (!m_services.autostart)
            m_services.autostart = &m_owned->autostart;
        if (!m_services.runner)
            m_services.runner = &m_owned->runner;
        if (!m_services.session)
            m_services.session = &m_owned->session;
    }
    if (!m_services.appleScriptQueue)
        m_services.appleScriptQueue = &AppleScriptQueue::shared();
    if (!m_services.startDetached) {
        m_services.startDetached = [](const QString &program, const QStringList &arguments) {
            return QProcess::startDetached(program, arguments);
        };
    }
    if (!m_services.findExecutable)
        m_services.findExecutable = [](const QString &name) { return QStandardPaths::findExecutable(name); };
    VLOG(Info, QStringLiteral("Initializing SystemBridge"));
}

SystemBridge::~SystemBridge() = default;

void SystemBridge::setSystemItemPaths(const QStringList &paths)
{
    m_systemItemPaths = paths;
    Q_EMIT systemItemPathsChanged();
}

QString SystemBridge::findExecutable(const QString &name) const
{
    return m_services.findExecutable(name);
}

QCoro::Task<std::optional<QList<AutostartEntry>>> SystemBridge::readEntries()
{
    // Reading resolves programs and installed applications (a scan of the
    // application folders the first time): off the GUI thread.
    AutostartEntries *autostart = m_services.autostart;
    const auto [entries, error] = co_await QtConcurrent::run([autostart] {
        QString error;
        auto entries = autostart->read(&error);
        return std::pair{entries, error};
    });
    if (!entries)
        VLOG(Error, QStringLiteral("Cannot read the autostart entries: ") + error);
    co_return entries;
}

// ---- System Login Items --------------------------------------------------

QCoro::Task<> SystemBridge::getAllFromSystem()
{
    const auto entries = co_await readEntries();
    QStringList paths;
    if (entries) {
        for (const AutostartEntry &entry : *entries) {
            if (entry.isLoginItem())
                paths.append(itemPaths(entry));
        }
    }
    setSystemItemPaths(paths);
}

QCoro::Task<> SystemBridge::removeFromSystem(LoginItem item)
{
    const auto entries = co_await readEntries();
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

QCoro::Task<> SystemBridge::removeOwnSystemLoginItems()
{
    const auto entries = co_await readEntries();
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

ImportedLoginItem SystemBridge::itemForEntry(const AutostartEntry &entry)
{
    ImportedLoginItem imported;
    LoginItem &item = imported.item;
    item.name = entry.name;
    item.path = entry.path;
    if (const auto kind = kindFromString(entry.kindText)) {
        // An entry Velmora wrote: the item comes back as it was.
        item.kind = *kind;
    } else if (entry.type == QLatin1String("Link")) {
        item.kind = LoginItemKind::Url;
    } else if (!entry.applicationFile.isEmpty() && entry.arguments.isEmpty()) {
        // The autostart copy of an installed application.
        item.kind = LoginItemKind::Application;
        item.path = entry.applicationFile;
        item.bundleIdentifier = QFileInfo(entry.applicationFile).completeBaseName();
    } else {
        item.kind = LoginItemKind::UnixExecutable;
        imported.arguments = entry.arguments;
    }
    return imported;
}

QCoro::Task<std::optional<QList<ImportedLoginItem>>> SystemBridge::readSystemLoginItems()
{
    const auto entries = co_await readEntries();
    if (!entries)
        co_return std::nullopt;
    QList<ImportedLoginItem> items;
    for (const AutostartEntry &entry : *entries) {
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
        items.append(itemForEntry(entry));
    }
    co_return items;
}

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

QCoro::Task<bool> SystemBridge::deleteAllSystemLoginItems()
{
    const auto entries = co_await readEntries();
    if (!entries)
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
    co_return allRemoved;
}

QCoro::Task<SystemImportResult> SystemBridge::importIntoSelectedSet(LoginItemsImportTarget &target)
{
    SystemImportResult result;
    if (!target.hasSelectedSet()) {
        VLOG(Info, QStringLiteral("No set selected: no System Login Item imported or removed"));
        result.status = SystemImportResult::Status::NoSetSelected;
        co_return result;
    }
    const auto entries = co_await readEntries();
    if (!entries) {
        result.status = SystemImportResult::Status::ReadFailed;
        co_return result;
    }
    QList<ImportedLoginItem> items;
    QList<AutostartEntry> sources;
    for (const AutostartEntry &entry : *entries) {
        if (!entry.isLoginItem() || entry.portalManaged || entry.path.isEmpty())
            continue;
        items.append(itemForEntry(entry));
        sources.append(entry);
    }
    result.read = int(items.size());
    if (items.isEmpty()) {
        result.status = SystemImportResult::Status::NothingToImport;
        co_return result;
    }

    const std::optional<QStringList> setPaths = co_await target.addAndSave(items);
    if (!setPaths) {
        VLOG(Error, QStringLiteral("The imported items could not be saved; no System Login Item was removed"));
        result.status = SystemImportResult::Status::SaveFailed;
        for (const ImportedLoginItem &item : items)
            result.keptPaths.append(item.item.path);
        co_return result;
    }

    result.status = SystemImportResult::Status::Imported;
    bool allRemoved = true;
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

std::optional<DesktopEntryFields> SystemBridge::entryForItem(const LoginItem &item, const ExecutableFinder &find,
                                                             QString *why)
{
    DesktopEntryFields fields;
    fields.name = item.name.isEmpty() ? QFileInfo(item.path).fileName() : item.name;
    fields.extraKeys = {{kVelmoraPathKey, item.path}, {kVelmoraKindKey, kindString(item.kind)}};
    const QString gio = QStringLiteral("gio");
    if (item.path.isEmpty()) {
        if (why)
            *why = QStringLiteral("the item has no path");
        return std::nullopt;
    }
    switch (item.kind) {
    case LoginItemKind::Application:
        if (item.path.endsWith(QLatin1String(".desktop")))
            fields.exec = {gio, QStringLiteral("launch"), item.path};
        else
            fields.exec = {item.path};
        break;
    case LoginItemKind::Script:
    case LoginItemKind::UnixExecutable:
        // The file runs itself (its shebang), never as shell text.
        fields.exec = {item.path};
        break;
    case LoginItemKind::AppleScript: {
        const QString osascript = find(QStringLiteral("osascript"));
        if (osascript.isEmpty()) {
            if (why)
                *why = kNoAppleScript;
            return std::nullopt;
        }
        fields.exec = {osascript, item.path};
        break;
    }
    case LoginItemKind::Url:
    case LoginItemKind::Volume:
    case LoginItemKind::Folder:
    case LoginItemKind::Document:
    case LoginItemKind::Unknown:
        fields.exec = {gio, QStringLiteral("open"), item.path};
        break;
    }
    return fields;
}

QCoro::Task<SystemExportResult> SystemBridge::exportToSystem(QList<LoginItem> items)
{
    SystemExportResult result;
    for (const LoginItem &item : items) {
        QString error;
        const auto fields = entryForItem(item, m_services.findExecutable, &error);
        std::optional<QString> written;
        if (fields)
            written = m_services.autostart->add(fields->name, *fields, &error);
        if (written) {
            result.writtenFiles.append(*written);
        } else {
            const QString line = item.name + QStringLiteral(": ") + error;
            VLOG(Error, QStringLiteral("Cannot export to the System Login Items ") + line);
            result.failures.append(line);
        }
    }
    if (result.writtenFiles.isEmpty())
        co_return result;
    // Written is not yet working: each item must now read back as a System
    // Login Item that starts (its program found, shown in this desktop).
    const auto entries = co_await readEntries();
    QSet<QString> active;
    if (entries) {
        for (const AutostartEntry &entry : *entries) {
            if (entry.isLoginItem())
                active.insert(entry.filePath);
        }
    }
    for (const QString &file : std::as_const(result.writtenFiles)) {
        if (!active.contains(file)) {
            const QString line = file + QStringLiteral(": written but it would not start at login");
            VLOG(Error, QStringLiteral("Cannot export to the System Login Items ") + line);
            result.failures.append(line);
        }
    }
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
    request.standardInput = source.toUtf8();
    const ProcessResult result = co_await m_services.appleScriptQueue->run(request);
    if (!result.succeeded()) {
        const QString error = result.started() ? result.errorText().trimmed() : result.errorString;
        VLOG(Error, QStringLiteral("AppleScript Error: ") + error);
        co_return std::nullopt;
    }
    QString text = result.outputText();
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    co_return text;
}

QCoro::Task<> SystemBridge::runAppleScriptFile(QString path, std::optional<double> timeoutSeconds)
{
    if (!QFileInfo::exists(path)) {
        VLOG(Info, QStringLiteral("File does not exist at path: ") + path);
        co_return;
    }
    const QString osascript = findExecutable(QStringLiteral("osascript"));
    if (osascript.isEmpty()) {
        VLOG(Error, QStringLiteral("Failed to create NSAppleScript instance: ") + kNoAppleScript);
        co_return;
    }
    ProcessRequest request;
    request.program = osascript;
    request.arguments = {path};
    if (timeoutSeconds)
        request.timeout = ProcessRunner::timeoutFromSeconds(*timeoutSeconds);
    const ProcessResult result = co_await m_services.appleScriptQueue->run(request);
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
}

// ---- Terminal and shell ---------------------------------------------------

QString SystemBridge::terminalCommand(const QString &path, const QString &arguments)
{
    return shellQuoted(path) + QLatin1Char(' ') + arguments;
}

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
    const QString program = argv.takeFirst();
    const QString found = findExecutable(program);
    if (found.isEmpty()) {
        VLOG(Error, QStringLiteral("No terminal found to run ") + path
                 + QStringLiteral(" (set TERMINAL or install x-terminal-emulator)"));
        co_return;
    }
    if (!m_services.startDetached(found, argv))
        VLOG(Error, QStringLiteral("Cannot start the terminal ") + found);
}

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

QCoro::Task<> SystemBridge::logOut()
{
    const SessionRequestResult result = co_await m_services.session->request(SessionAction::LogOut);
    if (!result.accepted)
        VLOG(Error, QStringLiteral("Cannot log out: ") + result.failures.join(QStringLiteral("; ")));
}

QCoro::Task<> SystemBridge::restart()
{
    const SessionRequestResult result = co_await m_services.session->request(SessionAction::Restart);
    if (!result.accepted)
        VLOG(Error, QStringLiteral("Cannot restart: ") + result.failures.join(QStringLiteral("; ")));
}

QCoro::Task<> SystemBridge::restartWithoutReopeningWindows()
{
    VLOG(Info, QStringLiteral("Nothing to change before a restart: the session does not reopen windows on its own"));
    co_await restart();
}
