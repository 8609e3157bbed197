// Quitting and staying, on the real program. SIGTERM, SIGINT and SIGHUP mean
// "save and quit now", also while a modal box waits for an answer: the
// process is gone within 2 s and has saved the sets (stored in a form its
// next save rewrites). With the menu-bar icon on, Velmora stays after its
// last window only where a tray can show the icon, and a second start by the
// user brings the Editor back. Velmora runs in a temporary home under its own
// Xvfb and on a session bus of its own (one Velmora per bus: another test's
// Velmora must not take its place), started by the user. Its windows are
// found by its pid; keys go to them by window id.

#include <core/JsonCoding.h>
#include <core/LoginModel.h>
#include <core/LoginsStore.h>
#include <support/VelmoraProcesses.h>
#include "PrivateDesktop.h"
#include <support/LoginSets.h>
#include <support/TestHome.h>
#include <platform/UserDefaults.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <QtTest>

#include <csignal>
#include <memory>

using velmora::test::TestHome;

namespace {

// Waits for the real program are generous: a loaded machine or a sanitized
// build takes seconds for what takes milliseconds otherwise.
constexpr int kWindowWaitMs = 60000;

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
    void signalSavesAnEditNotSavedYet_data();
    void signalSavesAnEditNotSavedYet();
    void anEditReachesTheSetsFileWhileRunning();
    void withoutATrayTheLastWindowQuits();
    void signalAnswersTheQuitConfirmation();
    void secondStartAfterTheLoginRunShowsTheEditor_data();
    void secondStartAfterTheLoginRunShowsTheEditor();
    void aNameLookUpThatHangsNeverHoldsTheQuit();

private:
    QString prepareHome(const QString &name, bool menuBarExtra);
    void startVelmora(QProcess &velmora, const QString &program, const QString &home, bool atLogin = false);
    bool windowShown(const QProcess &velmora, const QString &title) const;
    bool windowStaysGone(const QProcess &velmora, const QString &title) const;
    QString windowsOf(const QProcess &velmora) const;
    void quitBySignal(QProcess &velmora, int signalNumber);
    static std::optional<QList<LoginSet>> storedSets(const QString &home);
    static QString storedLock(const QString &home);
    void verifySetsSaved(const QString &home);
    void toggleFirstWeekdayInTheLockPopup(const QProcess &velmora);
    bool press(const QProcess &velmora, const QString &title, const QStringList &keys) const;
    bool closeEditor(const QProcess &velmora) const;
    void requireSupportedPrefix();
    void registerTrayHost();
    void unregisterTrayHost();

    velmora::test::PrivateDesktop m_desktop{{}};
    QString m_velmora; // in a private copy of the prefix
    QString m_currentHome;
    QList<LoginSet> m_sets;
    QByteArray m_storedBytes;
    velmora::test::FakeTrayWatcher m_watcher;
};

void TestE2eQuit::initTestCase()
{
    if (const QString why = m_desktop.skipReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    // A Velmora of the build a developer runs meanwhile would take the
    // test's for a second instance. Not in the test's temporary home: there
    // the Editor would first ask to be moved. Only the cases that need an
    // Editor without that alert skip where no place here will do.
    if (!m_desktop.makeSupportedPrefix())
        QVERIFY(m_desktop.makePlainPrefix());
    m_velmora = m_desktop.velmora();

    m_sets = velmora::test::setAndEvening(QStringLiteral("Morning & Desk"));
    const std::optional<QByteArray> compact = JsonCoding::encode(m_sets);
    QVERIFY(compact.has_value());
    // Stored indented: a save writes the compact form, so the file shows it.
    m_storedBytes = QJsonDocument::fromJson(*compact).toJson(QJsonDocument::Indented);
    QVERIFY(m_storedBytes != *compact);

    const QString error = m_desktop.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestE2eQuit::requireSupportedPrefix()
{
    if (!m_desktop.hasSupportedPrefix())
        QSKIP(qPrintable(m_desktop.supportedPrefixSkipReason()));
}

void TestE2eQuit::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("e2e-quit"));
    m_desktop.stop();
}

void TestE2eQuit::cleanup()
{
    if (QTest::currentTestFailed())
        velmora::test::printVelmoraOutput(m_currentHome);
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
    velmora::test::startWithOutput(velmora, program,
                                   velmora::test::velmoraEnvironment(home, m_desktop.display().name(), m_desktop.bus().address(), atLogin),
                                   home);
    QVERIFY(velmora.waitForStarted());
}

