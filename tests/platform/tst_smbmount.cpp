// Mounting against a real Samba server on the loopback, through GVfs on a
// session bus of the test's own. Needs root (smbd serves files as their
// users) and the samba and gvfs-backends packages; skips with a message
// otherwise.
#include <platform/GioVolumeMounter.h>
#include <platform/Journal.h>
#include <support/SambaServer.h>
#include <support/TestHome.h>
#include <platform/fake/FakeSecrets.h>

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>
#include <optional>
#include <QThread>

#include <gio/gio.h>

using namespace std::chrono_literals;
using velmora::test::TestHome;
using Kind = VolumeResult::Kind;
using velmora::test::CommandLineWatch;
using velmora::test::freeLoopbackPort;

char *toString(const VolumeResult &result)
{
    return QTest::toString(QStringLiteral("%1: %2").arg(int(result.kind)).arg(result.message));
}

// A relay to the Samba server that can hold what comes in instead: a server
// that stops answering in the middle of a log-in, as a busy one does.
class HoldingRelay : public QObject
{
public:
    explicit HoldingRelay(quint16 upstream)
        : m_upstream(upstream)
    {
        connect(&m_server, &QTcpServer::newConnection, this, &HoldingRelay::accept);
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return m_server.serverPort(); }
    // While it answers true, what the client sends is not passed on.
    std::function<bool()> holding = [] { return false; };
    int held() const { return m_held; }
    // Closes every connection.
    void dropAll()
    {
        const QList<QTcpSocket *> clients = findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly);
        qDeleteAll(clients);
    }

private:
    void accept()
    {
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            client->setParent(this);
            auto *server = new QTcpSocket(client);
            server->connectToHost(QHostAddress::LocalHost, m_upstream);
            connect(client, &QTcpSocket::readyRead, server, [this, client, server] {
                const QByteArray data = client->readAll();
                if (holding()) {
                    ++m_held;
                    return;
                }
                server->write(data);
            });
            connect(server, &QTcpSocket::readyRead, client, [client, server] { client->write(server->readAll()); });
            connect(client, &QTcpSocket::disconnected, server, &QTcpSocket::disconnectFromHost);
            connect(server, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        }
    }

    QTcpServer m_server;
    quint16 m_upstream = 0;
    int m_held = 0;
};

class TestSmbMount : public QObject
{
    Q_OBJECT
private:
    velmora::test::SambaServer m_server;
    quint16 m_port = 0;
    QString m_user;
    QString m_password;
    FakeSecretStore m_secrets;
    FakeCredentialPrompt m_prompt;
    std::unique_ptr<GioVolumeMounter> m_mounter;

    QString address(const QString &share, const QString &userInfo = {}) const
    {
        return m_server.address(share, userInfo);
    }
    SmbShareKey key(const QString &share) const { return SmbShareKey{QStringLiteral("127.0.0.1"), m_port, share, {}}; }

