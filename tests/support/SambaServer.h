#pragma once

#include "PrivateSessionBus.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QtTest>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace velmora::test {

inline quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// A Samba server on the loopback, on a port of its own, with everything it
// writes in a temporary folder: a share "guest" open to guests and a share
// "secure" for one user (this process's user, with a random password, in a
// password database of its own). GVfs runs on a session bus of its own.
// Needs root (smbd serves files as their users), samba and gvfs-backends.
class SambaServer
{
public:
    SambaServer() = default;
    SambaServer(const SambaServer &) = delete;
    SambaServer &operator=(const SambaServer &) = delete;
    ~SambaServer() { stop(); }

    // Empty when it runs; else why it cannot (the caller skips).
    QString start()
    {
        if (::geteuid() != 0)
            return QStringLiteral("smbd serves files as their users and needs root; run the test as root to use it");
        if (!QFile::exists(QStringLiteral("/usr/sbin/smbd")) || !QFile::exists(QStringLiteral("/usr/bin/smbpasswd")))
            return QStringLiteral("the samba package is not installed (smbd, smbpasswd)");
        if (!QFile::exists(QStringLiteral("/usr/libexec/gvfsd-smb")))
            return QStringLiteral("the gvfs-backends package is not installed (gvfsd-smb)");
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        // The guest share is served as the guest account, which must get in.
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                | QFile::ReadOther | QFile::ExeOther);
        if (QString why = m_bus.start(); !why.isEmpty())
            return why;

        const passwd *account = ::getpwuid(::geteuid());
        if (!account)
            return QStringLiteral("no account for this user");
        user = QString::fromLocal8Bit(account->pw_name);
        password = QStringLiteral("Vm-%1").arg(QRandomGenerator::global()->generate64(), 0, 36);
        port = freeLoopbackPort();

        for (const char *folder : {"private", "lock", "state", "cache", "pid", "ncalrpc", "guest", "secure"})
            QDir(m_dir.path()).mkpath(QString::fromLatin1(folder));
        write(QStringLiteral("guest/readme.txt"), "guest\n");
        write(QStringLiteral("secure/readme.txt"), "secure\n");
        const QString conf = QStringLiteral("[global]\n"
                                            "interfaces = lo\n"
                                            "bind interfaces only = yes\n"
                                            "smb ports = %2\n"
                                            "private dir = %1/private\n"
                                            "lock directory = %1/lock\n"
                                            "state directory = %1/state\n"
                                            "cache directory = %1/cache\n"
                                            "pid directory = %1/pid\n"
                                            "ncalrpc dir = %1/ncalrpc\n"
                                            "log file = %1/smbd.log\n"
                                            "passdb backend = tdbsam:%1/private/passdb.tdb\n"
                                            "server role = standalone server\n"
                                            "map to guest = Bad User\n"
                                            "guest account = nobody\n"
                                            "load printers = no\n"
                                            "printcap name = /dev/null\n"
                                            "disable spoolss = yes\n"
                                            "[guest]\npath = %1/guest\nguest ok = yes\nread only = yes\n"
                                            "[secure]\npath = %1/secure\nguest ok = no\nvalid users = %3\n"
                                            "read only = yes\n")
                                 .arg(m_dir.path())
                                 .arg(port)
                                 .arg(user);
        write(QStringLiteral("smb.conf"), conf.toUtf8());
        const QString confPath = m_dir.filePath(QStringLiteral("smb.conf"));

        // The password goes to smbpasswd on its standard input only.
        QProcess passwd;
        passwd.start(QStringLiteral("/usr/bin/smbpasswd"),
                     {QStringLiteral("-c"), confPath, QStringLiteral("-s"), QStringLiteral("-a"), user});
        passwd.write((password + QLatin1Char('\n') + password + QLatin1Char('\n')).toUtf8());
        passwd.closeWriteChannel();
        if (!passwd.waitForFinished(20000) || passwd.exitCode() != 0)
            return QStringLiteral("smbpasswd failed: ") + QString::fromLocal8Bit(passwd.readAllStandardError());

        // Its own process group, so that stopping it stops its children too.
        m_smbd.setChildProcessModifier([] { ::setpgid(0, 0); });
        m_smbd.setProcessChannelMode(QProcess::MergedChannels);
        m_smbd.start(QStringLiteral("/usr/sbin/smbd"), {QStringLiteral("-s"), confPath, QStringLiteral("-F"),
                                                        QStringLiteral("--no-process-group"),
                                                        QStringLiteral("--debug-stdout")});
        if (!m_smbd.waitForStarted(5000))
            return QStringLiteral("smbd cannot start: ") + m_smbd.errorString();
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 15000 && m_smbd.state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            if (probe.waitForConnected(200))
                return {};
            QTest::qWait(100);
        }
        return QStringLiteral("smbd does not listen: ") + QString::fromLocal8Bit(m_smbd.readAll());
    }

    void stop()
    {
        if (m_smbd.state() != QProcess::NotRunning) {
            const pid_t group = pid_t(m_smbd.processId());
            ::kill(-group, SIGTERM);
            if (!m_smbd.waitForFinished(5000)) {
                ::kill(-group, SIGKILL);
                m_smbd.waitForFinished(5000);
            }
            ::kill(-group, SIGKILL); // children that outlived the parent
        }
        m_bus.stop();
    }

    // "smb://[userInfo@]127.0.0.1:<port>/<share>"
    QString address(const QString &share, const QString &userInfo = {}) const
    {
        const QString at = userInfo.isEmpty() ? QString() : userInfo + QLatin1Char('@');
        return QStringLiteral("smb://") + at + QStringLiteral("127.0.0.1:%1/%2").arg(port).arg(share);
    }

    QString user;
    QString password;
    quint16 port = 0;

private:
    void write(const QString &name, const QByteArray &text)
    {
        QFile file(m_dir.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    }

    PrivateSessionBus m_bus;
    QTemporaryDir m_dir{QStringLiteral("/tmp/vsmb-XXXXXX")};
    QProcess m_smbd;
};

// Watches every process's command line while it lives: a secret must never
// show up in one.
class CommandLineWatch
{
public:
    explicit CommandLineWatch(QByteArray secret)
        : m_secret(std::move(secret))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { sample(); });
        m_timer.start(5);
    }
    void sample()
    {
        ++samples;
        const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString &pid : pids) {
            QFile file(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(m_secret))
                leaks << pid;
        }
    }
    QStringList leaks;
    int samples = 0;

private:
    QByteArray m_secret;
    QTimer m_timer;
};

} // namespace velmora::test
