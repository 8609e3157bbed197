#include "LoginTestSupport.h"
#include <core/Settings.h>
#include <app/login/LoginFooterView.h>
#include <app/login/LoginView.h>
#include <app/login/RunEndQuit.h>
#include <app/UserWaits.h>
#include <app/login/LoginWidgets.h>
#include <app/login/RunningStartupView.h>
#include <app/login/StartupLoginView.h>

#include <core/JsonCoding.h>
#include <QFile>
#include <support/ApplicationFont.h>
#include <support/TestHome.h>
#include <core/ItemRecords.h>
#include <app/login/StartupIconView.h>

#include <QApplication>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QtTest>

using namespace logintest;

namespace {

// Scripts that end on the virtual clock with the status they are given.
class TimedScripts : public ScriptBridge
{
public:
    explicit TimedScripts(Clock &clock)
        : m_clock(clock)
    {
    }
    QCoro::Task<ScriptResult> runScriptFile(QString path, Settings::Seconds) override
    {
        const auto [takes, status] = scripts.value(path);
        co_await m_clock.sleep(takes);
        ScriptResult result{ScriptResult::Outcome::Ran, {}, {}, {}};
        result.exitStatus = status;
        co_return result;
    }
    QCoro::Task<ScriptResult> runAppleScriptFile(QString, Settings::Seconds) override { co_return ScriptResult{}; }
    QCoro::Task<> runInTerminal(QString, QString) override { co_return; }

    QHash<QString, std::pair<Clock::Duration, int>> scripts;

private:
    Clock &m_clock;
};

LoginItem scriptItem(const QString &name)
{
    LoginItem item;
    item.kind = LoginItemKind::Script;
    item.name = name;
    item.path = velmora::test::TestHome::path() + QStringLiteral("/") + name + QStringLiteral(".sh");
    QFile file(item.path);
    file.open(QIODevice::WriteOnly);
    return item;
}

} // namespace

class TestLoginView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noSetQuitsAfterFiveReloads();
    void setBecomingAvailable_data();
    void setBecomingAvailable();
    void runBeginsOnTheReloadedSets_data();
    void runBeginsOnTheReloadedSets();
    void setsWithoutAStoredSelectionRun_data();
    void setsWithoutAStoredSelectionRun();
    void userModeBeginsAtOnce();
    void losingActiveStateBringsTheWindowBack();
    void runFinishesClosesAndQuits_data();
    void runFinishesClosesAndQuits();
    void quitWaitsForTheRunsLastOutcomes();
    void quitWaitsForTheFinalCheck();
    void quitWaitsForAWindowThatWaitsForTheUser_data();
    void quitWaitsForAWindowThatWaitsForTheUser();
    void windowCannotBeClosedDuringTheRun();
    void windowManagersStateIsKept_data();
    void windowManagersStateIsKept();
    void sizeFollowsTheSets();
    void largerFontKeepsTheFooterWhole();
    void runTilesStayClearOfTheBar_data();
    void runTilesStayClearOfTheBar();
    void pickerElidesLongNames();
};

namespace {

// Counts a widget's show and hide events while it lives.
class ShowCounter : public QObject
{
public:
    explicit ShowCounter(QWidget *widget)
    {
        widget->installEventFilter(this);
    }
    int shows = 0;
    int hides = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            ++shows;
        else if (event->type() == QEvent::Hide)
            ++hides;
        return false;
    }
};

// Notes the text of every combo box label it draws.
class LabelRecordingStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        if (element == CE_ComboBoxLabel) {
            if (const auto *box = qstyleoption_cast<const QStyleOptionComboBox *>(option))
                labels.append(box->currentText);
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    mutable QStringList labels;
};

} // namespace

void TestLoginView::noSetQuitsAfterFiveReloads()
{
    Fixture f;
    LogCapture log;
    f.store.setCancelProcess(true);
    quitWhenLoginRunEnds(*f.run, *f.delegate, f.clock); // as the shell does
    FixtureLoginView view(f);
    view.prepareLoginRun();
    QVERIFY(!log.matching(QStringLiteral("LoginView.task started, startedByUser=false, cancelProcess=true")).isEmpty());
    f.advance(2400ms);
    QCOMPARE(f.run->reloadCount(), 4);
    QCOMPARE(f.quitCalls, 0);
    f.advance(100ms);
    QCOMPARE(f.run->reloadCount(), 5);
    QCOMPARE(f.quitCalls, 1);
    QCOMPARE(log.matching(QStringLiteral("No LoginSet configured after 5 retries — skipping login run")).size(), 1);
    QVERIFY(!view.isFocusListenerActive());
    f.advance(5s);
    QCOMPARE(f.run->reloadCount(), 5);
}

