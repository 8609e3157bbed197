#pragma once

#include <platform/UpdateFeed.h>

#include <QList>

// Answers every fetch with `result` and records the addresses asked for.
class FakeUpdateFeed : public UpdateFeed
{
public:
    QCoro::Task<UpdateFeedResult> fetch(QUrl url) override
    {
        fetched << url;
        co_return result;
    }

    UpdateFeedResult result;
    QList<QUrl> fetched;
};
