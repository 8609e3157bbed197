#pragma once

// A FUSE file system of the test's own whose look-ups stall (stallfs.c),
// standing in for an unreachable network share; or, mounted with
// mountFailingFsync(), one whose fsync() fails. Any path below the mount
// point but "ready" takes `stall` to answer (for ever when negative), then
// exists: a folder when its name has no dot, else a small regular file.
// Unmounted (its process killed, the kernel's waiters released) when the
// object goes; and however the test ends (a crash, a kill by ctest), the
// file system ends with it and its own watcher unmounts it, so no dead
// mount stays behind. mountHoldingFsync() shows a folder whose fsync()
// waits while a gate file exists: a disk that stops answering mid-write.

#include "TestHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <csignal>

namespace velmora::test {

class StallingFileSystem
{
public:
    static QString program() { return TestHome::buildDir() + QStringLiteral("/tests/velmora_stallfs"); }

    // Empty when the file system can be mounted here; else why not, for QSKIP.
    static QString unavailableReason()
    {
#ifndef VELMORA_HAVE_STALLFS
        return QStringLiteral("fuse3 was not found when this build was configured (libfuse3-dev)");
#else
        if (!QFileInfo::exists(QStringLiteral("/dev/fuse")))
            return QStringLiteral("/dev/fuse does not exist here (no FUSE in this container)");
        if (QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty())
            return QStringLiteral("fusermount3 is not installed (fuse3)");
        if (!QFileInfo(program()).isExecutable())
            return QStringLiteral("velmora_stallfs is not built");
        // A container may have /dev/fuse and still refuse the mount: tried
        // once a process, so that tests skip with the reason, not fail.
        static const QString refused = [] {
            StallingFileSystem trial;
            return trial.mount(std::chrono::milliseconds(0), QStringLiteral("trial"))
                ? QString()
                : QStringLiteral("FUSE cannot mount here: ") + trial.why();
        }();
        return refused;
#endif
    }

    StallingFileSystem() = default;
    StallingFileSystem(const StallingFileSystem &) = delete;
    StallingFileSystem &operator=(const StallingFileSystem &) = delete;
    ~StallingFileSystem() { unmount(); }

    // Mounts on a new folder of the test's home; false (with why()) when the
    // mount does not come up.
    bool mount(std::chrono::milliseconds stall, const QString &name = QStringLiteral("share"))
    {
        return start(name, {QString::number(stall.count())});
    }

    // Mounted as GVfs mounts (type fuse.gvfsd-fuse), its root showing one
    // network share, gvfsShare(), whose look-ups stall as a share that went
    // away does.
    bool mountAsGvfs(std::chrono::milliseconds stall, const QString &name = QStringLiteral("gvfs"))
    {
        return start(name, {QString::number(stall.count()), QStringLiteral("--gvfs")});
    }
    static QString gvfsShare() { return QStringLiteral("smb-share:server=nas,share=dead"); }

    // The other mode: the mount shows `folder` (made if need be) as it is,
    // files can be made, written, renamed and removed there, and every
    // fsync() fails with EIO ("Input/output error").
    bool mountFailingFsync(const QString &folder, const QString &name = QStringLiteral("failing-fsync"))
    {
        QDir().mkpath(folder);
        QFile ready(folder + QStringLiteral("/ready"));
        if (!ready.open(QIODevice::WriteOnly)) {
            m_why = QStringLiteral("cannot make %1: %2").arg(ready.fileName(), ready.errorString());
            return false;
        }
        ready.close();
        return start(name, {QStringLiteral("failing-fsync"), folder});
    }

