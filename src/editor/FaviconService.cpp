#include "FaviconService.h"

#include <QCoreApplication>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

FaviconService *FaviconService::shared()
{
    static QPointer<FaviconService> instance;
    if (!instance)
        instance = new FaviconService(QCoreApplication::instance());
    return instance;
}

FaviconService::FaviconService(QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this))
{
    setBaseAddress(QString::fromLatin1(defaultBaseAddress));
}

void FaviconService::setBaseAddress(const QString &address)
{
    QUrl base(address.trimmed(), QUrl::StrictMode);
    const QString scheme = base.scheme().toLower();
    if (!base.isValid() || base.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        base.clear();
    if (base == m_base)
        return;
    m_base = base;
    // Answers of another service say nothing about this one.
    m_icons.clear();
}

QString FaviconService::hostOf(const QString &linkText)
{
    const QUrl url(linkText, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return {};
    return url.host(QUrl::FullyEncoded).toLower();
}

QUrl FaviconService::requestUrl(const QString &host) const
{
    if (m_base.isEmpty() || host.isEmpty())
        return {};
    QUrl url = m_base;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/s2/favicons"));
    QUrlQuery query;
    // Encoded here, so the host can never add keys of its own.
    query.addQueryItem(QStringLiteral("domain_url"), QString::fromLatin1(QUrl::toPercentEncoding(host)));
    url.setQuery(query);
    return url;
}

std::optional<QIcon> FaviconService::icon(const QString &host)
{
    if (host.isEmpty())
        return QIcon();
    const auto found = m_icons.constFind(host);
    if (found != m_icons.constEnd())
        return *found;
    request(host);
    return std::nullopt;
}

void FaviconService::clear()
{
    m_icons.clear();
    m_requestCount = 0;
}

void FaviconService::request(const QString &host)
{
    if (m_pending.contains(host))
        return;
    const QUrl url = requestUrl(host);
    if (url.isEmpty()) {
        m_icons.insert(host, QIcon());
        QTimer::singleShot(0, this, [this, host] { Q_EMIT iconReady(host); });
        return;
    }
    m_pending.insert(host);
    ++m_requestCount;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(3);
    request.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = m_network->get(request);
    auto body = std::make_shared<QByteArray>();
    auto done = std::make_shared<bool>(false);
    const QUrl base = m_base;
    const auto complete = [this, reply, body, done, host, base](bool ok) {
        if (*done)
            return;
        *done = true;
        QIcon icon;
        if (ok) {
            QImage image;
            if (image.loadFromData(*body) && !image.isNull())
                icon = QIcon(QPixmap::fromImage(image));
        }
        reply->disconnect();
        // An HTTP error status is already the reply's error; aborting again
        // would report a second one.
        if (reply->isRunning() && reply->error() == QNetworkReply::NoError)
            reply->abort();
        reply->deleteLater();
        m_pending.remove(host);
        if (base == m_base)
            m_icons.insert(host, icon);
        Q_EMIT iconReady(host);
    };
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [complete] { complete(false); });
    deadline->start(timeoutMs);
    connect(reply, &QNetworkReply::readyRead, this, [reply, body, complete] {
        *body += reply->read(maxIconBytes + 1 - body->size());
        if (body->size() > maxIconBytes)
            complete(false); // no icon is that big
    });
    connect(reply, &QNetworkReply::finished, this, [reply, body, complete] {
        if (reply->error() != QNetworkReply::NoError) {
            complete(false);
            return;
        }
        *body += reply->read(maxIconBytes + 1 - body->size());
        complete(body->size() <= maxIconBytes);
    });
}
