/*
 * Checks the view of a login run and the tiles it shows, one for each item handed to the process
 * manager. Most tests put a set into the fixture's store, build the view on the fixture's objects,
 * then either force a process state or feed items and failures to the process manager, and read
 * back texts, tiles and geometry. The set has to be in the store before the view is built, and
 * time is moved on by advancing a virtual clock. Tests about layout show a real window and retry
 * until it has settled. The last tests build single tiles without the view, with clocks and
 * counters of their own.
 */
#include <core/Settings.h>
#include "LoginTestSupport.h"
#include <app/login/RunningStartupView.h>
#include <app/login/SecondEmitter.h>
#include <app/login/StartupIconView.h>
#include <app/login/LoginWidgets.h>

#include <support/ApplicationFont.h>
#include <support/FifoFile.h>
#include <support/TestHome.h>
#include <support/Heartbeat.h>
#include <support/ShownText.h>
#include <core/IconCache.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <QScrollArea>
#include <QScrollBar>
#include <QAccessible>
#include <QApplication>
#include <QtTest>

using namespace logintest;

// Qt Test runs the private slots in the order declared here; a slot ending in _data is not a test
// but fills the table of rows for the slot of the same name.
class TestRunningStartupView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void progressLabel_data();
    void progressLabel();
    void waitingText_data();
    void waitingText();
    void noSelectedSetEndsTheRun();
    void emojiAreDrawnInColour_data();
    void emojiAreDrawnInColour();
    void appearingDuringARunStartsNothing();
    void stateTextsAndHeartbeatLog();
    void tilesFollowTheContainers();
    void failedStartsAreMarkedOnTheirTiles();
    void everyTileCanBeReached();
    void aFailedTileIsShownWhole_data();
    void aFailedTileIsShownWhole();
    void aLongSetNameIsElided_data();
    void aLongSetNameIsElided();
    void tileNamesKeepTheirLettersAtALargerFont_data();
    void tileNamesKeepTheirLettersAtALargerFont();
    void everyItemOfARunShowsItsOutcome();
    void endTextCountsTheFailures_data();
    void endTextCountsTheFailures();

    void sleepText_data();
    void sleepText();
    void tileCountdown_data();
    void tileCountdown();
    void tileWithoutDelayShowsNameAndDot();
    void tileTipsShowNamesAndReasonsAsText_data();
    void tileTipsShowNamesAndReasonsAsText();
    void tileIconsNeverHoldTheWindow();
};

void TestRunningStartupView::progressLabel_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("text");
    QTest::newRow("1 of 3") << 1 << 3 << QStringLiteral("33% [1/3]");
    QTest::newRow("2 of 3 drops the fraction") << 2 << 3 << QStringLiteral("66% [2/3]");
    QTest::newRow("3 of 3") << 3 << 3 << QStringLiteral("100% [3/3]");
    // With a total of 0 there is nothing to divide by: the label counts as complete and leaves out
    // the bracketed part.
    QTest::newRow("no total") << 0 << 0 << QStringLiteral("100%");
}

void TestRunningStartupView::progressLabel()
{
    QFETCH(int, current);
    QFETCH(int, total);
    QFETCH(QString, text);
    // The first value is 0.5 in every row, which would read 50%; the expected texts therefore show
    // that the percentage comes from the two counts.
    QCOMPARE(RunningStartupView::progressLabel(ProgressInfo{0.5, current, total}), text);
}

void TestRunningStartupView::waitingText_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("delay");
    QTest::addColumn<bool>("skip");
    QTest::addColumn<bool>("waits");
    // The test's limit is 15 seconds. An application delayed by 20 is past it and not waited for,
    // one delayed by 10 is, and a script is waited for even at 20.
    QTest::newRow("application beyond max waiting") << int(LoginItemKind::Application) << 20.0 << false << false;
    QTest::newRow("application within max waiting") << int(LoginItemKind::Application) << 10.0 << false << true;
    QTest::newRow("script beyond max waiting") << int(LoginItemKind::Script) << 20.0 << false << true;
    // Skipping outweighs the delay: the same script as in the row above, once skipped, no longer
    // holds up the end.
    QTest::newRow("skipped") << int(LoginItemKind::Script) << 20.0 << true << false;
    QTest::newRow("no delay") << int(LoginItemKind::Application) << 0.0 << false << false;
}

void TestRunningStartupView::waitingText()
{
    QFETCH(int, kind);
    QFETCH(double, delay);
    QFETCH(bool, skip);
    QFETCH(bool, waits);
    LoginSet set = makeSet(QStringLiteral("S"));
    LoginItem item;
    item.kind = LoginItemKind(kind);
    item.delay = delay;
    item.skip = skip;
    set.loginItems << item;
    // The rule is first asked directly, with the limit passed in. The view below is given no limit
    // here, yet its text has to agree with this answer.
    QCOMPARE(RunningStartupView::waitsForDelayedItems(set, Settings::Seconds(15)), waits);

    Fixture f;
    f.setSets({set}, 0);
    RunningStartupView view(*f.run, *f.processManager, f.store, f.network.monitor, f.defaults, f.clock, nullptr, &f.globalCounter);
    // Forces the state without running anything; this is the state in which the text depends on
    // whether delayed items are still to come.
    ProcessStateForTests::set(*f.processManager, ProcessState::WaitingToFinish);
    QCOMPARE(view.endText(), waits ? QStringLiteral("Waiting for delayed items to start 😙")
                                   : QStringLiteral("Waiting to finish…"));
}

