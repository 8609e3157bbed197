#pragma once

#include "UpdateFeed.h"

#include <QNetworkAccessManager>

#include <chrono>

// Fetches the feed with one GET over http or https.
class HttpUpdateFeed : public UpdateFeed
{
public:
    explicit HttpUpdateFeed(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    QCoro::Task<UpdateFeedResult> fetch(QUrl url) override;

private:
    QNetworkAccessManager m_network;
    std::chrono::milliseconds m_timeout;
};