bool TestE2eQuit::windowShown(const QProcess &velmora, const QString &title) const
{
    return m_desktop.display().shows(velmora.processId(), title);
}

// Gone, and still gone a moment later: a window whose flags change is
// unmapped and mapped again, which a single look could take for its end.
bool TestE2eQuit::windowStaysGone(const QProcess &velmora, const QString &title) const
{
    QElapsedTimer gone;
    gone.start();
    while (!windowShown(velmora, title)) {
        if (gone.elapsed() >= 500)
            return true;
        QTest::qWait(50);
    }
    return false;
}

// For failure messages: what the process shows.
QString TestE2eQuit::windowsOf(const QProcess &velmora) const
{
    QStringList titles;
    for (const auto &window : m_desktop.display().windowsOf(velmora.processId()))
        titles << QLatin1Char('"') + window.title + QLatin1Char('"');
    return QStringLiteral("windows on screen: ") + (titles.isEmpty() ? QStringLiteral("none") : titles.join(u", "));
}

// Keys into the process's window of that title, focused as a click would.
bool TestE2eQuit::press(const QProcess &velmora, const QString &title, const QStringList &keys) const
{
    const std::optional<quint32> window = m_desktop.display().windowOf(velmora.processId(), title);
    return window && m_desktop.display().press(*window, keys);
}

// Ctrl+W while the Editor is on screen; true once it is gone. A press gets
// time to take effect before the next: a second one must not be left over
// for the Editor a later start shows.
bool TestE2eQuit::closeEditor(const QProcess &velmora) const
{
    if (windowShown(velmora, QStringLiteral("Editor")))
        press(velmora, QStringLiteral("Editor"), {QStringLiteral("ctrl+w")});
    return QTest::qWaitFor([&] { return !windowShown(velmora, QStringLiteral("Editor")); }, 10000);
}

