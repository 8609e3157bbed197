#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;
class QTimer;

// Site icons of web links from a favicon web service ("<base>/s2/favicons?
// domain_url=<host>"). One request per host; icons are kept for the life of
// the process. A failure is asked again after a pause that grows with each
// failure in a row, and at once when the network comes back. Hosts that
// cannot have a public icon (private addresses, intranet names) are never
// sent to the service.
class FaviconService : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 maxIconBytes = 256 * 1024;
    static constexpr int timeoutMs = 10000;        // from the moment the request is sent
    static constexpr int queuedTimeoutMs = 60000;  // the longest wait for its turn
    static constexpr int firstRetryPauseMs = 2 * 60 * 1000;
    static constexpr int longestRetryPauseMs = 60 * 60 * 1000;

    explicit FaviconService(QObject *parent = nullptr);

    // http or https only; anything else switches requests off.
    void setBaseAddress(const QString &address);
    QString baseAddress() const { return m_base.toString(); }

    // The host a link's icon is asked for; empty when the text is no web
    // address with a host, or its host cannot have a public icon (nothing
    // is requested for it).
    static QString hostOf(const QString &linkText);
    // False for names and addresses that only mean something inside a
    // network: IP addresses of private, loopback, link-local and other
    // non-public ranges, names of one label, and names under local-only
    // domains (.local, .lan, .internal, .home.arpa and the like).
    static bool mayHavePublicIcon(const QString &host);
    // The request for a host, percent-encoded; empty without a base address.
    QUrl requestUrl(const QString &host) const;

    // The icon when the service has answered (a null icon: it failed);
    // nothing while unknown, in which case the request is started. A
    // failure whose pause is over is asked again, and stays a null icon
    // until the new answer.
    std::optional<QIcon> icon(const QString &host);

    // The pause after the first failure of a host (it doubles with each
    // further one, up to longestRetryPauseMs or this, if longer).
    void setRetryPause(int ms) { m_retryPauseMs = ms; }
    int requestCount() const { return m_requestCount; }
    void clear();

public Q_SLOTS:
    // When the network comes back, every failure may be asked again.
    void setNetworkConnected(bool connected);

Q_SIGNALS:
    void iconReady(const QString &host);
    // The pause of a failed host is over: whoever shows it may ask again.
    void retryDue(const QString &host);

private:
    struct Failure
    {
        qint64 retryAt = 0; // on m_clock
        int count = 0;      // failures in a row
    };

    void request(const QString &host);
    void failed(const QString &host);
    void scheduleRetries();
    void announceDue();

    QNetworkAccessManager *m_network = nullptr;
    QUrl m_base;
    QHash<QString, QIcon> m_icons; // answers that gave an icon
    QHash<QString, Failure> m_failures;
    QSet<QString> m_pending;
    QElapsedTimer m_clock;
    QTimer *m_retryTimer = nullptr;
    int m_retryPauseMs = firstRetryPauseMs;
    std::optional<bool> m_connected;
    int m_requestCount = 0;
};
