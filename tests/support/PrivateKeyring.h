#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QtTest/QTest>

namespace velmora::test {

// A Secret Service of the test's own: gnome-keyring-daemon on the test's
// session bus, unlocked with a password of its own given on its standard
// input. Ends with the object, or at stop().
class PrivateKeyring
{
public:
    // `stopMs`: how long stop() waits for the daemon, before and after a kill.
    explicit PrivateKeyring(int stopMs)
        : m_stopMs(stopMs)
    {
    }
    PrivateKeyring(const PrivateKeyring &) = delete;
    PrivateKeyring &operator=(const PrivateKeyring &) = delete;
    ~PrivateKeyring() { stop(); }

    // Starts the daemon in `environment` (within `startMs`); empty once it
    // serves the Secret Service on the bus at `busAddress` (within
    // `registerMs`), else why not.
    QString start(const QProcessEnvironment &environment, const QString &busAddress, int startMs, int registerMs)
    {
        m_daemon.setProcessEnvironment(environment);
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        m_daemon.start(QStringLiteral("gnome-keyring-daemon"),
                       {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!m_daemon.waitForStarted(startMs))
            return QStringLiteral("gnome-keyring-daemon cannot start: ") + m_daemon.errorString();
        m_daemon.write("keyring-of-the-test");
        m_daemon.closeWriteChannel();
        static int count = 0;
        const QString name = QStringLiteral("velmora-test-keyring-%1").arg(++count);
        QString why;
        {
            QDBusConnection connection = QDBusConnection::connectToBus(busAddress, name);
            if (!connection.isConnected())
                why = QStringLiteral("no connection to the bus at ") + busAddress;
            else if (!QTest::qWaitFor(
                         [&] { return connection.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")); },
                         registerMs))
                why = QStringLiteral("gnome-keyring-daemon is not on the bus:\n")
                    + QString::fromLocal8Bit(m_daemon.readAll());
        }
        QDBusConnection::disconnectFromBus(name);
        return why;
    }

    void stop()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(m_stopMs))
            m_daemon.kill();
        m_daemon.waitForFinished(m_stopMs);
    }

private:
    QProcess m_daemon;
    int m_stopMs;
};

} // namespace velmora::test
