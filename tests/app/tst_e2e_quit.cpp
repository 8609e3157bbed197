// Quitting and staying, on the real program. SIGTERM, SIGINT and SIGHUP mean
// "save and quit now", also while a modal box waits for an answer: the
// process is gone within 2 s and has saved the sets (stored in a form its
// next save rewrites). With the menu-bar icon on, Velmora stays after its
// last window only where a tray can show the icon, and a second start by the
// user brings the Editor back. Velmora runs in a temporary home under its own
// Xvfb and on a session bus of its own (one Velmora per bus: another test's
// Velmora must not take its place), started by the user.

#include "JsonCoding.h"
#include "LoginModel.h"
#include "LoginsStore.h"
#include "PrivateDisplay.h"
#include "PrivatePrefix.h"
#include "TestHome.h"
#include "UserDefaults.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <QtTest>

#include <csignal>

using velmora::test::TestHome;

namespace {

// Stands in for a desktop's tray host (the StatusNotifier watcher of KDE,
// GNOME's extensions, XFCE...): with it on the session bus, Qt offers tray
// icons, so the menu-bar setting takes effect and the quit confirmation can
// be asked.
class FakeTrayWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return m_items; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service) { m_items.append(service); }
    void RegisterStatusNotifierHost(const QString &) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();

private:
    QStringList m_items;
};

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

} // namespace

class TestE2eQuit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void signalClosesTheMoveAlertAndQuits_data();
    void signalClosesTheMoveAlertAndQuits();
    void withoutATrayTheLastWindowQuits();
    void signalAnswersTheQuitConfirmation();
    void secondStartAfterTheLoginRunShowsTheEditor_data();
    void secondStartAfterTheLoginRunShowsTheEditor();

private:
    QString prepareHome(const QString &name, bool menuBarExtra);
    void startVelmora(QProcess &velmora, const QString &program, const QString &home, bool atLogin = false);
    bool windowShown(const QString &title) const;
    bool windowShownBy(const QProcess &velmora, const QString &title) const;
    void quitBySignal(QProcess &velmora, int signalNumber);
    void verifySetsSaved(const QString &home);
    bool xdotool(const QStringList &arguments) const;
    bool closeEditor() const;
    void registerTrayHost();
    void unregisterTrayHost();

    velmora::test::PrivateDisplay m_xvfb;
    QProcess m_busDaemon;
    QString m_busAddress;
    QString m_display;
    QString m_xdotool;
    QString m_velmora; // in a private copy of the prefix
    QString m_currentHome;
    QList<LoginSet> m_sets;
    QByteArray m_storedBytes;
    FakeTrayWatcher m_watcher;
};

void TestE2eQuit::initTestCase()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xvfb.isEmpty() || m_xdotool.isEmpty())
        QSKIP("Xvfb and xdotool are needed");
    if (!QFileInfo(TestHome::buildDir() + QStringLiteral("/bin/velmora")).isExecutable())
        QSKIP("velmora is not built");
    // A Velmora of the build a developer runs meanwhile would take the
    // test's for a second instance. Not in the test's home: under /tmp the
    // Editor would first ask to be moved.
    const QString prefix = TestHome::buildDir() + QStringLiteral("/e2e-quit-prefix");
    QVERIFY(velmora::test::makePrivatePrefix(TestHome::buildDir(), prefix));
    m_velmora = prefix + QStringLiteral("/bin/velmora");

    LoginSet morning;
    morning.name = QStringLiteral("Morning & Desk");
    LoginItem item;
    item.name = QStringLiteral("Notes");
    item.path = QStringLiteral("/usr/bin/true");
    item.kind = LoginItemKind::UnixExecutable;
    morning.loginItems.append(item);
    LoginSet evening;
    evening.name = QStringLiteral("Evening");
    m_sets = {morning, evening};
    const std::optional<QByteArray> compact = JsonCoding::encode(m_sets);
    QVERIFY(compact.has_value());
    // Stored indented: a save writes the compact form, so the file shows it.
    m_storedBytes = QJsonDocument::fromJson(*compact).toJson(QJsonDocument::Indented);
    QVERIFY(m_storedBytes != *compact);

    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        QSKIP("dbus-daemon is not installed");
    m_busDaemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    QVERIFY(m_busDaemon.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_busDaemon.canReadLine(), 10000);
    m_busAddress = QString::fromUtf8(m_busDaemon.readLine()).trimmed();
    QVERIFY(!m_busAddress.isEmpty());

    QVERIFY(m_xvfb.start(xvfb, 520 + int(::getpid() % 300)));
    m_display = m_xvfb.name();
    // The socket is there before the server accepts clients.
    QTRY_VERIFY_WITH_TIMEOUT(xdotool({QStringLiteral("getdisplaygeometry")}), 10000);
}