    // As mountFailingFsync(), but an fsync() waits while the file `gate`
    // (outside the mount) exists, then is made: a disk that stops answering
    // during a write and comes back when the gate goes. A gate holding a
    // pattern ("name.??????") holds only the files whose name matches it.
    bool mountHoldingFsync(const QString &folder, const QString &gate, const QString &name = QStringLiteral("held-fsync"))
    {
        QDir().mkpath(folder);
        QFile ready(folder + QStringLiteral("/ready"));
        if (!ready.open(QIODevice::WriteOnly)) {
            m_why = QStringLiteral("cannot make %1: %2").arg(ready.fileName(), ready.errorString());
            return false;
        }
        ready.close();
        return start(name, {QStringLiteral("held-fsync"), folder, gate});
    }

private:
    bool start(const QString &name, const QStringList &modeArguments)
    {
        // A folder of its own each time: the watcher of an earlier mount
        // unmounts its folder, never a later mount's.
        static int mounts = 0;
        m_mountPoint = TestHome::path() + QStringLiteral("/stallfs-") + name;
        if (++mounts > 1 || QFileInfo::exists(m_mountPoint))
            m_mountPoint += QLatin1Char('-') + QString::number(mounts);
        QDir().mkpath(m_mountPoint);
        m_process.setProgram(program());
        // Its standard input is this process's pipe: it ends when this
        // process does, whatever ends it.
        m_process.setArguments(QStringList{m_mountPoint} + modeArguments
                               + QStringList{QStringLiteral("--end-with-input"), QStringLiteral("-o"),
                                             QStringLiteral("max_threads=64")});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(5000)) {
            m_why = QStringLiteral("velmora_stallfs did not start: ") + m_process.errorString();
            return false;
        }
        m_pid = m_process.processId();
        // "ready" answers at once once the mount is there.
        const QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            if (isMounted() && QFileInfo::exists(m_mountPoint + QStringLiteral("/ready")))
                return true;
            if (m_process.state() != QProcess::Running) {
                m_why = QStringLiteral("velmora_stallfs ended at once (exit code %1): FUSE mounts are not allowed here")
                            .arg(m_process.exitCode());
                return false;
            }
            QThread::msleep(20);
        }
        m_why = QStringLiteral("the FUSE mount did not come up within 5 s");
        unmount();
        return false;
    }

public:
    QString why() const { return m_why; }
    QString mountPoint() const { return m_mountPoint; }
    // A path inside; looking it up stalls.
    QString path(const QString &relative) const { return m_mountPoint + QLatin1Char('/') + relative; }

    bool isMounted() const
    {
        QFile table(QStringLiteral("/proc/self/mountinfo"));
        if (m_mountPoint.isEmpty() || !table.open(QIODevice::ReadOnly))
            return false;
        const QByteArray wanted = ' ' + QFile::encodeName(m_mountPoint) + ' ';
        return table.readAll().contains(wanted);
    }

    void unmount()
    {
        if (m_process.state() != QProcess::NotRunning) {
            // Killing the daemon aborts the connection: every stalled call
            // returns with an error, and auto_unmount takes the mount away.
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        const QDeadlineTimer deadline(3000);
        while (isMounted() && !deadline.hasExpired())
            QThread::msleep(20);
        if (isMounted())
            unmountLazily(m_mountPoint);
    }

    // Ends the file system at once, from any thread (a watchdog's): every
    // call stalled in it returns with an error. unmount() still tidies up.
    void release() const
    {
        if (m_pid > 0)
            ::kill(pid_t(m_pid), SIGKILL);
    }

    // fusermount3 -uz: the mount goes from the tree at once, whatever hangs
    // in it.
    static void unmountLazily(const QString &mountPoint)
    {
        QProcess fusermount;
        fusermount.start(QStringLiteral("fusermount3"), {QStringLiteral("-uz"), mountPoint});
        if (fusermount.waitForStarted(5000) && !fusermount.waitForFinished(10000))
            fusermount.kill();
        fusermount.waitForFinished(1000);
    }

private:
    QProcess m_process;
    qint64 m_pid = 0; // written before any other thread may read it
    QString m_mountPoint;
    QString m_why;
};

} // namespace velmora::test
