#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

// The bytes of an update feed, or why they could not be read.
struct UpdateFeedResult
{
    bool ok = false;
    QByteArray data;
    QString error;      // set when !ok
    int httpStatus = 0; // 0 when no HTTP answer came
};

// Reads the appcast of the update checker. It only fetches text; nothing it
// returns is ever run. HttpUpdateFeed is the real one; tests use
// FakeUpdateFeed or a loopback server.
class UpdateFeed
{
public:
    virtual ~UpdateFeed();
    virtual QCoro::Task<UpdateFeedResult> fetch(QUrl url) = 0;

    // Only http and https addresses with a host are fetched.
    static bool isAllowedUrl(const QUrl &url);
};
