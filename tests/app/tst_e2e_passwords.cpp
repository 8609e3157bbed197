// Passwords in stored addresses, on the real program: the user starts
// Velmora (its Editor) over sets an earlier version wrote, with a share's
// password and a web link's in their addresses. With a Secret Service on the
// session bus (gnome-keyring), the share's password moves into it; without
// one, the Editor tells which share's password could not be stored and that
// it will be asked for at the next mount. Either way, once Velmora has quit,
// no file it wrote holds a password.

#include "PrivatePrefix.h"
#include <support/PrivateDisplay.h>
#include <support/PrivateKeyring.h>
#include <support/PrivateSessionBus.h>
#include <support/TestHome.h>
#include <support/VelmoraProcesses.h>
#include <support/VelmoraSettings.h>

#include <core/JsonCoding.h>
#include <core/LoginModel.h>
#include <core/LoginsStore.h>
#include <core/SetsFiles.h>
#include <platform/UserDefaults.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>

using velmora::test::TestHome;

namespace {

// Generous: a loaded machine or a sanitized build takes seconds for what
// takes milliseconds otherwise.
constexpr int kWaitMs = 60000;

const QByteArray kPassword("Zq7pw");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file under `folder` whose bytes hold the password.
QStringList filesWithThePassword(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (readAll(path).contains(kPassword))
            found.append(path);
    }
    return found;
}

} // namespace

class TestE2ePasswords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void aSharePasswordGoesToTheKeyringOrTheUserIsTold_data();
    void aSharePasswordGoesToTheKeyringOrTheUserIsTold();

private:
    velmora::test::PrivateDisplay m_display;
    std::unique_ptr<velmora::test::SupportedPrefix> m_prefix;
    QString m_currentHome;
};

void TestE2ePasswords::initTestCase()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        QSKIP("Xvfb is needed");
    for (const char *tool : {"dbus-daemon", "gnome-keyring-daemon", "secret-tool"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP("needs dbus-daemon, gnome-keyring and libsecret-tools");
    }
    if (!velmora::test::velmoraIsBuilt(TestHome::buildDir()))
        QSKIP("velmora is not built");
    // Where Velmora does not first ask to be moved: that alert would come
    // before the one this test waits for.
    m_prefix = std::make_unique<velmora::test::SupportedPrefix>(TestHome::buildDir());
    if (!m_prefix->isValid())
        QSKIP(qPrintable(m_prefix->skipReason()));
    const QString displayError = m_display.start(xvfb);
    QVERIFY2(displayError.isEmpty(), qPrintable(displayError));
}

void TestE2ePasswords::cleanupTestCase()
{
    m_display.stop();
    m_prefix.reset();
}

void TestE2ePasswords::cleanup()
{
    if (QTest::currentTestFailed())
        velmora::test::printVelmoraOutput(m_currentHome);
}

void TestE2ePasswords::aSharePasswordGoesToTheKeyringOrTheUserIsTold_data()
{
    QTest::addColumn<bool>("keyring");
    QTest::newRow("no Secret Service on the bus") << false;
    QTest::newRow("gnome-keyring on the bus") << true;
}

