// The Editor and the Settings on a 1920 x 1080 screen, with the usual font
// and with a 16 pt one: the Editor opens as large as its content asks for,
// its column titles and count line whole; each Settings pane leaves room
// for every tab, the tabs in the middle.
#include "EveryWindow.h"

#include <support/ApplicationFont.h>
#include <support/OffscreenScreen.h>
#include <support/TestHome.h>
#include "SettingsOnItsOwn.h"
#include <support/TestUpdater.h>
#include <support/ClockedStore.h>

#include <editor/ItemListModel.h>
#include <editor/ItemListView.h>
#include <settings/SettingsView.h>

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest/QtTest>

using velmora::test::describeRect;
using velmora::test::EveryWindow;
using velmora::test::RealClockStore;
using velmora::test::WindowKind;

namespace {

// Names the picture after the current data row, with spaces turned to hyphens: "16 pt" is saved as
// large-screen-16-pt.png. The result of save() is not looked at, so a picture that can't be
// written fails no test.
void saveShot(QWidget *window)
{
    const QString shots = velmora::test::TestHome::buildDir() + QStringLiteral("/window-fit-screenshots");
    QDir().mkpath(shots);
    window->grab().save(shots + QStringLiteral("/large-screen-")
                        + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))
                        + QStringLiteral(".png"));
}

} // namespace

