/*
 * Fetches the update feed with a single GET and turns every outcome into an UpdateFeedResult. A
 * refused address ends before any request is made. After that the reply's signals and a deadline
 * timer watch the transfer while the coroutine waits for it to finish. Whichever bound is broken
 * sets its flag and aborts the reply, and the code after the wait reads the flags before it looks
 * at the reply's own error.
 */
#include "HttpUpdateFeed.h"

#include <platform/BuildConfig.h>

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QTimer>

#include <memory>

#include <QCoroSignal>


HttpUpdateFeed::HttpUpdateFeed(std::chrono::milliseconds idleTimeout, std::chrono::milliseconds deadline,
                               qint64 maxBytes)
    : m_timeout(idleTimeout)
    , m_deadline(deadline)
    , m_maxBytes(maxBytes)
{
}

// The address is taken by value, so the coroutine keeps its own copy while it is suspended.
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
    // Runs on every co_return below. The deletion is deferred because the coroutine may be resumed
    // from inside one of the reply's own signals.
    const auto release = qScopeGuard([reply] { reply->deleteLater(); });

    // Both bounds abort the reply, which then finishes with an error of its
    // own; the flags say which bound it was.
    auto tooLarge = std::make_shared<bool>(false);
    auto overdue = std::make_shared<bool>(false);
    const qint64 maxBytes = m_maxBytes;
    // The flags are captured as shared pointers because this lambda stays connected until the
    // reply is deleted, which happens after the coroutine's frame is gone.
    const auto checkSize = [reply, tooLarge, maxBytes](qint64 received, qint64 announced) {
        // The flag is set before abort(), which finishes the reply, so the waiting code finds it
        // set. An unknown length is announced as -1 and never exceeds the limit.
        if (!*tooLarge && (received > maxBytes || announced > maxBytes)) {
            *tooLarge = true;
            reply->abort();
        }
    };
    // Refuses by the announced length as soon as the headers are in, before the body has been
    // transferred.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, checkSize] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            checkSize(0, length.toLongLong());
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, checkSize);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [reply, overdue] {
        *overdue = true;
        reply->abort();
    });
    deadline.start(m_deadline);
    // The finished signal, not QCoro's network awaiter: its library would
    // load at every start.
    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);
    deadline.stop();

    // The flags come first: an aborted reply also carries an error, whose text would only say that
    // the operation was cancelled.
    if (*tooLarge) {
        result.error = QStringLiteral("Update feed is larger than %1 bytes").arg(m_maxBytes);
        co_return result;
    }
    if (*overdue) {
        result.error = QStringLiteral("Update feed did not arrive within %1 seconds").arg(m_deadline.count() / 1000.0);
        co_return result;
    }

    result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        result.error = reply->errorString();
        co_return result;
    }
    // The status is 0 when the reply carries no HTTP status, and that case passes.
    if (result.httpStatus != 0 && (result.httpStatus < 200 || result.httpStatus >= 300)) {
        result.error = QStringLiteral("Update feed answered with HTTP status %1").arg(result.httpStatus);
        co_return result;
    }
    // Asks for one byte more than allowed: with a limit of 4194304, a body of exactly that size
    // passes and 4194305 bytes show that it is too large.
    result.data = reply->read(m_maxBytes + 1);
    if (result.data.size() > m_maxBytes) {
        result.data.clear();
        result.error = QStringLiteral("Update feed is larger than %1 bytes").arg(m_maxBytes);
        co_return result;
    }
    result.ok = true;
    co_return result;
}
