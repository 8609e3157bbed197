/*
 * Checks how a page title is fetched over HTTP and cut out of the bytes that arrive. The static
 * parts, extractTitle() and holdsTitleEnd(), are fed bytes directly. The other cases mostly set up
 * a loopback server with prepared answers, start a PageTitleFetcher on it and wait for its
 * completion; answers that are delayed, split or very long bring out the time limits and the early
 * stop. In these cases the server is declared before the fetcher, so it is destroyed after it.
 * Limits are set before the first fetch that should obey them.
 */
#include "LoopbackHttpServer.h"

#include <support/TestHome.h>
#include <editor/PageTitleFetcher.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <optional>

// A result has two parts that are checked separately: `error` tells that the fetch failed, and
// `title` may be missing without any error, as for a page that has none.
class TestPageTitleFetcher : public QObject
{
    Q_OBJECT

private:
    // Runs one fetch to its end and stores its result in `out`; fails the
    // test when the completion is not called exactly once.
    // `atCompletion` runs inside the completion, before the wait for a second.
    static void fetch(PageTitleFetcher &fetcher, const QUrl &url, PageTitleFetcher::Result *out, int waitMs = 30000,
                      const std::function<void()> &atCompletion = {})
    {
        // An optional, so that a completion with an empty result can be told from no completion at
        // all.
        std::optional<PageTitleFetcher::Result> result;
        int calls = 0;
        fetcher.fetch(url, [&](const PageTitleFetcher::Result &r) {
            result = r;
            ++calls;
            if (atCompletion)
                atCompletion();
        });
        // A failure here returns from this helper only and leaves `out` as it was. The calling
        // test goes on unless it asks QTest::currentTestFailed().
        QVERIFY2(QTest::qWaitFor([&] { return result.has_value(); }, waitMs), "the fetch did not finish");
        QTest::qWait(100); // a second call would come now
        QVERIFY2(calls == 1, qPrintable(QStringLiteral("completion called %1 times").arg(calls)));
        *out = *result;
    }

private Q_SLOTS:
    void extractsTitles_data()
    {
        QTest::addColumn<QByteArray>("html");
        // The value of the Content-Type header; empty stands for a page whose header says nothing.
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("title"); // "<none>": no title

        QTest::newRow("capitals and blanks") << QByteArray("<HTML><TITLE>  Home  </TITLE></HTML>") << QByteArray()
                                             << QStringLiteral("Home");
        QTest::newRow("first of two") << QByteArray("<title>One</title><title>Two</title>") << QByteArray()
                                      << QStringLiteral("One");
        // Line breaks and runs of blanks become one space, and those at both ends go away.
        QTest::newRow("over lines") << QByteArray("<title>\n  Line one\n  line two\n</title>") << QByteArray()
                                    << QStringLiteral("Line one line two");
        QTest::newRow("attributes") << QByteArray("<title lang=\"en\">Attributed</title>") << QByteArray()
                                    << QStringLiteral("Attributed");
        // Named, decimal and hexadecimal references are all decoded: &#8211; is the dash U+2013
        // and &#x41; is A. A decoded "<b>" is text and is not removed as a tag.
        QTest::newRow("entities") << QByteArray("<title>Tom &amp; Jerry &#8211; &lt;b&gt; &#x41;</title>")
                                  << QByteArray() << QStringLiteral("Tom & Jerry \u2013 <b> A");
        // A title holds text only, so tags inside it are kept as they are written.
        QTest::newRow("markup stays text") << QByteArray("<title><b>bold</b> &lt;i&gt;</title>") << QByteArray()
                                           << QStringLiteral("<b>bold</b> <i>");
        QTest::newRow("utf-8 default") << QByteArray("<title>Caf\xc3\xa9</title>") << QByteArray()
                                       << QStringLiteral("Caf\u00e9");
        // In ISO-8859-1 the single byte E9 is the accented letter. The same bytes without this
        // header are invalid UTF-8 and give no title, as a row further down shows.
        QTest::newRow("header charset") << QByteArray("<title>Caf\xe9</title>")
                                        << QByteArray("text/html; charset=ISO-8859-1") << QStringLiteral("Caf\u00e9");
        QTest::newRow("windows-1252 meta") << QByteArray("<meta charset=\"windows-1252\"><title>\x93Quoted\x94</title>")
                                           << QByteArray() << QStringLiteral("\u201cQuoted\u201d");
        // The older way of declaring a charset, inside the `content` attribute; it has to work as
        // well as the short form.
        QTest::newRow("http-equiv meta")
            << QByteArray("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\"><title>\xf0\xd2\xc9</title>")
            << QByteArray() << QStringLiteral("\u041f\u0440\u0438");
        // The two sources disagree on purpose: read as KOI8-R, the two bytes after "Caf" would
        // become two other letters.
        QTest::newRow("header wins over meta") << QByteArray("<meta charset=\"koi8-r\"><title>Caf\xc3\xa9</title>")
                                               << QByteArray("text/html; charset=utf-8") << QStringLiteral("Caf\u00e9");
        // Bytes that do not fit the charset give no title at all, rather than one with replacement
        // characters in it.
        QTest::newRow("invalid utf-8") << QByteArray("<title>Caf\xe9</title>") << QByteArray() << QStringLiteral("<none>");
        // A charset that is not known is treated as if none were given: UTF-8 is tried, so these
        // bytes are readable and those of the next row are not.
        QTest::newRow("unknown charset, utf-8 bytes") << QByteArray("<title>Caf\xc3\xa9</title>")
                                                      << QByteArray("text/html; charset=x-no-such") << QStringLiteral("Caf\u00e9");
        QTest::newRow("unknown charset, other bytes") << QByteArray("<title>Caf\xe9</title>")
                                                      << QByteArray("text/html; charset=x-no-such") << QStringLiteral("<none>");
        QTest::newRow("empty title") << QByteArray("<title>   </title>") << QByteArray() << QStringLiteral("<none>");
        QTest::newRow("no title") << QByteArray("<html><body>x</body></html>") << QByteArray() << QStringLiteral("<none>");
        // Without the closing tag nobody can tell where the title ends, so what is there is not
        // used.
        QTest::newRow("unclosed") << QByteArray("<title>Never closed") << QByteArray() << QStringLiteral("<none>");
        // The literal is split because a hex escape takes in every hex digit that follows, and "c"
        // is one: "\x01c" would be a single escape. The tab and the control byte each become a
        // space, while the reference &#1; stays as it is written.
        QTest::newRow("control characters") << QByteArray("<title>a\tb\x01" "c&#1;</title>") << QByteArray()
                                            << QStringLiteral("a b c&#1;");
        QTest::newRow("formula stays as written") << QByteArray("<title>=HYPERLINK(1)</title>") << QByteArray()
                                                  << QStringLiteral("=HYPERLINK(1)");
    }