void TestE2eQuit::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("e2e-quit"));
    if (m_busDaemon.state() != QProcess::NotRunning) {
        m_busDaemon.terminate();
        if (!m_busDaemon.waitForFinished(3000))
            m_busDaemon.kill();
    }
    m_xvfb.stop();
}

void TestE2eQuit::cleanup()
{
    if (!QTest::currentTestFailed() || m_currentHome.isEmpty())
        return;
    QFile log(m_currentHome + QStringLiteral("/.local/state/Velmora/velmora.log"));
    if (log.open(QIODevice::ReadOnly))
        qWarning().noquote() << "Velmora's log:\n" << QString::fromUtf8(log.readAll());
    QFile output(m_currentHome + QStringLiteral("/output.txt"));
    if (output.open(QIODevice::ReadOnly))
        qWarning().noquote() << "Output:\n" << QString::fromUtf8(output.readAll());
}

QString TestE2eQuit::prepareHome(const QString &name, bool menuBarExtra)
{
    const QString home = TestHome::path() + QStringLiteral("/quit-") + name;
    m_currentHome = home;
    QDir(home).removeRecursively();
    QDir().mkpath(home + QStringLiteral("/.config/dovrekin"));
    UserDefaults defaults(home + QStringLiteral("/.config/dovrekin/velmora.conf"));
    defaults.setValue(QStringLiteral("_setsKey"), m_storedBytes);
    defaults.setValue(QStringLiteral("_selectedSetIdx"), 1);
    defaults.setValue(QStringLiteral("_showMenuBarExtra"), menuBarExtra);
    defaults.sync();
    return home;
}

void TestE2eQuit::startVelmora(QProcess &velmora, const QString &program, const QString &home, bool atLogin)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("velmora")); // started by the user
    if (atLogin)
        env.insert(QStringLiteral("velmora"), QStringLiteral("true")); // as Brisvane starts it
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    velmora.setProcessEnvironment(env);
    velmora.setProgram(program);
    velmora.setStandardOutputFile(home + QStringLiteral("/output.txt"));
    velmora.setStandardErrorFile(home + QStringLiteral("/output.txt"), QIODevice::Append);
    velmora.start();
    QVERIFY(velmora.waitForStarted());
}

bool TestE2eQuit::windowShown(const QString &title) const
{
    QProcess search;
    search.setProcessEnvironment([this] {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        return env;
    }());
    search.start(m_xdotool, {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                             QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
    return search.waitForFinished(5000) && search.exitCode() == 0 && !search.readAllStandardOutput().trimmed().isEmpty();
}

// A window of that process with exactly that title: a box's title bar holds
// a short caption of its own.
bool TestE2eQuit::windowShownBy(const QProcess &velmora, const QString &title) const
{
    return xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--pid"), QString::number(velmora.processId()), QStringLiteral("--name"),
                    QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
}

bool TestE2eQuit::xdotool(const QStringList &arguments) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(m_xdotool, arguments);
    return tool.waitForFinished(5000) && tool.exitCode() == 0;
}

// Ctrl+Q or Ctrl+W in the Editor, focused directly: Xvfb runs no window
// manager. Not "--sync": a focus wait left over would press the keys again
// when the Editor comes back.
static QStringList pressInEditor(const QString &keys)
{
    return {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
            QStringLiteral("^Editor$"), QStringLiteral("windowfocus"), QStringLiteral("key"), keys};
}

// Ctrl+W while the Editor is on screen; true once it is gone. A press gets
// time to take effect before the next: a second one must not be left over
// for the Editor a later start shows.
bool TestE2eQuit::closeEditor() const
{
    if (windowShown(QStringLiteral("Editor")))
        xdotool(pressInEditor(QStringLiteral("ctrl+w")));
    QElapsedTimer timer;
    timer.start();
    while (windowShown(QStringLiteral("Editor")) && timer.elapsed() < 3000)
        QTest::qWait(50);
    return !windowShown(QStringLiteral("Editor"));
}

void TestE2eQuit::registerTrayHost()
{
    QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, QStringLiteral("e2e-quit"));
    QVERIFY(bus.isConnected());
    if (!bus.interface()->isServiceRegistered(kWatcher)) {
        QVERIFY(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &m_watcher,
                                   QDBusConnection::ExportAllContents));
        QVERIFY(bus.registerService(kWatcher));
    }
}

