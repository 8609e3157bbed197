/*
 * Exercises the tray icon and its menu: the entries shown, the labels under held modifier keys,
 * what a click on a set leads to, and when the icon appears. Each test builds a Fixture, which
 * joins a MenuBarExtra to its own settings, store and clock and writes the requests it emits into
 * a list of strings. Tests then trigger entries or call setButtonAction and compare that list, so
 * both the requests and their order are checked. Held keys, the passing of time and the presence
 * of a tray are supplied by the test, which keeps the results independent of the desktop.
 */
#include <core/AppState.h>
#include <core/LoginsStore.h>
#include <app/MenuBarExtra.h>
#include <support/TestHome.h>
#include <platform/UserDefaults.h>
#include <platform/fake/VirtualClock.h>

#include <editor/CommandActions.h>

#include <QAction>
#include <QActionGroup>
#include <QPainter>
#include <widgets/ReadableColor.h>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

#include <chrono>
#include <support/ClockedStore.h>

using namespace std::chrono_literals;
using velmora::test::TestHome;

namespace {

// Holds the objects a tray menu needs and records what it asks for. The lambdas capture this, so a
// Fixture has to stay where it was built.
struct Fixture
{
    // Without a settings file each Fixture gets a fresh name, tray-1.conf, tray-2.conf and so on,
    // so nothing stored by one test shows up in the next. A given path is used as it is, which
    // lets a test choose one that cannot be written.
    explicit Fixture(int setCount, const QString &settingsFile = {})
        : defaults(!settingsFile.isEmpty() ? settingsFile : TestHome::path() + QStringLiteral("/tray-%1.conf").arg(++counter))
        , store(defaults)
    {
        QList<LoginSet> sets;
        for (int i = 0; i < setCount; ++i) {
            LoginSet set;
            set.name = QStringLiteral("Set %1").arg(i);
            sets.append(set);
        }
        store.setLoginSets(sets);
        tray = std::make_unique<MenuBarExtra>(&appState, &store, &defaults, &clock, &commands);
        // The tray asks this function for the held keys, so a test sets them by assigning to
        // modifiers.
        tray->setModifierSource([this] { return modifiers; });
        // With the tray as context the connections end together with it, before the members used
        // by the lambdas are destroyed.
        QObject *context = tray.get();
        QObject::connect(tray.get(), &MenuBarExtra::editorRequested, context, [this] { calls << QStringLiteral("editor"); });
        QObject::connect(tray.get(), &MenuBarExtra::closeEditorRequested, context,
                         [this] { calls << QStringLiteral("close editor"); });
        QObject::connect(tray.get(), &MenuBarExtra::activationRequested, context,
                         [this] { calls << QStringLiteral("activate"); });
        QObject::connect(tray.get(), &MenuBarExtra::setRequested, context,
                         [this](int index) { calls << QStringLiteral("show set %1").arg(index); });
        // Reads the stored key at the moment the signal arrives, not afterwards. If the session's
        // end were requested before the set was stored, the recorded text would have nothing after
        // "forced=".
        QObject::connect(tray.get(), &MenuBarExtra::sessionEndRequested, context,
                         [this](MenuBarExtra::SessionEnd end, const QUuid &setId) {
                             calls << QStringLiteral("%1 forced=%2")
                                          .arg(end == MenuBarExtra::SessionEnd::LogOut ? QStringLiteral("logOut")
                                                                                       : QStringLiteral("restart"),
                                               defaults.stringValue(QStringLiteral("_forcedSetKey")));
                             QCOMPARE(uuidText(setId), defaults.stringValue(QStringLiteral("_forcedSetKey")));
                         });
        QObject::connect(tray.get(), &MenuBarExtra::forcedSetNotStored, context,
                         [this](const QString &setName, MenuBarExtra::SessionEnd end) {
                             calls << QStringLiteral("not stored %1 %2")
                                          .arg(setName, end == MenuBarExtra::SessionEnd::LogOut ? QStringLiteral("logOut")
                                                                                                : QStringLiteral("restart"));
                         });
        // Settings and Quit are shared commands and not signals of the tray, so they are recorded
        // by their object names, for example "settingsAction".
        for (CommandActions::Command command : {CommandActions::Command::Settings, CommandActions::Command::Quit}) {
            QAction *action = commands.action(command);
            QObject::connect(action, &QAction::triggered, context, [this, action] { calls << action->objectName(); });
        }
    }

