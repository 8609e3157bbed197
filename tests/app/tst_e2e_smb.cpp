// A real login with network shares: Brisvane starts Velmora, as the autostart
// entry does, in a session bus shared with GVfs, against a Samba server on
// the loopback (the standard port 445 and another one). The set holds a
// guest share, a share of another account and a share that does not exist;
// the password of the other account is in the keyring, or only in the
// stored address (as an earlier version kept it), with and without a Secret
// Service on the bus. What the user sees: both good shares mounted and
// readable, the missing one failing as "no such share", the run not held
// up, and the password on no command line, in no log, settings or sets file.

#include <support/VelmoraProcesses.h>
#include <support/VelmoraSettings.h>
#include <support/PrivateDisplay.h>
#include <support/PrivateKeyring.h>
#include "PrivatePrefix.h"
#include <support/PrivateSessionBus.h>
#include <support/SambaServer.h>
#include <support/TestHome.h>

#include <core/JsonCoding.h>
#include <core/LoginModel.h>
#include <core/LoginsStore.h>
#include <platform/UserDefaults.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <unistd.h>

using velmora::test::CommandLineWatch;
using velmora::test::SambaServer;
using velmora::test::TestHome;

namespace {

enum class Secrets {
    InKeyring,      // a Secret Service runs and holds the password
    AddressKeyring, // a Secret Service runs; the password is only in the address
    AddressOnly,    // no Secret Service can be reached; the password is only in the address
};

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The processes whose environment names `needle` (a bus's socket).
QList<pid_t> processesWith(const QByteArray &needle)
{
    QList<pid_t> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const pid_t pid = entry.toInt(&ok);
        if (!ok || pid == ::getpid())
            continue;
        if (readAll(QStringLiteral("/proc/%1/environ").arg(entry)).contains(needle))
            found.append(pid);
    }
    return found;
}

QString commandOf(pid_t pid)
{
    QByteArray line = readAll(QStringLiteral("/proc/%1/cmdline").arg(pid));
    line.replace('\0', ' ');
    return QString::fromLocal8Bit(line.trimmed());
}

} // namespace

class TestE2eSmb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void bothSharesMountAtLogin_data();
    void bothSharesMountAtLogin();

private:
    QString gio(const QProcessEnvironment &env, const QStringList &arguments, int *exitCode = nullptr) const;

    velmora::test::PrivateDisplay m_xvfb;
    std::unique_ptr<SambaServer> m_server;
    quint16 m_otherPort = 0;
    QString m_no445;
    QString m_brisvane;
    QString m_velmora;
    QString m_currentHome;
};

void TestE2eSmb::initTestCase()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        QSKIP("Xvfb is not installed");
    if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty())
        QSKIP("needs gnome-keyring, libsecret-tools and libglib2.0-bin");
    if (!velmora::test::velmoraIsBuilt(TestHome::buildDir(), true))
        QSKIP("velmora and brisvane are not built");

    // One server on both ports; each login has a session bus (and GVfs) of its own.
    m_otherPort = velmora::test::freeLoopbackPort();
    m_server = std::make_unique<SambaServer>();
    QString why = m_server->start({QList<quint16>{445, m_otherPort}, false});
    if (why.contains(QStringLiteral("port 445"))) {
        // Not this machine's to give (another server holds it): the other port only.
        m_no445 = why;
        m_server = std::make_unique<SambaServer>();
        why = m_server->start({QList<quint16>{m_otherPort}, false});
    }
    if (!why.isEmpty())
        QSKIP(qPrintable(why));

    const QString prefix = TestHome::path() + QStringLiteral("/prefix");
    QVERIFY(velmora::test::makePrivatePrefix(TestHome::buildDir(), prefix));
    m_velmora = prefix + QStringLiteral("/bin/velmora");
    m_brisvane = prefix + QStringLiteral("/libexec/velmora/brisvane");
    const QString displayError = m_xvfb.start(xvfb);
    QVERIFY2(displayError.isEmpty(), qPrintable(displayError));
}

