#pragma once

#include <core/ItemRecords.h>
#include <core/LoginModel.h>
#include <core/Settings.h>

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>

class ProcessRunner;
class UserDefaults;

// Runs one Unix-executable item inside the application: the item's file with
// its stored arguments as an argv list, standard output and error merged,
// under a time-out. One instance serves one run.
class ShellManager
{
public:
    struct Result
    {
        bool ok = false;
        QString output;           // the whole merged output, UTF-8 (invalid bytes replaced)
        QString errorDomain;      // kTimeoutErrorDomain, kLaunchErrorDomain or kExitErrorDomain
        int errorCode = 0;        // kTimeoutErrorCode for a time-out
        // "Process timed out after 5.0 seconds", the launch error, "exit
        // status 3" or "killed by signal 9"
        QString errorDescription;
    };

    static inline const QString kTimeoutErrorDomain = QStringLiteral("ProcessTimeout");
    static inline const QString kLaunchErrorDomain = QStringLiteral("ProcessLaunch");
    static inline const QString kExitErrorDomain = QStringLiteral("ProcessExit");
    static constexpr int kTimeoutErrorCode = 1;
    static constexpr int kLaunchErrorCode = 2;
    static constexpr int kExitStatusErrorCode = 3; // ended with a status other than 0
    static constexpr int kSignalErrorCode = 4;     // ended by a signal
    // A program that ignores SIGTERM gets SIGKILL this long after it.
    static constexpr std::chrono::milliseconds kKillGrace{1000};

    // `runner` and `defaults` must outlive the run.
    explicit ShellManager(ProcessRunner &runner, UserDefaults &defaults);

    // Runs `item.path` with the arguments of its "_args." record (none when
    // it has no record). A program that ends before the time-out yields its
    // output; only an exit status of 0 is success (a program that prints
    // its usage and exits 1 did not start what it was for). After the time-out the
    // program's process group gets SIGTERM, then SIGKILL after kKillGrace;
    // the call returns once the program has ended. A time-out the script
    // time-out setting would not accept is replaced by its default, as it is
    // when read.
    QCoro::Task<Result> runProcessWithTimeoutAsync(LoginItem item, Settings::Seconds timeout);

    // The argument text split at every space, empty pieces dropped; no
    // quoting is understood and nothing is interpreted by a shell.
    static QStringList splitArguments(const QString &text);
    // "Process timed out after " + seconds (5 -> "5.0", 2.5 -> "2.5") + " seconds"
    static QString timeoutDescription(Settings::Seconds timeout);
    // "exit status 3", "killed by signal 9": why a program that ran is no success.
    static QString exitDescription(int exitStatus);
    static QString signalDescription(int signal);

private:
    ProcessRunner &m_runner;
    ItemRecords m_records;
};
