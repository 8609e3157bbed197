#include "LoginTestSupport.h"
#include <core/Settings.h>
#include <app/login/StartupLoginView.h>
#include <app/login/TimeoutManager.h>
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
    void countdownRunsTheActionOnceAtZero_data();
    void countdownRunsTheActionOnceAtZero();
    void stopEndsTheCountWithoutTheAction();
    void startingAgainLeavesOneTimer();
    void countdownSecondsFromTheSetting_data();
    void countdownSecondsFromTheSetting();

    void singleSetStartsAtOnce();
    void countdownEndStartsTheRun();
    void continueStopsTheCountAndStartsTheRun();
    void pickingASetSelectsItAndStarts();
    void pickAfterTheCountdownIsIgnored();

    void setChoice_data();
    void setChoice();
    void forcedSetKeyStaysWhenItNamesNoSet();
    void networkNameArrivingDuringTheCountdownChoosesAgain();
    void networkNameAfterAPickChangesNothing();
    void wifiEntryShowsNoWifiWithoutAName();
    void coloursReadOnTheTheme_data();
    void coloursReadOnTheTheme();
};

void TestStartupLoginView::countdownRunsTheActionOnceAtZero_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("firesAtMs");
    QTest::newRow("three") << 3 << 3000;
    QTest::newRow("zero runs at the first tick") << 0 << 1000;
}

void TestStartupLoginView::countdownRunsTheActionOnceAtZero()
{
    QFETCH(int, seconds);
    QFETCH(int, firesAtMs);
    VirtualClock clock;
    TimeoutManager manager(&clock);
    int runs = 0;
    QList<int> seen;
    connect(&manager, &TimeoutManager::remainingSecondsChanged, this, [&](int value) { seen << value; });
    manager.start(seconds, [&] { ++runs; });
    QVERIFY(manager.isCounting());
    clock.advance(std::chrono::milliseconds(firesAtMs - 1));
    VirtualClock::settle();
    QCOMPARE(runs, 0);
    clock.advance(1ms);
    VirtualClock::settle();
    QCOMPARE(runs, 1);
    QVERIFY(!manager.isCounting());
    QCOMPARE(manager.remainingSeconds(), 0);
    clock.advance(10s);
    VirtualClock::settle();
    QCOMPARE(runs, 1);
    QCOMPARE(clock.pendingCount(), 0);
    if (seconds == 3)
        QCOMPARE(seen, (QList<int>{3, 2, 1, 0}));
}

void TestStartupLoginView::stopEndsTheCountWithoutTheAction()
{
    VirtualClock clock;
    TimeoutManager manager(&clock);
    int runs = 0;
    manager.start(5, [&] { ++runs; });
    clock.advance(2s);
    QCOMPARE(manager.remainingSeconds(), 3);
    manager.stop();
    QCOMPARE(manager.remainingSeconds(), 0);
    clock.advance(10s);
    VirtualClock::settle();
    QCOMPARE(runs, 0);
    // Stopping an idle manager only zeroes the count.
    manager.stop();
    QCOMPARE(manager.remainingSeconds(), 0);
}

void TestStartupLoginView::startingAgainLeavesOneTimer()
{
    VirtualClock clock;
    TimeoutManager manager(&clock);
    int first = 0;
    int second = 0;
    manager.start(2, [&] { ++first; });
    clock.advance(500ms);
    manager.start(2, [&] { ++second; });
    QCOMPARE(clock.pendingCount(), 1);
    clock.advance(10s);
    VirtualClock::settle();
    QCOMPARE(first, 0);
    QCOMPARE(second, 1);
}

void TestStartupLoginView::countdownSecondsFromTheSetting_data()
{
    QTest::addColumn<double>("delay");
    QTest::addColumn<int>("seconds");
    QTest::newRow("whole") << 10.0 << 10;
    QTest::newRow("fraction dropped") << 7.9 << 7;
    QTest::newRow("none") << 0.0 << 0;
    QTest::newRow("an hour") << 3600.0 << 3600;
    // Out of range: the setting's default, as every reader of it gets.
    QTest::newRow("negative") << -3.0 << 10;
    QTest::newRow("not a number") << std::nan("") << 10;
    QTest::newRow("huge") << 1e300 << 10;
}

