#include "EditorTestSupport.h"
#include "FifoFile.h"
#include "Heartbeat.h"
#include "StallingFileSystem.h"

#include <editor/ArgumentsSheet.h>
#include <editor/DetailView.h>
#include <editor/EditorView.h>
#include <editor/ItemActions.h>
#include <editor/ItemListModel.h>
#include <editor/ItemListView.h>
#include <editor/LockPopover.h>
#include <editor/SetListModel.h>
#include <editor/WeekdaySelector.h>

#include <core/DefaultsCoding.h>
#include <platform/FileWorkers.h>

#include <QAbstractScrollArea>
#include <core/JsonCoding.h>

#include <QAccessible>
#include <QAction>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QThreadPool>
#include <QToolButton>

using namespace DefaultsCoding;

namespace {

QStringList actionTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            texts.append(action->text());
    }
    return texts;
}

struct Editor
{
    EditorFixture f;
    EditorHooks hooks;
    std::unique_ptr<EditorView> view;

    explicit Editor(bool seenIntro = true)
    {
        f.defaults->setValue(EditorView::hasSeenIntroKey, seenIntro);
        hooks.alerts = &f.alerts;
    }

    ~Editor() { closeView(); }

    // Icon look-ups still running on worker threads end first: their
    // results are handed to the view's icon provider.
    void closeView()
    {
        if (view)
            view->hide(); // no more paints, so no new look-ups
        QThreadPool::globalInstance()->waitForDone();
        FileWorkers::pool()->waitForDone();
        QCoreApplication::processEvents();
        QThreadPool::globalInstance()->waitForDone();
        FileWorkers::pool()->waitForDone();
        view.reset();
    }

    EditorView &open()
    {
        view = std::make_unique<EditorView>(f.context(), hooks);
        view->resize(700, 600);
        view->show();
        return *view;
    }

    DetailView &detail() { return *view->detailView(); }
    ItemListModel &items() { return *detail().model(); }
    QStringList storedNames()
    {
        QStringList names;
        for (const LoginSet &set : f.store->loginSets())
            names.append(set.name);
        return names;
    }
};

} // namespace

