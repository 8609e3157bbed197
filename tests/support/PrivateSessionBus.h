#pragma once

#include <QProcess>
#include <QString>

#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>

namespace velmora::test {

// A session bus of the test's own: a dbus-daemon started by the test, made
// this process's session bus before anything connects to one. Services it
// starts (GVfs, a keyring) inherit the test's temporary home and end with
// it, and no other test sharing the outer bus sees them.
class PrivateSessionBus
{
public:
    PrivateSessionBus() = default;
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;
    ~PrivateSessionBus() { stop(); }

    // Empty on success, else why not.
    QString start()
    {
        // A group of its own; it ends with the test, should the test crash.
        m_daemon.setChildProcessModifier([] {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        });
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000))
            return QStringLiteral("dbus-daemon cannot start: ") + m_daemon.errorString();
        while (!m_daemon.canReadLine()) {
            if (!m_daemon.waitForReadyRead(10000))
                return QStringLiteral("dbus-daemon gave no address");
        }
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
        m_previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        return {};
    }

    void stop()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_previous);
        // The services it started go with it: they share its process group.
        const pid_t group = pid_t(m_daemon.processId());
        ::kill(-group, SIGTERM);
        if (!m_daemon.waitForFinished(5000)) {
            ::kill(-group, SIGKILL);
            m_daemon.waitForFinished(5000);
        }
    }

    QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
    QByteArray m_previous;
};

} // namespace velmora::test
