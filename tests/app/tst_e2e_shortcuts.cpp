// The keys shown next to the commands, pressed on the real program: Ctrl+,
// in the Editor opens Settings, in a Velmora started by the user and in one
// started at login (kept for its tray icon after the run, its Editor opened
// by a start of the user). Velmora runs in a temporary home under its own
// Xvfb and on a session bus of its own; the keys go to its windows through
// the X server, as a keyboard's would.

#include <core/JsonCoding.h>
#include <core/LoginModel.h>
#include <support/VelmoraProcesses.h>
#include <support/VelmoraSettings.h>
#include "PrivateDesktop.h"
#include <support/TestHome.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QStandardPaths>

#include <QtTest>

#include <csignal>
#include <memory>

using velmora::test::TestHome;

class TestE2eShortcuts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void settingsKeyInTheEditor_data();
    void settingsKeyInTheEditor();
    void keysUnderAnotherKeyScheme_data();
    void keysUnderAnotherKeyScheme();

private:
    QString prepareHome(const QString &name, bool trayIcon = true);
    void startVelmora(QProcess &velmora, const QString &home, bool atLogin, const QString &platformTheme = {});
    bool press(qint64 pid, const QString &title, const QString &keys) const;
    void quit(QProcess &velmora);

    velmora::test::PrivateDesktop m_desktop{{}};
    QString m_velmora;
    QString m_currentHome;
    velmora::test::FakeTrayWatcher m_watcher;
};

void TestE2eShortcuts::initTestCase()
{
    if (const QString why = m_desktop.skipReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    // Where Velmora starts without first asking to be moved: the key must
    // reach an Editor that no alert covers.
    if (!m_desktop.makeSupportedPrefix())
        QSKIP(qPrintable(m_desktop.supportedPrefixSkipReason()));
    m_velmora = m_desktop.velmora();

    const QString error = m_desktop.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString trayError = m_desktop.offerTray(m_watcher, QStringLiteral("e2e-shortcuts"));
    QVERIFY2(trayError.isEmpty(), qPrintable(trayError));
}

void TestE2eShortcuts::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("e2e-shortcuts"));
    m_desktop.stop();
}

void TestE2eShortcuts::cleanup()
{
    if (QTest::currentTestFailed())
        velmora::test::printVelmoraOutput(m_currentHome);
}

QString TestE2eShortcuts::prepareHome(const QString &name, bool trayIcon)
{
    const QString home = velmora::test::makeVelmoraHome(QStringLiteral("shortcuts-") + name);
    m_currentHome = home;
    LoginSet work;
    work.name = QStringLiteral("Work");
    LoginSet empty;
    empty.name = QStringLiteral("Nothing");
    const std::optional<QByteArray> sets = JsonCoding::encode(QList<LoginSet>{work, empty});
    if (!sets)
        return {};
    velmora::test::writeSettings(home, {{QStringLiteral("_setsKey"), *sets},
                                        {QStringLiteral("_selectedSetIdx"), 1}, // the empty set: a short run
                                        {QStringLiteral("_initialDelay"), 1},
                                        {QStringLiteral("_hasSeenIntro"), true},
                                        // Kept after the login run for its tray icon.
                                        {QStringLiteral("_showMenuBarExtra"), trayIcon}});
    return home;
}

void TestE2eShortcuts::startVelmora(QProcess &velmora, const QString &home, bool atLogin,
                                    const QString &platformTheme)
{
    QProcessEnvironment env = velmora::test::velmoraEnvironment(home, m_desktop.display().name(), m_desktop.bus().address(), atLogin);
    if (!platformTheme.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), platformTheme);
    velmora::test::startWithOutput(velmora, m_velmora, env, home);
    QVERIFY(velmora.waitForStarted());
}

bool TestE2eShortcuts::press(qint64 pid, const QString &title, const QString &keys) const
{
    const QList<quint32> found = m_desktop.display().windowsTitled(pid, title);
    return found.size() == 1 && m_desktop.display().press(found.first(), {keys});
}