void TestLoginView::setBecomingAvailable_data()
{
    QTest::addColumn<int>("availableAfter");
    QTest::addColumn<QString>("line");
    QTest::newRow("first reload") << 1 << QStringLiteral("LoginSet became available after 1 retry — continuing login run");
    QTest::newRow("second reload") << 2 << QStringLiteral("LoginSet became available after 2 retries — continuing login run");
}

void TestLoginView::setBecomingAvailable()
{
    QFETCH(int, availableAfter);
    QFETCH(QString, line);
    Fixture f;
    LogCapture log;
    f.store.setCancelProcess(true);
    quitWhenLoginRunEnds(*f.run, *f.delegate, f.clock); // as the shell does
    FixtureLoginView view(f);
    view.prepareLoginRun();
    // The sets arrive in the stored settings between two reloads.
    f.advance(std::chrono::milliseconds(500 * availableAfter - 250));
    const QList<LoginSet> sets{makeSet(QStringLiteral("A")), makeSet(QStringLiteral("B"))};
    f.defaults.setValue(QString(LoginsStore::SetsKey), *JsonCoding::encode(sets));
    f.defaults.setValue(QString(LoginsStore::SelectedSetIndexKey), 1);
    f.advance(250ms);
    QCOMPARE(f.run->reloadCount(), availableAfter);
    QCOMPARE(log.matching(line).size(), 1);
    QVERIFY(view.isFocusListenerActive());
    f.advance(5s);
    QCOMPARE(f.run->reloadCount(), availableAfter);
    QCOMPARE(f.quitCalls, 0);
}

void TestLoginView::runBeginsOnTheReloadedSets_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("one set: it runs") << 1;
    QTest::newRow("two sets: today's is chosen") << 2;
}

// The shown window, not a step of it: the start view appears before its
// window, and the run must still wait for the reload that brings the sets.
void TestLoginView::runBeginsOnTheReloadedSets()
{
    QFETCH(int, count);
    Fixture f;
    LogCapture log;
    const QDate today = QDate::currentDate();
    f.run->setToday([today] { return today; });
    QVERIFY(f.store.loginSets().isEmpty());
    QVERIFY(f.store.cancelProcess());
    quitWhenLoginRunEnds(*f.run, *f.delegate, f.clock); // as the shell does
    LoginView *view = f.openLoginWindow();
    QVERIFY(view && view->isVisible());
    QCOMPARE(f.run->phase(), LoginRun::Phase::Choosing);

    // The sets arrive in the stored settings before the first reload.
    f.advance(250ms);
    const QString todays = QStringLiteral("weekdays:%1").arg(LoginRun::dayNumber(today));
    QList<LoginSet> sets{makeSet(QStringLiteral("A"), {}, 1)};
    if (count == 2)
        sets << makeSet(QStringLiteral("B"), todays, 1);
    f.defaults.setValue(QString(LoginsStore::SetsKey), *JsonCoding::encode(sets));
    f.defaults.setValue(QString(LoginsStore::SelectedSetIndexKey), 1); // the first set
    f.advance(250ms);
    QCOMPARE(f.run->reloadCount(), 1);
    QCOMPARE(f.store.loginSets().size(), count);
    if (count == 1) {
        QVERIFY(f.run->phase() >= LoginRun::Phase::Running);
        for (int i = 0; i < 100 && f.workspace.openedUrls.isEmpty(); ++i)
            f.advance(100ms);
        QCOMPARE(f.workspace.openedUrls, QList<QUrl>{QUrl(QStringLiteral("https://example.org/0"))});
    } else {
        QCOMPARE(f.run->phase(), LoginRun::Phase::CountingDown);
        QCOMPARE(f.store.selectedIndex(), 1);
        QVERIFY(view->startView());
    }
    QVERIFY(log.matching(QStringLiteral("No LoginSet selected")).isEmpty());
    QCOMPARE(f.quitCalls, 0);
}