void TestE2eQuit::unregisterTrayHost()
{
    QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, QStringLiteral("e2e-quit"));
    bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    bus.unregisterService(kWatcher);
}

void TestE2eQuit::quitBySignal(QProcess &velmora, int signalNumber)
{
    QElapsedTimer timer;
    timer.start();
    ::kill(pid_t(velmora.processId()), signalNumber);
    // The event loop keeps running meanwhile: the tray host answers calls.
    while (velmora.state() != QProcess::NotRunning && timer.elapsed() < 2000)
        QTest::qWait(5);
    const bool ended = velmora.state() == QProcess::NotRunning;
    const qint64 took = timer.elapsed();
    if (!ended) {
        velmora.kill();
        velmora.waitForFinished();
    }
    QVERIFY2(ended, "still running 2 s after the signal");
    qInfo("quit %lld ms after signal %d", took, signalNumber);
    QCOMPARE(velmora.exitStatus(), QProcess::NormalExit);
    QCOMPARE(velmora.exitCode(), 0);
}

void TestE2eQuit::verifySetsSaved(const QString &home)
{
    // The sets file appears with the first save; until then the sets stay
    // where the test put them, in the settings file.
    QFile file(LoginsStore::setsFilePath(home + QStringLiteral("/.config/dovrekin/velmora.conf")));
    QVERIFY2(file.open(QIODevice::ReadOnly), "the sets were not saved");
    const std::optional<QList<LoginSet>> sets = JsonCoding::decode<QList<LoginSet>>(file.readAll());
    QVERIFY(sets.has_value());
    QCOMPARE(sets->size(), m_sets.size());
    for (qsizetype i = 0; i < m_sets.size(); ++i) {
        QCOMPARE(sets->at(i).id, m_sets.at(i).id);
        QCOMPARE(sets->at(i).name, m_sets.at(i).name);
        QCOMPARE(sets->at(i).loginItems.size(), m_sets.at(i).loginItems.size());
    }
}

void TestE2eQuit::signalClosesTheMoveAlertAndQuits_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestE2eQuit::signalClosesTheMoveAlertAndQuits()
{
    QFETCH(int, signalNumber);
    // Run from the Downloads folder, Velmora offers to move itself there and
    // waits for an answer in a modal box.
    const QString home = prepareHome(QStringLiteral("move-%1").arg(signalNumber), false);
    const QString prefix = home + QStringLiteral("/Downloads/Velmora");
    QVERIFY(velmora::test::makePrivatePrefix(TestHome::buildDir(), prefix));
    QProcess velmora;
    startVelmora(velmora, prefix + QStringLiteral("/bin/velmora"), home);
    auto guard = qScopeGuard([&velmora] { velmora.kill(); velmora.waitForFinished(); });
    QTRY_VERIFY_WITH_TIMEOUT(windowShownBy(velmora, QStringLiteral("Move Velmora")), 15000);
    QVERIFY(windowShown(QStringLiteral("Editor")));

    quitBySignal(velmora, signalNumber);
    guard.dismiss();
    verifySetsSaved(home);
}