    // The mount's own time-out ends it; should it not, the test fails with
    // that reason instead of hanging until ctest's limit.
    VolumeResult mount(const QString &address, std::chrono::milliseconds timeout = 15s)
    {
        QCoro::Task<VolumeResult> mounting = m_mounter->mount(address, timeout);
        const QDeadlineTimer bound(timeout + 120s);
        while (!mounting.isReady() && !bound.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
        if (!mounting.isReady())
            return VolumeResult::failed(VolumeResult::Kind::Failed,
                                        QStringLiteral("the mount did not end within 120 s after its time-out"));
        return QCoro::waitFor(std::move(mounting));
    }
    bool isListed(const QString &share)
    {
        const QList<MountedVolume> volumes = m_mounter->mountedVolumes().volumes;
        return std::any_of(volumes.begin(), volumes.end(),
                           [&](const MountedVolume &volume) { return volume.shareName == share; });
    }
    // GIO's volume monitor is a singleton: a thread that takes it while
    // another drops the last reference gets a monitor already disposed,
    // which never tells of a mount again (on a busy machine the watch's
    // thread and a listing did so now and then). The watch of this process
    // starts in that state: the thread has taken the monitor, and the
    // monitor is disposed before the watch becomes ready.
    void startTheWatchOnAMonitorDisposedMeanwhile()
    {
        GVolumeMonitor *first = g_volume_monitor_get();
        QCoro::Task<VolumeListing> listing = m_mounter->listVolumes(); // starts the watch's thread
        QDeadlineTimer taken(30000);
        while (G_OBJECT(first)->ref_count < 2 && !taken.hasExpired())
            QThread::msleep(5); // no event loop: the watch does not become ready meanwhile
        QVERIFY(G_OBJECT(first)->ref_count >= 2);
        g_object_run_dispose(G_OBJECT(first));
        g_object_unref(first);
        QCoro::waitFor(std::move(listing));
    }

    // The test's GVfs mounts (its own bus: all of them are the test's, on
    // the server's port or a relay's); never a mount of the machine's own.
    QList<MountedVolume> testMounts()
    {
        QList<MountedVolume> mine;
        const QList<MountedVolume> volumes = m_mounter->mountedVolumes().volumes;
        for (const MountedVolume &volume : volumes) {
            const QUrl location(volume.location);
            if (location.scheme() == QLatin1String("smb") && location.host() == QLatin1String("127.0.0.1"))
                mine.append(volume);
        }
        return mine;
    }
    // Unmounts them, and waits until the monitor no longer lists them: no
    // case starts with a share that an earlier one mounted.
    void unmountAll()
    {
        for (const MountedVolume &volume : testMounts())
            QCoro::waitFor(m_mounter->unmount(volume));
        QTRY_VERIFY_WITH_TIMEOUT(testMounts().isEmpty(), 30000);
    }
private Q_SLOTS:
    void initTestCase()
    {
        const QString why = m_server.start();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        m_user = m_server.user;
        m_password = m_server.password;
        m_port = m_server.port;

        GioVolumeMounter::Options options;
        options.secrets = &m_secrets;
        options.prompt = &m_prompt;
        options.mountInfoPath = QStringLiteral("/proc/self/mountinfo");
        // GVfs mounts are no kernel mounts: what tells of them is GIO's
        // volume monitor alone, not a mount of some other process.
        options.hearMountTable = false;
        m_mounter = std::make_unique<GioVolumeMounter>(options);
        startTheWatchOnAMonitorDisposedMeanwhile();
    }

    void cleanupTestCase()
    {
        if (m_mounter)
            unmountAll();
        m_mounter.reset();
        m_server.stop();
    }

    void init()
    {
        m_secrets.entries.clear();
        m_secrets.refuseStores = false;
        m_secrets.lookups.clear();
        m_prompt.replies.clear();
        m_prompt.requests.clear();
        m_secrets.answerAfter = 0ms;
        m_secrets.storeAnswerAfter = 0ms;
        m_prompt.answerAfter = 0ms;
        unmountAll();
        // A fresh mounter: what one case turned down is not turned down in the next.
        m_mounter = std::make_unique<GioVolumeMounter>(m_mounter->options());
    }

    void bothSharesMountWithoutAPasswordOnAnyCommandLine_data()
    {
        QTest::addColumn<QString>("way");
        // Late: the keyring and the user answer from the event loop, after
        // the server's question has returned, as a real keyring over D-Bus
        // and a person at a prompt do.
        QTest::addColumn<bool>("late");
        QTest::newRow("guest share") << QStringLiteral("guest") << false;
        QTest::newRow("password in the address") << QStringLiteral("address") << false;
        QTest::newRow("password in the keyring") << QStringLiteral("keyring") << false;
        QTest::newRow("password from the user") << QStringLiteral("prompt") << false;
        QTest::newRow("password from the user, keyring refuses it") << QStringLiteral("refused") << false;
        QTest::newRow("guest share, keyring answers late") << QStringLiteral("guest") << true;
        QTest::newRow("password in the address, keyring answers late") << QStringLiteral("address") << true;
        QTest::newRow("password in the keyring, which answers late") << QStringLiteral("keyring") << true;
        QTest::newRow("password from the user, who answers late") << QStringLiteral("prompt") << true;
    }
    void bothSharesMountWithoutAPasswordOnAnyCommandLine()
    {
        QFETCH(QString, way);
        QFETCH(bool, late);
        m_secrets.answerAfter = late ? 300ms : 0ms;
        m_secrets.storeAnswerAfter = late ? 300ms : 0ms;
        m_prompt.answerAfter = late ? 300ms : 0ms;
        CommandLineWatch watch(m_password.toUtf8());
        const SmbCredentials credentials{m_user, QString(), m_password};
        QString target = address(QStringLiteral("secure"));
        if (way == QLatin1String("guest"))
            target = address(QStringLiteral("guest"));
        else if (way == QLatin1String("address"))
            target = address(QStringLiteral("secure"), m_user + QLatin1Char(':') + m_password);
        else if (way == QLatin1String("keyring"))
            m_secrets.entries.append({key(QStringLiteral("secure")), credentials});
        else
            m_prompt.replies.append(CredentialReply{credentials, true});
        const bool asked = way == QLatin1String("prompt") || way == QLatin1String("refused");
        m_secrets.refuseStores = way == QLatin1String("refused");
        QStringList journal;
        Journal::setSink([&journal](const JournalEntry &entry) { journal << entry.message; });
        const auto restore = qScopeGuard([] { Journal::setSink({}); });

        const VolumeResult result = mount(target);
        watch.finish();
        QCOMPARE(result, VolumeResult::done());
        const QString share = way == QLatin1String("guest") ? QStringLiteral("guest") : QStringLiteral("secure");
        QVERIFY(isListed(share));
        QVERIFY(watch.samples > 1);
        QCOMPARE(watch.leaks, QStringList());

        // The user is asked only when nothing else gets in; a password the
        // user asked to remember goes to the keyring once it worked.
        QCOMPARE(m_prompt.requests.size(), asked ? 1 : 0);
        if (asked) {
            QCOMPARE(m_prompt.requests.first().share, QStringLiteral("secure"));
        }
        if (way == QLatin1String("prompt")) {
            QTRY_COMPARE(m_secrets.entries.size(), 1);
            QCOMPARE(m_secrets.entries.first().second, credentials);
        }
        if (way == QLatin1String("refused")) {
            // Not silently forgotten: the log says it will be asked again.
            QTRY_COMPARE(journal.filter(QStringLiteral("could not go into the keyring")).size(), 1);
            QVERIFY(m_secrets.entries.isEmpty());
        }
        for (const QString &line : std::as_const(journal))
            QVERIFY2(!line.contains(m_password), qPrintable(line));
    }

    // The time-out bounds the server, never a person typing: an answer
    // that comes long after the mount's time-out still mounts the share,
    // and the question was open meanwhile.
    //
    // The server must ask within the time-out: one that did not (a busy
    // machine) proves nothing either way, and the mount is made again with
    // twice the time-out, up to a bound. The answer always comes later than
    // the whole time-out after the question.
    void aPersonTypingIsNotTimedOut()
    {
        const SmbCredentials credentials{m_user, QString(), m_password};
        const QString target = address(QStringLiteral("secure"));
        std::optional<VolumeResult> result;
        for (std::chrono::milliseconds limit = 3000ms;; limit *= 2) {
            m_prompt.requests.clear();
            m_prompt.replies = {CredentialReply{credentials, false}};
            m_prompt.answerAfter = limit + 3000ms;
            result.reset();
            const auto mountIt = [&]() -> QCoro::Task<> { result = co_await m_mounter->mount(target, limit); };
            QCoro::Task<> mounting = mountIt();
            // However the case ends, its mount has ended before the next
            // case: no answer of this one reaches it.
            auto settle = qScopeGuard([&mounting] { QCoro::waitFor(std::move(mounting)); });
            QTRY_VERIFY_WITH_TIMEOUT(!m_prompt.requests.isEmpty() || result, 120000);
            if (m_prompt.requests.isEmpty()) {
                QVERIFY2(result->kind == Kind::TimedOut, qPrintable(toString(*result)));
                QVERIFY2(limit < 48000ms, "the server never asked for a password within 48 s");
                qInfo("the server did not ask within %lld ms; again with twice the time-out", qint64(limit.count()));
                continue;
            }
            // The question is open, past the time-out, and the mount waits.
            QCOMPARE(m_prompt.requests.size(), 1);
            QVERIFY(m_mounter->askingTime(target).asking);
            settle.dismiss();
            QCoro::waitFor(std::move(mounting));
            break;
        }
        QVERIFY(result);
        QCOMPARE(*result, VolumeResult::done());
        QVERIFY(isListed(QStringLiteral("secure")));
    }

    void aSlowStoreOutlivesItsMounter()
    {
        // The keyring may take its time (the user unlocks it): the password
        // the user asked to remember goes in after the mount has returned,
        // and after the mounter that asked for it is gone.
        m_secrets.storeAnswerAfter = 1500ms;
        const SmbCredentials credentials{m_user, QString(), m_password};
        m_prompt.replies.append(CredentialReply{credentials, true});
        QCOMPARE(mount(address(QStringLiteral("secure"))), VolumeResult::done());
        QCOMPARE(m_prompt.requests.size(), 1); // not mounted already by something before
        QVERIFY(m_secrets.entries.isEmpty());
        m_mounter = std::make_unique<GioVolumeMounter>(m_mounter->options());
        QTRY_COMPARE_WITH_TIMEOUT(m_secrets.entries.size(), 1, 30000);
        QCOMPARE(m_secrets.entries.first().second, credentials);
        QCOMPARE(m_secrets.entries.first().first.user, m_user);
    }

    void bothSharesStayMountedSideBySide()
    {
        m_secrets.entries.append({key(QStringLiteral("secure")), SmbCredentials{m_user, {}, m_password}});
        QCOMPARE(mount(address(QStringLiteral("guest"))), VolumeResult::done());
        QCOMPARE(mount(address(QStringLiteral("secure"))), VolumeResult::done());
        QVERIFY(isListed(QStringLiteral("guest")));
        QVERIFY(isListed(QStringLiteral("secure")));
        // Mounting a mounted share is no failure.
        QCOMPARE(mount(address(QStringLiteral("guest"))), VolumeResult::done());
    }

    void failuresAreToldApart_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<VolumeResult::Kind>("kind");
        QTest::newRow("no such share") << QStringLiteral("missing") << Kind::NoSuchShare;
        QTest::newRow("wrong password") << QStringLiteral("wrong") << Kind::AccessDenied;
        QTest::newRow("no log-in at all") << QStringLiteral("nothing") << Kind::AccessDenied;
        QTest::newRow("nobody listening") << QStringLiteral("closed") << Kind::ServerUnreachable;
        QTest::newRow("no such host") << QStringLiteral("nohost") << Kind::ServerUnreachable;
    }
    void failuresAreToldApart()
    {
        QFETCH(QString, target);
        QFETCH(VolumeResult::Kind, kind);
        QString where;
        if (target == QLatin1String("missing"))
            where = address(QStringLiteral("nosuchshare"));
        else if (target == QLatin1String("wrong"))
            where = address(QStringLiteral("secure"), m_user + QStringLiteral(":not-it"));
        else if (target == QLatin1String("nothing"))
            where = address(QStringLiteral("secure"));
        else if (target == QLatin1String("nohost"))
            where = QStringLiteral("smb://velmora-no-such-host.invalid/share");
        else
            where = QStringLiteral("smb://127.0.0.1:%1/share").arg(freeLoopbackPort());
        // Told by the answer, not by the time-out running out (which would
        // say TimedOut).
        const VolumeResult result = mount(where, 60s);
        QVERIFY2(result.kind == kind, qPrintable(toString(result)));
        QVERIFY2(!result.message.contains(QStringLiteral("not-it")), qPrintable(result.message));
        if (target == QLatin1String("nothing")) {
            QCOMPARE(m_prompt.requests.size(), 1); // asked, no answer
            // The retry that follows does not ask again.
            QCOMPARE(mount(where).kind, Kind::AccessDenied);
            QCOMPARE(m_prompt.requests.size(), 1);
        }
    }

