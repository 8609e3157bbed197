/*
 * Tests when the application may quit, when it must ask first, and how it starts, reopens and
 * describes itself in the log. Fixture builds an AppDelegate on private settings, a fake alert
 * presenter and a virtual clock, with a quit callback that only counts, so a test can go through a
 * whole quit and carry on. The launch tests add a made-up /proc, written by makeProc(), to place
 * older or younger instances beside this one. Most quit tests first switch on the tray setting and
 * open the Editor, because a user start asks for confirmation only with both.
 */
#include <app/AppDelegate.h>
#include <platform/fake/FakeAlertPresenter.h>
#include <platform/Journal.h>
#include <platform/ProcessTable.h>
#include <support/StoreLogCapture.h>
#include <support/TestHome.h>
#include <platform/UserDefaults.h>
#include <platform/fake/VirtualClock.h>
#include <app/WindowRegistry.h>

#include <QDir>
#include <QHash>
#include <QFile>
#include <QSignalSpy>
#include <QCloseEvent>
#include <QWidget>

#include <chrono>
#include <csignal>
#include <utility>
#include <unistd.h>

using namespace std::chrono_literals;
using velmora::test::TestHome;
using ProcList = QList<QPair<int, qint64>>;

namespace {

// A fake /proc with processes of one executable: pid -> start ticks (or -1 for
// a zombie), and the environment of some of them ("NAME=value" entries
// separated by NUL).
QString makeProc(const QString &name, const QString &executable, const ProcList &processes,
                 const QHash<int, QByteArray> &environments = {})
{
    // One folder per name, emptied first, so that processes of an earlier run cannot show up in
    // this one.
    const QString root = TestHome::path() + QStringLiteral("/proc-") + name;
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    // The system-wide files of /proc: btime is the boot time in seconds since the epoch, and the
    // first number in uptime is the seconds since boot. Start ticks count from boot.
    QFile stat(root + QStringLiteral("/stat"));
    stat.open(QIODevice::WriteOnly);
    stat.write("cpu  1 2 3\nbtime 1700000000\n");
    stat.close();
    QFile uptime(root + QStringLiteral("/uptime"));
    uptime.open(QIODevice::WriteOnly);
    uptime.write("1234.56 99.0\n");
    uptime.close();
    for (const auto &[pid, ticks] : processes) {
        const QString dir = root + QLatin1Char('/') + QString::number(pid);
        QDir().mkpath(dir);
        // As in the real /proc, exe is a link to the program, which is how processes of the same
        // executable can be told from others.
        QFile::link(executable, dir + QStringLiteral("/exe"));
        QFile procStat(dir + QStringLiteral("/stat"));
        procStat.open(QIODevice::WriteOnly);
        const char *state = ticks < 0 ? "Z" : "S";
        // pid (comm) state ppid ... field 22 is the start time.
        QByteArray line = QByteArray::number(pid) + " (velmora (x)) " + state;
        // Fills fields 4 to 21 with zeros, so that the start ticks land in field 22. The command
        // name before them holds a space and parentheses on purpose: a reader that splits at
        // spaces, or stops at the first ")", would take the wrong field.
        for (int field = 4; field <= 21; ++field)
            line += " 0";
        line += ' ' + QByteArray::number(ticks < 0 ? 0 : ticks) + " 0 0\n";
        procStat.write(line);
        // A process without an entry gets no environ file at all, which differs from one with an
        // empty environment.
        if (environments.contains(pid)) {
            QFile environ(dir + QStringLiteral("/environ"));
            environ.open(QIODevice::WriteOnly);
            environ.write(environments.value(pid));
        }
    }
    return root;
}

// An AppDelegate with everything it works on. Its `opened` and `quitCalls` record what the
// delegate asked for, and `alerts` holds the answers to give and the boxes shown.
struct Fixture
{
    // The counter gives each fixture a settings file of its own, so no setting carries over
    // between tests or data rows.
    explicit Fixture(bool loginLaunch, const QString &procRoot = QStringLiteral("/proc"))
        : defaults(TestHome::path() + QStringLiteral("/delegate-%1.conf").arg(++counter))
        , processes(procRoot)
    {
        windows.registerWindow(WindowId::Editor, [] {
            auto *w = new QWidget;
            w->setWindowTitle(QStringLiteral("Editor"));
            return w;
        });
        windows.registerWindow(WindowId::Login, [] {
            auto *w = new QWidget;
            w->setWindowTitle(QStringLiteral("Login"));
            return w;
        });
        AppDelegate::Services services;
        services.windows = &windows;
        services.alerts = &alerts;
        services.defaults = &defaults;
        services.clock = &clock;
        services.processes = &processes;
        services.executablePath = executable;
        services.pid = pid;
        services.session = session;
        // Only counts the call. The test process lives on and can check what a further request
        // does after the quit.
        services.quitApplication = [this] { ++quitCalls; };
        services.trayAvailable = [this] { return trayAvailable; };
        delegate = std::make_unique<AppDelegate>(loginLaunch, services);
        // Plays the part of the shell: the delegate asks for a window by signal, and the request
        // is noted before the window is opened.
        QObject::connect(delegate.get(), &AppDelegate::windowRequested, delegate.get(), [this](WindowId id) {
            opened.append(id);
            windows.open(id);
        });
    }

