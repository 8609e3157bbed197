/*
 * Checks which entries, shortcuts and states the menus offer in login mode and in user mode, and
 * that they trigger shared command actions. Each test builds a Menus fixture of its own, attaches
 * it to one or two menu bars, and finds menus and entries by position or text. Input goes in
 * through the store, through triggered entries or through key presses; results are read from
 * texts, enabled states, alert flags, the fake dialogs and signal spies. Tests that press keys
 * first wait for their window to become active, since Qt matches these shortcuts against the
 * active window.
 */
#include <core/AlertFlags.h>
#include <core/LoginsStore.h>
#include <app/MenuCommands.h>
#include <core/PersistenceManager.h>
#include <support/TestHome.h>
#include <platform/UserDefaults.h>

#include <editor/CommandActions.h>
#include <platform/fake/FakeFileDialogs.h>

#include <QAction>
#include <QSignalSpy>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <support/ClockedStore.h>

using velmora::test::TestHome;

namespace {

// Separators come out as "---", so one list comparison checks order and grouping together. The
// menu is dereferenced at once and must not be null.
QStringList menuTexts(QMenu *menu)
{
    QStringList texts;
    const QList<QAction *> actions = menu->actions();
    for (QAction *a : actions)
        texts << (a->isSeparator() ? QStringLiteral("---") : a->text());
    return texts;
}

// Compares the whole title, access-key mark included: "&File" finds the menu, "File" would not.
// Bar entries without a menu are skipped, and no match gives nullptr.
QMenu *menuNamed(QMenuBar &bar, const QString &title)
{
    const QList<QAction *> actions = bar.actions();
    for (QAction *a : actions) {
        if (a->menu() && a->text() == title)
            return a->menu();
    }
    return nullptr;
}

// Returns the first match in menu order. A prefix is enough, so "Save set " finds the entry
// whatever set name follows it. The menu must not be null.
QAction *actionNamed(QMenu *menu, const QString &prefix)
{
    const QList<QAction *> actions = menu->actions();
    for (QAction *a : actions) {
        if (a->text().startsWith(prefix))
            return a;
    }
    return nullptr;
}

// The menus over the shared commands of a store of their own.
struct Menus
{
    // The name becomes part of the settings file's path, "login" giving menus-login.conf under the
    // test home. Tests use different names so that none reads what another has stored.
    Menus(bool startedByUser, const QString &name)
        : defaults(TestHome::path() + QStringLiteral("/menus-%1.conf").arg(name))
        , store(defaults)
        , persistence(dialogs)
        , commands(&store, &flags, &persistence)
        , menus(startedByUser, &store, &commands)
    {
    }

    QAction *command(CommandActions::Command command) const { return commands.action(command); }

    // Members are constructed in this order, whatever the initializer list says: the store needs
    // the defaults, the persistence manager the dialogs, the commands the three before them, and
    // the menus come last. Destruction runs in reverse, so keep users below what they use.
    UserDefaults defaults;
    velmora::test::RealClockStore store;
    AlertFlags flags;
    FakeFileDialogs dialogs;
    PersistenceManager persistence;
    CommandActions commands;
    MenuCommands menus;
};

} // namespace