    // The first attempt answers the log-in question, then runs out of time
    // (the server holds its answer); the retry gives the same password,
    // though the user typed it once or the keyring is slow by then, and is
    // never refused.
    void aRetryAfterATimeOutGivesTheSamePassword_data()
    {
        QTest::addColumn<bool>("fromTheUser"); // else from the keyring
        QTest::newRow("typed by the user, not remembered") << true;
        QTest::newRow("from the keyring, busy at the retry") << false;
    }
    void aRetryAfterATimeOutGivesTheSamePassword()
    {
        QFETCH(bool, fromTheUser);
        HoldingRelay relay(m_port);
        QVERIFY(relay.listen());
        // Named in the address, the user is not taken for a guest.
        const QString target = m_server.address(QStringLiteral("secure"), m_user, relay.port());
        const SmbCredentials credentials{m_user, QString(), m_password};
        if (fromTheUser)
            m_prompt.replies.append(CredentialReply{credentials, false});
        else
            m_secrets.entries.append({SmbShareKey{QStringLiteral("127.0.0.1"), relay.port(), QStringLiteral("secure"), {}},
                                      credentials});
        QStringList journal;
        Journal::setSink([&journal](const JournalEntry &entry) { journal << entry.message; });
        const auto restore = qScopeGuard([] { Journal::setSink({}); });

        // Held from the question on: the answer comes a little later.
        relay.holding = [this, fromTheUser] {
            return fromTheUser ? !m_prompt.requests.isEmpty() : !m_secrets.lookups.isEmpty();
        };
        m_prompt.answerAfter = 300ms;
        m_secrets.answerAfter = 300ms;
        const VolumeResult first = mount(target, 5s);
        QVERIFY2(first.kind == Kind::TimedOut, qPrintable(toString(first)));
        // It had answered: the hold came after the question.
        QCOMPARE(m_prompt.requests.size(), fromTheUser ? 1 : 0);
        QCOMPARE(m_secrets.lookups.size(), 1);
        QVERIFY(relay.held() > 0);

        relay.holding = [] { return false; };
        relay.dropAll();
        QTest::qWait(1000); // the pause before a retry
        if (!fromTheUser)
            m_secrets.answerAfter = 60s; // bounded by the mount's own time
        const VolumeResult retry = mount(target, 30s);
        QVERIFY2(retry.succeeded(), qPrintable(QStringLiteral("%1 (asked %2 times, the keyring %3 times)")
                                                   .arg(QString::fromUtf8(toString(retry)))
                                                   .arg(m_prompt.requests.size())
                                                   .arg(m_secrets.lookups.size())));
        QVERIFY(isListed(QStringLiteral("secure")));
        QCOMPARE(m_prompt.requests.size(), fromTheUser ? 1 : 0); // not asked again
        for (const QString &line : std::as_const(journal))
            QVERIFY2(!line.contains(m_password), qPrintable(line));
    }

