// The Login window as users meet it: its content fits every size the window
// takes, it stays centred, its menu is reachable, and keyboard and screen
// readers reach every control (read through Qt's accessibility interface).

#include "LoginTestSupport.h"
#include <core/Settings.h>
#include <app/login/LoginFooterView.h>
#include <app/login/LoginView.h>
#include <app/login/LoginWidgets.h>
#include <app/MenuCommands.h>
#include <app/login/RunningStartupView.h>
#include <app/login/SecondEmitter.h>
#include <app/login/StartupIconView.h>
#include <app/login/StartupLoginView.h>
#include <engine/TimeoutManager.h>

#include <editor/CommandActions.h>
#include <widgets/ComputerImage.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <widgets/ReadableColor.h>
#include <QPainter>
#include <QtTest>

using namespace logintest;

namespace {


// Reads the accessible name through the interface Qt hands to a screen reader, not through the
// widget's own accessor. An object without an interface yields an empty string, so a comparison
// fails with a readable message instead of dereferencing null.
QString name(QObject *object)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(QAccessible::Name) : QString();
}

QString description(QObject *object)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(QAccessible::Description) : QString();
}

// An object without an interface reports NoRole. That differs from Window and Border too, so a
// loop that only rules those two out does not notice such an object.
QAccessible::Role role(QObject *object)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->role() : QAccessible::NoRole;
}

// Builds the label used in failure messages: the class name, then "#objectName" if one is set,
// then the quoted text of a label or button. Label text is cut to 30 characters so a long sentence
// does not flood the report.
QString describe(const QWidget *w)
{
    QString text = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        text += QLatin1Char('#') + w->objectName();
    if (const auto *label = qobject_cast<const QLabel *>(w))
        text += QStringLiteral(" \"%1\"").arg(label->text().left(30));
    if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        text += QStringLiteral(" \"%1\"").arg(button->text());
    return text;
}

// Walks up from the parent, not from the widget itself, so a scroll area is not counted as lying
// inside itself. The walk ends at top or at a widget without a parent, and top is never examined.
bool insideScrollArea(const QWidget *w, const QWidget *top)
{
    for (const QWidget *p = w->parentWidget(); p && p != top; p = p->parentWidget())
        if (qobject_cast<const QScrollArea *>(p))
            return true;
    return false;
}

// No two visible widgets of the window overlap (a widget and its own
// children aside) and each lies inside the window; the tiles lie whole
// inside the strip's height.
QStringList layoutFaults(QWidget *window)
{
    QStringList faults;
    const QRect bounds = window->rect();
    QList<QPair<QWidget *, QRect>> widgets;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // Popups such as a combo box's list are windows of their own with their own coordinates,
        // so they are left out. Contents of a scroll area may rightly reach past the window's
        // edge, and the strip check further down looks at them separately.
        if (w->isWindow() || !w->isVisibleTo(window) || w->size().isEmpty() || insideScrollArea(w, window))
            continue;
        // Widgets have different parents, so their own geometry cannot be compared. Mapping the
        // top left corner into the window gives them all one coordinate system.
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        if (!bounds.contains(r))
            faults << QStringLiteral("%1 at %2,%3 %4x%5 leaves the window")
                          .arg(describe(w))
                          .arg(r.x())
                          .arg(r.y())
                          .arg(r.width())
                          .arg(r.height());
        widgets.append({w, r});
    }
    for (qsizetype i = 0; i < widgets.size(); ++i) {
        // Starting at i + 1 compares each pair once and never a widget with itself.
        for (qsizetype j = i + 1; j < widgets.size(); ++j) {
            QWidget *a = widgets.at(i).first;
            QWidget *b = widgets.at(j).first;
            if (a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            // QRect::intersects needs at least one shared pixel. A widget covering x 0 to 9 and a
            // neighbour starting at x 10 merely touch and are not reported.
            if (widgets.at(i).second.intersects(widgets.at(j).second))
                faults << QStringLiteral("%1 overlaps %2").arg(describe(a), describe(b));
        }
    }
    // Only the top and bottom edges count here: a tile past the left or right edge can be scrolled
    // to, so it is no fault.
    for (QScrollArea *strip : window->findChildren<QScrollArea *>()) {
        if (!strip->isVisibleTo(window))
            continue;
        for (StartupIconView *tile : strip->findChildren<StartupIconView *>()) {
            const QRect r(tile->mapTo(strip->viewport(), QPoint(0, 0)), tile->size());
            // QRect::bottom() is top + height - 1, the last row inside the rectangle. In a
            // viewport 80 pixels high a tile may end at row 79, while 80 is already one row
            // outside, hence >= and not >.
            if (r.top() < 0 || r.bottom() >= strip->viewport()->height())
                faults << QStringLiteral("tile %1 is cut by the strip").arg(tile->container().loginItem.name);
        }
    }
    return faults;
}