void TestLoginView::setsWithoutAStoredSelectionRun_data()
{
    QTest::addColumn<bool>("forced");
    QTest::newRow("today's weekday lock") << false;
    QTest::newRow("forced set") << true;
}

// Two sets on disk and no selection stored: the window's wait for a set ends
// with the first reload, and the chosen set runs, not nothing. Until the
// count runs, "Continue" and the picker do nothing.
void TestLoginView::setsWithoutAStoredSelectionRun()
{
    QFETCH(bool, forced);
    Fixture f;
    LogCapture log;
    const QDate today = QDate::currentDate();
    f.run->setToday([today] { return today; });
    f.defaults.setValue(QString(Settings::initialDelay.key), 2);
    QList<LoginSet> sets{makeSet(QStringLiteral("Plain"), {}, 1),
                         makeSet(QStringLiteral("Today"),
                                 QStringLiteral("weekdays:%1").arg(LoginRun::dayNumber(today)), 1)};
    sets[0].loginItems[0].path = QStringLiteral("https://example.org/plain");
    sets[1].loginItems[0].path = QStringLiteral("https://example.org/today");
    const int expected = forced ? 0 : 1;
    if (forced)
        f.defaults.setValue(QString(Settings::forcedSet.key), uuidText(sets.at(0).id));
    f.storeSetsWithoutSelection(sets);
    QCOMPARE(f.store.loginSets().size(), 2);
    QVERIFY(f.store.cancelProcess());
    quitWhenLoginRunEnds(*f.run, *f.delegate, f.clock); // as the shell does
    LoginView *view = f.openLoginWindow();
    QVERIFY(view && view->isVisible());
    QVERIFY(view->startView());

    // The wait: a click starts nothing.
    QCOMPARE(f.run->phase(), LoginRun::Phase::Choosing);
    QVERIFY(!view->startView()->continueButton()->isEnabled());
    QVERIFY(!view->startView()->picker()->isEnabled());
    view->startView()->continueButton()->click();
    QCOMPARE(f.run->phase(), LoginRun::Phase::Choosing);

    f.advance(500ms);
    QCOMPARE(f.run->reloadCount(), 1);
    QCOMPARE(log.matching(QStringLiteral("LoginSet became available after 1 retry — continuing login run")).size(), 1);
    QCOMPARE(f.run->phase(), LoginRun::Phase::CountingDown);
    QVERIFY(view->startView()->continueButton()->isEnabled());
    QCOMPARE(f.store.selectedIndex(), expected);
    QCOMPARE(view->startView()->picker()->currentIndex(), expected);

    f.advance(2s);
    for (int i = 0; i < 100 && f.workspace.openedUrls.isEmpty(); ++i)
        f.advance(100ms);
    QCOMPARE(f.workspace.openedUrls, QList<QUrl>{QUrl(sets.at(expected).loginItems.first().path)});
    QVERIFY(log.matching(QStringLiteral("No LoginSet")).isEmpty());
    QCOMPARE(f.quitCalls, 0);
}

void TestLoginView::userModeBeginsAtOnce()
{
    Fixture f(false);
    LogCapture log;
    // A set with a link, so the run that begins lasts.
    f.setSets({makeSet(QStringLiteral("A"), {}, 1)}, 0);
    f.store.setCancelProcess(true);
    FixtureLoginView view(f);
    view.prepareLoginRun();
    QCOMPARE(log.matching(QStringLiteral("startedByUser=true, cancelProcess=true")).size(), 1);
    QCOMPARE(f.run->phase(), LoginRun::Phase::Running);
    QVERIFY(view.isFocusListenerActive());
    QCOMPARE(f.run->reloadCount(), 0);
}