class TestMenuCommands : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loginModeOffersAlmostNothing()
    {
        Menus m(false, QStringLiteral("login"));
        QMenuBar bar;
        m.menus.attach(&bar);
        QCOMPARE(bar.actions().size(), 2);
        // The application menu is taken by position, as the first of the bar; the File menu is
        // looked up by its title.
        QCOMPARE(menuTexts(bar.actions().first()->menu()),
                 (QStringList{QStringLiteral("About Velmora"), QStringLiteral("Check for Updates…"),
                              QStringLiteral("---"), QStringLiteral("Quit Velmora")}));
        QCOMPARE(menuTexts(menuNamed(bar, QStringLiteral("&File"))), QStringList{QStringLiteral("Close Window")});
    }

    // Alt and a letter reach every menu of the bar, the application's too.
    void everyMenuHasItsOwnAccessKey_data()
    {
        QTest::addColumn<bool>("startedByUser");
        QTest::newRow("login mode") << false;
        QTest::newRow("user mode") << true;
    }
    void everyMenuHasItsOwnAccessKey()
    {
        QFETCH(bool, startedByUser);
        Menus m(startedByUser, QStringLiteral("keys-%1").arg(startedByUser));
        QMenuBar bar;
        m.menus.attach(&bar);
        QSet<QKeySequence> keys;
        for (QAction *menu : bar.actions()) {
            // mnemonic() turns "&File" into Alt+F and gives an empty sequence for a title without
            // a marked letter. The set then catches two menus that claim the same letter.
            const QKeySequence key = QKeySequence::mnemonic(menu->text());
            QVERIFY2(!key.isEmpty(), qPrintable(menu->text()));
            QVERIFY2(!keys.contains(key), qPrintable(menu->text()));
            keys.insert(key);
        }
        QCOMPARE(keys.size(), startedByUser ? 3 : 2);
    }

    // Every key of Close closes the window, Ctrl+W whatever the theme's key
    // scheme lists (the test platform's lists Ctrl+F4 first, as qt6ct's).
    void closeWindowClosesTheWindowOfTheBar_data()
    {
        QTest::addColumn<bool>("startedByUser");
        QTest::addColumn<QKeySequence>("key");
        for (const bool startedByUser : {false, true}) {
            const char *mode = startedByUser ? "user mode" : "login mode";
            // Added by hand so that Ctrl+W is tested even where the key scheme lacks it. The loop
            // below skips it, or two rows would carry the same name. With bindings Ctrl+F4 and
            // Ctrl+W, each mode gets two rows, four in all.
            QTest::addRow("%s, Ctrl+W", mode) << startedByUser << QKeySequence(Qt::CTRL | Qt::Key_W);
            for (const QKeySequence &key : QKeySequence::keyBindings(QKeySequence::Close)) {
                if (key != QKeySequence(Qt::CTRL | Qt::Key_W))
                    QTest::addRow("%s, %s", mode, qPrintable(key.toString())) << startedByUser << key;
            }
        }
    }
    void closeWindowClosesTheWindowOfTheBar()
    {
        QFETCH(bool, startedByUser);
        QFETCH(QKeySequence, key);
        Menus m(startedByUser, QStringLiteral("close-%1").arg(startedByUser));
        QMainWindow editor;
        QMainWindow other;
        // One MenuCommands serves both windows, so the test can tell closing the bar's own window
        // from closing whichever was attached last.
        m.menus.attach(editor.menuBar());
        m.menus.attach(other.menuBar());
        QAction *close = actionNamed(menuNamed(*editor.menuBar(), QStringLiteral("&File")), QStringLiteral("Close Window"));
        QVERIFY(close);
        // The menu shows the key this desktop's users know.
        QCOMPARE(close->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
        other.show();
        editor.show();
        editor.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&editor));
        QTest::keySequence(&editor, key);
        // Polls while events are processed, so a close that takes effect a little later still
        // counts. The other window is checked only after that.
        QTRY_VERIFY(!editor.isVisible());
        QVERIFY(other.isVisible());
    }

    // Quit shows Ctrl+Q and takes it and every key of the theme's Quit, even
    // in a key scheme that has none (the test platform's, as qt6ct's).
    void quitKeysQuit_data()
    {
        QTest::addColumn<QKeySequence>("key");
        QTest::newRow("Ctrl+Q") << QKeySequence(Qt::CTRL | Qt::Key_Q);
        for (const QKeySequence &key : QKeySequence::keyBindings(QKeySequence::Quit)) {
            if (key != QKeySequence(Qt::CTRL | Qt::Key_Q))
                QTest::newRow(qPrintable(key.toString())) << key;
        }
    }
    void quitKeysQuit()
    {
        QFETCH(QKeySequence, key);
        Menus m(true, QStringLiteral("quit"));
        QAction *quit = m.command(CommandActions::Command::Quit);
        QCOMPARE(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        // The spy only records the request.
        QSignalSpy asked(quit, &QAction::triggered);
        QMainWindow editor;
        m.menus.attach(editor.menuBar());
        editor.show();
        editor.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&editor));
        QTest::keySequence(&editor, key);
        // Exactly once: if two enabled actions of this window held the key, Qt would treat it as
        // ambiguous and trigger neither.
        QCOMPARE(asked.count(), 1);
    }

    void settingsShortcutOpensSettingsInUserMode()
    {
        Menus m(true, QStringLiteral("settings")); // no set, so no set's commands menu either
        QSignalSpy settingsAsked(m.command(CommandActions::Command::Settings), &QAction::triggered);
        QMainWindow editor;
        m.menus.attach(editor.menuBar());
        QAction *settings = actionNamed(editor.menuBar()->actions().first()->menu(), QStringLiteral("Settings"));
        // Compares pointers, so an entry with the same text but an action of its own would fail.
        QCOMPARE(settings, m.command(CommandActions::Command::Settings));
        editor.show();
        editor.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&editor));
        QTest::keyClick(&editor, Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(settingsAsked.count(), 1);
    }

    void fileMenuFollowsTheSelection()
    {
        Menus m(true, QStringLiteral("user"));
        QMenuBar bar;
        m.menus.attach(&bar);
        QCOMPARE(menuTexts(menuNamed(bar, QStringLiteral("&File"))),
                 (QStringList{QStringLiteral("No set selected yet"), QStringLiteral("---"),
                              QStringLiteral("Close Window")}));
        // Without a set, their keys do nothing.
        QVERIFY(!m.command(CommandActions::Command::SaveSet)->isEnabled());
        QVERIFY(!m.command(CommandActions::Command::LoadSet)->isEnabled());

        LoginSet set;
        // Qt reads a single "&" in an action's text as an access-key mark, so the name has to
        // appear as "Home && Away" in the entries below.
        set.name = QStringLiteral("Home & Away");
        m.store.setLoginSets({set});
        m.store.setSelectedSet(set);
        QMenu *file = menuNamed(bar, QStringLiteral("&File"));
        QCOMPARE(actionNamed(file, QStringLiteral("Load set into Home && Away…")),
                 m.command(CommandActions::Command::LoadSet));
        QVERIFY(actionNamed(file, QStringLiteral("Restore set Home && Away to")));
        QAction *save = actionNamed(file, QStringLiteral("Save set "));
        // The set is selected but has no login items yet; that alone keeps saving disabled, as the
        // next step shows by adding one.
        QVERIFY(!save->isEnabled());

        set.loginItems.append(LoginItem{});
        m.store.updateSet(set);
        // Menu and entry are looked up again after the store changes, since pointers from before
        // might belong to a menu that has been rebuilt.
        file = menuNamed(bar, QStringLiteral("&File"));
        save = actionNamed(file, QStringLiteral("Save set "));
        QVERIFY(save->isEnabled());
        save->trigger();
        // The request has gone from the entry through the command and the persistence manager to
        // the fake dialogs. trigger() emits before it returns, so no waiting is needed here or for
        // the flags below.
        QCOMPARE(m.dialogs.saveRequests().size(), 1);

        actionNamed(file, QStringLiteral("Import System Login Items"))->trigger();
        QVERIFY(m.flags.showImportAlert());
        actionNamed(file, QStringLiteral("Restore set"))->trigger();
        QVERIFY(m.flags.showRestoreAlert());
    }

    // Uninstall raises its flag; the introduction is the application's to show.
    void uninstallRaisesItsFlagAndIntroductionReachesTheApplication()
    {
        Menus m(true, QStringLiteral("flags"));
        QMenuBar bar;
        m.menus.attach(&bar);
        actionNamed(bar.actions().first()->menu(), QStringLiteral("Uninstall Velmora"))->trigger();
        QVERIFY(m.flags.showUninstallAlert());
        // Spies on the shared command while the Help entry is triggered, which ties the two
        // together.
        QSignalSpy intro(m.command(CommandActions::Command::ShowIntroduction), &QAction::triggered);
        actionNamed(menuNamed(bar, QStringLiteral("&Help")), QStringLiteral("Show Introduction"))->trigger();
        QCOMPARE(intro.count(), 1);
    }

    // Each command is one action wherever it shows: its text, shortcut and
    // state are the same in every menu.
    void menusShareTheCommands()
    {
        Menus m(true, QStringLiteral("shared"));
        QMenuBar bar;
        m.menus.attach(&bar);
        QMenu login;
        QWidget window;
        // Fills a second application menu, outside any bar, with a plain widget as the window that
        // receives the shortcuts.
        m.menus.fillApplicationMenu(&login, &window);
        QMenu *application = bar.actions().first()->menu();
        using Command = CommandActions::Command;
        for (Command command : {Command::About, Command::Settings, Command::CheckForUpdates, Command::Quit}) {
            QVERIFY(application->actions().contains(m.command(command)));
            QVERIFY(login.actions().contains(m.command(command)));
        }
        // Their shortcuts work in the window of the menu.
        for (Command command : {Command::About, Command::Settings, Command::Quit})
            QVERIFY(window.actions().contains(m.command(command)));
        // Rebuilt menus keep the same actions.
        LoginSet set;
        // Changing the sets is what prompts the rebuild. The menu is then fetched from the bar
        // again instead of through the earlier pointer.
        m.store.setLoginSets({set});
        QVERIFY(bar.actions().first()->menu()->actions().contains(m.command(Command::Quit)));
    }
};

// The moc include has to follow because the Q_OBJECT class is defined in this source file, not in
// a header.
VELMORA_TEST_MAIN(TestMenuCommands)
#include "tst_menucommands.moc"
