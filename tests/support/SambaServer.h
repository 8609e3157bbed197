#pragma once

#include "PrivateSessionBus.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest/QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

namespace velmora::test {

inline quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// A lock that every process on this machine sees (flock on a file of a fixed
// name): ctest's own resource locks hold only within one ctest run, and two
// suites may run side by side. Released when it goes, or when its process
// ends however it ends.
class MachineLock
{
public:
    MachineLock() = default;
    MachineLock(const MachineLock &) = delete;
    MachineLock &operator=(const MachineLock &) = delete;
    ~MachineLock() { release(); }

    // Takes the lock `name`, waiting for it at most `bound`. Empty when taken;
    // else why not.
    QString take(const QString &name, std::chrono::milliseconds bound)
    {
        release();
        const QString folder = QFileInfo(QStringLiteral("/run/lock")).isWritable() ? QStringLiteral("/run/lock")
                                                                                   : QDir::tempPath();
        m_path = folder + QStringLiteral("/velmora-test-") + name + QStringLiteral(".lock");
        const QByteArray path = QFile::encodeName(m_path);
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_fd < 0)
            return QStringLiteral("cannot open the lock file %1: %2").arg(m_path, QString::fromLocal8Bit(strerror(errno)));
        QElapsedTimer waited;
        waited.start();
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                const QString why = QString::fromLocal8Bit(strerror(errno));
                release();
                return QStringLiteral("cannot lock %1: %2").arg(m_path, why);
            }
            if (waited.elapsed() >= bound.count()) {
                release();
                return QStringLiteral("another test on this machine has held %1 for over %2 s")
                    .arg(m_path)
                    .arg(bound.count() / 1000);
            }
            QThread::msleep(200);
        }
        return {};
    }
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd); // drops the flock
        m_fd = -1;
    }

private:
    QString m_path;
    int m_fd = -1;
};

// A Samba server on the loopback, with everything it writes in a temporary
// folder: a share "guest" open to guests and a share "secure" for one user.
// That user is not the test's own: an account that exists for smbd alone
// (nss_wrapper gives smbd and smbpasswd a passwd file of the server's own),
// with a random password in a password database of its own; nothing on the
// system changes. By default it listens on one free port and GVfs runs on a
// session bus of its own. A well-known port asked for (445) is held by one
// test on the machine at a time: it waits for the others (boundedly), else
// start() says why. The server stands in for another machine, which the load
// on this one does not slow down: smbd, and the GVfs of its own bus, run at
// a higher priority than the test's neighbours, so that a busy machine
// makes the server no slower to answer than the mount's time-out allows.
// Needs root (smbd serves files as their users), samba, libnss-wrapper and
// gvfs-backends.
class SambaServer
{
public:
    struct Options
    {
        QList<quint16> ports;  // empty: one free port
        bool ownBus = true;    // false: the caller sets up the session bus
        // How long to wait for another test on the machine that holds one
        // of `ports`.
        std::chrono::milliseconds portWait{90000};
    };

    // The priority (nice value) of smbd and of the GVfs of the server's own bus.
    static constexpr int kServerNice = -10;

    SambaServer() = default;
    SambaServer(const SambaServer &) = delete;
    SambaServer &operator=(const SambaServer &) = delete;
    ~SambaServer() { stop(); }

    static QString nssWrapper()
    {
        const QStringList found = QDir(QStringLiteral("/usr/lib")).entryList({QStringLiteral("*-linux-gnu*")}, QDir::Dirs);
        for (const QString &dir : found) {
            const QString library = QStringLiteral("/usr/lib/%1/libnss_wrapper.so").arg(dir);
            if (QFile::exists(library))
                return library;
        }
        for (const char *library : {"/usr/lib64/libnss_wrapper.so", "/usr/lib/libnss_wrapper.so"}) {
            if (QFile::exists(QString::fromLatin1(library)))
                return QString::fromLatin1(library);
        }
        return {};
    }

