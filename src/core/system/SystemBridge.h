#pragma once

#include "LoginItemsImportTarget.h"
#include <core/LoginModel.h>
#include "ShellCommandError.h"

#include <platform/DesktopEntryWriter.h>
#include <platform/ProcessRunner.h>

#include <QObject>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

class AppScopes;
class AppleScriptQueue;
class AutostartEntries;
class Clock;
class ProcessRunner;
class SessionManager;
enum class SessionAction;
struct AutostartEntry;

// What an export to the System Login Items did.
struct SystemExportResult
{
    QStringList writtenFiles;
    QStringList failures; // one line per item that could not be written
    bool ok() const { return failures.isEmpty(); }
};

// What an import of the System Login Items into the selected set did.
struct SystemImportResult
{
    enum class Status {
        Imported,        // items added and saved; the entries of the items in the set removed
        NoSetSelected,   // nothing read, nothing removed
        ReadFailed,      // the entries could not be read; nothing removed
        NothingToImport, // there were no System Login Items
        SaveFailed,      // the sets could not be saved; nothing removed
    };
    Status status = Status::ReadFailed;
    int read = 0;
    QStringList removedPaths;
    QStringList keptPaths; // read but left in place (not in the set, or removal failed)
    // The entries of the user's autostart folder the import did not take,
    // each as its name and why ("Notes (switched off: Hidden=true)"); a
    // system entry the user switched off is none of them.
    QStringList leftInPlace;
};

// The one object through which Velmora reaches the desktop session: the
// System Login Items (the user's XDG autostart entries), AppleScript through
// osascript, a Terminal window, shell commands under a time-out, log out and
// restart. Lives on the GUI thread.
class SystemBridge : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList systemItemPaths READ systemItemPaths WRITE setSystemItemPaths NOTIFY systemItemPathsChanged)

