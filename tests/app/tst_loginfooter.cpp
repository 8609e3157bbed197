/*
 * Checks the login window's footer and time line, and the shared button style, against real
 * widgets. The footer gets a fake workspace that records opened addresses, and both views get
 * settings written to files under the test home. Each test builds its own widgets and uses its own
 * settings file, so no stored value passes from one test to another. The palette and wrapping
 * tests need a shown window, because focus, drawing and layout are measured there.
 */
#include <app/ButtonStyle.h>
#include <platform/fake/FakeWorkspace.h>
#include <app/login/LoginFooterView.h>
#include <app/login/LoginTimeView.h>
#include <support/TestHome.h>
#include <platform/UserDefaults.h>
#include <widgets/ReadableColor.h>

#include <core/Constants.h>
#include <core/Settings.h>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using velmora::test::TestHome;

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row, so the two names must change
// together.
class TestLoginFooter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void footerLineAndDonationButton();
    void donationButtonReadsOnEveryPalette_data();
    void donationButtonReadsOnEveryPalette();
    void loginTimeLine_data();
    void loginTimeLine();
    void loginTimeViewReadsTheStoredDate();
    void loginTimeViewWrapsInANarrowWindow();
    void buttonStyle();
};

void TestLoginFooter::footerLineAndDonationButton()
{
    FakeWorkspace workspace;
    // The button opens the address in the settings it was given.
    UserDefaults defaults(velmora::test::TestHome::path() + QStringLiteral("/footer.conf"));
    defaults.setValue(QString(Settings::donationPageURL.key), QStringLiteral("https://example.org/coffee"));
    LoginFooterView footer(&workspace, &defaults);
    const QString text = footer.label()->text();
    QVERIFY(text.contains(QStringLiteral(" - Version ")));
    QVERIFY(text.endsWith(QLatin1Char(')')));
    // Plain text keeps QLabel from reading any markup characters in the line as rich text.
    QCOMPARE(footer.label()->textFormat(), Qt::PlainText);
    QCOMPARE(footer.donationButton()->toolTip(), QStringLiteral("You could buy me a coffee…"));
    // click() emits its signal synchronously, so the recorded address can be compared without
    // waiting.
    footer.donationButton()->click();
    // Comparing the whole list also fails if one click opens the address twice.
    QCOMPARE(workspace.openedUrls, (QList<QUrl>{QUrl(QStringLiteral("https://example.org/coffee"))}));
}

void TestLoginFooter::donationButtonReadsOnEveryPalette_data()
{
    QTest::addColumn<QColor>("window");
    QTest::newRow("light") << QColor(0xef, 0xef, 0xef);
    QTest::newRow("dark") << QColor(0x24, 0x24, 0x24);
    QTest::newRow("blue-grey dark") << QColor(0x20, 0x23, 0x26);
}

// The cup reads (4.5:1) on the window, and the keyboard focus on it shows
// (3:1): what is drawn is measured.
void TestLoginFooter::donationButtonReadsOnEveryPalette()
{
    QFETCH(QColor, window);
    QWidget host;
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, window);
    // The light window gets black text and the two dark ones white, as a real palette would.
    palette.setColor(QPalette::WindowText, ReadableColor::contrast(window, Qt::black) > 7 ? Qt::black : Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
    host.setPalette(palette);
    host.setAutoFillBackground(true);
    FakeWorkspace workspace;
    UserDefaults defaults(velmora::test::TestHome::path() + QStringLiteral("/footer-palette.conf"));
    auto *footer = new LoginFooterView(&workspace, &defaults, &host);
    auto *layout = new QVBoxLayout(&host);
    layout->addWidget(footer);
    auto *other = new QPushButton(QStringLiteral("other"), &host);
    layout->addWidget(other);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QApplication::setActiveWindow(&host);
    QToolButton *cup = footer->donationButton();
    const auto strongest = [&window](const QImage &drawn, const QRect &part) {
        // What the button leaves undrawn shows the window behind it.
        QImage image(drawn.size(), QImage::Format_RGB32);
        // RGB32 has no alpha and a new QImage is uninitialised, so without this fill the untouched
        // pixels would hold arbitrary colours.
        image.fill(window);
        QPainter(&image).drawImage(0, 0, drawn);
        // A colour against itself has the ratio 1, so a strip showing nothing but the window
        // yields 1.
        double best = 1;
        for (int y = part.top(); y <= part.bottom(); ++y) {
            for (int x = part.left(); x <= part.right(); ++x)
                best = std::max(best, ReadableColor::contrast(image.pixelColor(x, y), window));
        }
        return best;
    };
    // The cup's colour reads as text does (its thin strokes are drawn
    // smoothed, so no single pixel of them has the full colour).
    const QRegularExpressionMatch ink =
        QRegularExpression(QStringLiteral("QToolButton \\{ color: (#[0-9a-f]{6})")).match(cup->styleSheet());
    // The pattern needs a lower-case, six-digit colour as the first property. Without a match
    // there is no colour to measure, so the style sheet is printed instead.
    QVERIFY2(ink.hasMatch(), qPrintable(cup->styleSheet()));
    QVERIFY2(ReadableColor::contrast(QColor(ink.captured(1)), window) >= 4.5, qPrintable(ink.captured(1)));
    // The focus goes elsewhere first, since the cup may already hold it and the picture for
    // comparison must be without it.
    other->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(other->hasFocus(), 5000);
    const QImage plain = cup->grab().toImage();
    // Only the top two pixel rows are measured: bottom() is 0 + 2 - 1 = 1, so the loop reads rows
    // 0 and 1 and the cup's own strokes further down don't count.
    const QRect edge(0, 0, plain.width(), 2);
    cup->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(cup->hasFocus(), 5000);
    const QImage focused = cup->grab().toImage();
    // A ring along its edge with the focus, standing out on the window.
    QVERIFY2(strongest(focused, edge) >= 3 && strongest(focused, edge) > strongest(plain, edge),
             qPrintable(QStringLiteral("%1 with the focus, %2 without")
                            .arg(strongest(focused, edge))
                            .arg(strongest(plain, edge))));
}