void TestStartupLoginView::countdownSecondsFromTheSetting()
{
    QFETCH(double, delay);
    QFETCH(int, seconds);
    QCOMPARE(StartupLoginView::countdownSeconds(Settings::Seconds(delay)), seconds);
}

void TestStartupLoginView::singleSetStartsAtOnce()
{
    Fixture f;
    LogCapture log;
    f.setSets({makeSet(QStringLiteral("Only"))}, 0);
    StartupLoginView view(f.context());
    view.appear();
    QCOMPARE(f.processManager->processState(), ProcessState::Start);
    QCOMPARE(log.matching(QStringLiteral("Single Login Set, skipping initial delay")).size(), 1);
    QCOMPARE(log.matching(QStringLiteral("Initial delay ended with 0s left")).size(), 1);
    QVERIFY(!view.picker()->isVisibleTo(&view));
    QVERIFY(view.countdownLabel()->isHidden());
    QVERIFY(f.defaults.value(QString(Settings::loginDate.key)).typeId() == QMetaType::QDateTime);
}

void TestStartupLoginView::countdownEndStartsTheRun()
{
    Fixture f;
    LogCapture log;
    f.defaults.setValue(QString(Settings::initialDelay.key), 10);
    f.setSets({makeSet(QStringLiteral("A")), makeSet(QStringLiteral("B")), makeSet(QStringLiteral("C"))}, 0);
    StartupLoginView view(f.context());
    view.appear();
    QCOMPARE(log.matching(QStringLiteral("Initial delay countdown started: 10s, sets=3")).size(), 1);
    QVERIFY(view.countdownLabel()->text().contains(QStringLiteral(">10<")));
    f.advance(9s);
    QCOMPARE(f.processManager->processState(), ProcessState::Idle);
    QVERIFY(view.countdownLabel()->text().contains(QStringLiteral(">1<")));
    f.advance(1s);
    QCOMPARE(f.processManager->processState(), ProcessState::Start);
    QCOMPARE(log.matching(QStringLiteral("Initial delay ended with 0s left")).size(), 1);
}

void TestStartupLoginView::continueStopsTheCountAndStartsTheRun()
{
    Fixture f;
    LogCapture log;
    f.setSets({makeSet(QStringLiteral("A")), makeSet(QStringLiteral("B"))}, 0);
    StartupLoginView view(f.context());
    view.appear();
    f.advance(4s);
    int starts = 0;
    connect(f.processManager.get(), &ProcessManager::processStateChanged, this, [&](ProcessState s) {
        if (s == ProcessState::Start)
            ++starts;
    });
    view.continueButton()->click();
    QCOMPARE(f.processManager->processState(), ProcessState::Start);
    QCOMPARE(log.matching(QStringLiteral("Initial delay ended with 6s left")).size(), 1);
    f.advance(20s);
    QCOMPARE(starts, 1);
    QCOMPARE(log.matching(QStringLiteral("Initial delay ended")).size(), 1);
}

void TestStartupLoginView::pickingASetSelectsItAndStarts()
{
    Fixture f;
    const QList<LoginSet> sets{makeSet(QStringLiteral("A")), makeSet(QStringLiteral("B")), makeSet(QStringLiteral("C"))};
    f.setSets(sets, 0);
    StartupLoginView view(f.context());
    view.appear();
    f.advance(2s);
    view.pick(2);
    QCOMPARE(f.store.selectedIndex(), 2);
    QCOMPARE(f.store.selectedSet()->id, sets.at(2).id);
    QCOMPARE(f.processManager->processState(), ProcessState::Start);
}

void TestStartupLoginView::pickAfterTheCountdownIsIgnored()
{
    Fixture f;
    const QList<LoginSet> sets{makeSet(QStringLiteral("A")), makeSet(QStringLiteral("B"))};
    f.setSets(sets, 0);
    StartupLoginView view(f.context());
    view.appear();
    view.pick(5); // out of range
    QCOMPARE(f.store.selectedIndex(), 0);
    QCOMPARE(f.processManager->processState(), ProcessState::Idle);
    f.advance(15s);
    view.pick(1);
    QCOMPARE(f.store.selectedIndex(), 0);
}

