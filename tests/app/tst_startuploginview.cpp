/*
 * Tests the login view that counts down before a run, lets the user pick another set and shows the
 * network state. Each test builds its own Fixture, stores sets and settings in it, creates the
 * view on the fixture's run, store, monitor and defaults, and then begins or prepares the run.
 * Time passes through the fixture's advance(), so a ten second count needs no real waiting.
 * Results are read from the run's phase, the store's selected index, the view's widgets and, in
 * some tests, captured log lines.
 */
#include "LoginTestSupport.h"
#include <support/ApplicationFont.h>
#include <core/Settings.h>
#include <app/login/StartupLoginView.h>
#include <app/ThemeIcons.h>

#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <widgets/ReadableColor.h>

using namespace logintest;

class TestStartupLoginView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void singleSetStartsAtOnce();
    void countdownEndStartsTheRun();
    void continueStopsTheCountAndStartsTheRun();
    void pickingASetSelectsItAndStarts();
    void pickAfterTheCountdownIsIgnored();
    void continueGoesOnWithTheBrowsedSet();
    void controlsDoNothingUntilTheCountRuns();
    // Qt Test calls the slot with the _data suffix first and then runs the slot of the same name
    // once per row, so the two names must stay in step.
    void pickerShowsASetNameWhole_data();
    void pickerShowsASetNameWhole();

    void networkNameArrivingDuringTheCountdownChoosesAgain();
    void networkNameAfterAPickChangesNothing();
    void wifiEntryShowsNoWifiWithoutAName();
    void coloursReadOnTheTheme_data();
    void coloursReadOnTheTheme();
};

void TestStartupLoginView::singleSetStartsAtOnce()
{
    // Declared before the view in each test, so it is destroyed after it: the view is built on
    // objects the fixture owns.
    Fixture f;
    LogCapture log;
    f.setSets({makeSet(QStringLiteral("Only"))}, 0);
    StartupLoginView view(*f.run, f.store, f.network.monitor, f.defaults);
    view.appear();
    f.run->begin(); // as the Login window does once a set is there
    // The clock is not advanced before this check, so the run must have gone on from within
    // begin().
    QVERIFY(f.run->phase() >= LoginRun::Phase::Running); // sets without items end at once
    QCOMPARE(log.matching(QStringLiteral("Single Login Set, skipping initial delay")).size(), 1);
    QCOMPARE(log.matching(QStringLiteral("Initial delay ended with 0s left")).size(), 1);
    // The view itself is never shown here, so isVisible() would be false for any child.
    // isVisibleTo() asks whether the picker would appear if the view did.
    QVERIFY(!view.picker()->isVisibleTo(&view));
    QVERIFY(view.countdownLabel()->isHidden());
    // Checks the stored type as well as the presence: a missing value or a date kept as text would
    // fail.
    QVERIFY(f.defaults.value(QString(Settings::loginDate.key)).typeId() == QMetaType::QDateTime);
}

void TestStartupLoginView::countdownEndStartsTheRun()
{
    Fixture f;
    LogCapture log;
    // Set before begin(), which starts the count from this value.
    f.defaults.setValue(QString(Settings::initialDelay.key), 10);
    f.setSets({makeSet(QStringLiteral("A")), makeSet(QStringLiteral("B")), makeSet(QStringLiteral("C"))}, 0);
    StartupLoginView view(*f.run, f.store, f.network.monitor, f.defaults);
    view.appear();
    f.run->begin();
    QCOMPARE(log.matching(QStringLiteral("Initial delay countdown started: 10s, sets=3")).size(), 1);
    QVERIFY(view.countdownLabel()->text().contains(QStringLiteral(">10<")));
    f.advance(9s);
    QCOMPARE(f.run->phase(), LoginRun::Phase::CountingDown);
    // The angle brackets pin the whole number between two tags: 10 - 9 leaves 1, and a label still
    // at 10 would not match ">1<".
    QVERIFY(view.countdownLabel()->text().contains(QStringLiteral(">1<")));
    f.advance(1s);
    QVERIFY(f.run->phase() >= LoginRun::Phase::Running); // sets without items end at once
    QCOMPARE(log.matching(QStringLiteral("Initial delay ended with 0s left")).size(), 1);
}

