#include "HttpUpdateFeed.h"

#include "BuildConfig.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>

#include <QCoroNetworkReply>


HttpUpdateFeed::HttpUpdateFeed(std::chrono::milliseconds timeout)
    : m_timeout(timeout)
{
}

QCoro::Task<UpdateFeedResult> HttpUpdateFeed::fetch(QUrl url)
{
    UpdateFeedResult result;
    if (!isAllowedUrl(url)) {
        result.error = QStringLiteral("Update feed address must be an http or https address: %1")
                           .arg(url.toDisplayString());
        co_return result;
    }
    QNetworkRequest request(url);
    // Redirects may not leave https for http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(int(m_timeout.count()));
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral(VELMORA_BUNDLE_NAME "/" VELMORA_VERSION));
    // The manager owns the reply; it is let go once read.
    QNetworkReply *reply = m_network.get(request);
    const auto release = qScopeGuard([reply] { reply->deleteLater(); });
    co_await reply;

    result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        result.error = reply->errorString();
        co_return result;
    }
    if (result.httpStatus != 0 && (result.httpStatus < 200 || result.httpStatus >= 300)) {
        result.error = QStringLiteral("Update feed answered with HTTP status %1").arg(result.httpStatus);
        co_return result;
    }
    result.data = reply->readAll();
    result.ok = true;
    co_return result;
}
