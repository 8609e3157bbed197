// Which window a second start brings up: the one the user works in.

#include <support/TestHome.h>
#include <app/WindowRegistry.h>

#include <QWidget>
#include <QtTest>

// Each data row is one case: the test opens windows in the row's order, hides or minimises some of
// them, and compares the title of the window that workWindow() picks.
class TestWindowRegistry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void workWindow_data()
    {
        // The three lists hold the lower-case keys that workWindow() maps to ids, while "expected"
        // holds a window title. A new row must keep to the four known keys, because QHash::value()
        // answers an unknown one with a default id and no error.
        QTest::addColumn<QStringList>("open");   // in this order
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QStringList>("minimised");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::addColumn<bool>("trayIcon");    // an X11 tray icon's window is shown
        const QStringList none;
        QTest::newRow("nothing open") << none << none << none << QString() << false;
        // This row and the next open the same two windows in opposite orders and both expect the
        // editor, so its preference does not depend on when it was opened.
        QTest::newRow("editor opened after about")
            << QStringList{QStringLiteral("about"), QStringLiteral("editor")} << none << none << QStringLiteral("Editor") << false;
        QTest::newRow("editor opened first")
            << QStringList{QStringLiteral("editor"), QStringLiteral("about")} << none << none << QStringLiteral("Editor") << false;
        // The first window ever created (the Login window) is hidden now.
        QTest::newRow("oldest hidden")
            << QStringList{QStringLiteral("login"), QStringLiteral("settings")} << QStringList{QStringLiteral("login")}
            << none << QStringLiteral("Settings") << false;
        // The editor's preference ends when it is hidden: the visible About window is expected.
        QTest::newRow("editor hidden")
            << QStringList{QStringLiteral("editor"), QStringLiteral("about")} << QStringList{QStringLiteral("editor")}
            << none << QStringLiteral("About Velmora") << false;
        // Settings was opened last but is minimised, so the older About window is expected.
        QTest::newRow("newest minimised")
            << QStringList{QStringLiteral("about"), QStringLiteral("settings")} << none
            << QStringList{QStringLiteral("settings")} << QStringLiteral("About Velmora") << false;
        QTest::newRow("only hidden windows")
            << QStringList{QStringLiteral("login")} << QStringList{QStringLiteral("login")} << none << QString() << false;
        // Kept for the tray after a login run: only the tray icon is shown.
        QTest::newRow("only the tray icon")
            << QStringList{QStringLiteral("login")} << QStringList{QStringLiteral("login")} << none << QString()
            << true;
        QTest::newRow("settings beside the tray icon")
            << QStringList{QStringLiteral("settings")} << none << none << QStringLiteral("Settings") << true;
    }
    void workWindow()
    {
        QFETCH(QStringList, open);
        QFETCH(QStringList, hidden);
        QFETCH(QStringList, minimised);
        QFETCH(QString, expected);
        QFETCH(bool, trayIcon);
        // As the X11 tray icon makes its window: a frameless top level
        // outside the window manager.
        QWidget tray(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
        // None of the four registered windows has this title, so a wrongly picked tray window
        // shows up in the comparison as "Velmora".
        tray.setWindowTitle(QStringLiteral("Velmora"));
        if (trayIcon)
            tray.show();
        WindowRegistry registry;
        const QHash<QString, WindowId> ids{{QStringLiteral("editor"), WindowId::Editor},
                                           {QStringLiteral("about"), WindowId::About},
                                           {QStringLiteral("login"), WindowId::Login},
                                           {QStringLiteral("settings"), WindowId::Settings}};
        const QHash<WindowId, QString> titles{{WindowId::Editor, QStringLiteral("Editor")},
                                              {WindowId::About, QStringLiteral("About Velmora")},
                                              {WindowId::Login, QStringLiteral("Login")},
                                              {WindowId::Settings, QStringLiteral("Settings")}};
        for (auto it = titles.cbegin(); it != titles.cend(); ++it) {
            // The factory keeps its own copy of the title, since the loop variable is gone when
            // open() runs later.
            const QString title = it.value();
            registry.registerWindow(it.key(), [title] {
                auto *w = new QWidget;
                w->setWindowTitle(title);
                return w;
            });
        }
        for (const QString &id : open)
            registry.open(ids.value(id));
        // The result is used without a null check, so a row may hide or minimise only windows it
        // also opens.
        for (const QString &id : hidden)
            registry.window(ids.value(id))->hide();
        for (const QString &id : minimised)
            registry.window(ids.value(id))->setWindowState(Qt::WindowMinimized);
        QWidget *front = registry.workWindow();
        // A null result is turned into an empty string, which is how the rows write "no window".
        QCOMPARE(front ? front->windowTitle() : QString(), expected);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated .moc has to be included
// below it.
VELMORA_TEST_MAIN(TestWindowRegistry)
#include "tst_windowregistry.moc"
