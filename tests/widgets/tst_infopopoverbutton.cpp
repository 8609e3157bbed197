/*
 * Checks a button that opens a popup with content made by a callback given to its constructor. The
 * cases cover its accessible name and role, opening and closing, popup placement and icon colour.
 * Each case builds its own button, so no state passes between them. Placement runs once per row of
 * its data function, which supplies the edge under test.
 */
#include <support/TestHome.h>

#include <widgets/InfoPopoverButton.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTest>

class TestInfoPopoverButton : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void isANamedButton()
    {
        InfoPopoverButton info(InfoPopoverButton::Edge::Bottom, [] { return new QLabel(QStringLiteral("Help")); });
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&info);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("More information"));
        QCOMPARE(iface->role(), QAccessible::Button);
        QCOMPARE(info.focusPolicy(), Qt::StrongFocus);
    }

    void togglesWithItsButton()
    {
        // Captured by reference, so it counts builder calls: the first and third clicks open and
        // add one each, while the second only closes.
        int built = 0;
        InfoPopoverButton button(InfoPopoverButton::Edge::Top, [&built] {
            ++built;
            return new QLabel(QStringLiteral("Explanation"));
        });
        button.show();
        QVERIFY(!button.isPresented());
        button.click();
        QVERIFY(button.isPresented());
        QCOMPARE(button.popup()->findChild<QLabel *>()->text(), QStringLiteral("Explanation"));
        button.click();
        QVERIFY(!button.isPresented());
        // Opening again at once (before the closed popup is deleted) works.
        button.click();
        QVERIFY(button.isPresented());
        QCOMPARE(built, 2); // built anew for each opening
        QTest::keyClick(button.popup(), Qt::Key_Escape);
        // QTRY_VERIFY keeps processing events until the condition holds or it times out; a plain
        // QVERIFY could run before the closed popup is deleted.
        QTRY_VERIFY(!button.isPresented());
        QTRY_VERIFY(!button.popup()); // closed popups do not pile up
        button.toggle();
        QVERIFY(button.isPresented());
    }

    void popupSitsAtTheChosenEdge_data()
    {
        QTest::addColumn<InfoPopoverButton::Edge>("edge");
        QTest::newRow("top") << InfoPopoverButton::Edge::Top;
        QTest::newRow("bottom") << InfoPopoverButton::Edge::Bottom;
        QTest::newRow("leading") << InfoPopoverButton::Edge::Leading;
        QTest::newRow("trailing") << InfoPopoverButton::Edge::Trailing;
    }

    void popupSitsAtTheChosenEdge()
    {
        QFETCH(InfoPopoverButton::Edge, edge);
        QWidget window;
        window.resize(600, 600);
        auto *button = new InfoPopoverButton(edge, [] { return new QLabel(QStringLiteral("Some help")); }, &window);
        button->move(280, 280);
        window.show();
        button->setPresented(true);
        // Mapped to global coordinates because the button is a child of the window, while the
        // popup's geometry is compared on screen.
        const QRect anchor(button->mapToGlobal(QPoint(0, 0)), button->size());
        const QRect popup = button->popup()->geometry();
        switch (edge) {
        // QRect::bottom() is top + height - 1, so a popup ending at 279 above a button starting at
        // 280 passes: touching is allowed, overlap is not.
        case InfoPopoverButton::Edge::Top: QVERIFY(popup.bottom() < anchor.top()); break;
        case InfoPopoverButton::Edge::Bottom: QVERIFY(popup.top() > anchor.bottom()); break;
        // Leading is taken as left and trailing as right, which fits a left-to-right layout.
        case InfoPopoverButton::Edge::Leading: QVERIFY(popup.right() < anchor.left()); break;
        case InfoPopoverButton::Edge::Trailing: QVERIFY(popup.left() > anchor.right()); break;
        }
    }

    void symbolFollowsTheAccentColour()
    {
        // The empty builder suffices because this test never opens the popup.
        InfoPopoverButton button(InfoPopoverButton::Edge::Bottom, {});
        const auto centreOfRing = [&button] {
            // Samples the middle column near the top edge, fetching the icon afresh on each call.
            return button.icon().pixmap(16, 16).toImage().pixelColor(8, 2);
        };
        QPalette palette = button.palette();
        palette.setColor(QPalette::Highlight, QColor(Qt::red));
        button.setPalette(palette);
        QVERIFY(centreOfRing().red() > 150 && centreOfRing().green() < 80);
        // A second colour shows that the icon follows later palette changes, not just the first.
        palette.setColor(QPalette::Highlight, QColor(Qt::green));
        button.setPalette(palette);
        QVERIFY(centreOfRing().green() > 150 && centreOfRing().red() < 80);
    }
};

VELMORA_TEST_MAIN(TestInfoPopoverButton)
#include "tst_infopopoverbutton.moc"