    static inline int counter = 0;
    // Set by initTestCase(), so a fixture may be made only after that. Together with `pid` it must
    // match what makeProc() writes for this instance.
    static inline QString executable;
    static inline pid_t pid = 100;
    // This process's graphical session.
    static inline const SessionMarks session{QStringLiteral(":5"), QString(), QStringLiteral("7")};
    UserDefaults defaults;
    ProcessTable processes;
    WindowRegistry windows;
    FakeAlertPresenter alerts;
    VirtualClock clock;
    int quitCalls = 0;
    bool trayAvailable = true;
    QList<WindowId> opened;
    // Declared last and so destroyed first, while the windows, alerts, settings and clock it
    // points to still exist.
    std::unique_ptr<AppDelegate> delegate;
};

// Answers the quit confirmation after running `whileOpen`, as if that
// happened while the box was on screen.
class ReentrantAlerts : public FakeAlertPresenter
{
public:
    AlertAnswer runModal(const AlertRequest &request) override
    {
        // The function is taken out before it runs, so a box opened from within it is answered
        // plainly instead of running it again. The base class notes the request only afterwards:
        // during `whileOpen` this box is not yet in `shown`, and a count of 0 there means that no
        // second box was opened.
        if (whileOpen)
            std::exchange(whileOpen, {})();
        return FakeAlertPresenter::runModal(request);
    }
    std::function<void()> whileOpen;
};

// A window that refuses to close, as the Login window does during the run.
class RefusingWindow : public QWidget
{
protected:
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};

const QuitOrigin kSigterm{{}, SIGTERM, 4242, QStringLiteral("signal")};

} // namespace