void TestLoginView::losingActiveStateBringsTheWindowBack()
{
    Fixture f;
    LogCapture log;
    f.setSets({makeSet(QStringLiteral("A")), makeSet(QStringLiteral("B"))}, 0);
    FixtureLoginView view(f);
    view.prepareLoginRun();
    QVERIFY(view.isFocusListenerActive());
    const int pending = f.clock.pendingCount();
    QVERIFY(!view.testAttribute(Qt::WA_ShowWithoutActivating));
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    QCOMPARE(log.matching(QStringLiteral("App deactivated! Bringing the window back to the front.")).size(), 1);
    // In front again, but the keyboard stays with the window the user chose:
    // no pulses take it back, and a new show does not either.
    QCOMPARE(f.clock.pendingCount(), pending);
    QVERIFY(view.testAttribute(Qt::WA_ShowWithoutActivating));
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    QCOMPARE(log.matching(QStringLiteral("App deactivated!")).size(), 1);
}

void TestLoginView::runFinishesClosesAndQuits_data()
{
    QTest::addColumn<bool>("menuBarExtra");
    QTest::addColumn<bool>("trayAvailable");
    QTest::newRow("menu-bar extra off") << false << true;
    QTest::newRow("menu-bar extra on") << true << true;
    // Nothing could show the icon: the run ends as with the setting off.
    QTest::newRow("menu-bar extra on, no tray") << true << false;
}

