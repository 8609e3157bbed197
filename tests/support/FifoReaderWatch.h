#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QThread>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

// Tells whether anyone opened a FIFO for reading while it watched: a writer
// blocked in open() comes back only when a reader opens the FIFO, so an
// open that is closed again at once is seen too. Once one came, any reader
// after it is let go at once too (it reads an end of file), so that code
// which wrongly reads the FIFO fails its test within moments, not at
// ctest's time limit.
class FifoReaderWatch
{
public:
    explicit FifoReaderWatch(const QString &path)
        : m_path(QFile::encodeName(path))
        , m_writer([this] {
            m_tid = ::gettid();
            const int fd = ::open(m_path.constData(), O_WRONLY | O_CLOEXEC);
            m_cameDuringWatch = !m_released.load();
            if (fd >= 0)
                ::close(fd);
            // Fails at once (ENXIO) while nobody reads.
            while (!m_released.load()) {
                const int again = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (again >= 0)
                    ::close(again);
                QThread::msleep(20);
            }
        })
    {
        // The watch begins once the writer waits inside open().
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000 && !writerWaits())
            QThread::msleep(1);
    }
    ~FifoReaderWatch() { readerCame(); }

    // Ends the watch; true when a reader came during it.
    bool readerCame()
    {
        if (!m_writer.joinable())
            return m_cameDuringWatch;
        QThread::msleep(200); // an open that just happened is seen by now
        m_released = true;
        const int fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        m_writer.join();
        if (fd >= 0)
            ::close(fd);
        return m_cameDuringWatch;
    }

private:
    bool writerWaits() const
    {
        const pid_t tid = m_tid.load();
        if (tid == 0)
            return false;
        QFile syscall(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
        if (!syscall.open(QIODevice::ReadOnly))
            return false;
        const QByteArray number = syscall.readAll().split(' ').value(0);
        return number == QByteArray::number(SYS_openat) || number == QByteArray::number(SYS_open);
    }

    QByteArray m_path;
    std::atomic<pid_t> m_tid{0};
    std::atomic<bool> m_released{false};
    bool m_cameDuringWatch = false;
    std::thread m_writer;
};
