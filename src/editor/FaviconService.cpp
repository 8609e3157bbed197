/*
 * Turns a web link into a host name, asks a favicon service for that host's icon and keeps the
 * answer in memory. Callers pass the result of hostOf() to icon(), which answers from the icon or
 * failure table or starts a request, and call it again after iconReady or retryDue. A reply ends
 * in one table: icons stay, while a failure gets a retry time on a clock that one shared timer
 * follows. Changing the base address empties both tables, and a reply begun under another address
 * is not stored.
 */
#include "FaviconService.h"

#include <core/Settings.h>

#include "ReplyDeadline.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <limits>
#include <memory>

FaviconService::FaviconService(QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this)), m_retryTimer(new QTimer(this))
{
    m_clock.start();
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, &FaviconService::announceDue);
    setBaseAddress(QString(Settings::faviconServiceAddress.defaultValue));
}

// Requests under way are not aborted: their hosts stay in m_pending, and complete() drops the
// result because the base it captured differs. An unusable address leaves m_base empty, which
// makes requestUrl() return an empty URL.
void FaviconService::setBaseAddress(const QString &address)
{
    QUrl base(address.trimmed(), QUrl::StrictMode);
    const QString scheme = base.scheme().toLower();
    if (!base.isValid() || base.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        base.clear();
    // Setting the same address again keeps the icons and the running retry pauses.
    if (base == m_base)
        return;
    m_base = base;
    // Answers of another service say nothing about this one.
    m_icons.clear();
    m_failures.clear();
}

QString FaviconService::hostOf(const QString &linkText)
{
    const QUrl url(linkText, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return {};
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    return mayHavePublicIcon(host) ? host : QString();
}

namespace {

// IPv4 ranges that are no public host: this network, private, shared
// (carrier-grade NAT), loopback, link-local, protocol assignments,
// documentation, benchmarking, multicast and reserved.
bool isPublicIPv4(quint32 a)
{
    const auto in = [a](quint32 net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
    return !(in(0x00000000, 8) || in(0x0A000000, 8) || in(0x64400000, 10) || in(0x7F000000, 8)
             || in(0xA9FE0000, 16) || in(0xAC100000, 12) || in(0xC0000000, 24) || in(0xC0000200, 24)
             || in(0xC0A80000, 16) || in(0xC6120000, 15) || in(0xC6336400, 24) || in(0xCB007100, 24)
             || in(0xE0000000, 3));
}

bool isPublicAddress(const QHostAddress &address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped) // IPv4, also written as IPv6 ("::ffff:10.0.0.1")
        return isPublicIPv4(v4);
    // Global unicast is 2000::/3; unique local (fc00::/7), link-local and
    // the rest are not. Documentation (2001:db8::/32) is no host either.
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    // The mask keeps the top three bits, so first bytes 0x20 to 0x3F pass; fe80:: gives 0xE0 and
    // ::1 gives 0.
    if ((bytes[0] & 0xE0) != 0x20)
        return false;
    // 6to4 (2002::/16) carries an IPv4 address that reaches the same host.
    if (bytes[0] == 0x20 && bytes[1] == 0x02)
        return isPublicIPv4(quint32(bytes[2]) << 24 | quint32(bytes[3]) << 16 | quint32(bytes[4]) << 8 | bytes[5]);
    return !(bytes[0] == 0x20 && bytes[1] == 0x01 && bytes[2] == 0x0d && bytes[3] == 0xb8);
}

} // namespace

bool FaviconService::mayHavePublicIcon(const QString &host)
{
    QString name = host.toLower();
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    // A trailing dot only roots the name ("10.0.0.1." is 10.0.0.1).
    while (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.isEmpty())
        return false;
    // Literal addresses are tested before the single-label rule, because an IPv6 address such as
    // "2606:4700::1" has no dot and would be refused there.
    QHostAddress address;
    if (address.setAddress(name))
        return isPublicAddress(address);
    // One label: a name the local resolver completes ("nas", "intranet").
    if (!name.contains(QLatin1Char('.')))
        return false;
    // Domains that exist only inside a network or on this machine.
    static const QStringList local{
        QStringLiteral("local"),    QStringLiteral("lan"),     QStringLiteral("internal"),
        QStringLiteral("home.arpa"), QStringLiteral("localhost"), QStringLiteral("localdomain"),
        QStringLiteral("intranet"), QStringLiteral("corp"),    QStringLiteral("home"),
        QStringLiteral("private"),  QStringLiteral("invalid"), QStringLiteral("onion"),
        QStringLiteral("in-addr.arpa"), QStringLiteral("ip6.arpa"),
        // Reserved for testing, examples and other name systems: no public
        // site answers to them.
        QStringLiteral("test"),     QStringLiteral("example"), QStringLiteral("alt"),
    };
    for (const QString &domain : local) {
        if (name == domain || name.endsWith(QLatin1Char('.') + domain))
            return false;
    }
    return true;
}

QUrl FaviconService::requestUrl(const QString &host) const
{
    if (m_base.isEmpty() || host.isEmpty())
        return {};
    QUrl url = m_base;
    QString path = url.path();
    // Avoids a double slash: a base path of "/icons/" gives "/icons/s2/favicons", and "/" gives
    // "/s2/favicons".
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
    const auto failure = m_failures.constFind(host);
    if (failure != m_failures.constEnd()) {
        // The failure entry stays while the host is asked again, so its count survives and another
        // failure lengthens the pause.
        if (m_clock.elapsed() >= failure->retryAt)
            request(host);
        return QIcon();
    }
    request(host);
    return std::nullopt;
}

void FaviconService::clear()
{
    m_icons.clear();
    m_failures.clear();
    m_requestCount = 0;
}

void FaviconService::setNetworkConnected(bool connected)
{
    const std::optional<bool> was = m_connected;
    m_connected = connected;
    // Only a change from offline to online goes on; the first report ever and a repeated
    // "connected" do nothing.
    if (!connected || !was || *was)
        return;
    // Back online: what failed offline is worth asking now.
    const qint64 now = m_clock.elapsed();
    // Only the times move. The counts stay, so a host that fails again gets the next longer pause.
    for (Failure &failure : m_failures)
        failure.retryAt = now;
    announceDue();
}

void FaviconService::failed(const QString &host)
{
    Failure &failure = m_failures[host];
    failure.count = std::min(failure.count + 1, 30);
    const qint64 longest = std::max<qint64>(longestRetryPauseMs, m_retryPauseMs);
    // With the default two minutes the pauses are 2, 4, 8, 16 and 32 minutes, then 60, since 64
    // exceeds the limit. Capping the shift at 20 keeps the product of any int pause within 64
    // bits.
    const qint64 pause = std::min<qint64>(qint64(m_retryPauseMs) << std::min(failure.count - 1, 20), longest);
    failure.retryAt = m_clock.elapsed() + pause;
    scheduleRetries();
}

void FaviconService::scheduleRetries()
{
    const qint64 now = m_clock.elapsed();
    std::optional<qint64> next;
    for (auto it = m_failures.cbegin(); it != m_failures.cend(); ++it) {
        // Hosts already due are left out, or the timer would fire again and again until someone
        // asked for them. Pending hosts get a new time if their reply fails.
        if (it->retryAt > now && !m_pending.contains(it.key()))
            next = next ? std::min(*next, it->retryAt) : it->retryAt;
    }
    if (next)
        m_retryTimer->start(int(std::min<qint64>(*next - now, std::numeric_limits<int>::max())));
    else
        m_retryTimer->stop();
}

void FaviconService::announceDue()
{
    const qint64 now = m_clock.elapsed();
    // Hosts are collected first, because a slot on retryDue may call back into this object and
    // change m_failures during the loop. If the timer fires slightly early, nothing is due and
    // scheduleRetries() arms it for the rest.
    QStringList due;
    for (auto it = m_failures.cbegin(); it != m_failures.cend(); ++it) {
        if (it->retryAt <= now && !m_pending.contains(it.key()))
            due.append(it.key());
    }
    scheduleRetries();
    for (const QString &host : std::as_const(due))
        Q_EMIT retryDue(host);
}

void FaviconService::request(const QString &host)
{
    if (m_pending.contains(host))
        return;
    const QUrl url = requestUrl(host);
    if (url.isEmpty()) {
        // Without a base address the null icon is stored as an answer, not a failure, so no retry
        // is planned; setBaseAddress() clears it once an address is set.
        m_icons.insert(host, QIcon());
        // Deferred to the event loop, so the signal comes after icon() has returned "unknown" to
        // its caller.
        QTimer::singleShot(0, this, [this, host] { Q_EMIT iconReady(host); });
        return;
    }
    m_pending.insert(host);
    ++m_requestCount;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(3);
    QNetworkReply *reply = m_network->get(request);
    // Shared by the callbacks below, which run after this function has returned.
    auto body = std::make_shared<QByteArray>();
    auto done = std::make_shared<bool>(false);
    const QUrl base = m_base;
    // The deadline, the size limit and the finished signal can each end the request; the first one
    // wins and later calls return at once.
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
        // Disconnected before the abort, which would otherwise emit finished and run the handler
        // below.
        reply->disconnect();
        // An HTTP error status is already the reply's error; aborting again
        // would report a second one.
        if (reply->isRunning() && reply->error() == QNetworkReply::NoError)
            reply->abort();
        reply->deleteLater();
        // Must come before failed(), whose scheduleRetries() skips pending hosts and would set no
        // timer for this one.
        m_pending.remove(host);
        if (base == m_base) {
            if (icon.isNull()) {
                failed(host);
            } else {
                m_failures.remove(host);
                m_icons.insert(host, icon);
            }
        }
        // Sent for a dropped result too, so a caller that asks again starts a request to the new
        // service.
        Q_EMIT iconReady(host);
    };
    ReplyDeadline::arm(reply, timeoutMs, queuedTimeoutMs, [complete] { complete(false); });
    // Reads at most one byte beyond the limit, enough to tell a body that is too big from one of
    // exactly 262144 bytes, which is accepted.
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