class TestLargeFont : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The sizes expected below hold for this screen only. When initTestCase() fails, Qt Test runs
    // none of the other tests.
    void initTestCase() { QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), QSize(1920, 1080)); }

    void editorOpensAtItsContentsSize_data()
    {
        QTest::addColumn<qreal>("points");
        // Zero points stands for the font as it is; the tests below also branch on it.
        QTest::newRow("usual font") << 0.0;
        QTest::newRow("16 pt") << 16.0;
    }

    void editorOpensAtItsContentsSize()
    {
        QFETCH(qreal, points);
        // Set before the window is built, so that its first layout already measures with this
        // font.
        const auto font = velmora::test::withFont(points);
        // Static, so it keeps counting from row to row: the first uses editor-1.conf, the second
        // editor-2.conf, and neither sees settings saved by the other.
        static int home = 0;
        EveryWindow windows(QDir::home().filePath(QStringLiteral("editor-%1.conf").arg(++home)));
        QWidget *window = windows.open(WindowKind::Editor);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTest::qWait(50);
        saveShot(window);

        const QRect area = window->screen()->availableGeometry();
        // frameGeometry() takes in the title bar and borders, and availableGeometry() leaves out
        // panels, so this is stricter than the window's contents fitting the screen.
        QVERIFY2(area.contains(window->frameGeometry()), qPrintable(describeRect(window->frameGeometry())));
        // As large as its layout asks for; the usual font keeps the usual size.
        const QSize wish = window->layout()->totalSizeHint();
        // The layout's wish is a lower bound, not an exact size: the window may be larger, but
        // smaller would squeeze or cut its content.
        QVERIFY2(window->width() >= wish.width() && window->height() >= wish.height(),
                 qPrintable(QStringLiteral("%1x%2, its layout asks for %3x%4")
                                .arg(window->width())
                                .arg(window->height())
                                .arg(wish.width())
                                .arg(wish.height())));
        if (points == 0)
            QCOMPARE(window->size(), QSize(600, 700));

        const auto *count = window->findChild<QLabel *>(QStringLiteral("countLabel"));
        QVERIFY(count && count->isVisible());
        QVERIFY(count->text().startsWith(QStringLiteral("will start 4 processes")));
        // Measures the text itself against the room inside the label; a visible label could still
        // have its text cut off.
        QVERIFY2(count->fontMetrics().horizontalAdvance(count->text()) <= count->contentsRect().width(),
                 qPrintable(QString::number(count->contentsRect().width())));

        // Every column's title whole and in view.
        const auto *list = window->findChild<ItemListView *>(QStringLiteral("itemList"));
        QVERIFY(list && list->isVisible());
        const QHeaderView *header = list->header();
        // The style keeps this margin on both sides of a title, so it counts twice below: a title
        // 60 wide with a margin of 4 needs a section of 68.
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int column : {ItemListModel::TitleColumn, ItemListModel::DelayColumn, ItemListModel::HideColumn}) {
            const QString title = header->model()->headerData(column, Qt::Horizontal).toString();
            const int left = header->sectionViewportPosition(column);
            const int width = header->sectionSize(column);
            // Three conditions: the title and its margins fit the section, the section doesn't
            // start left of the view, and it ends within it. In a header 500 wide, a section 80
            // wide may start at 420 at the latest.
            QVERIFY2(header->fontMetrics().horizontalAdvance(title) + 2 * margin <= width && left >= 0
                         && left + width <= header->viewport()->width(),
                     qPrintable(QStringLiteral("%1 at %2, %3 wide, in a header %4 wide")
                                    .arg(title)
                                    .arg(left)
                                    .arg(width)
                                    .arg(header->viewport()->width())));
        }
        // Every item's row in view.
        const QRect last = list->visualRect(list->model()->index(3, 0));
        // Row 3 is the last of the four processes in the count line. isValid() rejects the empty
        // rectangle that the view returns for a row it doesn't show.
        QVERIFY2(last.isValid() && last.bottom() <= list->viewport()->height(), qPrintable(describeRect(last)));

        // The sidebar grows with the font: as much of a set's name shows.
        const auto *sidebar = window->findChild<QWidget *>(QStringLiteral("sidebar"));
        QVERIFY(sidebar);
        // One check for two cases: at 16 pt the sidebar must be wider than 192, with the usual
        // font it may not exceed that.
        QVERIFY2(points > 0 ? sidebar->width() > 192 : sidebar->width() <= 192, qPrintable(QString::number(sidebar->width())));
    }

    void settingsTabsShowWholeAndCentred_data()
    {
        QTest::addColumn<qreal>("points");
        QTest::addColumn<SettingsTab>("tab");
        // Two font sizes by four tabs make eight rows. The suffix in the name keeps the two rows
        // of a tab apart, and with them their settings files and pictures.
        for (const qreal points : {0.0, 16.0}) {
            for (const SettingsTab tab : {SettingsTab::General, SettingsTab::Startup, SettingsTab::Update, SettingsTab::Donation}) {
                QTest::addRow("%s%s", qPrintable(settingsTabRawValue(tab)), points > 0 ? " at 16 pt" : "")
                    << points << tab;
            }
        }
    }

    void settingsTabsShowWholeAndCentred()
    {
        QFETCH(qreal, points);
        QFETCH(SettingsTab, tab);
        const auto font = velmora::test::withFont(points);
        velmora::test::SettingsOnItsOwn settings(QDir::home().filePath(QStringLiteral("settings-%1.conf").arg(QTest::currentDataTag())));
        SettingsWindow &window = settings.window;
        SettingsView *view = settings.view;
        // The tallest pane's height goes in with the view, yet the window must still end up at the
        // size hint of the tab shown, as checked below.
        window.setContent(view, view->tallestHeight());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        view->showTab(tab);
        QTRY_COMPARE(window.size(), view->sizeHint());
        QTest::qWait(50);
        saveShot(&window);

        // QTabBar makes its scroll arrows as child tool buttons and hides them while all tabs fit,
        // so their visibility is tested and not their existence.
        const QTabBar *bar = view->tabs()->tabBar();
        // No scroll arrows: every tab is whole, its title and icon in it.
        for (const QToolButton *arrow : bar->findChildren<QToolButton *>())
            QVERIFY2(!arrow->isVisible(), qPrintable(arrow->objectName()));
        // Starts as a null rectangle, which a union ignores, so after the loop it spans exactly
        // from the first tab to the last.
        QRect tabs;
        for (int i = 0; i < bar->count(); ++i) {
            const QRect rect = bar->tabRect(i);
            // The least a tab can need, without any padding. The comparison is strict: a title 70
            // wide and an icon 32 wide need a tab of at least 103.
            const int needs = bar->fontMetrics().horizontalAdvance(bar->tabText(i)) + bar->iconSize().width();
            QVERIFY2(bar->rect().contains(rect) && rect.width() > needs,
                     qPrintable(bar->tabText(i) + QStringLiteral(" at ") + describeRect(rect) + QStringLiteral(" in ")
                                + describeRect(bar->rect())));
            tabs |= rect;
        }
        // In the middle of the window.
        const QPoint centre = bar->mapTo(&window, tabs.center());
        // Tab rectangles are in the bar's coordinates, hence the mapping to the window's. In a
        // window 460 wide the middle is 230, and 228 to 232 pass.
        QVERIFY2(std::abs(centre.x() - window.width() / 2) <= 2,
                 qPrintable(QStringLiteral("tabs centred at %1 in a window %2 wide").arg(centre.x()).arg(window.width())));
    }
};

// The order matters: the home and the screen have to be set up before QTEST_MAIN_SETUP() creates
// the application, which chooses its platform and reads its screens at that moment.
QTEST_MAIN_WRAPPER(TestLargeFont, ::velmora::test::TestHome velmoraTestHome; velmora::test::useOffscreenScreen(1920, 1080, 1); QTEST_MAIN_SETUP())
#include "tst_largefont.moc"