void TestLoginView::runFinishesClosesAndQuits()
{
    QFETCH(bool, menuBarExtra);
    QFETCH(bool, trayAvailable);
    Fixture f;
    LogCapture log;
    f.trayAvailable = trayAvailable;
    f.defaults.setValue(QString(Settings::showMenuBarExtra.key), menuBarExtra);
    menuBarExtra = menuBarExtra && trayAvailable;
    f.defaults.setValue(QString(Settings::initialDelay.key), 2);
    f.setSets({makeSet(QStringLiteral("A"), {}, 2), makeSet(QStringLiteral("B"), {}, 1)}, 0);
    quitWhenLoginRunEnds(*f.run, *f.delegate, f.clock); // as the shell does
    LoginView *view = f.openLoginWindow();
    QVERIFY(view);
    QVERIFY(view->isVisible());
    QVERIFY(view->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(view->windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(view->startView());

    // Countdown, then the run of set A (two links).
    f.advance(2s);
    QTRY_VERIFY(view->runView());
    const Clock::Duration doneAt = f.advanceUntilDone(200);
    QVERIFY(doneAt != Clock::Duration{});
    QCOMPARE(f.workspace.openedUrls.size(), 2);
    QVERIFY(!view->isFocusListenerActive());

    // Final check, then 4 s of the full bar, then the window goes.
    QTRY_VERIFY(view->finishing());
    QCOMPARE(f.processManager->progressInfo(), std::optional<ProgressInfo>(ProgressInfo{1.0, 0, 0}));
    QVERIFY(view->isVisible());
    f.advance(3900ms);
    QVERIFY(view->isVisible());
    QVERIFY(view->isRunning());
    // The window goes once: not unmapped and mapped again before it closes.
    ShowCounter shows(view);
    f.advance(200ms);
    QVERIFY(!view->isRunning());
    QVERIFY(!view->isVisible());
    QCOMPARE(shows.hides, 1);
    QCOMPARE(shows.shows, 0);
    QVERIFY(!(view->windowFlags() & Qt::WindowStaysOnTopHint));
    QVERIFY(view->windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(f.delegate->activationPolicy(),
             menuBarExtra ? AppDelegate::ActivationPolicy::Accessory : AppDelegate::ActivationPolicy::Regular);

    // The quit comes 10 s after done, and only with the menu-bar extra off.
    const Clock::Duration quitAt = doneAt + 10s;
    f.clock.advanceTo(quitAt - 10ms);
    VirtualClock::settle();
    QCOMPARE(f.quitCalls, 0);
    f.advance(20ms);
    QCOMPARE(f.quitCalls, menuBarExtra ? 0 : 1);
}

// Outcomes that come after "done" reach the window while it shows, and the
// store after it closed; the quit waits for them within their own bounds.
void TestLoginView::quitWaitsForTheRunsLastOutcomes()
{
    Fixture f;
    LogCapture log;
    f.defaults.setValue(QString(Settings::timeOutForScript.key), 30);
    TimedScripts bridge(f.clock);
    f.processManager->setSystemBridge(&bridge);
    const LoginItem early = scriptItem(QStringLiteral("early"));
    const LoginItem late = scriptItem(QStringLiteral("late"));
    bridge.scripts.insert(early.path, {2s, 3});
    bridge.scripts.insert(late.path, {12s + 130ms, 0});
    Clock::Duration lastOutcomeAt{};
    Clock::Duration quitAt{};
    connect(f.processManager.get(), &ProcessManager::pendingOutcomesChanged, this, [&] {
        if (f.processManager->processState() == ProcessState::Done && !f.processManager->hasPendingOutcomes())
            lastOutcomeAt = f.clock.now();
    });
    connect(f.delegate.get(), &AppDelegate::aboutToTerminate, this, [&] { quitAt = f.clock.now(); });
    LoginSet set = makeSet(QStringLiteral("A"));
    set.loginItems = {early, late};
    f.setSets({set}, 0);
    quitWhenLoginRunEnds(*f.run, *f.delegate, f.clock, {f.processManager.get()});
    LoginView *view = f.openLoginWindow();
    QVERIFY(view);
    const Clock::Duration doneAt = f.advanceUntilDone(200);
    QVERIFY(doneAt != Clock::Duration{});
    QTRY_VERIFY(view->finishing());
    QVERIFY(view->runView());
    QCOMPARE(view->runView()->endText(), QStringLiteral("All done 😁"));
    QCOMPARE(f.processManager->pendingOutcomes().size(), 2);

    // The first script ends with status 3 while the window shows.
    f.clock.advanceTo(doneAt + 2500ms);
    VirtualClock::settle();
    QCOMPARE(view->runView()->endText(), QStringLiteral("All done 😁 (1 item failed)"));
    StartupIconView *tile = view->runView()->tiles().value(0);
    QVERIFY(tile && tile->container().id == early.id);
    QVERIFY(tile->showsFailure());
    QCOMPARE(tile->failure(), QStringLiteral("exit status 3"));

    // 10 s after done the other one still runs: Velmora stays.
    f.clock.advanceTo(doneAt + 10500ms);
    VirtualClock::settle();
    QCOMPARE(f.quitCalls, 0);
    QCOMPARE(log.matching(QStringLiteral("Quitting once the login run's last outcomes are in (1 pending)")).size(), 1);
    // It ends at 12 s; its time is stored, then Velmora quits as its
    // outcome comes, not at a later look.
    f.clock.advanceTo(doneAt + 12500ms);
    VirtualClock::settle();
    QTRY_COMPARE(f.quitCalls, 1);
    QVERIFY(lastOutcomeAt != Clock::Duration{});
    QCOMPARE(quitAt, lastOutcomeAt);
    const ItemRecords &records = f.store.records();
    const QList<StartupDelta> times = records.durations(set.id).value_or(QList<StartupDelta>());
    QCOMPARE(times.size(), 1);
    QCOMPARE(times.first().id, late.id);
    const QList<StartupFailure> failures = records.failures(set.id).value_or(QList<StartupFailure>());
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.first().id, early.id);
    QCOMPARE(failures.first().reason, QStringLiteral("exit status 3"));
}

// An application that ends at once is started twice more by the final
// check, which takes longer than the 10 s to the quit: the quit waits for
// it, and its failure is stored.
void TestLoginView::quitWaitsForTheFinalCheck()
{
    Fixture f;
    LogCapture log;
    LoginItem app;
    app.kind = LoginItemKind::Application;
    app.name = QStringLiteral("Short-lived");
    app.path = velmora::test::TestHome::path() + QStringLiteral("/short-lived.desktop");
    app.bundleIdentifier = QStringLiteral("org.test.ShortLived");
    {
        QFile entry(app.path);
        QVERIFY(entry.open(QIODevice::WriteOnly));
    }
    f.workspace.launchStartsProcess = false;
    Clock::Duration quitAt{};
    connect(f.delegate.get(), &AppDelegate::aboutToTerminate, this, [&] { quitAt = f.clock.now(); });
    LoginSet set = makeSet(QStringLiteral("A"));
    set.loginItems = {app};
    f.setSets({set}, 0);
    quitWhenLoginRunEnds(*f.run, *f.delegate, f.clock, {f.processManager.get()});
    LoginView *view = f.openLoginWindow();
    QVERIFY(view);
    const Clock::Duration doneAt = f.advanceUntilDone(400);
    QVERIFY(doneAt != Clock::Duration{});

    // Each start of the check looks for the program for 5 s: 10 s after
    // done the check goes on, and Velmora stays.
    f.clock.advanceTo(doneAt + 10050ms);
    VirtualClock::settle();
    QCOMPARE(f.run->phase(), LoginRun::Phase::FinalCheck);
    QVERIFY(!f.processManager->failureOf(app.id));
    QCOMPARE(f.quitCalls, 0);
    // The check ends (its file look-ups take real time): the failure is
    // shown and stored, then Velmora quits.
    QTRY_VERIFY_WITH_TIMEOUT((f.advance(100ms), f.quitCalls > 0), 60000);
    QCOMPARE(f.quitCalls, 1);
    QCOMPARE(f.workspace.launched.size(), 3);
    QCOMPARE(f.processManager->failureOf(app.id), std::optional<QString>(QStringLiteral("not running after launch")));
    const QList<StartupFailure> failures = f.store.records().failures(set.id).value_or(QList<StartupFailure>());
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.first().reason, QStringLiteral("not running after launch"));
    QVERIFY(quitAt > doneAt + 10s);
}

// A password window is a person typing, an alert (a program's output that
// could not be shown) says what went wrong: the quit waits for either, as
// long as it is open, and comes as it closes.
void TestLoginView::quitWaitsForAWindowThatWaitsForTheUser_data()
{
    QTest::addColumn<bool>("password");
    QTest::newRow("password window") << true;
    QTest::newRow("alert") << false;
}

void TestLoginView::quitWaitsForAWindowThatWaitsForTheUser()
{
    QFETCH(bool, password);
    Fixture f;
    f.setSets({makeSet(QStringLiteral("A"), {}, 1)}, 0);
    UserWaits passwordWindows;
    UserWaits alerts;
    quitWhenLoginRunEnds(*f.run, *f.delegate, f.clock, {f.processManager.get(), &passwordWindows, &alerts});
    LoginView *view = f.openLoginWindow();
    QVERIFY(view);
    const Clock::Duration doneAt = f.advanceUntilDone(200);
    QVERIFY(doneAt != Clock::Duration{});
    UserWaits &open = password ? passwordWindows : alerts;
    open.opened();
    f.clock.advanceTo(doneAt + 120s);
    VirtualClock::settle();
    QCOMPARE(f.quitCalls, 0);
    // Closed: the quit follows at once, nothing left to wait for.
    open.closed();
    VirtualClock::settle();
    QCOMPARE(f.quitCalls, 1);
}

void TestLoginView::windowCannotBeClosedDuringTheRun()
{
    Fixture f;
    f.setSets({makeSet(QStringLiteral("A")), makeSet(QStringLiteral("B"))}, 0);
    FixtureLoginView view(f);
    view.show();
    QVERIFY(!view.close());
    QVERIFY(view.isVisible());
    // The application's own quit is never refused.
    f.delegate->requestQuit(QuitOrigin::internal(QStringLiteral("test")));
    QVERIFY(view.close());
}

void TestLoginView::windowManagersStateIsKept_data()
{
    QTest::addColumn<Qt::WindowState>("state");
    QTest::newRow("maximised") << Qt::WindowMaximized;
    QTest::newRow("full screen") << Qt::WindowFullScreen;
    QTest::newRow("minimised") << Qt::WindowMinimized;
}

void TestLoginView::windowManagersStateIsKept()
{
    // The window offers none of these, but a window manager may do them all
    // the same; undoing them is a fight with the window manager, and on
    // Wayland a protocol error that ends the program.
    QFETCH(Qt::WindowState, state);
    Fixture f;
    f.setSets({makeSet(QStringLiteral("A"))}, 0);
    FixtureLoginView view(f);
    view.setSizeProvider([&f] { return loginWindowSize(f.store); });
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setWindowState(state);
    QTest::qWait(200);
    QCOMPARE(view.windowState(), state);
}

void TestLoginView::sizeFollowsTheSets()
{
    Fixture f;
    f.setSets({makeSet(QStringLiteral("A"))}, 0);
    FixtureLoginView view(f);
    view.setSizeProvider([&f] { return loginWindowSize(f.store); });
    QCOMPARE(view.size(), QSize(480, 226));
    f.setSets({makeSet(QStringLiteral("A")), makeSet(QStringLiteral("B"))}, 1);
    QCOMPARE(view.size(), QSize(480, 290));
}

// A UI font a little larger than the usual 10 pt: the window grows to its
// content; the footer's version stays whole.
void TestLoginView::largerFontKeepsTheFooterWhole()
{
    const QFont before = QApplication::font();
    QFont larger = before;
    larger.setPointSizeF(13);
    QApplication::setFont(larger);
    const auto restore = qScopeGuard([&before] { QApplication::setFont(before); });
    Fixture f;
    f.setSets({makeSet(QStringLiteral("A")), makeSet(QStringLiteral("B"))}, 0);
    FixtureLoginView view(f);
    view.setSizeProvider([&f] { return loginWindowSize(f.store); });
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QLabel *label = view.footer()->label();
    QTRY_VERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());
    QVERIFY(label->text().contains(QStringLiteral("Version")));
    QVERIFY(view.rect().contains(QRect(label->mapTo(&view, QPoint(0, 0)), label->size())));
    QVERIFY(view.width() >= 480);
    QVERIFY(view.height() >= 290);
}