// The Editor's main view (sidebar and detail host) and the set detail view.
class TestEditorView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstStartWithoutSets()
    {
        Editor e(false);
        EditorView &view = e.open();
        QVERIFY(e.f.flags.showIntro());
        QVERIFY(view.findChild<QWidget *>(QStringLiteral("noSetsView"))->isVisible());
        QCOMPARE(view.placeholderText(), QStringLiteral("Create your first set"));
        QVERIFY(!view.findChild<QToolButton *>(QStringLiteral("removeSetButton"))->isEnabled());

        Editor seen(true);
        seen.open();
        QVERIFY(!seen.f.flags.showIntro());
    }

    void introSheetIsPresentedThroughTheHook()
    {
        Editor e(false);
        int presented = 0;
        e.hooks.showIntroSheet = [&presented](QWidget *) { ++presented; };
        e.open();
        QCOMPARE(presented, 1);
        e.f.flags.setShowIntro(false);
        e.f.flags.setShowIntro(true); // "Show Introduction"
        QCOMPARE(presented, 2);
    }

    void clickingTheEmptyListAddsTheFirstSet()
    {
        Editor e;
        EditorView &view = e.open();
        QWidget *empty = view.findChild<QWidget *>(QStringLiteral("noSetsView"));
        QTest::mouseClick(empty, Qt::LeftButton);
        QCOMPARE(e.storedNames(), QStringList{QStringLiteral("Default_0")});
        QCOMPARE(view.selectedIndex(), std::optional<int>(0));
        QVERIFY(!empty->isVisible());
        QCOMPARE(e.detail().setId(), e.f.store->loginSets().first().id);
        QCOMPARE(e.f.store->selectedSet()->name, QStringLiteral("Default_0"));
        QCOMPARE(view.findChild<QStackedWidget *>(QStringLiteral("detailHost"))->currentWidget(), &e.detail());

        // Names follow the count and may repeat.
        view.addSet();
        view.setSelectedIndex(0);
        view.removeSelectedSet();
        view.addSet();
        QCOMPARE(e.storedNames(), (QStringList{QStringLiteral("Default_1"), QStringLiteral("Default_1")}));
    }

    void removingAnEmptySetDoesNotAsk()
    {
        Editor e;
        e.f.addSet(QStringLiteral("A"));
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        view.findChild<QToolButton *>(QStringLiteral("removeSetButton"))->click();
        QVERIFY(e.f.alerts.shown.isEmpty());
        QVERIFY(e.f.store->loginSets().isEmpty());
        QCOMPARE(view.selectedIndex(), std::optional<int>(0));
        QCOMPARE(view.placeholderText(), QStringLiteral("Create your first set"));
        QVERIFY(!view.findChild<QToolButton *>(QStringLiteral("removeSetButton"))->isEnabled());
    }

    // A set with items is deleted only after the user confirms; Cancel is
    // the answer Return and Escape give.
    void removingASetWithItemsAsksFirst()
    {
        Editor e;
        for (int i = 0; i < 4; ++i)
            e.f.addSet(QStringLiteral("S%1").arg(i), {makeItem(QStringLiteral("x%1").arg(i))});
        EditorView &view = e.open();
        view.setSelectedIndex(2);

        e.f.alerts.answers = {1};
        view.removeSelectedSet();
        QCOMPARE(e.f.alerts.shown.size(), 1);
        const AlertRequest alert = e.f.alerts.shown.last();
        QCOMPARE(alert.title, QStringLiteral("Are you sure you want to delete 'S2'?"));
        QCOMPARE(alert.message, QStringLiteral("There are items in this set \n(there is no undo)"));
        QCOMPARE(alert.buttons.size(), 2);
        QCOMPARE(alert.buttons.at(0).role, AlertButton::Role::Destructive);
        QCOMPARE(alert.buttons.at(1).role, AlertButton::Role::Cancel);
        for (const AlertButton &button : alert.buttons)
            QVERIFY(button.role != AlertButton::Role::Default);
        QCOMPARE(e.f.store->loginSets().size(), 4);

        e.f.alerts.answers = {0};
        view.removeSelectedSet();
        QCOMPARE(e.storedNames(), (QStringList{"S0", "S1", "S3"}));
        QCOMPARE(view.selectedIndex(), std::optional<int>(1));
        QCOMPARE(e.detail().setId(), e.f.store->loginSets().at(1).id);
        QCOMPARE(e.f.store->selectedSet()->name, QStringLiteral("S1"));

        view.setSelectedIndex(0);
        e.f.alerts.answers = {0};
        view.removeSelectedSet();
        QCOMPARE(view.selectedIndex(), std::optional<int>(0));
        QCOMPARE(e.f.store->selectedSet()->name, QStringLiteral("S1"));
    }

    // A confirmation answered later deletes what it asked about, and nothing
    // once the user has moved on to another set.
    void aLateAnswerDeletesOnlyWhatItAskedAbout()
    {
        struct LaterAlerts : AlertPresenter
        {
            int runModal(const AlertRequest &) override { return 1; }
            void present(const AlertRequest &, std::function<void(int)> done) override { pending.append(done); }
            QList<std::function<void(int)>> pending;
        } later;
        Editor e;
        e.hooks.alerts = &later;
        const QUuid s0 = e.f.addSet(QStringLiteral("S0"), {makeItem("a"), makeItem("b")});
        e.f.addSet(QStringLiteral("S1"), {makeItem("c")});
        EditorView &view = e.open();
        view.setSelectedIndex(0);

        e.detail().setSelectedIds({e.f.store->set(s0)->loginItems.at(0).id});
        e.detail().requestRemoveSelected();
        view.removeSelectedSet();
        QCOMPARE(later.pending.size(), 2);
        view.setSelectedIndex(1);
        for (const auto &answer : later.pending)
            answer(0);
        QCOMPARE(e.storedNames(), (QStringList{"S0", "S1"}));
        QCOMPARE(e.f.store->set(s0)->loginItems.size(), 2);
        QCOMPARE(e.f.store->loginSets().at(1).loginItems.size(), 1);

        later.pending.clear();
        view.removeSelectedSet();
        later.pending.takeFirst()(0);
        QCOMPARE(e.storedNames(), QStringList{"S0"});
    }

    // The lock popup applies its choice also when the window goes while it
    // is open (quit, window closed from elsewhere).
    void anOpenLockPopupIsAppliedWhenTheViewGoes()
    {
        Editor e;
        const QUuid a = e.f.addSet(QStringLiteral("A"));
        e.f.addSet(QStringLiteral("B"), {}, QStringLiteral("weekdays:1,2"));
        EditorView &view = e.open();
        view.openLockPopover(0);
        QVERIFY(view.lockPopover());
        view.lockPopover()->weekdaySelector()->dayButton(1)->click();
        e.closeView();
        QCOMPARE(e.f.store->set(a)->lockedTo, QStringLiteral("weekdays:1"));
        QCOMPARE(e.f.store->loginSets().at(1).lockedTo, QStringLiteral("weekdays:2"));
        QCOMPARE(e.f.storedSets()->first().lockedTo, QStringLiteral("weekdays:1")); // and saved
    }

    void navigationRequests()
    {
        Editor e;
        for (int i = 0; i < 3; ++i)
            e.f.addSet(QStringLiteral("S%1").arg(i));
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        e.f.store->setRequestedNavigationIndex(5);
        QCOMPARE(e.f.store->requestedNavigationIndex(), 5);
        QCOMPARE(view.selectedIndex(), std::optional<int>(0));
        e.f.store->setRequestedNavigationIndex(1);
        QCOMPARE(e.f.store->requestedNavigationIndex(), -1);
        QCOMPARE(view.selectedIndex(), std::optional<int>(1));
        QCOMPARE(e.f.store->selectedSet()->name, QStringLiteral("S1"));
    }

    void clearingTheSelectionClearsTheStoreSelection()
    {
        Editor e;
        e.f.addSet(QStringLiteral("A"));
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        QVERIFY(e.f.store->selectedSet());
        view.setList()->selectionModel()->clearSelection();
        QCOMPARE(view.selectedIndex(), std::nullopt);
        QVERIFY(!e.f.store->selectedSet());
        QCOMPARE(e.f.store->selectedIndex(), -1);
        QCOMPARE(view.placeholderText(), QStringLiteral("Select a set to see its details"));
    }

    void theStoredSelectionIsShownOnOpening()
    {
        Editor e;
        e.f.addSet(QStringLiteral("A"));
        e.f.addSet(QStringLiteral("B"));
        e.f.store->setSelectedSet(e.f.store->loginSets().at(1));
        EditorView &view = e.open();
        QCOMPARE(view.selectedIndex(), std::optional<int>(1));
        QCOMPARE(e.detail().setId(), e.f.store->loginSets().at(1).id);
    }

    // Edits are written shortly after they happen, and at once when the
    // view goes (the window closes, the application quits).
    void editsAreSavedShortlyAfterwards()
    {
        Editor e;
        e.f.addSet(QStringLiteral("A"));
        e.f.store->save();
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        const auto storedName = [&e] {
            const auto sets = e.f.storedSets();
            return sets && !sets->isEmpty() ? sets->first().name : QString();
        };
        QCOMPARE(storedName(), QStringLiteral("A"));
        view.setModel()->setData(view.setModel()->index(0), QStringLiteral("Renamed"));
        QVERIFY(view.isSavePending());
        QCOMPARE(storedName(), QStringLiteral("A"));
        QTRY_COMPARE(storedName(), QStringLiteral("Renamed"));

        view.setModel()->setData(view.setModel()->index(0), QStringLiteral("Last"));
        QVERIFY(view.isSavePending());
        e.closeView();
        QCOMPARE(storedName(), QStringLiteral("Last"));
    }

    // Showing another set saves what was edited, but never on the spot: the
    // write goes to the background save so the sidebar never stalls.
    void showingAnotherSetSavesInTheBackground()
    {
        Editor e;
        e.f.addSet(QStringLiteral("A"));
        e.f.addSet(QStringLiteral("B"));
        e.f.store->save();
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        QTRY_VERIFY(!view.isSavePending());
        const QUuid a = e.f.store->loginSets().at(0).id;
        {
            const QSignalBlocker quiet(e.f.store.get()); // an edit that scheduled no save of its own
            e.f.store->renameSet(a, QStringLiteral("Edited"));
        }
        view.setSelectedIndex(1);
        QCOMPARE(e.f.storedSets()->first().name, QStringLiteral("A"));
        QVERIFY(view.isSavePending());
        QTRY_COMPARE(e.f.storedSets()->first().name, QStringLiteral("Edited"));
    }

    void detailTexts()
    {
        Editor e;
        LoginItem a = makeItem("a");
        LoginItem b = makeItem("b", LoginItemKind::Document, QStringLiteral("/tmp/with%20space"));
        LoginItem c = makeItem("c");
        b.skip = true;
        c.skip = true;
        e.f.addSet(QStringLiteral("S"), {a, b, c});
        e.f.addSet(QStringLiteral("Empty"));
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        DetailView &d = e.detail();
        QCOMPARE(d.countText(), QStringLiteral("will start 1 process at the next login"));
        QCOMPARE(d.selectionText(), QStringLiteral("You can add/remove multiple Login Items at a time"));
        QVERIFY(!d.findChild<QToolButton *>(QStringLiteral("removeItemsButton"))->isEnabled());
        d.setSelectedIds({b.id});
        QCOMPARE(d.selectionText(), QStringLiteral("/tmp/with space"));
        QCOMPARE(e.f.state.selectedItemIDs(), QSet<QUuid>{b.id});
        d.setSelectedIds({a.id, c.id});
        QCOMPARE(d.selectionText(), QStringLiteral("2 of 3 selected"));
        QVERIFY(d.findChild<QToolButton *>(QStringLiteral("removeItemsButton"))->isEnabled());
        QVERIFY(d.hintText().contains(QStringLiteral("(drag to reorder)")));
        QVERIFY(d.commandAction(QStringLiteral("saveSetAction"))->isEnabled());
        QVERIFY(!d.commandAction(QStringLiteral("startupTimesAction"))->isEnabled());
        QCOMPARE(d.commandAction(QStringLiteral("loadSetAction"))->text(), QStringLiteral("Load set into S…"));

        view.setSelectedIndex(1);
        QCOMPARE(d.countText(), QStringLiteral("will start 0 processes at the next login"));
        QVERIFY(!d.commandAction(QStringLiteral("saveSetAction"))->isEnabled());
        e.f.store->renameSet(e.f.store->loginSets().at(1).id, QStringLiteral("Tom & Jerry"));
        d.commandsMenu()->aboutToShow();
        QCOMPARE(d.commandAction(QStringLiteral("restoreAction"))->text(),
                 QStringLiteral("Restore set Tom && Jerry to the System Login Items…"));
        QCOMPARE(d.findChild<QLabel *>(QStringLiteral("setTitle"))->text(), QStringLiteral("Tom & Jerry"));
    }

    void headerSwitchesTheOrder()
    {
        Editor e;
        e.f.addSet(QStringLiteral("S"), {makeItem("b10"), makeItem("B2"), makeItem("a")});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        DetailView &d = e.detail();
        QHeaderView *header = d.list()->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionPosition(0) + 10, header->height() / 2));
        QVERIFY(e.f.defaults->boolValue(DetailView::sortKey, false));
        QCOMPARE(e.items().index(0, 0).data().toString(), QStringLiteral("a"));
        QVERIFY(d.hintText().contains(QStringLiteral("(click Title for your own order)")));
        // Clicking the other columns sorts nothing.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionPosition(ItemListModel::DelayColumn) + 5, header->height() / 2));
        QVERIFY(e.items().sortAlphabetically());
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionPosition(0) + 10, header->height() / 2));
        QVERIFY(!e.f.defaults->boolValue(DetailView::sortKey, true));
        QCOMPARE(e.items().index(0, 0).data().toString(), QStringLiteral("b10"));
    }

    void theStoreSelectionFollowsTheShownSet()
    {
        Editor e;
        const QUuid a = e.f.addSet(QStringLiteral("A"), {makeItem("x")});
        e.f.addSet(QStringLiteral("B"));
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        QSignalSpy selected(e.f.store.get(), &LoginsStore::selectedSetChanged);
        // An item's own fields are no change of the set.
        e.items().stepDelay(0, true);
        QCOMPARE(selected.count(), 0);
        // Its name is.
        e.f.store->renameSet(a, QStringLiteral("A2"));
        QCOMPARE(selected.count(), 1);
        QCOMPARE(e.f.store->selectedSet()->name, QStringLiteral("A2"));
    }

    void showingAnotherSetSavesAndLoadsItsDurations()
    {
        Editor e;
        LoginItem x = makeItem("x");
        const QUuid a = e.f.addSet(QStringLiteral("A"), {x});
        e.f.addSet(QStringLiteral("B"));
        saveObject(*e.f.defaults, QList<StartupDelta>{{x.id, 12.5}}, startupDurationsKey(a));
        EditorView &view = e.open();
        view.setSelectedIndex(1);
        QVERIFY(e.detail().startupDeltas().isEmpty());
        e.f.store->renameSet(a, QStringLiteral("Edited"));
        view.setSelectedIndex(0);
        QCOMPARE(e.detail().startupDeltas().size(), 1);
        QVERIFY(e.detail().commandAction(QStringLiteral("startupTimesAction"))->isEnabled());
        const auto storedName = [&e] {
            const auto stored = e.f.storedSets();
            return stored && !stored->isEmpty() ? stored->first().name : QString();
        };
        QTRY_COMPARE(storedName(), QStringLiteral("Edited"));
    }

    void deletingItemsAsksFirst()
    {
        Editor e;
        LoginItem a = makeItem("a", LoginItemKind::UnixExecutable);
        LoginItem b = makeItem("b");
        e.f.addSet(QStringLiteral("S"), {a, b});
        saveObject(*e.f.defaults, UnixExec{QStringLiteral("-x"), true}, unixExecKey(a.id));
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        DetailView &d = e.detail();
        d.setSelectedIds({a.id});

        e.f.alerts.answers = {1};
        d.findChild<QToolButton *>(QStringLiteral("removeItemsButton"))->click();
        QCOMPARE(e.f.alerts.shown.last().title, QStringLiteral("Are you sure you want to delete this item?"));
        QCOMPARE(e.f.alerts.shown.last().buttons.at(1).role, AlertButton::Role::Cancel);
        QCOMPARE(e.items().rowCount(), 2);
        QCOMPARE(d.selectedIds(), QSet<QUuid>{a.id});

        d.list()->setFocus();
        d.setSelectedIds({a.id, b.id});
        e.f.alerts.answers = {0};
        QTest::keyClick(d.list(), Qt::Key_Delete);
        QCOMPARE(e.f.alerts.shown.last().title, QStringLiteral("Are you sure you want to delete 2 items?"));
        QCOMPARE(e.items().rowCount(), 0);
        QVERIFY(d.selectedIds().isEmpty());
        QVERIFY(!e.f.defaults->contains(unixExecKey(a.id)));
    }

    // Loading a set file keeps the set's id, name and lock and replaces its
    // items; the records of the replaced items go.
    void loadingASetFileReplacesTheItems()
    {
        Editor e;
        LoginItem old = makeItem("old", LoginItemKind::UnixExecutable);
        const QUuid setId = e.f.addSet(QStringLiteral("Mine"), {old}, QStringLiteral("weekdays:2"));
        saveObject(*e.f.defaults, UnixExec{QStringLiteral("-v"), false}, unixExecKey(old.id));
        saveObject(*e.f.defaults, QList<StartupDelta>{{old.id, 3}}, startupDurationsKey(setId));
        LoginSet file;
        file.name = QStringLiteral("Theirs");
        file.loginItems = {makeItem("new1"), makeItem("new2")};
        const QString path = velmora::test::TestHome::path() + QStringLiteral("/load.velmora");
        QVERIFY(e.f.persistence->writeToFile(file, path));

        EditorView &view = e.open();
        view.setSelectedIndex(0);
        e.detail().commandAction(QStringLiteral("loadSetAction"))->trigger();
        QVERIFY(e.f.dialogs.answerOpen({path}));
        // Read on a worker: the items change a moment later.
        QTRY_COMPARE(e.f.store->set(setId)->loginItems.size(), 2);
        const LoginSet loaded = *e.f.store->set(setId);
        QCOMPARE(loaded.name, QStringLiteral("Mine"));
        QCOMPARE(loaded.lockedTo, QStringLiteral("weekdays:2"));
        QCOMPARE(loaded.loginItems.size(), 2);
        QCOMPARE(loaded.loginItems.at(0).name, QStringLiteral("new1"));
        QVERIFY(!e.f.defaults->contains(unixExecKey(old.id)));
        QVERIFY(!e.f.defaults->contains(startupDurationsKey(setId)));
        QCOMPARE(e.items().rowCount(), 2);

        // A cancelled panel changes nothing.
        e.detail().commandAction(QStringLiteral("loadSetAction"))->trigger();
        QVERIFY(e.f.dialogs.answerOpen({}));
        QCOMPARE(e.f.store->set(setId)->loginItems.size(), 2);
    }

    void commandsRaiseFlagsAndCallHooks()
    {
        Editor e;
        QStringList opened;
        int quits = 0;
        e.hooks.openWindow = [&opened](const QString &id) { opened.append(id); };
        e.hooks.quit = [&quits] { ++quits; };
        e.f.addSet(QStringLiteral("S"), {makeItem("a")});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        DetailView &d = e.detail();
        d.commandAction(QStringLiteral("importAction"))->trigger();
        QVERIFY(e.f.flags.showImportAlert());
        d.commandAction(QStringLiteral("restoreAction"))->trigger();
        QVERIFY(e.f.flags.showRestoreAlert());
        d.commandAction(QStringLiteral("uninstallAction"))->trigger();
        QVERIFY(e.f.flags.showUninstallAlert());
        d.commandAction(QStringLiteral("introAction"))->trigger();
        QVERIFY(e.f.flags.showIntro());
        d.commandAction(QStringLiteral("aboutAction"))->trigger();
        d.commandAction(QStringLiteral("settingsAction"))->trigger();
        QCOMPARE(opened, (QStringList{"about", "settings"}));
        QCOMPARE(d.commandAction(QStringLiteral("settingsAction"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
        d.commandAction(QStringLiteral("quitAction"))->trigger();
        QCOMPARE(quits, 1);
        d.commandAction(QStringLiteral("saveSetAction"))->trigger();
        QCOMPARE(e.f.dialogs.saveRequests().size(), 1);
    }

    void keyboardStepsAndTogglesTheCurrentRow()
    {
        Editor e;
        LoginItem item = makeItem("doc", LoginItemKind::Document, {}, 32);
        const QUuid setId = e.f.addSet(QStringLiteral("S"), {item});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        ItemListView *list = e.detail().list();
        list->setFocus();
        list->setCurrentIndex(e.items().index(0, 0));
        QTest::keyClick(list, Qt::Key_Plus);
        QCOMPARE(e.f.store->item(setId, item.id)->delay, 35.0);
        QTest::keyClick(list, Qt::Key_Minus);
        QCOMPARE(e.f.store->item(setId, item.id)->delay, 30.0);
        QTest::keyClick(list, Qt::Key_Minus);
        QCOMPARE(e.f.store->item(setId, item.id)->delay, 29.0);
        QTest::keyClick(list, Qt::Key_N);
        QVERIFY(e.f.store->item(setId, item.id)->networkOnly);
    }

    void sidebarKeyboard()
    {
        Editor e;
        const QUuid a = e.f.addSet(QStringLiteral("S0"), {}, QStringLiteral("weekdays:1"));
        e.f.addSet(QStringLiteral("S1"), {}, QStringLiteral("weekdays:2"));
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        SidebarListView *list = view.setList();
        list->setFocus();
        list->setCurrentIndex(view.setModel()->index(0));

        QTest::keyClick(list, Qt::Key_L, Qt::ControlModifier);
        QVERIFY(view.lockPopover());
        QVERIFY(view.lockPopover()->isVisible());
        QTest::keyClick(view.lockPopover(), Qt::Key_Escape);
        QTRY_VERIFY(!view.lockPopover());
        QCOMPARE(e.f.store->set(a)->lockedTo, QStringLiteral("weekdays:1"));

        // Renaming writes every keystroke; the store's echo keeps the cursor.
        QTest::keyClick(list, Qt::Key_F2);
        auto *editor = list->findChild<QLineEdit *>(QStringLiteral("setNameEditor"));
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("Work"));
        QCOMPARE(e.f.store->set(a)->name, QStringLiteral("Work"));
        QTest::keyClick(editor, Qt::Key_Home);
        QTest::keyClicks(editor, QStringLiteral("My "));
        QCOMPARE(e.f.store->set(a)->name, QStringLiteral("My Work"));
        QCOMPARE(editor->cursorPosition(), 3);
    }

    void mouseOnTheRowControls()
    {
        Editor e;
        LoginItem item = makeItem("doc", LoginItemKind::Document, {}, 55);
        const QUuid setId = e.f.addSet(QStringLiteral("S"), {item});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        ItemListView *list = e.detail().list();
        const QRect delayCell = list->visualRect(e.items().index(0, ItemListModel::DelayColumn));
        const QRect stepper = ItemRowDelegate::stepperRect(delayCell);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(stepper.center().x(), stepper.top() + 2));
        QCOMPARE(e.f.store->item(setId, item.id)->delay, 60.0);
        QCOMPARE(e.items().index(0, ItemListModel::DelayColumn).data().toString(), QStringLiteral("1 min"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(stepper.center().x(), stepper.bottom() - 2));
        QCOMPARE(e.f.store->item(setId, item.id)->delay, 55.0);

        const QRect network = list->visualRect(e.items().index(0, ItemListModel::NetworkColumn));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, network.center());
        QVERIFY(e.f.store->item(setId, item.id)->networkOnly);
    }

    // A set whose items sit on a share that stalls every look-up, beside a
    // document that is a FIFO and an application whose icon is one: the
    // Editor paints, hovers and refreshes its rows without ever waiting.
    void stalledShareAndFifosNeverHoldTheEditor()
    {
        const QString reason = velmora::test::StallingFileSystem::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        Editor e; // gone last: the share is unmounted first, freeing its workers
        velmora::test::StallingFileSystem share;
        QVERIFY2(share.mount(std::chrono::milliseconds(5000)), qPrintable(share.why()));
        const QString home = velmora::test::TestHome::path();
        velmora::test::FifoFile document(home + QStringLiteral("/editor-fifo/report.txt"));
        velmora::test::FifoFile icon(home + QStringLiteral("/editor-fifo/icon.png"));
        QVERIFY(document.isMade() && icon.isMade());
        const QString entry = home + QStringLiteral("/editor-fifo/pipe.desktop");
        QFile entryFile(entry);
        QVERIFY(entryFile.open(QIODevice::WriteOnly));
        entryFile.write("[Desktop Entry]\nType=Application\nName=Pipe\nExec=true\nIcon=" + icon.path().toUtf8() + "\n");
        entryFile.close();

        const QList<LoginItem> items = {
            makeItem("remote app", LoginItemKind::Application, share.path(QStringLiteral("apps/tool.desktop"))),
            makeItem("remote folder", LoginItemKind::Folder, share.path(QStringLiteral("projects"))),
            makeItem("remote script", LoginItemKind::Script, share.path(QStringLiteral("bin/sync.sh"))),
            makeItem("remote doc", LoginItemKind::Document, share.path(QStringLiteral("docs/report.txt"))),
            makeItem("fifo doc", LoginItemKind::Document, document.path()),
            makeItem("fifo icon", LoginItemKind::Application, entry),
        };
        e.f.addSet(QStringLiteral("Share"), items);
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        ItemListView *list = e.detail().list();

        velmora::test::Heartbeat heartbeat;
        heartbeat.start();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 3500) {
            list->viewport()->repaint();
            for (int row = 0; row < e.items().rowCount(); ++row) {
                const QModelIndex title = e.items().index(row, ItemListModel::TitleColumn);
                title.data(Qt::ToolTipRole);
                title.data(Qt::DecorationRole);
                title.data(ItemListModel::MissingOnDiskRole);
                e.items().flags(title);
            }
            e.items().refreshRunningStates();
            QTest::qWait(50);
        }
        heartbeat.stop();
        QVERIFY2(heartbeat.longestGap() < 250, qPrintable(QString::number(heartbeat.longestGap())));
        // What is not known is not shown as missing; the local entry is found.
        for (int row = 0; row < 4; ++row)
            QVERIFY(!e.items().index(row, 0).data(ItemListModel::MissingOnDiskRole).toBool());
        QVERIFY(e.items().flags(e.items().index(5, 0)) & Qt::ItemIsEditable);
    }

    void doubleEntryIsRemovedOnlyAfterYes()
    {
        Editor e;
        LoginItem item = makeItem("tool", LoginItemKind::UnixExecutable);
        e.f.addSet(QStringLiteral("S"), {item});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        e.f.bridge->setSystemItemPaths({item.path});
        QVERIFY(e.items().isAlreadyIn(item.id));
        e.f.alerts.answers = {1};
        e.detail().actions()->askRemoveFromSystem(item);
        const AlertRequest alert = e.f.alerts.shown.last();
        QCOMPARE(alert.title, QStringLiteral("System Login items"));
        QCOMPARE(alert.message, QStringLiteral("Double entry: remove 'tool' from the System Login Items?"));
        QCOMPARE(alert.buttons.at(1).role, AlertButton::Role::Cancel);
        QVERIFY(e.items().isAlreadyIn(item.id));
    }

    void rowMenus_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("folder") << int(LoginItemKind::Folder) << "Docs" << QStringList{"Skip Docs at login"};
        QTest::newRow("document") << int(LoginItemKind::Document) << "report.final.pdf"
                                  << QStringList{"Open report", "Skip report.final.pdf at login"};
        QTest::newRow("hidden file") << int(LoginItemKind::Unknown) << ".profile"
                                     << QStringList{"Open profile", "Skip .profile at login"};
        QTest::newRow("application") << int(LoginItemKind::Application) << "Mail & Calendar"
                                     << QStringList{"Start Mail && Calendar", "Show Mail && Calendar in File Manager",
                                                    "Skip Mail && Calendar at login"};
        QTest::newRow("volume") << int(LoginItemKind::Volume) << "share" << QStringList{"Mount share", "Skip share at login"};
        QTest::newRow("web link") << int(LoginItemKind::Url) << "site"
                                  << QStringList{"Open site in browser", "Skip site at login"};
        QTest::newRow("script") << int(LoginItemKind::Script) << "run.sh" << QStringList{"Run run.sh", "Skip run.sh at login"};
        QTest::newRow("executable") << int(LoginItemKind::UnixExecutable) << "tool"
                                    << QStringList{"Execute tool", "Execute tool in Terminal", "Edit arguments…",
                                                   "Use Terminal at launch", "Show tool in File Manager",
                                                   "Skip tool at login"};
    }

    void rowMenus()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(QStringList, entries);
        Editor e;
        const QUuid setId = e.f.addSet(QStringLiteral("S"), {makeItem(name, LoginItemKind(kind))});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        ItemActions *actions = e.detail().actions();
        std::unique_ptr<QMenu> menu(actions->buildMenu(0, nullptr));
        QCOMPARE(actionTexts(menu.get()), entries);

        // The last entry toggles skip, and the next menu says so.
        menu->actions().last()->trigger();
        QVERIFY(e.f.store->set(setId)->loginItems.first().skip);
        std::unique_ptr<QMenu> next(actions->buildMenu(0, nullptr));
        QVERIFY(actionTexts(next.get()).last().startsWith(QStringLiteral("Execute ")));

        // A double entry offers its removal first.
        e.f.bridge->setSystemItemPaths({e.f.store->set(setId)->loginItems.first().path});
        std::unique_ptr<QMenu> withRemoval(actions->buildMenu(0, nullptr));
        QVERIFY(actionTexts(withRemoval.get()).first().startsWith(QStringLiteral("Remove ")));
    }

    void argumentsSheetSavesOnlyOnSave()
    {
        EditorFixture f;
        LoginItem exe = makeItem("tool", LoginItemKind::UnixExecutable);
        const QString key = unixExecKey(exe.id);
        {
            ArgumentsSheet sheet(exe, f.defaults.get());
            QCOMPARE(sheet.argumentsField()->text(), QString());
            QTest::keyClicks(sheet.argumentsField(), QStringLiteral("escape me"));
            sheet.findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
            QVERIFY(!f.defaults->contains(key));
        }
        saveObject(f.defaults.get() ? *f.defaults : *f.defaults, UnixExec{QStringLiteral("-a"), false}, key);
        {
            ArgumentsSheet sheet(exe, f.defaults.get());
            sheet.show();
            QCOMPARE(sheet.argumentsField()->text(), QStringLiteral("-a"));
            sheet.argumentsField()->setText(QStringLiteral("  -b  c "));
            QTest::keyClick(sheet.argumentsField(), Qt::Key_Return);
            const auto stored = loadObject<UnixExec>(*f.defaults, key);
            QCOMPARE(stored->args, QStringLiteral("  -b  c ")); // exactly as typed
            QVERIFY(!stored->runInApp);                          // as found
        }
        {
            ArgumentsSheet sheet(exe, f.defaults.get());
            sheet.argumentsField()->clear();
            sheet.findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
            QCOMPARE(loadObject<UnixExec>(*f.defaults, key)->args, QString());
        }
        QCOMPARE(ArgumentsSheet(exe, f.defaults.get()).findChild<QLabel *>(QStringLiteral("argumentsTitle"))->text(),
                 QStringLiteral("Arguments for 'tool'"));
    }

    void controlsAreNamedForScreenReaders()
    {
        Editor e;
        e.f.addSet(QStringLiteral("S"), {makeItem("a")});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        const QList<QPair<QString, QString>> named{
            {QStringLiteral("addSetButton"), QStringLiteral("Add a new Set")},
            {QStringLiteral("removeSetButton"), QStringLiteral("Remove the selected set")},
            {QStringLiteral("setList"), QStringLiteral("Login Sets")},
            {QStringLiteral("itemList"), QStringLiteral("Login Items")},
            {QStringLiteral("addItemsButton"), QStringLiteral("Add items")},
            {QStringLiteral("removeItemsButton"), QStringLiteral("Remove selected items")},
            {QStringLiteral("commandsMenuButton"), QStringLiteral("Commands")},
        };
        for (const auto &[object, name] : named) {
            QWidget *widget = view.findChild<QWidget *>(object);
            QVERIFY2(widget, qPrintable(object));
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(iface);
            QCOMPARE(iface->text(QAccessible::Name), name);
        }
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(e.detail().list());
        QCOMPARE(list->role(), QAccessible::Tree);
        QVERIFY(list->childCount() > 0);
        QAccessibleInterface *sets = QAccessible::queryAccessibleInterface(view.setList());
        QCOMPARE(sets->role(), QAccessible::List);
        QCOMPARE(sets->child(0)->text(QAccessible::Name), QStringLiteral("S"));

        // Every control a user can reach tells a screen reader what it is.
        for (QWidget *widget : view.findChildren<QWidget *>()) {
            if (!widget->isVisible() || widget->focusPolicy() == Qt::NoFocus)
                continue;
            if (qobject_cast<QAbstractScrollArea *>(widget->parentWidget()))
                continue; // a list's own viewport
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(iface);
            QVERIFY2(!iface->text(QAccessible::Name).trimmed().isEmpty(),
                     qPrintable(widget->objectName() + QLatin1Char(' ') + widget->metaObject()->className()));
        }
    }
};

VELMORA_TEST_MAIN(TestEditorView)
#include "tst_editorview.moc"
