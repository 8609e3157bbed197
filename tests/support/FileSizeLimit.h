#pragma once

#include <QString>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/resource.h>

// A full disk, as far as this process can tell: while it lives, no file the
// process writes may grow past `bytes`; a write beyond fails with EFBIG
// ("File too large") instead of raising SIGXFSZ.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_active = ::getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
        if (!m_active)
            return;
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        m_installed = true;
        struct rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        m_active = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() { lift(); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool active() const { return m_active; }
    void lift()
    {
        if (!m_installed)
            return;
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_previousHandler);
        m_installed = false;
        m_active = false;
    }

    // What the system says about a write past the limit.
    static QString reason() { return QString::fromLocal8Bit(strerror(EFBIG)); }

private:
    struct rlimit m_saved {};
    void (*m_previousHandler)(int) = SIG_DFL;
    bool m_installed = false;
    bool m_active = false;
};