void TestStartupLoginView::setChoice_data()
{
    QTest::addColumn<QStringList>("locks");
    QTest::addColumn<int>("restored");
    QTest::addColumn<int>("forced");   // index of the forced set, -1 none
    QTest::addColumn<bool>("checkWifi");
    QTest::addColumn<QString>("ssid");
    QTest::addColumn<int>("today");    // 0 = Sunday
    QTest::addColumn<int>("expected");

    const QStringList plain{QString(), QString(), QString()};
    QTest::newRow("no locks: the restored selection") << plain << 1 << -1 << false << QString() << 3 << 1;
    QTest::newRow("forced set wins over every lock")
        << QStringList{QStringLiteral("weekdays:3"), QString(), QString()} << 0 << 1 << true << QString() << 3 << 1;
    QTest::newRow("weekday lock: Wednesday")
        << QStringList{QStringLiteral("weekdays:1,2"), QStringLiteral("weekdays:3,4"), QString()} << 0 << -1 << false
        << QString() << 3 << 1;
    QTest::newRow("weekday lock: first of two holding the day")
        << QStringList{QString(), QStringLiteral("weekdays:3"), QStringLiteral("weekdays:3,5")} << 0 << -1 << false
        << QString() << 3 << 1;
    QTest::newRow("weekday lock: Sunday is 0")
        << QStringList{QStringLiteral("weekdays:1"), QString(), QStringLiteral("weekdays:0,6")} << 0 << -1 << false
        << QString() << 0 << 2;
    QTest::newRow("network name with the day's digit is no weekday lock")
        << QStringList{QStringLiteral("Office5"), QStringLiteral("weekdays:1"), QString()} << 2 << -1 << true
        << QStringLiteral("Office5") << 5 << 2;
    QTest::newRow("network lock with the Wi-Fi check")
        << QStringList{QString(), QStringLiteral("Home"), QStringLiteral("Office")} << 0 << -1 << true
        << QStringLiteral("Office") << 3 << 2;
    QTest::newRow("network lock: Unicode-equivalent names match")
        << QStringList{QString(), QStringLiteral("Caf\u00e9"), QString()} << 0 << -1 << true
        << QStringLiteral("Cafe\u0301") << 3 << 1;
    QTest::newRow("network lock without the Wi-Fi check keeps the selection")
        << QStringList{QString(), QStringLiteral("Home"), QStringLiteral("Office")} << 0 << -1 << false
        << QStringLiteral("Office") << 3 << 0;
    QTest::newRow("network lock without a network name keeps the selection")
        << QStringList{QString(), QStringLiteral("Home"), QStringLiteral("Office")} << 1 << -1 << true << QString()
        << 3 << 1;
}

void TestStartupLoginView::setChoice()
{
    QFETCH(QStringList, locks);
    QFETCH(int, restored);
    QFETCH(int, forced);
    QFETCH(bool, checkWifi);
    QFETCH(QString, ssid);
    QFETCH(int, today);
    QFETCH(int, expected);

    Fixture f;
    QList<LoginSet> sets;
    for (int i = 0; i < locks.size(); ++i)
        sets << makeSet(QStringLiteral("Set %1").arg(i), locks.at(i));
    f.setSets(sets, restored);
    f.defaults.setValue(QString(Settings::checkForWifiNetwork.key), checkWifi);
    if (forced >= 0)
        f.defaults.setValue(QString(Settings::forcedSet.key), uuidText(sets.at(forced).id));
    if (!ssid.isEmpty()) {
        f.networkStatus->setPath(NetworkPath{true, true});
        f.wifi->setSsid(ssid);
        f.network->updateSSID();
        VirtualClock::settle();
        QCOMPARE(f.network->ssidText(), ssid);
    }
    StartupLoginView view(f.context());
    // 2026-12-13 is a Sunday.
    view.setToday([today] { return QDate(2026, 12, 13).addDays(today); });
    view.appear();
    QCOMPARE(f.store.selectedIndex(), expected);
    QCOMPARE(f.store.selectedSet()->id, sets.at(expected).id);
    if (forced >= 0)
        QVERIFY(!f.defaults.contains(QString(Settings::forcedSet.key)));
}