    // The menu in order, with separators as "---", so that a single list comparison covers texts,
    // grouping and order. Submenu contents are not included.
    QStringList texts() const
    {
        QStringList result;
        const QList<QAction *> actions = tray->menu()->actions();
        for (QAction *a : actions)
            result << (a->isSeparator() ? QStringLiteral("---") : a->text());
        return result;
    }

    // Finds a top level entry by its exact text, modifier suffix and doubled ampersands included.
    // It returns null if there is none, so callers that use the result directly rely on the entry
    // being there.
    QAction *action(const QString &text) const
    {
        const QList<QAction *> actions = tray->menu()->actions();
        for (QAction *a : actions) {
            if (a->text() == text)
                return a;
        }
        return nullptr;
    }

    static inline int counter = 0;
    // The order of these members matters. The store is constructed from defaults, commands takes
    // the store's address, and the tray, which points to all of them, comes last so that it is
    // destroyed first.
    UserDefaults defaults;
    velmora::test::RealClockStore store;
    CommandActions commands{&store, nullptr, nullptr};
    AppState appState;
    VirtualClock clock;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QStringList calls;
    std::unique_ptr<MenuBarExtra> tray;
};

} // namespace

class TestMenuBarExtra : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fewerThanTwoSetsShowNoSetItems()
    {
        Fixture f(1);
        QCOMPARE(f.texts(), (QStringList{QStringLiteral("Open Editor"), QStringLiteral("Settings…"),
                                         QStringLiteral("---"), QStringLiteral("Quit Velmora")}));
        // The first entry changes with the application's state alone; the test does not ask for a
        // rebuild.
        f.appState.setEditorWindowOpen(true);
        QCOMPARE(f.texts().first(), QStringLiteral("Close Editor"));
    }

    // Entries are looked up again after each change of state, because the first one is found under
    // a different text once the editor is open. The expected list shows that each trigger led to
    // one request, in the order given.
    void entriesAskTheApplication()
    {
        Fixture f(1);
        f.action(QStringLiteral("Open Editor"))->trigger();
        f.appState.setEditorWindowOpen(true);
        f.action(QStringLiteral("Close Editor"))->trigger();
        f.action(QStringLiteral("Settings…"))->trigger();
        f.action(QStringLiteral("Quit Velmora"))->trigger();
        QCOMPARE(f.calls, (QStringList{QStringLiteral("editor"), QStringLiteral("close editor"),
                                       QStringLiteral("settingsAction"), QStringLiteral("quitAction")}));
        // The application's own commands, with the keys the Editor knows.
        QCOMPARE(f.action(QStringLiteral("Settings…")), f.commands.action(CommandActions::Command::Settings));
        QCOMPARE(f.action(QStringLiteral("Settings…"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
        // Whatever the theme's key scheme puts first (or leaves out).
        QCOMPARE(f.action(QStringLiteral("Quit Velmora"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        QCOMPARE(f.action(QStringLiteral("Close Editor"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
        // The platform may define several keys for closing a window. Ctrl+W has to come first, as
        // the one shown, but the others must work as well.
        for (const QKeySequence &key : QKeySequence::keyBindings(QKeySequence::Close))
            QVERIFY(f.action(QStringLiteral("Close Editor"))->shortcuts().contains(key));
    }

    // The menu for one set has 4 entries, the one for two sets has 11. The sets sit at indexes 4
    // and 5, with the submenu right after them at 6.
    void twoSetsAddHintsAndOneItemPerSet()
    {
        Fixture f(2);
        const QStringList texts = f.texts();
        QCOMPARE(texts.size(), 11);
        QCOMPARE(texts.at(4), QStringLiteral("Set 0"));
        QCOMPARE(texts.at(5), QStringLiteral("Set 1"));
        QCOMPARE(texts.at(6), QStringLiteral("Log Out or Restart with a Set"));
    }

    // The selected set is marked among the sets, and the mark follows the
    // selection.
    void theSelectedSetIsMarked()
    {
        Fixture f(3);
        // Collects every checked set entry instead of testing just the expected one, so an old
        // mark left behind shows up as a second name. The renamed set still begins with "Set " and
        // is therefore still looked at.
        const auto marked = [&f] {
            QStringList names;
            for (QAction *action : f.tray->menu()->actions()) {
                if (action->text().startsWith(QLatin1String("Set ")) && action->isCheckable() && action->isChecked())
                    names.append(action->text());
            }
            return names;
        };
        f.store.setSelectedSet(f.store.loginSets().at(1));
        QCOMPARE(marked(), QStringList{QStringLiteral("Set 1")});
        // Shown as a choice of one: a radio mark.
        QAction *one = f.action(QStringLiteral("Set 1"));
        QVERIFY(one->actionGroup() && one->actionGroup()->isExclusive());
        f.store.setSelectedSet(f.store.loginSets().at(2));
        QCOMPARE(marked(), QStringList{QStringLiteral("Set 2")});
        // Rebuilt (a set renamed), still marked.
        LoginSet set = f.store.loginSets().at(0);
        // Renames a set other than the selected one, so the mark on "Set 2" has to be restored by
        // the rebuild and is not set by a new selection.
        set.name = QStringLiteral("Set 0 renamed");
        f.store.updateSet(set);
        QCOMPARE(marked(), QStringList{QStringLiteral("Set 2")});
        // Drawn so: the row of the selected set differs from the others by
        // its mark alone.
        QMenu *menu = f.tray->menu();
        // The menu must be on screen before it is grabbed, so that the row positions and the
        // drawing are the final ones.
        menu->popup(QPoint(0, 0));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        const QImage shot = menu->grab().toImage();
        const QRect checkedRow = menu->actionGeometry(f.action(QStringLiteral("Set 2")));
        const QRect plainRow = menu->actionGeometry(f.action(QStringLiteral("Set 1")));
        // The mark's place: the left part of the row, before the text.
        const QRect markArea(0, 0, checkedRow.height(), checkedRow.height());
        QVERIFY(shot.copy(checkedRow).copy(markArea) != shot.copy(plainRow).copy(markArea));
        menu->hide();
    }

    // The tray icon stands out (3:1) on light and on dark panels, at the
    // sizes trays draw it.
    void theTrayIconStandsOutOnAnyPanel_data()
    {
        QTest::addColumn<QColor>("panel");
        QTest::addColumn<int>("size");
        // Four sizes on five panel colours give 20 rows. The grey panel is the hard one, as
        // neither a light nor a dark shape alone has much contrast to spare on it.
        for (const int size : {16, 22, 24, 32}) {
            QTest::addRow("light panel, %d px", size) << QColor(0xf6, 0xf5, 0xf4) << size;
            QTest::addRow("white panel, %d px", size) << QColor(Qt::white) << size;
            QTest::addRow("dark panel, %d px", size) << QColor(0x24, 0x24, 0x24) << size;
            QTest::addRow("black panel, %d px", size) << QColor(Qt::black) << size;
            QTest::addRow("grey panel, %d px", size) << QColor(0x80, 0x80, 0x80) << size;
        }
    }
    void theTrayIconStandsOutOnAnyPanel()
    {
        QFETCH(QColor, panel);
        QFETCH(int, size);
        const QIcon icon = MenuBarExtra::trayIcon();
        QVERIFY(!icon.isNull());
        // The image is opaque and filled with the panel's colour first, so transparent and half
        // transparent parts of the icon come out as they would on a real panel.
        QImage shot(size, size, QImage::Format_RGB32);
        shot.fill(panel);
        {
            // The inner block ends the painter before the pixels are read.
            QPainter painter(&shot);
            icon.paint(&painter, shot.rect());
        }
        // The icon's drawn pixels, and those of them that stand out.
        qsizetype drawn = 0;
        qsizetype standing = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const QColor pixel = shot.pixelColor(x, y);
                // A pixel that kept the panel's exact colour was not touched by the icon. The
                // drawn count appears only in the failure message, where it tells a small icon
                // from a pale one.
                if (pixel == panel)
                    continue;
                ++drawn;
                if (ReadableColor::contrast(pixel, panel) >= 3.0)
                    ++standing;
            }
        }
        // A shape, not a speck nor a thin line: an eighth of the square
        // stands out.
        QVERIFY2(standing * 8 >= qsizetype(size) * size,
                 qPrintable(QStringLiteral("%1 of %2 pixels stand out (%3 drawn)").arg(standing).arg(size * size).arg(drawn)));
    }

    // Where the desktop keeps Alt, or the click with it, to itself, the same
    // commands need no held key.
    void theSubmenuEndsTheSessionWithoutAModifier_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("sessionEnd");
        // The set is called R&D; the doubled ampersand is how a menu text shows one literal &.
        QTest::newRow("log out") << QStringLiteral("Log Out and Run 'R&&D'") << QStringLiteral("logOut");
        QTest::newRow("restart") << QStringLiteral("Restart and Run 'R&&D'") << QStringLiteral("restart");
    }
    void theSubmenuEndsTheSessionWithoutAModifier()
    {
        QFETCH(QString, item);
        QFETCH(QString, sessionEnd);
        Fixture f(2);
        LoginSet set = f.store.loginSets().at(1);
        set.name = QStringLiteral("R&D");
        f.store.updateSet(set);
        // Looked up after the rename, because changing a set rebuilds the menu and an entry
        // fetched earlier might no longer exist.
        QAction *submenu = f.action(QStringLiteral("Log Out or Restart with a Set"));
        QVERIFY(submenu && submenu->menu());
        QAction *command = nullptr;
        for (QAction *action : submenu->menu()->actions()) {
            if (action->text() == item)
                command = action;
        }
        QVERIFY2(command, qPrintable(item));
        command->trigger();
        // The only request recorded is the session's end with this set's identifier, although
        // f.modifiers was never set. The submenu entry carries the choice by itself.
        QCOMPARE(f.calls, QStringList{sessionEnd + QStringLiteral(" forced=") + uuidText(set.id)});

        // Rebuilt with the sets: one set, no submenu.
        f.store.setLoginSets({set});
        QVERIFY(!f.action(QStringLiteral("Log Out or Restart with a Set")));
    }

    // Alt or Ctrl pressed while the menu is open: the menu stays, and the set
    // items say what a click does now.
    void modifierKeysInTheOpenMenu_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifier");
        QTest::addColumn<QString>("label");
        QTest::newRow("alt") << int(Qt::Key_Alt) << int(Qt::AltModifier) << QStringLiteral("Set 1 (Log Out)");
        QTest::newRow("ctrl") << int(Qt::Key_Control) << int(Qt::ControlModifier) << QStringLiteral("Set 1 (Restart)");
    }
    void modifierKeysInTheOpenMenu()
    {
        QFETCH(int, key);
        QFETCH(int, modifier);
        QFETCH(QString, label);
        Fixture f(2);
        QMenu *menu = f.tray->menu();
        menu->popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        // The events go straight to the menu while f.modifiers stays empty, so the new label has
        // to come from the key event. The release carries no modifier, which must bring the plain
        // label back.
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifier(modifier));
        QApplication::sendEvent(menu, &press);
        QVERIFY(menu->isVisible());
        QVERIFY2(f.action(label), qPrintable(f.texts().join(u'|')));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(menu, &release);
        QVERIFY(menu->isVisible());
        QVERIFY(f.action(QStringLiteral("Set 1")));
        menu->hide();
    }

    void labelsFollowTheModifiers_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("label");
        QTest::newRow("none") << int(Qt::NoModifier) << QStringLiteral("Work");
        QTest::newRow("alt") << int(Qt::AltModifier) << QStringLiteral("Work (Log Out)");
        QTest::newRow("ctrl") << int(Qt::ControlModifier) << QStringLiteral("Work (Restart)");
        // With both keys held, Alt wins and the click would log out.
        QTest::newRow("both") << int(Qt::AltModifier | Qt::ControlModifier) << QStringLiteral("Work (Log Out)");
    }
    void labelsFollowTheModifiers()
    {
        QFETCH(int, modifiers);
        QFETCH(QString, label);
        QCOMPARE(MenuBarExtra::setLabel(QStringLiteral("Work"), Qt::KeyboardModifiers(modifiers)), label);
    }

    // Emits the menu's show and hide signals by hand, so no window is needed, and calls
    // pollModifiers directly instead of waiting for its turn.
    void pollRunsOnlyWhileSetsAreShown()
    {
        Fixture f(2);
        Q_EMIT f.tray->menu()->aboutToShow();
        QVERIFY(f.tray->isPollingModifiers());
        f.modifiers = Qt::ControlModifier;
        f.tray->pollModifiers();
        QVERIFY(f.action(QStringLiteral("Set 1 (Restart)")));
        // Ctrl still counts as held here, yet hiding must restore the plain label; otherwise the
        // menu would open next time with "(Restart)" from the last use.
        Q_EMIT f.tray->menu()->aboutToHide();
        QVERIFY(!f.tray->isPollingModifiers());
        QVERIFY(f.action(QStringLiteral("Set 1")));

        // With one set there are no set entries to relabel, so polling never starts.
        Fixture one(1);
        Q_EMIT one.tray->menu()->aboutToShow();
        QVERIFY(!one.tray->isPollingModifiers());
    }

    void modifierClickForcesTheSetBeforeAnythingQuits_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("sessionEnd");
        QTest::newRow("alt logs out") << int(Qt::AltModifier) << QStringLiteral("logOut");
        QTest::newRow("ctrl restarts") << int(Qt::ControlModifier) << QStringLiteral("restart");
    }
    // The session's end is asked for once the forced set is stored.
    void modifierClickForcesTheSetBeforeAnythingQuits()
    {
        QFETCH(int, modifiers);
        QFETCH(QString, sessionEnd);
        Fixture f(2);
        const LoginSet set = f.store.loginSets().at(1);
        f.modifiers = Qt::KeyboardModifiers(modifiers);
        // Stands for a click on the set's entry with the key held. The recorded text holds the
        // identifier read when the request arrived, which proves that storing came first.
        f.tray->setButtonAction(set);
        QCOMPARE(f.calls, QStringList{sessionEnd + QStringLiteral(" forced=") + uuidText(set.id)});
        QCOMPARE(f.store.selectedIndex(), -1); // the Editor's selection is left alone
    }

    // A choice that cannot be written ends no session: the next login would
    // run another set than the one asked for.
    void aChoiceThatCannotBeStoredEndsNoSession_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("told");
        QTest::newRow("log out") << int(Qt::AltModifier) << QStringLiteral("not stored Set 1 logOut");
        QTest::newRow("restart") << int(Qt::ControlModifier) << QStringLiteral("not stored Set 1 restart");
    }
    void aChoiceThatCannotBeStoredEndsNoSession()
    {
        QFETCH(int, modifiers);
        QFETCH(QString, told);
        // The settings file's folder is a regular file: no write can succeed,
        // whoever runs the test.
        const QString notAFolder = TestHome::path() + QStringLiteral("/not-a-folder-") + QString::fromLatin1(QTest::currentDataTag());
        QFile blocker(notAFolder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The path treats the regular file as a folder, so the settings can be read as empty but
        // never saved.
        Fixture f(2, notAFolder + QStringLiteral("/velmora.conf"));
        f.modifiers = Qt::KeyboardModifiers(modifiers);
        f.tray->setButtonAction(f.store.loginSets().at(1));
        // One entry only: the user is told which set and which action failed, and no request to
        // end the session goes out beside it.
        QCOMPARE(f.calls, QStringList{told});
        // Nor is it written later, with a session that did not end.
        QVERIFY(!f.defaults.contains(QStringLiteral("_forcedSetKey")));
    }

    void aForcedSetWaitsForTheLoginItWasChosenFor()
    {
        // A log-out that did not happen leaves the choice for the next login,
        // however late it comes.
        Fixture f(2);
        f.modifiers = Qt::AltModifier;
        f.tray->setButtonAction(f.store.loginSets().at(0));
        // A whole day passes on the clock, so a choice that expired after some time would be gone
        // by the next comparison.
        f.clock.advance(std::chrono::hours(24));
        QCOMPARE(f.defaults.stringValue(QStringLiteral("_forcedSetKey")), uuidText(f.store.loginSets().at(0).id));
        // A start by the user keeps it while its set exists.
        QVERIFY(!MenuBarExtra::dropForcedSetOfNoSet(&f.defaults, f.store.loginSets()));
        QVERIFY(f.defaults.contains(QStringLiteral("_forcedSetKey")));

        // A newer choice replaces it.
        f.tray->setButtonAction(f.store.loginSets().at(1));
        QCOMPARE(f.defaults.stringValue(QStringLiteral("_forcedSetKey")), uuidText(f.store.loginSets().at(1).id));

        // Once no set has that identifier, it goes.
        QList<LoginSet> remaining = f.store.loginSets();
        // Works on a copy of the list, without the set at index 1 that was chosen last. The first
        // call then finds no owner for the identifier, removes the key and returns true; the
        // second has nothing left to remove and returns false.
        remaining.removeAt(1);
        QVERIFY(MenuBarExtra::dropForcedSetOfNoSet(&f.defaults, remaining));
        QVERIFY(!f.defaults.contains(QStringLiteral("_forcedSetKey")));
        QVERIFY(!MenuBarExtra::dropForcedSetOfNoSet(&f.defaults, remaining));
    }

    // Without a held key a click ends no session. With the editor closed the set becomes the
    // selected one and the editor is requested; with it open, the editor is told which set to show
    // and then brought to the front, in that order.
    void plainClickShowsTheSetInTheEditor()
    {
        Fixture f(3);
        const LoginSet set = f.store.loginSets().at(2);
        f.tray->setButtonAction(set);
        QCOMPARE(f.store.selectedIndex(), 2);
        QCOMPARE(f.calls, QStringList{QStringLiteral("editor")});

        // Emptied so that the next comparison covers the second click alone.
        f.calls.clear();
        f.appState.setEditorWindowOpen(true);
        f.tray->setButtonAction(f.store.loginSets().at(1));
        QCOMPARE(f.calls, (QStringList{QStringLiteral("show set 1"), QStringLiteral("activate")}));
        QVERIFY(!f.defaults.contains(QStringLiteral("_forcedSetKey")));
    }

    // At login the panel often starts after Velmora: the icon waits for its
    // tray, and is made at once when one comes, or for whatever tray there
    // is once the wait is over.
    void theIconWaitsForATrayThatComesLater_data()
    {
        QTest::addColumn<bool>("trayComes");
        QTest::newRow("a tray comes") << true;
        QTest::newRow("none comes") << false;
    }
    void theIconWaitsForATrayThatComesLater()
    {
        QFETCH(bool, trayComes);
        Fixture f(2);
        // The probe answers for the desktop and says that no tray is there, so
        // setIconVisible(true) has to wait instead of showing the icon.
        f.tray->setTrayHostProbe([] { return false; });
        f.tray->setIconVisible(true);
        QVERIFY(!f.tray->isIconVisible());
        QVERIFY(!f.tray->isTrayAvailable());
        // Stops one second short of the limit. In the row without a tray, the single second added
        // below is then exactly what ends the wait.
        f.clock.advance(std::chrono::seconds(MenuBarExtra::trayWaitSeconds - 1));
        QVERIFY(!f.tray->isIconVisible());
        if (trayComes)
            f.tray->trayHostAppeared();
        else
            f.clock.advance(1s);
        QVERIFY(f.tray->isIconVisible());
        // Turned off and on again, it does not wait a second time.
        f.tray->setIconVisible(false);
        QVERIFY(!f.tray->isIconVisible());
        f.tray->setIconVisible(true);
        QVERIFY(f.tray->isIconVisible());
    }

    // The clock is not advanced here, so the icon must appear within the call itself.
    void aTrayThereAtOnceShowsTheIconAtOnce()
    {
        Fixture f(2);
        f.tray->setTrayHostProbe([] { return true; });
        f.tray->setIconVisible(true);
        QVERIFY(f.tray->isIconVisible());
    }

    // An unescaped "R&D" would be drawn as "RD" with the D underlined. The lookup by "R&&D" fails
    // unless the rebuilt entry has the ampersand doubled.
    void setNamesAreNotMnemonics()
    {
        Fixture f(2);
        LoginSet set = f.store.loginSets().at(0);
        set.name = QStringLiteral("R&D");
        f.store.updateSet(set);
        f.tray->rebuild();
        QVERIFY(f.action(QStringLiteral("R&&D")));
    }
};

VELMORA_TEST_MAIN(TestMenuBarExtra)
#include "tst_menubarextra.moc"
