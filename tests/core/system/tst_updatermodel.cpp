/*
 * Drives UpdaterModel and its SoftwareUpdater through real HTTP requests to small servers on the
 * loopback address. model() wires a feed, fresh settings and version 1.0.0 into a model; run()
 * waits for one check, whose outcome is then compared on three sides: the returned result, the
 * state the delegate shows and the requests the server saw. FeedServer answers properly, while
 * BadFeedServer misbehaves on its first connection to exercise the size and time limits. Other
 * tests cover which kinds of check a login launch permits, the schedule, unusable feed URLs and
 * the stored options. The servers live in the test's own thread, so they answer only while an
 * event loop runs.
 */
#include <support/StoreLogCapture.h>
#include <support/TestHome.h>
#include <core/Settings.h>

#include <platform/HttpUpdateFeed.h>
#include <platform/Journal.h>
#include <core/system/SoftwareUpdater.h>
#include <core/system/UpdateDelegate.h>
#include <core/system/UpdaterModel.h>
#include <platform/UserDefaults.h>

#include <QElapsedTimer>
#include <QMutex>
#include <QTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// A tiny HTTP server on 127.0.0.1 that answers every GET with one response.
class FeedServer : public QObject
{
public:
    FeedServer()
    {
        // Port 0 lets the system pick a free one, which url() reads back, so parallel runs do not
        // collide.
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
    }
    QUrl url(const QString &path = QStringLiteral("/appcast.xml")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

    // Both are read when a request is answered, so a test may set them after constructing the
    // server, as long as it does so before the check.
    int status = 200;
    QByteArray body;
    QStringList requests;

private:
    // Collects the request per socket, since readyRead may deliver it in pieces, and replies only
    // when the blank line that ends the headers has arrived.
    void serve(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        // Keeps just the request line, such as "GET /appcast.xml HTTP/1.1", which tests compare or
        // count.
        requests << QString::fromLatin1(buffer.left(buffer.indexOf("\r\n")));
        const QByteArray reason = status == 200 ? "OK" : "Not Found";
        socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
                      + "\r\nContent-Type: application/rss+xml\r\nConnection: close\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // The socket still sends what is queued before it closes, so the body is not cut off.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// A server that misbehaves: a body without end, or one byte now and then.
class BadFeedServer : public QObject
{
public:
    // Endless aims at the size limit of the feed and Trickle at its overall deadline.
    enum class Mode { Endless, Trickle };
    explicit BadFeedServer(Mode mode)
        : m_mode(mode)
    {
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { start(socket); });
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(m_server.serverPort())); }
    // Counts bytes handed to the socket, not bytes the client has received.
    qint64 sent = 0;
    int connections = 0;
    // The proper feed that every connection after the first receives.
    QByteArray laterBody;

private:
    // Replies on the first data from a client without parsing the request. The property marks the
    // socket as served, so a request that arrives in two parts neither starts a second timer nor
    // counts as a second connection.
    void start(QTcpSocket *socket)
    {
        socket->readAll();
        if (socket->property("started").toBool())
            return;
        socket->setProperty("started", true);
        if (++connections > 1) { // later checks find a good server
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: "
                          + QByteArray::number(laterBody.size()) + "\r\n\r\n" + laterBody);
            socket->disconnectFromHost();
            return;
        }
        // Without a Content-Length the end of the body is marked only by the connection closing,
        // which this server never does. The client cannot know the size in advance and has to
        // apply its limits while reading.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\nConnection: close\r\n\r\n<rss>");
        // As a child of the socket, the timer goes away together with it.
        auto *timer = new QTimer(socket);
        const bool endless = m_mode == Mode::Endless;
        connect(timer, &QTimer::timeout, socket, [this, socket, endless] {
            if (socket->state() != QAbstractSocket::ConnectedState)
                return;
            // Endless: as fast as the client takes it, never more than 1 MiB queued.
            const QByteArray chunk = endless ? QByteArray(64 * 1024, 'x') : QByteArray("x");
            // Once 1 MiB is waiting, ticks add nothing until the client reads on; without this
            // test the queue would grow without bound. Trickle sends too little to need it.
            if (!endless || socket->bytesToWrite() < 1024 * 1024) {
                socket->write(chunk);
                sent += chunk.size();
            }
        });
        // With one byte every 400 ms, a deadline of 1500 ms passes after about three bytes, at
        // 400, 800 and 1200 ms.
        timer->start(endless ? 1 : 400);
    }

    Mode m_mode;
    QTcpServer m_server;
};

// Builds a feed with a single item in the Sparkle appcast format. The version goes into the title,
// the link and the sparkle:version attribute, so a test can recognise the item by any of them.
QByteArray feedWith(const QByteArray &version)
{
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" "
           "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
           "<item><title>Velmora " + version + "</title><link>https://example.org/releases/" + version + "</link>"
           "<enclosure url=\"https://example.org/velmora.tar.gz\" sparkle:version=\"" + version
        + "\" length=\"10\"/></item></channel></rss>";
}

} // namespace