void TestStartupLoginView::continueStopsTheCountAndStartsTheRun()
{
    Fixture f;
    LogCapture log;
    f.setSets({makeSet(QStringLiteral("A")), makeSet(QStringLiteral("B"))}, 0);
    StartupLoginView view(*f.run, f.store, f.network.monitor, f.defaults);
    view.appear();
    f.run->begin();
    f.advance(4s);
    // Counts starts from here on, just before the click, so that a second one caused by the old
    // countdown would show up.
    int starts = 0;
    connect(f.processManager.get(), &ProcessManager::processStateChanged, this, [&](ProcessState s) {
        if (s == ProcessState::Start)
            ++starts;
    });
    view.continueButton()->click();
    QVERIFY(f.run->phase() >= LoginRun::Phase::Running); // sets without items end at once
    // No delay is set in this test: the count begins at 10, and 4 seconds have gone, which leaves
    // 6.
    QCOMPARE(log.matching(QStringLiteral("Initial delay ended with 6s left")).size(), 1);
    // Well past the 6 seconds that were left. A countdown still alive after the click would end in
    // this time, start the run again and log a second ending.
    f.advance(20s);
    QCOMPARE(starts, 1);
    // Matched without the seconds, so an ending at any remaining time is counted.
    QCOMPARE(log.matching(QStringLiteral("Initial delay ended")).size(), 1);
}

void TestStartupLoginView::pickingASetSelectsItAndStarts()
{
    Fixture f;
    const QList<LoginSet> sets{makeSet(QStringLiteral("A")), makeSet(QStringLiteral("B")), makeSet(QStringLiteral("C"))};
    f.setSets(sets, 0);
    StartupLoginView view(*f.run, f.store, f.network.monitor, f.defaults);
    view.appear();
    f.run->begin();
    f.advance(2s);
    view.pick(2);
    QCOMPARE(f.store.selectedIndex(), 2);
    // The id is compared too, so the selection is known to be the same set and not just the same
    // position.
    QCOMPARE(f.store.selectedSet()->id, sets.at(2).id);
    QVERIFY(f.run->phase() >= LoginRun::Phase::Running); // sets without items end at once
}

void TestStartupLoginView::pickAfterTheCountdownIsIgnored()
{
    Fixture f;
    const QList<LoginSet> sets{makeSet(QStringLiteral("A")), makeSet(QStringLiteral("B"))};
    f.setSets(sets, 0);
    StartupLoginView view(*f.run, f.store, f.network.monitor, f.defaults);
    view.appear();
    f.run->begin();
    // With two sets only 0 and 1 are valid. A bad index must neither change the selection nor end
    // the countdown.
    view.pick(5); // out of range
    QCOMPARE(f.store.selectedIndex(), 0);
    QCOMPARE(f.run->phase(), LoginRun::Phase::CountingDown);
    // Longer than the countdown, so the next pick has a valid index but comes too late to count.
    f.advance(15s);
    view.pick(1);
    QCOMPARE(f.store.selectedIndex(), 0);
}

// The picker shows another set without a pick (arrow keys): "Continue" goes
// on with the set it shows.
void TestStartupLoginView::continueGoesOnWithTheBrowsedSet()
{
    Fixture f;
    const QList<LoginSet> sets{makeSet(QStringLiteral("A")), makeSet(QStringLiteral("B")), makeSet(QStringLiteral("C"))};
    f.setSets(sets, 0);
    StartupLoginView view(*f.run, f.store, f.network.monitor, f.defaults);
    view.appear();
    f.run->begin();
    // Changing the index from code does not emit QComboBox's activated signal, which is kept for a
    // user's choice. The store therefore stays at 0 until the button is clicked.
    view.picker()->setCurrentIndex(2);
    QCOMPARE(f.store.selectedIndex(), 0);
    view.continueButton()->click();
    QVERIFY(f.run->phase() >= LoginRun::Phase::Running); // sets without items end at once
    QCOMPARE(f.store.selectedIndex(), 2);
    QCOMPARE(f.store.selectedSet()->id, sets.at(2).id);
}

// While the reloads wait for a set, "Continue", Return and the picker start
// nothing and pick nothing; they work once the count runs.
void TestStartupLoginView::pickerShowsASetNameWhole_data()
{
    QTest::addColumn<qreal>("points"); // 0: the usual font
    QTest::newRow("usual font") << 0.0;
    QTest::newRow("16 pt") << 16.0;
}

void TestStartupLoginView::pickerShowsASetNameWhole()
{
    QFETCH(qreal, points);
    const auto font = velmora::test::withFont(points);
    Fixture f;
    f.setSets({makeSet(QStringLiteral("Morning Desk")), makeSet(QStringLiteral("B"))}, 0);
    StartupLoginView view(*f.run, f.store, f.network.monitor, f.defaults);
    view.appear();
    view.show();
    // The widths compared below mean something only once the window is shown and its layout has
    // run.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    f.run->begin();
    // Half a second leaves the countdown running, so the picker is still there to be measured.
    f.advance(500ms);
    QVERIFY(view.picker()->isVisible());
    // The combo box's own wish is its longest entry and its arrow.
    QVERIFY2(view.picker()->width() >= view.picker()->sizeHint().width(),
             qPrintable(QStringLiteral("%1 wide, its entry needs %2")
                            .arg(view.picker()->width())
                            .arg(view.picker()->sizeHint().width())));
}