void TestStartupLoginView::forcedSetKeyStaysWhenItNamesNoSet()
{
    Fixture f;
    LogCapture log;
    const QList<LoginSet> sets{makeSet(QStringLiteral("A")), makeSet(QStringLiteral("B"), QStringLiteral("weekdays:3"))};
    f.setSets(sets, 0);
    const QString unknown = uuidText(QUuid::createUuid());
    f.defaults.setValue(QString(Settings::forcedSet.key), unknown);
    StartupLoginView view(f.context());
    view.setToday([] { return QDate(2026, 12, 16); }); // a Wednesday
    view.appear();
    QCOMPARE(f.defaults.stringValue(QString(Settings::forcedSet.key)), unknown);
    QCOMPARE(f.store.selectedIndex(), 1);
    QVERIFY(log.matching(QStringLiteral("Forced set")).isEmpty());
}

void TestStartupLoginView::networkNameArrivingDuringTheCountdownChoosesAgain()
{
    Fixture f;
    const QList<LoginSet> sets{makeSet(QStringLiteral("A")), makeSet(QStringLiteral("Office set"), QStringLiteral("Office"))};
    f.setSets(sets, 0);
    f.defaults.setValue(QString(Settings::checkForWifiNetwork.key), true);
    StartupLoginView view(f.context());
    view.appear();
    QCOMPARE(f.store.selectedIndex(), 0); // no network name yet
    f.advance(2s);
    f.networkStatus->setPath(NetworkPath{true, true});
    f.wifi->setSsid(QStringLiteral("Office"));
    f.network->updateSSID();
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
    StartupLoginView view(f.context());
    view.appear();
    view.pick(2);
    f.wifi->setSsid(QStringLiteral("Office"));
    f.network->updateSSID();
    VirtualClock::settle();
    QCOMPARE(f.store.selectedIndex(), 2);
}

void TestStartupLoginView::wifiEntryShowsNoWifiWithoutAName()
{
    Fixture f;
    f.setSets({makeSet(QStringLiteral("A")), makeSet(QStringLiteral("B"))}, 0);
    f.defaults.setValue(QString(Settings::checkForWifiNetwork.key), true);
    StartupLoginView view(f.context());
    view.show();
    QVERIFY(view.wifiLabel()->isVisible());
    QCOMPARE(view.wifiLabel()->text(), QStringLiteral("Wi-Fi: No Wi-Fi"));
    QCOMPARE(view.networkLabel()->text(), QStringLiteral("Ethernet: No ethernet connection"));
    // An outside name is shown as plain text.
    f.networkStatus->setPath(NetworkPath{true, true});
    f.wifi->setSsid(QStringLiteral("<b>net</b>"));
    f.network->updateSSID();
    VirtualClock::settle();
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
    StartupLoginView view(f.context());
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, window.lightnessF() < 0.5 ? QColor(Qt::white) : QColor(Qt::black));
    view.setPalette(palette);
    view.appear();
    const QColor red = view.countdownColor();
    const QColor blue = view.hintColor();
    QVERIFY2(ReadableColor::contrast(red, window) >= 4.5, qPrintable(red.name()));
    QVERIFY2(ReadableColor::contrast(blue, window) >= 4.5, qPrintable(blue.name()));
    QVERIFY(red.hslHue() <= 10 || red.hslHue() >= 350);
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
        if (label->accessibleName().contains(QStringLiteral("network"), Qt::CaseInsensitive) && !label->pixmap().isNull())
            symbol = label;
    }
    QVERIFY(symbol);
    const QImage image = symbol->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    int solid = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < 200)
                continue;
            ++solid;
            QVERIFY2(ReadableColor::contrast(pixel, window) >= 3, qPrintable(pixel.name()));
        }
    }
    QVERIFY(solid > 0);
}

VELMORA_TEST_MAIN(TestStartupLoginView)
#include "tst_startuploginview.moc"
