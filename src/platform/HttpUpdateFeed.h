#pragma once

#include "UpdateFeed.h"

#include <QNetworkAccessManager>

#include <chrono>

// Fetches the feed with one GET over http or https, within bounds: no more
// than `maxBytes` of body, no pause longer than `idleTimeout`, and no longer
// than `deadline` in all (a server sending a byte now and then is cut off).
class HttpUpdateFeed : public UpdateFeed
{
public:
    static constexpr qint64 kDefaultMaxBytes = 4 * 1024 * 1024;
    static constexpr std::chrono::milliseconds kDefaultDeadline{std::chrono::seconds(60)};

    explicit HttpUpdateFeed(std::chrono::milliseconds idleTimeout = std::chrono::seconds(30),
                            std::chrono::milliseconds deadline = kDefaultDeadline,
                            qint64 maxBytes = kDefaultMaxBytes);
    QCoro::Task<UpdateFeedResult> fetch(QUrl url) override;

private:
    QNetworkAccessManager m_network;
    std::chrono::milliseconds m_timeout;
    std::chrono::milliseconds m_deadline;
    qint64 m_maxBytes;
};