// Delivers pending layout requests to all widgets and then the other events. One round can cause
// the next, since a resized parent posts new requests for its children, so geometry is read only
// after three rounds.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

LoginSet setWithItems(const QString &setName, int items)
{
    return makeSet(setName, {}, items);
}

} // namespace

// QtTest runs initTestCase first and then the other private slots in the order they are declared.
// A slot ending in _data is not a test: it fills the rows for the slot of the same name, which
// then runs once for each row.
class TestLoginWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void windowSizeRule_data();
    void windowSizeRule();
    void contentFits_data();
    void contentFits();
    void wideningKeepsTheWindowCentred();
    void continueIsAboveThePicker();
    void menuReachableFromTheWindow();
    void menuButtonShowsTheFocus_data();
    void menuButtonShowsTheFocus();

    void arrowKeysBrowseWithoutCommitting();
    void accessibleChoiceCommits();
    void countdownIsAnnounced();
    void afterContinueTheRunHasFocusAndIsAnnounced();
    void rolesAndNames();
    void progressBarsOfferNoIncrease();
    void waitingTileReadsWithItsName();
    void ampersandsReadAsWritten();
    void tilesShareOneHeartbeat();
};

void TestLoginWindow::initTestCase()
{
    // Accessibility events need a desktop bridge, which the offscreen
    // platform lacks; the tests read what a bridge would read.
    QAccessible::setActive(true);
}

// The rows pin both sides of each threshold. Width is 480 up to 10 counted items and 680 from 11,
// height is 226 with at most one set and 290 with two. Twelve items of which two are skipped count
// as 10 and stay narrow. The last row has 12 items in each set but none selected, so the width
// follows the selected set and not the largest one.
void TestLoginWindow::windowSizeRule_data()
{
    QTest::addColumn<int>("sets");
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QSize>("size");
    QTest::newRow("no set") << 0 << 0 << 0 << false << QSize(480, 226);
    QTest::newRow("one set, 10 items") << 1 << 10 << 0 << true << QSize(480, 226);
    QTest::newRow("one set, 11 items") << 1 << 11 << 0 << true << QSize(680, 226);
    QTest::newRow("skipped items do not count") << 1 << 12 << 2 << true << QSize(480, 226);
    QTest::newRow("two sets, 12 items") << 2 << 12 << 0 << true << QSize(680, 290);
    QTest::newRow("two sets, none selected") << 2 << 12 << 0 << false << QSize(480, 290);
}

// Checks loginWindowSize on a filled store alone, without creating a window, so a failure here
// points at the rule and not at the layout.
void TestLoginWindow::windowSizeRule()
{
    QFETCH(int, sets);
    QFETCH(int, items);
    QFETCH(int, skipped);
    QFETCH(bool, selected);
    QFETCH(QSize, size);
    Fixture f;
    QList<LoginSet> list;
    for (int s = 0; s < sets; ++s) {
        LoginSet set = setWithItems(QStringLiteral("S%1").arg(s), items);
        // Marks the first items of the set as skipped. A row must not ask for more skipped than
        // items, as the index would run past the list.
        for (int i = 0; i < skipped; ++i)
            set.loginItems[i].skip = true;
        list << set;
    }
    // Index 0 selects the first set and -1 stands for no selection.
    f.setSets(list, selected ? 0 : -1);
    QCOMPARE(loginWindowSize(f.store), size);
}

