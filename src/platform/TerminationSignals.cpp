/*
 * Carries termination signals from a handler into the Qt event loop. The handler writes a
 * fixed-size record to a socket pair; a notifier on the other end runs drain(), which emits each
 * one.
 */
#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int s_fds[2] = {-1, -1};

struct Record
{
    int signalNumber;
    pid_t sender;
};

void handler(int signalNumber, siginfo_t *info, void *)
{
    const Record record{signalNumber, info ? info->si_pid : 0};
    // Only async-signal-safe calls here.
    [[maybe_unused]] const ssize_t written = ::write(s_fds[1], &record, sizeof record);
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    // The pair outlives this object and is reused by a later one; it is non-blocking, so a full
    // buffer cannot hang the handler.
    if (s_fds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, s_fds) != 0)
        return;
    m_notifier = new QSocketNotifier(s_fds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::drain);
    struct sigaction action{};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signalNumber, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP})
        ::signal(signalNumber, SIG_DFL);
}

void TerminationSignals::drain()
{
    // One wake-up may cover several records; the non-blocking read fails once none is left, which
    // ends the loop.
    Record record{};
    while (::read(s_fds[0], &record, sizeof record) == static_cast<ssize_t>(sizeof record))
        Q_EMIT received(record.signalNumber, record.sender);
}
