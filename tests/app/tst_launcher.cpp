/*
 * Runs the Launcher on a fixture whose time the tests advance by hand, and checks which window it
 * opens, how long it looks for it and what it reports through finished(). The launch mode picks
 * the target, Login or Editor, and a factory registered under that identifier builds the window. A
 * window that is there at once ends the search with no attempts, while one that never appears is
 * given up after a second. The last test uses a whole AppShell and real time instead, to see that
 * nothing quits the application before the Login window is up.
 */
#include <app/AppShell.h>
#include <app/Launcher.h>
#include "LoginTestSupport.h"
#include <app/login/LoginView.h>

#include <QApplication>
#include <QtTest>

using namespace logintest;

namespace {
// A stand-in for the script bridge: only its address matters here.
ScriptBridge *fakeBridge()
{
    // Not null, so it can't be mistaken for the empty pointer a test starts from. It may be
    // compared but never dereferenced.
    return reinterpret_cast<ScriptBridge *>(quintptr(0x1000));
}
} // namespace

class TestLauncher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensTheTargetOfTheLaunchMode_data();
    void opensTheTargetOfTheLaunchMode();
    void targetThatNeverAppears();
    void aWindowOfTheSameTitleIsNotTheTarget();
    void loginStartDoesNotQuitBeforeTheLoginWindowShows();
};

void TestLauncher::opensTheTargetOfTheLaunchMode_data()
{
    QTest::addColumn<bool>("loginLaunch");
    QTest::addColumn<WindowId>("identifier");
    QTest::addColumn<QString>("title");
    QTest::newRow("login mode") << true << WindowId::Login << QStringLiteral("Login");
    QTest::newRow("user mode") << false << WindowId::Editor << QStringLiteral("Editor");
}

void TestLauncher::opensTheTargetOfTheLaunchMode()
{
    QFETCH(bool, loginLaunch);
    QFETCH(WindowId, identifier);
    QFETCH(QString, title);
    Fixture f(loginLaunch);
    LogCapture log;
    ScriptBridge *bridgeAtOpen = nullptr;
    // The factory runs while the launcher opens the window, so it catches the bridge that the
    // process manager holds at that very moment.
    f.windows.registerWindow(identifier, [&] {
        bridgeAtOpen = f.processManager->systemBridge();
        auto *w = new QWidget;
        w->setWindowTitle(title);
        return w;
    });
    Launcher launcher(f.delegate.get(), f.processManager.get(), fakeBridge(), &f.windows, &f.clock);
    // Has to exist before appear(), which already emits the signal when the window is found at
    // once.
    QSignalSpy finished(&launcher, &Launcher::finished);
    launcher.appear();
    QCOMPARE(bridgeAtOpen, fakeBridge()); // handed over before any window opens
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(launcher.attempts(), 0);
    QCOMPARE(log.matching(QStringLiteral("LauncherView appeared, opening ") + title).size(), 1);
    // One arg() call fills both places marked %1, so the title found and the window listed must be
    // the same.
    QCOMPARE(log.matching(QStringLiteral("LauncherView: %1 found after 0 attempts, windows=[\"%1\"], dismissing launcher")
                              .arg(title))
                 .size(),
             1);
}

// No factory is registered for Login, so every look-up fails. Twenty attempts fit in one second,
// one per 50 ms: at 950 ms the search is still on, and the next 50 ms end it with a single
// negative report.
void TestLauncher::targetThatNeverAppears()
{
    Fixture f(true);
    LogCapture log;
    Launcher launcher(f.delegate.get(), f.processManager.get(), fakeBridge(), &f.windows, &f.clock);
    QSignalSpy finished(&launcher, &Launcher::finished);
    launcher.appear();
    f.advance(950ms);
    QCOMPARE(finished.size(), 0);
    f.advance(50ms);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(launcher.attempts(), 20);
    const QString line = QStringLiteral("LauncherView: Login NOT found after 20 attempts");
    QCOMPARE(log.matching(line).size(), 1);
    QCOMPARE(log.priorityOf(line), 3);
    f.advance(5s);
    QCOMPARE(launcher.attempts(), 20); // no look-ups after the last
}

// The target is the window registered for it, not any window of its title.
void TestLauncher::aWindowOfTheSameTitleIsNotTheTarget()
{
    Fixture f(true);
    QWidget other;
    other.setWindowTitle(QStringLiteral("Login"));
    other.show();
    // The factory yields no window, so the visible one titled "Login" is the only candidate. Two
    // seconds is twice the time the search lasts.
    f.windows.registerWindow(WindowId::Login, [] { return nullptr; });
    Launcher launcher(f.delegate.get(), f.processManager.get(), fakeBridge(), &f.windows, &f.clock);
    QSignalSpy finished(&launcher, &Launcher::finished);
    launcher.appear();
    f.advance(2s);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
}

void TestLauncher::loginStartDoesNotQuitBeforeTheLoginWindowShows()
{
    // A real shell in login mode, with the menu-bar extra off and no window
    // before the Login window: nothing may close (and so quit) in between.
    qputenv("velmora", "true");
    int lastWindowClosed = 0;
    connect(qApp, &QGuiApplication::lastWindowClosed, this, [&] { ++lastWindowClosed; });
    AppShell shell;
    // Has to come before start(), so that the shell comes up without the extra.
    shell.defaults()->setValue(QStringLiteral("_showMenuBarExtra"), false);
    QVERIFY(!shell.appDelegate()->startedByUser());
    QVERIFY(shell.start());
    QWidget *login = shell.windows()->shownWindow(WindowId::Login);
    QVERIFY(login);
    QVERIFY(qobject_cast<LoginView *>(login));
    QVERIFY(login->isVisible());
    // Keeps the event loop running, so that a close or quit queued during start() would show up in
    // the checks below.
    QTest::qWait(200);
    QCOMPARE(lastWindowClosed, 0);
    QVERIFY(!shell.appDelegate()->isTerminating());
    // Asks again instead of using the earlier pointer, which would be left dangling if the window
    // had been deleted meanwhile.
    QVERIFY(shell.windows()->shownWindow(WindowId::Login));
}

VELMORA_TEST_MAIN(TestLauncher)
#include "tst_launcher.moc"