// Rows with run set to false end after the layout of the countdown has been checked. The others go
// on through a whole run and are measured again while it works and after it ends. The sizes repeat
// those of windowSizeRule, here as the size a shown window really takes.
void TestLoginWindow::contentFits_data()
{
    QTest::addColumn<int>("sets");
    QTest::addColumn<int>("items");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("run");
    QTest::addColumn<QSize>("size");
    QTest::newRow("one set, 1 tile") << 1 << 1 << true << true << QSize(480, 226);
    QTest::newRow("one set, 10 tiles") << 1 << 10 << true << true << QSize(480, 226);
    QTest::newRow("one set, 12 tiles, wide") << 1 << 12 << true << true << QSize(680, 226);
    QTest::newRow("one set, none selected") << 1 << 3 << false << true << QSize(480, 226);
    QTest::newRow("two sets, countdown") << 2 << 1 << true << false << QSize(480, 290);
    QTest::newRow("two sets, countdown, wide") << 2 << 12 << true << false << QSize(680, 290);
    QTest::newRow("two sets, countdown, none selected") << 2 << 1 << false << false << QSize(480, 290);
    QTest::newRow("two sets, 10 tiles") << 2 << 10 << true << true << QSize(480, 290);
    QTest::newRow("two sets, 12 tiles, wide") << 2 << 12 << true << true << QSize(680, 290);
}

void TestLoginWindow::contentFits()
{
    QFETCH(int, sets);
    QFETCH(int, items);
    QFETCH(bool, selected);
    QFETCH(bool, run);
    QFETCH(QSize, size);
    Fixture f;
    // The settings have to be in place before the view is created below, so that it starts out
    // with a 10 second delay and the network check turned on.
    f.defaults.setValue(QString(Settings::initialDelay.key), 10);
    f.defaults.setValue(QString(Settings::checkForWifiNetwork.key), true);
    QList<LoginSet> list;
    for (int s = 0; s < sets; ++s)
        list << setWithItems(QStringLiteral("Set %1").arg(s + 1), items);
    f.setSets(list, selected ? 0 : -1);
    if (!selected)
        f.store.setCancelProcess(false);

    FixtureLoginView view(f);
    // The provider keeps a reference to the fixture. It stays valid because f is declared before
    // view and locals are destroyed in reverse order; swapping the two would leave the view with a
    // dangling reference.
    view.setSizeProvider([&f] { return loginWindowSize(f.store); });
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.size(), size);
    settle();
    QStringList faults = layoutFaults(&view);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    if (!run)
        return;

    // The start view is there only while the window offers the countdown. Where the run has
    // already begun, there is nothing to skip and startNow is not called.
    if (view.startView())
        f.run->startNow();
    QTRY_VERIFY(view.runView());
    // Through the run: while it starts items, and when it is done.
    bool checkedMidRun = false;
    // Drives the run on the fixture's clock in steps of 100 ms. The limit of 400 steps, 40 seconds
    // of that clock, makes a stalled run fail at the comparison after the loop instead of hanging
    // the test.
    for (int i = 0; i < 400 && f.processManager->processState() != ProcessState::Done; ++i) {
        f.advance(100ms);
        // The layout is measured once, at the first step that has progress to report, because that
        // is when the progress display joins the tiles. The flag keeps later steps from repeating
        // the costly check.
        if (!checkedMidRun && f.processManager->progressInfo()) {
            checkedMidRun = true;
            settle();
            faults = layoutFaults(&view);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        }
    }
    QCOMPARE(f.processManager->processState(), ProcessState::Done);
    // The window closes the run a little after the process manager reports Done, so the clock
    // needs another push before finishing() can hold.
    f.advance(1s);
    QTRY_VERIFY(view.finishing());
    settle();
    // The size from the start must survive the whole run: tiles and progress appearing later may
    // not stretch the window.
    QCOMPARE(view.size(), size);
    if (selected) {
        // Without a selected set there are no items to show, so the tile count and the bar are
        // checked only for the rows that have one.
        QCOMPARE(view.runView()->tiles().size(), items);
        QVERIFY(view.runView()->progressBar()->isVisible());
    }
    faults = layoutFaults(&view);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

