#include <app/ButtonStyle.h>
#include <platform/fake/FakeWorkspace.h>
#include <app/login/LoginFooterView.h>
#include <app/login/LoginTimeView.h>
#include <support/TestHome.h>
#include <platform/UserDefaults.h>

#include <core/Constants.h>
#include <core/Settings.h>

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using velmora::test::TestHome;

class TestLoginFooter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void footerLineAndDonationButton();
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
    QCOMPARE(footer.label()->textFormat(), Qt::PlainText);
    QCOMPARE(footer.donationButton()->toolTip(), QStringLiteral("You could buy me a coffee…"));
    footer.donationButton()->click();
    QCOMPARE(workspace.openedUrls, (QList<QUrl>{QUrl(QStringLiteral("https://example.org/coffee"))}));
}

void TestLoginFooter::loginTimeLine_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("hasLastLogin");
    QTest::newRow("no stored date") << QVariant() << false;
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
    if (!hasLastLogin)
        QVERIFY(line.endsWith(QLatin1Char(' ')));
}

void TestLoginFooter::loginTimeViewReadsTheStoredDate()
{
    UserDefaults defaults(TestHome::path() + QStringLiteral("/time.conf"));
    const QDateTime date(QDate(2026, 11, 30), QTime(7, 45));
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
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *view = new LoginTimeView(&defaults, &window);
    layout->addWidget(view);
    window.resize(300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *label = view->findChild<QLabel *>();
    QVERIFY(label);
    QVERIFY(label->fontMetrics().horizontalAdvance(view->text()) > label->width());
    QVERIFY(label->wordWrap());
    QVERIFY(label->width() <= window.width());
    QTRY_VERIFY(label->heightForWidth(label->width()) <= label->height());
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
    tool->setAutoRaise(true);
    modernButtonStyle(&group);
    QVERIFY(!tool->autoRaise());
}

VELMORA_TEST_MAIN(TestLoginFooter)
#include "tst_loginfooter.moc"
