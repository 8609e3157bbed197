// Drops on the Editor's item list as a file manager or browser makes them:
// real drag-and-drop events on the list, with the data those programs send.
#include "EditorTestSupport.h"
#include "LoopbackHttpServer.h"

#include <support/TestHome.h>
#include <editor/DetailView.h>
#include <editor/EditorView.h>
#include <editor/ItemListModel.h>
#include <editor/ItemListView.h>
#include <editor/ItemSortProxy.h>

#include <core/LoginsStore.h>
#include <platform/UserDefaults.h>

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMainWindow>
#include <QMimeData>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

namespace {

// The file is written to disk before the item is returned, so its path names a real document:
// "x.pdf" becomes present/x.pdf under the test home. Calling it twice with one name writes the
// same file again.
LoginItem document(const QString &name)
{
    LoginItem item;
    item.kind = LoginItemKind::Document;
    item.name = name;
    item.path = velmora::test::TestHome::writeFile(QStringLiteral("present/") + name, "%PDF-1.4\n");
    return item;
}

// The names in stored order, not in the order a sorted list shows. A set the store does not find
// gives an empty list, so a QTRY_COMPARE on it goes on polling instead of reading an empty
// optional.
QStringList names(const std::optional<LoginSet> &set)
{
    QStringList result;
    if (set) {
        for (const LoginItem &item : set->loginItems)
            result << item.name;
    }
    return result;
}

} // namespace

