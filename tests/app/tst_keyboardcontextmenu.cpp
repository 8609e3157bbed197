// Shift+F10 opens the focused widget's context menu, as the Menu key does.
#include <app/KeyboardContextMenu.h>
#include <support/TestHome.h>

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QtTest>

namespace {

// Notes the reason of each context menu event and doesn't call the base class, so QLineEdit's own
// menu never pops up during the test.
class MenuCounter : public QLineEdit
{
public:
    QList<QContextMenuEvent::Reason> reasons;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override { reasons.append(event->reason()); }
};

} // namespace

class TestKeyboardContextMenu : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { KeyboardContextMenu::install(); }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("menus");
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier) << 1;
        QTest::newRow("F10 alone") << int(Qt::Key_F10) << int(Qt::NoModifier) << 0;
        // Shift and F10 are both held here, yet no menu may open: an extra modifier makes it a
        // different shortcut.
        QTest::newRow("Ctrl+Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier | Qt::ControlModifier) << 0;
        QTest::newRow("Shift+F9") << int(Qt::Key_F9) << int(Qt::ShiftModifier) << 0;
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, menus);
        QWidget window;
        // A sibling without the focus, which must receive nothing. The window owns both fields and
        // deletes them at the end of each row.
        auto *other = new MenuCounter;
        other->setParent(&window);
        auto *focused = new MenuCounter;
        focused->setParent(&window);
        focused->move(0, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        focused->setFocus();
        QTRY_VERIFY(focused->hasFocus());
        // Through the window, as the window system delivers keys.
        QTest::keyClick(window.windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Compared with no wait in between, so the menu event has to arrive while the key click is
        // being handled.
        QCOMPARE(focused->reasons.size(), menus);
        // The rows that expect no menu leave the list empty, and first() must not be called on an
        // empty list.
        if (menus)
            QCOMPARE(focused->reasons.first(), QContextMenuEvent::Keyboard);
        QVERIFY(other->reasons.isEmpty());
    }
};

VELMORA_TEST_MAIN(TestKeyboardContextMenu)
#include "tst_keyboardcontextmenu.moc"
