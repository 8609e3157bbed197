#pragma once

// A FIFO in the test's home. Code that wrongly opens it for reading would
// wait for a writer for ever; after `releaseAfter` a thread of the test
// keeps opening it for writing, so such a reader gets end-of-file and the
// test fails on its time bound instead of hanging.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::test {

class FifoFile
{
public:
    explicit FifoFile(const QString &path, std::chrono::milliseconds releaseAfter = std::chrono::milliseconds(60000))
        : m_path(path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::remove(path);
        m_made = ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
        m_releaser = QThread::create([this, releaseAfter] {
            const auto start = std::chrono::steady_clock::now();
            while (!m_stop) {
                if (std::chrono::steady_clock::now() - start >= releaseAfter) {
                    // Fails at once (ENXIO) while nobody reads.
                    const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0)
                        ::close(fd);
                }
                QThread::msleep(20);
            }
        });
        m_releaser->start();
    }
    ~FifoFile()
    {
        m_stop = true;
        m_releaser->wait();
        delete m_releaser;
    }
    FifoFile(const FifoFile &) = delete;
    FifoFile &operator=(const FifoFile &) = delete;

    bool isMade() const { return m_made; }
    QString path() const { return m_path; }

private:
    QString m_path;
    bool m_made = false;
    std::atomic<bool> m_stop = false;
    QThread *m_releaser = nullptr;
};

} // namespace velmora::test
