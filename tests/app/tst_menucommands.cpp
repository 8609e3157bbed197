#include "AlertFlags.h"
#include "LoginsStore.h"
#include "MenuCommands.h"
#include "TestHome.h"
#include "UserDefaults.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

using velmora::test::TestHome;

namespace {

QStringList menuTexts(QMenu *menu)
{
    QStringList texts;
    const QList<QAction *> actions = menu->actions();
    for (QAction *a : actions)
        texts << (a->isSeparator() ? QStringLiteral("---") : a->text());
    return texts;
}

QMenu *menuNamed(QMenuBar &bar, const QString &title)
{
    const QList<QAction *> actions = bar.actions();
    for (QAction *a : actions) {
        if (a->menu() && a->text() == title)
            return a->menu();
    }
    return nullptr;
}

QAction *actionNamed(QMenu *menu, const QString &prefix)
{
    const QList<QAction *> actions = menu->actions();
    for (QAction *a : actions) {
        if (a->text().startsWith(prefix))
            return a;
    }
    return nullptr;
}

} // namespace

class TestMenuCommands : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loginModeOffersAlmostNothing()
    {
        UserDefaults defaults(TestHome::path() + QStringLiteral("/menus-login.conf"));
        LoginsStore store(defaults);
        AlertFlags flags;
        MenuCommands commands(false, &store, &flags, {});
        QMenuBar bar;
        commands.attach(&bar);
        QCOMPARE(bar.actions().size(), 2);
        QCOMPARE(menuTexts(bar.actions().first()->menu()),
                 (QStringList{QStringLiteral("About Velmora"), QStringLiteral("Check for Updates…"),
                              QStringLiteral("---"), QStringLiteral("Quit Velmora")}));
        QCOMPARE(menuTexts(menuNamed(bar, QStringLiteral("&File"))), QStringList{QStringLiteral("Close Window")});
    }

    void closeWindowClosesTheWindowOfTheBar_data()
    {
        QTest::addColumn<bool>("startedByUser");
        QTest::newRow("login mode") << false;
        QTest::newRow("user mode") << true;
    }
    void closeWindowClosesTheWindowOfTheBar()
    {
        QFETCH(bool, startedByUser);
        UserDefaults defaults(TestHome::path() + QStringLiteral("/menus-close-%1.conf").arg(startedByUser));
        LoginsStore store(defaults);
        AlertFlags flags;
        MenuCommands commands(startedByUser, &store, &flags, {});
        QMainWindow editor;
        QMainWindow other;
        commands.attach(editor.menuBar());
        commands.attach(other.menuBar());
        QAction *close = actionNamed(menuNamed(*editor.menuBar(), QStringLiteral("&File")), QStringLiteral("Close Window"));
        QVERIFY(close);
        QCOMPARE(close->shortcut(), QKeySequence(QKeySequence::Close));
        other.show();
        editor.show();
        editor.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&editor));
        // The platform's shortcut, as a user presses it.
        QTest::keySequence(&editor, QKeySequence(QKeySequence::Close));
        QTRY_VERIFY(!editor.isVisible());
        QVERIFY(other.isVisible());
    }

    void settingsShortcutOpensSettingsInUserMode()
    {
        UserDefaults defaults(TestHome::path() + QStringLiteral("/menus-settings.conf"));
        LoginsStore store(defaults); // no set, so no set's commands menu either
        AlertFlags flags;
        QStringList opened;
        MenuCommands::Actions actions;
        actions.openWindow = [&opened](const QString &id) { opened << id; };
        MenuCommands commands(true, &store, &flags, actions);
        QMainWindow editor;
        commands.attach(editor.menuBar());
        QAction *settings = actionNamed(editor.menuBar()->actions().first()->menu(), QStringLiteral("Settings"));
        QVERIFY(settings);
        editor.show();
        editor.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&editor));
        QTest::keyClick(&editor, Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(opened, QStringList{QStringLiteral("settings")});
    }

    void fileMenuFollowsTheSelection()
    {
        UserDefaults defaults(TestHome::path() + QStringLiteral("/menus-user.conf"));
        LoginsStore store(defaults);
        AlertFlags flags;
        QStringList calls;
        MenuCommands::Actions actions;
        actions.saveSet = [&calls] { calls << QStringLiteral("save"); };
        MenuCommands commands(true, &store, &flags, actions);
        QMenuBar bar;
        commands.attach(&bar);
        QCOMPARE(menuTexts(menuNamed(bar, QStringLiteral("&File"))),
                 (QStringList{QStringLiteral("No set selected yet"), QStringLiteral("---"),
                              QStringLiteral("Close Window")}));

        LoginSet set;
        set.name = QStringLiteral("Home & Away");
        store.setLoginSets({set});
        store.setSelectedSet(set);
        QMenu *file = menuNamed(bar, QStringLiteral("&File"));
        QVERIFY(actionNamed(file, QStringLiteral("Load set into Home && Away…")));
        QVERIFY(actionNamed(file, QStringLiteral("Restore set Home && Away to")));
        QAction *save = actionNamed(file, QStringLiteral("Save set "));
        QVERIFY(!save->isEnabled());

        set.loginItems.append(LoginItem{});
        store.updateSet(set);
        file = menuNamed(bar, QStringLiteral("&File"));
        save = actionNamed(file, QStringLiteral("Save set "));
        QVERIFY(save->isEnabled());
        save->trigger();
        QCOMPARE(calls, QStringList{QStringLiteral("save")});

        actionNamed(file, QStringLiteral("Import System Login Items"))->trigger();
        QVERIFY(flags.showImportAlert());
        actionNamed(file, QStringLiteral("Restore set"))->trigger();
        QVERIFY(flags.showRestoreAlert());
    }

    void uninstallAndIntroductionRaiseTheirFlags()
    {
        UserDefaults defaults(TestHome::path() + QStringLiteral("/menus-flags.conf"));
        LoginsStore store(defaults);
        AlertFlags flags;
        QStringList opened;
        MenuCommands::Actions actions;
        actions.openWindow = [&opened](const QString &id) { opened << id; };
        MenuCommands commands(true, &store, &flags, actions);
        QMenuBar bar;
        commands.attach(&bar);
        actionNamed(bar.actions().first()->menu(), QStringLiteral("Uninstall Velmora"))->trigger();
        QVERIFY(flags.showUninstallAlert());
        actionNamed(menuNamed(bar, QStringLiteral("&Help")), QStringLiteral("Show Introduction"))->trigger();
        QCOMPARE(opened, QStringList{QStringLiteral("editor")});
        QVERIFY(flags.showIntro());
    }
};

VELMORA_TEST_MAIN(TestMenuCommands)
#include "tst_menucommands.moc"