void TestE2eQuit::registerTrayHost()
{
    const QString error = m_desktop.offerTray(m_watcher, QStringLiteral("e2e-quit"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestE2eQuit::unregisterTrayHost()
{
    QDBusConnection bus = QDBusConnection::connectToBus(m_desktop.bus().address(), QStringLiteral("e2e-quit"));
    bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    bus.unregisterService(velmora::test::FakeTrayWatcher::service);
}

void TestE2eQuit::quitBySignal(QProcess &velmora, int signalNumber)
{
    QElapsedTimer timer;
    timer.start();
    ::kill(pid_t(velmora.processId()), signalNumber);
    // The event loop keeps running meanwhile: the tray host answers calls.
    while (velmora.state() != QProcess::NotRunning && timer.elapsed() < 30000)
        QTest::qWait(5);
    const bool ended = velmora.state() == QProcess::NotRunning;
    const qint64 took = timer.elapsed();
    if (!ended) {
        velmora.kill();
        velmora.waitForFinished();
    }
    QVERIFY2(ended, "still running 30 s after the signal");
    qInfo("quit %lld ms after signal %d", took, signalNumber);
    QCOMPARE(velmora.exitStatus(), QProcess::NormalExit);
    QCOMPARE(velmora.exitCode(), 0);
}

std::optional<QList<LoginSet>> TestE2eQuit::storedSets(const QString &home)
{
    QFile file(LoginsStore::setsFilePath(home + QStringLiteral("/.config/dovrekin/velmora.conf")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return JsonCoding::decode<QList<LoginSet>>(file.readAll());
}

// The lock of the first stored set, or "<unreadable>".
QString TestE2eQuit::storedLock(const QString &home)
{
    const std::optional<QList<LoginSet>> sets = storedSets(home);
    return sets && !sets->isEmpty() ? sets->first().lockedTo : QStringLiteral("<unreadable>");
}

// The edit: the first weekday toggled for the selected set in its lock
// popup, which applies it as Escape closes the popup.
void TestE2eQuit::toggleFirstWeekdayInTheLockPopup(const QProcess &velmora)
{
    QVERIFY(press(velmora, QStringLiteral("Editor"), {QStringLiteral("ctrl+l")}));
    QList<velmora::test::PrivateDisplay::Window> windows;
    QTRY_VERIFY2_WITH_TIMEOUT((windows = m_desktop.display().windowsOf(velmora.processId())).size() == 2,
                              qPrintable(windowsOf(velmora)), kWindowWaitMs);
    const quint32 popup = windows.at(0).title == QLatin1String("Editor") ? windows.at(1).id : windows.at(0).id;
    QVERIFY(m_desktop.display().press(popup, {QStringLiteral("space"), QStringLiteral("Escape")}));
}

void TestE2eQuit::verifySetsSaved(const QString &home)
{
    // The sets file appears with the first save; until then the sets stay
    // where the test put them, in the settings file.
    const std::optional<QList<LoginSet>> sets = storedSets(home);
    QVERIFY2(sets.has_value(), "the sets were not saved");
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
    QTRY_VERIFY2_WITH_TIMEOUT(windowShown(velmora, QStringLiteral("Move Velmora")),
                              qPrintable(windowsOf(velmora)), kWindowWaitMs);
    QVERIFY2(windowShown(velmora, QStringLiteral("Editor")), qPrintable(windowsOf(velmora)));

    quitBySignal(velmora, signalNumber);
    guard.dismiss();
    verifySetsSaved(home);
}

void TestE2eQuit::signalSavesAnEditNotSavedYet_data()
{
    signalClosesTheMoveAlertAndQuits_data();
}

void TestE2eQuit::signalSavesAnEditNotSavedYet()
{
    QFETCH(int, signalNumber);
    requireSupportedPrefix();
    const QString home = prepareHome(QStringLiteral("edit-%1").arg(signalNumber), false);
    QProcess velmora;
    startVelmora(velmora, m_velmora, home);
    const pid_t pid = pid_t(velmora.processId());
    auto guard = qScopeGuard([&velmora, pid] {
        ::kill(pid, SIGCONT);
        velmora.kill();
        velmora.waitForFinished();
    });
    QTRY_VERIFY2_WITH_TIMEOUT(windowShown(velmora, QStringLiteral("Editor")), qPrintable(windowsOf(velmora)),
                              kWindowWaitMs);
    // The save after the start has written the file; nothing is left to save.
    QTRY_VERIFY_WITH_TIMEOUT(storedSets(home) && storedSets(home)->size() == m_sets.size(), kWindowWaitMs);

    // The edit: the first weekday toggled for the selected set in its lock
    // popup, which applies it as Escape closes the popup. The store saves
    // a second after an edit; the signal must come before. The popup going is
    // the sign that the edit was made: Velmora is stopped at once, and the
    // signal sent only when the file is still without the edit and the
    // keys went out less than 200 ms ago (well within the save's delay).
    // Else, on a loaded machine, that try is void: the save is awaited and
    // the edit made again.
    constexpr int kTries = 8;
    for (int attempt = 1;; ++attempt) {
        const QString before = storedLock(home);
        QVERIFY(press(velmora, QStringLiteral("Editor"), {QStringLiteral("ctrl+l")}));
        QList<velmora::test::PrivateDisplay::Window> windows;
        QTRY_VERIFY2_WITH_TIMEOUT((windows = m_desktop.display().windowsOf(velmora.processId())).size() == 2,
                                  qPrintable(windowsOf(velmora)), kWindowWaitMs);
        const quint32 popup = windows.at(0).title == QLatin1String("Editor") ? windows.at(1).id : windows.at(0).id;
        QElapsedTimer sent;
        sent.start();
        QVERIFY(m_desktop.display().press(popup, {QStringLiteral("space"), QStringLiteral("Escape")}));
        while (m_desktop.display().windowsOf(velmora.processId()).size() > 1 && sent.elapsed() < kWindowWaitMs)
            QThread::usleep(500);
        ::kill(pid, SIGSTOP);
        const qint64 took = sent.elapsed();
        const bool unsaved = storedLock(home) == before;
        if (unsaved && took < 200) {
            qInfo("edit made %lld ms before the signal, try %d", took, attempt);
            ::kill(pid, signalNumber);
            ::kill(pid, SIGCONT);
            // Waited for here: quitBySignal would signal again.
            QTRY_VERIFY2_WITH_TIMEOUT(velmora.state() == QProcess::NotRunning, "still running 30 s after the signal",
                                      30000);
            guard.dismiss();
            QCOMPARE(velmora.exitStatus(), QProcess::NormalExit);
            QCOMPARE(velmora.exitCode(), 0);
            const QString after = storedLock(home);
            QVERIFY2(after != before, "the edit made before the signal was not saved");
            QVERIFY2(before.isEmpty() ? after.startsWith(QStringLiteral("weekdays:")) : after.isEmpty(),
                     qPrintable(after));
            return;
        }
        ::kill(pid, SIGCONT);
        QVERIFY2(attempt < kTries, qPrintable(QStringLiteral("no edit could be made within 200 ms in %1 tries; "
                                                             "the last took %2 ms")
                                                  .arg(kTries)
                                                  .arg(took)));
        QTRY_VERIFY_WITH_TIMEOUT(storedLock(home) != before, kWindowWaitMs);
    }
}

void TestE2eQuit::anEditReachesTheSetsFileWhileRunning()
{
    requireSupportedPrefix();
    const QString home = prepareHome(QStringLiteral("saved-while-running"), false);
    QProcess velmora;
    startVelmora(velmora, m_velmora, home);
    auto guard = qScopeGuard([&velmora] { velmora.kill(); velmora.waitForFinished(); });
    QTRY_VERIFY2_WITH_TIMEOUT(windowShown(velmora, QStringLiteral("Editor")), qPrintable(windowsOf(velmora)),
                              kWindowWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(storedSets(home) && storedSets(home)->size() == m_sets.size(), kWindowWaitMs);
    const QString before = storedLock(home);

    // Nothing quits or closes after the edit.
    toggleFirstWeekdayInTheLockPopup(velmora);
    if (QTest::currentTestFailed())
        return;

    // On disk while the program runs on, its Editor still open.
    QTRY_VERIFY2_WITH_TIMEOUT(storedLock(home) != before, qPrintable(storedLock(home)), kWindowWaitMs);
    QCOMPARE(velmora.state(), QProcess::Running);
    QVERIFY2(windowShown(velmora, QStringLiteral("Editor")), qPrintable(windowsOf(velmora)));
    const QString after = storedLock(home);
    QVERIFY2(before.isEmpty() ? after.startsWith(QStringLiteral("weekdays:")) : after.isEmpty(), qPrintable(after));

    quitBySignal(velmora, SIGTERM);
    guard.dismiss();
    QCOMPARE(storedLock(home), after);
}

void TestE2eQuit::withoutATrayTheLastWindowQuits()
{
    requireSupportedPrefix();
    // No tray host on the bus (a stock GNOME session): the menu-bar setting
    // is on, yet closing the Editor ends the application, which saves.
    const QString home = prepareHome(QStringLiteral("no-tray"), true);
    QProcess velmora;
    startVelmora(velmora, m_velmora, home);
    auto guard = qScopeGuard([&velmora] { velmora.kill(); velmora.waitForFinished(); });
    QTRY_VERIFY2_WITH_TIMEOUT(windowShown(velmora, QStringLiteral("Editor")), qPrintable(windowsOf(velmora)),
                              kWindowWaitMs);
    QTRY_VERIFY2_WITH_TIMEOUT(closeEditor(velmora), qPrintable(windowsOf(velmora)), kWindowWaitMs);
    QTRY_VERIFY2_WITH_TIMEOUT(velmora.state() == QProcess::NotRunning,
                              "still running without a window and without a tray", 30000);
    guard.dismiss();
    QCOMPARE(velmora.exitCode(), 0);
    verifySetsSaved(home);
    QFile log(home + QStringLiteral("/.local/state/Velmora/velmora.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(log.readAll()).count(QStringLiteral("this desktop has no system tray")), 1);
}

void TestE2eQuit::signalAnswersTheQuitConfirmation()
{
    requireSupportedPrefix();
    registerTrayHost();
    // With a tray and the Editor on screen, quitting asks first.
    const QString home = prepareHome(QStringLiteral("confirmation"), true);
    QProcess velmora;
    startVelmora(velmora, m_velmora, home);
    auto guard = qScopeGuard([&velmora] { velmora.kill(); velmora.waitForFinished(); });
    QTRY_VERIFY2_WITH_TIMEOUT(windowShown(velmora, QStringLiteral("Editor")), qPrintable(windowsOf(velmora)),
                              kWindowWaitMs);
    // Pressed again only after a long while: a window just mapped may not
    // take keys yet, and a second press must not meet the box opening.
    const QString confirmation = QStringLiteral("Quit Velmora");
    for (int press = 0; press < 6 && !windowShown(velmora, confirmation); ++press) {
        QVERIFY2(this->press(velmora, QStringLiteral("Editor"), {QStringLiteral("ctrl+q")}), qPrintable(windowsOf(velmora)));
        if (QTest::qWaitFor([&] { return windowShown(velmora, confirmation); }, 10000))
            break;
    }
    QVERIFY2(windowShown(velmora, confirmation), qPrintable(windowsOf(velmora)));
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
    QTRY_VERIFY2_WITH_TIMEOUT(windowShown(velmora, QStringLiteral("Login")), qPrintable(windowsOf(velmora)),
                              kWindowWaitMs);
    QTRY_VERIFY2_WITH_TIMEOUT(windowStaysGone(velmora, QStringLiteral("Login")), qPrintable(windowsOf(velmora)),
                              kWindowWaitMs);
    if (!tray) {
        // Nothing would show the icon: the run's end is the application's.
        QTRY_VERIFY_WITH_TIMEOUT(velmora.state() == QProcess::NotRunning, 30000);
        QCOMPARE(velmora.exitCode(), 0);
        guard.dismiss();
        // So a start by the user is a Velmora of its own, with its Editor.
        QProcess user;
        startVelmora(user, m_velmora, home);
        auto userGuard = qScopeGuard([&user] { user.kill(); user.waitForFinished(); });
        QTRY_VERIFY2_WITH_TIMEOUT(windowShown(user, QStringLiteral("Editor")), qPrintable(windowsOf(user)),
                                  kWindowWaitMs);
        quitBySignal(user, SIGTERM);
        userGuard.dismiss();
        verifySetsSaved(home);
        return;
    }
    QTest::qWait(500);
    QCOMPARE(velmora.state(), QProcess::Running);
    QVERIFY(!windowShown(velmora, QStringLiteral("Editor")));

    // The user starts Velmora: the running one opens its Editor, which it
    // had never opened before.
    QProcess second;
    startVelmora(second, m_velmora, home);
    // Waiting with the event loop running: the tray host answers its calls.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, kWindowWaitMs);
    QCOMPARE(second.exitCode(), 0);
    QTRY_VERIFY2_WITH_TIMEOUT(windowShown(velmora, QStringLiteral("Editor")), qPrintable(windowsOf(velmora)),
                              kWindowWaitMs);
    QCOMPARE(velmora.state(), QProcess::Running);

    // What the user edits there is kept like in any Editor.
    quitBySignal(velmora, SIGTERM);
    guard.dismiss();
    verifySetsSaved(home);
}

// The network gone with its name server (a VPN down, as when a share goes
// dead): a site icon's name look-up hangs for two minutes. A signal still
// ends Velmora within moments: nothing it leaves running (a name look-up, a
// call to a bus peer, a share) holds its end.
void TestE2eQuit::aNameLookUpThatHangsNeverHoldsTheQuit()
{
    requireSupportedPrefix();
    const QString slowDns = TestHome::buildDir() + QStringLiteral("/tests/libvelmora_slowdns.so");
    if (!QFileInfo::exists(slowDns))
        QSKIP("libvelmora_slowdns.so is not built");
    const QString home = prepareHome(QStringLiteral("dns"), false);
    LoginSet web;
    web.name = QStringLiteral("Web");
    LoginItem link;
    link.kind = LoginItemKind::Url;
    link.name = QStringLiteral("Example");
    link.path = QStringLiteral("https://example.org/");
    web.loginItems = {link};
    {
        UserDefaults defaults(home + QStringLiteral("/.config/dovrekin/velmora.conf"));
        defaults.setValue(QStringLiteral("_setsKey"), JsonCoding::encode(QList<LoginSet>{web}).value());
        defaults.setValue(QStringLiteral("_selectedSetIdx"), 1);
        defaults.setValue(QStringLiteral("_faviconServiceAddress"), QStringLiteral("http://favicons.invalid"));
        QVERIFY(defaults.sync());
    }
    const QString mark = home + QStringLiteral("/name-look-up-under-way");
    QProcessEnvironment environment = velmora::test::velmoraEnvironment(home, m_desktop.display().name(), m_desktop.bus().address(), false);
    environment.insert(QStringLiteral("LD_PRELOAD"), slowDns);
    environment.insert(QStringLiteral("VELMORA_SLOWDNS_MARK"), mark);
    // A sanitized build wants its runtime first; the preload goes before it.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    QProcess velmora;
    velmora::test::startWithOutput(velmora, m_velmora, environment, home);
    QVERIFY(velmora.waitForStarted(kWindowWaitMs));
    QTRY_VERIFY2_WITH_TIMEOUT(windowShown(velmora, QStringLiteral("Editor")), qPrintable(windowsOf(velmora)),
                              kWindowWaitMs);
    // The site icon is asked for: its look-up hangs from now on.
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(mark), "no name look-up began", kWindowWaitMs);
    QTest::qWait(500);
    // Within 30 s, far below the look-up's two minutes.
    quitBySignal(velmora, SIGTERM);
}

VELMORA_TEST_MAIN(TestE2eQuit)
#include "tst_e2e_quit.moc"
