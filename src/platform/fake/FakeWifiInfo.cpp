/*
 * Answers network-name queries, holding each back on request until its number is released.
 */
#include "FakeWifiInfo.h"

#include <QCoroSignal>

QCoro::Task<std::optional<QString>> FakeWifiInfo::currentSsid()
{
    const int call = m_calls++;
    // Taken at the start, so a later setSsid() does not change what a held call returns.
    const std::optional<QString> answer = m_ssid;
    while (m_held) {
        const int releasedCall = co_await qCoro(this, &FakeWifiInfo::released);
        if (releasedCall == call)
            break;
    }
    co_return answer;
}