void TestE2eQuit::withoutATrayTheLastWindowQuits()
{
    // No tray host on the bus (a stock GNOME session): the menu-bar setting
    // is on, yet closing the Editor ends the application, which saves.
    const QString home = prepareHome(QStringLiteral("no-tray"), true);
    QProcess velmora;
    startVelmora(velmora, m_velmora, home);
    auto guard = qScopeGuard([&velmora] { velmora.kill(); velmora.waitForFinished(); });
    QTRY_VERIFY_WITH_TIMEOUT(windowShown(QStringLiteral("Editor")), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(closeEditor(), 12000);
    QTRY_VERIFY2_WITH_TIMEOUT(velmora.state() == QProcess::NotRunning,
                              "still running without a window and without a tray", 5000);
    guard.dismiss();
    QCOMPARE(velmora.exitCode(), 0);
    verifySetsSaved(home);
    QFile log(home + QStringLiteral("/.local/state/Velmora/velmora.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(log.readAll()).count(QStringLiteral("this desktop has no system tray")), 1);
}

void TestE2eQuit::signalAnswersTheQuitConfirmation()
{
    registerTrayHost();
    // With a tray and the Editor on screen, quitting asks first.
    const QString home = prepareHome(QStringLiteral("confirmation"), true);
    QProcess velmora;
    startVelmora(velmora, m_velmora, home);
    auto guard = qScopeGuard([&velmora] { velmora.kill(); velmora.waitForFinished(); });
    QTRY_VERIFY_WITH_TIMEOUT(windowShown(QStringLiteral("Editor")), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(xdotool(pressInEditor(QStringLiteral("ctrl+q")))
                                 && windowShownBy(velmora, QStringLiteral("Quit Velmora")),
                             10000);
    QVERIFY(m_watcher.items().size() >= 1); // the tray icon was really offered

    quitBySignal(velmora, SIGTERM);
    guard.dismiss();
    verifySetsSaved(home);
}

void TestE2eQuit::secondStartAfterTheLoginRunShowsTheEditor_data()
{
    QTest::addColumn<bool>("tray");
    // Kept running for the tray, without a window: it opens the Editor.
    QTest::newRow("tray") << true;
    // No tray: it quits after the run, and the user's start is a new one.
    QTest::newRow("no tray") << false;
}

void TestE2eQuit::secondStartAfterTheLoginRunShowsTheEditor()
{
    QFETCH(bool, tray);
    if (tray)
        registerTrayHost();
    else
        unregisterTrayHost();
    const QString home = prepareHome(tray ? QStringLiteral("second-start-tray") : QStringLiteral("second-start"), true);
    {
        UserDefaults defaults(home + QStringLiteral("/.config/dovrekin/velmora.conf"));
        defaults.setValue(QStringLiteral("_initialDelay"), 1);
        defaults.setValue(QStringLiteral("_selectedSetIdx"), 2); // the empty set: a short run
        defaults.sync();
    }
    QProcess velmora;
    startVelmora(velmora, m_velmora, home, true);
    auto guard = qScopeGuard([&velmora] { velmora.kill(); velmora.waitForFinished(); });
    QTRY_VERIFY_WITH_TIMEOUT(windowShown(QStringLiteral("Login")), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!windowShown(QStringLiteral("Login")), 20000);
    if (!tray) {
        // Nothing would show the icon: the run's end is the application's.
        QTRY_VERIFY_WITH_TIMEOUT(velmora.state() == QProcess::NotRunning, 5000);
        QCOMPARE(velmora.exitCode(), 0);
        guard.dismiss();
        // So a start by the user is a Velmora of its own, with its Editor.
        QProcess user;
        startVelmora(user, m_velmora, home);
        auto userGuard = qScopeGuard([&user] { user.kill(); user.waitForFinished(); });
        QTRY_VERIFY_WITH_TIMEOUT(windowShown(QStringLiteral("Editor")), 15000);
        quitBySignal(user, SIGTERM);
        userGuard.dismiss();
        verifySetsSaved(home);
        return;
    }
    QTest::qWait(500);
    QCOMPARE(velmora.state(), QProcess::Running);
    QVERIFY(!windowShown(QStringLiteral("Editor")));

    // The user starts Velmora: the running one opens its Editor, which it
    // had never opened before.
    QProcess second;
    startVelmora(second, m_velmora, home);
    // Waiting with the event loop running: the tray host answers its calls.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 10000);
    QCOMPARE(second.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(windowShown(QStringLiteral("Editor")), 10000);
    QCOMPARE(velmora.state(), QProcess::Running);

    // What the user edits there is kept like in any Editor.
    quitBySignal(velmora, SIGTERM);
    guard.dismiss();
    verifySetsSaved(home);
}

VELMORA_TEST_MAIN(TestE2eQuit)
#include "tst_e2e_quit.moc"
