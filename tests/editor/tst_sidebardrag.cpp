// Sets reordered by dragging them in the Editor's sidebar, with the list's
// own drag: the list starts it from a press and a move, and while it runs the
// sidebar gets the drag's enter, move and drop events with the data the list
// made. The list takes only its own drags, so the test runs on an X server
// of its own (Xvfb), where a drag is a real one; it skips without Xvfb.

#include "EditorTestSupport.h"

#include <support/PrivateDisplay.h>
#include <support/TestHome.h>
#include <editor/EditorView.h>
#include <editor/DetailView.h>

#include <core/LoginsStore.h>
#include <platform/UserDefaults.h>

#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <memory>

class TestSidebarDrag : public QObject
{
    Q_OBJECT
public:
    QString noDisplay; // why there is no X server, when there is none

private:
    std::unique_ptr<EditorFixture> m_f; // the Editor's objects, anew for each test
    std::unique_ptr<QMainWindow> m_window;
    EditorView *m_view = nullptr;

    QStringList order() const
    {
        QStringList names;
        for (const LoginSet &set : m_f->store->loginSets())
            names << set.name;
        return names;
    }

    // Pressed on `fromRow` and moved until the list starts its drag; while
    // that drag runs, entered, moved and dropped just inside the top of
    // `toRow` (below the last row when `toRow` is the row count).
    void dragSet(int fromRow, int toRow)
    {
        SidebarListView *sets = m_view->setList();
        QAbstractItemModel *model = sets->model();
        QWidget *viewport = sets->viewport();
        const QRect from = sets->visualRect(model->index(fromRow, 0));
        const QRect last = sets->visualRect(model->index(model->rowCount() - 1, 0));
        const QPoint target = toRow < model->rowCount()
            ? QPoint(from.center().x(), sets->visualRect(model->index(toRow, 0)).top() + 1)
            : QPoint(from.center().x(), last.bottom() + 20);
        bool dragging = false;
        // Runs in the drag's own event loop.
        QTimer::singleShot(0, viewport, [&] {
            dragging = true;
            const std::unique_ptr<QMimeData> data(model->mimeData({model->index(fromRow, 0)}));
            QDragEnterEvent enter(target, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &enter);
            QVERIFY2(enter.isAccepted(), "the sidebar refused the drag of its own set");
            QDragMoveEvent move(target, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &move);
            QVERIFY2(move.isAccepted(), "the sidebar refused the set at the drop place");
            QDropEvent drop(QPointF(target), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &drop);
            });
        // Whatever happened above, the drag ends (Escape ends a drag).
        QTimer::singleShot(0, viewport, [viewport] {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &escape);
        });
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from.center());
        const int distance = QApplication::startDragDistance() + 5;
        // The drag runs inside the move that starts it; later moves would
        // belong to the drag, not to the list.
        for (int step = 1; step <= 4 && !dragging; ++step)
            QTest::mouseMove(viewport, from.center() + QPoint(0, step * distance / 2));
        QTRY_VERIFY_WITH_TIMEOUT(dragging, 30000);
        // The drag took the button's release; the list never sees it.
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!noDisplay.isEmpty())
            QSKIP(qPrintable(noDisplay));
    }

    void init()
    {
        static int n = 0;
        m_f = std::make_unique<EditorFixture>(QStringLiteral("sidebar-drag-%1").arg(++n));
        m_f->defaults->setValue(QStringLiteral("_hasSeenIntro"), true);
        QList<LoginSet> sets(3);
        sets[0].name = QStringLiteral("First");
        sets[1].name = QStringLiteral("Second");
        sets[2].name = QStringLiteral("Third");
        m_f->store->setLoginSets(sets);
        m_f->store->setSelectedSet(sets[0]);

        m_window = std::make_unique<QMainWindow>();
        m_view = new EditorView(m_f->services(), nullptr, m_window.get());
        m_window->setCentralWidget(m_view);
        m_window->resize(800, 600);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), 30000));
        QCOMPARE(m_view->setList()->model()->rowCount(), 3);
    }

    void cleanup()
    {
        m_window.reset();
        m_f.reset();
    }

    void setsReorderedByDragging_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("first below the last") << 0 << 3 << QStringList{"Second", "Third", "First"};
        QTest::newRow("last to the top") << 2 << 0 << QStringList{"Third", "First", "Second"};
        QTest::newRow("first between the others") << 0 << 2 << QStringList{"Second", "First", "Third"};
        QTest::newRow("middle below the last") << 1 << 3 << QStringList{"First", "Third", "Second"};
    }
    void setsReorderedByDragging()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, expected);
        const QString moved = order().at(from);
        dragSet(from, to);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(order(), expected);
        SidebarListView *sets = m_view->setList();
        QCOMPARE(sets->model()->rowCount(), 3);
        for (int row = 0; row < 3; ++row)
            QCOMPARE(sets->model()->index(row, 0).data().toString(), expected.at(row));
        // The dragged set is the one shown.
        QCOMPARE(m_f->store->selectedSet()->name, moved);
        QCOMPARE(sets->currentIndex().data().toString(), moved);
        // What the next login runs, unless a lock says otherwise.
        QCOMPARE(m_f->store->selectedIndex(), int(expected.indexOf(moved)));
    }
};

int main(int argc, char *argv[])
{
    velmora::test::TestHome home;
    // The X server first: the application connects to it when it is made.
    velmora::test::PrivateDisplay display;
    QString noDisplay;
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        noDisplay = QStringLiteral("Xvfb is not installed");
    else
        noDisplay = display.start(xvfb);
    if (noDisplay.isEmpty()) {
        qputenv("DISPLAY", display.name().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication app(argc, argv);
    TestSidebarDrag test;
    test.noDisplay = noDisplay;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sidebardrag.moc"
