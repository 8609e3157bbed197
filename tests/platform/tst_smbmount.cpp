// Mounting against a real Samba server on the loopback, through GVfs on a
// session bus of the test's own. Needs root (smbd serves files as their users) and
// the samba and gvfs-backends packages; skips with a message otherwise.
#include "GioVolumeMounter.h"
#include "PrivateSessionBus.h"
#include "TestHome.h"
#include "fake/FakeSecrets.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

using namespace std::chrono_literals;
using velmora::test::TestHome;
using Kind = VolumeResult::Kind;

namespace {

const QString Smbd = QStringLiteral("/usr/sbin/smbd");
const QString Smbpasswd = QStringLiteral("/usr/bin/smbpasswd");
const QString GvfsSmb = QStringLiteral("/usr/libexec/gvfsd-smb");

} // namespace

char *toString(const VolumeResult &result)
{
    return QTest::toString(QStringLiteral("%1: %2").arg(int(result.kind)).arg(result.message));
}

namespace {

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// Watches every process's command line while mounts run: the password must
// never show up in one.
class CommandLineWatch
{
public:
    explicit CommandLineWatch(QByteArray secret)
        : m_secret(std::move(secret))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { sample(); });
        m_timer.start(5);
    }
    void sample()
    {
        ++samples;
        const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString &pid : pids) {
            QFile file(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(m_secret))
                leaks << pid;
        }
    }
    QStringList leaks;
    int samples = 0;

private:
    QByteArray m_secret;
    QTimer m_timer;
};

} // namespace

class TestSmbMount : public QObject
{
    Q_OBJECT
private:
    velmora::test::PrivateSessionBus m_bus;
    QTemporaryDir m_dir{QStringLiteral("/tmp/vsmb-XXXXXX")};
    QProcess m_smbd;
    quint16 m_port = 0;
    QString m_user;
    QString m_password;
    FakeSecretStore m_secrets;
    FakeCredentialPrompt m_prompt;
    std::unique_ptr<GioVolumeMounter> m_mounter;

    QString address(const QString &share, const QString &userInfo = {}) const
    {
        const QString at = userInfo.isEmpty() ? QString() : userInfo + QLatin1Char('@');
        return QStringLiteral("smb://") + at + QStringLiteral("127.0.0.1:%1/%2").arg(m_port).arg(share);
    }
    SmbShareKey key(const QString &share) const { return SmbShareKey{QStringLiteral("127.0.0.1"), m_port, share, {}}; }

    VolumeResult mount(const QString &address, std::chrono::milliseconds timeout = 15s)
    {
        return QCoro::waitFor(m_mounter->mount(address, timeout));
    }
    bool isListed(const QString &share)
    {
        const QList<MountedVolume> volumes = m_mounter->mountedVolumes().volumes;
        return std::any_of(volumes.begin(), volumes.end(),
                           [&](const MountedVolume &volume) { return volume.shareName == share; });
    }
    void unmountAll()
    {
        const QList<MountedVolume> volumes = m_mounter->mountedVolumes().volumes;
        for (const MountedVolume &volume : volumes) {
            if (volume.location.contains(QStringLiteral(":%1/").arg(m_port)))
                QCoro::waitFor(m_mounter->unmount(volume));
        }
    }
    void writeFile(const QString &name, const QByteArray &text)
    {
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("smbd serves files as their users and needs root; run the test as root to use it");
        if (!QFile::exists(Smbd) || !QFile::exists(Smbpasswd))
            QSKIP("the samba package is not installed (smbd, smbpasswd)");
        if (!QFile::exists(GvfsSmb))
            QSKIP("the gvfs-backends package is not installed (gvfsd-smb)");
        QVERIFY(m_dir.isValid());
        // The guest share is served as the guest account, which must get in.
        QVERIFY(QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                        | QFile::ReadOther | QFile::ExeOther));

