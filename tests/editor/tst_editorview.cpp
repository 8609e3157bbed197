/*
 * Drives the editor window for sets of login items through Qt Test, checking what the window
 * shows, what the store holds and what reaches the disk. A typical test fills the store of an
 * Editor, calls open(), picks a set with setSelectedIndex() and then acts through keys, clicks,
 * menus or model calls. The filling comes first because the view reads settings, sets and services
 * as it is built and shown. Drawing is checked by recording the paint calls of one cell or by
 * grabbing pixels and measuring their contrast. Worker look-ups and delayed saves finish later, so
 * tests wait for them with the QTRY macros, and closeView() drains the workers before the view
 * goes.
 */
#include "EditorTestSupport.h"
#include <support/TabWalk.h>
#include <core/Settings.h>
#include <support/ThemePalettes.h>
#include <support/FifoFile.h>
#include <support/Heartbeat.h>
#include <support/FileWorkersIdle.h>
#include <support/StallingFileSystem.h>
#include "PaintRecorder.h"

#include <editor/ArgumentsSheet.h>
#include <editor/CommandActions.h>
#include <editor/DelayPicker.h>
#include <editor/DetailView.h>
#include <editor/EditorView.h>
#include <editor/ItemActions.h>
#include <editor/ItemListModel.h>
#include <editor/ItemListView.h>
#include <editor/ItemSortProxy.h>
#include <editor/LockPopover.h>
#include <editor/SetListModel.h>
#include <editor/WeekdaySelector.h>
#include <widgets/ElidedLabel.h>

#include <core/DefaultsCoding.h>
#include <core/ItemRecords.h>
#include <platform/FileWorkers.h>
#include <platform/MountTable.h>
#include <core/system/SoftwareUpdater.h>
#include <core/system/UpdateDelegate.h>
#include <core/system/UpdaterModel.h>
#include <editor/EditorIcons.h>
#include <engine/RunServices.h>
#include <platform/XdgPaths.h>
#include <platform/fake/FakeUpdateFeed.h>

#include <QAbstractScrollArea>
#include <algorithm>
#include <cmath>
#include <QDir>
#include <QFileInfo>
#include <core/JsonCoding.h>

#include <QAccessible>
#include <QContextMenuEvent>
#include <QPointer>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTimer>
#include <QStyleFactory>
#include <QMimeData>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QThreadPool>
#include <QToolBar>
#include <QToolButton>

#include <cmath>

using namespace DefaultsCoding;

namespace {

// Skips separators so that the result compares directly with a list of expected labels. The texts
// come back raw, with an ampersand still doubled: an item named "Mail & Calendar" gives "Start
// Mail && Calendar".
QStringList actionTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            texts.append(action->text());
    }
    return texts;
}

// Compares the raw action text exactly and returns the first match, so a name holding an ampersand
// has to be asked for with it doubled. Null means there is no such entry, which lets a test check
// for the entry as well as fetch it.
QAction *actionNamed(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// The options a view hands its delegate for one of its cells.
QStyleOptionViewItem cellOption(QAbstractItemView *view, const QModelIndex &index, QStyle::State extra = {})
{
    QStyleOptionViewItem option;
    // Takes palette, font and state from the viewport, since that is the widget the rows are drawn
    // on. The state reflects the window at this moment, so the lines below settle the parts a test
    // must not depend on.
    option.initFrom(view->viewport());
    option.widget = view;
    option.rect = view->visualRect(index);
    // Enabled and active are forced, so the cell is drawn the same whether or not the test's
    // window has the focus at that moment.
    option.state |= QStyle::State_Enabled | QStyle::State_Active;
    // initFrom() notes the pointer when it happens to rest over the viewport. Clearing that flag
    // before the extra state is added means a cell counts as hovered when the test asks for it,
    // and not because of where the pointer was left.
    option.state &= ~QStyle::State_MouseOver;
    option.state |= extra;
    return option;
}

// What the view's delegate draws for one cell.
PaintRecords paintCell(QAbstractItemView *view, const QModelIndex &index, QStyle::State extra = {})
{
    // The device is as large as the viewport because visualRect() gives the cell in viewport
    // coordinates. A recorded picture can therefore be compared directly with a rectangle taken
    // from the view.
    RecordingPaintDevice device(view->viewport()->size());
    {
        // The painter lives in a block of its own: its destructor ends the painting before the
        // records are read from the device's engine.
        QPainter painter(&device);
        view->itemDelegateForIndex(index)->paint(&painter, cellOption(view, index, extra), index);
    }
    return device.engine().recorded;
}

// Reads the rotation of a transform in degrees, from -180 to 180. A quarter turn has m11 = 0 and
// m12 = 1, so atan2(1, 0) gives 90. A uniform scale multiplies both terms alike and drops out of
// the result.
double turnOf(const QTransform &transform)
{
    return std::atan2(transform.m12(), transform.m11()) * 180 / M_PI;
}

// One strong red pixel is enough for true, so a mostly transparent icon with a thin red symbol
// counts. Pixels at half opacity or less are passed over, which keeps faint edges from deciding.
// Pure red (255, 0, 0) passes, while an orange such as (255, 140, 0) fails on its green part.
bool isRed(const QIcon &icon)
{
    const QImage image = icon.pixmap(18, 18).toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 128 && c.red() > 200 && c.green() < 90 && c.blue() < 90)
                return true;
        }
    }
    return false;
}

