#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Thrown by SystemBridge::runShellCommandWithTimeout when the command
// outlived its time-out (it has been stopped by then).
class ShellCommandError : public std::exception
{
public:
    enum class Code {
        Timeout,
    };

    explicit ShellCommandError(Code code = Code::Timeout)
        : m_code(code)
    {
    }

    Code code() const { return m_code; }
    const char *what() const noexcept override { return "shell command timed out"; }

    friend bool operator==(const ShellCommandError &a, const ShellCommandError &b) { return a.m_code == b.m_code; }

private:
    Code m_code;
};

// Thrown when a process could not be started at all (missing, not executable).
class ProcessLaunchError : public std::exception
{
public:
    explicit ProcessLaunchError(QString message)
        : m_message(std::move(message))
        , m_what(m_message.toUtf8())
    {
    }

    QString message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};
