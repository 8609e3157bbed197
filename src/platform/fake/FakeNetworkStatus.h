#pragma once

#include <platform/NetworkStatus.h>

// A network path that the test sets; every setPath() is one update.
class FakeNetworkStatus : public NetworkStatus
{
    Q_OBJECT
public:
    using NetworkStatus::NetworkStatus;

    void start() override { m_started = true; }
    NetworkPath currentPath() const override { return m_path; }

    bool started() const { return m_started; }
    void setPath(const NetworkPath &path)
    {
        m_path = path;
        Q_EMIT pathChanged(path);
    }

private:
    NetworkPath m_path;
    bool m_started = false;
};
