// Every kind of window on a 1366 x 768 screen at twice the scale (683 x 384
// to the windows), with the usual font and with a 16 pt one: each opens
// within the screen's free area, its buttons on screen, no text of a label
// cut (nor a column's title, nor a tab's), and no window is of a fixed size
// where the compositor may resize it.
#include "EveryWindow.h"

#include <support/ApplicationFont.h>
#include <support/OffscreenScreen.h>
#include <support/TestHome.h>

#include <editor/LockPopover.h>
#include <settings/SettingsView.h>
#include <widgets/ElidedLabel.h>
#include <widgets/WindowFit.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QScrollArea>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest/QtTest>

using velmora::test::EveryWindow;
using velmora::test::WindowKind;

namespace {

// What a desktop's panel takes of the screen.
constexpr int kPanel = 32;

// Inside a scroll area a widget may lie out of view: it is scrolled to.
bool inScrollArea(const QWidget *widget, const QWidget *window)
{
    // The climb starts at the parent and stops below the window, so neither the widget itself nor
    // the window counts as the scroll area.
    for (const QWidget *up = widget->parentWidget(); up && up != window; up = up->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea *>(up))
            return true;
    }
    return false;
}

} // namespace

// The tests open real windows on the small screen set up in main, wait until they are exposed and
// then measure them. Sizes before that are of little use: the layout may not have run, and the
// frame may not be known.
class TestWindowFit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // 1366 / 2 = 683 and 768 / 2 = 384. If the scale were not in effect, the windows would be
    // measured against a roomier screen; a failure here keeps Qt Test from running the rest.
    void initTestCase() { QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), QSize(683, 384)); }

    // Three rows for each kind of window: the usual font (points 0), 16 pt, and the usual font on
    // a dark palette. The row's name also names its screenshot.
    void everyWindowFitsTheScreenAndItsText_data()
    {
        QTest::addColumn<WindowKind>("kind");
        QTest::addColumn<qreal>("points");
        QTest::addColumn<bool>("dark");
        for (const auto &[name, kind] : velmora::test::everyWindowKind()) {
            QTest::newRow(name) << kind << 0.0 << false;
            QTest::newRow(QByteArray(name) + " at 16 pt") << kind << 16.0 << false;
            QTest::newRow(QByteArray(name) + " dark") << kind << 0.0 << true;
        }
    }

    // Opens one window and checks it from the outside in: its frame on the screen, its least size,
    // then its buttons, column titles, tabs and labels. Font and palette are set before the window
    // is made, so that its first layout already reckons with them.
    void everyWindowFitsTheScreenAndItsText()
    {
        QFETCH(WindowKind, kind);
        QFETCH(qreal, points);
        QFETCH(bool, dark);
        const auto font = velmora::test::withFont(points);
        const QPalette beforePalette = QApplication::palette();
        // The palette belongs to the whole application. A failed check returns from the function
        // at once, so a guard puts the palette back on that way out too.
        const auto restorePalette = qScopeGuard([&] { QApplication::setPalette(beforePalette); });
        if (dark) {
            // Like GTK's Adwaita dark.
            QPalette palette(QColor(Qt::white), QColor(0x24, 0x24, 0x24));
            palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
            palette.setColor(QPalette::AlternateBase, QColor(0x2a, 0x2a, 0x2a));
            palette.setColor(QPalette::Text, Qt::white);
            palette.setColor(QPalette::ButtonText, Qt::white);
            palette.setColor(QPalette::Button, QColor(0x30, 0x30, 0x30));
            palette.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
            QApplication::setPalette(palette);
        }
        // Qt Test calls this function again for each row. The static counter gives each one its
        // own file, fit-1.conf, then fit-2.conf, so that no row starts from what another one
        // stored.
        static int home = 0;
        EveryWindow windows(QDir::home().filePath(QStringLiteral("fit-%1.conf").arg(++home)));
        QWidget *window = windows.open(kind);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Being exposed does not mean settled: events that are still queued can change the layout,
        // so they get a moment before anything is measured.
        QTest::qWait(50);
        // To look at: what a user sees of it.
        const QString shots = velmora::test::TestHome::buildDir() + QStringLiteral("/window-fit-screenshots");
        QDir().mkpath(shots);
        // Saved ahead of the checks, so that a row that fails leaves its picture too. Spaces in
        // the row's name become dashes: a name ending in " at 16 pt" gives a file ending in
        // "-at-16-pt.png".
        window->grab().save(shots + QLatin1Char('/') + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))
                            + QStringLiteral(".png"));
        const QRect area = window->screen()->availableGeometry();
        QVERIFY2(area.contains(window->frameGeometry()),
                 qPrintable(velmora::test::describeRect(window->frameGeometry()) + QStringLiteral(" on ") + velmora::test::describeRect(area)));
        // Its least size, title bar and borders added, leaves room for a
        // desktop's panel (weston's is 32 high) that the application may not
        // know of: a compositor can still maximise it to what is left. (A
        // window of a fixed size cannot be maximised: it fits the free area.)
        const QSize frame = window->frameGeometry().size() - window->size();
        const bool fixed = window->minimumSize() == window->maximumSize();
        // The panel's room is taken off both ways, as a panel may stand at the side as well. With
        // a free area 384 high and a frame that adds 20, the least height may be 384 - 20 - 32 =
        // 332 at most.
        QVERIFY2(fixed
                     || (window->minimumWidth() + frame.width() + kPanel <= area.width()
                         && window->minimumHeight() + frame.height() + kPanel <= area.height()),
                 qPrintable(QStringLiteral("least size %1x%2 with a frame of %3x%4 on %5")
                                .arg(window->minimumWidth())
                                .arg(window->minimumHeight())
                                .arg(frame.width())
                                .arg(frame.height())
                                .arg(velmora::test::describeRect(area))));

        // In global coordinates, like the screen's area, so that a button can be held against
        // both. It leaves out the title bar and borders, where no button of the content may lie.
        const QRect inside(window->mapToGlobal(QPoint(0, 0)), window->size());
        for (const QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
            // A button on a page that is not being shown has no place worth checking, and one in a
            // scroll area may rightly be out of view.
            if (!button->isVisibleTo(window) || inScrollArea(button, window))
                continue;
            const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
            QVERIFY2(inside.contains(at) && area.contains(at),
                     qPrintable(button->objectName() + QLatin1Char(' ') + button->text() + QStringLiteral(" at ")
                                + velmora::test::describeRect(at) + QStringLiteral(" out of ") + velmora::test::describeRect(inside)));
        }
        // Column titles whole and in view, however wide their font.
        for (const QHeaderView *header : window->findChildren<QHeaderView *>()) {
            // Titles are read from the model, so a header without one has nothing to check.
            if (!header->isVisibleTo(window) || header->orientation() != Qt::Horizontal || !header->model())
                continue;
            // The style keeps this margin at either end of a title, which is why it counts twice
            // below.
            const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            for (int section = 0; section < header->count(); ++section) {
                const QString title = header->model()->headerData(section, Qt::Horizontal).toString();
                if (header->isSectionHidden(section) || title.isEmpty())
                    continue;
                // Counted from the viewport's edge with scrolling taken in, so a column scrolled
                // off to the left has a negative position.
                const int left = header->sectionViewportPosition(section);
                const int width = header->sectionSize(section);
                // With a margin of 4, a title 80 wide needs a section of at least 88. A section 90
                // wide at 200 needs a viewport of at least 290, or its end is out of view.
                QVERIFY2(header->fontMetrics().horizontalAdvance(title) + 2 * margin <= width && left >= 0
                             && left + width <= header->viewport()->width(),
                         qPrintable(QStringLiteral("\u201c%1\u201d at %2, %3 wide, in a header %4 wide")
                                        .arg(title)
                                        .arg(left)
                                        .arg(width)
                                        .arg(header->viewport()->width())));
            }
        }
        // Tabs whole, never behind scroll arrows.
        for (const QTabBar *bar : window->findChildren<QTabBar *>()) {
            if (!bar->isVisibleTo(window))
                continue;
            // A tab bar keeps its scroll arrows as child tool buttons and shows them only when the
            // tabs do not fit, so a visible one means that some tab is out of reach.
            for (const QToolButton *arrow : bar->findChildren<QToolButton *>())
                QVERIFY2(!arrow->isVisibleTo(window), qPrintable(arrow->objectName()));
        }
        for (const QLabel *label : window->findChildren<QLabel *>()) {
            // An elided label shortens its text on purpose, so a width below its full text is no
            // failure there. Markdown labels are passed over too.
            if (!label->isVisibleTo(window) || label->text().isEmpty() || qobject_cast<const ElidedLabel *>(label)
                || label->inherits("QLineEdit") || label->textFormat() == Qt::MarkdownText)
                continue;
            const QString what = label->objectName() + QStringLiteral(" \u201c") + label->text().left(60)
                + QStringLiteral("\u201d ") + QString::number(label->width()) + QLatin1Char('x')
                + QString::number(label->height());
            // How high a wrapped text is depends on the width it was given, so the need is worked
            // out for the label's actual width. One pixel too few is let through.
            if (label->wordWrap()) {
                QVERIFY2(label->height() >= label->heightForWidth(label->width()) - 1,
                         qPrintable(what + QStringLiteral(" needs ")
                                    + QString::number(label->heightForWidth(label->width()))));
            } else if (label->pixmap().isNull()) {
                // A text that does not wrap has one size, its minimum size hint, and must have it
                // both ways, again with a pixel to spare. Labels that show a picture do not come
                // here.
                QVERIFY2(label->width() >= label->minimumSizeHint().width() - 1
                             && label->height() >= label->minimumSizeHint().height() - 1,
                         qPrintable(what + QStringLiteral(" needs ") + QString::number(label->minimumSizeHint().width())
                                    + QLatin1Char('x') + QString::number(label->minimumSizeHint().height())));
            }
        }
    }

    // The lock popup, opened from a set's lock wherever it lies on the
    // screen: within the screen's free area, every line of it whole, in view
    // or scrolled to.
    void lockPopupShowsEveryLine_data()
    {
        // Two locks, two fonts and three places make 12 rows. The place is a fraction of the free
        // area's height, so 0.9 puts the lock near the bottom.
        QTest::addColumn<QString>("lock");
        QTest::addColumn<qreal>("points");
        QTest::addColumn<qreal>("anchorAt");
        const QList<QPair<const char *, QString>> locks{{"no Wi-Fi", QString()},
                                                        {"locked to a network", QStringLiteral("A network with a rather long name")}};
        for (const auto &[name, lock] : locks) {
            for (const qreal points : {0.0, 16.0}) {
                for (const auto &[where, at] : {std::pair{"top", 0.1}, std::pair{"middle", 0.5}, std::pair{"bottom", 0.9}}) {
                    QTest::addRow("%s, %s, lock near the %s", name, points > 0 ? "16 pt" : "usual font", where)
                        << lock << points << at;
                }
            }
        }
    }

    // Opens the popup at the given height and checks its frame against the screen, then each
    // visible label and button against the part of the popup it can be seen in.
    void lockPopupShowsEveryLine()
    {
        QFETCH(QString, lock);
        QFETCH(qreal, points);
        QFETCH(qreal, anchorAt);
        const auto font = velmora::test::withFont(points);
        static int home = 0;
        EveryWindow windows(QDir::home().filePath(QStringLiteral("lock-%1.conf").arg(++home)));
        const QUuid setId = windows.world.store.loginSets().first().id;
        // Set before the popup is made, so that its first layout already holds the line with the
        // long name.
        windows.world.store.setLockedTo(setId, lock);
        // A popup can be closed, and perhaps deleted, from elsewhere. The QPointer is null then,
        // and deleting null in the guard does nothing.
        QPointer<LockPopover> popover = new LockPopover(&windows.world.store, windows.world.network.get(), setId);
        const auto close = qScopeGuard([&] { delete popover.data(); });
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // Stands in for a lock button of 16 x 16. On a free area 384 high that starts at 0, the
        // fraction 0.9 gives int(345.6) = 345, which leaves 384 - 345 - 16 = 23 below it: too
        // little for the popup, which has to find room elsewhere.
        popover->popUpBelow(QRect(area.center().x(), area.top() + int(area.height() * anchorAt), 16, 16));
        QVERIFY(QTest::qWaitForWindowExposed(popover));
        const QString shots = velmora::test::TestHome::buildDir() + QStringLiteral("/window-fit-screenshots");
        QDir().mkpath(shots);
        popover->grab().save(shots + QStringLiteral("/lock-popup-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))
                             + QStringLiteral(".png"));
        QVERIFY2(area.contains(popover->frameGeometry()),
                 qPrintable(velmora::test::describeRect(popover->frameGeometry()) + QStringLiteral(" on ") + velmora::test::describeRect(area)));

        QList<QWidget *> parts;
        for (QLabel *label : popover->findChildren<QLabel *>())
            parts.append(label);
        for (QAbstractButton *button : popover->findChildren<QAbstractButton *>())
            parts.append(button);
        for (QWidget *part : parts) {
            // The parts of a scroll bar are no lines of the popup.
            if (!part->isVisibleTo(popover) || part->parentWidget()->inherits("QScrollBar"))
                continue;
            const QString what = part->objectName() + QStringLiteral(" \u201c")
                + (qobject_cast<QLabel *>(part) ? qobject_cast<QLabel *>(part)->text() : qobject_cast<QAbstractButton *>(part)->text())
                + QStringLiteral("\u201d ");
            if (auto *label = qobject_cast<QLabel *>(part); label && label->wordWrap()) {
                QVERIFY2(label->height() >= label->heightForWidth(label->width()) - 1,
                         qPrintable(what + QStringLiteral("%1 high, needs %2").arg(label->height()).arg(label->heightForWidth(label->width()))));
            }
            // In view: in the popup, or scrolled to within its scroll area.
            QRect view = popover->contentsRect();
            // Finds the nearest scroll area around the part, if there is one, and takes its
            // viewport as the space to be seen in. Otherwise the popup's own contents remain that
            // space.
            for (QWidget *up = part->parentWidget(); up && up != popover; up = up->parentWidget()) {
                if (auto *scroll = qobject_cast<QScrollArea *>(up)) {
                    // Margins of 0 scroll just far enough to bring the part in, with nothing added
                    // around it.
                    scroll->ensureWidgetVisible(part, 0, 0);
                    // Lets the scrolling take effect before any position is read.
                    QCoreApplication::processEvents();
                    view = QRect(scroll->viewport()->mapTo(popover.data(), QPoint(0, 0)), scroll->viewport()->size());
                    break;
                }
            }
            // Read only now, as scrolling has moved the part. Both rectangles are in the popup's
            // coordinates, and the whole part must lie in view, so one higher than its viewport
            // fails.
            const QRect at(part->mapTo(popover.data(), QPoint(0, 0)), part->size());
            QVERIFY2(view.contains(at),
                     qPrintable(what + velmora::test::describeRect(at) + QStringLiteral(" out of ") + velmora::test::describeRect(view)));
        }
    }

    // A window manager may leave a window partly off the screen (Qt places
    // the window itself where its frame should be while the frame is not
    // yet known, and the title bar is then above the top): the next pane
    // brings the whole frame back within the free area.
    void settingsFrameComesBackWithinTheScreen_data()
    {
        QTest::addColumn<int>("edge");
        QTest::newRow("above the top") << int(Qt::TopEdge);
        QTest::newRow("past the bottom") << int(Qt::BottomEdge);
        QTest::newRow("past the right") << int(Qt::RightEdge);
    }

    // Puts the window partly off the screen, makes sure that it is there, then changes the pane
    // and waits for the frame to come back.
    void settingsFrameComesBackWithinTheScreen()
    {
        QFETCH(int, edge);
        static int home = 0;
        EveryWindow windows(QDir::home().filePath(QStringLiteral("placed-%1.conf").arg(++home)));
        QWidget *window = windows.open(WindowKind::Settings);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto *view = window->findChild<SettingsView *>();
        QVERIFY(view);
        const QRect area = window->screen()->availableGeometry();
        const QSize frame = window->frameGeometry().size();
        // Starts 20 inside the corner; one coordinate is then moved, so that the frame leaves the
        // area at a single edge.
        QPoint at(area.left() + 20, area.top() + 20);
        // At the top, 20 of the frame lie above the area. At the other edges about half of it
        // hangs out: with the last row at 383 and a frame 300 high, y is 383 - 150 = 233.
        if (edge == Qt::TopEdge)
            at.setY(area.top() - 20);
        else if (edge == Qt::BottomEdge)
            at.setY(area.bottom() - frame.height() / 2);
        else
            at.setX(area.right() - frame.width() / 2);
        window->move(at);
        // move() places the frame, not the content, so the frame's corner is compared. Without
        // this wait the last check could pass on the old place, before the window had ever left
        // the screen.
        QTRY_VERIFY_WITH_TIMEOUT(window->frameGeometry().topLeft() == at, 10000);
        view->showTab(SettingsTab::Startup);
        // The way back may take a few turns of the event loop, so the condition is tried again for
        // up to 10 seconds.
        QTRY_VERIFY2_WITH_TIMEOUT(area.contains(window->frameGeometry()),
                                  qPrintable(velmora::test::describeRect(window->frameGeometry()) + QStringLiteral(" on ")
                                             + velmora::test::describeRect(area)),
                                  10000);
    }

    // Content that asks for more than the screen: the window's least size,
    // set before it is shown (its frame guessed) or after (its frame known),
    // leaves a panel's room, and the window opens within the screen.
    void leastSizeLeavesRoomForAPanel_data()
    {
        QTest::addColumn<bool>("shownFirst");
        QTest::newRow("before it is shown") << false;
        QTest::newRow("once it is shown") << true;
    }

    // Both rows end in the same checks; they differ in whether the window is already up when
    // followLayout() takes over its least size.
    void leastSizeLeavesRoomForAPanel()
    {
        QFETCH(bool, shownFirst);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *content = new QWidget;
        // Far beyond 683 x 384: left to itself, the layout would make this the least size of the
        // window too.
        content->setMinimumSize(2000, 2000);
        layout->addWidget(content);
        if (shownFirst) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        WindowFit::followLayout(&window);
        // Does nothing for the window that is already up; in the other row this is its first
        // showing.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect area = window.screen()->availableGeometry();
        // Taken after the window is exposed, when its frame is known. Before that the difference
        // could be zero and the check too mild.
        const QSize frame = window.frameGeometry().size() - window.size();
        QVERIFY2(window.minimumWidth() + frame.width() + kPanel <= area.width()
                     && window.minimumHeight() + frame.height() + kPanel <= area.height(),
                 qPrintable(QStringLiteral("least size %1x%2 with a frame of %3x%4 on %5")
                                .arg(window.minimumWidth())
                                .arg(window.minimumHeight())
                                .arg(frame.width())
                                .arg(frame.height())
                                .arg(velmora::test::describeRect(area))));
        // Only the least size may be held down. An upper limit would keep the window from being
        // enlarged or maximised.
        QCOMPARE(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        QVERIFY(window.width() + frame.width() <= area.width() && window.height() + frame.height() <= area.height());
    }

    // Where the window manager allows it (not on Wayland), About keeps its
    // size: it can be neither resized nor maximised, at the size its content
    // asks for.
    void aboutIsOfAFixedSizeThatHoldsItsContent_data()
    {
        QTest::addColumn<qreal>("points");
        QTest::newRow("usual font") << 0.0;
        QTest::newRow("16 pt") << 16.0;
    }

    // The fixed size has to follow the font: at 16 pt the content asks for more, and nobody can
    // enlarge the window to see the rest.
    void aboutIsOfAFixedSizeThatHoldsItsContent()
    {
        QFETCH(qreal, points);
        const auto font = velmora::test::withFont(points);
        // The points tell the two rows' files apart, about-0.conf and about-16.conf, so no counter
        // is needed here.
        EveryWindow windows(QDir::home().filePath(QStringLiteral("about-%1.conf").arg(points)));
        QWidget *window = windows.open(WindowKind::About);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Qt has no flag for a fixed size; a least size equal to the greatest is what makes one.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QCOMPARE(window->size(), window->minimumSize());
        QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
        // What the layout needs with its margins but without the frame, so it is held against the
        // window's inner size.
        const QSize needs = window->layout()->totalMinimumSize();
        QVERIFY2(window->width() >= needs.width() && window->height() >= needs.height(),
                 qPrintable(QStringLiteral("%1x%2, its content needs %3x%4")
                                .arg(window->width())
                                .arg(window->height())
                                .arg(needs.width())
                                .arg(needs.height())));
    }
};

// The order matters: the home and the screen are set up before QTEST_MAIN_SETUP() creates the
// application, which picks its platform and reads its screens as it starts. The home is a local of
// main declared ahead of the application, so it also outlives it.
QTEST_MAIN_WRAPPER(TestWindowFit, ::velmora::test::TestHome velmoraTestHome; velmora::test::useOffscreenScreenAtTwice(1366, 768); QTEST_MAIN_SETUP())
#include "tst_windowfit.moc"