    // Empty when it runs; else why it cannot (the caller skips).
    QString start() { return start(Options()); }
    QString start(const Options &options)
    {
        if (::geteuid() != 0)
            return QStringLiteral("smbd serves files as their users and needs root; run the test as root to use it");
        if (!QFile::exists(QStringLiteral("/usr/sbin/smbd")) || !QFile::exists(QStringLiteral("/usr/bin/smbpasswd")))
            return QStringLiteral("the samba package is not installed (smbd, smbpasswd)");
        if (!QFile::exists(QStringLiteral("/usr/libexec/gvfsd-smb")))
            return QStringLiteral("the gvfs-backends package is not installed (gvfsd-smb)");
        const QString wrapper = nssWrapper();
        if (wrapper.isEmpty())
            return QStringLiteral("the libnss-wrapper package is not installed (libnss_wrapper.so)");
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        // The guest share is served as the guest account, which must get in.
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                | QFile::ReadOther | QFile::ExeOther);
        // Well-known ports (445): one test on the machine at a time, for as
        // long as this server holds them. Others were found free and are
        // the test's own.
        for (quint16 each : options.ports) {
            if (each >= 1024)
                continue;
            auto lock = std::make_unique<MachineLock>();
            if (const QString why = lock->take(QStringLiteral("smb-port-%1").arg(each), options.portWait); !why.isEmpty())
                return QStringLiteral("port %1 is not to be had: %2").arg(each).arg(why);
            m_portLocks.push_back(std::move(lock));
            // A server of someone else's would answer the probe below in
            // place of this one.
            QTcpSocket taken;
            taken.connectToHost(QHostAddress::LocalHost, each);
            if (taken.waitForConnected(2000))
                return QStringLiteral("port %1 is not to be had: another server on this machine listens on it").arg(each);
        }
        if (options.ownBus) {
            m_bus.setNice(kServerNice);
            if (QString why = m_bus.start(); !why.isEmpty())
                return why;
        }

        user = QStringLiteral("vmshare");
        password = QStringLiteral("Vm-%1").arg(QRandomGenerator::global()->generate64(), 0, 36);
        ports = options.ports.isEmpty() ? QList<quint16>{freeLoopbackPort()} : options.ports;
        port = ports.first();
        QStringList portTexts;
        for (quint16 each : std::as_const(ports))
            portTexts << QString::number(each);