// Switches from a set of 2 items to one of 12 while the window is open. The width grows by 200,
// from 480 to 680, so the left edge has to move 100 to the left, from 300 to 200, for the centre
// to stay.
void TestLoginWindow::wideningKeepsTheWindowCentred()
{
    Fixture f;
    f.defaults.setValue(QString(Settings::initialDelay.key), 10);
    f.setSets({setWithItems(QStringLiteral("Few"), 2), setWithItems(QStringLiteral("Many"), 12)}, 0);
    FixtureLoginView view(f);
    view.setSizeProvider([&f] { return loginWindowSize(f.store); });
    view.move(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.width(), 480);
    // Taken from the shown window and not computed from move(300, 200), so any shift the platform
    // applies on showing does not count against the test.
    const QPoint centre = view.geometry().center();
    view.startView()->pick(1);
    settle();
    QCOMPARE(view.width(), 680);
    // Centres are whole pixels, so halving a width or height may round differently before and
    // after. A distance of one pixel is accepted for that reason.
    QVERIFY2((view.geometry().center() - centre).manhattanLength() <= 1,
             qPrintable(QStringLiteral("centre moved from %1,%2 to %3,%4")
                            .arg(centre.x())
                            .arg(centre.y())
                            .arg(view.geometry().center().x())
                            .arg(view.geometry().center().y())));
}

void TestLoginWindow::continueIsAboveThePicker()
{
    Fixture f;
    f.defaults.setValue(QString(Settings::initialDelay.key), 10);
    f.setSets({makeSet(QStringLiteral("A")), makeSet(QStringLiteral("B"))}, 0);
    FixtureLoginView view(f);
    view.setSizeProvider([&f] { return loginWindowSize(f.store); });
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    settle();
    StartupLoginView *start = view.startView();
    const QRect button(start->continueButton()->mapTo(&view, QPoint()), start->continueButton()->size());
    // Measures the row that holds the picker, not the combo box alone. What is centred under the
    // button is the row as a whole, including whatever else it contains.
    QWidget *pickerRow = start->picker()->parentWidget();
    const QRect picker(pickerRow->mapTo(&view, QPoint()), pickerRow->size());
    QVERIFY(button.bottom() < picker.top());
    // The two centres may differ by one pixel, as an odd and an even width cannot share an exact
    // middle.
    QVERIFY(qAbs(button.center().x() - picker.center().x()) <= 1);
    QCOMPARE(start->computerImage()->pixmap().height(), 64);
    // Our own drawing, not the theme's generic icon.
    QCOMPARE(start->computerImage()->pixmap().toImage(), ComputerImage::pixmap(QSize(64, 64)).toImage());
}

void TestLoginWindow::menuButtonShowsTheFocus_data()
{
    QTest::addColumn<QColor>("window");
    QTest::newRow("light") << QColor(0xef, 0xef, 0xef);
    QTest::newRow("dark") << QColor(0x24, 0x24, 0x24);
}

// Where the keyboard focus is on the ☰ button, a ring stands out (3:1) on
// the window, light or dark: what is drawn is measured.
void TestLoginWindow::menuButtonShowsTheFocus()
{
    QFETCH(QColor, window);
    Fixture f;
    f.setSets({makeSet(QStringLiteral("A"))}, 0);
    FixtureLoginView view(f);
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, window.lightness() > 128 ? Qt::black : Qt::white);
    // darker(100) leaves a colour unchanged and darker(170) divides its brightness by 1.7. The
    // dark row therefore gets a highlight that is harder to tell from its background, which is the
    // demanding case.
    palette.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6).darker(window.lightness() > 128 ? 100 : 170));
    view.setPalette(palette);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // A widget reports hasFocus() only in the active window, so without this the wait for focus
    // below would time out.
    QApplication::setActiveWindow(&view);
    QToolButton *button = view.menuButton();
    // Returns the best contrast against the window colour found in the top two pixel rows of the
    // button, where a ring would pass. The result starts at 1, the lowest contrast ratio there is,
    // which is what an edge of plain background gives.
    const auto edge = [&] {
        const QImage drawn = button->grab().toImage();
        QImage image(drawn.size(), QImage::Format_RGB32);
        image.fill(window);
        // The grabbed picture may be partly transparent, so it is laid over the window colour to
        // get the pixels a user sees. The temporary painter ends with this statement, before the
        // image is read.
        QPainter(&image).drawImage(0, 0, drawn);
        double best = 1;
        for (int x = 0; x < image.width(); ++x) {
            for (int y : {0, 1})
                best = std::max(best, ReadableColor::contrast(image.pixelColor(x, y), window));
        }
        return best;
    };
    // Measured before the button takes the focus. The later check asks for more than this value,
    // so a border that is drawn all the time cannot pass for a focus ring.
    const double without = edge();
    button->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(button->hasFocus(), 5000);
    const double with = edge();
    QVERIFY2(with >= 3 && with > without, qPrintable(QStringLiteral("%1 with the focus, %2 without").arg(with).arg(without)));
}