void TestStartupLoginView::controlsDoNothingUntilTheCountRuns()
{
    Fixture f;
    LogCapture log;
    // Read once and handed to the run, so the weekday in the third set and the day the run sees
    // agree even if midnight passes during the test.
    const QDate today = QDate::currentDate();
    f.run->setToday([today] { return today; });
    const QList<LoginSet> sets{makeSet(QStringLiteral("A")), makeSet(QStringLiteral("B")),
                               makeSet(QStringLiteral("Today"),
                                       QStringLiteral("weekdays:%1").arg(LoginRun::dayNumber(today)))};
    // With nothing selected, the run has to choose for itself. The third set carries today's
    // weekday, so index 2 is the expected choice.
    f.storeSetsWithoutSelection(sets);
    StartupLoginView view(*f.run, f.store, f.network.monitor, f.defaults);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // As the Login window does: the run begins once a set is there.
    connect(f.run.get(), &LoginRun::ready, f.run.get(), &LoginRun::begin);
    f.run->prepare(false);

    QVERIFY(!view.continueButton()->isEnabled());
    QVERIFY(!view.picker()->isEnabled());
    // Tries every way in: button, Return, arrow key and a direct pick(). The first three depend on
    // enabled state or key handling, while pick() has to refuse by itself.
    view.continueButton()->click();
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClick(view.picker(), Qt::Key_Up);
    view.pick(0);
    QCOMPARE(f.run->phase(), LoginRun::Phase::Choosing);
    QCOMPARE(f.processManager->processState(), ProcessState::Idle);
    // An arrow up from 2 would give 1 and pick(0) would give 0, so a 2 here shows that neither got
    // through.
    QCOMPARE(f.store.selectedIndex(), 2); // the run's choice, not a pick
    QVERIFY(log.matching(QStringLiteral("Initial delay ended")).isEmpty());

    // Enough for the wait to end and the countdown to begin, which is what enables the controls.
    f.advance(500ms);
    QCOMPARE(f.run->phase(), LoginRun::Phase::CountingDown);
    QVERIFY(view.continueButton()->isEnabled());
    QVERIFY(view.picker()->isEnabled());
    QCOMPARE(view.picker()->currentIndex(), 2);
    view.continueButton()->click();
    QVERIFY(f.run->phase() >= LoginRun::Phase::Running); // sets without items end at once
    QCOMPARE(f.store.selectedIndex(), 2);
    QVERIFY(log.matching(QStringLiteral("No LoginSet")).isEmpty());
}

void TestStartupLoginView::networkNameArrivingDuringTheCountdownChoosesAgain()
{
    Fixture f;
    // The second argument ties this set to the network name "Office"; the first set has no such
    // condition.
    const QList<LoginSet> sets{makeSet(QStringLiteral("A")), makeSet(QStringLiteral("Office set"), QStringLiteral("Office"))};
    f.setSets(sets, 0);
    f.defaults.setValue(QString(Settings::checkForWifiNetwork.key), true);
    StartupLoginView view(*f.run, f.store, f.network.monitor, f.defaults);
    view.appear();
    f.run->begin();
    QCOMPARE(f.store.selectedIndex(), 0); // no network name yet
    f.advance(2s);
    f.network.status.setPath(NetworkPath{true, true});
    f.network.wifi.setSsid(QStringLiteral("Office"));
    // Makes the monitor read the new name; settle() then lets the resulting work finish before the
    // checks.
    f.network.monitor.updateSSID();
    VirtualClock::settle();
    QCOMPARE(f.store.selectedIndex(), 1);
    QCOMPARE(view.picker()->currentIndex(), 1);
    QCOMPARE(view.wifiLabel()->text(), QStringLiteral("Wi-Fi: Office"));
}

void TestStartupLoginView::networkNameAfterAPickChangesNothing()
{
    Fixture f;
    const QList<LoginSet> sets{makeSet(QStringLiteral("A")), makeSet(QStringLiteral("Office set"), QStringLiteral("Office")),
                               makeSet(QStringLiteral("C"))};
    f.setSets(sets, 0);
    f.defaults.setValue(QString(Settings::checkForWifiNetwork.key), true);
    StartupLoginView view(*f.run, f.store, f.network.monitor, f.defaults);
    view.appear();
    f.run->begin();
    // Three sets keep the outcomes apart: 0 was selected at first, 1 matches the network and 2 is
    // the pick. Only a kept pick gives 2 at the end.
    view.pick(2);
    f.network.wifi.setSsid(QStringLiteral("Office"));
    f.network.monitor.updateSSID();
    VirtualClock::settle();
    QCOMPARE(f.store.selectedIndex(), 2);
}