void TestLoginFooter::loginTimeLine_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("hasLastLogin");
    QTest::newRow("no stored date") << QVariant() << false;
    // A value is present here but is not a date, so the line must look the same as with nothing
    // stored.
    QTest::newRow("a string is ignored") << QVariant(QStringLiteral("yesterday")) << false;
    QTest::newRow("a date") << QVariant(QDateTime(QDate(2026, 12, 1), QTime(8, 30))) << true;
}

void TestLoginFooter::loginTimeLine()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, hasLastLogin);
    const QDateTime boot(QDate(2026, 12, 1), QTime(8, 0));
    const QString line = LoginTimeView::lineText(boot, stored);
    QVERIFY(line.startsWith(QStringLiteral("Computer started on ") + LoginTimeView::formatDate(boot)));
    QCOMPARE(line.contains(QStringLiteral(", last login on ")), hasLastLogin);
    // Without a login the line stops after the start date and one trailing space.
    if (!hasLastLogin)
        QVERIFY(line.endsWith(QLatin1Char(' ')));
}

void TestLoginFooter::loginTimeViewReadsTheStoredDate()
{
    UserDefaults defaults(TestHome::path() + QStringLiteral("/time.conf"));
    const QDateTime date(QDate(2026, 11, 30), QTime(7, 45));
    // Stored before the view is built, so the date is there whenever the view reads it.
    defaults.setValue(QStringLiteral("_loginDateKey"), date);
    LoginTimeView view(&defaults);
    view.show();
    QVERIFY(view.text().endsWith(QStringLiteral(", last login on ") + LoginTimeView::formatDate(date)));
}

void TestLoginFooter::loginTimeViewWrapsInANarrowWindow()
{
    // "Computer started on Wednesday, 30 December 2026 10:45, last login on
    // ..." is wider than the narrowest Editor: it wraps, and every line shows.
    UserDefaults defaults(TestHome::path() + QStringLiteral("/time-narrow.conf"));
    defaults.setValue(QStringLiteral("_loginDateKey"), QDateTime(QDate(2026, 12, 30), QTime(10, 45)));
    // Declared after the settings, so the window and the view it owns are destroyed while the
    // settings still exist.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *view = new LoginTimeView(&defaults, &window);
    layout->addWidget(view);
    window.resize(300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *label = view->findChild<QLabel *>();
    QVERIFY(label);
    // Proves that the text on one line is too wide for the label; otherwise the checks below could
    // pass without any wrapping.
    QVERIFY(label->fontMetrics().horizontalAdvance(view->text()) > label->width());
    QVERIFY(label->wordWrap());
    QVERIFY(label->width() <= window.width());
    // The height needed at the label's real width must fit the height it was given. The check is
    // retried because the layout may still be settling after the window appears.
    QTRY_VERIFY(label->heightForWidth(label->width()) <= label->height());
    // A label that doesn't wrap would ask for its full line as minimum width and keep the window
    // from shrinking to 300.
    QVERIFY(window.minimumSizeHint().width() <= 300);
}

void TestLoginFooter::buttonStyle()
{
    QPushButton prominent;
    modernButtonStyle(&prominent, true);
    QVERIFY(prominent.isDefault());
    QPushButton plain;
    modernButtonStyle(&plain, false);
    QVERIFY(!plain.isDefault());
    QVERIFY(!plain.isFlat());
    QWidget group;
    auto *tool = new QToolButton(&group);
    // Switched on first, as it is off by default for a lone tool button. The check below then
    // shows that styling the container reaches the buttons inside it.
    tool->setAutoRaise(true);
    modernButtonStyle(&group);
    QVERIFY(!tool->autoRaise());
}

// The moc include below is needed because the Q_OBJECT class is declared in a source file, not in
// a header.
VELMORA_TEST_MAIN(TestLoginFooter)
#include "tst_loginfooter.moc"