void TestLoginWindow::menuReachableFromTheWindow()
{
    Fixture f;
    f.setSets({makeSet(QStringLiteral("A")), makeSet(QStringLiteral("B"))}, 0);
    CommandActions shared(&f.store, nullptr, nullptr);
    MenuCommands commands(false, &f.store, &shared);
    FixtureLoginView view(f);
    commands.fillApplicationMenu(view.menu(), &view);
    // The spies watch the shared commands, while the test triggers the entries found in the
    // window's menu. A count of exactly 1 shows that an entry reaches its shared command, and does
    // not reach it twice.
    QSignalSpy about(shared.action(CommandActions::Command::About), &QAction::triggered);
    QSignalSpy updates(shared.action(CommandActions::Command::CheckForUpdates), &QAction::triggered);
    QSignalSpy quit(shared.action(CommandActions::Command::Quit), &QAction::triggered);

    QToolButton *button = view.menuButton();
    QVERIFY(button->focusPolicy() & Qt::TabFocus);
    QCOMPARE(name(button), QStringLiteral("Menu"));
    QCOMPARE(button->menu(), view.menu());

    QMenu *menu = view.menu();
    QStringList texts;
    QAction *aboutEntry = nullptr;
    QAction *updatesEntry = nullptr;
    // Collects the texts while searching, so that a failure lists what the menu did hold. The
    // About entry is matched by its beginning only, since the rest of its text varies with the
    // program's name.
    for (QAction *action : menu->actions()) {
        texts << action->text();
        if (action->text().startsWith(QStringLiteral("About ")))
            aboutEntry = action;
        if (action->text() == QStringLiteral("Check for Updates…"))
            updatesEntry = action;
    }
    QVERIFY2(aboutEntry && updatesEntry, qPrintable(texts.join(QStringLiteral(", "))));
    aboutEntry->trigger();
    updatesEntry->trigger();
    QCOMPARE(about.count(), 1);
    QCOMPARE(updates.count(), 1);

    // The same menu from a right click in the window.
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Sent straight to the view, since an offscreen run has no real pointer. It carries both the
    // local and the global position, as a context menu is placed by the global one.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), view.mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(&view, &event);
    QTRY_VERIFY(menu->isVisible());
    // Opening the menu must not add to it: the entry count is the one taken before the right
    // click.
    QCOMPARE(menu->actions().size(), texts.size());
    // An open popup receives the key presses, so it has to be gone before the shortcut is tried on
    // the window.
    menu->hide();

    // The key shown next to Quit works in the window (Ctrl+Q where the
    // platform has no key for Quit, as the test's has none).
    QAction *quitEntry = shared.action(CommandActions::Command::Quit);
    if (quitEntry->shortcut().isEmpty())
        quitEntry->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Qt matches a window's shortcuts only while that window is active, hence the wait before the
    // keys are sent.
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    QTest::keySequence(&view, quitEntry->shortcut());
    QCOMPARE(quit.count(), 1);
}