class TestUpdaterModel : public QObject
{
    Q_OBJECT

private:
    StoreLogCapture m_log;
    std::unique_ptr<UserDefaults> m_defaults;

    // The options take the settings as a plain pointer, so m_defaults must outlive the model. That
    // holds because tests keep the model in a local variable and init() replaces the settings only
    // between tests.
    std::unique_ptr<UpdaterModel> model(const QString &feedUrl, bool loginLaunch)
    {
        UpdaterModel::Options options;
        options.feed = std::make_unique<HttpUpdateFeed>();
        options.defaults = m_defaults.get();
        options.feedUrl = feedUrl;
        options.currentVersion = QStringLiteral("1.0.0");
        options.loginLaunch = loginLaunch;
        return std::make_unique<UpdaterModel>(std::move(options));
    }
    // Runs the event loop until the check is done, which also lets the local server answer.
    static UpdateCheckResult run(SoftwareUpdater *updater, UpdateCheckKind kind)
    {
        return QCoro::waitFor(updater->check(kind));
    }
    bool logged(const QString &part) const { return !m_log.matching(part).isEmpty(); }

private Q_SLOTS:
    void init()
    {
        // A new file for each run keeps a stored check time, interval or automatic setting from
        // reaching the next test.
        static int round = 0;
        m_defaults = std::make_unique<UserDefaults>(velmora::test::TestHome::path()
                                                    + QStringLiteral("/updater-%1.conf").arg(++round));
        m_log.clear();
    }

    void userCheckFindsAnUpdateOverHttp()
    {
        FeedServer server;
        server.body = feedWith("1.2.0");
        auto m = model(server.url().toString(), false);
        QVERIFY(m->updater());
        QVERIFY(m->canCheckForUpdates());
        // The spies are connected before the check starts, since the change to busy would
        // otherwise be missed.
        QSignalSpy available(m.get(), &UpdaterModel::updateAvailableChanged);
        QSignalSpy canCheck(m.get(), &UpdaterModel::canCheckForUpdatesChanged);

        const UpdateCheckResult result = run(m->updater(), UpdateCheckKind::UserInitiated);
        QCOMPARE(result.kind, UpdateCheckResult::Kind::UpdateFound);
        // The complete list is compared, so a second request for the same check would fail too.
        QCOMPARE(server.requests, QStringList{QStringLiteral("GET /appcast.xml HTTP/1.1")});
        QVERIFY(m->updateAvailable());
        QCOMPARE(available.count(), 1);
        QCOMPARE(m->updateDelegate()->updateStatus(), UpdateStatus::found(QStringLiteral("1.2.0")));
        QVERIFY(m->foundUpdate());
        // A copy, because foundUpdate() is empty once extraction starts, while updateExtracted()
        // further down still needs the item.
        const AppcastItem found = *m->foundUpdate();
        QCOMPARE(found.link, QUrl(QStringLiteral("https://example.org/releases/1.2.0")));
        // Busy while the feed was read, ready again afterwards.
        QCOMPARE(canCheck.count(), 2);
        QCOMPARE(canCheck.at(0).at(0).toBool(), false);
        QVERIFY(m->canCheckForUpdates());
        QVERIFY(m->updater()->lastCheckTime().isValid());

        // A download would take the found state away again.
        m->updateDelegate()->downloadStarting();
        // From here the delegate's calls are made by hand, in the order of a real installation:
        // download, extraction, extracted. No file is fetched; only the state changes are of
        // interest.
        QVERIFY(!m->updateAvailable());
        QCOMPARE(m->updateDelegate()->updateStatus(), UpdateStatus::downloading());
        QCOMPARE(m->updateDelegate()->updateProgress(), 0.0);
        m->updateDelegate()->extractionStarting();
        QCOMPARE(m->updateDelegate()->updateStatus(), UpdateStatus::installing());
        QVERIFY(!m->foundUpdate());
        m->updateDelegate()->updateExtracted(found);
        QCOMPARE(m->updateDelegate()->updateProgress(), 1.0);
    }