        // GVfs (and any keyring it starts) on a bus of this test's own, with
        // this test's home.
        const QString why = m_bus.start();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));

        const passwd *account = ::getpwuid(::geteuid());
        QVERIFY(account);
        m_user = QString::fromLocal8Bit(account->pw_name);
        m_password = QStringLiteral("Vm-%1").arg(QRandomGenerator::global()->generate64(), 0, 36);
        m_port = freePort();

        for (const char *folder : {"private", "lock", "state", "cache", "pid", "ncalrpc", "guest", "secure"})
            QVERIFY(QDir(m_dir.path()).mkpath(QString::fromLatin1(folder)));
        writeFile(QStringLiteral("guest/readme.txt"), "guest\n");
        writeFile(QStringLiteral("secure/readme.txt"), "secure\n");
        const QString d = m_dir.path();
        const QString conf = QStringLiteral(
                                 "[global]\n"
                                 "interfaces = lo\n"
                                 "bind interfaces only = yes\n"
                                 "smb ports = %2\n"
                                 "private dir = %1/private\n"
                                 "lock directory = %1/lock\n"
                                 "state directory = %1/state\n"
                                 "cache directory = %1/cache\n"
                                 "pid directory = %1/pid\n"
                                 "ncalrpc dir = %1/ncalrpc\n"
                                 "log file = %1/smbd.log\n"
                                 "passdb backend = tdbsam:%1/private/passdb.tdb\n"
                                 "server role = standalone server\n"
                                 "map to guest = Bad User\n"
                                 "guest account = nobody\n"
                                 "load printers = no\n"
                                 "printcap name = /dev/null\n"
                                 "disable spoolss = yes\n"
                                 "[guest]\npath = %1/guest\nguest ok = yes\nread only = yes\n"
                                 "[secure]\npath = %1/secure\nguest ok = no\nvalid users = %3\nread only = yes\n")
                                 .arg(d)
                                 .arg(m_port)
                                 .arg(m_user);
        writeFile(QStringLiteral("smb.conf"), conf.toUtf8());
        const QString confPath = m_dir.filePath(QStringLiteral("smb.conf"));

        // The password goes to smbpasswd on its standard input only.
        QProcess passwd;
        passwd.start(Smbpasswd, {QStringLiteral("-c"), confPath, QStringLiteral("-s"), QStringLiteral("-a"), m_user});
        passwd.write((m_password + QLatin1Char('\n') + m_password + QLatin1Char('\n')).toUtf8());
        passwd.closeWriteChannel();
        QVERIFY(passwd.waitForFinished(20000));
        QCOMPARE(passwd.exitCode(), 0);

        // Its own process group, so that stopping it stops its children too.
        m_smbd.setChildProcessModifier([] { ::setpgid(0, 0); });
        m_smbd.setProcessChannelMode(QProcess::MergedChannels);
        m_smbd.start(Smbd, {QStringLiteral("-s"), confPath, QStringLiteral("-F"), QStringLiteral("--no-process-group"),
                            QStringLiteral("--debug-stdout")});
        QVERIFY2(m_smbd.waitForStarted(5000), qPrintable(m_smbd.errorString()));
        QElapsedTimer waited;
        waited.start();
        bool listening = false;
        while (!listening && waited.elapsed() < 15000 && m_smbd.state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            listening = probe.waitForConnected(200);
            if (!listening)
                QTest::qWait(100);
        }
        QVERIFY2(listening, m_smbd.readAll().constData());

        GioVolumeMounter::Options options;
        options.secrets = &m_secrets;
        options.prompt = &m_prompt;
        options.mountInfoPath = QStringLiteral("/proc/self/mountinfo");
        m_mounter = std::make_unique<GioVolumeMounter>(options);
    }

    void cleanupTestCase()
    {
        if (m_mounter)
            unmountAll();
        if (m_smbd.state() != QProcess::NotRunning) {
            const pid_t group = pid_t(m_smbd.processId());
            ::kill(-group, SIGTERM);
            if (!m_smbd.waitForFinished(5000)) {
                ::kill(-group, SIGKILL);
                m_smbd.waitForFinished(5000);
            }
            ::kill(-group, SIGKILL); // children that outlived the parent
        }
        m_mounter.reset();
        m_bus.stop();
    }

    void init()
    {
        m_secrets.entries.clear();
        m_secrets.lookups.clear();
        m_prompt.replies.clear();
        m_prompt.requests.clear();
        unmountAll();
        // A fresh mounter: what one case turned down is not turned down in the next.
        m_mounter = std::make_unique<GioVolumeMounter>(m_mounter->options());
    }

    void bothSharesMountWithoutAPasswordOnAnyCommandLine_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("guest share") << QStringLiteral("guest");
        QTest::newRow("password in the address") << QStringLiteral("address");
        QTest::newRow("password in the keyring") << QStringLiteral("keyring");
        QTest::newRow("password from the user") << QStringLiteral("prompt");
    }
    void bothSharesMountWithoutAPasswordOnAnyCommandLine()
    {
        QFETCH(QString, way);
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

        const VolumeResult result = mount(target);
        watch.sample();
        QCOMPARE(result, VolumeResult::done());
        const QString share = way == QLatin1String("guest") ? QStringLiteral("guest") : QStringLiteral("secure");
        QVERIFY(isListed(share));
        QVERIFY(watch.samples > 1);
        QCOMPARE(watch.leaks, QStringList());

        // The user is asked only when nothing else gets in; a password the
        // user asked to remember goes to the keyring once it worked.
        QCOMPARE(m_prompt.requests.size(), way == QLatin1String("prompt") ? 1 : 0);
        if (way == QLatin1String("prompt")) {
            QCOMPARE(m_prompt.requests.first().share, QStringLiteral("secure"));
            QVERIFY(m_prompt.requests.first().timeout <= 15000ms);
            QTRY_COMPARE(m_secrets.entries.size(), 1);
            QCOMPARE(m_secrets.entries.first().second, credentials);
        }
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
            where = QStringLiteral("smb://127.0.0.1:%1/share").arg(freePort());
        QElapsedTimer elapsed;
        elapsed.start();
        const VolumeResult result = mount(where);
        QVERIFY2(result.kind == kind, qPrintable(toString(result)));
        QVERIFY2(elapsed.elapsed() < 5000, qPrintable(QString::number(elapsed.elapsed())));
        QVERIFY2(!result.message.contains(QStringLiteral("not-it")), qPrintable(result.message));
        if (target == QLatin1String("nothing")) {
            QCOMPARE(m_prompt.requests.size(), 1); // asked, no answer
            // The retry that follows does not ask again.
            QCOMPARE(mount(where).kind, Kind::AccessDenied);
            QCOMPARE(m_prompt.requests.size(), 1);
        }
    }

    void aServerThatNeverAnswersIsGivenUpAtTheTimeOut()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QElapsedTimer elapsed;
        elapsed.start();
        const VolumeResult result =
            mount(QStringLiteral("smb://127.0.0.1:%1/share").arg(silent.serverPort()), 1500ms);
        QCOMPARE(result.kind, Kind::TimedOut);
        QVERIFY(elapsed.elapsed() < 4000);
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
