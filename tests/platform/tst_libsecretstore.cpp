// The keyring through libsecret, against a gnome-keyring daemon this test
// starts on a session bus of its own, with a keyring in its temporary home.
#include <platform/LibsecretStore.h>
#include <support/PrivateSessionBus.h>
#include <support/TestHome.h>

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <libsecret/secret.h>

using namespace std::chrono_literals;

namespace {

const QString Daemon = QStringLiteral("/usr/bin/gnome-keyring-daemon");
const QString ServiceName = QStringLiteral("org.freedesktop.secrets");

bool serviceRuns(const QString &address)
{
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("keyring-probe"));
    return bus.isConnected() && bus.interface()->isServiceRegistered(ServiceName);
}

} // namespace

class TestLibsecretStore : public QObject
{
    Q_OBJECT
private:
    velmora::test::PrivateSessionBus m_bus;
    QProcess m_daemon;

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(Daemon))
            QSKIP("gnome-keyring is not installed");
        // Its own bus: no other keyring is ever seen or touched.
        const QString why = m_bus.start();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        // The daemon keeps its keyring under this test's home (set for the
        // whole process), unlocked with a password given on its input.
        m_daemon.start(Daemon, {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"),
                                QStringLiteral("--unlock")});
        QVERIFY(m_daemon.waitForStarted(5000));
        m_daemon.write("test-keyring");
        m_daemon.closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(serviceRuns(m_bus.address()), 10000);
    }

    void cleanupTestCase()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(5000)) {
                m_daemon.kill();
                m_daemon.waitForFinished(5000);
            }
        }
        m_bus.stop();
    }

    void whatIsStoredIsFoundForItsShare()
    {
        LibsecretStore store;
        const SmbShareKey key{QStringLiteral("nas"), 1445, QStringLiteral("Media"), {}};
        const SmbCredentials ann{QStringLiteral("ann"), QStringLiteral("OFFICE"), QStringLiteral("s3cret ü")};
        QVERIFY(QCoro::waitFor(store.store(key, ann)));

        QCOMPARE(QCoro::waitFor(store.lookup(key)), std::optional<SmbCredentials>(ann));
        SmbShareKey otherCase = key;
        otherCase.share = QStringLiteral("media"); // shares compare without case
        QCOMPARE(QCoro::waitFor(store.lookup(otherCase)), std::optional<SmbCredentials>(ann));
        SmbShareKey asAnn = key;
        asAnn.user = QStringLiteral("ann");
        QCOMPARE(QCoro::waitFor(store.lookup(asAnn)), std::optional<SmbCredentials>(ann));

        SmbShareKey asBob = key;
        asBob.user = QStringLiteral("bob");
        QCOMPARE(QCoro::waitFor(store.lookup(asBob)), std::nullopt);
        SmbShareKey otherShare = key;
        otherShare.share = QStringLiteral("Archive");
        QCOMPARE(QCoro::waitFor(store.lookup(otherShare)), std::nullopt);
        SmbShareKey otherPort = key;
        otherPort.port = -1;
        QCOMPARE(QCoro::waitFor(store.lookup(otherPort)), std::nullopt);
    }

    void gvfsRememberedPasswordsAreFoundToo()
    {
        // As GVfs remembers an SMB password: the network schema, per server.
        GError *error = nullptr;
        const gboolean stored = secret_password_store_sync(
            SECRET_SCHEMA_COMPAT_NETWORK, SECRET_COLLECTION_DEFAULT, "smb password", "from-gvfs", nullptr, &error,
            "user", "carl", "domain", "WORKGROUP", "server", "files.example", "protocol", "smb", nullptr);
        QVERIFY2(stored, error ? error->message : "");

        LibsecretStore store;
        const std::optional<SmbCredentials> found =
            QCoro::waitFor(store.lookup(SmbShareKey{QStringLiteral("files.example"), -1, QStringLiteral("Docs"), {}}));
        QCOMPARE(found, std::optional<SmbCredentials>(
                            SmbCredentials{QStringLiteral("carl"), QStringLiteral("WORKGROUP"), QStringLiteral("from-gvfs")}));
        QCOMPARE(QCoro::waitFor(store.lookup(SmbShareKey{QStringLiteral("other.example"), -1, QStringLiteral("Docs"), {}})),
                 std::nullopt);
    }

    void noKeyringMeansNothingFound()
    {
        // A bound of nothing: the keyring does not answer in time.
        LibsecretStore hurried(0ms);
        QCOMPARE(QCoro::waitFor(hurried.lookup(SmbShareKey{QStringLiteral("nas"), 1445, QStringLiteral("Media"), {}})),
                 std::nullopt);
    }

    void aStoreIsNotHeldToTheLookupBound()
    {
        // A store may wait for the user to unlock the keyring: the short
        // bound of a mount's lookups does not cut it off.
        LibsecretStore hurried(0ms);
        const SmbShareKey key{QStringLiteral("slow.example"), -1, QStringLiteral("Home"), {}};
        const SmbCredentials dan{QStringLiteral("dan"), QString(), QStringLiteral("unlock-me")};
        QVERIFY(QCoro::waitFor(hurried.store(key, dan)));
        QCOMPARE(QCoro::waitFor(LibsecretStore().lookup(key)), std::optional<SmbCredentials>(dan));
    }
};

VELMORA_TEST_GUILESS_MAIN(TestLibsecretStore)
#include "tst_libsecretstore.moc"
