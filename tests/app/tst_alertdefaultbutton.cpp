/*
 * Checks which button of a real alert box is the default one, and that markup in names is shown as
 * text. Each test builds an AlertRequest, presents it through WidgetAlertPresenter and finds the
 * open box with openBox(). The default button is then clicked, and the answer that comes back
 * through the callback must be the one given to that button. Every test has to close its box,
 * since openBox() takes the first visible one.
 */
#include <support/TestHome.h>

#include <app/WidgetAlertPresenter.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

QMessageBox *openBox()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    }
    return nullptr;
}

} // namespace

// Which button of a message box answers Return.
class TestAlertDefaultButton : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultButton_data()
    {
        QTest::addColumn<QList<int>>("roles");
        QTest::addColumn<QString>("expected");
        using R = AlertButton::Role;
        // Texts are "b0", "b1", ... in the order of the roles.
        QTest::newRow("destructive confirmation: Cancel") << QList<int>{int(R::Destructive), int(R::Cancel)} << "b1";
        // The default goes to Cancel at the end, not to the harmless first button.
        QTest::newRow("three buttons with a destructive one")
            << QList<int>{int(R::Normal), int(R::Destructive), int(R::Cancel)} << "b2";
        QTest::newRow("explicit default wins") << QList<int>{int(R::Destructive), int(R::Default), int(R::Cancel)} << "b1";
        QTest::newRow("nothing destructive: the first") << QList<int>{int(R::Normal), int(R::Cancel)} << "b0";
    }

    void defaultButton()
    {
        QFETCH(QList<int>, roles);
        QFETCH(QString, expected);
        AlertRequest request;
        request.title = QStringLiteral("Delete?");
        // Each button answers differently, so the answer tells which was clicked.
        const QList<AlertAnswer> answers{AlertAnswer::Yes, AlertAnswer::No, AlertAnswer::Cancel};
        // There are three answers to hand out, so a row can have at most three roles.
        for (int i = 0; i < roles.size(); ++i)
            request.buttons.append({QStringLiteral("b%1").arg(i), answers.at(i), AlertButton::Role(roles.at(i))});
        WidgetAlertPresenter presenter;
        AlertAnswer answered = AlertAnswer::None;
        presenter.present(request, [&answered](AlertAnswer chosen) { answered = chosen; });
        QMessageBox *box = openBox();
        QVERIFY(box);
        QVERIFY(box->defaultButton());
        // The presenter may have put an access key into the text, so the marker is removed first.
        QCOMPARE(box->defaultButton()->text().remove(QLatin1Char('&')), expected);
        box->defaultButton()->click();
        // The digit in the text is the index of the answer: "b1" gives 1, and answers.at(1) is No.
        QTRY_COMPARE(answered, answers.at(expected.mid(1).toInt()));
    }

    void namesInTheMessageAreText()
    {
        AlertRequest request;
        request.title = QStringLiteral("Remove <b>x</b>?");
        request.message = QStringLiteral("Double entry: remove '<i>tool</i>' from the System Login Items?");
        WidgetAlertPresenter presenter;
        presenter.present(request, {});
        QMessageBox *box = openBox();
        QVERIFY(box);
        QCOMPARE(box->textFormat(), Qt::PlainText);
        // The two texts are guarded differently: the main text has the plain format, while the
        // informative text carries its angle brackets escaped.
        QVERIFY(box->informativeText().contains(QStringLiteral("&lt;i&gt;tool&lt;/i&gt;")));
        box->close();
    }
};

VELMORA_TEST_MAIN(TestAlertDefaultButton)
#include "tst_alertdefaultbutton.moc"