// The run's tiles, taller with a larger font, grow the window: none is
// drawn under the progress bar or past the window's edge.
void TestLoginView::runTilesStayClearOfTheBar_data()
{
    QTest::addColumn<qreal>("points");
    QTest::newRow("usual font") << 0.0;
    QTest::newRow("16 pt") << 16.0;
}

void TestLoginView::runTilesStayClearOfTheBar()
{
    QFETCH(qreal, points);
    const auto font = velmora::test::withFont(points);
    Fixture f;
    f.setSets({makeSet(QStringLiteral("A"), {}, 7)}, 0);
    f.defaults.setValue(QString(Settings::initialDelay.key), 10);
    FixtureLoginView view(f);
    view.setSizeProvider([&f] { return loginWindowSize(f.store); });
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // One set: the run starts after the countdown.
    for (int i = 0; i < 200 && !view.runView(); ++i)
        f.advance(100ms);
    QVERIFY(view.runView());
    for (int i = 0; i < 100 && view.runView()->tiles().size() < 7; ++i)
        f.advance(100ms);
    QCOMPARE(view.runView()->tiles().size(), 7);
    const QWidget *bar = view.runView()->progressBar();
    const auto placed = [&view](const QWidget *widget) { return QRect(widget->mapTo(&view, QPoint(0, 0)), widget->size()); };
    for (const StartupIconView *tile : view.runView()->tiles()) {
        QTRY_VERIFY2(placed(tile).bottom() < placed(bar).top() && placed(tile).bottom() < view.height(),
                     qPrintable(QStringLiteral("tile down to %1, the bar from %2, the window %3 high")
                                    .arg(placed(tile).bottom())
                                    .arg(placed(bar).top())
                                    .arg(view.height())));
    }
}