// Moves through the picker with the arrow keys and checks that nothing but the picker's own index
// changes. From index 0, two steps down and one up end at 1, while the store still holds 0, the
// process is Idle and the countdown goes on. Return then commits index 1 and starts the run.
void TestLoginWindow::arrowKeysBrowseWithoutCommitting()
{
    Fixture f;
    f.defaults.setValue(QString(Settings::initialDelay.key), 10);
    f.setSets({makeSet(QStringLiteral("A")), makeSet(QStringLiteral("B")), makeSet(QStringLiteral("C"))}, 0);
    FixtureLoginView view(f);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    SetPicker *picker = view.startView()->picker();
    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_Down);
    QTest::keyClick(picker, Qt::Key_Down);
    QCOMPARE(picker->currentIndex(), 2);
    QTest::keyClick(picker, Qt::Key_Up);
    QCOMPARE(picker->currentIndex(), 1);
    QCOMPARE(f.store.selectedIndex(), 0);
    QCOMPARE(f.processManager->processState(), ProcessState::Idle);
    QVERIFY(view.startView()->timeoutManager()->isCounting());

    QTest::keyClick(picker, Qt::Key_Return);
    QCOMPARE(f.store.selectedIndex(), 1);
    QCOMPARE(f.store.selectedSet()->name, QStringLiteral("B"));
    QVERIFY(f.processManager->processState() != ProcessState::Idle);
}

// Chooses a set the way assistive software does, through the accessible list instead of keys or
// mouse. Selecting row 2 must have the full effect of a choice: the store moves to the third set
// and the run starts.
void TestLoginWindow::accessibleChoiceCommits()
{
    Fixture f;
    f.defaults.setValue(QString(Settings::initialDelay.key), 10);
    f.setSets({makeSet(QStringLiteral("A")), makeSet(QStringLiteral("B")), makeSet(QStringLiteral("C"))}, 0);
    FixtureLoginView view(f);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    SetPicker *picker = view.startView()->picker();
    QAccessibleInterface *combo = QAccessible::queryAccessibleInterface(picker);
    QVERIFY(combo);
    // Desktop screen readers name a combo box by the label tied to it.
    QStringList labels;
    // Each relation is a pair of the related interface and the kind of relation. Comparing the
    // whole list with a single entry also rules out a second label tied to the picker.
    for (const auto &relation : combo->relations(QAccessible::Label))
        labels << relation.first->text(QAccessible::Name);
    QCOMPARE(labels, QStringList{QStringLiteral("Startup Set:")});
    QCOMPARE(combo->role(), QAccessible::ComboBox);
    QAccessibleInterface *list = combo->child(0);
    QVERIFY(list);
    // Rows can be selected only through the table interface, so its presence is checked before it
    // is used on the next line.
    QVERIFY(list->tableInterface());
    QVERIFY(list->tableInterface()->selectRow(2));
    QCOMPARE(f.store.selectedIndex(), 2);
    QCOMPARE(f.store.selectedSet()->name, QStringLiteral("C"));
    QVERIFY(f.processManager->processState() != ProcessState::Idle);
}

// The same sentence has to appear as the description of the focused button and of the window, and
// as the name of the visible label, since screen readers differ in which they read. After one
// second on the clock, 10 becomes 9 in the descriptions.
void TestLoginWindow::countdownIsAnnounced()
{
    Fixture f;
    f.defaults.setValue(QString(Settings::initialDelay.key), 10);
    f.setSets({makeSet(QStringLiteral("A")), makeSet(QStringLiteral("B"))}, 0);
    FixtureLoginView view(f);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QPushButton *button = view.startView()->continueButton();
    const QString first = QStringLiteral("You have 10 seconds to change the Startup Set");
    QCOMPARE(description(button), first);
    QCOMPARE(description(&view), first);
    QCOMPARE(name(view.startView()->countdownLabel()), first);
    f.advance(1s);
    QCOMPARE(description(button), QStringLiteral("You have 9 seconds to change the Startup Set"));
    QCOMPARE(description(&view), QStringLiteral("You have 9 seconds to change the Startup Set"));
    // The countdown must update without moving the focus, or a key press meant for the button
    // would go elsewhere.
    QCOMPARE(view.focusWidget(), button);
}

// Clicking Continue removes the view that had the focus. The test makes sure that it lands on the
// run's status label instead of nowhere, that the window's description names the set being
// started, and that the label's accessible name later follows the run's end text.
void TestLoginWindow::afterContinueTheRunHasFocusAndIsAnnounced()
{
    Fixture f;
    f.defaults.setValue(QString(Settings::initialDelay.key), 10);
    f.setSets({makeSet(QStringLiteral("A"), {}, 2), makeSet(QStringLiteral("B"), {}, 2)}, 1);
    FixtureLoginView view(f);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.startView()->continueButton()->click();
    QTRY_VERIFY(view.runView());
    QVERIFY(view.focusWidget());
    QCOMPARE(view.focusWidget(), view.runView()->statusLabel());
    QCOMPARE(description(&view), QStringLiteral("Starting the Login Set B"));
    f.advance(1s);
    QCOMPARE(name(view.runView()->statusLabel()), view.runView()->endText());
}