// Each test starts with two sets: "First", selected, with x.pdf and y.pdf, and "Second", empty.
// Events are sent straight to the list's viewport, and their effect is then read from the store.
// Adding can finish after the drop has returned, so results that should come are polled, and
// refusals are followed by a short wait.
class TestEditorDrops : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<EditorFixture> m_f; // the Editor's objects, anew for each test
    // Declared after m_f, so it is destroyed before it even where cleanup() has not run: the view
    // inside was built on the fixture's services.
    std::unique_ptr<QMainWindow> m_window;
    // Owned by m_window as its central widget, so it is usable only between init() and cleanup().
    EditorView *m_view = nullptr;
    // Copies made by init(). They do not follow the store; the tests use their ids to ask it for
    // the present state of a set.
    LoginSet m_first;
    LoginSet m_second;

    ItemListView *list() const { return m_view->detailView()->list(); }

    // Enter, move and drop at `position` of the list's viewport; true when
    // the list took the drop.
    bool dropAt(QMimeData *data, QPoint position)
    {
        // Qt delivers drag events to the viewport of an item view, and the scroll area hands them
        // on to the view's own handlers.
        QWidget *viewport = list()->viewport();
        // The event keeps the pointer to the data without owning it, so the caller's QMimeData has
        // to outlive all three events.
        QDragEnterEvent enter(position, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        // A widget that refuses the enter gets no moves and no drop from Qt, so the sequence stops
        // here as a real drag would.
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(position, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        if (!move.isAccepted())
            return false;
        QDropEvent drop(QPointF(position), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &drop);
        // Says that the list accepted the data, not that the items are in the store yet; callers
        // poll for those.
        return drop.isAccepted();
    }

    // Just inside the top edge of a row: a drop above it.
    QPoint aboveRow(int row) const
    {
        // The row is counted in the proxy's order, the one on screen, so with sorting on row 0 is
        // the first by name. The rectangle is in viewport coordinates, as the events expect: a row
        // with its top at 24 gives y = 25.
        const QRect rect = list()->visualRect(m_view->detailView()->sortProxy()->index(row, 0));
        return QPoint(rect.center().x(), rect.top() + 1);
    }

private Q_SLOTS:
    // Runs before each test and before each of its data rows. If a check fails in here, Qt Test
    // skips the test function itself.
    void init()
    {
        // Static, so it counts on through the whole run: the fixtures are named editor-drops-1,
        // editor-drops-2 and so on, and no two share a name.
        static int n = 0;
        m_f = std::make_unique<EditorFixture>(QStringLiteral("editor-drops-%1").arg(++n));
        m_f->defaults->setValue(QStringLiteral("_hasSeenIntro"), true);
        // One test object serves all tests, so without a new value the fields would carry over
        // what the previous test left in them.
        m_first = LoginSet();
        m_first.name = QStringLiteral("First");
        m_first.loginItems = {document(QStringLiteral("x.pdf")), document(QStringLiteral("y.pdf"))};
        m_second = LoginSet();
        m_second.name = QStringLiteral("Second");
        m_f->store->setLoginSets({m_first, m_second});
        // Selected before the view is built, which has to come up showing this set; the check of
        // setId() below holds it to that.
        m_f->store->setSelectedSet(m_first);

        m_window = std::make_unique<QMainWindow>();
        m_view = new EditorView(m_f->services(), nullptr, m_window.get());
        m_window->setCentralWidget(m_view);
        m_window->resize(800, 600);
        m_window->show();
        // Drop positions are taken from the rows' rectangles, so the window must be laid out and
        // on screen before a test asks for them.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QCOMPARE(m_view->detailView()->setId(), m_first.id);
        QCOMPARE(m_view->detailView()->model()->rowCount(), 2);
    }

    void cleanup()
    {
        // The window goes first: its view still refers to the objects of the fixture.
        m_window.reset();
        m_f.reset();
    }

    // Wherever files are let go, in the own order or sorted by name, they
    // join the end of the set; while they hover, the whole list is framed
    // instead of a line between rows.
    void outsideDropsJoinTheEnd_data()
    {
        // The files are a.pdf and b.pdf, which sort before x.pdf and y.pdf. Neither a drop taken
        // at its position (x, a, b, y) nor one stored in name order (a, b, x, y) could pass for
        // the expected x, y, a, b.
        QTest::addColumn<bool>("sorted");
        QTest::addColumn<int>("overRow");
        QTest::newRow("own order, above the second row") << false << 1;
        QTest::newRow("own order, above the first row") << false << 0;
        QTest::newRow("sorted by name, above the first row") << true << 0;
        QTest::newRow("sorted by name, above the second row") << true << 1;
    }
    void outsideDropsJoinTheEnd()
    {
        QFETCH(bool, sorted);
        QFETCH(int, overRow);
        // Switched before the position is worked out, since sorting decides which row lies where.
        m_view->detailView()->sortProxy()->setSortAlphabetically(sorted);
        const QString a = velmora::test::TestHome::writeFile(QStringLiteral("drop/a.pdf"), "%PDF-1.4\n");
        const QString b = velmora::test::TestHome::writeFile(QStringLiteral("drop/b.pdf"), "%PDF-1.4\n");
        QMimeData data;
        // The uri-list format has one encoded URL to a line, each line ended by CR LF.
        data.setData(QStringLiteral("text/uri-list"),
                     QUrl::fromLocalFile(a).toEncoded() + "\r\n" + QUrl::fromLocalFile(b).toEncoded() + "\r\n");

        QWidget *viewport = list()->viewport();
        const QPoint position = aboveRow(overRow);
        // Sent one by one rather than through dropAt(), because the frame has to be looked at
        // between the move and the drop.
        QDragEnterEvent enter(position, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        QVERIFY(enter.isAccepted());
        QDragMoveEvent move(position, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        QVERIFY(move.isAccepted());
        QVERIFY(list()->showsOutsideDrop());
        QVERIFY(!list()->showDropIndicator());
        QDropEvent drop(QPointF(position), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &drop);
        QVERIFY(drop.isAccepted());
        // The drop itself has to take the frame away; no leave event follows it.
        QVERIFY(!list()->showsOutsideDrop());

        QTRY_COMPARE(names(m_f->store->set(m_first.id)),
                     (QStringList{QStringLiteral("x.pdf"), QStringLiteral("y.pdf"), QStringLiteral("a.pdf"), QStringLiteral("b.pdf")}));
        // The model must catch up with the store as well: two rows from init() and two dropped.
        QTRY_COMPARE(m_view->detailView()->model()->rowCount(), 4);
        QVERIFY(m_f->alerts.shown.isEmpty());
    }

    // A drag from outside that offers a copy or a move, and proposes the
    // move, is answered as a copy at every step: a source that acts on a
    // "move" would remove its own file. One that offers only a move is
    // refused, and adds nothing.
    void outsideDropsAreCopiesNeverMoves_data()
    {
        // Actions travel as plain ints and are cast back in the test. IgnoreAction as the answer
        // stands for a refusal. Where no copy is on offer but a link is, the link is the answer
        // expected, so the proposed move loses there too.
        QTest::addColumn<int>("offered");
        QTest::addColumn<int>("answer");
        QTest::newRow("copy or move") << int(Qt::CopyAction | Qt::MoveAction) << int(Qt::CopyAction);
        QTest::newRow("copy, move or link") << int(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction)
                                            << int(Qt::CopyAction);
        QTest::newRow("link or move") << int(Qt::LinkAction | Qt::MoveAction) << int(Qt::LinkAction);
        QTest::newRow("move only") << int(Qt::MoveAction) << int(Qt::IgnoreAction);
    }
    void outsideDropsAreCopiesNeverMoves()
    {
        QFETCH(int, offered);
        QFETCH(int, answer);
        const QString a = velmora::test::TestHome::writeFile(QStringLiteral("offered/a.pdf"), "%PDF-1.4\n");
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), QUrl::fromLocalFile(a).toEncoded() + "\r\n");
        const Qt::DropActions actions(offered);
        // Takes the base class, from which the enter and move events derive, so one lambda serves
        // all three. A QVERIFY that fails in it leaves just the lambda, but the test is still
        // marked as failed.
        const auto proposeMove = [](QDropEvent &event) {
            QVERIFY(event.source() == nullptr); // from outside the program
            event.setDropAction(Qt::MoveAction);
        };

        QWidget *viewport = list()->viewport();
        const QPoint position = aboveRow(1);
        QDragEnterEvent enter(position, actions, &data, Qt::LeftButton, Qt::NoModifier);
        proposeMove(enter);
        QCoreApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(position, actions, &data, Qt::LeftButton, Qt::NoModifier);
        proposeMove(move);
        QCoreApplication::sendEvent(viewport, &move);
        // Sent even after a refused enter, unlike in dropAt(): the list must turn down a drop by
        // itself and not rely on the enter having been refused.
        QDropEvent drop(QPointF(position), actions, &data, Qt::LeftButton, Qt::NoModifier);
        proposeMove(drop);
        QCoreApplication::sendEvent(viewport, &drop);

        if (answer == Qt::IgnoreAction) {
            QVERIFY(!enter.isAccepted());
            QVERIFY(!drop.isAccepted());
            QVERIFY(!list()->showsOutsideDrop());
            // No signal marks that nothing happens, so an addition made by mistake is given time
            // to arrive before the items are counted.
            QTest::qWait(200);
            QCOMPARE(m_f->store->set(m_first.id)->loginItems.size(), 2);
            return;
        }
        // The casts give the braced list a single element type. All three answers are checked,
        // since a source may act on the action it was told at any step.
        for (const QDropEvent *event : {static_cast<QDropEvent *>(&enter), static_cast<QDropEvent *>(&move), &drop}) {
            QVERIFY(event->isAccepted());
            QCOMPARE(int(event->dropAction()), answer);
        }
        QTRY_COMPARE(names(m_f->store->set(m_first.id)),
                     (QStringList{QStringLiteral("x.pdf"), QStringLiteral("y.pdf"), QStringLiteral("a.pdf")}));
    }

    // Rows of the list itself are still moved between rows, with the line
    // that shows where they go.
    void ownRowsStillShowTheLine()
    {
        // mimeData() returns an object that belongs to the caller; the pointer keeps it alive
        // through the events and then frees it.
        std::unique_ptr<QMimeData> data(m_view->detailView()->sortProxy()->mimeData(
            {m_view->detailView()->sortProxy()->index(0, 0)}));
        QWidget *viewport = list()->viewport();
        const QPoint position = aboveRow(1);
        // Offers a move alone, which is refused when it comes from outside and has to be accepted
        // for the list's own rows.
        QDragEnterEvent enter(position, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(position, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        QVERIFY(move.isAccepted());
        QVERIFY(!list()->showsOutsideDrop());
        QVERIFY(list()->showDropIndicator());
        // Ends the drag without a drop, so the order of the rows is left as it was.
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(viewport, &leave);
    }

    // A dropped link file takes its name from the title of the page it points to, which arrives
    // later. The item must go to the set that was shown at the drop, not to the one shown when the
    // title comes.
    void lateTitleStaysWithTheSetOfTheDrop()
    {
        LoopbackHttpServer server;
        // The page is 50 bytes, so chunks of 4 make 13 of them, and 15 ms for each comes to about
        // 0.2 s: time enough to change the set before the title is complete.
        LoopbackHttpServer::Answer slow{200, "text/html", "<html><head><title>Team wiki</title></head></html>"};
        slow.chunkDelayMs = 15;
        slow.chunkSize = 4;
        server.answer(QStringLiteral("/wiki"), slow);
        const QString link = velmora::test::TestHome::writeFile(QStringLiteral("drop/wiki.url"),
                                       "[InternetShortcut]\r\nURL=" + server.url(QStringLiteral("/wiki")).toEncoded() + "\r\n");
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), QUrl::fromLocalFile(link).toEncoded() + "\r\n");
        QVERIFY(dropAt(&data, aboveRow(0)));

        // The user shows the other set while the page loads.
        m_view->setSelectedIndex(1);
        QCOMPARE(m_view->detailView()->setId(), m_second.id);
        // The item count is awaited first, and the name is compared once the third item is there.
        QTRY_COMPARE_WITH_TIMEOUT(names(m_f->store->set(m_first.id)).size(), 3, 5000);
        QCOMPARE(names(m_f->store->set(m_first.id)).last(), QStringLiteral("Team wiki"));
        // Neither the other set nor the rows on screen, which now belong to it, may gain anything.
        QVERIFY(m_f->store->set(m_second.id)->loginItems.isEmpty());
        QCOMPARE(m_view->detailView()->model()->rowCount(), 0);
    }

    void browserLinkDroppedAtTheEnd()
    {
        QMimeData data;
        const QString pair = QStringLiteral("https://example.org/news\nNews");
        // Browsers send this format as UTF-16: the address, a line break, the title. size() counts
        // 16-bit units, hence the doubling: 29 units here, 58 bytes. The QByteArray copies them,
        // so it does not depend on the string.
        data.setData(QStringLiteral("text/x-moz-url"),
                     QByteArray(reinterpret_cast<const char *>(pair.utf16()), pair.size() * 2));
        const QRect last = list()->visualRect(m_view->detailView()->sortProxy()->index(1, 0));
        // Row 1 is the last one; 40 pixels under its bottom edge the pointer is over no row, and
        // the drop still has to be taken.
        QVERIFY(dropAt(&data, QPoint(last.center().x(), last.bottom() + 40)));
        QTRY_COMPARE(names(m_f->store->set(m_first.id)).size(), 3);
        // The title line must have been cut off: the path is the address alone.
        QCOMPARE(m_f->store->set(m_first.id)->loginItems.last().path, QStringLiteral("https://example.org/news"));
    }

    void refusedDropShowsTheAlert()
    {
        QMimeData data;
        data.setData(QStringLiteral("_NETSCAPE_URL"), "javascript:alert(1)\nx");
        // The result is left unchecked on purpose: what counts is the alert and a set that still
        // has its two items.
        dropAt(&data, aboveRow(0));
        QTRY_COMPARE(m_f->alerts.shown.size(), 1);
        QCOMPARE(m_f->alerts.shown.first().title, QStringLiteral("This kind of item is not supported"));
        QCOMPARE(m_f->store->set(m_first.id)->loginItems.size(), 2);
    }

    // A link file that cannot be read, and a FIFO, are not silently left out.
    void unreadableLinkFilesAreToldOf()
    {
        // The length is given outright: eight bytes of the header and three more, 11 in all, too
        // few for a complete binary property list.
        const QString damaged = velmora::test::TestHome::writeFile(QStringLiteral("drop/Damaged.webloc"), QByteArray("bplist00\x01\x02\x03", 11));
        const QString pipe = velmora::test::TestHome::path() + QStringLiteral("/drop/pipe.url");
        // mkfifo() fails when the name exists, so a pipe left by a run that stopped early is
        // cleared first.
        QFile::remove(pipe);
        // Opening a FIFO to read normally blocks until something opens it to write. Nothing does
        // here, so a program that simply opened the dropped file would hang.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const QString fine = velmora::test::TestHome::writeFile(QStringLiteral("drop/fine.pdf"), "%PDF-1.4\n");
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), QUrl::fromLocalFile(damaged).toEncoded() + "\r\n"
                                                          + QUrl::fromLocalFile(pipe).toEncoded() + "\r\n"
                                                          + QUrl::fromLocalFile(fine).toEncoded() + "\r\n");
        QVERIFY(dropAt(&data, aboveRow(0)));
        // Two files fail, but one alert has to name both.
        QTRY_COMPARE(m_f->alerts.shown.size(), 1);
        QCOMPARE(m_f->alerts.shown.first().title, QStringLiteral("Some dropped files cannot be added"));
        const QString message = m_f->alerts.shown.first().message;
        QVERIFY2(message.contains(QStringLiteral("\u201cDamaged.webloc\u201d cannot be read: damaged binary property list")),
                 qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("\u201cpipe.url\u201d is a FIFO, not a regular file.")), qPrintable(message));
        // The rest of the drop is added.
        QTRY_COMPARE(names(m_f->store->set(m_first.id)),
                     (QStringList{QStringLiteral("x.pdf"), QStringLiteral("y.pdf"), QStringLiteral("fine.pdf")}));
        // Reached only when all checks above have passed; otherwise the pipe is left for the
        // removal at the start of the next run.
        QFile::remove(pipe);
    }

    // The text is a web address, yet it is offered as text/plain alone, and that is not enough for
    // the list to take it.
    void plainTextIsNotTaken()
    {
        QMimeData data;
        data.setText(QStringLiteral("https://example.org"));
        QVERIFY(!dropAt(&data, aboveRow(0)));
        QTest::qWait(50);
        QCOMPARE(m_f->store->set(m_first.id)->loginItems.size(), 2);
    }
};

VELMORA_TEST_MAIN(TestEditorDrops)
#include "tst_editordrops.moc"