// The closed picker shows a long name to its edge and ends it in "…".
void TestLoginView::pickerElidesLongNames()
{
    Fixture f;
    const QString name = QStringLiteral("Every application of the studio and the office, with the backups too").leftJustified(80, QLatin1Char('x'));
    f.setSets({makeSet(QStringLiteral("A")), makeSet(name)}, 0);
    FixtureLoginView view(f);
    view.setSizeProvider([&f] { return loginWindowSize(f.store); });
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *picker = view.findChild<SetPicker *>();
    QVERIFY(picker);
    LabelRecordingStyle style;
    picker->setStyle(&style);
    const auto unstyle = qScopeGuard([picker] { picker->setStyle(nullptr); });
    picker->grab();
    QCOMPARE(style.labels.value(0), QStringLiteral("A"));
    picker->setCurrentIndex(1);
    style.labels.clear();
    picker->grab();
    const QString shown = style.labels.value(0);
    QVERIFY2(shown.endsWith(QStringLiteral("…")), qPrintable(shown));
    QVERIFY(name.startsWith(shown.chopped(1)));
    QStyleOptionComboBox option;
    option.initFrom(picker);
    const QRect field = picker->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, picker);
    QVERIFY(picker->fontMetrics().horizontalAdvance(shown) <= field.width());
}

VELMORA_TEST_MAIN(TestLoginView)
#include "tst_loginview.moc"