void TestRunningStartupView::noSelectedSetEndsTheRun()
{
    Fixture f;
    LogCapture log;
    // No sets and an index of -1: nothing is selected, so begin() has no items to work through.
    f.setSets({}, -1);
    RunningStartupView view(*f.run, *f.processManager, f.store, f.network.monitor, f.defaults, f.clock, nullptr, &f.globalCounter);
    // Attached before begin(), so that a signal sent during the call is counted too.
    QSignalSpy over(f.run.get(), &LoginRun::finished);
    f.run->begin();
    QCOMPARE(log.matching(QStringLiteral("No LoginSet selected — aborting login run instead of hanging")).size(), 1);
    QCOMPARE(f.processManager->processState(), ProcessState::Done);
    // The state is Done as soon as begin() returns, while the signal may come later through the
    // event loop, hence the retry.
    QTRY_COMPARE(over.size(), 1);
    QCOMPARE(view.endText(), QStringLiteral("All done 😁"));
    // Its emoji in colour where the font is there; screen readers get the text.
    if (!colourEmojiHtml(view.endText()).isEmpty())
        QCOMPARE(view.statusLabel()->textFormat(), Qt::RichText);
    // The label may hold HTML for the coloured emoji; the accessible name has to stay the plain
    // sentence, or a screen reader could be given markup.
    QCOMPARE(view.statusLabel()->accessibleName(), view.endText());
}

void TestRunningStartupView::emojiAreDrawnInColour_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QStringList>("spans");
    QTest::newRow("done") << QStringLiteral("All done \U0001F601") << QStringList{QStringLiteral("\U0001F601")};
    // Two separate runs, listed in the order they appear. The second is two code points, the sign
    // and its variation selector U+FE0F, which must stay together in one span.
    QTest::newRow("two runs") << QStringLiteral("\U0001F4FA a \u2757\uFE0F b")
                              << QStringList{QStringLiteral("\U0001F4FA"), QStringLiteral("\u2757\uFE0F")};
    // The tags are part of the text: they have to be escaped, so that the document gives them back
    // as characters and does not turn x bold.
    QTest::newRow("markup stays text") << QStringLiteral("<b>x</b> \U0001F613") << QStringList{QStringLiteral("\U0001F613")};
    QTest::newRow("no emoji") << QStringLiteral("Final check\u2026") << QStringList{};
}

// A text font with outline emoji (DejaVu Sans) would win the glyph over the
// installed colour emoji font: each emoji gets the colour font by name.
void TestRunningStartupView::emojiAreDrawnInColour()
{
    QFETCH(QString, plain);
    QFETCH(QStringList, spans);
    // An empty result stands for no colour font, in which case there is nothing to compare and the
    // row is skipped.
    const QString html = colourEmojiHtml(plain);
    if (html.isEmpty())
        QSKIP("No colour emoji font is installed (fonts-noto-color-emoji)");
    // The HTML is judged by what a document makes of it, not by its exact wording, so the markup
    // may change as long as text and fonts stay the same.
    QTextDocument document;
    document.setHtml(html);
    // Nothing may be lost, added or read as a tag on the way through HTML.
    QCOMPARE(document.toPlainText(), plain);
    QStringList found;
    // A fragment is a stretch of text with one character format. Those whose font families name a
    // colour emoji font are collected in reading order, which must give exactly the expected
    // spans; plain text set in that font would show up here as well.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().fontFamilies().toStringList().join(QLatin1Char(',')).contains(QLatin1String("Color Emoji")))
                found << fragment.text();
        }
    }
    QCOMPARE(found, spans);

}

void TestRunningStartupView::appearingDuringARunStartsNothing()
{
    Fixture f;
    f.setSets({makeSet(QStringLiteral("A"), {}, 2)}, 0);
    // Set before the view exists, so that it finds a run already under way when it appears.
    ProcessStateForTests::set(*f.processManager, ProcessState::Busy);
    RunningStartupView view(*f.run, *f.processManager, f.store, f.network.monitor, f.defaults, f.clock, nullptr, &f.globalCounter);
    view.appear();
    // Leaves five seconds for a start that was merely put off; with two items in the set, a second
    // run would have opened something by then.
    f.advance(5s);
    QVERIFY(f.workspace.openedUrls.isEmpty());
}

void TestRunningStartupView::stateTextsAndHeartbeatLog()
{
    Fixture f;
    LogCapture log;
    f.setSets({makeSet(QStringLiteral("A"))}, 0);
    RunningStartupView view(*f.run, *f.processManager, f.store, f.network.monitor, f.defaults, f.clock, nullptr, &f.globalCounter);
    // Before any state has been set, the view has a placeholder to show and not an empty line.
    QCOMPARE(view.endText(), QStringLiteral("…"));
    ProcessStateForTests::set(*f.processManager, ProcessState::Busy);
    // Busy has no sentence of its own and falls back to the state's raw value.
    QCOMPARE(view.endText(), rawValue(ProcessState::Busy));
    ProcessStateForTests::set(*f.processManager, ProcessState::RunningScript);
    QCOMPARE(view.endText(), QStringLiteral("Be patient. Running shell script(s) 📺"));
    // The text follows the state at once, but the log line is written by the heartbeat: none yet,
    // and exactly one after a second has passed.
    QVERIFY(log.matching(QStringLiteral("processState: runningScript")).isEmpty());
    f.advance(1s);
    QCOMPARE(log.matching(QStringLiteral("processState: runningScript")).size(), 1);
    QCOMPARE(view.lastState(), ProcessState::RunningScript);
    QVERIFY(view.headerLabel()->text() == QStringLiteral("A"));
    // Plain text, so that a set's name with angle brackets in it is shown as typed.
    QCOMPARE(view.headerLabel()->textFormat(), Qt::PlainText);
}

