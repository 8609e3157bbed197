#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

// Fetches the title of a web page for an item's name. Only http and https
// are fetched; the download is bounded in time, size and redirects, and the
// title comes back as plain text.
class PageTitleFetcher : public QObject
{
    Q_OBJECT
public:
    struct Limits
    {
        int timeoutMs = 10000;          // the whole fetch, redirects included, from the moment it is sent
        int queuedTimeoutMs = 60000;    // the longest wait for its turn (Qt sends a few per host at once)
        int maxRedirects = 3;
        qint64 maxBytes = 512 * 1024;   // read no further than this
    };

    struct Result
    {
        std::optional<QString> title; // nothing: the page has no usable title
        QString error;                // set when the download failed
    };
    using Completion = std::function<void(const Result &result)>;

    explicit PageTitleFetcher(QObject *parent = nullptr);
    ~PageTitleFetcher() override;

    void setLimits(const Limits &limits) { m_limits = limits; }
    Limits limits() const { return m_limits; }

    // `done` is called exactly once, later, on this object's thread (not
    // when the fetcher is destroyed first).
    void fetch(const QUrl &url, Completion done);

    // The first <title> element of an HTML page, decoded by the charset of
    // the Content-Type header, else of the page's own meta element, else as
    // UTF-8; entities resolved and white space collapsed. Nothing when there
    // is none, it is empty, or its bytes are not valid in that charset.
    static std::optional<QString> extractTitle(const QByteArray &html, const QByteArray &contentType = {});

    // Whether the bytes hold a whole closing title tag ("</title" and its
    // ">"); the search starts at `from` and leaves there where the next one
    // is to begin.
    static bool holdsTitleEnd(const QByteArray &bytes, qsizetype &from);

private:
    QNetworkAccessManager *m_network;
    Limits m_limits;
};