public:
    // Starts a program detached from us; false when it could not be started.
    using DetachedStarter = std::function<bool(const QString &program, const QStringList &arguments)>;
    // The absolute path of a program found on PATH, or empty.
    using ExecutableFinder = std::function<QString(const QString &name)>;

    struct Services
    {
        // Required. Shared: a read on the file workers keeps it while it
        // lasts, which may be past the bridge (a quit during the read).
        std::shared_ptr<AutostartEntries> autostart;
        // Required, not owned.
        ProcessRunner *runner = nullptr;
        SessionManager *session = nullptr;
        AppleScriptQueue *appleScriptQueue = nullptr;
        // Not owned; null: a started program stays in our own scope.
        AppScopes *scopes = nullptr;
        // Not owned; times the pause before a log-out or restart. Null: no
        // pause.
        Clock *clock = nullptr;
        // Empty: QProcess, and the programs on PATH.
        DetachedStarter startDetached;
        ExecutableFinder findExecutable;
    };

    explicit SystemBridge(Services services, QObject *parent = nullptr);
    ~SystemBridge() override;

    QStringList systemItemPaths() const { return m_systemItemPaths; }
    void setSystemItemPaths(const QStringList &paths);

    // Replaces systemItemPaths with the paths of the System Login Items (the
    // empty list when they cannot be read).
    QCoro::Task<> getAllFromSystem();
    // Stops the first System Login Item with the item's path from starting,
    // then reads them again.
    QCoro::Task<> removeFromSystem(LoginItem item);
    // Removes the entries named "Velmora" or "Korvel", then reads again.
    QCoro::Task<> removeOwnSystemLoginItems();
    // The System Login Items as Login Items; empty when they cannot be read.
    QCoro::Task<QList<LoginItem>> importFromInlogItems();
    // The same with each entry's arguments; nothing when they cannot be read.
    QCoro::Task<std::optional<QList<ImportedLoginItem>>> readSystemLoginItems();
    // Removes every System Login Item (a copy of each is kept), then reads
    // them again; true when all went.
    QCoro::Task<bool> deleteAllSystemLoginItems();
    // Writes one autostart entry per item, then reads the entries back: the
    // result is ok() only when every item is now a System Login Item that
    // starts, or, for a skipped item, an entry that is switched off. Callers that remove anything afterwards (restore and uninstall)
    // must check it first. An entry replaced on the way is kept as a copy.
    // systemItemPaths follows the entries as they are afterwards.
    QCoro::Task<SystemExportResult> exportToSystem(QList<LoginItem> items);

    // The import of the System Login Items into the selected set: adds and
    // saves first, then removes only the entries whose items the set now
    // holds. Nothing is removed without a selected set, after a failed read
    // or when the sets could not be saved.
    QCoro::Task<SystemImportResult> importIntoSelectedSet(LoginItemsImportTarget &target);

    // With a time-out, an AppleScript that runs longer is stopped, so one
    // hung script cannot hold up the serial queue for good. A script that
    // cannot run is a start that failed, with the reason as its error
    // ("file not found", "AppleScript is not available").
    QCoro::Task<ProcessResult> runAppleScriptFile(QString path,
                                                  std::optional<std::chrono::duration<double>> timeout = std::nullopt);
    static inline const QString noAppleScript = QStringLiteral("AppleScript is not available");
    // Opens a terminal window that runs the executable, followed by one blank
    // and `arguments` as the user typed them (shell text, by design).
    QCoro::Task<> runInTerminal(QString path, QString arguments);
    // Runs `command` with /bin/bash -c. Returns (output, error output) whatever
    // the exit status; throws ShellCommandError on a time-out and
    // ProcessLaunchError when bash cannot be started.
    QCoro::Task<std::pair<QString, QString>> runShellCommandWithTimeout(QString command, double timeout);

    void quitAllApplications();
    // After sessionEndPause, so that the applications just asked to quit
    // have a moment first. True when a session manager took the request (the
    // session may still not end: the user or an application can cancel it).
    QCoro::Task<bool> logOut();
    QCoro::Task<bool> restart();
    QCoro::Task<bool> restartWithoutReopeningWindows();
    static constexpr std::chrono::seconds sessionEndPause{2};
    // Runs AppleScript source on the AppleScript queue: its result text, or
    // nothing when it fails (logged).
    QCoro::Task<std::optional<QString>> runScript(QString source);

    // The command text a terminal runs for runInTerminal: the path quoted for
    // the shell, a blank, the arguments unchanged.
    static QString terminalCommand(const QString &path, const QString &arguments);
    // The argv that opens a terminal running `command`: $TERMINAL, else
    // x-terminal-emulator, with -e and a shell that stays open afterwards.
    static QStringList terminalArgv(const QString &terminal, const QString &command);
    // The autostart entry written for an item; nothing when its kind cannot
    // start from an autostart entry here (with `why`).
    static std::optional<DesktopEntryFields> entryForItem(const LoginItem &item, const ExecutableFinder &find,
                                                          QString *why = nullptr);
    // The Login Item an autostart entry stands for. An entry that is not an
    // installed application started as that application's own entry starts
    // it becomes an application item that starts from `startFile`, the copy
    // of the entry kept for it (the entry's own file when empty).
    static ImportedLoginItem itemForEntry(const AutostartEntry &entry, const QString &startFile = {});
    // Whether the entry's item needs a copy of the entry to start from.
    static bool needsStartCopy(const AutostartEntry &entry);

Q_SIGNALS:
    void systemItemPathsChanged();

private:
    QCoro::Task<std::optional<QList<AutostartEntry>>> readEntries();
    // The System Login Items that can be imported, each with its item; an
    // entry whose start copy cannot be kept is left out (logged).
    QList<std::pair<ImportedLoginItem, AutostartEntry>> importable(const QList<AutostartEntry> &entries);
    QString findExecutable(const QString &name) const;
    // SystemImportResult::leftInPlace of an import that took `imported`.
    static QStringList leftInPlace(const QList<AutostartEntry> &entries, const QList<AutostartEntry> &imported);
    // logOut and restart: `failure` begins the log line of a refusal.
    QCoro::Task<bool> endSession(SessionAction action, QString failure);

    Services m_services;
    QStringList m_systemItemPaths;
};