void TestE2ePasswords::aSharePasswordGoesToTheKeyringOrTheUserIsTold()
{
    QFETCH(bool, keyring);
    static int run = 0;
    const QString home = velmora::test::makeVelmoraHome(QStringLiteral("e2e-passwords-%1").arg(++run));
    m_currentHome = home;

    // A bus of its own that can start GVfs and nothing else: no Secret
    // Service unless the test starts one.
    velmora::test::PrivateSessionBus bus;
    const QString busWhy = bus.start({QStringLiteral("org.gtk.vfs.")});
    QVERIFY2(busWhy.isEmpty(), qPrintable(busWhy));
    // Started by the user, not at login.
    const QProcessEnvironment env = velmora::test::velmoraEnvironment(home, m_display.name(), bus.address());

    velmora::test::PrivateKeyring daemon(10000);
    if (keyring) {
        const QString keyringWhy = daemon.start(env, bus.address(), 10000, kWaitMs);
        QVERIFY2(keyringWhy.isEmpty(), qPrintable(keyringWhy));
    }

    // The sets as an earlier version wrote them: the passwords in the addresses.
    LoginItem share;
    share.kind = LoginItemKind::Volume;
    share.name = QStringLiteral("Media");
    share.path = QStringLiteral("smb://dan:%1@nas.invalid/Media").arg(QString::fromLatin1(kPassword));
    LoginItem link;
    link.kind = LoginItemKind::Url;
    link.path = QStringLiteral("https://ann:%1@example.invalid/page").arg(QString::fromLatin1(kPassword));
    link.name = link.path;
    LoginSet set;
    set.name = QStringLiteral("Office");
    set.loginItems = {share, link};
    const QString setsFile = LoginsStore::setsFilePath(velmora::test::settingsFile(home));
    {
        QFile file(setsFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(JsonCoding::encode(QList<LoginSet>{set}).value());
    }
    QVERIFY(velmora::test::writeSettings(home, {{QStringLiteral("_selectedSetIdx"), 1},
                                                {QStringLiteral("_showMenuBarExtra"), false},
                                                // no requests out
                                                {QStringLiteral("_faviconServiceAddress"), QString()}}));

    QProcess velmora;
    velmora::test::startWithOutput(velmora, m_prefix->prefix() + QStringLiteral("/bin/velmora"), env, home);
    QVERIFY(velmora.waitForStarted(kWaitMs));
    auto killer = qScopeGuard([&velmora] {
        velmora.kill();
        velmora.waitForFinished(kWaitMs);
    });
    const auto windows = [&] {
        QStringList titles;
        for (const auto &window : m_display.windowsOf(velmora.processId()))
            titles << window.title;
        return titles;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(windows().contains(QStringLiteral("Editor")), qPrintable(windows().join(u", ")),
                              kWaitMs);
    const QString log = home + QStringLiteral("/.local/state/Velmora/velmora.log");

    if (keyring) {
        // The share's password moves into the keyring; nothing to tell.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(log).contains("Moved the passwords of 1 volume(s) into the keyring"), kWaitMs);
        QProcess lookup;
        lookup.setProcessEnvironment(env);
        lookup.start(QStringLiteral("secret-tool"),
                     {QStringLiteral("lookup"), QStringLiteral("xdg:schema"), QStringLiteral("fr.dovrekin.velmora.SmbPassword"),
                      QStringLiteral("server"), QStringLiteral("nas.invalid"), QStringLiteral("share"),
                      QStringLiteral("Media")});
        QVERIFY(lookup.waitForFinished(kWaitMs));
        QCOMPARE(lookup.readAllStandardOutput().trimmed(), kPassword);
        QVERIFY2(!windows().contains(QStringLiteral("Keyring")), qPrintable(windows().join(u", ")));
    } else {
        // The Editor says which share's password will be asked for again.
        // It tells one thing at a time, in the order they happened: on a
        // busy machine the first save, and its alert naming the removed
        // passwords, may come first; the user closes it.
        bool closedFirst = false;
        QTRY_VERIFY2_WITH_TIMEOUT(([&] {
                                      const std::optional<quint32> first =
                                          m_display.windowOf(velmora.processId(), QStringLiteral("Velmora"));
                                      if (first && !closedFirst)
                                          closedFirst = m_display.press(*first, {QStringLiteral("Return")});
                                      return windows().contains(QStringLiteral("Keyring"));
                                  }()),
                                  qPrintable(windows().join(u", ")), kWaitMs);
        QVERIFY(readAll(log).contains("kept in memory for this session only"));
    }
    // The Editor's first save wrote the sets file again, without the
    // passwords, and kept a copy of it with each password masked.
    QTRY_VERIFY_WITH_TIMEOUT(!readAll(setsFile).contains(kPassword), kWaitMs);
    const QStringList backups = SetsFiles::backups(setsFile);
    QCOMPARE(backups.size(), 1);
    QVERIFY2(readAll(backups.first()).contains("https://ann:***@example.invalid/page"), readAll(backups.first()).constData());
    if (keyring) {
        // With nothing else to tell, the Editor names the items at once.
        QTRY_VERIFY2_WITH_TIMEOUT(windows().contains(QStringLiteral("Velmora")), qPrintable(windows().join(u", ")),
                                  kWaitMs);
    }

    // Quit as a session ends it.
    ::kill(pid_t(velmora.processId()), SIGTERM);
    QVERIFY(velmora.waitForFinished(kWaitMs));
    killer.dismiss();
    QCOMPARE(velmora.exitStatus(), QProcess::NormalExit);

    // Nothing Velmora wrote holds a password: sets, settings, backups,
    // log, output.
    const std::optional<QList<LoginSet>> stored = JsonCoding::decode<QList<LoginSet>>(readAll(setsFile));
    QVERIFY(stored);
    QCOMPARE(stored->first().loginItems.size(), 2);
    QCOMPARE(stored->first().loginItems.at(0).path, QStringLiteral("smb://dan@nas.invalid/Media"));
    QCOMPARE(stored->first().loginItems.at(1).path, QStringLiteral("https://ann@example.invalid/page"));
    QCOMPARE(stored->first().loginItems.at(1).name, QStringLiteral("https://ann@example.invalid/page"));
    QCOMPARE(filesWithThePassword(home), QStringList());
}

VELMORA_TEST_MAIN(TestE2ePasswords)
#include "tst_e2e_passwords.moc"
