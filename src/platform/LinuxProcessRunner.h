#pragma once

#include "ProcessRunner.h"

#include <QList>
#include <QPointer>

#include <chrono>
#include <memory>

class QProcess;

// The real runner: QProcess, the child in a process group of its own.
class LinuxProcessRunner : public ProcessRunner
{
public:
    QCoro::Task<ProcessResult> run(ProcessRequest request) override;
    void stopAll() override;

    // How long stopAll() waits for a group after its SIGKILL.
    static constexpr std::chrono::milliseconds kAfterKill{1000};

private:
    struct Running
    {
        QPointer<QProcess> process;
        qint64 pid = 0;
        std::chrono::milliseconds killGrace{};
        bool *stoppedAtQuit = nullptr; // in the run's frame, while it is in the list
    };
    // Shared with the runs, which may outlive the runner at the process's end.
    std::shared_ptr<QList<Running>> m_running = std::make_shared<QList<Running>>();
};