    void extractsTitles()
    {
        QFETCH(QByteArray, html);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, title);
        const std::optional<QString> found = PageTitleFetcher::extractTitle(html, contentType);
        QCOMPARE(found.value_or(QStringLiteral("<none>")), title);
    }

    // 5000 letters must come back as at most 301 characters, the last of them the ellipsis U+2026,
    // which shows that something was cut.
    void longTitlesAreCut()
    {
        const QByteArray html = "<title>" + QByteArray(5000, 'a') + "</title>";
        const std::optional<QString> title = PageTitleFetcher::extractTitle(html);
        QVERIFY(title);
        QVERIFY(title->size() <= 301);
        QVERIFY(title->endsWith(QChar(0x2026)));
    }

    void fetchesOverHttp_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title"); // "<none>": no title
        // Whether an error is expected. A page that arrives without a usable title is no failure,
        // as the binary and bad charset rows show.
        QTest::addColumn<bool>("failed");

        QTest::newRow("page") << QStringLiteral("/page") << QStringLiteral("Home") << false;
        // No answer is prepared for this path below, so the title is that of the server's own page
        // for unknown paths.
        QTest::newRow("error page keeps its title") << QStringLiteral("/missing") << QStringLiteral("Not found") << false;
        QTest::newRow("one redirect") << QStringLiteral("/moved") << QStringLiteral("Home") << false;
        QTest::newRow("redirect loop") << QStringLiteral("/loop") << QStringLiteral("<none>") << true;
        QTest::newRow("binary") << QStringLiteral("/binary") << QStringLiteral("<none>") << false;
        QTest::newRow("bad charset") << QStringLiteral("/latin") << QStringLiteral("<none>") << false;
        QTest::newRow("declared charset") << QStringLiteral("/declared") << QStringLiteral("Caf\u00e9") << false;
        QTest::newRow("huge, title first") << QStringLiteral("/huge-title") << QStringLiteral("Big") << false;
        QTest::newRow("huge, no title") << QStringLiteral("/huge") << QStringLiteral("<none>") << false;
    }

    void fetchesOverHttp()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QFETCH(bool, failed);

        LoopbackHttpServer server;
        QVERIFY(server.isListening());
        server.answer(QStringLiteral("/page"), {200, "text/html", "<html><head><title>Home</title></head></html>"});
        LoopbackHttpServer::Answer moved;
        moved.status = 301;
        // An absolute address, while the loop below uses a relative one, so both forms of the
        // Location header are followed.
        moved.location = server.url(QStringLiteral("/page")).toEncoded();
        server.answer(QStringLiteral("/moved"), moved);
        LoopbackHttpServer::Answer loop;
        loop.status = 302;
        // The target is the path itself, so only the fetcher's limit ends the chain. The server
        // then sees at most the first request and one more for each redirect allowed; with a limit
        // of 5 that would be 6.
        loop.location = "/loop";
        server.answer(QStringLiteral("/loop"), loop);
        // A title inside the bytes of an image must not become a name.
        server.answer(QStringLiteral("/binary"), {200, "image/png", QByteArray("\x89PNG\r\n\x1a\n<title>x</title>", 24)});
        // The header promises UTF-8 but the byte E9 is not valid there. The next answer sends the
        // same bytes with the right charset.
        server.answer(QStringLiteral("/latin"), {200, "text/html; charset=utf-8", "<title>Caf\xe9</title>"});
        server.answer(QStringLiteral("/declared"), {200, "text/html; charset=iso-8859-1", "<title>Caf\xe9</title>"});
        LoopbackHttpServer::Answer hugeTitle{200, "text/html", "<title>Big</title>"};
        // The title is whole in the first bytes, so there is no reason to read the 64 MiB that
        // follow. The other huge page has no title and must be given up at some point, without an
        // error.
        hugeTitle.endlessBytes = 64LL * 1024 * 1024;
        server.answer(QStringLiteral("/huge-title"), hugeTitle);
        LoopbackHttpServer::Answer huge{200, "text/html", "<html>"};
        huge.endlessBytes = 64LL * 1024 * 1024;
        server.answer(QStringLiteral("/huge"), huge);

        PageTitleFetcher fetcher;
        PageTitleFetcher::Result result;
        // What the server had sent when the fetcher was done: after that it
        // only fills its own buffer until it notices the closed connection.
        qint64 sentAtCompletion = -1;
        // `sentAtCompletion` is taken inside the completion, before the helper's extra wait,
        // during which the server could still add to its count.
        fetch(fetcher, server.url(path), &result, 10000, [&] { sentAtCompletion = server.bytesSent; });
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(result.title.value_or(QStringLiteral("<none>")), title);
        // The error has to be empty in every row but the loop, so a missing title alone never
        // passes for a failure.
        QCOMPARE(!result.error.isEmpty(), failed);
        // Redirect loops stop after a few hops; huge pages are not read to the end.
        if (path == QLatin1String("/loop"))
            QVERIFY(server.requests.size() <= fetcher.limits().maxRedirects + 1);
        // Half of the 64 MiB on offer. The bound is generous, since data can sit in the buffers of
        // both ends without the fetcher having read it.
        QVERIFY2(sentAtCompletion < 32LL * 1024 * 1024, qPrintable(QString::number(sentAtCompletion)));
    }

    void slowPagesTimeOut()
    {
        LoopbackHttpServer server;
        // A byte every 100 ms keeps the connection alive; the title would be
        // whole only after a minute.
        LoopbackHttpServer::Answer slow{200, "text/html",
                                        "<html><head>" + QByteArray(600, ' ') + "<title>Slow</title></head></html>"};
        slow.chunkDelayMs = 100;
        server.answer(QStringLiteral("/slow"), slow);

        PageTitleFetcher fetcher;
        PageTitleFetcher::Limits limits;
        // Bytes arrive more often than this, so a limit that started anew with each byte would
        // never strike; it has to cover the whole answer.
        limits.timeoutMs = 600;
        fetcher.setLimits(limits);
        QElapsedTimer clock;
        clock.start();
        PageTitleFetcher::Result result;
        fetch(fetcher, server.url(QStringLiteral("/slow")), &result);
        if (QTest::currentTestFailed())
            return;
        // Running out of time is reported as an error, unlike a page that simply has no title.
        QVERIFY(!result.error.isEmpty());
        QVERIFY(!result.title);
        // Far above the 600 ms limit to allow for a slow machine, yet well below the minute the
        // whole page would take.
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    }

    // A read may end anywhere; the title is taken only once its closing
    // tag is whole.
    void titleEndSplitAcrossReads_data()
    {
        QTest::addColumn<QByteArray>("first"); // the first read
        QTest::addColumn<QByteArray>("rest");
        QTest::newRow("before >") << QByteArray("<title>Home</title") << QByteArray("></head><body>x</body>");
        QTest::newRow("capitals, before >") << QByteArray("<TITLE>Home</TITLE") << QByteArray("></HEAD>");
        // Blanks are allowed between the name and the closing bracket, so the end of the tag may
        // lie several bytes into the next read.
        QTest::newRow("mixed case, blanks") << QByteArray("<title>Home</Title  ") << QByteArray(" ></head>");
        QTest::newRow("inside the tag") << QByteArray("<title>Home</ti") << QByteArray("tle></head>");
    }
    void titleEndSplitAcrossReads()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, rest);
        LoopbackHttpServer server;
        LoopbackHttpServer::Answer split{200, "text/html", first + rest};
        // The page is cut right after `first`, and the pause of 300 ms makes the rest arrive as a
        // read of its own.
        split.chunkSize = int(first.size());
        split.chunkDelayMs = 300;
        server.answer(QStringLiteral("/split"), split);
        PageTitleFetcher fetcher;
        PageTitleFetcher::Result result;
        fetch(fetcher, server.url(QStringLiteral("/split")), &result);
        // A fetcher that stopped at the first read would hold a title without its closing tag and
        // report none.
        QCOMPARE(result.title.value_or(QStringLiteral("<none>")), QStringLiteral("Home"));
    }

    void titleEndIsFoundWhereverTheReadsEnd_data()
    {
        QTest::addColumn<QByteArray>("page");
        // Whether the page holds a complete closing tag, with its closing bracket.
        QTest::addColumn<bool>("whole");
        QTest::newRow("whole") << QByteArray("<title>a</title>") << true;
        QTest::newRow("blanks") << QByteArray("<title>a</title \n\t>") << true;
        QTest::newRow("no >") << QByteArray("<title>a</title") << false;
        QTest::newRow("blanks, no >") << QByteArray("<title>a</title  ") << false;
        // The tag name only begins with "title", so this does not end the title.
        QTest::newRow("another tag") << QByteArray("<title>a</titles>") << false;
        QTest::newRow("cut in the tag") << QByteArray("<title>a</tit") << false;
        QTest::newRow("capitals") << QByteArray("<TITLE>a</TITLE>") << true;
    }
    void titleEndIsFoundWhereverTheReadsEnd()
    {
        QFETCH(QByteArray, page);
        QFETCH(bool, whole);
        // A position of its own for this call, so the search over the whole page starts at 0 and
        // does not touch the one used below.
        qsizetype from = 0;
        QCOMPARE(PageTitleFetcher::holdsTitleEnd(page, from), whole);
        // Byte by byte, as the slowest network would bring it.
        qsizetype scan = 0;
        // The same `scan` is handed to every call, as it would be for reads that add to one page.
        // Whatever position is left in it must not lie past the start of a tag that is still
        // incomplete, or the longer prefix would miss it.
        bool found = false;
        // For the first row the end can be found only at n = 16, when the last bracket is in. In
        // the rows without an end, no prefix at all may report one.
        for (qsizetype n = 1; n <= page.size() && !found; ++n)
            found = PageTitleFetcher::holdsTitleEnd(page.left(n), scan);
        QCOMPARE(found, whole);
    }

    // Qt sends a few requests per host at once and queues the rest; the
    // time in that queue does not count against the page.
    void deadlineCountsFromTheSend()
    {
        LoopbackHttpServer server;
        LoopbackHttpServer::Answer slow{200, "text/html", "<title>Slow site</title>"};
        slow.headDelayMs = 2000;
        server.answer(QStringLiteral("/slow"), slow);
        PageTitleFetcher fetcher;
        PageTitleFetcher::Limits limits;
        // Counted from the call, the second half would be done only after about 4 s and would fail
        // at 3.5 s. Counted from the send, each page takes about 2 s and stays inside the limit.
        limits.timeoutMs = 3500; // each answer takes 2 s; the second half waits 2 s first
        fetcher.setLimits(limits);
        // Two full rounds: Qt opens six connections to a host for HTTP/1.1, so six requests go out
        // at once and six wait for them.
        constexpr int links = 12;
        QList<PageTitleFetcher::Result> results;
        for (int i = 0; i < links; ++i)
            fetcher.fetch(server.url(QStringLiteral("/slow")), [&results](const PageTitleFetcher::Result &r) { results.append(r); });
        // Waits for all twelve before looking at any, since the answers may come in any order.
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), links, 20000);
        for (const PageTitleFetcher::Result &result : std::as_const(results)) {
            QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
            QCOMPARE(result.title.value_or(QString()), QStringLiteral("Slow site"));
        }
    }

    // The wait in the queue has a limit of its own. Six of the eight requests go out at once; the
    // other two find no free connection and must end after 500 ms with an error, long before the
    // first answer at 4 s.
    void queuedRequestsHaveABoundToo()
    {
        LoopbackHttpServer server;
        LoopbackHttpServer::Answer stalled{200, "text/html", "<title>Late</title>"};
        stalled.headDelayMs = 4000;
        server.answer(QStringLiteral("/stalled"), stalled);
        PageTitleFetcher fetcher;
        PageTitleFetcher::Limits limits;
        // Long enough for an answer held back for 4 s, so the requests that were sent do not fail
        // on time.
        limits.timeoutMs = 10000;
        limits.queuedTimeoutMs = 500;
        fetcher.setLimits(limits);
        QList<PageTitleFetcher::Result> results;
        for (int i = 0; i < 8; ++i)
            fetcher.fetch(server.url(QStringLiteral("/stalled")), [&results](const PageTitleFetcher::Result &r) { results.append(r); });
        // Those that never got their turn give up at their bound, before any
        // page answers (which would bring titles, not errors).
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 2, 30000);
        for (const PageTitleFetcher::Result &result : std::as_const(results))
            QVERIFY(!result.error.isEmpty());
        // The six that were sent go on after the two have given up, and each of them still brings
        // its title.
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 8, 15000);
        QCOMPARE(std::count_if(results.cbegin(), results.cend(), [](const auto &r) { return r.title.has_value(); }), 6);
    }

    void onlyWebAddressesAreFetched_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("file") << QUrl::fromLocalFile(QStringLiteral("/etc/hostname"));
        // The scheme decides, not the host: this address is on the local machine and is refused
        // all the same.
        QTest::newRow("ftp") << QUrl(QStringLiteral("ftp://127.0.0.1/x"));
        QTest::newRow("no host") << QUrl(QStringLiteral("http:///x"));
        // This address contains a title of its own, so a fetcher that did load it would return "x"
        // and fail the check.
        QTest::newRow("data") << QUrl(QStringLiteral("data:text/html,<title>x</title>"));
    }

    void onlyWebAddressesAreFetched()
    {
        QFETCH(QUrl, url);
        PageTitleFetcher fetcher;
        PageTitleFetcher::Result result;
        // Refusing an address still calls the completion, with an error, so a caller that waits
        // for it is not left hanging.
        fetch(fetcher, url, &result);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!result.error.isEmpty());
        QVERIFY(!result.title);
    }

    void unreachableServerIsAnError()
    {
        quint16 port = 0;
        {
            QTcpServer closed;
            // Port 0 lets the system pick a free port. The server closes at the end of the block,
            // which leaves a port number where nothing listens.
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            port = closed.serverPort();
        }
        PageTitleFetcher fetcher;
        PageTitleFetcher::Result result;
        fetch(fetcher, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), &result);
        if (QTest::currentTestFailed())
            return;
        // A refused connection has to come back as an error and not as a page without a title.
        QVERIFY(!result.error.isEmpty());
    }

    void destroyedFetcherCallsNothing()
    {
        LoopbackHttpServer server;
        LoopbackHttpServer::Answer slow{200, "text/html", "<title>Slow</title>"};
        // With one byte every 50 ms the 19 bytes take nearly a second, so the fetcher is destroyed
        // while its request is still under way.
        slow.chunkDelayMs = 50;
        server.answer(QStringLiteral("/slow"), slow);
        // Declared outside the block, so it outlives the fetcher and a late completion would still
        // have a valid variable to set.
        bool called = false;
        {
            PageTitleFetcher fetcher;
            fetcher.fetch(server.url(QStringLiteral("/slow")), [&called](const PageTitleFetcher::Result &) { called = true; });
            QTest::qWait(30);
        }
        // Turns the event loop for a while after the fetcher is gone, so that a completion left
        // over from the aborted request would have its chance to run.
        QTest::qWait(200);
        QVERIFY(!called);
    }
};

VELMORA_TEST_MAIN(TestPageTitleFetcher)
#include "tst_pagetitlefetcher.moc"
