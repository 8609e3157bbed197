#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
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

    // Empty on success, else why not. With `onlyServices`, the bus starts
    // on demand only the services whose names begin with one of them
    // (a session where, say, no Secret Service can be activated), and those
    // of the service files `extraServiceFiles`.
    QString start(const QStringList &onlyServices = {}, const QStringList &extraServiceFiles = {})
    {
        QStringList arguments{QStringLiteral("--session")};
        if (!onlyServices.isEmpty() || !extraServiceFiles.isEmpty()) {
            m_config = std::make_unique<QTemporaryDir>();
            if (!m_config->isValid())
                return QStringLiteral("no temporary folder for the bus configuration");
            const QString services = m_config->filePath(QStringLiteral("services"));
            QDir().mkpath(services);
            const QDir system(QStringLiteral("/usr/share/dbus-1/services"));
            for (const QString &file : system.entryList({QStringLiteral("*.service")}, QDir::Files)) {
                const bool wanted = std::any_of(onlyServices.cbegin(), onlyServices.cend(),
                                                [&file](const QString &prefix) { return file.startsWith(prefix); });
                if (wanted)
                    QFile::copy(system.filePath(file), services + QLatin1Char('/') + file);
            }
            for (const QString &file : extraServiceFiles) {
                const QString target = services + QLatin1Char('/') + QFileInfo(file).fileName();
                QFile::remove(target);
                QFile::copy(file, target);
            }
            QFile config(m_config->filePath(QStringLiteral("session.conf")));
            if (!config.open(QIODevice::WriteOnly))
                return QStringLiteral("cannot write the bus configuration");
            config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                        "<busconfig>\n"
                                        "  <type>session</type>\n"
                                        "  <keep_umask/>\n"
                                        "  <listen>unix:tmpdir=/tmp</listen>\n"
                                        "  <auth>EXTERNAL</auth>\n"
                                        "  <servicedir>%1</servicedir>\n"
                                        "  <policy context=\"default\">\n"
                                        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                        "    <allow eavesdrop=\"true\"/>\n"
                                        "    <allow own=\"*\"/>\n"
                                        "  </policy>\n"
                                        "</busconfig>\n")
                             .arg(services)
                             .toUtf8());
            config.close();
            arguments = {QStringLiteral("--config-file=") + config.fileName()};
        }
        arguments << QStringLiteral("--nofork") << QStringLiteral("--print-address=1");
        // A group of its own; it ends with the test, should the test crash.
        const int nice = m_nice;
        m_daemon.setChildProcessModifier([nice] {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (nice != 0)
                ::setpriority(PRIO_PROCESS, 0, nice); // inherited by the services it starts
        });
        m_daemon.start(QStringLiteral("dbus-daemon"), arguments);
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
    // The bus daemon's process, while it runs.
    qint64 processId() const { return m_daemon.processId(); }
    // The nice value of the bus and the services it starts (set before
    // start(); lowering it takes root, and without it stays as it is).
    void setNice(int nice) { m_nice = nice; }

private:
    QProcess m_daemon;
    std::unique_ptr<QTemporaryDir> m_config;
    QString m_address;
    QByteArray m_previous;
    int m_nice = 0;
};

} // namespace velmora::test