void TestRunningStartupView::tilesFollowTheContainers()
{
    Fixture f;
    f.setSets({makeSet(QStringLiteral("A"), {}, 3)}, 0);
    RunningStartupView view(*f.run, *f.processManager, f.store, f.network.monitor, f.defaults, f.clock, nullptr, &f.globalCounter);
    // A copy of the stored set, so that the ids given to the process manager are those of the
    // items the view knows.
    const LoginSet set = *f.store.selectedSet();
    f.processManager->addProcessInfo(set.loginItems.at(0), 3);
    f.processManager->addProcessInfo(set.loginItems.at(1), 3);
    QCOMPARE(view.tiles().size(), 2);
    // Kept as a pointer to compare by identity: if the view rebuilt its tiles for each new item,
    // this one would no longer be in the list.
    StartupIconView *first = view.tiles().at(0);
    f.processManager->addProcessInfo(set.loginItems.at(2), 3);
    QCOMPARE(view.tiles().size(), 3);
    QVERIFY(view.tiles().contains(first)); // a tile keeps its identity
    QVERIFY(!view.progressText().isEmpty());
}

void TestRunningStartupView::failedStartsAreMarkedOnTheirTiles()
{
    Fixture f;
    f.setSets({makeSet(QStringLiteral("A"), {}, 3)}, 0);
    RunningStartupView view(*f.run, *f.processManager, f.store, f.network.monitor, f.defaults, f.clock, nullptr, &f.globalCounter);
    const LoginSet set = *f.store.selectedSet();
    const QString reason = QStringLiteral("No application is set to open https links");
    // Failed before its tile was built, and after.
    f.processManager->recordFailure(set.loginItems.at(0).id, reason);
    f.processManager->addProcessInfo(set.loginItems.at(0), 3);
    f.processManager->addProcessInfo(set.loginItems.at(1), 3);
    f.processManager->addProcessInfo(set.loginItems.at(2), 3);
    f.processManager->recordFailure(set.loginItems.at(2).id, reason);
    const QList<StartupIconView *> tiles = view.tiles();
    QCOMPARE(tiles.size(), 3);
    // Item 0 failed before it had a tile and item 2 afterwards; both orders must end in the same
    // marks and texts.
    for (int i : {0, 2}) {
        StartupIconView *tile = tiles.at(i);
        QVERIFY(tile->showsFailure());
        QVERIFY(!tile->showsDot()); // not started: no sign that it was
        QCOMPARE(tile->failure(), reason);
        QVERIFY(tile->toolTip().contains(reason));
        QVERIFY(tile->accessibleDescription().contains(reason));
        QVERIFY(tile->iconLabel()->accessibleDescription().contains(reason));
    }
    // The item between the two failed ones is the control: a failure must not spill over to its
    // neighbours.
    QVERIFY(!tiles.at(1)->showsFailure());
    QVERIFY(tiles.at(1)->toolTip().isEmpty());
    // The mark is drawn: the failed tile's icon differs from the same tile unmarked.
    LoginItem plain = set.loginItems.at(0);
    // Built from the same item, with neither icon cache nor heartbeat, so the two pictures differ
    // by how the failure is drawn and not by the item.
    StartupIconView unmarked(ProcessInfoContainer::forItem(plain), nullptr, &f.globalCounter, nullptr);
    QVERIFY(tiles.at(0)->iconLabel()->pixmap().toImage() != unmarked.iconLabel()->pixmap().toImage());
    // The green dot over the top-left corner is on the started tile only.
    const QColor dot(0x34, 0xc7, 0x59);
    // Looks at the point (4, 4) of the icon. The image is measured in device pixels, so the point
    // is scaled by the pixel ratio: at a ratio of 2 it is pixel (8, 8). The colour has to match
    // exactly, which needs a point well inside the dot and not on its smoothed edge.
    const auto dotAt = [&dot](const StartupIconView *tile) {
        const QImage image = tile->iconLabel()->pixmap().toImage();
        const qreal ratio = tile->iconLabel()->pixmap().devicePixelRatio();
        return image.pixelColor(QPoint(int(4 * ratio), int(4 * ratio))) == dot;
    };
    QVERIFY(tiles.at(1)->showsDot());
    QVERIFY(dotAt(tiles.at(1)));
    QVERIFY(!dotAt(tiles.at(0)));
    QVERIFY(!dotAt(tiles.at(2)));
}