void TestLoginWindow::rolesAndNames()
{
    Fixture f;
    f.defaults.setValue(QString(Settings::initialDelay.key), 10);
    f.setSets({makeSet(QStringLiteral("A")), makeSet(QStringLiteral("B"))}, 0);
    FixtureLoginView view(f);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(role(&view), QAccessible::Window);
    QCOMPARE(name(&view), QStringLiteral("Login"));

    StartupLoginView *start = view.startView();
    // The status box is a group inside the window, never a frame of its own.
    auto *capsule = start->findChild<StatusCapsule *>();
    QVERIFY(capsule);
    QCOMPARE(role(capsule), QAccessible::Grouping);
    QVERIFY(!name(capsule).isEmpty());
    // Sweeps all the window's widgets so that a newly added one is covered as well. Separate
    // windows such as popups are passed over, because the Window role is right for them.
    for (QWidget *w : view.findChildren<QWidget *>()) {
        if (w == &view || w->isWindow())
            continue;
        const QAccessible::Role r = role(w);
        QVERIFY2(r != QAccessible::Window && r != QAccessible::Border, qPrintable(describe(w)));
    }

    // Images have names; the network symbol says what its colour means.
    QCOMPARE(name(start->computerImage()), QStringLiteral("Computer"));
    QCOMPARE(name(start->networkIcon()), QStringLiteral("No network connection"));
    // Changes the network state while the view is open: the name read before must be replaced
    // without the icon being rebuilt by the test. QTRY_COMPARE allows for the change arriving
    // through the event loop.
    f.network.status.setPath(NetworkPath{true, false});
    QTRY_COMPARE(name(start->networkIcon()), QStringLiteral("Network connected"));

    // The coffee button has a name in words and is reached with Tab.
    QToolButton *coffee = view.footer()->donationButton();
    QCOMPARE(name(coffee), QStringLiteral("Buy me a coffee"));
    // Focus policies are bit sets, so this accepts StrongFocus and the other policies that include
    // Tab.
    QVERIFY(coffee->focusPolicy() & Qt::TabFocus);
}

// A progress bar only reports, so neither bar may look adjustable. Accessibility bridges can offer
// increase and decrease for anything with a value interface, so that interface must be absent, not
// just the two action names.
void TestLoginWindow::progressBarsOfferNoIncrease()
{
    Fixture f;
    f.setSets({makeSet(QStringLiteral("Only"), {}, 3)}, 0);
    RunningStartupView view(*f.run, *f.processManager, f.store, f.network.monitor, f.defaults, f.clock, nullptr, &f.globalCounter);
    // Two of three is 66.67 percent. The value read at the end is "66%", so the fraction is cut
    // off and not rounded up to 67.
    f.processManager->setProgressInfo(ProgressInfo{2.0 / 3.0, 2, 3});
    for (RunProgressBar *bar : {view.progressBar(), view.spinner()}) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(bar);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::ProgressBar);
        QVERIFY(!iface->text(QAccessible::Name).isEmpty());
        QVERIFY(!iface->valueInterface());
        QAccessibleActionInterface *actions = iface->actionInterface();
        // An object may have no action interface at all, which counts as an empty list of actions.
        const QStringList names = actions ? actions->actionNames() : QStringList();
        QVERIFY(!names.contains(QAccessibleActionInterface::increaseAction()));
        QVERIFY(!names.contains(QAccessibleActionInterface::decreaseAction()));
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(view.progressBar())->text(QAccessible::Value), QStringLiteral("66%"));
}