        for (const char *folder : {"private", "lock", "state", "cache", "pid", "ncalrpc", "guest", "secure"})
            QDir(m_dir.path()).mkpath(QString::fromLatin1(folder));
        write(QStringLiteral("guest/readme.txt"), "guest\n");
        write(QStringLiteral("secure/readme.txt"), "secure\n");
        // Only the share's user may read its folder.
        const QByteArray secure = m_dir.filePath(QStringLiteral("secure")).toLocal8Bit();
        const QByteArray readme = m_dir.filePath(QStringLiteral("secure/readme.txt")).toLocal8Bit();
        if (::chown(secure.constData(), kUid, kUid) != 0 || ::chown(readme.constData(), kUid, kUid) != 0)
            return QStringLiteral("cannot give the secure share to its user");
        QFile::setPermissions(m_dir.filePath(QStringLiteral("secure")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        write(QStringLiteral("passwd"), QStringLiteral("root:x:0:0:root:/root:/bin/sh\n"
                                                       "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n"
                                                       "%1:x:%2:%2:Share user:/nonexistent:/usr/sbin/nologin\n")
                                            .arg(user)
                                            .arg(kUid)
                                            .toUtf8());
        write(QStringLiteral("group"),
              QStringLiteral("root:x:0:\nnogroup:x:65534:\n%1:x:%2:\n").arg(user).arg(kUid).toUtf8());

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
                                            "usershare path =\n"
                                            "[guest]\npath = %1/guest\nguest ok = yes\nread only = yes\n"
                                            "[secure]\npath = %1/secure\nguest ok = no\nvalid users = %3\n"
                                            "read only = yes\n")
                                 .arg(m_dir.path())
                                 .arg(portTexts.join(QLatin1Char(' ')))
                                 .arg(user);
        write(QStringLiteral("smb.conf"), conf.toUtf8());
        const QString confPath = m_dir.filePath(QStringLiteral("smb.conf"));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), wrapper);
        env.insert(QStringLiteral("NSS_WRAPPER_PASSWD"), m_dir.filePath(QStringLiteral("passwd")));
        env.insert(QStringLiteral("NSS_WRAPPER_GROUP"), m_dir.filePath(QStringLiteral("group")));

        // The password goes to smbpasswd on its standard input only.
        QProcess passwd;
        passwd.setProcessEnvironment(env);
        passwd.start(QStringLiteral("/usr/bin/smbpasswd"),
                     {QStringLiteral("-c"), confPath, QStringLiteral("-s"), QStringLiteral("-a"), user});
        passwd.write((password + QLatin1Char('\n') + password + QLatin1Char('\n')).toUtf8());
        passwd.closeWriteChannel();
        if (!passwd.waitForFinished(20000) || passwd.exitCode() != 0)
            return QStringLiteral("smbpasswd failed: ") + QString::fromLocal8Bit(passwd.readAllStandardError());

        // Its own process group, so that stopping it stops its children too.
        m_smbd.setProcessEnvironment(env);
        m_smbd.setChildProcessModifier([] {
            ::setpgid(0, 0);
            ::setpriority(PRIO_PROCESS, 0, kServerNice);
        });
        m_smbd.setProcessChannelMode(QProcess::MergedChannels);
        m_smbd.start(QStringLiteral("/usr/sbin/smbd"), {QStringLiteral("-s"), confPath, QStringLiteral("-F"),
                                                        QStringLiteral("--no-process-group"),
                                                        QStringLiteral("--debug-stdout")});
        if (!m_smbd.waitForStarted(5000))
            return QStringLiteral("smbd cannot start: ") + m_smbd.errorString();
        QElapsedTimer waited;
        waited.start();
        QList<quint16> waiting = ports;
        while (waited.elapsed() < 15000 && m_smbd.state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, waiting.first());
            if (probe.waitForConnected(200)) {
                waiting.removeFirst();
                if (waiting.isEmpty())
                    return {};
                continue;
            }
            QTest::qWait(100);
        }
        return QStringLiteral("smbd does not listen on port %1: ").arg(waiting.first())
            + QString::fromLocal8Bit(m_smbd.readAll());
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
        m_portLocks.clear();
    }

    // "smb://[userInfo@]127.0.0.1[:<port>]/<share>", on the first port by
    // default; the standard port is left out, as people write it.
    QString address(const QString &share, const QString &userInfo = {}, quint16 on = 0) const
    {
        const QString at = userInfo.isEmpty() ? QString() : userInfo + QLatin1Char('@');
        const quint16 chosen = on ? on : port;
        const QString host = chosen == 445 ? QStringLiteral("127.0.0.1") : QStringLiteral("127.0.0.1:%1").arg(chosen);
        return QStringLiteral("smb://") + at + host + QLatin1Char('/') + share;
    }

    QString configPath() const { return m_dir.filePath(QStringLiteral("smb.conf")); }

    // What smbd wrote to its log and its output, for a failure's message.
    QString output()
    {
        QFile log(m_dir.filePath(QStringLiteral("smbd.log")));
        const QString logged = log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
        return logged + QString::fromLocal8Bit(m_smbd.readAll());
    }

    QString user;
    QString password;
    quint16 port = 0;
    QList<quint16> ports;

private:
    static constexpr uid_t kUid = 54321;

    void write(const QString &name, const QByteArray &text)
    {
        QFile file(m_dir.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    }

    PrivateSessionBus m_bus;
    std::vector<std::unique_ptr<MachineLock>> m_portLocks;
    QTemporaryDir m_dir{QStringLiteral("/tmp/vsmb-XXXXXX")};
    QProcess m_smbd;
};

// Watches every process's command line while it lives: a secret must never
// show up in one. It samples on a thread of its own, at the server's
// priority, so that it neither holds up the test's event loop nor pauses
// while the test blocks or the machine is busy.
class CommandLineWatch
{
public:
    explicit CommandLineWatch(QByteArray secret)
        : m_secret(std::move(secret))
        , m_thread([this] {
            // As often on a busy machine as on a quiet one (root: else as it is).
            ::setpriority(PRIO_PROCESS, pid_t(::gettid()), SambaServer::kServerNice);
            while (!m_stop.load()) {
                sample();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        })
    {
    }
    ~CommandLineWatch() { stop(); }

    // Stops watching after one last sample; `leaks` and `samples` are then
    // final.
    void finish()
    {
        stop();
        sample();
    }

    QStringList leaks;
    int samples = 0;

private:
    void stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    void sample()
    {
        ++samples;
        const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString &pid : pids) {
            QFile file(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(m_secret) && !leaks.contains(pid))
                leaks << pid;
        }
    }

    QByteArray m_secret;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace velmora::test
