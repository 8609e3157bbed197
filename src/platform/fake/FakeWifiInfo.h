#pragma once

#include <platform/WifiInfo.h>

#include <QObject>

// Answers with the name set by the test. While held, each call waits until
// the test releases it by its number (0 for the first call), so answers can
// arrive in any order.
class FakeWifiInfo : public QObject, public WifiInfo
{
    Q_OBJECT
public:
    using QObject::QObject;

    QCoro::Task<std::optional<QString>> currentSsid() override;

    void setSsid(const std::optional<QString> &ssid) { m_ssid = ssid; }
    void setHeld(bool held) { m_held = held; }
    void release(int call) { Q_EMIT released(call); }
    int calls() const { return m_calls; }

Q_SIGNALS:
    void released(int call);

private:
    std::optional<QString> m_ssid;
    bool m_held = false;
    int m_calls = 0;
};
