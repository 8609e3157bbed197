#pragma once

#include <core/LoginModel.h>
#include <core/Settings.h>
#include <platform/FileProbe.h>

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ProcessRunner;

// What the engine needs of the system bridge: shell scripts, AppleScript
// files and Terminal hand-overs. The application hands ProcessManager an
// implementation over its SystemBridge.
class ScriptBridge
{
public:
    struct ScriptResult
    {
        enum class Outcome {
            Ran,      // ran to its end: `exitStatus` and `signal` say how
            TimedOut, // stopped after the time-out
            Failed,   // could not be run; `errorDescription` says why
        };
        Outcome outcome = Outcome::Failed;
        QString standardOutput;
        QString standardError;
        QString errorDescription;
        int exitStatus = 0; // of a script that ran
        int signal = 0;     // not 0: a script that ran was ended by this signal
    };

    virtual ~ScriptBridge();
    // Executes the script file itself (its shebang line picks the
    // interpreter), never its path as shell text.
    virtual QCoro::Task<ScriptResult> runScriptFile(QString path, Settings::Seconds timeout) = 0;
    // Runs an AppleScript file; logs its own outcome. An AppleScript still
    // running after `timeout` is stopped. One that cannot run at all (no
    // AppleScript here, its file missing) is Failed, with the reason.
    virtual QCoro::Task<ScriptResult> runAppleScriptFile(QString path, Settings::Seconds timeout) = 0;
    virtual QCoro::Task<> runInTerminal(QString path, QString arguments) = 0;
};

// Runs one Unix-executable item inside the application (one instance per run).
class InAppRunner
{
public:
    struct Result
    {
        bool ok = false;
        QString output;           // standard output and error together
        int errorCode = 0;        // 1 for a time-out (ShellManager's error codes)
        QString errorDescription; // the message of a failure
    };

    virtual ~InAppRunner();
    virtual QCoro::Task<Result> run(LoginItem item, Settings::Seconds timeout) = 0;
};

class UserDefaults;

// The in-app run through a ShellManager of its own: the item's file with its
// stored arguments as an argv list, output merged, time-out with SIGTERM then
// SIGKILL.
class ShellManagerInAppRunner : public InAppRunner
{
public:
    ShellManagerInAppRunner(ProcessRunner *runner, UserDefaults *defaults);
    QCoro::Task<Result> run(LoginItem item, Settings::Seconds timeout) override;

    // "Process timed out after 5.0 seconds"
    static QString timeoutMessage(Settings::Seconds timeout);

private:
    ProcessRunner *m_runner;
    UserDefaults *m_defaults;
};

// Mount checks, mounts and unmounts of network shares.
class VolumeService
{
public:
    struct MountResult
    {
        bool ok = false;
        QString errorDescription;
    };

    virtual ~VolumeService();
    virtual QCoro::Task<bool> isVolumeMounted(QString volumeName) = 0;
    virtual QCoro::Task<MountResult> mountVolume(QString address, double timeoutSeconds) = 0;
    virtual QCoro::Task<> unmountVolume(QString volumeName) = 0;
    // `changed` is called from the event loop whenever a volume may have
    // been mounted or unmounted; it replaces an earlier one. A service that
    // cannot tell never calls it.
    virtual void setChangeHandler(std::function<void()> changed);
};

// The look at a file the run is about to start or open, which may lie on a
// share that does not answer.
class FileLookup
{
public:
    virtual ~FileLookup();
    // What `path` is, or nothing when no answer came within `deadline`. The
    // look-up begins with the call, so look-ups asked one after the other and
    // awaited later share one deadline; the answer always comes through the
    // event loop, never within the call.
    virtual QCoro::Task<std::optional<FileStatus>> status(QString path, std::chrono::milliseconds deadline) = 0;
};

// stat() as a FileWorkers job. A look-up of the same path already under way
// is joined, and the deadline then counts from its start. A file on a local
// disk is waited for FileWorkers::localAnswerDeadline at the least: a busy
// disk at login does not cost the user an item.
class WorkerFileLookup : public FileLookup
{
public:
    QCoro::Task<std::optional<FileStatus>> status(QString path, std::chrono::milliseconds deadline) override;
};

// A number in the shortest decimal form that reads back the same, with ".0"
// after a whole number: 5 -> "5.0", 2.5 -> "2.5".
QString decimalText(double value);