    // Each row gives the HTTP status, the body and the start of the message shown. With 1.0.0
    // installed, both 1.0.0 and 0.9 count as up to date; the 404 tests the transport and the
    // unclosed XML the parser.
    void noUpdateAndBrokenFeedsAreFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("up to date") << 200 << feedWith("1.0.0") << QStringLiteral("You're up to date");
        QTest::newRow("older") << 200 << feedWith("0.9") << QStringLiteral("You're up to date");
        QTest::newRow("missing") << 404 << QByteArray("gone") << QStringLiteral("The update feed could not be read");
        QTest::newRow("garbage") << 200 << QByteArray("<rss><item>") << QStringLiteral("Update feed is not readable");
    }
    void noUpdateAndBrokenFeedsAreFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        FeedServer server;
        server.status = status;
        server.body = body;
        auto m = model(server.url().toString(), false);
        run(m->updater(), UpdateCheckKind::UserInitiated);
        // Finding nothing newer is shown to the user as Failed as well, although the check itself
        // returns NoUpdate, as userLaunchAllowsEveryCheck shows.
        QCOMPARE(m->updateDelegate()->updateStatus().kind, UpdateStatus::Kind::Failed);
        // Only the start is compared, which leaves room for details after it.
        QVERIFY2(m->updateDelegate()->updateStatus().error.startsWith(error),
                 qPrintable(m->updateDelegate()->updateStatus().error));
        QVERIFY(!m->updateAvailable());
        QVERIFY(m->canCheckForUpdates());
    }

    void loginLaunchRefusesChecksTheUserDidNotStart()
    {
        FeedServer server;
        server.body = feedWith("1.2.0");
        auto m = model(server.url().toString(), true);
        QVERIFY(!m->updateDelegate()->shouldAskForAutomaticChecks());
        // Both kinds that the user does not start are turned away with the same code and text,
        // before any request goes out.
        for (UpdateCheckKind kind : {UpdateCheckKind::Background, UpdateCheckKind::Information}) {
            const UpdateCheckResult refused = run(m->updater(), kind);
            QCOMPARE(refused.kind, UpdateCheckResult::Kind::Refused);
            QCOMPARE(refused.error.code, 1001);
            QCOMPARE(refused.error.description, QStringLiteral("Update checks are disabled during login"));
        }
        QVERIFY(server.requests.isEmpty());
        // A refusal must not surface as an error, so the status stays idle.
        QCOMPARE(m->updateDelegate()->updateStatus(), UpdateStatus::idle());

        // The same model still accepts a check the user asks for, so the launch mode blocks by
        // kind and does not switch the updater off.
        QCOMPARE(run(m->updater(), UpdateCheckKind::UserInitiated).kind, UpdateCheckResult::Kind::UpdateFound);
        QCOMPARE(server.requests.size(), 1);
    }

    // An endless body is cut off at the size limit, a trickling one at the
    // deadline; either way the check ends and the next one works.
    void badServersCannotHoldAChecker_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("error");
        // 256 * 1024 = 262144 bytes and 1500 ms = 1.5 seconds: the texts repeat the limits given
        // to HttpUpdateFeed below and must change with them.
        QTest::newRow("endless body") << int(BadFeedServer::Mode::Endless) << QStringLiteral("larger than 262144 bytes");
        QTest::newRow("a byte now and then") << int(BadFeedServer::Mode::Trickle)
                                             << QStringLiteral("did not arrive within 1.5 seconds");
    }
    void badServersCannotHoldAChecker()
    {
        QFETCH(int, mode);
        QFETCH(QString, error);
        BadFeedServer bad{BadFeedServer::Mode(mode)};
        // Served from the second connection on, so the follow-up check has an update to find.
        bad.laterBody = feedWith("1.2.0");
        UpdaterModel::Options options;
        options.defaults = m_defaults.get();
        options.feedUrl = bad.url().toString();
        options.currentVersion = QStringLiteral("1.0.0");
        options.loginLaunch = false;
        // Idle time-out longer than the pauses of the trickle: only the deadline can end it.
        options.feed = std::make_unique<HttpUpdateFeed>(std::chrono::seconds(5), std::chrono::milliseconds(1500), 256 * 1024);
        UpdaterModel m(std::move(options));

        QElapsedTimer clock;
        clock.start();
        const UpdateCheckResult result = run(m.updater(), UpdateCheckKind::UserInitiated);
        // Both servers would go on for ever.
        QVERIFY2(clock.elapsed() < 30000, QByteArray::number(clock.elapsed()));
        QCOMPARE(result.kind, UpdateCheckResult::Kind::Failed);
        QVERIFY2(result.error.description.contains(error), qPrintable(result.error.description));
        // The limit is 256 KiB, but the server may have up to about 1 MiB queued and the system
        // buffers more, so the bound is loose. It only has to show that the client stopped
        // reading.
        QVERIFY(bad.sent < 16 * 1024 * 1024);
        QVERIFY(m.canCheckForUpdates());

        // The checker is free again: the next check is made, and succeeds.
        const UpdateCheckResult next = run(m.updater(), UpdateCheckKind::UserInitiated);
        QCOMPARE(next.kind, UpdateCheckResult::Kind::UpdateFound);
        // One connection for each check, so the failed one was not silently retried.
        QCOMPARE(bad.connections, 2);
    }

    void userLaunchAllowsEveryCheck()
    {
        FeedServer server;
        server.body = feedWith("1.0.0");
        auto m = model(server.url().toString(), false);
        QVERIFY(m->updateDelegate()->shouldAskForAutomaticChecks());
        // The counterpart to the login launch: the same Background kind now reaches the server and
        // gets an ordinary answer.
        QCOMPARE(run(m->updater(), UpdateCheckKind::Background).kind, UpdateCheckResult::Kind::NoUpdate);
        QCOMPARE(server.requests.size(), 1);
    }

    void scheduledCheckRunsWhenDue_data()
    {
        QTest::addColumn<bool>("loginLaunch");
        QTest::addColumn<int>("requests");
        QTest::newRow("user") << false << 1;
        QTest::newRow("login") << true << 0;
    }
    // Nothing here calls check(): the model's own schedule has to start it once the event loop
    // runs inside wait().
    void scheduledCheckRunsWhenDue()
    {
        QFETCH(bool, loginLaunch);
        QFETCH(int, requests);
        FeedServer server;
        server.body = feedWith("1.2.0");
        m_defaults->setValue(QString(Settings::updaterAutomaticChecks.key), true);
        // The interval defaults to 86400 seconds, one day, so a last check two days ago is
        // overdue. Both values are stored before the model is created.
        m_defaults->setValue(QString(Settings::updaterLastCheckTime.key),
                             QDateTime::currentDateTimeUtc().addDays(-2).toString(Qt::ISODateWithMs));
        auto m = model(server.url().toString(), loginLaunch);
        QSignalSpy finished(m->updater(), &SoftwareUpdater::checkFinished);
        // checkFinished is expected in both rows: after a login launch the check is refused, yet
        // it still reports its end, with 0 requests.
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.at(0).at(0).value<UpdateCheckKind>(), UpdateCheckKind::Background);
        QCOMPARE(server.requests.size(), requests);
        QCOMPARE(m->updateAvailable(), !loginLaunch);
        // The next scheduled check waits a whole interval, refused or not.
        QVERIFY(!finished.wait(300));
        QCOMPARE(finished.size(), 1);
    }

    void withoutAFeedThereIsNoUpdater()
    {
        auto m = model(QString(), false);
        QCOMPARE(m->updater(), nullptr);
        QVERIFY(!m->canCheckForUpdates());
        // The delegate exists even without an updater, so code that shows the update state need
        // not handle its absence.
        QVERIFY(m->updateDelegate());
    }

    void onlyWebFeedsStart_data()
    {
        QTest::addColumn<bool>("automaticChecks");
        QTest::newRow("automatic checks on") << true;
        QTest::newRow("automatic checks off") << false;
    }
    // A file URL is rejected in either mode, but at different moments. With automatic checks on,
    // the updater fails to start, is dropped and the reason is logged; with them off it is kept,
    // and the failure appears when the user asks for a check.
    void onlyWebFeedsStart()
    {
        QFETCH(bool, automaticChecks);
        m_defaults->setValue(QString(Settings::updaterAutomaticChecks.key), automaticChecks);
        auto m = model(QStringLiteral("file:///etc/passwd"), false);
        QVERIFY(!m->canCheckForUpdates());
        if (automaticChecks) {
            QCOMPARE(m->updater(), nullptr);
            QVERIFY(logged(QStringLiteral("Failed to initialize the updater: ")));
        } else {
            QVERIFY(m->updater());
            QCOMPARE(run(m->updater(), UpdateCheckKind::UserInitiated).kind, UpdateCheckResult::Kind::Failed);
        }
    }

    void optionsLiveInTheSettings()
    {
        FeedServer server;
        auto m = model(server.url().toString(), false);
        SoftwareUpdater *updater = m->updater();
        QCOMPARE(updater->updateCheckInterval(), 86400.0);
        updater->setUpdateCheckInterval(604800);
        updater->setAutomaticallyDownloadsUpdates(true);
        updater->setAutomaticallyChecksForUpdates(true);
        // Read through the settings object and not the updater, which shows that the setter really
        // stored 604800 seconds, seven days.
        QCOMPARE(m_defaults->doubleValue(QString(Settings::updaterCheckInterval.key)), 604800.0);
        QVERIFY(updater->automaticallyDownloadsUpdates());
        QVERIFY(updater->automaticallyChecksForUpdates());
        // Values below the minimum are raised instead of rejected: 1 becomes 60 seconds.
        updater->setUpdateCheckInterval(1); // too often for anyone's server
        QCOMPARE(updater->updateCheckInterval(), 60.0);
    }
};

VELMORA_TEST_GUILESS_MAIN(TestUpdaterModel)
#include "tst_updatermodel.moc"