void TestRunningStartupView::everyTileCanBeReached()
{
    // Seven tiles overflow the 480 wide strip: the first scrolls out as the
    // run goes on, and it is the one that failed.
    Fixture f;
    f.setSets({makeSet(QStringLiteral("A"), {}, 7)}, 0);
    RunningStartupView view(*f.run, *f.processManager, f.store, f.network.monitor, f.defaults, f.clock, nullptr, &f.globalCounter);
    // Narrow enough for seven tiles to overflow; the checks on the scroll bar further down depend
    // on it.
    view.resize(480, 226);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // In a window that is not active, setFocus() merely notes the widget for later, and
    // focusWidget() would not return the tile.
    QApplication::setActiveWindow(&view);
    const LoginSet set = *f.store.selectedSet();
    // Recorded before the tiles are added, so the first tile carries its failure from the start.
    f.processManager->recordFailure(set.loginItems.at(0).id, QStringLiteral("Not found"));
    for (const LoginItem &item : set.loginItems)
        f.processManager->addProcessInfo(item, 3);
    const QList<StartupIconView *> tiles = view.tiles();
    QCOMPARE(tiles.size(), 7);
    auto *strip = view.findChild<QScrollArea *>(QStringLiteral("tileStrip"));
    QVERIFY(strip);
    // A scroll bar shows there is more, and takes no room from the tiles.
    QTRY_VERIFY_WITH_TIMEOUT(strip->horizontalScrollBar()->isVisible(), 5000);
    QVERIFY(strip->horizontalScrollBar()->maximum() > 0);
    // A scroll bar that took its height from the viewport would cut off the lower edge of the
    // tiles; a whole tile still has to fit.
    QTRY_VERIFY_WITH_TIMEOUT(strip->viewport()->height() >= tiles.first()->height(), 5000);
    // The keyboard reaches every tile, and the strip scrolls to it.
    for (int i : {0, 6, 3, 0}) {
        // The indexes jump from the first tile to the last, to the middle and back, so the strip
        // has to scroll in both directions.
        StartupIconView *tile = tiles.at(i);
        QVERIFY(tile->focusPolicy() & Qt::TabFocus);
        tile->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget *>(tile), 5000);
        // The tile's place as seen through the viewport: a negative x means it is scrolled off to
        // the left, and only a rectangle wholly inside counts as reached.
        const QRect shown(tile->mapTo(strip->viewport(), QPoint(0, 0)), tile->size());
        QVERIFY2(strip->viewport()->rect().contains(shown),
                 qPrintable(QStringLiteral("tile %1 at %2,%3 in a strip %4 wide")
                                .arg(i)
                                .arg(shown.x())
                                .arg(shown.width())
                                .arg(strip->viewport()->width())));
    }
    QVERIFY(tiles.at(0)->showsFailure());
    // To look at.
    const QString shots = velmora::test::TestHome::buildDir() + QStringLiteral("/window-fit-screenshots");
    QDir().mkpath(shots);
    view.grab().save(shots + QStringLiteral("/login-run-seven-tiles.png"));
}

namespace {

// The text a label shows fits its width: nothing is cut at its edges.
bool shownWhole(const QLabel *label)
{
    // Text widths are fractional while a label's width is whole pixels, hence the half pixel of
    // grace: 100.4 fits a width of 100, 100.6 does not. It is the text now on the label that is
    // measured, so an elided name is judged in its shortened form.
    return QFontMetricsF(label->font()).horizontalAdvance(label->text()) <= label->contentsRect().width() + 0.5;
}

} // namespace

// Seven tiles overflow the strip, which ends scrolled to its last tile:
// unless one failed, which then shows whole wherever it is.
void TestRunningStartupView::aFailedTileIsShownWhole_data()
{
    // The index of the tile that fails, or -1 for none; "early" means that the failure is recorded
    // before the tiles are added, and 0 points stands for the usual font.
    QTest::addColumn<int>("failed");
    QTest::addColumn<bool>("early");
    QTest::addColumn<qreal>("points");
    for (const qreal points : {0.0, 16.0}) {
        // Keeps the row names apart between the two fonts. The names also become part of the
        // screenshot file names, where equal ones would overwrite each other.
        const QByteArray font = points > 0 ? " at 16 pt" : "";
        QTest::newRow("the first, failed as it started" + font) << 0 << true << points;
        QTest::newRow("the first, failed later" + font) << 0 << false << points;
        QTest::newRow("the fourth, failed later" + font) << 3 << false << points;
        QTest::newRow("none" + font) << -1 << false << points;
    }
}