    void aServerThatNeverAnswersIsGivenUpAtTheTimeOut()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QElapsedTimer elapsed;
        elapsed.start();
        const VolumeResult result =
            mount(QStringLiteral("smb://127.0.0.1:%1/share").arg(silent.serverPort()), 1500ms);
        QVERIFY2(result.kind == Kind::TimedOut, qPrintable(toString(result)));
        // Given up by the time-out, not by anything the silent server did (a
        // coarse timer may end up to 5 % early, and milliseconds are rounded).
        QVERIFY2(elapsed.elapsed() >= 1350, qPrintable(QString::number(elapsed.elapsed())));
    }

    // GVfs tells of a mount over D-Bus, through its own daemon and the bus
    // daemon: on a busy machine that takes seconds, but it comes.
    void theVolumeMonitorTellsOfMountsAndUnmounts()
    {
        int changes = 0;
        bool onTheGuiThread = true;
        QElapsedTimer sinceDone;
        qint64 latency = -1;
        m_mounter->setChangeHandler([&] {
            if (changes++ == 0 && sinceDone.isValid())
                latency = sinceDone.elapsed();
            onTheGuiThread = onTheGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        const auto forget = qScopeGuard([this] { m_mounter->setChangeHandler({}); });
        QCoro::waitFor(m_mounter->listVolumes()); // the monitor is ready
        QTest::qWait(200);

        changes = 0;
        sinceDone.invalidate();
        QCOMPARE(mount(address(QStringLiteral("guest"))), VolumeResult::done());
        sinceDone.start();
        QTRY_VERIFY_WITH_TIMEOUT(changes > 0, 30000);
        qInfo("mount told %lld ms after the mount ended (-1: before)", latency);
        const VolumeListing listing = QCoro::waitFor(m_mounter->listVolumes());
        const auto guest = std::find_if(listing.volumes.begin(), listing.volumes.end(), [](const MountedVolume &volume) {
            return volume.shareName == QLatin1String("guest");
        });
        QVERIFY(guest != listing.volumes.end());

        changes = 0;
        sinceDone.invalidate();
        QCOMPARE(QCoro::waitFor(m_mounter->unmount(*guest)), VolumeResult::done());
        sinceDone.start();
        QTRY_VERIFY_WITH_TIMEOUT(changes > 0, 30000);
        qInfo("unmount told %lld ms after the unmount ended (-1: before)", latency);
        QVERIFY(!isListed(QStringLiteral("guest")));
        QVERIFY(onTheGuiThread);
    }

    void unmountGoesThroughGio()
    {
        QCOMPARE(mount(address(QStringLiteral("guest"))), VolumeResult::done());
        const QList<MountedVolume> volumes = m_mounter->mountedVolumes().volumes;
        const auto guest = std::find_if(volumes.begin(), volumes.end(), [](const MountedVolume &volume) {
            return volume.shareName == QLatin1String("guest");
        });
        QVERIFY(guest != volumes.end());
        QCOMPARE(QCoro::waitFor(m_mounter->unmount(*guest)), VolumeResult::done());
        QTRY_VERIFY(!isListed(QStringLiteral("guest")));
    }
};

VELMORA_TEST_GUILESS_MAIN(TestSmbMount)
#include "tst_smbmount.moc"
