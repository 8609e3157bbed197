/*
 * Builds the About, Settings and Editor windows one at a time and checks what a user meets: their
 * size, title-bar buttons, accessible role, place on the screen and the keys that close them.
 * Every test makes its own window, so nothing one test does to a window reaches the next. The
 * window is shown first where its place, state or activation matters, because those are settled
 * only once it is up. Results that may arrive late are polled, the others are compared at once.
 */
#include <support/ClockedStore.h>
#include <support/TestHome.h>
#include "SettingsOnItsOwn.h"

#include <app/AppWindows.h>

#include <core/LoginsStore.h>
#include <platform/fake/FakeWorkspace.h>
#include <platform/UserDefaults.h>
#include <settings/AboutView.h>
#include <settings/SettingsView.h>
#include <widgets/ComputerImage.h>

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QTabWidget>
#include <QScreen>
#include <support/TestUpdater.h>

#include <QtTest/QtTest>

using velmora::test::RealClockStore;

class TestInfoWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aboutWindow()
    {
        AboutWindow window;
        FakeWorkspace workspace;
        // The settings file lies in the test home, under a name the other tests here don't use.
        UserDefaults defaults(velmora::test::TestHome::path() + QStringLiteral("/about.conf"));
        auto *view = new AboutView(&workspace, &defaults);
        // The view only asks to be dismissed; this connection turns the request into close(),
        // which the click at the end relies on.
        connect(view, &AboutView::dismissRequested, &window, &QWidget::close);
        window.setContent(view);
        window.show();
        // Compared straight after show(), with no wait, so the size has to be in place by then and
        // not come from a later resize.
        QCOMPARE(window.size(), QSize(530, 190));
        QCOMPARE(window.windowTitle(), QStringLiteral("About Velmora"));
        const Qt::WindowFlags flags = window.windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        // The interface belongs to Qt's accessibility cache, so the test must not delete it.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&window);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Window);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("About Velmora"));
        // The picture is our drawing of a computer, not the theme's icon.
        auto *image = view->findChild<QLabel *>(QStringLiteral("aboutImage"));
        QVERIFY(image);
        // QPixmap has no comparison of its own, so both sides become images. The expected one is
        // drawn at the view's device pixel ratio, or a scaled screen would make the two differ.
        QCOMPARE(image->pixmap().toImage(), ComputerImage::pixmap(QSize(130, 130), view->devicePixelRatioF()).toImage());
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!window.isVisible());
    }

    // The window has to follow the tab shown in both directions, so the height is measured on
    // Startup and then on Donation, whose pane is the shorter.
    void settingsWindowTakesThePaneSize()
    {
        velmora::test::SettingsOnItsOwn settings(QDir::home().filePath(QStringLiteral("infowindows.conf"))); // the test's own home
        SettingsWindow &window = settings.window;
        SettingsView *view = settings.view;
        window.setContent(view);
        window.show();
        QCOMPARE(QAccessible::queryAccessibleInterface(&window)->role(), QAccessible::Window);
        QCOMPARE(window.width(), 460);
        // Opens in the middle of the screen, not where the window manager
        // happens to put it.
        const QPoint centre = window.screen()->availableGeometry().center();
        // manhattanLength() adds the two distances: 2 pixels across and 2 down pass, 3 across and
        // 2 down fail. The slack absorbs the rounding of centres to whole pixels.
        QVERIFY2((window.geometry().center() - centre).manhattanLength() <= 4,
                 qPrintable(QStringLiteral("window centre %1,%2, screen centre %3,%4")
                                .arg(window.geometry().center().x())
                                .arg(window.geometry().center().y())
                                .arg(centre.x())
                                .arg(centre.y())));
        view->showTab(SettingsTab::Startup);
        // The resize may follow the tab change only after some events, so both sides are evaluated
        // again until they agree.
        QTRY_COMPARE(window.height(), view->sizeHint().height());
        // Taken only after the height has settled; read earlier, it could still belong to the
        // previous tab.
        const int startup = window.height();
        view->showTab(SettingsTab::Donation);
        QTRY_COMPARE(window.height(), view->sizeHint().height());
        QVERIFY(window.height() < startup);
    }

    void editorOpensCentred()
    {
        EditorWindow window;
        window.show();
        // The position is read only after the window is exposed, when a window manager has had its
        // chance to move it.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint centre = window.screen()->availableGeometry().center();
        QVERIFY2((window.geometry().center() - centre).manhattanLength() <= 4,
                 qPrintable(QStringLiteral("window centre %1,%2, screen centre %3,%4")
                                .arg(window.geometry().center().x())
                                .arg(window.geometry().center().y())
                                .arg(centre.x())
                                .arg(centre.y())));
    }

    void editorOffersNoMaximise()
    {
        // Its size is capped at 800 x 900: a maximised Editor would sit in a
        // corner of a larger screen.
        EditorWindow window;
        const Qt::WindowFlags flags = window.windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowTitleHint);
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QCOMPARE(window.maximumSize(), QSize(800, 900));

        // Maximised all the same (Openbox ignores the hint): the window
        // manager decides, and the window never undoes it.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.showMaximized();
        // A window manager may answer the request later, hence the polling.
        QTRY_VERIFY(window.isMaximized());
        // Gives a window that would restore itself the time to do so; the check above alone would
        // miss that.
        QTest::qWait(200);
        QVERIFY(window.isMaximized());
    }

    void closeShortcutClosesTheWindow_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QKeySequence>("keys");
        for (const char *which : {"settings", "about"}) {
            QTest::addRow("%s, Ctrl+W", which) << QString::fromLatin1(which) << QKeySequence(Qt::CTRL | Qt::Key_W);
            QTest::addRow("%s, Escape", which) << QString::fromLatin1(which) << QKeySequence(Qt::Key_Escape);
        }
    }

    void closeShortcutClosesTheWindow()
    {
        QFETCH(QString, which);
        QFETCH(QKeySequence, keys);
        std::unique_ptr<QWidget> window;
        if (which == QLatin1String("about")) {
            window = std::make_unique<AboutWindow>();
        } else {
            auto settings = std::make_unique<SettingsWindow>();
            // Set while the pointer still has its own type, since QWidget has no setContent(). A
            // plain label is enough, as the keys must work whatever the pane holds.
            settings->setContent(new QLabel(QStringLiteral("pane")));
            window = std::move(settings);
        }
        window->show();
        window->activateWindow();
        // Qt matches window shortcuts only in the active window, so keys sent before this point
        // could be lost.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::keySequence(window.get(), keys);
        QVERIFY(!window->isVisible());
    }
};

VELMORA_TEST_MAIN(TestInfoWindows)
#include "tst_infowindows.moc"
