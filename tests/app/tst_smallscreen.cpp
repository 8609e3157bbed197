// The windows on a 1920 x 1200 screen at twice the scale: 960 x 600 to the
// windows. Each opens within the screen's free area, every control on it.
#include <support/ApplicationFont.h>
#include <support/OffscreenScreen.h>
#include <support/ClockedStore.h>
#include <support/EditorWorld.h>
#include <support/FileWorkersIdle.h>
#include <support/TestHome.h>
#include "SettingsOnItsOwn.h"

#include <app/AppWindows.h>

#include <editor/CommandActions.h>
#include <editor/EditorView.h>
#include <settings/SettingsPane.h>
#include <platform/FileWorkers.h>
#include <settings/SettingsView.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QThreadPool>
#include <QToolButton>
#include <support/TestUpdater.h>

#include <QtTest/QtTest>

using velmora::test::RealClockStore;

namespace {

// `widget` is on screen, whole, within `area`.
bool onScreen(const QWidget *widget, const QRect &area)
{
    return widget && widget->isVisible() && area.contains(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
}

} // namespace

class TestSmallScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), QSize(960, 600));
    }

    // On a first start too (no set yet): the + that makes the first set,
    // the item bar and its status line are on screen.
    void editorOpensWithinTheScreen_data()
    {
        QTest::addColumn<bool>("withSet");
        QTest::newRow("first start") << false;
        QTest::newRow("a set") << true;
    }

    void editorOpensWithinTheScreen()
    {
        QFETCH(bool, withSet);
        velmora::test::EditorWorld world(QDir::home().filePath(QStringLiteral("editor%1.conf").arg(withSet)));
        if (withSet)
            world.store.addSet();
        CommandActions commands(&world.store, &world.flags, &world.persistence);
        EditorWindow window;
        auto *view = new EditorView(world.services, &commands, &window);
        window.setCentralWidget(view);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect area = window.screen()->availableGeometry();
        QVERIFY2(area.contains(window.frameGeometry()),
                 qPrintable(velmora::test::describeRect(window.frameGeometry()) + QStringLiteral(" on ") + velmora::test::describeRect(area)));
        QVERIFY(onScreen(window.findChild<QToolButton *>(QStringLiteral("addSetButton")), area));
        if (withSet) {
            QVERIFY(onScreen(window.findChild<QWidget *>(QStringLiteral("addItemsButton")), area));
            QVERIFY(onScreen(window.findChild<QWidget *>(QStringLiteral("selectionLabel")), area));
        }
        // Reads still running on workers end while the world they report to
        // is there.
        window.hide();
        for (int round = 0; round < 2; ++round) {
            VELMORA_FILE_WORKERS_END();
            QCoreApplication::processEvents();
        }
    }

    // Every pane fits where the window opens; with a very large UI font the
    // Startup pane is taller than the screen and scrolls.
    void settingsOpenWithinTheScreenOnEveryTab_data()
    {
        QTest::addColumn<qreal>("points");
        QTest::newRow("usual font") << 0.0;
        // Wider panes make room for a larger font's rows.
        QTest::newRow("large font") << 16.0;
        QTest::newRow("very large font") << 24.0;
    }

    void settingsOpenWithinTheScreenOnEveryTab()
    {
        QFETCH(qreal, points);
        const auto font = velmora::test::withFont(points);
        velmora::test::SettingsOnItsOwn settings(QDir::home().filePath(QStringLiteral("settings.conf")));
        SettingsWindow &window = settings.window;
        SettingsView *view = settings.view;
        // As the application opens it.
        window.setContent(view, view->tallestHeight());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect area = window.screen()->availableGeometry();
        bool scrolled = false;
        for (SettingsTab tab : {SettingsTab::General, SettingsTab::Startup, SettingsTab::Update, SettingsTab::Donation}) {
            view->showTab(tab);
            QTRY_COMPARE(window.size(), view->sizeHint());
            QVERIFY2(area.contains(window.frameGeometry()),
                     qPrintable(settingsTabRawValue(tab) + QStringLiteral(": ") + velmora::test::describeRect(window.frameGeometry())
                                + QStringLiteral(" on ") + velmora::test::describeRect(area)));
            auto *scroller = qobject_cast<QScrollArea *>(view->tabs()->currentWidget());
            QVERIFY(scroller);
            QCOMPARE(scroller->widget(), view->currentPane());
            QVERIFY(!(scroller->focusPolicy() & Qt::TabFocus));
            // What the window leaves out, the scroll bar reaches.
            const int hidden = view->currentPane()->sizeHint().height() - scroller->viewport()->height();
            QTRY_COMPARE(scroller->verticalScrollBar()->maximum(), std::max(hidden, 0));
            scrolled = scrolled || hidden > 0;
        }
        QCOMPARE(scrolled, points > 20);
    }
};

QTEST_MAIN_WRAPPER(TestSmallScreen, ::velmora::test::TestHome velmoraTestHome; velmora::test::useOffscreenScreenAtTwice(1920, 1200); QTEST_MAIN_SETUP())
#include "tst_smallscreen.moc"