// Builds a single tile with no window around it. The clock, the counter and the heartbeat are
// declared first, so they outlive the tile that receives pointers to them.
void TestLoginWindow::waitingTileReadsWithItsName()
{
    VirtualClock clock;
    GlobalCounter counter(&clock);
    SecondEmitter heartbeat(&clock);
    LoginItem item;
    item.name = QStringLiteral("Mail");
    item.delay = 5;
    StartupIconView tile(ProcessInfoContainer::forItem(item), nullptr, &counter, &heartbeat);
    QCOMPARE(name(&tile), QStringLiteral("Mail"));
    QCOMPARE(name(tile.iconLabel()), QStringLiteral("Mail"));
    clock.advance(1s);
    // The drawn text is short and uses a symbol, while the accessible name spells the same state
    // out. One second in, both give 5 seconds; six seconds in, the wait is over and only the
    // item's name is left.
    QCOMPARE(tile.labelText(), QStringLiteral("💤 5s"));
    QCOMPARE(name(tile.label()), QStringLiteral("Mail, starts in 5 seconds"));
    clock.advance(5s);
    QCOMPARE(name(tile.label()), QStringLiteral("Mail"));
}

// Qt takes a single & in button, label and menu texts as a shortcut mark. The names used here
// would lose it, or show it doubled, if a text were escaped in the wrong place, so each spot that
// shows one is read back.
void TestLoginWindow::ampersandsReadAsWritten()
{
    Fixture f;
    LoginSet set = makeSet(QStringLiteral("Tom & Jerry"));
    LoginItem item;
    item.kind = LoginItemKind::Url;
    item.name = QStringLiteral("Salt & Pepper");
    item.path = QStringLiteral("https://example.org/");
    set.loginItems << item;
    f.setSets({set, makeSet(QStringLiteral("R&D"))}, 0);
    f.defaults.setValue(QString(Settings::initialDelay.key), 10);
    FixtureLoginView view(f);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    SetPicker *picker = view.startView()->picker();
    QCOMPARE(picker->itemText(1), QStringLiteral("R&D"));
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(picker)->child(0);
    // The null check comes first, so childCount() is not called on a list that does not exist.
    QVERIFY(list && list->childCount() >= 2);
    QStringList entries;
    for (int i = 0; i < list->childCount(); ++i)
        entries << list->child(i)->text(QAccessible::Name);
    QVERIFY2(entries.contains(QStringLiteral("R&D")), qPrintable(entries.join(QStringLiteral(", "))));

    view.startView()->continueButton()->click();
    QTRY_VERIFY(view.runView());
    QCOMPARE(name(view.runView()->headerLabel()), QStringLiteral("Tom & Jerry"));
    // Waits at most 100 steps of 100 ms, 10 seconds on the clock, for the first tile. If none
    // appears, the size check after the loop fails instead of constFirst() being called on an
    // empty list.
    for (int i = 0; i < 100 && view.runView()->tiles().isEmpty(); ++i)
        f.advance(100ms);
    QCOMPARE(view.runView()->tiles().size(), 1);
    StartupIconView *tile = view.runView()->tiles().constFirst();
    QCOMPARE(name(tile), QStringLiteral("Salt & Pepper"));
    QCOMPARE(name(tile->label()), QStringLiteral("Salt & Pepper"));
    QCOMPARE(name(tile->iconLabel()), QStringLiteral("Salt & Pepper"));
}

// With a single set and no delay configured the run starts without a click. Twelve tiles must
// still leave one SecondEmitter below the view, the one the run view gives out; a tile that
// created its own would raise the count.
void TestLoginWindow::tilesShareOneHeartbeat()
{
    Fixture f;
    f.setSets({makeSet(QStringLiteral("Only"), {}, 12)}, 0);
    FixtureLoginView view(f);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(view.runView());
    for (int i = 0; i < 200 && view.runView()->tiles().size() < 12; ++i)
        f.advance(100ms);
    QCOMPARE(view.runView()->tiles().size(), 12);
    QCOMPARE(view.findChildren<SecondEmitter *>().size(), 1);
    QCOMPARE(view.findChildren<SecondEmitter *>().constFirst(), view.runView()->heartbeat());
}

// The class uses Q_OBJECT inside a .cpp file, so the generated .moc has to be included after it;
// without that the meta-object code would be undefined at link time.
VELMORA_TEST_MAIN(TestLoginWindow)
#include "tst_loginwindow.moc"