void TestE2eSmb::cleanupTestCase()
{
    m_xvfb.stop();
    if (!m_server)
        return;
    const QByteArray config = m_server->configPath().toLocal8Bit();
    m_server->stop();
    // No smbd of this test is left behind.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&config] {
            const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QString &entry : entries) {
                if (readAll(QStringLiteral("/proc/%1/cmdline").arg(entry)).contains(config))
                    return false;
            }
            return true;
        }(),
        5000);
}

void TestE2eSmb::cleanup()
{
    if (QTest::currentTestFailed())
        velmora::test::printVelmoraOutput(m_currentHome);
    if (QTest::currentTestFailed() && m_server)
        qWarning().noquote() << "smbd:\n" << m_server->output().right(4000);
}

QString TestE2eSmb::gio(const QProcessEnvironment &env, const QStringList &arguments, int *exitCode) const
{
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.start(QStringLiteral("gio"), arguments);
    const bool finished = tool.waitForFinished(15000);
    if (!finished)
        tool.kill();
    if (exitCode)
        *exitCode = finished && tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    const QString errors = QString::fromUtf8(tool.readAllStandardError()).trimmed();
    if (!errors.isEmpty())
        qInfo().noquote() << "gio" << arguments.join(QLatin1Char(' ')) << "said:" << errors;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

void TestE2eSmb::bothSharesMountAtLogin_data()
{
    QTest::addColumn<bool>("standardPort");
    QTest::addColumn<int>("secrets");
    QTest::newRow("port 445, password in the keyring") << true << int(Secrets::InKeyring);
    QTest::newRow("port 445, password only in the address, no Secret Service") << true << int(Secrets::AddressOnly);
    QTest::newRow("other port, password only in the address, keyring running")
        << false << int(Secrets::AddressKeyring);
    QTest::newRow("other port, password only in the address, no Secret Service")
        << false << int(Secrets::AddressOnly);
}

void TestE2eSmb::bothSharesMountAtLogin()
{
    QFETCH(bool, standardPort);
    QFETCH(int, secrets);
    const Secrets mode = Secrets(secrets);
    if (standardPort && !m_no445.isEmpty())
        QSKIP(qPrintable(QStringLiteral("port 445 cannot be served here: ") + m_no445));
    const quint16 port = standardPort ? 445 : m_otherPort;
    const QString password = m_server->password;
    const QString user = m_server->user;
    CommandLineWatch watch(password.toUtf8());

    static int run = 0;
    const QString home = velmora::test::makeVelmoraHome(QStringLiteral("e2e-smb-%1").arg(++run));
    m_currentHome = home;

    // A session bus that activates GVfs and nothing else: no Secret Service
    // unless the test starts one.
    velmora::test::PrivateSessionBus bus;
    // GVfs speaks for the server here: at the server's priority, so that a
    // busy machine does not make each mount outlast its time-out (whose
    // retry after a cancelled attempt is then refused by the SMB client).
    bus.setNice(SambaServer::kServerNice);
    const QString busWhy = bus.start({QStringLiteral("org.gtk.vfs.")});
    QVERIFY2(busWhy.isEmpty(), qPrintable(busWhy));
    const QByteArray busSocket = bus.address().section(QLatin1Char(','), 0, 0).toUtf8();
    const QProcessEnvironment env = velmora::test::velmoraEnvironment(home, m_xvfb.name(), bus.address());

    velmora::test::PrivateKeyring keyring(3000);
    if (mode != Secrets::AddressOnly) {
        const QString keyringWhy = keyring.start(env, bus.address(), 5000, 10000);
        QVERIFY2(keyringWhy.isEmpty(), qPrintable(keyringWhy));
    }
    const QStringList secretAttributes{QStringLiteral("xdg:schema"), QStringLiteral("fr.dovrekin.velmora.SmbPassword"),
                                       QStringLiteral("server"), QStringLiteral("127.0.0.1"),
                                       QStringLiteral("share"), QStringLiteral("secure")};
    if (mode == Secrets::InKeyring) {
        // As Velmora keeps it; GVfs does not read this entry, so the mount
        // asks Velmora, which answers after the keyring does.
        QProcess store;
        store.setProcessEnvironment(env);
        store.start(QStringLiteral("secret-tool"),
                    QStringList{QStringLiteral("store"), QStringLiteral("--label=Velmora test share")} + secretAttributes
                        + QStringList{QStringLiteral("user"), user, QStringLiteral("domain"), QString(),
                                      QStringLiteral("port"), QString::number(standardPort ? 0 : port)});
        QVERIFY(store.waitForStarted(5000));
        store.write(password.toUtf8()); // never an argument
        store.closeWriteChannel();
        QVERIFY(store.waitForFinished(10000));
        QCOMPARE(store.exitCode(), 0);
    }

    // The set: the guest share, the other account's share, a share that is
    // not there, and a script after them that tells when the run reached it.
    const QString record = home + QStringLiteral("/record.txt");
    const QString script = home + QStringLiteral("/after-volumes.sh");
    QVERIFY(velmora::test::writeExecutable(script, QStringLiteral("#!/bin/sh\necho reached >> '%1'\n").arg(record).toUtf8()));
    const auto volume = [](const QString &name, const QString &address) {
        LoginItem item;
        item.kind = LoginItemKind::Volume;
        item.name = name;
        item.path = address;
        return item;
    };
    const QString userInfo = mode == Secrets::InKeyring ? user : user + QLatin1Char(':') + password;
    LoginSet set;
    set.name = QStringLiteral("Office");
    // Named by the user, not after their shares.
    set.loginItems = {volume(QStringLiteral("Team files"), m_server->address(QStringLiteral("guest"), {}, port)),
                      volume(QStringLiteral("My things"), m_server->address(QStringLiteral("secure"), userInfo, port)),
                      volume(QStringLiteral("Old share"), m_server->address(QStringLiteral("nosuchshare"), {}, port))};
    LoginItem after;
    after.kind = LoginItemKind::Script;
    after.name = QStringLiteral("After volumes");
    after.path = script;
    set.loginItems.append(after);
    // Keeps the run, and so Velmora, going for a while: the missing share's
    // answer may take seconds on a busy machine, and is checked below.
    LoginItem late;
    late.kind = LoginItemKind::Script;
    late.path = script;
    late.name = QStringLiteral("Late item");
    late.delay = 8;
    set.loginItems.append(late);
    const QString settings = velmora::test::settingsFile(home);
    {
        const std::optional<QByteArray> bytes = JsonCoding::encode(QList<LoginSet>{set});
        QVERIFY(bytes);
        velmora::test::writeSettings(home, {{QStringLiteral("_setsKey"), *bytes},
                                            {QStringLiteral("_selectedSetIdx"), 1},
                                            {QStringLiteral("_initialDelay"), 2},
                                            {QStringLiteral("_loginSpeed"), 20},
                                            {QStringLiteral("_showMenuBarExtra"), false},
                                            {QStringLiteral("_showShellOutputInEditor"), false}});
    }

    // Log in: Brisvane starts Velmora and leaves.
    QProcess brisvane;
    velmora::test::startWithOutput(brisvane, m_brisvane, env, home);
    QTRY_VERIFY_WITH_TIMEOUT(brisvane.state() == QProcess::NotRunning, 10000);
    QCOMPARE(brisvane.exitCode(), 0);
    const QByteArray homeEntry = "HOME=" + home.toLocal8Bit();
    const auto velmoraRuns = [&] { return !velmora::test::velmorasIn(home, m_velmora).isEmpty(); };
    QTRY_VERIFY_WITH_TIMEOUT(velmoraRuns(), 30000);
    auto killLeftovers = qScopeGuard([&homeEntry] {
        for (pid_t pid : velmora::test::processesWithEnvironment(homeEntry))
            ::kill(pid, SIGKILL);
    });

    // The 2 s countdown, then the run: the shares do not stop it.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 30000);

    // The run ends, Velmora quits on its own.
    QTRY_VERIFY_WITH_TIMEOUT(!velmoraRuns(), 30000);
    killLeftovers.dismiss();
    const QString log = velmora::test::velmoraLog(home);
    QVERIFY2(log.contains(QStringLiteral("Volume Team files mounted successfully")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("Volume My things mounted successfully")), qPrintable(log));
    // No attempt was refused (a wrong or missing password, a wrong share);
    // on a busy machine one may have run out of time before the retry took.
    for (const QLatin1String name : {QLatin1String("Team files"), QLatin1String("My things")}) {
        const QString error = QStringLiteral("Mount error for ") + name;
        QVERIFY2(log.count(error) == log.count(error + QStringLiteral(": timed out")), qPrintable(log));
    }
    // The missing share: its reason, once per attempt.
    QVERIFY2(log.contains(QStringLiteral("Mount error for Old share: no such share")), qPrintable(log));
    QCOMPARE(log.count(QStringLiteral("Mount error for Old share")),
             log.count(QStringLiteral("Mount error for Old share: no such share")));
    // The final check leaves a chain that still runs alone: it tries again
    // (once) only after the chain gave up.
    const qsizetype again = log.indexOf(QStringLiteral("Try again to mount volume Old share"));
    const qsizetype gaveUp = log.indexOf(QStringLiteral("Giving up mounting volume Old share"));
    QVERIFY2(again < 0 || (gaveUp >= 0 && gaveUp < again), qPrintable(log));
    QVERIFY(log.count(QStringLiteral("Giving up mounting volume Old share"))
            <= 1 + log.count(QStringLiteral("Try again to mount volume Old share")));
    QVERIFY2(!log.contains(QStringLiteral("Velmora.MountError")), qPrintable(log));

    // Both shares are mounted in the session, and readable.
    const QString guestFile = m_server->address(QStringLiteral("guest"), {}, port) + QStringLiteral("/readme.txt");
    const QString secureFile = m_server->address(QStringLiteral("secure"), user, port) + QStringLiteral("/readme.txt");
    int status = -1;
    QCOMPARE(gio(env, {QStringLiteral("cat"), guestFile}, &status).trimmed(), QStringLiteral("guest"));
    QCOMPARE(status, 0);
    QCOMPARE(gio(env, {QStringLiteral("cat"), secureFile}, &status).trimmed(), QStringLiteral("secure"));
    QCOMPARE(status, 0);

    // The password: on no command line, in no log; in the settings and the
    // sets file only where the user's own stored address had it: a login
    // writes no sets (the Editor's first save removes it).
    watch.finish();
    QVERIFY(watch.samples > 100);
    QCOMPARE(watch.leaks, QStringList());
    QVERIFY(!log.contains(password));
    QVERIFY(!readAll(home + QStringLiteral("/output.txt")).contains(password.toUtf8()));
    const QByteArray stored = readAll(settings) + readAll(LoginsStore::setsFilePath(settings));
    if (mode != Secrets::InKeyring)
        QVERIFY(stored.count(password.toUtf8()) <= 1);
    else
        QVERIFY2(!stored.contains(password.toUtf8()), stored.constData());
    if (mode == Secrets::AddressKeyring) {
        // It moved into the keyring.
        QProcess lookup;
        lookup.setProcessEnvironment(env);
        lookup.start(QStringLiteral("secret-tool"), QStringList{QStringLiteral("lookup")} + secretAttributes);
        QVERIFY(lookup.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(lookup.readAllStandardOutput()).trimmed(), password);
    }

    // Done: unmount, end the keyring and the bus with its GVfs; nothing of
    // this login is left running.
    gio(env, {QStringLiteral("mount"), QStringLiteral("-u"), guestFile.section(QLatin1Char('/'), 0, -2)});
    gio(env, {QStringLiteral("mount"), QStringLiteral("-u"), secureFile.section(QLatin1Char('/'), 0, -2)});
    keyring.stop();
    bus.stop();
    QTRY_VERIFY_WITH_TIMEOUT(processesWith(busSocket).isEmpty(), 5000);
    for (pid_t pid : processesWith(busSocket))
        qWarning() << "left running:" << pid << commandOf(pid);
    QTRY_VERIFY_WITH_TIMEOUT(velmora::test::processesWithEnvironment(homeEntry).isEmpty(), 5000);
}

VELMORA_TEST_MAIN(TestE2eSmb)
#include "tst_e2e_smb.moc"