// Writes a program below the test's home folder, creating the folders on the way and replacing an
// earlier file of that name. An empty string is returned when the file cannot be opened, otherwise
// the absolute path to use as an item's path.
QString writeExecutable(const QString &relative, const QByteArray &text)
{
    const QString path = velmora::test::TestHome::path() + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(text);
    // Closed before the path is handed out, because Linux refuses to execute a file that is still
    // open for writing.
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Volumes whose state the test sets; mounts and unmounts are noted.
struct FakeVolumes : VolumeService
{
    // The names that count as mounted. Tests may assign the list directly to stage a state, and
    // the mount and unmount calls below keep it up to date. The two request lists record what was
    // asked for, in order, and are not shortened here.
    QStringList mounted;
    QStringList mountRequests;
    QStringList unmountRequests;

    // Answers straight from the list without suspending, so the caller has its result as soon as
    // it awaits the task.
    QCoro::Task<bool> isVolumeMounted(QString volumeName) override { co_return mounted.contains(volumeName); }
    QCoro::Task<MountResult> mountVolume(QString address, double) override
    {
        mountRequests.append(address);
        mounted.append(QUrl(address).path().section(QLatin1Char('/'), -1));
        co_return MountResult{true, {}};
    }
    QCoro::Task<> unmountVolume(QString volumeName) override
    {
        unmountRequests.append(volumeName);
        // An unmount of a name that is not mounted changes nothing here but is still noted above,
        // so a test sees the request either way.
        mounted.removeAll(volumeName);
        co_return;
    }
};

// Bundles the store, the commands and the window for one test. Members go in reverse order of
// declaration, so the fixture that the commands and the view were built from outlives them both.
// Filling the fixture is possible from construction on, while the view and its accessors need
// open() first.
struct Editor
{
    EditorFixture f;
    CommandActions commands{f.store.get(), &f.flags, f.persistence.get()};
    // Handed to the view by open(), so a test that wants its own presenter has to assign it before
    // that call. The presenter must outlive the view. By default it is the fixture's, which gives
    // queued answers and keeps the requests it was shown.
    AlertPresenter *alerts = &f.alerts;
    int introRequests = 0;
    std::unique_ptr<EditorView> view;

    // The setting is written before any view exists, because the view decides about the
    // introduction when it is first shown. The default is true, so tests on other subjects do not
    // start with a request for it.
    explicit Editor(bool seenIntro = true) { f.defaults->setValue(QString(Settings::hasSeenIntro.key), seenIntro); }

    // Runs before the members are destroyed, so the drain in closeView() still has a complete
    // fixture behind it. Tests that already closed the view pass through without harm, as a null
    // view is neither hidden nor reset again.
    ~Editor() { closeView(); }

    // Icon look-ups still running on worker threads end first: their
    // results are handed to the view's icon provider.
    void closeView()
    {
        if (view)
            view->hide(); // no more paints, so no new look-ups
        // Results that workers have posted to the GUI thread are delivered by processEvents()
        // while the view still exists. The second drain catches look-ups that this delivery may
        // have started. Resetting the view first would leave those results with nothing to receive
        // them.
        if (VELMORA_FILE_WORKERS_END()) {
            QCoreApplication::processEvents();
            VELMORA_FILE_WORKERS_END();
        }
        view.reset();
    }

    // Builds and shows the window from the fixture as it stands now. The reference stays good
    // until closeView() or another open(). No set is chosen here: the window shows whatever
    // selection the store already has, so most tests call setSelectedIndex() next.
    EditorView &open()
    {
        view = std::make_unique<EditorView>(f.services(nullptr, alerts), &commands);
        // Connected before show(), since the request for the introduction comes with the first
        // showing and would otherwise be missed. The view is also the context object, so the
        // connection ends with it.
        QObject::connect(view.get(), &EditorView::introductionRequested, view.get(), [this] { ++introRequests; });
        view->resize(700, 600);
        view->show();
        return *view;
    }

    // Usable after open() and until closeView(), as it goes through the view. The next two
    // accessors number rows differently: items() counts in stored order, rows() in the order on
    // screen. An index from one must not be used with the other while the list is sorted by name.
    DetailView &detail() { return *view->detailView(); }
    ItemListModel &items() { return *detail().model(); } // stored order
    ItemSortProxy &rows() { return *detail().sortProxy(); } // the rows as the list shows them
    // Reads the store at each call and keeps order and repeated names, so one comparison covers
    // the number of sets, their order and their naming.
    QStringList storedNames()
    {
        QStringList names;
        for (const LoginSet &set : f.store->loginSets())
            names.append(set.name);
        return names;
    }
};

// WCAG contrast ratio of two colours.
double contrast(const QColor &a, const QColor &b)
{
    // Relative luminance: each channel is first freed of its sRGB curve, with a straight line for
    // very dark values, then weighted so that green counts most and blue least. White gives 1 and
    // black gives 0. The alpha channel plays no part, so callers pass colours as they appear on an
    // opaque background.
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Equal colours
    // give 1, and black on white gives (1 + 0.05) / (0 + 0.05) = 21. That is why the pixel
    // searches below start from 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Sum of the differences in red, green and blue, from 0 for the same colour to 765 for black
// against white. (200, 30, 30) against (190, 45, 35) gives 10 + 15 + 5 = 30. It is used to accept
// text pixels that smoothing has shifted a little.
int distance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

} // namespace

// The Editor's main view (sidebar and detail host) and the set detail view.
class TestEditorView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Two editors without sets differ in the stored flag alone: the unseen one asks for the
    // introduction, the seen one does not. The count can be read straight after open(), because
    // the request is made during show().
    void firstStartWithoutSets()
    {
        Editor e(false);
        EditorView &view = e.open();
        QCOMPARE(e.introRequests, 1);
        QVERIFY(view.findChild<QWidget *>(QStringLiteral("noSetsView"))->isVisible());
        QCOMPARE(view.placeholderText(), QStringLiteral("Create your first set"));
        QVERIFY(!view.findChild<QToolButton *>(QStringLiteral("removeSetButton"))->isEnabled());

        Editor seen(true);
        seen.open();
        QCOMPARE(seen.introRequests, 0);
    }

    // The first showing asks for the introduction, once: showing the
    // Editor again, or with a set, does not.
    void introductionIsRequestedAtTheFirstShowing()
    {
        Editor e(false);
        EditorView &view = e.open();
        QCOMPARE(e.introRequests, 1);
        view.hide();
        view.show();
        QCOMPARE(e.introRequests, 1);

        // The flag still says the introduction was not seen. A set that exists before the first
        // showing is enough to suppress the request.
        Editor withSet(false);
        withSet.f.addSet(QStringLiteral("S"));
        withSet.open();
        QCOMPARE(withSet.introRequests, 0);
    }

    // Clicking the placeholder runs the whole path of adding a set: it is stored, chosen in the
    // sidebar, made the store's selected set and shown in the detail host in place of the
    // placeholder.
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
        // After the second set the names are Default_0 and Default_1. Removing the first leaves
        // one set, so the next addition is again numbered 1, and the list holds Default_1 twice.
        // Sets are told apart by their id, not by their name.
        view.setSelectedIndex(0);
        view.removeSelectedSet();
        view.addSet();
        QCOMPARE(e.storedNames(), (QStringList{QStringLiteral("Default_1"), QStringLiteral("Default_1")}));
    }

    // An empty set has nothing to lose, so the button deletes it at once and no alert is recorded.
    void removingAnEmptySetDoesNotAsk()
    {
        Editor e;
        e.f.addSet(QStringLiteral("A"));
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        view.findChild<QToolButton *>(QStringLiteral("removeSetButton"))->click();
        QVERIFY(e.f.alerts.shown.isEmpty());
        QVERIFY(e.f.store->loginSets().isEmpty());
        // The view's index stays at 0 although no set is left. A valid index is therefore no proof
        // that a set exists; the placeholder text and the disabled button show that the list is
        // empty.
        QCOMPARE(view.selectedIndex(), std::optional<int>(0));
        QCOMPARE(view.placeholderText(), QStringLiteral("Create your first set"));
        QVERIFY(!view.findChild<QToolButton *>(QStringLiteral("removeSetButton"))->isEnabled());
    }

    // A set with items is deleted only after the user confirms; Cancel is
    // the answer Return and Escape give.
    void removingASetWithItemsAsksFirst()
    {
        Editor e;
        // Each set gets one item, because a set without items would be deleted without a question.
        for (int i = 0; i < 4; ++i)
            e.f.addSet(QStringLiteral("S%1").arg(i), {makeItem(QStringLiteral("x%1").arg(i))});
        EditorView &view = e.open();
        view.setSelectedIndex(2);

        // The fixture's presenter gives these answers to the questions that follow, so the answer
        // has to be queued before the action that asks.
        e.f.alerts.answers = {AlertAnswer::Cancel};
        view.removeSelectedSet();
        QCOMPARE(e.f.alerts.shown.size(), 1);
        const AlertRequest alert = e.f.alerts.shown.last();
        QCOMPARE(alert.title, QStringLiteral("Are you sure you want to delete 'S2'?"));
        QCOMPARE(alert.message, QStringLiteral("There are items in this set \n(there is no undo)"));
        QCOMPARE(alert.buttons.size(), 2);
        QCOMPARE(alert.buttons.at(0).role, AlertButton::Role::Destructive);
        QCOMPARE(alert.buttons.at(1).role, AlertButton::Role::Cancel);
        // With no button in the default role, Return cannot confirm the deletion by accident.
        for (const AlertButton &button : alert.buttons)
            QVERIFY(button.role != AlertButton::Role::Default);
        QCOMPARE(e.f.store->loginSets().size(), 4);

        e.f.alerts.answers = {AlertAnswer::Delete};
        view.removeSelectedSet();
        QCOMPARE(e.storedNames(), (QStringList{"S0", "S1", "S3"}));
        // After a removal the selection goes to the set above: index 2 of four was removed, so
        // index 1 is chosen. For the first set there is none above, so index 0 stays and now means
        // the set that followed, as the second removal below checks.
        QCOMPARE(view.selectedIndex(), std::optional<int>(1));
        QCOMPARE(e.detail().setId(), e.f.store->loginSets().at(1).id);
        QCOMPARE(e.f.store->selectedSet()->name, QStringLiteral("S1"));

        view.setSelectedIndex(0);
        e.f.alerts.answers = {AlertAnswer::Delete};
        view.removeSelectedSet();
        QCOMPARE(view.selectedIndex(), std::optional<int>(0));
        QCOMPARE(e.f.store->selectedSet()->name, QStringLiteral("S1"));
    }

    // The same moves are run with both key combinations. The modifiers travel as an int in the
    // data table and are turned back into flags in the test.
    void setsMoveFromTheKeyboard_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Alt") << int(Qt::AltModifier);
        QTest::newRow("Ctrl+Shift") << int(Qt::ControlModifier | Qt::ShiftModifier);
    }
    void setsMoveFromTheKeyboard()
    {
        QFETCH(int, modifiers);
        const auto mods = Qt::KeyboardModifiers(modifiers);
        Editor e;
        for (const char *name : {"A", "B", "C"})
            e.f.addSet(QString::fromLatin1(name));
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        auto *list = view.findChild<QListView *>(QStringLiteral("setList"));
        QVERIFY(list);
        list->setFocus();
        // The chosen set travels with its row: A goes from index 0 to 1 and then to 2, and the
        // selection follows it, so repeated presses keep moving the same set.
        QTest::keyClick(list, Qt::Key_Down, mods);
        QCOMPARE(e.storedNames(), (QStringList{"B", "A", "C"}));
        QCOMPARE(view.selectedIndex(), std::optional<int>(1));
        QTest::keyClick(list, Qt::Key_Down, mods);
        QCOMPARE(e.storedNames(), (QStringList{"B", "C", "A"}));
        QCOMPARE(e.f.store->selectedSet()->name, QStringLiteral("A"));
        // Past the end nothing moves.
        QTest::keyClick(list, Qt::Key_Down, mods);
        QCOMPARE(e.storedNames(), (QStringList{"B", "C", "A"}));
        // A stands last, so two presses bring it to the front. The third has nowhere to go and
        // must leave both order and selection alone.
        QTest::keyClick(list, Qt::Key_Up, mods);
        QTest::keyClick(list, Qt::Key_Up, mods);
        QTest::keyClick(list, Qt::Key_Up, mods);
        QCOMPARE(e.storedNames(), (QStringList{"A", "B", "C"}));
        QCOMPARE(view.selectedIndex(), std::optional<int>(0));
        // Plain arrows still only choose.
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(e.storedNames(), (QStringList{"A", "B", "C"}));
        QCOMPARE(view.selectedIndex(), std::optional<int>(1));
    }

    // Covers moves of a single row and of a block, the two ends of the list, and the sorted view,
    // where moving is switched off. The expected order is read from the store after each key, not
    // from the rows on screen.
    void itemsMoveFromTheKeyboard()
    {
        Editor e;
        LoginItem a = makeItem("a");
        LoginItem b = makeItem("b");
        LoginItem c = makeItem("c");
        LoginItem d = makeItem("d");
        const QUuid set = e.f.addSet(QStringLiteral("S"), {a, b, c, d});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        DetailView &detail = e.detail();
        // Looks the set up again at each call, so the names reflect the store after the last key
        // press and not a copy taken earlier.
        const auto order = [&] {
            QStringList names;
            const std::optional<LoginSet> stored = e.f.store->set(set);
            for (const LoginItem &item : stored->loginItems)
                names << item.name;
            return names;
        };
        detail.list()->setFocus();
        detail.list()->setCurrentIndex(e.rows().index(1, 0)); // b
        QTest::keyClick(detail.list(), Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(order(), (QStringList{"b", "a", "c", "d"}));
        QCOMPARE(detail.selectedIds(), QSet<QUuid>{b.id});
        QTest::keyClick(detail.list(), Qt::Key_Up, Qt::AltModifier); // already first
        QCOMPARE(order(), (QStringList{"b", "a", "c", "d"}));
        // Several rows move as one block, and keep moving.
        detail.setSelectedIds({b.id, a.id});
        // The block b, a fills rows 0 and 1 and changes places with c below it, keeping its inner
        // order: b a c d becomes c b a d. The next press takes it past d, and a further one finds
        // it at the end.
        QTest::keyClick(detail.list(), Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(order(), (QStringList{"c", "b", "a", "d"}));
        QTest::keyClick(detail.list(), Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(order(), (QStringList{"c", "d", "b", "a"}));
        QTest::keyClick(detail.list(), Qt::Key_Down, Qt::AltModifier); // already last
        QCOMPARE(order(), (QStringList{"c", "d", "b", "a"}));
        QCOMPARE(detail.selectedIds(), (QSet<QUuid>{a.id, b.id}));
        // In name order the start order is not what shows: nothing moves.
        e.rows().setSortAlphabetically(true);
        // c is already first in the stored order, so this press could not move it anyway. The
        // check with b further down is the telling one, since b stands third there and has room
        // both ways.
        detail.setSelectedIds({c.id});
        QTest::keyClick(detail.list(), Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(order(), (QStringList{"c", "d", "b", "a"}));
        // Not even rows that have room to move in the start order.
        detail.setSelectedIds({b.id});
        QTest::keyClick(detail.list(), Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(order(), (QStringList{"c", "d", "b", "a"}));
        QTest::keyClick(detail.list(), Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(order(), (QStringList{"c", "d", "b", "a"}));
        // Back in the own order they do.
        e.rows().setSortAlphabetically(false);
        // Switching the order back keeps the selection by item, not by row number. One press then
        // takes b past d, from c d b a to c b d a, and the current row follows it to 1.
        QCOMPARE(detail.selectedIds(), QSet<QUuid>{b.id});
        QTest::keyClick(detail.list(), Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(order(), (QStringList{"c", "b", "d", "a"}));
        QCOMPARE(detail.list()->currentIndex().row(), 1);
    }

    // A confirmation answered later deletes what it asked about, and nothing
    // once the user has moved on to another set.
    void aLateAnswerDeletesOnlyWhatItAskedAbout()
    {
        // Keeps the answers' callbacks instead of calling them, so the test decides when the user
        // replies. It is declared before the Editor and so outlives the view that holds a pointer
        // to it.
        struct LaterAlerts : AlertPresenter
        {
            AlertAnswer runModal(const AlertRequest &) override { return AlertAnswer::Cancel; }
            void present(const AlertRequest &, std::function<void(AlertAnswer)> done) override { pending.append(done); }
            QList<std::function<void(AlertAnswer)>> pending;
        } later;
        Editor e;
        // Has to happen before open(), which passes the presenter on to the view.
        e.alerts = &later;
        const QUuid s0 = e.f.addSet(QStringLiteral("S0"), {makeItem("a"), makeItem("b")});
        e.f.addSet(QStringLiteral("S1"), {makeItem("c")});
        EditorView &view = e.open();
        view.setSelectedIndex(0);

        // Two questions are left open for S0, one about its first item and one about the set
        // itself. Both are answered with Delete after S1 has been shown, and neither may touch S0
        // or be carried over to S1.
        e.detail().setSelectedIds({e.f.store->set(s0)->loginItems.at(0).id});
        e.detail().requestRemoveSelected();
        view.removeSelectedSet();
        QCOMPARE(later.pending.size(), 2);
        view.setSelectedIndex(1);
        for (const auto &answer : later.pending)
            answer(AlertAnswer::Delete);
        QCOMPARE(e.storedNames(), (QStringList{"S0", "S1"}));
        QCOMPARE(e.f.store->set(s0)->loginItems.size(), 2);
        QCOMPARE(e.f.store->loginSets().at(1).loginItems.size(), 1);

        // The counterpart: the question is about S1 and is answered while S1 is still shown, so
        // this time the set goes. It shows that the late answers above were refused because of the
        // change of set and not because they came through a callback.
        later.pending.clear();
        view.removeSelectedSet();
        // The callback is taken out of the list before it is called, so the list is already
        // consistent if answering were to present another question.
        later.pending.takeFirst()(AlertAnswer::Delete);
        QCOMPARE(e.storedNames(), QStringList{"S0"});
    }

    // The lock popup applies its choice also when the window goes while it
    // is open (quit, window closed from elsewhere).
    void anOpenLockPopupIsAppliedWhenTheViewGoes()
    {
        // B is locked to days 1 and 2 at the start. Day 1 is chosen for A in the popup, and the
        // view is closed without closing the popup first.
        Editor e;
        const QUuid a = e.f.addSet(QStringLiteral("A"));
        e.f.addSet(QStringLiteral("B"), {}, QStringLiteral("weekdays:1,2"));
        EditorView &view = e.open();
        view.openLockPopover(0);
        QVERIFY(view.lockPopover());
        view.lockPopover()->weekdaySelector()->dayButton(1)->click();
        e.closeView();
        QCOMPARE(e.f.store->set(a)->lockedTo, QStringLiteral("weekdays:1"));
        // A weekday belongs to one set at a time: giving day 1 to A takes it away from B, whose
        // lock shrinks from "weekdays:1,2" to "weekdays:2".
        QCOMPARE(e.f.store->loginSets().at(1).lockedTo, QStringLiteral("weekdays:2"));
        // Reads the sets back as they were saved. Before there is anything to read it gives an
        // empty string, so the waiting comparison keeps trying instead of reaching into an empty
        // list.
        const auto storedLock = [&e] {
            const auto sets = e.f.storedSets();
            return sets && !sets->isEmpty() ? sets->first().lockedTo : QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(storedLock(), QStringLiteral("weekdays:1"), 30000); // and saved
    }

    // Requests for a set that does not exist, past the end or negative, leave the current choice
    // as it is. A valid one moves both the sidebar and the store's selection.
    void navigationRequests()
    {
        Editor e;
        for (int i = 0; i < 3; ++i)
            e.f.addSet(QStringLiteral("S%1").arg(i));
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        view.showSet(5);
        QCOMPARE(view.selectedIndex(), std::optional<int>(0));
        view.showSet(-1);
        QCOMPARE(view.selectedIndex(), std::optional<int>(0));
        view.showSet(1);
        QCOMPARE(view.selectedIndex(), std::optional<int>(1));
        QCOMPARE(e.f.store->selectedSet()->name, QStringLiteral("S1"));
    }

    // Both sides need their own notion of no selection: the view reports an empty optional, the
    // store a null set and index -1. The placeholder then asks for a choice instead of offering to
    // create a first set, because sets do exist.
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

    // A click on the empty part of the sidebar leaves no set selected: the
    // Delete key then has nothing to delete, as the disabled − says.
    void deleteWithNoSetSelectedDoesNothing()
    {
        Editor e;
        e.f.addSet(QStringLiteral("A"), {makeItem(QStringLiteral("a"))});
        e.f.addSet(QStringLiteral("B"), {makeItem(QStringLiteral("b"))});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        QWidget *sidebar = view.setList()->viewport();
        // A point close to the lower edge lies below the two rows, so the click hits the empty
        // part of the list and clears the selection.
        QTest::mouseClick(sidebar, Qt::LeftButton, {}, QPoint(sidebar->width() / 2, sidebar->height() - 4));
        QCOMPARE(view.selectedIndex(), std::nullopt);
        QVERIFY(!view.findChild<QToolButton *>(QStringLiteral("removeSetButton"))->isEnabled());

        // Delete is queued as the answer on purpose. Should a question be asked after all, it
        // would be confirmed and the set would vanish, so the test cannot pass merely because
        // nobody answered.
        e.f.alerts.answers = {AlertAnswer::Delete};
        QTest::keyClick(view.setList(), Qt::Key_Delete);
        view.removeSelectedSet();
        QVERIFY(e.f.alerts.shown.isEmpty());
        QCOMPARE(e.storedNames(), (QStringList{"A", "B"}));
    }

    // The selection is made in the store before the view exists. Opening has to take it up in both
    // the sidebar and the detail view without a call to setSelectedIndex().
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

    // Edits made in the view are saved by the store a moment later; the
    // view has no save of its own, and an edit made just before it goes
    // still reaches the disk.
    void editsInTheViewAreSavedByTheStore()
    {
        Editor e;
        e.f.addSet(QStringLiteral("A"));
        // Puts the name "A" on disk as the starting point, so that the later reads can tell an
        // edit that is merely pending from one that was saved.
        e.f.store->save();
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        const auto storedName = [&e] {
            const auto sets = e.f.storedSets();
            return sets && !sets->isEmpty() ? sets->first().name : QString();
        };
        QCOMPARE(storedName(), QStringLiteral("A"));
        view.setModel()->setData(view.setModel()->index(0), QStringLiteral("Renamed"));
        // An edit through the model reaches the store at once but the disk later: the pending flag
        // is set while the file still has the old name. The wait that follows sees it change.
        QVERIFY(e.f.store->hasPendingSave());
        QCOMPARE(storedName(), QStringLiteral("A"));
        QTRY_COMPARE_WITH_TIMEOUT(storedName(), QStringLiteral("Renamed"), 30000);

        // This edit is still waiting to be saved when the view is closed. The store belongs to the
        // fixture and lives on, so the pending save must complete without the view.
        view.setModel()->setData(view.setModel()->index(0), QStringLiteral("Last"));
        QVERIFY(e.f.store->hasPendingSave());
        e.closeView();
        QTRY_COMPARE_WITH_TIMEOUT(storedName(), QStringLiteral("Last"), 30000);
    }

    // Showing another set makes it the selected one at the next start; it
    // is saved a moment later, never on the spot, so the sidebar never
    // stalls on the disk.
    void showingAnotherSetIsSavedInTheBackground()
    {
        Editor e;
        e.f.addSet(QStringLiteral("A"));
        e.f.addSet(QStringLiteral("B"));
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        QVERIFY(e.f.store->save());
        // The stored number counts from one: it reads 1 while set 0 is selected and 2 for set 1.
        // The fallback 0 therefore stands apart from a stored selection.
        const auto storedIndex = [&e] { return e.f.defaults->integerValue(LoginsStore::SelectedSetIndexKey, 0); };
        QCOMPARE(storedIndex(), 1);
        // The store's selection changes immediately, while the saved number stays at 1 until the
        // background save. Checking both directly after the call proves that nothing was written
        // on the spot.
        view.setSelectedIndex(1);
        QCOMPARE(e.f.store->selectedIndex(), 1);
        QCOMPARE(storedIndex(), 1);
        QVERIFY(e.f.store->hasPendingSave());
        QTRY_COMPARE_WITH_TIMEOUT(storedIndex(), 2, 30000);
    }

    // Goes through the texts and the enabled commands that depend on the shown set: number of
    // items to start, selection, stored path and set name.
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
        // b and c are marked to be skipped, so of three items one counts. The noun follows the
        // number: "1 process" here, "0 processes" for the empty set further down.
        QCOMPARE(d.countText(), QStringLiteral("will start 1 process at the next login"));
        QCOMPARE(d.selectionText(), QStringLiteral("You can add/remove multiple Login Items at a time"));
        QVERIFY(!d.findChild<QToolButton *>(QStringLiteral("removeItemsButton"))->isEnabled());
        d.setSelectedIds({b.id});
        // The stored path has its space written as %20. The line under the list shows it decoded,
        // while the item itself keeps the encoded form.
        QCOMPARE(d.selectionText(), QStringLiteral("/tmp/with space"));
        QCOMPARE(e.f.state.selectedItemIDs(), QSet<QUuid>{b.id});
        d.setSelectedIds({a.id, c.id});
        QCOMPARE(d.selectionText(), QStringLiteral("2 of 3 selected"));
        QVERIFY(d.findChild<QToolButton *>(QStringLiteral("removeItemsButton"))->isEnabled());
        QVERIFY(d.hintText().contains(QStringLiteral("(drag to reorder)")));
        QVERIFY(d.commandAction(QStringLiteral("saveSetAction"))->isEnabled());
        // No durations were recorded for this set, so there is nothing the startup times command
        // could show.
        QVERIFY(!d.commandAction(QStringLiteral("startupTimesAction"))->isEnabled());
        QCOMPARE(d.commandAction(QStringLiteral("loadSetAction"))->text(), QStringLiteral("Load set into S…"));

        view.setSelectedIndex(1);
        QCOMPARE(d.countText(), QStringLiteral("will start 0 processes at the next login"));
        QVERIFY(!d.commandAction(QStringLiteral("saveSetAction"))->isEnabled());
        e.f.store->renameSet(e.f.store->loginSets().at(1).id, QStringLiteral("Tom & Jerry"));
        // The signal is sent by hand in place of opening the menu, which gives the texts that are
        // renewed on showing a chance to update without a popup on screen.
        d.commandsMenu()->aboutToShow();
        // In an action a single ampersand would mark a shortcut letter and disappear, so the
        // name's own is doubled. The title label shows the same name with one ampersand, as the
        // comparison below expects.
        QCOMPARE(d.commandAction(QStringLiteral("restoreAction"))->text(),
                 QStringLiteral("Restore set Tom && Jerry to the System Login Items…"));
        QCOMPARE(d.findChild<ElidedLabel *>(QStringLiteral("setTitle"))->fullText(), QStringLiteral("Tom & Jerry"));
    }

    void linesUnderTheListFitTheNarrowestEditor_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("default") << 600;
        QTest::newRow("minimum") << 480;
    }
    // Sizes the window to each width and checks that nothing under the list is cut off without a
    // sign: the path may be shortened, the hint has to wrap.
    void linesUnderTheListFitTheNarrowestEditor()
    {
        QFETCH(int, width);
        Editor e;
        const QString deep = QStringLiteral("/home/someone/Documents/Projects/2026/Quarterly reports and "
                                            "presentations/final version/report-final-really-final.pdf");
        LoginItem item = makeItem("report", LoginItemKind::Document, deep);
        e.f.addSet(QStringLiteral("S"), {item, makeItem("b")});
        EditorView &view = e.open();
        view.resize(width, 500);
        view.setSelectedIndex(0);
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        DetailView &d = e.detail();
        auto *selection = d.findChild<ElidedLabel *>(QStringLiteral("selectionLabel"));
        QVERIFY(selection);
        // Compares the width of the text as it is now displayed, shortened or not, with the room
        // inside the label's margins. Calls are retried because the layout settles after the
        // resize.
        const auto fits = [](QLabel *label) {
            return label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
        };
        // The sentence shown without a selection, and a long path.
        QTRY_VERIFY(fits(selection));
        QCOMPARE(selection->fullText(), QStringLiteral("You can add/remove multiple Login Items at a time"));
        d.setSelectedIds({item.id});
        QTRY_VERIFY(fits(selection));
        // The long path does not fit, so what is displayed is shortened, but the full text stays
        // available both from the label and as its accessible name for screen readers.
        QVERIFY(selection->isElided());
        QCOMPARE(selection->fullText(), deep);
        QCOMPARE(selection->accessibleName(), deep);
        // Its start and its file name stay readable.
        QVERIFY(selection->text().startsWith(QStringLiteral("/home/")));
        QVERIFY(selection->text().endsWith(QStringLiteral(".pdf")));
        // The hint wraps onto as many lines as it needs, all of them shown.
        auto *hint = d.findChild<QLabel *>(QStringLiteral("hintLabel"));
        QVERIFY(hint->wordWrap());
        // Asks how tall the label must be at its present width and requires at least that height,
        // so that no wrapped line is clipped.
        QVERIFY(hint->heightForWidth(hint->width()) <= hint->height());
        QVERIFY(d.hintText().contains(QStringLiteral("the contextual menu on items")));
    }

    // An 80-character set name: the title ends in "…" within the view, and
    // the sidebar keeps its width.
    void longSetNameIsElidedAndLeavesTheSidebar()
    {
        Editor e;
        // Padded with x to exactly 80 characters, which is far more than the title can show at
        // this window size.
        const QString name = QStringLiteral("A set with a very long name that goes on and on and on, past every edge").leftJustified(80, QLatin1Char('x'));
        e.f.addSet(QStringLiteral("Short"));
        e.f.addSet(name);
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *sidebar = view.findChild<QWidget *>(QStringLiteral("sidebar"));
        // Pending layout work is finished before the sidebar is measured, otherwise the width
        // noted here could be one that was about to change anyway.
        QCoreApplication::processEvents();
        const int sidebarWidth = sidebar->width();
        view.setSelectedIndex(1);
        QCoreApplication::processEvents();
        auto *title = e.detail().findChild<QLabel *>(QStringLiteral("setTitle"));
        QVERIFY(title);
        QCOMPARE(sidebar->width(), sidebarWidth);
        QVERIFY(e.detail().width() + sidebarWidth <= view.width());
        QTRY_VERIFY2(title->text().endsWith(QStringLiteral("…")), qPrintable(title->text()));
        QVERIFY(title->fontMetrics().horizontalAdvance(title->text()) <= title->contentsRect().width());
        // The last character is the ellipsis. Without it the shown text must be the beginning of
        // the name, which means the title is cut at its end and not in the middle.
        QVERIFY(name.startsWith(title->text().chopped(1)));
        QCOMPARE(title->accessibleName(), name);
        // In the sidebar the row keeps to the list's width; the name is
        // elided in it, with no sideways scrolling.
        auto *list = view.findChild<QListView *>(QStringLiteral("setList"));
        QVERIFY(list->visualRect(list->model()->index(1, 0)).width() <= list->viewport()->width());
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
    }

    // Combines three highlight colours with selected and plain rows in a light and a dark list,
    // which gives 3 x 2 x 2 = 12 rows, and adds two palettes whose alternate rows differ strongly
    // from the plain ones.
    void notRunningNameReadsOnAnyRow_data()
    {
        QTest::addColumn<QColor>("base");
        QTest::addColumn<QColor>("alternate");
        QTest::addColumn<QColor>("highlight");
        QTest::addColumn<bool>("selected");
        const QColor light(Qt::white);
        const QColor dark(0x24, 0x24, 0x24);
        for (const QColor &highlight : {QColor(0x30, 0x8c, 0xc6), QColor(0x35, 0x84, 0xe4), QColor(0x1a, 0x5f, 0xb4)}) {
            for (bool selected : {false, true}) {
                QTest::addRow("light list, %s, %s", qPrintable(highlight.name()), selected ? "selected" : "plain")
                    << light << light << highlight << selected;
                QTest::addRow("dark list, %s, %s", qPrintable(highlight.name()), selected ? "selected" : "plain")
                    << dark << dark << highlight << selected;
            }
        }
        // Alternate rows far from the plain ones: the name reads on both.
        QTest::newRow("dark list, lighter alternate rows") << QColor(0x2d, 0x2d, 0x2d) << QColor(0x5e, 0x5e, 0x5e)
                                                           << QColor(0x30, 0x8c, 0xc6) << false;
        QTest::newRow("light list, darker alternate rows") << QColor(0xf0, 0xf0, 0xf0) << QColor(0xa8, 0xa8, 0xa8)
                                                           << QColor(0x30, 0x8c, 0xc6) << false;
    }
    // Checks the colours twice: first as computed from the palette, then as pixels in a real list,
    // so a delegate that ignored the computed colours would be caught.
    void notRunningNameReadsOnAnyRow()
    {
        QFETCH(QColor, base);
        QFETCH(QColor, alternate);
        QFETCH(QColor, highlight);
        QFETCH(bool, selected);
        QPalette palette;
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::AlternateBase, alternate);
        palette.setColor(QPalette::Highlight, highlight);
        const auto colors = ItemRowDelegate::notRunningColors(palette, QPalette::Active, selected);
        // What the name is drawn on: its own patch on a selected row, else a
        // plain or an alternate row.
        QCOMPARE(colors.backdrop.isValid(), selected);
        // A plain row may be drawn on either background, yet there is one ink for both, so it has
        // to reach 4.5:1 against each. A selected row is judged against the patch drawn behind the
        // name.
        for (const QColor &under : selected ? QList<QColor>{colors.backdrop} : QList<QColor>{base, alternate})
            QVERIFY2(contrast(colors.ink, under) >= 4.5,
                     qPrintable(QStringLiteral("%1 on %2: %3").arg(colors.ink.name(), under.name()).arg(contrast(colors.ink, under))));
        // Still red.
        const int hue = colors.ink.hslHue();
        // Hues wrap around at 360, so red lies on both sides of 0: 350 and 10 both pass, 40 does
        // not. A grey has the hue -1, which would slip through the first part; the saturation
        // limit keeps it out.
        QVERIFY2((hue <= 15 || hue >= 345) && colors.ink.hslSaturationF() > 0.6, qPrintable(colors.ink.name()));

        // Drawn so in the list: the selected row shows the patch behind the name.
        Editor e;
        LoginItem app = makeItem("Stopped App", LoginItemKind::Application);
        e.f.addSet(QStringLiteral("S"), {app});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        DetailView &d = e.detail();
        d.list()->setPalette(palette);
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // A precondition of the pixel count: the application is not running, so its name has to be
        // one that is drawn in red.
        QVERIFY(e.rows().index(0, 0).data(ItemListModel::NameColorIsRedRole).toBool());
        if (selected)
            d.setSelectedIds({app.id});
        const QRect row = d.list()->visualRect(e.rows().index(0, ItemListModel::TitleColumn));
        const QImage shot = d.list()->viewport()->grab(row).toImage();
        qsizetype inked = 0;
        qsizetype patch = 0;
        for (int y = 0; y < shot.height(); ++y) {
            // Starts 24 pixels in to leave out the icon at the left, whose colours could otherwise
            // be counted as ink or patch.
            for (int x = 24; x < shot.width(); ++x) {
                const QColor pixel = shot.pixelColor(x, y);
                // Smoothed glyph edges blend with the background, so pixels near the ink count as
                // well. The patch is a flat fill and is matched exactly.
                if (distance(pixel, colors.ink) < 40)
                    ++inked;
                if (selected && pixel == colors.backdrop)
                    ++patch;
            }
        }
        // The limits are low on purpose: they prove that the colour is there without tying the
        // test to a font or a size.
        QVERIFY2(inked > 10, qPrintable(QString::number(inked)));
        if (selected)
            QVERIFY2(patch > 50, qPrintable(QString::number(patch)));
    }

    // The "needs network" mark reads on every row: on a selected row (whose
    // colour is the accent it is drawn in elsewhere) and in a dark list; a
    // web link's fixed mark is dimmed, not faded away.
    void networkMarkReadsOnAnyRow_data()
    {
        QTest::addColumn<QColor>("base");
        QTest::addColumn<QColor>("highlight");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("link");
        QTest::addColumn<bool>("alternate");
        const QColor light(Qt::white);
        const QColor dark(0x24, 0x24, 0x24);
        // Three highlights, selected or not, link or application, light or dark, plain or
        // alternate row: 3 x 2 x 2 x 2 x 2 = 48 combinations.
        for (const QColor &highlight : {QColor(0x30, 0x8c, 0xc6), QColor(0x35, 0x84, 0xe4), QColor(0x1a, 0x5f, 0xb4)}) {
            for (bool selected : {false, true}) {
                for (bool link : {false, true}) {
                    for (const QColor &base : {light, dark}) {
                        for (bool alternate : {false, true}) {
                            QTest::addRow("%s list, %s, %s, %s%s", base == light ? "light" : "dark",
                                          qPrintable(highlight.name()), selected ? "selected" : "plain",
                                          link ? "web link" : "application", alternate ? ", alternate row" : "")
                                << base << highlight << selected << link << alternate;
                        }
                    }
                }
            }
        }
    }
    // Grabs the network cell of one row and looks for the pixel that differs most from the row's
    // background. The mark passes when that pixel reaches 3:1.
    void networkMarkReadsOnAnyRow()
    {
        QFETCH(QColor, base);
        QFETCH(QColor, highlight);
        QFETCH(bool, selected);
        QFETCH(bool, link);
        QFETCH(bool, alternate);
        // The alternate rows a shade off the others, as themes draw them.
        const QColor alternateBase = base == QColor(Qt::white) ? QColor(0xf2, 0xf2, 0xf2) : QColor(0x36, 0x36, 0x36);
        QPalette palette;
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::AlternateBase, alternateBase);
        palette.setColor(QPalette::Highlight, highlight);
        palette.setColor(QPalette::HighlightedText, Qt::white);
        palette.setColor(QPalette::Text, base == QColor(Qt::white) ? QColor(Qt::black) : QColor(Qt::white));

        Editor e;
        LoginItem item = link ? makeItem("News", LoginItemKind::Url) : makeItem("Mail", LoginItemKind::Application);
        if (link)
            item.path = QStringLiteral("https://example.org/");
        item.networkOnly = true;
        // Row 1 is an alternate row, so for that case another item is put in front of the one
        // under test. Otherwise the item stands alone in row 0.
        const int row = alternate ? 1 : 0;
        QList<LoginItem> items{item};
        if (alternate)
            items.prepend(makeItem("First", LoginItemKind::Application));
        e.f.addSet(QStringLiteral("S"), items);
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        DetailView &d = e.detail();
        d.list()->setPalette(palette);
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // A web link always needs the network, so its mark is fixed and reported as disabled; for
        // an application it can be switched. The two cases take different ways through the
        // drawing.
        QCOMPARE(e.rows().index(row, 0).data(ItemListModel::NetworkDisabledRole).toBool(), link);
        if (selected)
            d.setSelectedIds({item.id});
        const QRect cell = d.list()->visualRect(e.rows().index(row, ItemListModel::NetworkColumn));
        const QImage shot = d.list()->viewport()->grab(cell).toImage();
        // The background the mark is judged against is worked out from the palette rather than
        // read from the picture: the highlight wins on a selected row, then the alternate colour,
        // then the base.
        const QColor under = selected ? highlight : alternate ? alternateBase : base;
        double best = 1;
        for (int y = 0; y < shot.height(); ++y) {
            // Keeps the highest contrast found. Searching for one pixel is enough because
            // smoothing makes the edges of the mark fainter than its core.
            for (int x = 0; x < shot.width(); ++x)
                best = std::max(best, contrast(shot.pixelColor(x, y), under));
        }
        // A mark that cannot change (a web link's) is dimmed, and still
        // stands out.
        const double wanted = 3.0;
        QVERIFY2(best >= wanted, qPrintable(QString::number(best)));
    }

    // An unchecked "Hide" box shows its edge (3:1) on the rows, on a light
    // and on dark palettes, whose window colour lies close to the rows'.
    void hideBoxShowsOnEveryPalette_data()
    {
        velmora::test::addThemePaletteRows();
    }
    // Looks for the edge of an empty box. Nothing else is drawn in the cell, so the strongest
    // pixel in it belongs to the box.
    void hideBoxShowsOnEveryPalette()
    {
        QFETCH(QColor, window);
        QFETCH(QColor, base);
        QFETCH(QColor, text);
        QPalette palette(text, window);
        palette.setColor(QPalette::Base, base);
        // The alternate colour is made equal to the base, so there is a single background to
        // compare with whatever row the item lands on.
        palette.setColor(QPalette::AlternateBase, base);
        palette.setColor(QPalette::Text, text);
        Editor e;
        LoginItem item = makeItem("Mail", LoginItemKind::Application);
        e.f.addSet(QStringLiteral("S"), {item});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        DetailView &d = e.detail();
        d.list()->setPalette(palette);
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QModelIndex hide = e.rows().index(0, ItemListModel::HideColumn);
        // Makes sure the box is unchecked: a tick would bring strong pixels of its own and hide a
        // missing edge.
        QCOMPARE(hide.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
        const QImage shot = d.list()->viewport()->grab(d.list()->visualRect(hide)).toImage();
        double best = 1;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x)
                best = std::max(best, contrast(shot.pixelColor(x, y), base));
        }
        QVERIFY2(best >= 3, qPrintable(QString::number(best)));
    }

    // "Add a Set to get started" stays red and readable in a dark theme.
    void addSetHintReadsOnTheTheme_data()
    {
        QTest::addColumn<QColor>("base");
        QTest::newRow("light") << QColor(Qt::white);
        QTest::newRow("dark") << QColor(0x24, 0x24, 0x24);
    }
    void addSetHintReadsOnTheTheme()
    {
        QFETCH(QColor, base);
        const QPalette before = QApplication::palette();
        // The palette belongs to the whole application and would leak into later tests. The guard
        // puts it back even when a failed check returns from the middle of the test.
        auto restore = qScopeGuard([&before] { QApplication::setPalette(before); });
        QPalette palette = before;
        palette.setColor(QPalette::Base, base);
        // Set before the Editor is made, so that the hint picks its red for this background while
        // it is being built.
        QApplication::setPalette(palette);
        Editor e;
        EditorView &view = e.open();
        auto *hint = view.findChild<QLabel *>(QStringLiteral("addSetHint"));
        QVERIFY(hint);
        const QColor ink = hint->palette().color(QPalette::WindowText);
        QVERIFY2(contrast(ink, base) >= 4.5, qPrintable(ink.name()));
        // Red lies around 0 on the hue circle, so the range is split in two: 0 to 10 and 350
        // upwards.
        QVERIFY(ink.hslHue() <= 10 || ink.hslHue() >= 350);
        // What is drawn: the text's strongest pixel is that red, on the list.
        QVERIFY(hint->isVisibleTo(view.window()));
        view.window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.window()));
        const QImage shot = view.setList()->viewport()->grab().toImage();
        // The picture shows the list's viewport, while the hint has coordinates of its own.
        // Mapping its corner gives the part of the picture to search.
        const QRect at(hint->mapTo(view.setList()->viewport(), QPoint(0, 0)), hint->size());
        QColor strongest = base;
        for (int y = at.top(); y <= at.bottom(); ++y) {
            for (int x = at.left(); x <= at.right(); ++x) {
                const QColor pixel = shot.pixelColor(x, y);
                // Thin strokes are mostly blended pixels, so judging an average would fail a
                // readable text. The pixel furthest from the background comes closest to the true
                // ink and is checked for both contrast and hue.
                if (contrast(pixel, base) > contrast(strongest, base))
                    strongest = pixel;
            }
        }
        QVERIFY2(contrast(strongest, base) >= 4.5, qPrintable(strongest.name()));
        QVERIFY2(strongest.hslSaturation() > 100 && (strongest.hslHue() <= 10 || strongest.hslHue() >= 350),
                 qPrintable(strongest.name()));
    }

    // A click on the title switches to name order and a second one back to the user's own order.
    // The rows change and so does the stored setting, while the items stay where they are in the
    // store.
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
        // The fallback is chosen to be the opposite of what is expected, here false and true
        // further down. The check then passes because the setting was really written, not because
        // it is missing.
        QVERIFY(e.f.defaults->boolValue(QString(Settings::sortItemsAlphabetically.key), false));
        QCOMPARE(e.rows().index(0, 0).data().toString(), QStringLiteral("a"));
        QVERIFY(d.hintText().contains(QStringLiteral("(click Title for your own order)")));
        // Clicking the other columns sorts nothing.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionPosition(ItemListModel::DelayColumn) + 5, header->height() / 2));
        QVERIFY(e.rows().sortAlphabetically());
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionPosition(0) + 10, header->height() / 2));
        QVERIFY(!e.f.defaults->boolValue(QString(Settings::sortItemsAlphabetically.key), true));
        // The own order returns exactly as the set was built, with b10 first, so sorting by name
        // did not rearrange the stored items.
        QCOMPARE(e.rows().index(0, 0).data().toString(), QStringLiteral("b10"));
    }

    // "Title" is the header's button: the pointer over it fades in a faint
    // highlight and shows the pointing hand; elsewhere the header is plain.
    void headerTitleAnswersThePointer()
    {
        Editor e;
        e.f.addSet(QStringLiteral("S"), {makeItem("a")});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        ItemListHeader *header = e.detail().list()->listHeader();
        QWidget *surface = header->viewport();
        const QRect title = header->titleButtonRect();
        QVERIFY(title.width() > 0);
        QVERIFY(title.right() < header->sectionPosition(ItemListModel::NetworkColumn));
        // Two points that must not react: one in another column, and one inside the title column
        // but to the right of the word, just before the next column begins.
        const QPoint delay(header->sectionViewportPosition(ItemListModel::DelayColumn) + 5, surface->height() / 2);
        const QPoint besideTitle(header->sectionViewportPosition(ItemListModel::NetworkColumn) - 5, surface->height() / 2);

        // The pointer starts from a known place away from the title, so that the move onto it is a
        // real change and the plain state is seen first.
        QTest::mouseMove(surface, delay);
        QTRY_COMPARE(surface->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(!header->isTitleHovered());

        QTest::mouseMove(surface, title.center());
        QTRY_VERIFY(header->isTitleHovered());
        QCOMPARE(surface->cursor().shape(), Qt::PointingHandCursor);
        // The highlight fades in, so its strength is waited for until it reaches 1. On leaving it
        // has to come back to 0 in the same way.
        QTRY_COMPARE(header->titleHighlight(), 1.0);

        QTest::mouseMove(surface, besideTitle);
        QTRY_VERIFY(!header->isTitleHovered());
        QCOMPARE(surface->cursor().shape(), Qt::ArrowCursor);
        QTRY_COMPARE(header->titleHighlight(), 0.0);

        // Beside "Title" a click sorts nothing; on it, it does.
        QTest::mouseClick(surface, Qt::LeftButton, {}, besideTitle);
        QVERIFY(!e.rows().sortAlphabetically());
        QTest::mouseClick(surface, Qt::LeftButton, {}, title.center());
        QVERIFY(e.rows().sortAlphabetically());
        // title still holds the rectangle measured before sorting. The clickable part is now wider
        // by the sort mark, so code that hits the button later has to ask for the rectangle again.
        QVERIFY(header->titleButtonRect().width() > title.width()); // now with its chevron
    }

    // Tab reaches "Title" just before the rows it sorts, both ways round the
    // window, and it switches the order with Space or Return.
    void headerTitleAnswersTheKeyboard()
    {
        Editor e;
        e.f.addSet(QStringLiteral("S"), {makeItem("b"), makeItem("a")});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        ItemListView *list = e.detail().list();
        ItemListHeader *header = list->listHeader();
        // Keyboard focus is given to widgets of the active window, so the walk with Tab means
        // nothing until activation is confirmed.
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        // Follows Tab from the list around the window and notes each stop. The names are collected
        // as well, so that a failure can show the whole chain.
        const QList<QWidget *> forward = velmora::test::tabWalk(true);
        const QStringList names = velmora::test::stopNames(forward);
        // Once each, the header right before the rows.
        QCOMPARE(forward.count(header), 1);
        // The walk started at the list, so being last means that one more Tab would reach the
        // rows: the header comes directly before them.
        QCOMPARE(forward.last(), header);
        const QList<QWidget *> backward = velmora::test::tabWalk(false);
        QCOMPARE(backward.size(), forward.size());
        // Both walks begin at the same widget, which is index 0 in each, and go round in opposite
        // directions. With five stops, backward 1 has to equal forward 4, backward 2 forward 3,
        // and so on.
        for (qsizetype i = 1; i < forward.size(); ++i)
            QVERIFY2(backward.at(i) == forward.at(forward.size() - i), qPrintable(names.join(QLatin1String(", "))));
        QTest::keyClick(list, Qt::Key_Tab, Qt::ShiftModifier);
        QTRY_VERIFY(header->hasFocus());
        QVERIFY(!e.rows().sortAlphabetically());
        QTest::keyClick(header, Qt::Key_Space);
        QVERIFY(e.rows().sortAlphabetically());
        QTest::keyClick(header, Qt::Key_Return);
        QVERIFY(!e.rows().sortAlphabetically());
    }

    void theStoreSelectionFollowsTheShownSet()
    {
        Editor e;
        const QUuid a = e.f.addSet(QStringLiteral("A"), {makeItem("x")});
        e.f.addSet(QStringLiteral("B"));
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        // Created after the set was chosen, so the change caused by that choice is not counted.
        QSignalSpy selected(e.f.store.get(), &LoginsStore::selectedSetChanged);
        // An item's own fields are no change of the set.
        e.items().stepDelay(e.items().itemAt(0).id, true);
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
        // Recorded durations are kept apart from the set, under a key made from its id. They are
        // written before the view opens, as if an earlier start had measured them.
        saveObject(*e.f.defaults, QList<StartupDelta>{{x.id, 12.5}}, ItemRecords::durationsKey(a));
        EditorView &view = e.open();
        view.setSelectedIndex(1);
        QVERIFY(e.detail().startupDeltas().isEmpty());
        // A is renamed while B is shown. Going back to A must bring both its durations and the new
        // name, and the rename must also arrive on disk.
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
        // Gives the first item a record of its own next to the set, to see at the end whether
        // deleting the item takes the record along.
        saveObject(*e.f.defaults, UnixExec{QStringLiteral("-x"), true}, ItemRecords::unixExecKey(a.id));
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        DetailView &d = e.detail();
        d.setSelectedIds({a.id});

        // First the refusal: the question is worded for one item, Cancel leaves both the rows and
        // the selection as they were.
        e.f.alerts.answers = {AlertAnswer::Cancel};
        d.findChild<QToolButton *>(QStringLiteral("removeItemsButton"))->click();
        QCOMPARE(e.f.alerts.shown.last().title, QStringLiteral("Are you sure you want to delete this item?"));
        QCOMPARE(e.f.alerts.shown.last().buttons.at(1).role, AlertButton::Role::Cancel);
        QVERIFY(e.f.alerts.shown.last().warning);
        QCOMPARE(e.f.alerts.shown.last().caption, QStringLiteral("Delete Item"));
        QCOMPARE(e.items().rowCount(), 2);
        QCOMPARE(d.selectedIds(), QSet<QUuid>{a.id});

        d.list()->setFocus();
        d.setSelectedIds({a.id, b.id});
        // Then the confirmation, this time by key and for two items, which changes the wording to
        // the number. The items leave the list, the selection empties, and the arguments stored
        // for the deleted item are gone too.
        e.f.alerts.answers = {AlertAnswer::Delete};
        QTest::keyClick(d.list(), Qt::Key_Delete);
        QCOMPARE(e.f.alerts.shown.last().title, QStringLiteral("Are you sure you want to delete 2 items?"));
        QCOMPARE(e.items().rowCount(), 0);
        QVERIFY(d.selectedIds().isEmpty());
        QVERIFY(!e.f.defaults->contains(ItemRecords::unixExecKey(a.id)));
    }

    // Loading a set file keeps the set's id, name and lock and replaces its
    // items; the records of the replaced items go.
    void loadingASetFileReplacesTheItems()
    {
        Editor e;
        LoginItem old = makeItem("old", LoginItemKind::UnixExecutable);
        const QUuid setId = e.f.addSet(QStringLiteral("Mine"), {old}, QStringLiteral("weekdays:2"));
        saveObject(*e.f.defaults, UnixExec{QStringLiteral("-v"), false}, ItemRecords::unixExecKey(old.id));
        saveObject(*e.f.defaults, QList<StartupDelta>{{old.id, 3}}, ItemRecords::durationsKey(setId));
        // The file holds a set with another name and three items, of which the third repeats the
        // path of the first under a different name and id.
        LoginSet file;
        file.name = QStringLiteral("Theirs");
        LoginItem repeat = makeItem("repeat");
        repeat.path = QStringLiteral("/tmp/new1"); // new1's path again
        file.loginItems = {makeItem("new1"), makeItem("new2"), repeat};
        const QString path = velmora::test::TestHome::path() + QStringLiteral("/load.velmora");
        QVERIFY(e.f.persistence->writeToFile(file, path));

        EditorView &view = e.open();
        view.setSelectedIndex(0);
        QAction *times = e.detail().commandAction(QStringLiteral("startupTimesAction"));
        QVERIFY(times->isEnabled());
        // Triggering the command opens the file panel, and the answer is given in a second step.
        // The panel must therefore be pending when answerOpen() is called, which is why its result
        // is checked.
        e.detail().commandAction(QStringLiteral("loadSetAction"))->trigger();
        QVERIFY(e.f.dialogs.answerOpen({path}));
        // Read on a worker: the items change a moment later.
        QTRY_COMPARE(e.f.store->set(setId)->loginItems.size(), 2);
        // A copy taken after the load has arrived, so the checks that follow all look at the same
        // state.
        const LoginSet loaded = *e.f.store->set(setId);
        QCOMPARE(loaded.name, QStringLiteral("Mine"));
        QCOMPARE(loaded.lockedTo, QStringLiteral("weekdays:2"));
        // A path that comes again is loaded once, as a drop or + would.
        QCOMPARE(loaded.loginItems.size(), 2);
        QCOMPARE(loaded.loginItems.at(0).name, QStringLiteral("new1"));
        QCOMPARE(loaded.loginItems.at(1).name, QStringLiteral("new2"));
        // Both kinds of records go with the old item: its arguments, kept under the item's id, and
        // the durations, kept under the set's id, although the set itself remains.
        QVERIFY(!e.f.defaults->contains(ItemRecords::unixExecKey(old.id)));
        QVERIFY(!e.f.defaults->contains(ItemRecords::durationsKey(setId)));
        QCOMPARE(e.items().rowCount(), 2);
        // The durations went with the items they were for: there are no
        // startup times to show.
        QVERIFY(e.detail().startupDeltas().isEmpty());
        QVERIFY(!times->isEnabled());
        int sheets = 0;
        connect(&e.detail(), &DetailView::startupTimesSheetOpened, this, [&sheets] { ++sheets; });
        // A disabled action does not fire when triggered, so no sheet may open and the counter
        // stays at 0.
        times->trigger();
        QCOMPARE(sheets, 0);

        // A cancelled panel changes nothing.
        e.detail().commandAction(QStringLiteral("loadSetAction"))->trigger();
        // An empty list stands for a cancelled panel.
        QVERIFY(e.f.dialogs.answerOpen({}));
        QCOMPARE(e.f.store->set(setId)->loginItems.size(), 2);
    }

    // The commands fall into two groups. Import, restore and uninstall raise a flag that asks for
    // an alert, while introduction, about, settings and quit are merely passed on, which the spies
    // on the shared actions count.
    void commandsRaiseFlagsAndReachTheApplication()
    {
        Editor e;
        using Command = CommandActions::Command;
        // The spies listen to the shared actions, while the test triggers the ones found in the
        // detail view's menu. A count of 1 shows that both are the same command and that it fires
        // once.
        QSignalSpy about(e.commands.action(Command::About), &QAction::triggered);
        QSignalSpy settings(e.commands.action(Command::Settings), &QAction::triggered);
        QSignalSpy quit(e.commands.action(Command::Quit), &QAction::triggered);
        QSignalSpy intro(e.commands.action(Command::ShowIntroduction), &QAction::triggered);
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
        // The application carries these out: the menu holds its own commands.
        d.commandAction(QStringLiteral("introAction"))->trigger();
        d.commandAction(QStringLiteral("aboutAction"))->trigger();
        d.commandAction(QStringLiteral("settingsAction"))->trigger();
        d.commandAction(QStringLiteral("quitAction"))->trigger();
        QCOMPARE(intro.count(), 1);
        QVERIFY(!e.f.flags.showIntro()); // the application raises it with its sheet
        QCOMPARE(about.count(), 1);
        QCOMPARE(settings.count(), 1);
        QCOMPARE(quit.count(), 1);
        d.commandAction(QStringLiteral("saveSetAction"))->trigger();
        QCOMPARE(e.f.dialogs.saveRequests().size(), 1);
    }

    // The keys shown next to the commands, pressed as a user does, wherever
    // the focus is in the Editor and whether or not a set is shown.
    void shownShortcutsWorkInTheEditor_data()
    {
        QTest::addColumn<bool>("setShown");
        QTest::addColumn<QString>("focus");
        QTest::newRow("set shown, item list") << true << QStringLiteral("itemList");
        QTest::newRow("set shown, set list") << true << QStringLiteral("setList");
        QTest::newRow("no set shown, set list") << false << QStringLiteral("setList");
    }
    void shownShortcutsWorkInTheEditor()
    {
        QFETCH(bool, setShown);
        QFETCH(QString, focus);
        Editor e;
        e.f.addSet(QStringLiteral("S"), {makeItem("a")});
        EditorView &view = e.open();
        // An empty optional clears the choice, so the same test covers the state in which no set
        // is shown.
        view.setSelectedIndex(setShown ? std::optional<int>(0) : std::nullopt);
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QWidget *target = view.findChild<QWidget *>(focus);
        QVERIFY(target);
        target->setFocus();
        using Command = CommandActions::Command;
        QCOMPARE(e.commands.action(Command::Settings)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
        // Quit's key is the platform's (Ctrl+Q on X11; none on the test's).
        const QList<Command> commands = setShown
            ? QList<Command>{Command::Settings, Command::LoadSet, Command::SaveSet, Command::Quit}
            : QList<Command>{Command::Settings, Command::Quit};
        for (Command command : commands) {
            QAction *action = e.commands.action(command);
            // The key for quitting comes from the platform and may be missing, in which case there
            // is nothing to press.
            if (action->shortcut().isEmpty())
                continue;
            if (setShown)
                QVERIFY(e.detail().commandsMenu()->actions().contains(action));
            QSignalSpy triggered(action, &QAction::triggered);
            // Sent to whatever has the focus, as real typing would be. If two enabled actions
            // shared the key, Qt would report it as ambiguous and trigger neither, so the count of
            // 1 also rules out a duplicate registration.
            QTest::keySequence(QApplication::focusWidget(), action->shortcut());
            QVERIFY2(triggered.count() == 1, qPrintable(action->objectName()));
        }
    }

    void keyboardStepsAndTogglesTheCurrentRow()
    {
        Editor e;
        // Starts at 32, a value between two steps. Plus goes up to the next one, 35, and not to
        // 37. Minus then gives 30, and from 30 downwards a step is one second, which leads to 29.
        LoginItem item = makeItem("doc", LoginItemKind::Document, {}, 32);
        const QUuid setId = e.f.addSet(QStringLiteral("S"), {item});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        ItemListView *list = e.detail().list();
        list->setFocus();
        list->setCurrentIndex(e.rows().index(0, 0));
        QTest::keyClick(list, Qt::Key_Plus);
        QCOMPARE(e.f.store->item(setId, item.id)->delay, 35.0);
        QTest::keyClick(list, Qt::Key_Minus);
        QCOMPARE(e.f.store->item(setId, item.id)->delay, 30.0);
        QTest::keyClick(list, Qt::Key_Minus);
        QCOMPARE(e.f.store->item(setId, item.id)->delay, 29.0);
        // A plain letter toggles the network mark of the current row, so the list has to treat it
        // as a command and not as a search for a name.
        QTest::keyClick(list, Qt::Key_N);
        QVERIFY(e.f.store->item(setId, item.id)->networkOnly);
    }

    // Follows the keyboard through the sidebar: the lock popup by shortcut from two places, the
    // return of the focus, and renaming in place.
    void sidebarKeyboard()
    {
        Editor e;
        const QUuid a = e.f.addSet(QStringLiteral("S0"), {}, QStringLiteral("weekdays:1"));
        e.f.addSet(QStringLiteral("S1"), {}, QStringLiteral("weekdays:2"));
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        SidebarListView *list = view.setList();
        view.window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.window()));
        list->setFocus();
        list->setCurrentIndex(view.setModel()->index(0));

        QTest::keyClick(list, Qt::Key_L, Qt::ControlModifier);
        QVERIFY(view.lockPopover());
        QVERIFY(view.lockPopover()->isVisible());
        // Escape closes the popup and leaves the lock as it was. The popup goes away a little
        // later, so the test waits until the view no longer has one.
        QTest::keyClick(view.lockPopover(), Qt::Key_Escape);
        QTRY_VERIFY(!view.lockPopover());
        QCOMPARE(e.f.store->set(a)->lockedTo, QStringLiteral("weekdays:1"));
        // Ctrl+L works wherever the focus is in the Editor, on the set shown.
        view.window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.window()));
        e.detail().list()->setFocus();
        QTest::keyClick(e.detail().list(), Qt::Key_L, Qt::ControlModifier);
        QVERIFY(view.lockPopover());
        QTest::keyClick(view.lockPopover(), Qt::Key_Escape);
        QTRY_VERIFY(!view.lockPopover());
        // The focus is back where Ctrl+L was pressed, not in the sidebar.
        QTRY_COMPARE(view.window()->focusWidget(), static_cast<QWidget *>(e.detail().list()));
        list->setFocus();

        // Renaming writes every keystroke; the store's echo keeps the cursor.
        QTest::keyClick(list, Qt::Key_F2);
        auto *editor = list->findChild<QLineEdit *>(QStringLiteral("setNameEditor"));
        QVERIFY(editor);
        // The typed text replaces the old name, since opening the field leaves it ready to be
        // overwritten: "S0" becomes "Work" and not "S0Work".
        QTest::keyClicks(editor, QStringLiteral("Work"));
        QCOMPARE(e.f.store->set(a)->name, QStringLiteral("Work"));
        QTest::keyClick(editor, Qt::Key_Home);
        QTest::keyClicks(editor, QStringLiteral("My "));
        QCOMPARE(e.f.store->set(a)->name, QStringLiteral("My Work"));
        // Three characters were typed at the front, so the cursor stands at 3. Had the store's
        // notice of the new name set the text again, the cursor would have jumped and the letters
        // would have come out of order.
        QCOMPARE(editor->cursorPosition(), 3);
    }

    // The two halves of the stepper are drawn by the delegate and are not widgets, so the test
    // asks the delegate for the rectangle and clicks near its upper and lower edge. 55 goes up to
    // 60, shown as "1 min", and back down to 55.
    void mouseOnTheRowControls()
    {
        Editor e;
        LoginItem item = makeItem("doc", LoginItemKind::Document, {}, 55);
        const QUuid setId = e.f.addSet(QStringLiteral("S"), {item});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        ItemListView *list = e.detail().list();
        const QRect delayCell = list->visualRect(e.rows().index(0, ItemListModel::DelayColumn));
        const QRect stepper = ItemRowDelegate::stepperRect(delayCell);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(stepper.center().x(), stepper.top() + 2));
        QCOMPARE(e.f.store->item(setId, item.id)->delay, 60.0);
        QCOMPARE(e.rows().index(0, ItemListModel::DelayColumn).data().toString(), QStringLiteral("1 min"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(stepper.center().x(), stepper.bottom() - 2));
        QCOMPARE(e.f.store->item(setId, item.id)->delay, 55.0);

        const QRect network = list->visualRect(e.rows().index(0, ItemListModel::NetworkColumn));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, network.center());
        QVERIFY(e.f.store->item(setId, item.id)->networkOnly);
    }

    // In name order a row shows another item than the one stored at its
    // place: keys, clicks, the row's menu and the selection act on the item
    // the row shows.
    void inNameOrderTheRowsActOnTheItemsTheyShow()
    {
        Editor e;
        // Set before the view opens, so the list starts in name order. The items are stored as b,
        // a and shown as a, b: row 0 on screen is entry 1 in the store, and a mix-up of the two
        // would hit the wrong item.
        e.f.defaults->setValue(QString(Settings::sortItemsAlphabetically.key), true);
        const LoginItem b = makeItem("b", LoginItemKind::Application, QStringLiteral("/nonexistent/b.desktop"));
        const LoginItem a = makeItem("a", LoginItemKind::Application, QStringLiteral("/nonexistent/a.desktop"));
        const QUuid setId = e.f.addSet(QStringLiteral("S"), {b, a});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        ItemListView *list = e.detail().list();
        QVERIFY(e.rows().sortAlphabetically());
        QCOMPARE(shownNames(e.rows()), (QStringList{"a", "b"}));
        // Looks an item up by its id, which makes the checks independent of both orders. value()
        // fails loudly if the item is no longer there.
        const auto stored = [&](const LoginItem &item) { return e.f.store->item(setId, item.id).value(); };
        // The expected delay is computed from the item's own list of steps, starting at 0, so the
        // test does not depend on how large the first step is. It has to be above 0 for the
        // comparison with the untouched item to mean something.
        const double stepped = DelayPicker::stepUp(e.items().delayValuesFor(a), 0);
        QVERIFY(stepped > 0);

        list->setFocus();
        list->setCurrentIndex(e.rows().index(0, 0));
        // Three keys on row 0 change a alone: hidden, network mark and delay. The checks on b
        // catch a key that went to the entry stored at index 0.
        QTest::keyClick(list, Qt::Key_H);
        QTest::keyClick(list, Qt::Key_N);
        QTest::keyClick(list, Qt::Key_Plus);
        QVERIFY(stored(a).hide);
        QVERIFY(stored(a).networkOnly);
        QCOMPARE(stored(a).delay, stepped);
        QVERIFY(!stored(b).hide);
        QVERIFY(!stored(b).networkOnly);
        QCOMPARE(stored(b).delay, 0.0);

        const QRect delayCell = list->visualRect(e.rows().index(1, ItemListModel::DelayColumn));
        const QRect stepper = ItemRowDelegate::stepperRect(delayCell);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(stepper.center().x(), stepper.top() + 2));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(e.rows().index(1, ItemListModel::NetworkColumn)).center());
        QCOMPARE(stored(b).delay, stepped);
        QVERIFY(stored(b).networkOnly);
        QVERIFY(!stored(b).hide);

        QSignalSpy menus(list, &ItemListView::contextMenuRequested);
        list->setCurrentIndex(e.rows().index(1, 0));
        // A menu requested by key belongs to the current row. The event carries a point near the
        // top, but the expected id is that of b in row 1.
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(5, 5), list->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(list, &menuKey);
        QCOMPARE(menus.size(), 1);
        QCOMPARE(menus.first().first().toUuid(), b.id);
        // Held weakly, because the menu may delete itself once it is closed.
        QPointer<QMenu> menu = e.detail().findChild<QMenu *>(QStringLiteral("itemContextMenu"));
        QVERIFY(menu);
        QVERIFY(std::any_of(menu->actions().cbegin(), menu->actions().cend(),
                            [](QAction *action) { return action->text() == QStringLiteral("Skip b at login"); }));
        menu->close();

        e.detail().setSelectedIds({b.id});
        // Selecting by id has to find the row on screen: b is entry 0 in the store but row 1 here.
        // Reading the selection back has to lead to the same id.
        const QModelIndexList selected = list->selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().row(), 1);
        QCOMPARE(e.detail().selectedIds(), QSet<QUuid>{b.id});
        QCOMPARE(e.detail().selectionText(), QStringLiteral("/nonexistent/b.desktop"));
    }

    // A name typed in name order is written at each keystroke: its row moves
    // to its place as it is typed, and the field goes along, text and cursor.
    void aNameTypedInNameOrderMovesItsRowWithTheField()
    {
        Editor e;
        e.f.defaults->setValue(QString(Settings::sortItemsAlphabetically.key), true);
        const LoginItem b = makeItem("b");
        const LoginItem m = makeItem("m");
        const QUuid setId = e.f.addSet(QStringLiteral("S"), {m, b});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        ItemListView *list = e.detail().list();
        QCOMPARE(shownNames(e.rows()), (QStringList{"b", "m"}));
        list->setFocus();
        list->setCurrentIndex(e.rows().index(0, 0));
        QTest::keyClick(list, Qt::Key_F2);
        auto *editor = list->findChild<QLineEdit *>(QStringLiteral("itemNameEditor"));
        QVERIFY(editor);
        // Moves the cursor to the end and drops the selection, so the next letter is added: b
        // becomes bz and still sorts before m.
        QTest::keyClick(editor, Qt::Key_End);
        QTest::keyClicks(editor, QStringLiteral("z"));
        QCOMPARE(e.f.store->item(setId, b.id)->name, QStringLiteral("bz"));
        QTest::keyClick(editor, Qt::Key_Home);
        // With x in front the name is xbz, which sorts after m, so the row moves from 0 to 1 while
        // the field is open.
        QTest::keyClicks(editor, QStringLiteral("x"));
        QCOMPARE(e.f.store->item(setId, b.id)->name, QStringLiteral("xbz"));
        QCOMPARE(shownNames(e.rows()), (QStringList{"m", "xbz"}));
        // The same field object must still be there. A new one opened on the moved row would have
        // lost the cursor position, which is 1 after the typed x.
        QCOMPARE(list->findChild<QLineEdit *>(QStringLiteral("itemNameEditor")), editor);
        QCOMPARE(editor->text(), QStringLiteral("xbz"));
        QCOMPARE(editor->cursorPosition(), 1);
        QCOMPARE(list->currentIndex().data(ItemListModel::ItemIdRole).toUuid(), b.id);
        // The field is moved to the row's new place with the layout, a moment after the model
        // changed, so the comparison of the two centres is retried.
        QTRY_COMPARE(editor->geometry().center().y(), list->visualRect(e.rows().index(1, 0)).center().y());
    }

    // A set whose items sit on a share that stalls every look-up, beside a
    // document that is a FIFO and an application whose icon is one: the
    // Editor paints, hovers and refreshes its rows without ever waiting.
    void stalledShareAndFifosNeverHoldTheEditor()
    {
        // The stalling file system cannot be set up on every machine. The test is skipped with the
        // reason given, instead of failing for something the Editor has no part in.
        const QString reason = velmora::test::StallingFileSystem::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        Editor e; // gone last: the share is unmounted first, freeing its workers
        velmora::test::StallingFileSystem share;
        // Each look-up on the share hangs for up to a minute, far longer than the 3.5 seconds
        // watched below. A single look-up on the GUI thread would show up as a gap in the
        // heartbeat.
        QVERIFY2(share.mount(std::chrono::milliseconds(60000)), qPrintable(share.why()));
        const QString home = velmora::test::TestHome::path();
        velmora::test::FifoFile document(home + QStringLiteral("/editor-fifo/report.txt"));
        velmora::test::FifoFile icon(home + QStringLiteral("/editor-fifo/icon.png"));
        QVERIFY(document.isMade() && icon.isMade());
        const QString entry = home + QStringLiteral("/editor-fifo/pipe.desktop");
        QFile entryFile(entry);
        QVERIFY(entryFile.open(QIODevice::WriteOnly));
        // The entry itself is an ordinary local file, but its icon is a FIFO. Opening a FIFO for
        // reading blocks until something writes to it, so loading this icon on the GUI thread
        // would hang the window.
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

        // Measures from here on how long the GUI thread goes without handling events. It starts
        // after the window is open, so building it is not counted.
        velmora::test::Heartbeat heartbeat;
        heartbeat.start();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 3500) {
            // repaint() draws at once, unlike update(), so a blocking look-up inside the painting
            // happens within this loop.
            list->viewport()->repaint();
            for (int row = 0; row < e.items().rowCount(); ++row) {
                const QModelIndex title = e.rows().index(row, ItemListModel::TitleColumn);
                // The values are dropped, as only the time matters: these are the roles that lead
                // to a look-up on disk, asked for as a hovering pointer or a repaint would.
                title.data(Qt::ToolTipRole);
                title.data(Qt::DecorationRole);
                title.data(ItemListModel::MissingOnDiskRole);
                e.rows().flags(title);
            }
            e.items().refreshRunningStates();
            // Lets the event loop run between two rounds, so that the heartbeat can tick and
            // finished look-ups can be delivered.
            QTest::qWait(50);
        }
        heartbeat.stop();
        QVERIFY2(heartbeat.longestGap() < velmora::test::kTolerableGuiBlockMs, qPrintable(QString::number(heartbeat.longestGap())));
        // What is not known is not shown as missing; the local entry is found.
        for (int row = 0; row < 4; ++row)
            QVERIFY(!e.rows().index(row, 0).data(ItemListModel::MissingOnDiskRole).toBool());
        // Row 5 is the application whose entry is a local file. Being editable shows that its
        // look-up came through beside the stalled ones.
        QVERIFY(e.rows().flags(e.rows().index(5, 0)) & Qt::ItemIsEditable);
    }

    // Rows on a share that never answers, then local ones: however many
    // look-ups hang in the share, the local application gets its own icon
    // and the local script that is gone is marked missing.
    // A GVfs share of the machine's that does not answer (a NAS asleep) is
    // none of the Editor's business here: it reads the test's own mount
    // table, so its volume rows never list GVfs's mount, and closing the
    // view waits for nothing.
    void aDeadGvfsShareOnTheMachineHoldsNothing()
    {
        const QString reason = velmora::test::StallingFileSystem::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        // Declared before the Editor and therefore unmounted after it: the view is closed while
        // the share still does not answer, which is the situation under test.
        velmora::test::StallingFileSystem gvfs;
        QVERIFY2(gvfs.mountAsGvfs(std::chrono::milliseconds(60000)), qPrintable(gvfs.why()));
        // Proves that the share really appears in the machine's mount table as a GVfs mount.
        // Without that the Editor could not run into it, and the test would pass without showing
        // anything.
        QVERIFY(MountTable::read().contains(MountEntry{gvfs.mountPoint(), QStringLiteral("fuse.gvfsd-fuse"),
                                                       QStringLiteral("gvfsd-fuse"), QStringLiteral("/")}));
        Editor e;
        e.f.addSet(QStringLiteral("Shares"),
                   {makeItem("dead", LoginItemKind::Volume, QStringLiteral("smb://nas/dead")),
                    makeItem("media", LoginItemKind::Volume, QStringLiteral("smb://nas/Media"))});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Ten rounds of asking for the icons, with time in between for the workers, give a look-up
        // that wanders into the dead share enough opportunity to get stuck there.
        for (int round = 0; round < 10; ++round) {
            for (int row = 0; row < e.items().rowCount(); ++row)
                e.rows().index(row, ItemListModel::TitleColumn).data(Qt::DecorationRole);
            QTest::qWait(50);
        }
        // Fails, saying so, when a worker hangs in the dead share.
        e.closeView();
    }

    // Row counts around 16 and one well above it, since trouble with a limited number of workers
    // shows when the hanging look-ups reach or exceed that number.
    void localRowsAreLookedUpBesideAStalledShare_data()
    {
        QTest::addColumn<int>("stalled");
        QTest::newRow("15 stalled") << 15;
        QTest::newRow("16 stalled") << 16;
        QTest::newRow("40 stalled") << 40;
    }

    void localRowsAreLookedUpBesideAStalledShare()
    {
        QFETCH(int, stalled);
        const QString reason = velmora::test::StallingFileSystem::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        // The reverse order of the GVfs test: the share is declared later and goes first, which
        // releases the workers that hang in it before the Editor drains them.
        Editor e; // gone last: the share is unmounted first, freeing its workers
        velmora::test::StallingFileSystem share;
        QVERIFY2(share.mount(std::chrono::milliseconds(-1), QStringLiteral("editor-%1").arg(stalled)),
                 qPrintable(share.why()));
        // The folder has the row count in its name, so the runs of this test do not find each
        // other's files.
        const QString folder = velmora::test::TestHome::path() + QStringLiteral("/beside-stalled-%1").arg(stalled);
        QVERIFY(QDir().mkpath(folder));
        // A plain red square as the application's own icon. Any stock icon shown in its place
        // would have another colour in the middle.
        QImage red(16, 16, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(folder + QStringLiteral("/red.png")));
        const QString entry = folder + QStringLiteral("/red.desktop");
        QFile entryFile(entry);
        QVERIFY(entryFile.open(QIODevice::WriteOnly));
        entryFile.write("[Desktop Entry]\nType=Application\nName=Red\nExec=true\nIcon=" + folder.toUtf8() + "/red.png\n");
        entryFile.close();

        // The remote rows come first, so their look-ups are asked for before those of the two
        // local rows at the end, which then have to get past them.
        QList<LoginItem> items;
        for (int i = 0; i < stalled; ++i)
            items.append(makeItem(QStringLiteral("remote %1").arg(i), LoginItemKind::Script,
                                  share.path(QStringLiteral("bin/sync-%1.sh").arg(i))));
        items.append(makeItem("local app", LoginItemKind::Application, entry));
        items.append(makeItem("local gone", LoginItemKind::Script, folder + QStringLiteral("/gone.sh")));
        e.f.addSet(QStringLiteral("Share"), items);
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        // Finds a row by its shown name in whatever order the list has. Without a match it gives
        // an invalid index, which the test checks before going on.
        const auto rowOf = [&e](const QString &name) {
            return e.rows().match(e.rows().index(0, ItemListModel::TitleColumn), Qt::DisplayRole, name, 1,
                                   Qt::MatchExactly).value(0);
        };
        const QModelIndex app = rowOf(QStringLiteral("local app"));
        const QModelIndex gone = rowOf(QStringLiteral("local gone"));
        QVERIFY(app.isValid() && gone.isValid());
        // The rows shown first have asked about the share.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Waits until the share holds as many workers as it can get: all its rows when they are
        // few, otherwise the limit per file system. Before that point the local rows would have
        // met no obstacle.
        QTRY_VERIFY_WITH_TIMEOUT(FileWorkers::pool()->activeThreadCount() >= std::min(stalled, FileWorkers::perFileSystem),
                                 30000);
        const auto centre = [](const QModelIndex &index) {
            return index.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage().pixel(8, 8);
        };
        // The rows are painted (and so looked up) as they show.
        QTRY_VERIFY_WITH_TIMEOUT(gone.data(ItemListModel::MissingOnDiskRole).toBool(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(centre(app), QColor(Qt::red).rgb(), 30000);
        QVERIFY(!app.data(ItemListModel::MissingOnDiskRole).toBool());
        // What the share was never asked for in time is not called missing.
        for (int row = 0; row < e.items().rowCount(); ++row) {
            // A row whose look-up has not come back is in an unknown state, which must not be
            // drawn as missing. The gone local script above shows that the mark does appear where
            // the answer is known.
            const QModelIndex title = e.rows().index(row, ItemListModel::TitleColumn);
            if (title.data().toString().startsWith(QLatin1String("remote ")))
                QVERIFY(!title.data(ItemListModel::MissingOnDiskRole).toBool());
        }
    }

    // A file manager's drop of 20,000 files, every tenth a file already in
    // the set (named in the other Unicode normal form) and every twentieth a
    // repeat within the drop: duplicates are left out, and the window goes on
    // painting while the drop is read and checked.
    void aDropOfTwentyThousandFilesNeverHoldsTheEditor()
    {
        const QString folder = velmora::test::TestHome::path() + QStringLiteral("/Caf\u00e9 drop");
        QVERIFY(QDir().mkpath(folder));
        // Gives the path of one numbered file in the wanted Unicode form. In the decomposed form
        // the é in the folder's name is written as e plus an accent, so the bytes differ although
        // the name reads the same.
        const auto fileAt = [&folder](int i, QString::NormalizationForm form = QString::NormalizationForm_C) {
            const QString path = (folder + QStringLiteral("/file %1.pdf").arg(i)).normalized(form);
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            return path;
        };
        // Puts files 0, 10, 20 up to 19990 into the set beforehand, which makes 2000 items.
        QList<LoginItem> held;
        for (int i = 0; i < 2000; ++i)
            held.append(makeItem(QStringLiteral("held %1").arg(i), LoginItemKind::Document, fileAt(i * 10)));
        QByteArray list;
        int unique = 0;
        // Of the 20000 entries 2000 are already in the set and 1000 repeat an earlier one: 5 names
        // file 1, 25 names file 21. The other 17000 are new, so the set should end with 2000 +
        // 17000 = 19000 items.
        for (int i = 0; i < 20000; ++i) {
            QString path;
            if (i % 10 == 0) {
                path = fileAt(i, QString::NormalizationForm_D); // the held file, decomposed
            } else if (i % 20 == 5) {
                path = fileAt(i - 4); // already in this drop
            } else {
                path = fileAt(i);
                ++unique;
            }
            // Builds the text/uri-list by hand, one encoded address per line with CR and LF at the
            // end, which is how a file manager passes files on.
            list += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
        }
        Editor e;
        const QUuid setId = e.f.addSet(QStringLiteral("Drop"), held);
        // The sets file exists, as it does after the first start.
        QVERIFY(e.f.store->save());
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), list);

        velmora::test::Heartbeat heartbeat;
        heartbeat.start();
        // Started from the event loop, with the heartbeat already running, so a drop that blocks
        // at its very beginning is measured as well. The data lives in this function and outlasts
        // the loop below.
        QTimer::singleShot(0, &view, [&] { e.items().dropMimeData(&data, Qt::CopyAction, 0, 0, {}); });
        QElapsedTimer clock;
        clock.start();
        // Repaints while the drop is being worked on and ends as soon as the expected number is
        // reached, or after a minute. The exact comparison afterwards also catches items that
        // arrive too many or too late.
        while (e.f.store->set(setId)->loginItems.size() < 2000 + unique && clock.elapsed() < 60000) {
            e.detail().list()->viewport()->repaint();
            QTest::qWait(20);
        }
        QTest::qWait(200); // anything late
        heartbeat.stop();
        QCOMPARE(e.f.store->set(setId)->loginItems.size(), 2000 + unique);
        qInfo("longest GUI-thread block %lld ms", heartbeat.longestGap());
        QVERIFY2(heartbeat.longestGap() < velmora::test::kTolerableGuiBlockMs, qPrintable(QString::number(heartbeat.longestGap())));
    }

    void doubleEntryIsRemovedOnlyAfterYes_data()
    {
        QTest::addColumn<AlertAnswer>("answer");
        QTest::addColumn<bool>("removed");
        QTest::newRow("Yes") << AlertAnswer::Yes << true;
        QTest::newRow("Cancel") << AlertAnswer::Cancel << false;
    }

    void doubleEntryIsRemovedOnlyAfterYes()
    {
        QFETCH(AlertAnswer, answer);
        QFETCH(bool, removed);
        // A program that is a set's item and also has an autostart entry of
        // its own in the test's home.
        const QString home = velmora::test::TestHome::path();
        // Program and entry have the answer in their names, so the two runs of this test cannot
        // disturb each other.
        const QString program = home + QStringLiteral("/bin/double-%1").arg(int(answer));
        QVERIFY(QDir().mkpath(QFileInfo(program).path()));
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexit 0\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString entry = XdgPaths::autostartDir() + QStringLiteral("/double-%1.desktop").arg(int(answer));
        QVERIFY(QDir().mkpath(XdgPaths::autostartDir()));
        QFile file(entry);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The entry starts the same program as the set's item. That shared path is what makes it a
        // double entry.
        file.write("[Desktop Entry]\nType=Application\nName=tool\nExec=" + QFile::encodeName(program) + "\n");
        file.close();

        Editor e;
        LoginItem item = makeItem("tool", LoginItemKind::UnixExecutable, program);
        e.f.addSet(QStringLiteral("S"), {item});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        // Waits for the autostart entries to be read before the question is asked, as the mark on
        // the item comes from that reading.
        QCoro::waitFor(e.f.bridge->getAllFromSystem());
        QVERIFY(e.items().isAlreadyIn(item.id));
        e.f.alerts.answers = {answer};
        e.detail().actions()->askRemoveFromSystem(item);
        const AlertRequest alert = e.f.alerts.shown.last();
        QCOMPARE(alert.title, QStringLiteral("System Login items"));
        QCOMPARE(alert.message, QStringLiteral("Double entry: remove 'tool' from the System Login Items?"));
        QCOMPARE(alert.buttons.at(0).text, QStringLiteral("Yes"));
        QCOMPARE(alert.buttons.at(1).role, AlertButton::Role::Cancel);
        QVERIFY(alert.warning);
        if (removed) {
            QTRY_VERIFY(!QFile::exists(entry));
            QTRY_VERIFY(!e.items().isAlreadyIn(item.id));
        } else {
            // For Cancel there is no event to wait for, so a fixed time is given in which a
            // wrongly started removal would show.
            QTest::qWait(200);
            QVERIFY(QFile::exists(entry));
            QVERIFY(e.items().isAlreadyIn(item.id));
        }
        // The autostart folder is shared by the tests. The entry is removed and the list read
        // again, so a later test does not find it.
        QFile::remove(entry);
        QCoro::waitFor(e.f.bridge->getAllFromSystem());
    }

    // The expected texts show how names are treated: ampersands are doubled for the menu, and
    // "Open" leaves out the extension from the first dot on, so report.final.pdf gives "Open
    // report". A leading dot alone is dropped, so .profile gives "Open profile".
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
        // The menu is built without a parent, so the test owns it and deletes it.
        std::unique_ptr<QMenu> menu(actions->buildMenu(e.items().itemAt(0).id, nullptr));
        QCOMPARE(actionTexts(menu.get()), entries);

        // The last entry toggles skip, and the next menu says so.
        menu->actions().last()->trigger();
        QVERIFY(e.f.store->set(setId)->loginItems.first().skip);
        std::unique_ptr<QMenu> next(actions->buildMenu(e.items().itemAt(0).id, nullptr));
        // For a skipped item the last entry offers the opposite and starts with "Execute". The
        // first menu keeps its old text, which is why a new one is built after each change.
        QVERIFY(actionTexts(next.get()).last().startsWith(QStringLiteral("Execute ")));

        // A double entry offers its removal first.
        e.f.bridge->setSystemItemPaths({e.f.store->set(setId)->loginItems.first().path});
        std::unique_ptr<QMenu> withRemoval(actions->buildMenu(e.items().itemAt(0).id, nullptr));
        QVERIFY(actionTexts(withRemoval.get()).first().startsWith(QStringLiteral("Remove ")));
    }

    // "Edit arguments…" shows its icon (3:1) in a light and in a dark menu.
    void argumentsIconShowsInTheMenu_data()
    {
        QTest::addColumn<QColor>("base");
        QTest::addColumn<QColor>("text");
        QTest::newRow("light") << QColor(Qt::white) << QColor(Qt::black);
        QTest::newRow("dark") << QColor(0x24, 0x24, 0x24) << QColor(Qt::white);
    }
    void argumentsIconShowsInTheMenu()
    {
        QFETCH(QColor, base);
        QFETCH(QColor, text);
        const QPalette before = QApplication::palette();
        // Guards run in reverse order, so the icon theme set up further down is put back first and
        // the palette last. Both are settings of the whole application.
        auto restore = qScopeGuard([&before] { QApplication::setPalette(before); });
        QPalette palette = before;
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::Window, base);
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::WindowText, text);
        QApplication::setPalette(palette);
        // A theme whose icon for it is a dark symbol, as symbolic themes have.
        const QString themes = velmora::test::TestHome::path() + QStringLiteral("/icon-themes");
        QDir().mkpath(themes + QStringLiteral("/darksymbols/16x16"));
        // The smallest theme Qt accepts: a name, one directory and its size. It holds a single
        // icon, so the test decides what the menu finds.
        QFile index(themes + QStringLiteral("/darksymbols/index.theme"));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=darksymbols\nDirectories=16x16\n\n[16x16]\nSize=16\n");
        index.close();
        QPixmap dark(16, 16);
        dark.fill(Qt::transparent);
        // A dark square with a clear margin. Drawn unchanged, it would hardly show on the dark
        // menu, so the icon has to be recoloured to pass there.
        QPainter(&dark).fillRect(QRect(3, 3, 10, 10), QColor(0x2e, 0x34, 0x36));
        QVERIFY(dark.save(themes + QStringLiteral("/darksymbols/16x16/document-edit.png")));
        const QStringList paths = QIcon::themeSearchPaths();
        const QString theme = QIcon::themeName();
        auto restoreTheme = qScopeGuard([&] {
            QIcon::setThemeSearchPaths(paths);
            QIcon::setThemeName(theme);
        });
        QIcon::setThemeSearchPaths({themes});
        QIcon::setThemeName(QStringLiteral("darksymbols"));
        // Makes sure the theme was found. Otherwise a built-in icon might be used, and the test
        // would say nothing about dark theme symbols.
        QVERIFY(QIcon::hasThemeIcon(QStringLiteral("document-edit")));
        Editor e;
        e.f.addSet(QStringLiteral("S"), {makeItem("tool", LoginItemKind::UnixExecutable)});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        std::unique_ptr<QMenu> menu(e.detail().actions()->buildMenu(e.items().itemAt(0).id, nullptr));
        QAction *arguments = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->text() == QStringLiteral("Edit arguments…"))
                arguments = action;
        }
        QVERIFY(arguments);
        const QImage drawn = arguments->icon().pixmap(16, 16).toImage();
        // The icon has transparent parts, and contrast() takes no account of alpha. It is
        // therefore painted over the menu's background first, so that the pixels measured are the
        // ones a user would see.
        QImage image(drawn.size(), QImage::Format_RGB32);
        image.fill(base);
        QPainter(&image).drawImage(0, 0, drawn);
        double best = 1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                best = std::max(best, contrast(image.pixelColor(x, y), base));
        }
        QVERIFY2(best >= 3, qPrintable(QString::number(best)));
    }

    // Goes through the sheet three times with the same item: cancelled, saved with Return, and
    // saved with an empty field. The stored record is checked after each.
    void argumentsSheetSavesOnlyOnSave()
    {
        EditorFixture f;
        LoginItem exe = makeItem("tool", LoginItemKind::UnixExecutable);
        const QString key = ItemRecords::unixExecKey(exe.id);
        {
            ArgumentsSheet sheet(exe, &f.store->records());
            QCOMPARE(sheet.argumentsField()->text(), QString());
            QTest::keyClicks(sheet.argumentsField(), QStringLiteral("escape me"));
            sheet.findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
            // The text was typed but the sheet was cancelled, so there is not even an empty
            // record.
            QVERIFY(!f.defaults->contains(key));
        }
        saveObject(f.defaults.get() ? *f.defaults : *f.defaults, UnixExec{QStringLiteral("-a"), false}, key);
        {
            ArgumentsSheet sheet(exe, &f.store->records());
            sheet.show();
            QCOMPARE(sheet.argumentsField()->text(), QStringLiteral("-a"));
            sheet.argumentsField()->setText(QStringLiteral("  -b  c "));
            // Return in the field saves like the button. The argument text is kept character by
            // character, including leading, double and trailing spaces, and the run mode that was
            // stored earlier is carried over unchanged.
            QTest::keyClick(sheet.argumentsField(), Qt::Key_Return);
            const auto stored = loadObject<UnixExec>(*f.defaults, key);
            QCOMPARE(stored->args, QStringLiteral("  -b  c ")); // exactly as typed
            QVERIFY(!stored->runInApp);                          // as found
        }
        {
            ArgumentsSheet sheet(exe, &f.store->records());
            sheet.argumentsField()->clear();
            // Clearing the field is a choice too: saving it stores an empty argument text and does
            // not keep the old one.
            sheet.findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
            QCOMPARE(loadObject<UnixExec>(*f.defaults, key)->args, QString());
        }
        QCOMPARE(ArgumentsSheet(exe, &f.store->records()).findChild<QLabel *>(QStringLiteral("argumentsTitle"))->text(),
                 QStringLiteral("Arguments for 'tool'"));
    }


    // ---- sidebar ----

    void wifiRowFollowsTheSettingAndTheNetwork()
    {
        Editor e;
        e.f.addSet(QStringLiteral("A"));
        EditorView &view = e.open();
        QWidget *row = view.findChild<QWidget *>(QStringLiteral("wifiRow"));
        auto *name = view.findChild<QLabel *>(QStringLiteral("wifiName"));
        auto *symbol = view.findChild<QLabel *>(QStringLiteral("wifiSymbol"));
        QVERIFY(row && name && symbol);
        // The row is there from the start but hidden. It reacts to the setting while the window is
        // open, without being built again.
        QVERIFY(!row->isVisible()); // the Wi-Fi check is off
        e.f.defaults->setValue(QString(Settings::checkForWifiNetwork.key), true);
        QVERIFY(row->isVisible());
        QCOMPARE(name->text(), QStringLiteral("No Wifi"));
        // Makes the expected symbol in the same way the sidebar should, in grey for no connection
        // and in the highlight colour for Wi-Fi, and compares the pictures pixel by pixel.
        const QImage off = EditorIcons::tinted(EditorIcons::Symbol::WifiOff, QColor(Qt::gray)).pixmap(16, 16).toImage();
        QCOMPARE(symbol->pixmap().toImage(), off);

        e.f.status->setPath(NetworkPath{true, true});
        QTRY_VERIFY(e.f.network->isWifi());
        const QImage on = EditorIcons::tinted(EditorIcons::Symbol::Wifi, view.palette().color(QPalette::Highlight))
                              .pixmap(16, 16)
                              .toImage();
        QCOMPARE(symbol->pixmap().toImage(), on);
        // A network's name is foreign text. This one contains a tag, and the label has to show it
        // literally, so its format must be plain text and not be guessed from the content.
        e.f.setSsid(QStringLiteral("Office <b>"));
        QCOMPARE(name->text(), QStringLiteral("Office <b>"));
        QCOMPARE(name->textFormat(), Qt::PlainText);

        e.f.defaults->setValue(QString(Settings::checkForWifiNetwork.key), false);
        QVERIFY(!row->isVisible());
    }

    // The lock button shows while the pointer is over the row, while its
    // popup is open, or while the set is locked.
    void lockButtonShows_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<bool>("popupOpen");
        QTest::addColumn<bool>("shown");
        QTest::newRow("unlocked") << QString() << false << false << false;
        QTest::newRow("unlocked, pointer over it") << QString() << true << false << true;
        QTest::newRow("unlocked, popup open") << QString() << false << true << true;
        QTest::newRow("weekday lock") << QStringLiteral("weekdays:1") << false << false << true;
        QTest::newRow("network lock") << QStringLiteral("HomeNet") << false << false << true;
    }

    void lockButtonShows()
    {
        QFETCH(QString, lock);
        QFETCH(bool, hovered);
        QFETCH(bool, popupOpen);
        QFETCH(bool, shown);
        Editor e;
        e.f.addSet(QStringLiteral("A"), {}, lock);
        EditorView &view = e.open();
        // Asks the rule directly first. The painting below then proves that the delegate follows
        // it.
        QCOMPARE(SidebarRowDelegate::showsLockButton(hovered, popupOpen, lock), shown);
        if (popupOpen)
            view.openLockPopover(0);
        const QModelIndex row = view.setModel()->index(0);
        const QRect button = SidebarRowDelegate::lockRect(view.setList()->visualRect(row));
        const PaintRecords drawn
            = paintCell(view.setList(), row, hovered ? QStyle::State_MouseOver : QStyle::State_None);
        // The button is a picture inside the rectangle the delegate reserves for it, so one
        // recorded picture means shown and none means hidden.
        QCOMPARE(drawn.picturesIn(button).size(), shown ? 1 : 0);
        // With the popup gone the set is still unlocked and the pointer is elsewhere, so the
        // reason for showing the button has ended and it must no longer be drawn.
        if (popupOpen) {
            view.lockPopover()->close();
            QTRY_VERIFY(!view.lockPopover());
            QCOMPARE(paintCell(view.setList(), row).picturesIn(button).size(), 0);
        }
    }

    // ---- detail view ----

    void updateBanner()
    {
        // The updater gets a settings file of its own in the test's home. The object is declared
        // before the updater, which holds a pointer to it and therefore has to go first.
        UserDefaults settings(velmora::test::TestHome::path() + QStringLiteral("/updates.conf"));
        UpdaterModel::Options options;
        auto feed = std::make_unique<FakeUpdateFeed>();
        // A plain pointer is kept because the feed's ownership moves on to the updater with the
        // options. It stays usable as long as the updater lives.
        FakeUpdateFeed *feedSeen = feed.get();
        options.feed = std::move(feed);
        options.defaults = &settings;
        options.feedUrl = QStringLiteral("https://updates.example/appcast.xml");
        options.currentVersion = QStringLiteral("1.0");
        options.loginLaunch = false;
        UpdaterModel updates(std::move(options));
        QVERIFY(updates.updater());
        Editor e;
        e.f.addSet(QStringLiteral("A"));
        // Built by hand because open() passes no updater. The introduction counter is not
        // connected in this case.
        e.view = std::make_unique<EditorView>(e.f.services(&updates), &e.commands);
        e.view->resize(700, 600);
        e.view->show();
        e.view->setSelectedIndex(0);
        QWidget *banner = e.detail().findChild<QWidget *>(QStringLiteral("updateBanner"));
        QVERIFY(banner);
        QVERIFY(!banner->isVisible());

        AppcastItem item;
        item.displayVersion = QStringLiteral("2.0");
        // Reports a found update directly through the delegate, so the banner is tested without
        // waiting for a check to run.
        updates.updateDelegate()->updateFound(item);
        QVERIFY(updates.updateAvailable());
        QVERIFY(banner->isVisible());
        auto *symbol = banner->findChild<QLabel *>(QStringLiteral("updateBannerSymbol"));
        QVERIFY(symbol && !symbol->pixmap().isNull());
        QCOMPARE(banner->findChild<QLabel *>(QStringLiteral("updateBannerLabel"))->text(),
                 QStringLiteral("Update available"));
        auto *now = banner->findChild<QPushButton *>(QStringLiteral("updateNowButton"));
        QCOMPARE(now->text(), QStringLiteral("Update now"));
        // The button's colour is read from its palette and must be both the one the view names and
        // clearly red: over 180 in red and below 90 in the other two.
        const QColor tint = now->palette().color(QPalette::Button);
        QCOMPARE(tint, DetailView::updateNowColor());
        QVERIFY(tint.red() > 180 && tint.green() < 90 && tint.blue() < 90);

        // "Update now" asks the updater for the check with its own answers.
        const qsizetype fetched = feedSeen->fetched.size();
        QSignalSpy checked(updates.updater(), &SoftwareUpdater::checkFinished);
        now->click();
        QTRY_VERIFY(feedSeen->fetched.size() > fetched);
        QTRY_VERIFY(!checked.isEmpty());
        // The kind of check matters as well as its happening: pressing the button counts as the
        // user asking, not as a check in the background.
        QCOMPARE(checked.first().at(0).value<UpdateCheckKind>(), UpdateCheckKind::UserInitiated);

        // "Later" puts it off for the life of the view.
        updates.updateDelegate()->updateFound(item);
        banner->findChild<QPushButton *>(QStringLiteral("updateLaterButton"))->click();
        QVERIFY(!banner->isVisible());
        // The same update is reported again after "Later". The banner stays away, so the choice
        // holds for this view and not just for one report.
        updates.updateDelegate()->updateFound(item);
        QVERIFY(!banner->isVisible());
        e.closeView();
    }

    void selectionTextIsShortenedInTheMiddle()
    {
        Editor e;
        const QString path = QStringLiteral("/home/someone/a/very/long/folder/name/that/goes/on/and/on/and/on/"
                                            "and/still/goes/on/Application%20Name.desktop");
        LoginItem item = makeItem(QStringLiteral("app"), LoginItemKind::Application, path);
        e.f.addSet(QStringLiteral("A"), {item, makeItem("b")});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        e.detail().setSelectedIds({item.id});
        auto *label = e.detail().findChild<QLabel *>(QStringLiteral("selectionLabel"));
        // The selection line shows the path decoded, so the expected text is decoded here as well:
        // "%20" turns into a space.
        const QString full = QUrl::fromPercentEncoding(path.toUtf8());
        QCOMPARE(e.detail().selectionText(), full);
        view.resize(760, 600);
        // Waits for the state the test is about: a label too narrow for the whole path. The shown
        // text is read after that.
        QTRY_VERIFY(label->fontMetrics().horizontalAdvance(full) > label->contentsRect().width());
        const QString shown = label->text();
        // 0x2026 is the ellipsis character. Start and end of the path are checked separately,
        // which places the cut in the middle.
        QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
        // Its beginning and its end stay.
        QVERIFY2(shown.startsWith(QStringLiteral("/home/")), qPrintable(shown));
        QVERIFY2(shown.endsWith(QStringLiteral("Name.desktop")), qPrintable(shown));
        QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
        QVERIFY(label->toolTip().contains(QStringLiteral("Name.desktop")));

        // With enough room the full path comes back, so the label shortens a copy for display and
        // keeps the original.
        view.resize(1600, 600);
        QTRY_COMPARE(label->text(), full);
    }

    // Once the sidebar shows no set, the store's selection stays empty
    // whatever else changes: the menus act on what the sidebar shows.
    void aDeselectedSetIsNotSelectedAgainByLaterChanges()
    {
        Editor e;
        const QUuid a = e.f.addSet(QStringLiteral("A"), {makeItem("x")});
        const QUuid b = e.f.addSet(QStringLiteral("B"));
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        QCOMPARE(e.f.store->selectedSet()->id, a);
        // The selection is cleared in the sidebar's own model, as a click beside the rows would
        // do. The store has to follow.
        view.setList()->selectionModel()->clearSelection();
        QVERIFY(!e.f.store->selectedSet());

        // Changes to both sets, including the one shown before: names, lock and items. Each makes
        // the store announce something, and none may bring a selection back.
        e.f.store->renameSet(b, QStringLiteral("B2"));
        e.f.store->renameSet(a, QStringLiteral("A2"));
        e.f.store->setLockedTo(a, QStringLiteral("weekdays:1"));
        e.f.store->setItems(a, {makeItem("y")});
        QVERIFY(!e.f.store->selectedSet());
        QCOMPARE(e.f.store->selectedIndex(), -1);
        // Page 0 of the host is the placeholder, so the detail view is not on screen either.
        QCOMPARE(view.findChild<QStackedWidget *>(QStringLiteral("detailHost"))->currentIndex(), 0);

        // Choosing it again shows and selects it as before.
        view.setSelectedIndex(0);
        QCOMPARE(e.f.store->selectedSet()->id, a);
        QCOMPARE(e.detail().setId(), a);
        QCOMPARE(e.items().rowCount(), 1);
    }

    // ---- toolbar and commands menu ----

    void launchAllAndStopAll()
    {
        Editor e;
        // Three items for three outcomes: an application to start, one marked to be skipped, and a
        // web link, which is opened but leaves nothing running to be stopped.
        LoginItem mail = makeItem(QStringLiteral("Mail"), LoginItemKind::Application,
                                  QStringLiteral("/apps/org.example.Mail.desktop"));
        mail.bundleIdentifier = QStringLiteral("org.example.Mail");
        LoginItem skipped = makeItem(QStringLiteral("Skipped"), LoginItemKind::Application,
                                     QStringLiteral("/apps/org.example.Skipped.desktop"));
        skipped.bundleIdentifier = QStringLiteral("org.example.Skipped");
        skipped.skip = true;
        const LoginItem site = makeItem(QStringLiteral("site"), LoginItemKind::Url, QStringLiteral("https://example.org/"));
        // Makes both applications known to the fake workspace under their paths. The skipped one
        // is known too, so its absence from the launched list is due to the mark and not to a
        // failed search.
        e.f.workspace.applications.insert(mail.path, mail.bundleIdentifier);
        e.f.workspace.applications.insert(skipped.path, skipped.bundleIdentifier);
        e.f.addSet(QStringLiteral("S"), {mail, skipped, site});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        QAction *launch = e.detail().commandAction(QStringLiteral("launchAllAction"));
        QAction *stop = e.detail().commandAction(QStringLiteral("stopAllAction"));
        QVERIFY(launch && stop);
        QVERIFY(launch->isEnabled() && stop->isEnabled());
        QCOMPARE(launch->toolTip(), QStringLiteral("Launch all applications and connect all SMB network volumes"));
        QCOMPARE(stop->toolTip(), QStringLiteral("Stop all applications and unmount all SMB volumes"));

        launch->trigger();
        QTRY_COMPARE(e.f.workspace.launched, QStringList{mail.path});
        QTRY_COMPARE(e.f.workspace.openedUrls, QList<QUrl>{QUrl(site.path)});

        stop->trigger();
        // One application was started, so exactly one is stopped, and it is recognised by its
        // identifier.
        QTRY_COMPARE(e.f.workspace.forceTerminated.size(), 1);
        QCOMPARE(e.f.workspace.forceTerminated.first().bundleIdentifier, mail.bundleIdentifier);
        QVERIFY(e.f.workspace.running.isEmpty());
    }

    void openLogsFolderAndTheSystemLoginItemsIcon()
    {
        Editor e;
        int logs = 0;
        int settings = 0;
        QObject::connect(e.commands.action(CommandActions::Command::LogsFolder), &QAction::triggered,
                         [&logs] { ++logs; });
        e.f.addSet(QStringLiteral("S"), {makeItem("a")});
        EditorView &view = e.open();
        QObject::connect(&e.detail(), &DetailView::loginItemsSettingsRequested, [&settings] { ++settings; });
        view.setSelectedIndex(0);
        QAction *folder = e.detail().commandAction(QStringLiteral("logsAction"));
        e.detail().commandsMenu()->aboutToShow();
        QCOMPARE(folder->text(), QStringLiteral("Open Logs Folder"));
        folder->trigger();
        QCOMPARE(logs, 1);

        QAction *loginItems = e.detail().commandAction(QStringLiteral("loginItemsAction"));
        // The icon is waited for, because the system's entries may still be being read when the
        // window opens.
        QTRY_VERIFY(!isRed(loginItems->icon()));
        loginItems->trigger();
        QCOMPARE(settings, 1);
        // Red while there are System Login Items.
        e.f.bridge->setSystemItemPaths({QStringLiteral("/usr/bin/other")});
        QVERIFY(isRed(loginItems->icon()));
        e.f.bridge->setSystemItemPaths({});
        QVERIFY(!isRed(loginItems->icon()));
    }

    // After "Restore set … to the System Login Items" the double entries
    // and the red toolbar icon show at once; "Yes" on a double entry removes
    // the autostart entry and the marks go.
    void doubleEntriesFollowTheAutostartEntries()
    {
        const QString autostart = XdgPaths::autostartDir();
        // Starts from an empty autostart folder, since an entry left by another test would turn
        // the icon red from the outset.
        QDir(autostart).removeRecursively();
        // The program's name contains a space, so the entry has to quote the path when it is
        // written and undo that when it is read. Otherwise the item would not be recognised as a
        // double entry.
        const QString tool = writeExecutable(QStringLiteral("bin/restored tool"), "#!/bin/sh\nexit 0\n");
        Editor e;
        LoginItem item = makeItem(QStringLiteral("tool"), LoginItemKind::UnixExecutable, tool);
        LoginItem other = makeItem(QStringLiteral("other"), LoginItemKind::Folder, QStringLiteral("/nowhere"));
        e.f.addSet(QStringLiteral("S"), {item, other});
        // Listens before the window opens, because the reading it waits for is started by the view
        // appearing.
        QSignalSpy read(e.f.bridge, &SystemBridge::systemItemPathsChanged);
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        QTRY_VERIFY(!read.isEmpty()); // the read of the entries when the view appeared
        QAction *loginItems = e.detail().commandAction(QStringLiteral("loginItemsAction"));
        QVERIFY(!e.items().isAlreadyIn(item.id));
        QVERIFY(!isRed(loginItems->icon()));

        const SystemExportResult restored = QCoro::waitFor(e.f.bridge->exportToSystem({item}));
        QVERIFY(restored.ok());
        // These checks follow the export without waiting: the marks on the item and the icon must
        // be up to date when the export is done. The second item was not exported and stays
        // unmarked.
        QVERIFY(e.items().isAlreadyIn(item.id));
        QVERIFY(!e.items().isAlreadyIn(other.id));
        QVERIFY(isRed(loginItems->icon()));
        QVERIFY(e.rows().index(0, 0).data(ItemListModel::AlreadyInRole).toBool());
        std::unique_ptr<QMenu> menu(e.detail().actions()->buildMenu(e.items().itemAt(0).id, nullptr));
        QCOMPARE(actionTexts(menu.get()).first(), QStringLiteral("Remove tool from System Login Items"));

        e.f.alerts.answers = {AlertAnswer::Yes};
        // The answer is queued first, the question then asked for the item. The removal runs in
        // the background, so the test waits for the mark to go before it looks at icon and paths.
        e.detail().actions()->askRemoveFromSystem(item);
        QCOMPARE(e.f.alerts.shown.last().buttons.first().text, QStringLiteral("Yes"));
        QTRY_VERIFY(!e.items().isAlreadyIn(item.id));
        QVERIFY(!isRed(loginItems->icon()));
        QVERIFY(e.f.bridge->systemItemPaths().isEmpty());
        e.closeView();
    }

    // ---- the item rows ----

    // The rows read in light and dark themes, in an active window and an
    // inactive one: measured on the drawn pixels, names 4.5:1 on plain and
    // alternate rows, a usable "Hide" box 3:1, and one that does nothing
    // visibly fainter than a usable one.
    void rowsReadInEveryTheme_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("active");
        // Two window states with three looks each give six rows. The dark column is for the
        // palette set by hand in the test, and the Adwaita-Dark rows leave it false and use the
        // palette of the style.
        for (const bool active : {true, false}) {
            const char *window = active ? "active" : "inactive";
            QTest::addRow("Fusion light, %s", window) << QStringLiteral("Fusion") << false << active;
            QTest::addRow("Fusion dark, %s", window) << QStringLiteral("Fusion") << true << active;
            QTest::addRow("Adwaita-Dark, %s", window) << QStringLiteral("Adwaita-Dark") << false << active;
        }
    }
    void rowsReadInEveryTheme()
    {
        QFETCH(QString, style);
        QFETCH(bool, dark);
        QFETCH(bool, active);
        // Creating the style gives null when it is not installed on the machine, and the test is
        // then skipped.
        QStyle *applied = QStyleFactory::create(style);
        if (!applied)
            QSKIP(qPrintable(style + QStringLiteral(" is not installed")));
        const QPalette before = QApplication::palette();
        // Style and palette apply to the whole application. The guard makes a new Fusion style,
        // because QApplication takes over the style it is given and deletes the previous one.
        auto restore = qScopeGuard([&before] {
            QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
            QApplication::setPalette(before);
        });
        QApplication::setStyle(applied);
        QPalette palette = applied->standardPalette();
        if (dark) {
            // Fusion's colours for a dark desktop, inactive text dimmed.
            for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
                palette.setColor(group, QPalette::Window, QColor(0x35, 0x35, 0x35));
                palette.setColor(group, QPalette::WindowText, Qt::white);
                palette.setColor(group, QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
                palette.setColor(group, QPalette::AlternateBase, QColor(0x42, 0x42, 0x42));
                palette.setColor(group, QPalette::Button, QColor(0x35, 0x35, 0x35));
                palette.setColor(group, QPalette::ButtonText, Qt::white);
                palette.setColor(group, QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
                palette.setColor(group, QPalette::HighlightedText, Qt::white);
            }
            // The two window states differ in the text colour alone: white in the active window, a
            // mid grey in the inactive one. The inactive rows are therefore the harder case in the
            // dark palette.
            palette.setColor(QPalette::Active, QPalette::Text, Qt::white);
            palette.setColor(QPalette::Inactive, QPalette::Text, QColor(0x9a, 0x9a, 0x9a));
            for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Button})
                palette.setColor(QPalette::Disabled, role, QColor(0x35, 0x35, 0x35));
            palette.setColor(QPalette::Disabled, QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
            for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
                palette.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
        }
        QApplication::setPalette(palette);

        Editor e;
        e.f.addSet(QStringLiteral("S"), {makeItem("Plain name"), makeItem("Stopped App", LoginItemKind::Application),
                                         makeItem("Third"), makeItem("Other Stopped", LoginItemKind::Application)});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        ItemListView *list = e.detail().list();
        // A second window that takes the activation, since a window is reliably inactive when
        // another one of the application is active.
        QWidget other;
        if (active) {
            view.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&view));
        } else {
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
        }
        // Neither a selected nor a current row may remain, as their highlight would replace the
        // backgrounds to be measured.
        e.detail().setSelectedIds({});
        list->clearSelection();
        list->setCurrentIndex(QModelIndex());

        // The highest contrast in the cell against its own background.
        const auto measure = [&](int row, int column, int fromX) {
            const QModelIndex index = e.rows().index(row, column);
            const QImage shot = list->viewport()->grab(list->visualRect(index)).toImage();
            // The pixel near the upper right corner lies clear of the text and the centred box, so
            // it shows the bare row. Each cell is thus measured against its own plain or alternate
            // colour.
            const QColor background = shot.pixelColor(shot.width() - 2, 1);
            double best = 1;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = fromX; x < shot.width(); ++x)
                    best = std::max(best, contrast(shot.pixelColor(x, y), background));
            return best;
        };
        // The application rows are 1 and 3, which are alternate rows, and their names are drawn in
        // the colour for not running. Rows 0 and 2 are plain ones with ordinary names.
        const auto title = int(ItemListModel::TitleColumn);
        const auto hide = int(ItemListModel::HideColumn);
        struct Bound
        {
            const char *what;
            double measured;
            double least;
        };
        // Row 1 holds an application, which can be hidden, so its box is usable.
        const double usableBox = measure(1, hide, 0);
        // Row 0 holds an item that cannot be hidden, so its box has no effect and must be fainter
        // by a factor of 1.5. With a usable box at 4.5:1, the idle one may reach 3.0 at most.
        const double idleBox = measure(0, hide, 0);
        const QList<Bound> bounds{
            {"name, plain row", measure(0, title, 24), 4.5},
            {"name, plain row, second", measure(2, title, 24), 4.5},
            {"not running, alternate row", measure(1, title, 24), 4.5},
            {"not running, second alternate row", measure(3, title, 24), 4.5},
            {"usable hide box", usableBox, 3.0},
        };
        // The misses are gathered and reported together, so one run shows each value that is too
        // low instead of stopping at the first.
        QStringList failed;
        for (const Bound &bound : bounds) {
            if (bound.measured < bound.least)
                failed.append(QStringLiteral("%1: %2 < %3").arg(QLatin1String(bound.what)).arg(bound.measured).arg(bound.least));
        }
        // The box that does nothing looks it: well fainter than a usable one.
        if (idleBox * 1.5 > usableBox)
            failed.append(QStringLiteral("idle hide box %1 against usable %2").arg(idleBox).arg(usableBox));
        QVERIFY2(failed.isEmpty(), qPrintable(failed.join(QLatin1String("; "))));
    }

    // The box is enabled for an application whose delay stays within the monitoring timeout. On
    // Wayland it stays enabled, and the tool tip adds that this desktop will not hide the window.
    // For the other kinds the tip says why the box does nothing.
    void hideBoxIsDrawnDisabledWhereItDoesNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("delay");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<bool>("wayland");
        QTest::newRow("application") << int(LoginItemKind::Application) << 0.0 << true
                                     << QStringLiteral("Check to hide after login") << false;
        // The box still keeps the choice (for an X11 session), but says that
        // this desktop will not hide.
        QTest::newRow("application on Wayland")
            << int(LoginItemKind::Application) << 0.0 << true
            << QStringLiteral("Check to hide after login\nWayland does not let one application hide another: on this "
                              "desktop, apps marked to be hidden start but stay visible.")
            << true;
        QTest::newRow("application waiting past the timeout")
            << int(LoginItemKind::Application) << 20.0 << false
            << QStringLiteral("Cannot hide because delay is longer than the Monitoring Timeout Setting") << false;
        QTest::newRow("document") << int(LoginItemKind::Document) << 0.0 << false
                                  << QStringLiteral("Can only hide applications") << false;
        QTest::newRow("folder") << int(LoginItemKind::Folder) << 0.0 << false
                                << QStringLiteral("Can only hide applications") << false;
        QTest::newRow("script") << int(LoginItemKind::Script) << 0.0 << false
                                << QStringLiteral("Can only hide applications") << false;
    }

    void hideBoxIsDrawnDisabledWhereItDoesNothing()
    {
        QFETCH(int, kind);
        QFETCH(double, delay);
        QFETCH(bool, enabled);
        QFETCH(QString, toolTip);
        QFETCH(bool, wayland);
        // The session the tests run in says nothing.
        const QByteArray waylandDisplay = qgetenv("WAYLAND_DISPLAY");
        const QByteArray sessionType = qgetenv("XDG_SESSION_TYPE");
        auto restore = qScopeGuard([&] {
            qputenv("WAYLAND_DISPLAY", waylandDisplay);
            qputenv("XDG_SESSION_TYPE", sessionType);
        });
        // The two variables are set so that the result depends on the data row and not on the
        // session in which the tests happen to run.
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("XDG_SESSION_TYPE", wayland ? "wayland" : "x11");
        // Static, because the data rows share one recording style. A widget does not take
        // ownership of a style set on it, so the object has to outlive the lists that use it.
        static auto *style = new CheckRecordingStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        Editor e;
        const LoginItem item = makeItem(QStringLiteral("x"), LoginItemKind(kind), {}, delay);
        const QUuid setId = e.f.addSet(QStringLiteral("S"), {item});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        ItemListView *list = e.detail().list();
        list->setStyle(style);
        const QModelIndex hide = e.rows().index(0, ItemListModel::HideColumn);
        // Cleared right before the grab, so the records come from this one painting and not from
        // those when the window appeared.
        style->checks.clear();
        list->viewport()->grab();
        // The list returns to the application's style before the click below, so the recording
        // ends with the grab.
        list->setStyle(nullptr);
        const QRect cell = list->visualRect(hide);
        QList<CheckRecordingStyle::Check> inCell;
        for (const auto &check : std::as_const(style->checks)) {
            // The other columns and the header may draw through the same style. Keeping the boxes
            // centred inside this cell leaves the one in question, and exactly one is expected.
            if (cell.contains(check.rect.center()))
                inCell.append(check);
        }
        QCOMPARE(inCell.size(), 1);
        QCOMPARE(bool(inCell.first().state & QStyle::State_Enabled), enabled);
        // State and palette group must agree: a disabled box is also drawn with the disabled
        // colours, so that it looks as inactive as it is.
        QCOMPARE(inCell.first().group == QPalette::Disabled, !enabled);
        QVERIFY(qAbs(inCell.first().rect.center().x() - cell.center().x()) <= 1); // in the middle
        QCOMPARE(hide.data(Qt::ToolTipRole).toString(), toolTip);

        // A click on it changes the item only where it is enabled.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, inCell.first().rect.center());
        // The item starts unhidden, so after the click its value equals the enabled flag: set
        // where the box is usable, still false where it is not.
        QCOMPARE(e.f.store->item(setId, item.id)->hide, enabled);
    }

    void anEmptyNameShowsItsPlaceholder()
    {
        Editor e;
        LoginItem unnamed = makeItem(QStringLiteral("x"));
        unnamed.name.clear();
        LoginItem named = makeItem(QStringLiteral("named"));
        named.skip = true;
        e.f.addSet(QStringLiteral("S"), {unnamed, named});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        ItemListView *list = e.detail().list();
        const PaintRecords empty = paintCell(list, e.rows().index(0, 0));
        // A text may be drawn in several pieces, so the recorded parts are joined before they are
        // compared.
        QCOMPARE(empty.texts().join(QString()), QStringLiteral("Type a name"));
        // Taken from the active group, because cellOption() draws the cell as active whatever the
        // window's state.
        const QColor placeholder = list->palette().color(QPalette::Active, QPalette::PlaceholderText);
        for (const PaintRecord &record : empty.records) {
            if (record.kind == PaintRecord::Kind::Text)
                QCOMPARE(record.pen, placeholder);
        }
        // An item that does have a name is drawn with that name alone, even when it is marked to
        // be skipped.
        QCOMPARE(paintCell(list, e.rows().index(1, 0)).texts().join(QString()), QStringLiteral("named"));

        // The name field asks for the same.
        list->setFocus();
        list->setCurrentIndex(e.rows().index(0, 0));
        QTest::keyClick(list, Qt::Key_F2);
        auto *editor = list->findChild<QLineEdit *>(QStringLiteral("itemNameEditor"));
        QVERIFY(editor);
        QCOMPARE(editor->placeholderText(), QStringLiteral("Type a name"));
    }

    // An in-app run started from the row's menu shows a spinner that turns
    // until the run ends; "Execute" waits for it.
    void anInAppRunShowsATurningSpinner()
    {
        // The script runs until this file appears, so the test decides when the run ends.
        const QString stopFile = velmora::test::TestHome::path() + QStringLiteral("/run/stop");
        // A file left by an earlier run would end the script at once, before the spinner could be
        // seen.
        QFile::remove(stopFile);
        // Looks for the file 1200 times with a pause of 0.05 seconds, so it gives up by itself
        // after about a minute if the test fails before creating the file.
        const QString tool = writeExecutable(
            QStringLiteral("run/waits.sh"),
            "#!/bin/sh\nfor i in $(seq 1 1200); do [ -e '" + stopFile.toUtf8() + "' ] && exit 0; sleep 0.05; done\n");
        Editor e;
        const LoginItem item = makeItem(QStringLiteral("waits"), LoginItemKind::UnixExecutable, tool);
        e.f.addSet(QStringLiteral("S"), {item});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        ItemListView *list = e.detail().list();
        QVERIFY(!list->isSpinnerTurning());

        std::unique_ptr<QMenu> menu(e.detail().actions()->buildMenu(e.items().itemAt(0).id, nullptr));
        QAction *execute = actionNamed(menu.get(), QStringLiteral("Execute waits"));
        QVERIFY(execute && execute->isEnabled());
        execute->trigger();
        QTRY_VERIFY(e.f.processes->userStartedUnixExecRunning().contains(item.id));
        // The row's indicator is 3 while the run lasts and goes back to 1 at the end, as the last
        // check shows.
        QCOMPARE(e.rows().index(0, 0).data(ItemListModel::UnixIndicatorRole).toInt(), 3);
        QVERIFY(list->isSpinnerTurning());
        std::unique_ptr<QMenu> during(e.detail().actions()->buildMenu(e.items().itemAt(0).id, nullptr));
        // A menu opened during the run still has the entry, but it is disabled, so the same item
        // cannot be started twice from there.
        QVERIFY(!actionNamed(during.get(), QStringLiteral("Execute waits"))->isEnabled());

        const int first = list->rowDelegate()->spinnerStep();
        // Waits for the step to change by itself, which proves that the timer behind the spinner
        // is running. The drawing is then tested with fixed steps.
        QTRY_VERIFY(list->rowDelegate()->spinnerStep() != first);
        // Each step is drawn turned further.
        const QModelIndex title = e.rows().index(0, 0);
        const QRect spinner = ItemRowDelegate::unixRect(list->visualRect(title), false);
        // The step is set by hand and painted directly, with no event handling in between, so the
        // running timer cannot move it before the picture is recorded.
        list->rowDelegate()->setSpinnerStep(0);
        const QList<PaintRecord> still = paintCell(list, title).picturesIn(spinner);
        list->rowDelegate()->setSpinnerStep(3);
        const QList<PaintRecord> turned = paintCell(list, title).picturesIn(spinner);
        QCOMPARE(still.size(), 1);
        QCOMPARE(turned.size(), 1);
        // Compares the turn of the two pictures: three steps must be three times the full circle
        // divided by the number of steps. Taking the difference removes whatever angle step 0
        // itself is drawn at.
        QCOMPARE(qRound(turnOf(turned.first().transform) - turnOf(still.first().transform)),
                 3 * 360 / ItemRowDelegate::kSpinnerSteps);

        QFile stop(stopFile);
        QVERIFY(stop.open(QIODevice::WriteOnly));
        stop.close();
        // The script notices the file at its next look, and the end of the process then has to
        // reach the manager, hence the generous limit. The spinner stops after that.
        QTRY_VERIFY_WITH_TIMEOUT(!e.f.processes->userStartedUnixExecRunning().contains(item.id), 15000);
        QTRY_VERIFY(!list->isSpinnerTurning());
        QCOMPARE(e.rows().index(0, 0).data(ItemListModel::UnixIndicatorRole).toInt(), 1);
    }

    void contextMenuStartsAndStopsAnApplication()
    {
        Editor e;
        LoginItem mail = makeItem(QStringLiteral("Mail"), LoginItemKind::Application,
                                  QStringLiteral("/apps/org.example.Mail.desktop"));
        mail.bundleIdentifier = QStringLiteral("org.example.Mail");
        // Without this the fake workspace would not know the path, and starting the application
        // would lead nowhere.
        e.f.workspace.applications.insert(mail.path, mail.bundleIdentifier);
        e.f.addSet(QStringLiteral("S"), {mail});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        ItemActions *actions = e.detail().actions();
        QVERIFY(!e.items().isRunning(mail.id));

        std::unique_ptr<QMenu> menu(actions->buildMenu(e.items().itemAt(0).id, nullptr));
        actionNamed(menu.get(), QStringLiteral("Start Mail"))->trigger();
        QTRY_VERIFY(e.items().isRunning(mail.id));
        QCOMPARE(e.f.workspace.launched, QStringList{mail.path});
        // The name is red while an application is not running, so it has to lose that colour once
        // it is.
        QVERIFY(!e.rows().index(0, 0).data(ItemListModel::NameColorIsRedRole).toBool());

        // The menu's text depends on the state when it is built: "Start" before, "Stop" while the
        // application runs, and "Start" again in the last one. A new menu is therefore built for
        // each step.
        std::unique_ptr<QMenu> next(actions->buildMenu(e.items().itemAt(0).id, nullptr));
        actionNamed(next.get(), QStringLiteral("Stop Mail"))->trigger();
        QCOMPARE(e.f.workspace.forceTerminated.size(), 1);
        QVERIFY(!e.items().isRunning(mail.id));
        std::unique_ptr<QMenu> last(actions->buildMenu(e.items().itemAt(0).id, nullptr));
        QVERIFY(actionNamed(last.get(), QStringLiteral("Start Mail")));
    }

    // Both kinds get the same entry, because each stands for a file that can be shown in its
    // folder.
    void contextMenuRevealsInTheFileManager_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("entry");
        QTest::newRow("application") << int(LoginItemKind::Application) << QStringLiteral("Show it in File Manager");
        QTest::newRow("executable") << int(LoginItemKind::UnixExecutable) << QStringLiteral("Show it in File Manager");
    }

    void contextMenuRevealsInTheFileManager()
    {
        QFETCH(int, kind);
        QFETCH(QString, entry);
        Editor e;
        e.f.addSet(QStringLiteral("S"), {makeItem(QStringLiteral("it"), LoginItemKind(kind), QStringLiteral("/opt/tools/it"))});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        std::unique_ptr<QMenu> menu(e.detail().actions()->buildMenu(e.items().itemAt(0).id, nullptr));
        actionNamed(menu.get(), entry)->trigger();
        // The item itself, selected in its folder.
        QCOMPARE(e.f.workspace.shownItems, QStringList{QStringLiteral("/opt/tools/it")});
    }

    void contextMenuMountsAndUnmounts()
    {
        // Declared before the Editor so that it outlives the process manager, which keeps a
        // pointer to it.
        FakeVolumes volumes;
        Editor e;
        ProcessManager::Dependencies deps = e.f.desktop.engine(&e.f.workspace, e.f.defaults.get());
        deps.volumes = &volumes;
        // The process manager is replaced before open(), which hands the fixture's services to the
        // view. Done later, the view would go on using the old one.
        e.f.processes = std::make_unique<ProcessManager>(deps);
        const LoginItem share = makeItem(QStringLiteral("share"), LoginItemKind::Volume, QStringLiteral("smb://nas/share"));
        e.f.addSet(QStringLiteral("S"), {share});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        ItemActions *actions = e.detail().actions();

        std::unique_ptr<QMenu> menu(actions->buildMenu(e.items().itemAt(0).id, nullptr));
        actionNamed(menu.get(), QStringLiteral("Mount share"))->trigger();
        QTRY_COMPARE(volumes.mountRequests, QStringList{QStringLiteral("smb://nas/share")});

        // Sets the state directly and asks for a refresh, so the rest does not depend on how the
        // mount request above was followed up.
        volumes.mounted = {QStringLiteral("share")};
        e.items().refreshMountStates();
        QTRY_VERIFY(e.items().isMounted(share.id));
        std::unique_ptr<QMenu> next(actions->buildMenu(e.items().itemAt(0).id, nullptr));
        actionNamed(next.get(), QStringLiteral("Unmount share"))->trigger();
        // The unmount request carries the volume's name, taken from the address, while the mount
        // request carried the whole address.
        QTRY_COMPARE(volumes.unmountRequests, QStringList{QStringLiteral("share")});
        QTRY_VERIFY(!e.items().isMounted(share.id));
        e.closeView();
    }

    void controlsAreNamedForScreenReaders()
    {
        Editor e;
        e.f.addSet(QStringLiteral("S"), {makeItem("a")});
        EditorView &view = e.open();
        view.setSelectedIndex(0);
        // Pairs the object name used to find a control with the name a screen reader should speak
        // for it. A button that shows just a symbol would otherwise have nothing to be read out.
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
        // The roles tell a screen reader how to move around: the items, which have columns, are a
        // tree, and the sets are a plain list. The first set is read out by its name.
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(e.detail().list());
        QCOMPARE(list->role(), QAccessible::Tree);
        QVERIFY(list->childCount() > 0);
        QAccessibleInterface *sets = QAccessible::queryAccessibleInterface(view.setList());
        QCOMPARE(sets->role(), QAccessible::List);
        QCOMPARE(sets->child(0)->text(QAccessible::Name), QStringLiteral("S"));

        // Every control a user can reach tells a screen reader what it is.
        for (QWidget *widget : view.findChildren<QWidget *>()) {
            // Goes through the widgets as they stand, so a control added later is checked without
            // being listed above. Hidden ones and those that take no focus are left out, as a user
            // cannot reach them.
            if (!widget->isVisible() || widget->focusPolicy() == Qt::NoFocus)
                continue;
            if (qobject_cast<QAbstractScrollArea *>(widget->parentWidget()))
                continue; // a list's own viewport
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(iface);
            // A name made of spaces would be silent too, so it is trimmed first. Object name and
            // class are printed to help find the control that lacks one.
            QVERIFY2(!iface->text(QAccessible::Name).trimmed().isEmpty(),
                     qPrintable(widget->objectName() + QLatin1Char(' ') + widget->metaObject()->className()));
        }
    }
};

// Provides the program's entry point for the test class. The class is declared in a source file
// and uses Q_OBJECT, so the moc output has to be included below it.
VELMORA_TEST_MAIN(TestEditorView)
#include "tst_editorview.moc"