void TestE2eShortcuts::quit(QProcess &velmora)
{
    ::kill(pid_t(velmora.processId()), SIGTERM);
    // The event loop runs meanwhile: the tray host answers calls.
    QTRY_VERIFY_WITH_TIMEOUT(velmora.state() == QProcess::NotRunning, 5000);
}

void TestE2eShortcuts::settingsKeyInTheEditor_data()
{
    QTest::addColumn<bool>("atLogin");
    QTest::newRow("started by the user") << false;
    QTest::newRow("started at login") << true;
}

void TestE2eShortcuts::settingsKeyInTheEditor()
{
    QFETCH(bool, atLogin);
    const QString home = prepareHome(atLogin ? QStringLiteral("login") : QStringLiteral("user"));
    QVERIFY(!home.isEmpty());
    QProcess velmora;
    startVelmora(velmora, home, atLogin);
    auto guard = qScopeGuard([&velmora] {
        velmora.kill();
        velmora.waitForFinished();
    });
    const qint64 pid = velmora.processId();
    if (atLogin) {
        // The run ends; the process stays for its tray icon, and a start by
        // the user opens its Editor.
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.display().windowsTitled(pid, QStringLiteral("Login")).size() == 1, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.display().windowsTitled(pid, QStringLiteral("Login")).isEmpty(), 20000);
        QCOMPARE(velmora.state(), QProcess::Running);
        QProcess second;
        startVelmora(second, home, false);
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 10000);
        QCOMPARE(second.exitCode(), 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.display().windowsTitled(pid, QStringLiteral("Editor")).size() == 1, 15000);
    QVERIFY(m_desktop.display().windowsTitled(pid, QStringLiteral("Settings")).isEmpty());

    QVERIFY(press(pid, QStringLiteral("Editor"), QStringLiteral("ctrl+comma")));
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.display().windowsTitled(pid, QStringLiteral("Settings")).size() == 1, 5000);

    quit(velmora);
    guard.dismiss();
    QCOMPARE(velmora.exitCode(), 0);
}

// qt6ct's default key scheme (its configuration in the test's home) binds
// Close to Ctrl+F4 first and Quit to nothing: Ctrl+W and Ctrl+Q still work.
void TestE2eShortcuts::keysUnderAnotherKeyScheme_data()
{
    QTest::addColumn<QString>("keys");
    QTest::newRow("Ctrl+W closes the Editor") << QStringLiteral("ctrl+w");
    QTest::newRow("Ctrl+Q quits") << QStringLiteral("ctrl+q");
}

void TestE2eShortcuts::keysUnderAnotherKeyScheme()
{
    QFETCH(QString, keys);
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platformthemes/libqt6ct.so")))
        QSKIP("qt6ct is not installed");
    // No tray icon: Quit then ends the process rather than keep the icon.
    const QString home = prepareHome(QStringLiteral("qt6ct-") + keys, false);
    QVERIFY(!home.isEmpty());
    QProcess velmora;
    startVelmora(velmora, home, false, QStringLiteral("qt6ct"));
    auto guard = qScopeGuard([&velmora] {
        velmora.kill();
        velmora.waitForFinished();
    });
    const qint64 pid = velmora.processId();
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.display().windowsTitled(pid, QStringLiteral("Editor")).size() == 1, 15000);
    QVERIFY(press(pid, QStringLiteral("Editor"), keys));
    if (keys == QLatin1String("ctrl+w")) {
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.display().windowsTitled(pid, QStringLiteral("Editor")).isEmpty(), 10000);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(velmora.state() == QProcess::NotRunning, 10000);
    guard.dismiss();
    QCOMPARE(velmora.exitStatus(), QProcess::NormalExit);
    QCOMPARE(velmora.exitCode(), 0);
}

VELMORA_TEST_MAIN(TestE2eShortcuts)
#include "tst_e2e_shortcuts.moc"
