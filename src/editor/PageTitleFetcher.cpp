/*
 * Downloads just enough of a web page to read its title and turns that into one line of plain
 * text. fetch() collects the body in a state shared by its handlers, and whichever comes first
 * (the deadline, a type that is no page, the closing title tag, the size limit or the end of the
 * reply) ends the fetch through the one `complete` function. That calls extractTitle(), which
 * finds the title in the raw bytes, settles the charset, decodes strictly, resolves entities and
 * tidies the blanks.
 */
#include "PageTitleFetcher.h"

#include "ReplyDeadline.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>

#include <glib.h>

#include <memory>

namespace {

// Counted in UTF-16 units; a cut title has an ellipsis after them.
constexpr qsizetype maxTitleLength = 300;

// The blanks of "\s" in the title pattern.
bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Serves both the Content-Type header and the text of a meta element: text/html; charset="UTF-8"
// gives utf-8. Lower case, because decode() compares with lower-case names; empty when no charset
// is named.
QByteArray charsetOf(const QByteArray &contentType)
{
    static const QRegularExpression charset(QStringLiteral("charset\\s*=\\s*[\"']?([A-Za-z0-9._:-]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = charset.match(QString::fromLatin1(contentType));
    return match.hasMatch() ? match.captured(1).toLatin1().toLower() : QByteArray();
}

// The page's own declaration: <meta charset=...> or the http-equiv form.
QByteArray metaCharset(const QByteArray &head)
{
    static const QRegularExpression meta(QStringLiteral("<meta\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatchIterator it = meta.globalMatch(QString::fromLatin1(head));
    while (it.hasNext()) {
        // The http-equiv form needs no case of its own, as its content attribute holds the same
        // "charset=" text. The first element that names a charset wins.
        const QByteArray found = charsetOf(it.next().captured(0).toLatin1());
        if (!found.isEmpty())
            return found;
    }
    return {};
}

// Strict decoding: a byte sequence the charset does not allow gives nothing.
std::optional<QString> decode(const QByteArray &bytes, const QByteArray &charset)
{
    if (charset.isEmpty() || charset == "utf-8" || charset == "utf8") {
        // Stateless, so that a sequence cut off at the end is an error and is not kept for a next
        // call. The conversion runs when the result is stored in the QString, so hasError() has to
        // be asked after that.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(bytes);
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    if (charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii")
        return QString::fromLatin1(bytes);
    GIConv converter = g_iconv_open("UTF-8", charset.constData());
    if (converter == reinterpret_cast<GIConv>(-1)) {
        // A name nobody knows is no reason to lose a plain UTF-8 title.
        return decode(bytes, {});
    }
    gsize written = 0;
    GError *error = nullptr;
    // Gives null for bytes the charset does not allow. The result is GLib's memory: it is copied
    // by its length in bytes and then freed.
    gchar *converted = g_convert_with_iconv(bytes.constData(), bytes.size(), converter, nullptr, &written, &error);
    g_iconv_close(converter);
    g_clear_error(&error);
    if (!converted)
        return std::nullopt;
    const QString text = QString::fromUtf8(converted, qsizetype(written));
    g_free(converted);
    return text;
}

// Goes over the text once and does not look at its own output again, so "&amp;lt;" becomes "&lt;"
// and not "<".
QString resolveEntities(const QString &text)
{
    static const QRegularExpression entity(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9A-Fa-f]{1,6}|[A-Za-z]{2,6});"));
    QString result;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = entity.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += QStringView(text).mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        const QString name = match.captured(1);
        // Stays 0 for a name not in the list below, which the range test then turns down. The
        // pattern's limits of 7 decimal and 6 hexadecimal digits keep the numbers within 32 bits.
        char32_t code = 0;
        if (name.startsWith(QLatin1String("#x")) || name.startsWith(QLatin1String("#X")))
            code = name.mid(2).toUInt(nullptr, 16);
        else if (name.startsWith(QLatin1Char('#')))
            code = name.mid(1).toUInt();
        else if (name == QLatin1String("amp"))
            code = '&';
        else if (name == QLatin1String("lt"))
            code = '<';
        else if (name == QLatin1String("gt"))
            code = '>';
        else if (name == QLatin1String("quot"))
            code = '"';
        else if (name == QLatin1String("apos"))
            code = '\'';
        else if (name == QLatin1String("nbsp"))
            code = ' ';
        // Control codes below 0x20, surrogates and numbers past the end of Unicode are no
        // characters for a title. These, and unknown names such as "&copy;", stay as they were
        // written.
        const bool valid = code >= 0x20 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (valid)
            result += QString::fromUcs4(&code, 1);
        else
            result += match.captured(0);
    }
    result += QStringView(text).mid(last);
    return result;
}

} // namespace

PageTitleFetcher::PageTitleFetcher(QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this))
{
}

PageTitleFetcher::~PageTitleFetcher() = default;

std::optional<QString> PageTitleFetcher::extractTitle(const QByteArray &html, const QByteArray &contentType)
{
    // Found in the bytes (every charset a page may declare in a meta element
    // keeps ASCII tags as ASCII); only the title's own bytes are decoded.
    static const QRegularExpression title(QStringLiteral("<title\\b[^>]*>(.*?)</title\\s*>"),
                                          QRegularExpression::CaseInsensitiveOption
                                              | QRegularExpression::DotMatchesEverythingOption);
    // Latin-1 makes each byte one character, so positions in the match are positions in the bytes,
    // and toLatin1() gives the title's bytes back unchanged.
    const QString latin = QString::fromLatin1(html);
    const QRegularExpressionMatch match = title.match(latin);
    if (!match.hasMatch())
        return std::nullopt;
    // The header goes before the page's own declaration, which is looked for only in what precedes
    // the title.
    QByteArray charset = charsetOf(contentType);
    if (charset.isEmpty())
        charset = metaCharset(html.left(match.capturedStart()));
    const std::optional<QString> decoded = decode(match.captured(1).toLatin1(), charset);
    if (!decoded)
        return std::nullopt;
    QString text = resolveEntities(*decoded);
    // Plain one-line text: control characters become blanks, runs collapse.
    for (QChar &c : text) {
        // Format characters go too: U+202E, for one, would reverse the direction of the text shown
        // after it.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    text = text.simplified();
    // Measured after the blanks have collapsed. The cut may fall behind a blank, so the text is
    // trimmed before the ellipsis is added.
    if (text.size() > maxTitleLength)
        text = text.left(maxTitleLength).trimmed() + QChar(0x2026);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Lets fetch() stop reading early without searching the whole body again for each piece that
// arrives. `from` may only pass bytes that cannot begin a closing tag any more.
bool PageTitleFetcher::holdsTitleEnd(const QByteArray &bytes, qsizetype &from)
{
    static const QByteArrayView tag("</title");
    for (qsizetype at = bytes.indexOf('<', from); at >= 0; at = bytes.indexOf('<', at + 1)) {
        // The tag has 7 bytes. In "<p></ti" the second "<" has only 4 bytes from it to the end, so
        // the next search starts again at 3.
        if (bytes.size() - at < tag.size()) {
            from = at; // the tag may still be arriving
            return false;
        }
        if (qstrnicmp(bytes.constData() + at, tag.data(), tag.size()) != 0)
            continue;
        // Its ">" may be in the next read, after blanks too.
        qsizetype end = at + tag.size();
        while (end < bytes.size() && isAsciiSpace(bytes.at(end)))
            ++end;
        if (end == bytes.size()) {
            from = at;
            return false;
        }
        // Anything else here, as in "</titles>", is another tag, and the search goes on behind it.
        if (bytes.at(end) == '>')
            return true;
    }
    from = bytes.size();
    return false;
}

void PageTitleFetcher::fetch(const QUrl &url, Completion done)
{
    QPointer<PageTitleFetcher> self(this);
    const auto finish = [self, done](const Result &result) {
        if (self)
            done(result);
    };
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        // Put off to the event loop, so that the caller's function is not run from inside fetch()
        // on this path either.
        QTimer::singleShot(0, this, [finish] { finish({std::nullopt, QStringLiteral("Not a web address")}); });
        return;
    }

    QNetworkRequest request(url);
    // Follows redirects from http to https, but not from https back to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(m_limits.maxRedirects);
    request.setRawHeader("Accept", "text/html,application/xhtml+xml;q=0.9,*/*;q=0.1");
    QNetworkReply *reply = m_network->get(request);

    struct State
    {
        QByteArray body;
        qsizetype titleScan = 0; // where the search for "</title>" goes on
        bool done = false;
        QString error;
    };
    auto state = std::make_shared<State>();
    // A copy, so that setLimits() during a download does not change the bounds of this one.
    const Limits limits = m_limits;

    const auto complete = [reply, state, finish](const QString &error) {
        if (state->done)
            return;
        // Several signals can lead here, and the deadline's timer lives on until the reply is
        // deleted; only the first call gets through.
        state->done = true;
        Result result;
        result.error = error;
        if (error.isEmpty())
            result.title = extractTitle(state->body, reply->header(QNetworkRequest::ContentTypeHeader).toByteArray());
        // Before abort(), which emits finished() itself.
        reply->disconnect();
        // An HTTP error status is already the reply's error; aborting again
        // would report a second one.
        if (reply->isRunning() && reply->error() == QNetworkReply::NoError)
            reply->abort();
        // Deleted later, since this mostly runs inside a signal of the reply. The caller's
        // function comes last because it may delete the fetcher, and with it the manager that owns
        // the reply.
        reply->deleteLater();
        finish(result);
    };

    ReplyDeadline::arm(reply, limits.timeoutMs, limits.queuedTimeoutMs,
                       [complete] { complete(QStringLiteral("The page took too long to load")); });

    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, complete] {
        // Redirects pass through here too; only the final answer is judged.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300 && status < 400)
            return;
        // Compared by its beginning, as parameters may follow the type. A reply that names no type
        // is read as a page.
        const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString().toLower();
        if (!type.isEmpty() && !type.startsWith(QLatin1String("text/html"))
            && !type.startsWith(QLatin1String("application/xhtml")))
            complete({}); // no page: no title, nothing downloaded
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, state, limits, complete] {
        // Reads only what is left of the limit: with the default of 524288 bytes and 520000 held,
        // at most 4288 more. At the limit the fetch ends with what it has.
        state->body += reply->read(limits.maxBytes - state->body.size());
        if (state->body.size() >= limits.maxBytes || holdsTitleEnd(state->body, state->titleScan))
            complete({});
    });
    connect(reply, &QNetworkReply::finished, this, [reply, state, limits, complete] {
        // Connection, redirect and time-out errors; an HTTP error status
        // (ContentAccessDenied and up) still has a page whose title counts.
        if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied) {
            complete(reply->errorString());
            return;
        }
        // Takes what the last readyRead left in the buffer. This end is reached when no closing
        // title tag was seen within the limit.
        state->body += reply->read(limits.maxBytes - state->body.size());
        complete({});
    });
}
