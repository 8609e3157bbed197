#pragma once

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;

// Site icons of web links from a favicon web service ("<base>/s2/favicons?
// domain_url=<host>"). One request per host; answers, failures included, are
// kept for the life of the process.
class FaviconService : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *baseAddressKey = "_faviconServiceAddress";
    static constexpr const char *defaultBaseAddress = "https://www.google.com";
    static constexpr qint64 maxIconBytes = 256 * 1024;
    static constexpr int timeoutMs = 10000;

    // The process-wide service (created on first use, on the GUI thread).
    static FaviconService *shared();

    explicit FaviconService(QObject *parent = nullptr);

    // http or https only; anything else switches requests off.
    void setBaseAddress(const QString &address);
    QString baseAddress() const { return m_base.toString(); }

    // The host a link's icon is asked for; empty when the text is no web
    // address with a host (nothing is requested for it).
    static QString hostOf(const QString &linkText);
    // The request for a host, percent-encoded; empty without a base address.
    QUrl requestUrl(const QString &host) const;

    // The icon when the service has answered (a null icon: it failed);
    // nothing while unknown, in which case the request is started.
    std::optional<QIcon> icon(const QString &host);

    int requestCount() const { return m_requestCount; }
    void clear();

Q_SIGNALS:
    void iconReady(const QString &host);

private:
    void request(const QString &host);

    QNetworkAccessManager *m_network = nullptr;
    QUrl m_base;
    QHash<QString, QIcon> m_icons;
    QSet<QString> m_pending;
    int m_requestCount = 0;
};