class TestAppDelegate : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this once before the tests. The file must exist for the exe links made by
    // makeProc() to lead to something.
    void initTestCase()
    {
        Fixture::executable = TestHome::path() + QStringLiteral("/velmora");
        QFile exe(Fixture::executable);
        QVERIFY(exe.open(QIODevice::WriteOnly));
        exe.write("#!/bin/sh\n");
    }

    void launchModeIsFixedAtCreation()
    {
        QVERIFY(Fixture(false).delegate->startedByUser());
        QVERIFY(!Fixture(true).delegate->startedByUser());
    }

    // The rows that terminate without asking carry Cancel as the answer, so they would fail if the
    // delegate opened a box and obeyed it. Asking needs all of these: a start by the user, no
    // uninstall under way, the tray setting on and a visible Editor.
    void terminateRules_data()
    {
        QTest::addColumn<bool>("uninstalling");
        QTest::addColumn<bool>("loginMode");
        QTest::addColumn<bool>("menuBar");
        QTest::addColumn<bool>("editorVisible");
        QTest::addColumn<AlertAnswer>("answer"); // button the user picks when asked
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("terminates");
        QTest::newRow("uninstalling") << true << false << true << true << AlertAnswer::Cancel << false << true;
        QTest::newRow("login mode") << false << true << true << true << AlertAnswer::Cancel << false << true;
        QTest::newRow("user, tray, editor, quit") << false << false << true << true << AlertAnswer::Quit << true << true;
        QTest::newRow("user, tray, editor, cancel") << false << false << true << true << AlertAnswer::Cancel << true << false;
        QTest::newRow("user, tray, no editor") << false << false << true << false << AlertAnswer::Cancel << false << true;
        QTest::newRow("user, no tray") << false << false << false << true << AlertAnswer::Cancel << false << true;
    }
    void terminateRules()
    {
        QFETCH(bool, uninstalling);
        QFETCH(bool, loginMode);
        QFETCH(bool, menuBar);
        QFETCH(bool, editorVisible);
        QFETCH(AlertAnswer, answer);
        QFETCH(bool, asked);
        QFETCH(bool, terminates);
        Fixture f(loginMode);
        f.delegate->isUninstalling = uninstalling;
        f.defaults.setValue(QStringLiteral("_showMenuBarExtra"), menuBar);
        if (editorVisible)
            f.windows.open(WindowId::Editor);
        f.alerts.answers = {answer};
        QSignalSpy terminating(f.delegate.get(), &AppDelegate::aboutToTerminate);

        QCOMPARE(f.delegate->requestQuit(QuitOrigin::internal(QStringLiteral("test"))), terminates);
        QCOMPARE(f.alerts.shown.size(), asked ? 1 : 0);
        if (asked)
            QCOMPARE(f.alerts.shown.first().title, QStringLiteral("Are you sure you want to quit?"));
        // The callback and the signal belong together: both come once for a quit, and neither for
        // a cancelled one.
        QCOMPARE(f.quitCalls, terminates ? 1 : 0);
        QCOMPARE(terminating.count(), terminates ? 1 : 0);
    }

    void ownSessionEndIsNotHeldUpByTheConfirmation()
    {
        // The very state in which a quit asks. Only the session end requested by the application
        // itself makes the difference.
        Fixture f(false);
        f.defaults.setValue(QStringLiteral("_showMenuBarExtra"), true);
        f.windows.open(WindowId::Editor);
        f.delegate->setSessionEndRequested(true);
        QVERIFY(f.delegate->requestQuit({QStringLiteral("logo"), 0, 0, {}}));
        QVERIFY(f.alerts.shown.isEmpty());
    }

    void aSessionEndThatDidNotHappenAsksAgain()
    {
        // The log-out from the tray was cancelled: the process lives on, and
        // its quit confirmation must come back.
        Fixture f(false);
        f.defaults.setValue(QStringLiteral("_showMenuBarExtra"), true);
        f.windows.open(WindowId::Editor);
        f.alerts.fallbackAnswer = AlertAnswer::Cancel;
        const QuitOrigin menu = QuitOrigin::internal(QStringLiteral("menu"));
        f.delegate->setSessionEndRequested(true);
        // Stops one second short of the grace period, where the request must still hold; the one
        // second advanced further down ends it.
        f.clock.advance(std::chrono::seconds(AppDelegate::sessionEndGraceSeconds - 1));
        QVERIFY(f.delegate->isSessionEndRequested());
        // shouldTerminate() gives the verdict without quitting, so the same delegate can be asked
        // again later. Here it says Now, and after the grace period it opens a box and says
        // Cancel.
        QCOMPARE(f.delegate->shouldTerminate(menu), AppDelegate::TerminateReply::Now);
        QVERIFY(f.alerts.shown.isEmpty());
        f.clock.advance(1s);
        QVERIFY(!f.delegate->isSessionEndRequested());
        QCOMPARE(f.delegate->shouldTerminate(menu), AppDelegate::TerminateReply::Cancel);
        QCOMPARE(f.alerts.shown.size(), 1);

        // A newer request is not cut short by the bound of an older one.
        f.delegate->setSessionEndRequested(true);
        // By the last check of this part the first request is 30 seconds older than the second and
        // past its own bound. A timer left over from it would have cleared the newer request.
        f.clock.advance(30s);
        f.delegate->setSessionEndRequested(true);
        f.clock.advance(std::chrono::seconds(AppDelegate::sessionEndGraceSeconds - 1));
        QVERIFY(f.delegate->isSessionEndRequested());
        // A request that no session manager took ends at once.
        f.delegate->setSessionEndRequested(false);
        QVERIFY(!f.delegate->isSessionEndRequested());
        QCOMPARE(f.delegate->shouldTerminate(menu), AppDelegate::TerminateReply::Cancel);
        QCOMPARE(f.alerts.shown.size(), 2);
    }

    // However the session ends, nothing holds it up: no box, a quit that
    // goes through and keeps the edits.
    void aSessionEndNeverAsks_data()
    {
        // Without the tray setting a quit would not ask anyway; that row makes sure that the
        // session end still goes through and signals once.
        QTest::addColumn<bool>("menuBar");
        QTest::newRow("with the tray icon") << true;
        QTest::newRow("without") << false;
    }
    void aSessionEndNeverAsks()
    {
        QFETCH(bool, menuBar);
        Fixture f(false);
        f.defaults.setValue(QStringLiteral("_showMenuBarExtra"), menuBar);
        f.windows.open(WindowId::Editor);
        QSignalSpy terminating(f.delegate.get(), &AppDelegate::aboutToTerminate);
        // Here the end is announced from outside, not requested by the application, so
        // setSessionEndRequested() is not called.
        f.delegate->sessionIsEnding();
        QVERIFY(f.delegate->requestQuit({QStringLiteral("logo"), 0, 0, QStringLiteral("session manager")}));
        QVERIFY(f.alerts.shown.isEmpty());
        QCOMPARE(f.quitCalls, 1);
        QCOMPARE(terminating.count(), 1);
    }

    // The user's own quit confirmation is open when the session ends: the
    // session's quit goes through at once and no second box stacks up.
    void sessionEndWhileTheConfirmationIsOpenQuits()
    {
        Fixture f(false);
        ReentrantAlerts alerts;
        alerts.answers = {AlertAnswer::Cancel}; // what nobody clicks
        // The fixture's own delegate is bound to the plain fake presenter, so a second one is
        // built on the same windows, settings and clock, with the presenter that can run code
        // while its box is open.
        AppDelegate::Services services;
        services.windows = &f.windows;
        services.alerts = &alerts;
        services.defaults = &f.defaults;
        services.clock = &f.clock;
        services.quitApplication = [&f] { ++f.quitCalls; };
        AppDelegate delegate(false, services);
        f.defaults.setValue(QStringLiteral("_showMenuBarExtra"), true);
        f.windows.open(WindowId::Editor);
        std::optional<bool> sessionQuit;
        // Stays -1 if the function below never runs, so the later comparison with 0 also proves
        // that it did.
        qsizetype boxesWhileOpen = -1;
        alerts.whileOpen = [&] {
            delegate.sessionIsEnding();
            sessionQuit = delegate.requestQuit({QStringLiteral("logo"), 0, 0, QStringLiteral("session manager")});
            boxesWhileOpen = alerts.shown.size();
        };
        // The box's answer does not undo the quit the session asked for.
        QVERIFY(delegate.requestQuit(QuitOrigin::internal(QStringLiteral("tray"))));
        // The session's request was granted from inside the open box. The outer request then
        // returns true as well, although its box was answered with Cancel, and the application is
        // told to quit once, not twice.
        QCOMPARE(sessionQuit, std::optional(true));
        QCOMPARE(boxesWhileOpen, qsizetype(0));
        QCOMPARE(alerts.shown.size(), qsizetype(1));
        QCOMPARE(f.quitCalls, 1);
        QVERIFY(delegate.isTerminating());
    }

    void aBuildIsNotOfferedAMove_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("buildTree");
        QTest::addColumn<bool>("offered");
        QTest::newRow("a build folder") << QStringLiteral("/clone/build") << true << false;
        QTest::newRow("an unpacked copy") << QStringLiteral("/unpacked") << false << true;
        // Registration fails here too, but a copy that lies in an Applications folder already has
        // nowhere better to go.
        QTest::newRow("a copy already moved") << QStringLiteral("/Applications/Velmora") << false << false;
    }
    void aBuildIsNotOfferedAMove()
    {
        // All lie in a temporary folder, where Brisvane is not registered.
        QFETCH(QString, where);
        QFETCH(bool, buildTree);
        QFETCH(bool, offered);
        const QString prefix = TestHome::path() + where;
        QDir().mkpath(prefix + QStringLiteral("/bin"));
        QFile program(prefix + QStringLiteral("/bin/velmora"));
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.close();
        if (buildTree) {
            // The file may be empty: its presence beside bin is what marks the prefix as a build
            // folder.
            QFile cache(prefix + QStringLiteral("/CMakeCache.txt"));
            QVERIFY(cache.open(QIODevice::WriteOnly));
        }
        Fixture f(false);
        AppDelegate::Services services;
        services.windows = &f.windows;
        services.alerts = &f.alerts;
        services.defaults = &f.defaults;
        services.executablePath = prefix + QStringLiteral("/bin/velmora");
        // Gives the same result in every row, so only the prefix decides whether a move is
        // offered. The lambda captures nothing, so the coroutine does not depend on the lambda
        // object staying alive.
        services.registerLoginItem = []() -> QCoro::Task<AppDelegate::RegistrationOutcome> {
            co_return AppDelegate::RegistrationOutcome::UnsupportedLocation;
        };
        AppDelegate delegate(false, services);
        QVERIFY(delegate.willFinishLaunching());
        // Where no offer is expected this passes at once, before the registration may have come
        // back. The short wait and the second check catch an offer that comes late.
        QTRY_COMPARE(delegate.needsMoveToApplications(), offered);
        QTest::qWait(10);
        QCOMPARE(delegate.needsMoveToApplications(), offered);
    }

    void signalsQuitWithoutAsking_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void signalsQuitWithoutAsking()
    {
        QFETCH(int, signalNumber);
        Fixture f(false);
        // With the tray setting on and the Editor open, the same request from a menu would ask.
        f.defaults.setValue(QStringLiteral("_showMenuBarExtra"), true);
        f.windows.open(WindowId::Editor);
        QSignalSpy terminating(f.delegate.get(), &AppDelegate::aboutToTerminate);
        QVERIFY(f.delegate->requestQuit({{}, signalNumber, 4242, QStringLiteral("signal")}));
        QVERIFY(f.alerts.shown.isEmpty());
        QCOMPARE(terminating.count(), 1);
        QCOMPARE(f.quitCalls, 1);
        // More signals while quitting change nothing.
        QVERIFY(f.delegate->requestQuit(kSigterm));
        QVERIFY(f.delegate->requestQuit(QuitOrigin::internal(QStringLiteral("menu"))));
        QCOMPARE(terminating.count(), 1);
        QCOMPARE(f.quitCalls, 1);
    }

    void signalWhileTheConfirmationIsOpenQuits_data()
    {
        QTest::addColumn<AlertAnswer>("answer");
        QTest::newRow("box then cancelled") << AlertAnswer::Cancel;
        QTest::newRow("box then confirmed") << AlertAnswer::Quit;
        QTest::newRow("box closed otherwise") << AlertAnswer::None;
    }
    void signalWhileTheConfirmationIsOpenQuits()
    {
        QFETCH(AlertAnswer, answer);
        Fixture f(false);
        ReentrantAlerts alerts;
        alerts.answers = {answer};
        AppDelegate::Services services;
        services.windows = &f.windows;
        services.alerts = &alerts;
        services.defaults = &f.defaults;
        services.quitApplication = [&f] { ++f.quitCalls; };
        AppDelegate delegate(false, services);
        f.defaults.setValue(QStringLiteral("_showMenuBarExtra"), true);
        f.windows.open(WindowId::Editor);
        QSignalSpy terminating(&delegate, &AppDelegate::aboutToTerminate);
        int secondBoxes = 0;
        // Runs while the first confirmation is open. A further menu request is refused without a
        // box, then a signal is accepted. A failed QVERIFY in here leaves only this function, so
        // the checks after the outer request still run.
        alerts.whileOpen = [&] {
            // Another quit from the menu stacks no second box; the signal quits.
            QVERIFY(!delegate.requestQuit(QuitOrigin::internal(QStringLiteral("tray"))));
            secondBoxes = int(alerts.shown.size());
            QVERIFY(delegate.requestQuit(kSigterm));
        };
        // True in every row: the signal has already started the quit, so not even Cancel in the
        // box can take it back.
        QVERIFY(delegate.requestQuit(QuitOrigin::internal(QStringLiteral("menu"))));
        QCOMPARE(secondBoxes, 0);
        QCOMPARE(alerts.shown.size(), 1);
        QCOMPARE(terminating.count(), 1);
        QCOMPARE(f.quitCalls, 1);
        QVERIFY(delegate.isTerminating());
    }

    void cancelledQuitLeavesNothingSet()
    {
        Fixture f(false);
        f.defaults.setValue(QStringLiteral("_showMenuBarExtra"), true);
        f.windows.open(WindowId::Editor);
        // Cancel is a button, None a box closed without one; neither may quit. Each answer serves
        // one of the two requests below.
        f.alerts.answers = {AlertAnswer::Cancel, AlertAnswer::None};
        QVERIFY(!f.delegate->requestQuit(QuitOrigin::internal(QStringLiteral("menu"))));
        QVERIFY(!f.delegate->isTerminating());
        QVERIFY(!f.delegate->requestQuit(QuitOrigin::internal(QStringLiteral("menu"))));
        QVERIFY(!f.delegate->isTerminating());
        // The next request is asked again, and a signal still quits.
        QVERIFY(f.delegate->requestQuit(kSigterm));
        // Two boxes for the two menu requests, none for the signal.
        QCOMPARE(f.alerts.shown.size(), 2);
        QCOMPARE(f.quitCalls, 1);
    }

    void withoutATrayTheMenuBarSettingIsOff_data()
    {
        QTest::addColumn<bool>("trayAvailable");
        QTest::newRow("tray") << true;
        QTest::newRow("no tray") << false;
    }
    void withoutATrayTheMenuBarSettingIsOff()
    {
        QFETCH(bool, trayAvailable);
        QStringList said;
        Journal::setSink([&said](const JournalEntry &entry) {
            if (entry.message.contains(QLatin1String("has no system tray")))
                said << entry.message;
        });
        // The sink is shared by the whole process and writes to `said`, so it must be gone before
        // `said` is. Declared later, the guard runs first, also when a check fails.
        auto stopCapture = qScopeGuard([] { Journal::setSink({}); });
        Fixture f(false);
        f.trayAvailable = trayAvailable;
        f.defaults.setValue(QStringLiteral("_showMenuBarExtra"), true);
        QCOMPARE(f.delegate->menuBarExtraEnabled(), trayAvailable);
        // Last window closed: quit exactly when nothing would show the icon.
        QCOMPARE(f.delegate->shouldTerminateAfterLastWindowClosed(), !trayAvailable);
        // A start by the user with no window on screen: handled as usual (the
        // shell opens the Editor) unless the tray keeps the application.
        QCOMPARE(f.delegate->shouldHandleReopen(false), !trayAvailable);
        // The policy is read only after this call, which belongs to the launch.
        QVERIFY(f.delegate->willFinishLaunching());
        QCOMPARE(f.delegate->activationPolicy(), trayAvailable ? AppDelegate::ActivationPolicy::Accessory
                                                               : AppDelegate::ActivationPolicy::Regular);
        // No confirmation either: nothing would keep running.
        f.windows.open(WindowId::Editor);
        f.alerts.answers = {AlertAnswer::Cancel};
        // Cancel is ready in both rows. With a tray the box is shown and stops the quit; without
        // one no box appears and the quit goes through.
        QCOMPARE(f.delegate->requestQuit(QuitOrigin::internal(QStringLiteral("menu"))), !trayAvailable);
        QCOMPARE(f.alerts.shown.size(), trayAvailable ? 1 : 0);

        // Said once in the log, however often the rule is applied.
        QCOMPARE(said.size(), trayAvailable ? 0 : 1);
    }

    void loginRunDoneYieldsToAnOpenEditor_data()
    {
        QTest::addColumn<bool>("editorOpen");
        QTest::newRow("no editor") << false;
        QTest::newRow("editor opened by a start of the user") << true;
    }
    void loginRunDoneYieldsToAnOpenEditor()
    {
        QFETCH(bool, editorOpen);
        Fixture f(true);
        if (editorOpen)
            f.windows.open(WindowId::Editor);
        // The end of the login run is the one quit in login mode that can be refused: it gives way
        // to an Editor the user has open, without a box.
        QCOMPARE(f.delegate->requestQuit(QuitOrigin::loginRunDone()), !editorOpen);
        QCOMPARE(f.delegate->isTerminating(), !editorOpen);
        // Any other quit in login mode is immediate, Editor or not; one
        // that only bears the run's words is one of them.
        QVERIFY(f.delegate->requestQuit(QuitOrigin::internal(QuitOrigin::loginRunDone().label)));
        // One in both rows: without an Editor the first request quit and the second changed
        // nothing, with an Editor only the second quit.
        QCOMPARE(f.quitCalls, 1);
    }

    void quitsOnlyOnce()
    {
        Fixture f(true);
        QVERIFY(f.delegate->requestQuit(QuitOrigin::internal(QStringLiteral("a"))));
        QVERIFY(f.delegate->requestQuit(QuitOrigin::internal(QStringLiteral("b"))));
        QCOMPARE(f.quitCalls, 1);
    }

    // With the setting never written, closing the last window quits; with it on, the tray icon
    // keeps the application running.
    void lastWindowClosedFollowsTheMenuBarSetting()
    {
        Fixture f(false);
        QVERIFY(f.delegate->shouldTerminateAfterLastWindowClosed());
        f.defaults.setValue(QStringLiteral("_showMenuBarExtra"), true);
        QVERIFY(!f.delegate->shouldTerminateAfterLastWindowClosed());
    }

    void reopenWithTheTrayShowsTheEditor()
    {
        Fixture f(false);
        QVERIFY(f.delegate->shouldHandleReopen(false));
        f.defaults.setValue(QStringLiteral("_showMenuBarExtra"), true);
        // With a window on screen the reopen is handled as usual, even when the tray setting is
        // on.
        QVERIFY(f.delegate->shouldHandleReopen(true));
        QWidget *editor = f.windows.open(WindowId::Editor);
        editor->hide();
        // False means that nothing is left for the caller to do: the call itself has brought the
        // hidden Editor back, as the next check shows.
        QVERIFY(!f.delegate->shouldHandleReopen(false));
        QVERIFY(editor->isVisible());
        QCOMPARE(f.delegate->activationPolicy(), AppDelegate::ActivationPolicy::Accessory);
    }

    void redundantLaunch_data()
    {
        QTest::addColumn<ProcList>("processes");
        QTest::addColumn<QByteArray>("olderEnvironment"); // of pid 200; null: none to read
        QTest::addColumn<bool>("redundant");
        // This instance is pid 100, started at tick 500, on display :5 of
        // login session 7.
        const ProcList older{{100, 500}, {200, 400}};
        QTest::newRow("alone") << ProcList{{100, 500}} << QByteArray() << false;
        QTest::newRow("older by start time") << older << QByteArray() << true;
        QTest::newRow("younger by start time") << ProcList{{50, 600}, {100, 500}} << QByteArray() << false;
        // Equal start ticks are settled by the pid, so that of two instances started together
        // exactly one gives way: 100 yields to 90, but not to 110.
        QTest::newRow("same start, lower pid") << ProcList{{90, 500}, {100, 500}} << QByteArray() << true;
        QTest::newRow("same start, higher pid") << ProcList{{100, 500}, {110, 500}} << QByteArray() << false;
        // The zombie has the lower pid and its start ticks are written as 0, so it would count as
        // older if its state were not looked at.
        QTest::newRow("ended instance") << ProcList{{40, -1}, {100, 500}} << QByteArray() << false;
        // Another login of the same user (a remote desktop beside the local
        // one, or a session that is still ending): its Velmora is its own.
        QTest::newRow("older, same session")
            << older << QByteArrayLiteral("HOME=/h\0DISPLAY=:5.0\0XDG_SESSION_ID=7\0") << true;
        // Only the display differs, :6 against :5. The row before it shows that a screen number,
        // as in :5.0, does not make another display.
        QTest::newRow("older, another display") << older << QByteArrayLiteral("DISPLAY=:6\0XDG_SESSION_ID=7\0") << false;
        QTest::newRow("older, another login session")
            << older << QByteArrayLiteral("DISPLAY=:5\0XDG_SESSION_ID=9\0") << false;
        // No DISPLAY to compare here, so the login session, 9 against 7, has to tell the two
        // apart.
        QTest::newRow("older, on Wayland in another login session")
            << older << QByteArrayLiteral("WAYLAND_DISPLAY=wayland-1\0XDG_SESSION_ID=9\0") << false;
        // A mark behind a long environment is still read.
        QTest::newRow("older, another session after 1 MiB of variables")
            << older << "FILLER=" + QByteArray(1024 * 1024, 'x') + QByteArrayLiteral("\0XDG_SESSION_ID=8\0") << false;
        // Nothing tells it apart: one session.
        QTest::newRow("older, no marks") << older << QByteArrayLiteral("HOME=/h\0") << true;
    }
    void redundantLaunch()
    {
        QFETCH(ProcList, processes);
        QFETCH(QByteArray, olderEnvironment);
        QFETCH(bool, redundant);
        QHash<int, QByteArray> environments;
        // Null and empty differ: a row with a null array writes no environ file. An environment
        // goes to pid 200, the older instance in the rows that give one.
        if (!olderEnvironment.isNull())
            environments.insert(200, olderEnvironment);
        // The row's name becomes part of a folder name, so each row gets a /proc of its own.
        const QString root = makeProc(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')),
                                      Fixture::executable, processes, environments);
        Fixture f(true, root);
        QCOMPARE(f.delegate->isRedundantLaunch(), redundant);
        // A redundant login launch stops here: willFinishLaunching() returns false and has asked
        // the application to quit.
        QCOMPARE(f.delegate->willFinishLaunching(), !redundant);
        QCOMPARE(f.quitCalls, redundant ? 1 : 0);
    }

    void userModeNeverChecksForOlderInstances()
    {
        // Pid 50 started long before this instance. In login mode that would make the launch
        // redundant; a start by the user goes on all the same.
        const QString root = makeProc(QStringLiteral("user"), Fixture::executable, {{50, 1}, {100, 500}});
        Fixture f(false, root);
        QVERIFY(f.delegate->willFinishLaunching());
        QCOMPARE(f.quitCalls, 0);
    }

    void watchdogForcesTheTargetWindowOpenAfterFourSeconds()
    {
        Fixture f(true);
        f.delegate->ensureTargetWindowOpens(0);
        // The clock moves only when told to, so the bound can be met exactly: nothing at 3.9
        // seconds, the window at 4.0. In login mode the window asked for is Login.
        f.clock.advance(3900ms);
        QVERIFY(f.opened.isEmpty());
        f.clock.advance(100ms);
        QVERIFY(f.opened == QList<WindowId>{WindowId::Login});
        QVERIFY(f.clock.runUntilIdle());
    }

    void watchdogAcceptsAWindowFoundInTime()
    {
        Fixture f(false);
        f.delegate->ensureTargetWindowOpens(0);
        // Shortly before the bound the Editor appears by another way than the delegate's request.
        // Clearing `opened` leaves only requests made after that to be counted, and there must be
        // none.
        f.clock.advance(3850ms);
        f.windows.open(WindowId::Editor);
        f.opened.clear();
        QVERIFY(f.clock.runUntilIdle());
        QVERIFY(f.opened.isEmpty());
    }

    void obsoleteKeysGoWithinAMinute()
    {
        Fixture f(false);
        f.defaults.setValue(QStringLiteral("_closeAfterLoginDelay"), 5);
        f.defaults.setValue(QStringLiteral("_useTerminalForShellScripts"), true);
        // The keys are still there after 34 seconds and gone after 34 + 26 = 60, so the cleanup is
        // neither part of the launch nor later than a minute.
        f.clock.advance(34s);
        QVERIFY(f.defaults.contains(QStringLiteral("_closeAfterLoginDelay")));
        f.clock.advance(26s);
        QVERIFY(!f.defaults.contains(QStringLiteral("_closeAfterLoginDelay")));
        QVERIFY(!f.defaults.contains(QStringLiteral("_useTerminalForShellScripts")));
    }

    void logHeader()
    {
        MachineFacts facts;
        facts.appName = QStringLiteral("Velmora");
        facts.version = QStringLiteral("1.0.0");
        facts.systemVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
        facts.model = QStringLiteral("Standard PC");
        facts.cpu = QStringLiteral("Example CPU");
        facts.cpuCount = 8;
        facts.memoryGB = 16;
        // 3600 + 2 * 60 + 5, which the header must write as 1 hour, 2 minutes, 5 seconds.
        facts.uptimeSeconds = 3725;
        const QStringList lines = AppDelegate::logHeader(facts).split(QLatin1Char('\n'));
        // The header begins with a line break, so the first piece is empty. The text lines stand
        // between two equal rules of 90 dashes, at index 1 and 6.
        QCOMPARE(lines.size(), 7);
        QVERIFY(lines.at(0).isEmpty());
        QCOMPARE(lines.at(1), QString(90, QLatin1Char('-')));
        QCOMPARE(lines.at(2), QStringLiteral("Velmora 1.0.0"));
        QCOMPARE(lines.at(4), QStringLiteral("Standard PC - Example CPU [8] 16.00 GB"));
        QCOMPARE(lines.at(5), QStringLiteral("System uptime: 1 hour, 2 minutes, 5 seconds"));
        QCOMPARE(lines.at(6), lines.at(1));
    }

    void windowListsQuoteTheirTitles()
    {
        // Quotes keep an empty title visible and separate titles that contain commas. Quotes and
        // backslashes inside a title are escaped, so a"b\c is written as "a\"b\\c".
        QCOMPARE(WindowRegistry::describeTitles({}), QStringLiteral("[]"));
        QCOMPARE(WindowRegistry::describeTitles({QStringLiteral("Login"), QString(), QStringLiteral("a\"b\\c")}),
                 QStringLiteral("[\"Login\", \"\", \"a\\\"b\\\\c\"]"));
    }

    void uptimeText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero units dropped") << 7200.0 << QStringLiteral("2 hours");
        // 61 seconds are one minute and one second, both without the plural s.
        QTest::newRow("singular") << 61.0 << QStringLiteral("1 minute, 1 second");
        // Below one second the fraction is kept; dropping zero units alone would leave no text at
        // all.
        QTest::newRow("under a second") << 0.5 << QStringLiteral("0.5 seconds");
    }
    void uptimeText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(AppDelegate::formatUptime(seconds), text);
    }

    void aWindowIsLoggedAsClosingOnlyWhenItCloses()
    {
        Fixture f(true);
        // Registered as About because the fixture has already taken the Login id for an ordinary
        // window; only the title is that of the Login window.
        f.windows.registerWindow(WindowId::About, [] {
            auto *w = new RefusingWindow;
            w->setWindowTitle(QStringLiteral("Login"));
            return w;
        });
        QWidget *refusing = f.windows.open(WindowId::About);
        QWidget *editor = f.windows.open(WindowId::Editor);
        StoreLogCapture capture;
        // The ignored close event makes close() return false and leaves the window open. It must
        // not be logged as closing, and it is the one window still counted when the Editor goes.
        QVERIFY(!refusing->close());
        QVERIFY(refusing->isVisible());
        QVERIFY(editor->close());
        // Lets anything the close has queued run before the log is read.
        QCoreApplication::processEvents();
        const QStringList closing = capture.messages().filter(QStringLiteral("Window closing"));
        QCOMPARE(closing, QStringList{QStringLiteral("Window closing: 'Editor', remaining after close=1")});
    }
};

VELMORA_TEST_MAIN(TestAppDelegate)
#include "tst_appdelegate.moc"