void TestStartupLoginView::wifiEntryShowsNoWifiWithoutAName()
{
    Fixture f;
    f.setSets({makeSet(QStringLiteral("A")), makeSet(QStringLiteral("B"))}, 0);
    f.defaults.setValue(QString(Settings::checkForWifiNetwork.key), true);
    StartupLoginView view(*f.run, f.store, f.network.monitor, f.defaults);
    view.show();
    QVERIFY(view.wifiLabel()->isVisible());
    QCOMPARE(view.wifiLabel()->text(), QStringLiteral("Wi-Fi: No Wi-Fi"));
    QCOMPARE(view.networkLabel()->text(), QStringLiteral("Ethernet: No ethernet connection"));
    // An outside name is shown as plain text.
    f.network.status.setPath(NetworkPath{true, true});
    f.network.wifi.setSsid(QStringLiteral("<b>net</b>"));
    f.network.monitor.updateSSID();
    VirtualClock::settle();
    // QLabel's default format would detect the tags in such a name and render them as markup.
    QCOMPARE(view.wifiLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(view.networkLabel()->text(), QStringLiteral("Ethernet: Connected"));
}

void TestStartupLoginView::coloursReadOnTheTheme_data()
{
    QTest::addColumn<QColor>("window");
    QTest::newRow("light") << QColor(0xef, 0xef, 0xef);
    QTest::newRow("white") << QColor(Qt::white);
    QTest::newRow("dark") << QColor(0x2b, 0x2b, 0x2b);
    QTest::newRow("black") << QColor(Qt::black);
}

// The red seconds and the blue hint keep their hue, in a shade with text
// contrast (4.5:1) on the window, also after the theme changes.
void TestStartupLoginView::coloursReadOnTheTheme()
{
    QFETCH(QColor, window);
    Fixture f;
    f.setSets({makeSet(QStringLiteral("A")), makeSet(QStringLiteral("B"))}, 0);
    StartupLoginView view(*f.run, f.store, f.network.monitor, f.defaults);
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, window);
    // Text opposite to the window: 0x2b has a lightness of about 0.17 and gets white, 0xef about
    // 0.94 and gets black.
    palette.setColor(QPalette::WindowText, window.lightnessF() < 0.5 ? QColor(Qt::white) : QColor(Qt::black));
    // Applied after the view is built, so its colours must follow a palette change and not just
    // the palette at construction.
    view.setPalette(palette);
    view.appear();
    f.run->begin();
    const QColor red = view.countdownColor();
    const QColor blue = view.hintColor();
    QVERIFY2(ReadableColor::contrast(red, window) >= 4.5, qPrintable(red.name()));
    QVERIFY2(ReadableColor::contrast(blue, window) >= 4.5, qPrintable(blue.name()));
    // Hue is an angle with red at 0, so shades on either side, such as 5 and 355, both have to
    // pass.
    QVERIFY(red.hslHue() <= 10 || red.hslHue() >= 350);
    // The reference blue has a hue of about 214, far from the wrap at 360, so a plain difference
    // is enough.
    QVERIFY(qAbs(blue.hslHue() - QColor(0x1a, 0x73, 0xe8).hslHue()) <= 10);
    QVERIFY(view.countdownLabel()->text().contains(red.name()));
    QCOMPARE(view.hintLabel()->palette().color(QPalette::WindowText), blue);
    // The network symbol (the theme's, or a dot without one) stands out too;
    // Adwaita's is dark grey, as the program finds it on a desktop.
    ThemeIcons::installLookup();
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
    QLabel *symbol = nullptr;
    for (QLabel *label : view.findChildren<QLabel *>()) {
        // The label is found by its accessible name, so that name has to keep the word "network".
        // The pixmap test leaves out labels that hold only text.
        if (label->accessibleName().contains(QStringLiteral("network"), Qt::CaseInsensitive) && !label->pixmap().isNull())
            symbol = label;
    }
    QVERIFY(symbol);
    const QImage image = symbol->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    int solid = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Skips the background and the soft edges, whose partly transparent pixels blend into
            // the window and say little about the symbol's own colour.
            if (pixel.alpha() < 200)
                continue;
            ++solid;
            // Symbols are held to 3:1, a lower bound than the 4.5:1 asked of text above.
            QVERIFY2(ReadableColor::contrast(pixel, window) >= 3, qPrintable(pixel.name()));
        }
    }
    // An image with no solid pixel would pass the loop without a single contrast check.
    QVERIFY(solid > 0);
}

VELMORA_TEST_MAIN(TestStartupLoginView)
#include "tst_startuploginview.moc"