void TestRunningStartupView::aFailedTileIsShownWhole()
{
    QFETCH(int, failed);
    QFETCH(bool, early);
    QFETCH(qreal, points);
    // Taken before the view is built, so that its widgets are measured with this font, and held in
    // a local until the test is over.
    const auto font = velmora::test::withFont(points);
    Fixture f;
    f.setSets({makeSet(QStringLiteral("A"), {}, 7)}, 0);
    RunningStartupView view(*f.run, *f.processManager, f.store, f.network.monitor, f.defaults, f.clock, nullptr, &f.globalCounter);
    view.resize(480, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const LoginSet set = *f.store.selectedSet();
    if (failed >= 0 && early)
        f.processManager->recordFailure(set.loginItems.at(failed).id, QStringLiteral("Not found"));
    for (const LoginItem &item : set.loginItems) {
        f.processManager->addProcessInfo(item, 3);
        // Lets the view lay out and scroll after each tile, as it would in a run where items come
        // one by one, instead of once for all seven.
        QCoreApplication::processEvents();
    }
    if (failed >= 0 && !early)
        f.processManager->recordFailure(set.loginItems.at(failed).id, QStringLiteral("Not found"));
    auto *strip = view.findChild<QScrollArea *>(QStringLiteral("tileStrip"));
    QVERIFY(strip);
    // Makes sure the strip really overflows; if all tiles fitted, each would be in sight and the
    // check below would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(strip->horizontalScrollBar()->maximum() > 0, 5000);
    // Without a failure it is the last tile, index 6, that has to be in sight, since the strip
    // follows the newest one.
    const StartupIconView *tile = view.tiles().at(failed >= 0 ? failed : 6);
    // A function and not a stored rectangle, because the strip may still be scrolling and each
    // retry has to measure afresh.
    const auto shown = [&] { return QRect(tile->mapTo(strip->viewport(), QPoint(0, 0)), tile->size()); };
    QTRY_VERIFY2_WITH_TIMEOUT(strip->viewport()->rect().contains(shown()),
                              qPrintable(QStringLiteral("tile at %1, %2 wide, in a strip %3 wide")
                                             .arg(shown().x())
                                             .arg(shown().width())
                                             .arg(strip->viewport()->width())),
                              5000);
    const QString shots = velmora::test::TestHome::buildDir() + QStringLiteral("/window-fit-screenshots");
    QDir().mkpath(shots);
    // Spaces in the row's name become hyphens: "none at 16 pt" is saved as
    // login-run-none-at-16-pt.png.
    view.grab().save(shots + QStringLiteral("/login-run-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))
                     + QStringLiteral(".png"));
}

// A name longer than the window ends in "…" and is read whole by a screen
// reader; it is never cut through a letter at the edge.
void TestRunningStartupView::aLongSetNameIsElided_data()
{
    QTest::addColumn<qreal>("points");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("elided");
    // Too long for the 480 wide window at either font size, so both rows expect an ellipsis.
    const QString longName = QStringLiteral("A Login Set Whose Name Is Much Longer Than The Window Is Wide");
    QTest::newRow("usual font") << 0.0 << longName << true;
    QTest::newRow("16 pt") << 16.0 << longName << true;
    // Whole where it fits, to the last fraction of a pixel.
    for (const QString &name : {QStringLiteral("Work"), QStringLiteral("Morning Desk"), QStringLiteral("Studio & Office")}) {
        // The name goes in as an argument and not as the format, so that a percent sign in it
        // would not be read as a placeholder.
        QTest::addRow("%s", qPrintable(name)) << 0.0 << name << false;
        QTest::addRow("%s, 16 pt", qPrintable(name)) << 16.0 << name << false;
    }
}

void TestRunningStartupView::aLongSetNameIsElided()
{
    QFETCH(qreal, points);
    QFETCH(QString, name);
    QFETCH(bool, elided);
    const auto font = velmora::test::withFont(points);
    Fixture f;
    f.setSets({makeSet(name, {}, 2)}, 0);
    RunningStartupView view(*f.run, *f.processManager, f.store, f.network.monitor, f.defaults, f.clock, nullptr, &f.globalCounter);
    view.resize(480, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QLabel *label = view.headerLabel();
    // The label is shortened once its width is known, which may be after the window is first
    // exposed; so this retries until the ending is as expected.
    QTRY_COMPARE_WITH_TIMEOUT(label->text().endsWith(QStringLiteral("…")), elided, 5000);
    // A name that fits must be unchanged to the letter, including the ampersand in "Studio &
    // Office".
    if (!elided)
        QCOMPARE(label->text(), name);
    // Holds for both kinds of row: an ellipsis alone is not enough if the shortened text is still
    // wider than the label.
    QVERIFY2(shownWhole(label), qPrintable(label->text() + QStringLiteral(" in ") + QString::number(label->width())));
    QVERIFY(view.rect().contains(label->geometry()));
    // The accessible name stays complete even where the visible text is cut. The cast is there
    // because Qt's query takes a non-const object.
    QCOMPARE(QAccessible::queryAccessibleInterface(const_cast<QLabel *>(label))->text(QAccessible::Name), name);
}

// A tile's name shows about as many letters at 16 pt as at the usual font:
// the tile widens with the font.
void TestRunningStartupView::tileNamesKeepTheirLettersAtALargerFont_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("a long name") << QStringLiteral("Item number 1 with a long name");
    QTest::newRow("wide letters") << QStringLiteral("WWW Mail Manager Window Watcher");
    QTest::newRow("a script") << QStringLiteral("backup-before-the-working-day-starts.sh");
}

void TestRunningStartupView::tileNamesKeepTheirLettersAtALargerFont()
{
    QFETCH(QString, name);
    // One count for each font: index 0 is the usual one, index 1 is 16 pt. With 12 letters at the
    // usual font, 10 at 16 pt still pass and 9 do not.
    QList<qsizetype> letters;
    for (const qreal points : {0.0, 16.0}) {
        // Declared first in the loop body, so it is destroyed last: view and fixture are gone
        // before the font is let go, and each pass builds its own from scratch.
        const auto font = velmora::test::withFont(points);
        Fixture f;
        LoginSet set = makeSet(QStringLiteral("A"), {}, 1);
        // Renamed before the set goes to the store, so that the stored item and the one added
        // below have the same name.
        set.loginItems[0].name = name;
        f.setSets({set}, 0);
        RunningStartupView view(*f.run, *f.processManager, f.store, f.network.monitor, f.defaults, f.clock, nullptr,
                                &f.globalCounter);
        view.resize(480, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        f.processManager->addProcessInfo(set.loginItems.at(0), 3);
        QCOMPARE(view.tiles().size(), 1);
        const QLabel *label = view.tiles().at(0)->label();
        QVERIFY2(shownWhole(label), qPrintable(label->text() + QStringLiteral(" in ") + QString::number(label->width())));
        // Counts what is left of the name without the ellipsis. The text is copied first because
        // remove() changes the string it is called on.
        letters.append(QString(label->text()).remove(QStringLiteral("…")).size());
    }
    // The middle is cut from both sides: a letter either side may go.
    QVERIFY2(letters.at(1) >= letters.at(0) - 2,
             qPrintable(QStringLiteral("%1 letters at 16 pt, %2 at the usual font").arg(letters.at(1)).arg(letters.at(0))));
}

// A missing file gets its tile with the failure mark and is counted; an
// application already running gets a tile that says so, without the dot of
// a start.
void TestRunningStartupView::everyItemOfARunShowsItsOutcome()
{
    Fixture f;
    LoginSet set = makeSet(QStringLiteral("A"), {}, 1);
    LoginItem missing;
    missing.kind = LoginItemKind::Folder;
    missing.name = QStringLiteral("Gone");
    missing.path = QStringLiteral("/nonexistent/velmora-test/gone");
    LoginItem running;
    running.kind = LoginItemKind::Application;
    running.name = QStringLiteral("Running");
    running.bundleIdentifier = QStringLiteral("org.test.Running");
    running.path = velmora::test::TestHome::path() + QStringLiteral("/running.desktop");
    {
        // An empty file is enough: the entry has to exist, or this item would fail as missing too.
        // The inner block closes the file before the run starts.
        QFile entry(running.path);
        QVERIFY(entry.open(QIODevice::WriteOnly));
    }
    // Makes the workspace report the application as running under this identifier; the item
    // carries the same one, and that is how the two are matched.
    f.workspace.addRunning(running.bundleIdentifier);
    set.loginItems << missing << running;
    f.setSets({set}, 0);
    RunningStartupView view(*f.run, *f.processManager, f.store, f.network.monitor, f.defaults, f.clock, nullptr, &f.globalCounter);
    QList<QString> progress;
    // Collects the label at each change of progress. Changes without a total are left out, as they
    // would read "100%" before anything has been counted.
    connect(f.processManager.get(), &ProcessManager::progressInfoChanged, this, [&] {
        if (const std::optional<ProgressInfo> info = f.processManager->progressInfo(); info && info->totalCount > 0)
            progress << RunningStartupView::progressLabel(*info);
    });
    f.run->begin();
    // Each round moves the virtual clock on by 100 ms and gives the event loop a real millisecond.
    // The cap of 300 rounds, 30 virtual seconds, turns a run that gets stuck into a failed
    // comparison below and not an endless loop.
    for (int i = 0; i < 300 && f.run->phase() != LoginRun::Phase::Done; ++i) {
        f.advance(100ms);
        QTest::qWait(1);
    }
    QCOMPARE(f.run->phase(), LoginRun::Phase::Done);
    // Three items, three steps, none repeated: the missing and the already running one count
    // towards the progress just like the one that was started.
    QCOMPARE(progress, (QList<QString>{QStringLiteral("33% [1/3]"), QStringLiteral("66% [2/3]"),
                                       QStringLiteral("100% [3/3]")}));
    const QList<StartupIconView *> tiles = view.tiles();
    QCOMPARE(tiles.size(), 3);
    // The tiles are told apart by item id and not by position; whichever matches neither id is the
    // item makeSet() supplied.
    StartupIconView *gone = nullptr;
    StartupIconView *already = nullptr;
    StartupIconView *link = nullptr;
    for (StartupIconView *tile : tiles) {
        if (tile->container().id == missing.id)
            gone = tile;
        else if (tile->container().id == running.id)
            already = tile;
        else
            link = tile;
    }
    QVERIFY(gone && already && link);
    QVERIFY(gone->showsFailure());
    QCOMPARE(gone->failure(), QStringLiteral("file not found"));
    // Already running is a third outcome, neither failed nor started, so the tile has neither mark
    // and says it in a note.
    QVERIFY(!already->showsFailure());
    QVERIFY(!already->showsDot());
    QCOMPARE(already->note(), QStringLiteral("Already running"));
    QVERIFY(already->toolTip().contains(QStringLiteral("Already running")));
    QVERIFY(already->accessibleDescription().contains(QStringLiteral("Already running")));
    // In words on the tile too, not only in its tooltip.
    QVERIFY(already->noteLabel()->isVisibleTo(already));
    QCOMPARE(already->noteLabel()->text(), QStringLiteral("Already running"));
    // The note lies over the icon and inside its bounds, so it needs no extra room on the tile.
    QVERIFY(already->iconLabel()->rect().contains(already->noteLabel()->geometry()));
    QVERIFY(link->showsDot());
    QVERIFY(link->note().isEmpty());
    // isVisibleTo() asks whether the note would show if its tile did; the view is not shown in
    // this test, so isVisible() would be false for any label here.
    QVERIFY(!link->noteLabel()->isVisibleTo(link));
    // Only the missing file is counted; the application that was already running is no failure.
    QCOMPARE(view.endText(), QStringLiteral("All done 😁 (1 item failed)"));
}

void TestRunningStartupView::endTextCountsTheFailures_data()
{
    QTest::addColumn<int>("failed");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << 0 << QStringLiteral("All done 😁");
    QTest::newRow("one") << 1 << QStringLiteral("All done 😁 (1 item failed)");
    QTest::newRow("three") << 3 << QStringLiteral("All done 😁 (3 items failed)");
}

void TestRunningStartupView::endTextCountsTheFailures()
{
    QFETCH(int, failed);
    QFETCH(QString, text);
    QCOMPARE(RunningStartupView::endText(ProcessState::Done, failed), text);
    // The count belongs to the finished state alone: while busy, the text is the same however many
    // items have failed.
    QCOMPARE(RunningStartupView::endText(ProcessState::Busy, failed), rawValue(ProcessState::Busy));
}

void TestRunningStartupView::sleepText_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("45") << 45 << QStringLiteral("💤 45s");
    // The last value given in seconds; from 60 on the text is in whole minutes, rounded down, so
    // 119 still reads 1m.
    QTest::newRow("59") << 59 << QStringLiteral("💤 59s");
    QTest::newRow("60") << 60 << QStringLiteral("💤 1m");
    QTest::newRow("119") << 119 << QStringLiteral("💤 1m");
    QTest::newRow("600") << 600 << QStringLiteral("💤 10m");
}

void TestRunningStartupView::sleepText()
{
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(StartupIconView::sleepText(seconds), text);
}

void TestRunningStartupView::tileCountdown_data()
{
    QTest::addColumn<double>("delay");
    QTest::addColumn<int>("counter");
    // What remains of the delay when the tile first ticks: 30 - 12 = 18. It does not go below
    // zero, so 5 - 8 gives 0, and a fraction is dropped, so 2.7 gives 2.
    QTest::addColumn<int>("seeded");
    QTest::newRow("30 at 12") << 30.0 << 12 << 18;
    QTest::newRow("200 at 10") << 200.0 << 10 << 190;
    QTest::newRow("5 at 8") << 5.0 << 8 << 0;
    QTest::newRow("2.7 at 0") << 2.7 << 0 << 2;
}

void TestRunningStartupView::tileCountdown()
{
    QFETCH(double, delay);
    QFETCH(int, counter);
    QFETCH(int, seeded);
    // The run's counter and the tile's heartbeat run on clocks of their own.
    VirtualClock counterClock;
    GlobalCounter runCounter(&counterClock);
    runCounter.start();
    counterClock.advance(std::chrono::seconds(counter));
    VirtualClock::settle();
    // Confirms the starting point: if the counter had not caught up with its clock, the expected
    // remainders below would be wrong.
    QCOMPARE(int(runCounter.value()), counter);

    VirtualClock tileClock;
    LoginItem item;
    item.name = QStringLiteral("Mail");
    item.delay = delay;
    SecondEmitter heartbeat(&tileClock);
    StartupIconView tile(ProcessInfoContainer::forItem(item), nullptr, &runCounter, &heartbeat);
    // -1 means that no countdown has been worked out yet. Until the first heartbeat the tile looks
    // like one without a delay, with its name and its dot.
    QCOMPARE(tile.timeToGo(), -1);
    QCOMPARE(tile.labelText(), QStringLiteral("Mail"));
    QVERIFY(tile.showsDot());
    tileClock.advance(1s);
    // The first tick sets the remainder and takes nothing off it; counting down begins with the
    // second.
    QCOMPARE(tile.timeToGo(), seeded);
    // Dot and countdown exclude each other: the dot returns when nothing is left to wait for.
    QCOMPARE(tile.showsDot(), seeded < 1);
    if (seeded > 0) {
        QCOMPARE(tile.labelText(), StartupIconView::sleepText(seeded));
        // With 18 to go, 17 more ticks lead to 1 and one further tick to 0, so each heartbeat
        // takes off exactly one second.
        tileClock.advance(std::chrono::seconds(seeded - 1));
        QCOMPARE(tile.timeToGo(), 1);
        tileClock.advance(1s);
    }
    QCOMPARE(tile.timeToGo(), 0);
    QCOMPARE(tile.labelText(), QStringLiteral("Mail"));
    // Further ticks must leave the value at 0; falling to -1 would make it look as if no countdown
    // had been worked out.
    tileClock.advance(5s);
    QCOMPARE(tile.timeToGo(), 0);
}

void TestRunningStartupView::tileWithoutDelayShowsNameAndDot()
{
    VirtualClock clock;
    GlobalCounter counter(&clock);
    LoginItem item;
    item.name = QStringLiteral("A very long application name that does not fit");
    SecondEmitter heartbeat(&clock);
    StartupIconView tile(ProcessInfoContainer::forItem(item), nullptr, &counter, &heartbeat);
    clock.advance(3s);
    // Three heartbeats have gone by and the value is still -1: without a delay no countdown is
    // ever set up, which is not the same as one that has reached 0.
    QCOMPARE(tile.timeToGo(), -1);
    QVERIFY(tile.showsDot());
    // labelText() is the full name, however little of it the tile has room for.
    QCOMPARE(tile.labelText(), item.name);
}

void TestRunningStartupView::tileTipsShowNamesAndReasonsAsText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    // Reading /dev/zero never comes to an end, so a tooltip that loaded this image would do more
    // harm than look wrong.
    QTest::newRow("an image in the reason") << QStringLiteral("Backup") << QStringLiteral("<img src=\"/dev/zero\">");
    QTest::newRow("bold name, image in the reason")
        << QStringLiteral("<b>x</b>") << QStringLiteral("cannot open <img src=\"/dev/zero\">");
}

// A failure's reason and an item's name come from outside: the tile's
// tooltips show them as written, never as markup (an image there would be
// loaded).
void TestRunningStartupView::tileTipsShowNamesAndReasonsAsText()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    VirtualClock clock;
    GlobalCounter counter(&clock);
    LoginItem item;
    item.name = name;
    SecondEmitter heartbeat(&clock);
    StartupIconView tile(ProcessInfoContainer::forItem(item), nullptr, &counter, &heartbeat);
    tile.setFailure(reason);
    const QString told = QStringLiteral("Failed to start: ") + reason;
    // The name's own tooltip puts the full name on a line above the reason, since the label itself
    // may show it shortened; tile and icon give the reason alone.
    const QList<QPair<QString, QString>> tips{{tile.toolTip(), told},
                                              {tile.iconLabel()->toolTip(), told},
                                              {tile.label()->toolTip(), name + QLatin1Char('\n') + told}};
    // Each tip is compared by the text a reader would see, so escaping is allowed in the string
    // itself. An image or any formatting in the result means that part of it was taken as markup.
    for (const auto &[tip, text] : tips) {
        const velmora::test::ShownText shown = velmora::test::shownText(tip);
        QCOMPARE(shown.text, text);
        QVERIFY(!shown.hasImage);
        QVERIFY(!shown.hasFormat);
    }
}

// An application whose entry names a FIFO as its Icon=: the tile shows a
// stand-in at once and its icon a moment later, the FIFO never opened; the
// Login window's thread is never held up.
void TestRunningStartupView::tileIconsNeverHoldTheWindow()
{
    const QString home = velmora::test::TestHome::path();
    // Opening a FIFO for reading blocks until somebody opens it for writing, which makes it a good
    // trap for code that loads icons on the window's thread.
    velmora::test::FifoFile icon(home + QStringLiteral("/tile-icons/pipe.png"));
    QVERIFY(icon.isMade());
    // One solid colour, so that a single pixel from the middle is enough to recognise the icon at
    // whatever size it is drawn.
    QImage blue(32, 32, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    const QString bluePath = home + QStringLiteral("/tile-icons/blue.png");
    QVERIFY(blue.save(bluePath));
    // Writes a minimal desktop entry with the given icon and returns its path, which is also what
    // the icon cache is asked for further down.
    const auto entry = [&home](const QString &name, const QString &iconPath) {
        const QString path = home + QStringLiteral("/tile-icons/") + name + QStringLiteral(".desktop");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("[Desktop Entry]\nType=Application\nName=X\nExec=true\nIcon=" + iconPath.toUtf8() + "\n");
        return path;
    };
    LoginItem pipe;
    pipe.kind = LoginItemKind::Application;
    pipe.name = QStringLiteral("Pipe");
    pipe.path = entry(QStringLiteral("pipe"), icon.path());
    // The same item but for its name and path, so the two tiles differ in nothing but the icon
    // their entries point to.
    LoginItem plain = pipe;
    plain.name = QStringLiteral("Blue");
    plain.path = entry(QStringLiteral("blue"), bluePath);

    VirtualClock clock;
    GlobalCounter counter(&clock);
    IconCache icons;
    velmora::test::Heartbeat beat;
    // Started before the tiles are built, so that time spent in their constructors counts as a gap
    // as well.
    beat.start();
    QElapsedTimer elapsed;
    elapsed.start();
    StartupIconView pipeTile(ProcessInfoContainer::forItem(pipe), &icons, &counter, nullptr);
    StartupIconView blueTile(ProcessInfoContainer::forItem(plain), &icons, &counter, nullptr);
    QVERIFY(elapsed.elapsed() < 30000); // not held by the FIFO, whose writer comes after a minute
    // Taken right after construction, before the event loop has run again: the tile must have a
    // picture without waiting for the cache.
    const QImage standIn = pipeTile.iconLabel()->pixmap().toImage();
    QVERIFY(!standIn.isNull());
    // The plain entry's icon arrives from the worker; the FIFO one is
    // answered too (without its image), well before the test's writer
    // would free a wrong reader (a minute).
    const auto centre = [](const StartupIconView &tile) {
        const QImage image = tile.iconLabel()->pixmap().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    };
    QTRY_COMPARE_WITH_TIMEOUT(centre(blueTile), QColor(Qt::blue), 30000);
    // Having a value means that the cache has settled the question for this entry, whether or not
    // an image was found; without that, the request would still be pending.
    QTRY_VERIFY_WITH_TIMEOUT(icons.lookup(pipe.path).has_value(), 30000);
    beat.stop();
    // The longest pause between two beats is the longest time the window's thread was busy or
    // blocked, from building the tiles to the last icon's answer.
    QVERIFY2(beat.longestGap() < velmora::test::kTolerableGuiBlockMs, qPrintable(QString::number(beat.longestGap())));
}

VELMORA_TEST_MAIN(TestRunningStartupView)
#include "tst_runningstartupview.moc"
