/*
 * Drives the credential prompt through its real dialog and checks what the awaiting caller gets
 * back. Each test starts a question with askInto, polls until openDialog finds the window, acts on
 * its widgets and then waits for the answer. That answer has two layers: the outer optional is
 * filled once ask has finished, the inner one holds a reply only if the user gave one. The
 * coroutine writes into a local of the test, so a test has to end its question before it returns.
 */
#include <support/FocusPixels.h>
#include <support/TabWalk.h>
#include <support/TestHome.h>
#include <app/WidgetCredentialPrompt.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoroTask>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace std::chrono_literals;

namespace {

// The tests drop the returned task: a QCoro task starts at once and runs on without its handle.
// The request is taken by value because callers may pass a temporary, which would be gone after
// the first suspension. The prompt and out are plain pointers and must outlive the question.
QCoro::Task<> askInto(CredentialPrompt *prompt, CredentialRequest request, std::optional<std::optional<CredentialReply>> *out)
{
    *out = co_await prompt->ask(request);
}

CredentialDialog *openDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // A closed dialog may still exist for a while, so only a visible one counts as open. The
        // first match is returned, which suits tests that ask one question at a time.
        if (auto *dialog = qobject_cast<CredentialDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

CredentialRequest request()
{
    CredentialRequest r;
    // A label left to guess its format would take this for markup and show only the name in bold.
    r.server = QStringLiteral("<b>nas</b>");
    r.share = QStringLiteral("Media & more");
    r.user = QStringLiteral("ann");
    r.domain = QStringLiteral("WORKGROUP");
    return r;
}

} // namespace

class TestCredentialPrompt : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theUserAnswersAndMayAskToRemember_data()
    {
        QTest::addColumn<bool>("canRemember");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("remember");
        QTest::newRow("remembered") << true << true << true;
        QTest::newRow("not ticked") << true << false << false;
        // setChecked also works on a disabled box, so here the box is ticked and remember must
        // still come back false.
        QTest::newRow("no keyring") << false << true << false;
    }
    void theUserAnswersAndMayAskToRemember()
    {
        QFETCH(bool, canRemember);
        QFETCH(bool, ticked);
        QFETCH(bool, remember);
        WidgetCredentialPrompt prompt;
        CredentialRequest r = request();
        r.canRemember = canRemember;
        std::optional<std::optional<CredentialReply>> answer;
        askInto(&prompt, r, &answer);
        // On failure the macro returns from the test, so the pointer fetched next is not null.
        QTRY_VERIFY(openDialog());
        CredentialDialog *dialog = openDialog();
        // Outside text stays text.
        QCOMPARE(dialog->promptLabel()->textFormat(), Qt::PlainText);
        QVERIFY(dialog->promptLabel()->text().contains(QStringLiteral("<b>nas</b>")));
        QCOMPARE(dialog->userField()->text(), QStringLiteral("ann"));
        QCOMPARE(dialog->passwordField()->echoMode(), QLineEdit::Password);
        QCOMPARE(dialog->rememberBox()->isEnabled(), canRemember);
        dialog->passwordField()->setText(QStringLiteral("s3cret"));
        dialog->rememberBox()->setChecked(ticked);
        QPushButton *connectButton = nullptr;
        for (QAbstractButton *button : dialog->findChild<QDialogButtonBox *>()->buttons()) {
            // The match is exact. If no button has this text the pointer stays null and the check
            // below fails before the click.
            if (button->text() == QLatin1String("Connect"))
                connectButton = qobject_cast<QPushButton *>(button);
        }
        QVERIFY(connectButton && connectButton->isDefault());
        connectButton->click();
        QTRY_VERIFY(answer.has_value());
        QVERIFY(answer->has_value());
        const CredentialReply reply = **answer;
        // Only the password was typed; user and domain must come back as the request prefilled
        // them.
        QCOMPARE(reply.credentials, (SmbCredentials{QStringLiteral("ann"), QStringLiteral("WORKGROUP"), QStringLiteral("s3cret")}));
        QCOMPARE(reply.remember, remember);
        QTRY_VERIFY(!openDialog());
    }

    // Tab goes from field to field and to the buttons, each once, through
    // no stop that shows nothing (the scroll area round the fields).
    void tabVisitsOnlyTheControls_data()
    {
        QTest::addColumn<bool>("canRemember");
        QTest::newRow("with a keyring") << true;
        QTest::newRow("no keyring") << false;
    }
    void tabVisitsOnlyTheControls()
    {
        QFETCH(bool, canRemember);
        WidgetCredentialPrompt prompt;
        CredentialRequest r = request();
        r.canRemember = canRemember;
        std::optional<std::optional<CredentialReply>> answer;
        askInto(&prompt, r, &answer);
        QTRY_VERIFY(openDialog());
        CredentialDialog *dialog = openDialog();
        // A widget has keyboard focus only in the active window, so the walk can't start before
        // this.
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QTRY_VERIFY(dialog->passwordField()->hasFocus());
        const QList<QWidget *> stops = velmora::test::tabWalk(true);
        const QString names = velmora::test::stopNames(stops).join(QLatin1String(", "));
        QSet<QWidget *> expected{dialog->userField(), dialog->domainField(), dialog->passwordField()};
        // Without a keyring the box is disabled, and Tab skips disabled widgets.
        if (canRemember)
            expected.insert(dialog->rememberBox());
        for (QAbstractButton *button : dialog->findChild<QDialogButtonBox *>()->buttons())
            expected.insert(button);
        QCOMPARE(QSet<QWidget *>(stops.cbegin(), stops.cend()), expected);
        // The sets above ignore repeats: a walk A, B, A makes a set of two but a list of three,
        // and fails here.
        QVERIFY2(stops.size() == expected.size(), qPrintable(names));
        for (QWidget *stop : stops)
            QVERIFY2(!velmora::test::invisibleStop(stop), qPrintable(names));
        // The default button, drawn in the accent already, shows the focus
        // too: a ring that stands out round its face.
        QPushButton *connectButton = nullptr;
        for (QAbstractButton *button : dialog->findChild<QDialogButtonBox *>()->buttons()) {
            if (button->text() == QLatin1String("Connect"))
                connectButton = qobject_cast<QPushButton *>(button);
        }
        QVERIFY(connectButton && connectButton->isDefault());
        const velmora::test::FocusPixels focus = velmora::test::focusPixels(dialog->passwordField(), connectButton);
        QVERIFY(focus.reached);
        // Width plus height is half a rectangle's outline: 80 by 30 asks for at least 110 of 220.
        QVERIFY2(focus.ring >= focus.width + focus.height, qPrintable(QString::number(focus.ring)));
        // Ends the question while answer is still alive to be written to.
        dialog->reject();
        QTRY_VERIFY(answer.has_value());
    }

    void cancelGivesNoAnswer()
    {
        WidgetCredentialPrompt prompt;
        std::optional<std::optional<CredentialReply>> answer;
        askInto(&prompt, request(), &answer);
        QTRY_VERIFY(openDialog());
        openDialog()->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
        QTRY_VERIFY(answer.has_value());
        QVERIFY(!answer->has_value());
    }

    // A person types at their own pace: the window stays until answered,
    // and says it is open meanwhile.
    void theQuestionWaitsForThePerson()
    {
        WidgetCredentialPrompt prompt;
        QVERIFY(!prompt.isAsking());
        std::optional<std::optional<CredentialReply>> answer;
        askInto(&prompt, request(), &answer);
        QTRY_VERIFY(openDialog());
        QVERIFY(prompt.isAsking());
        // Well past any mount's time-out.
        QTest::qWait(6000);
        QVERIFY(!answer.has_value());
        QVERIFY(openDialog());
        QVERIFY(prompt.isAsking());
        openDialog()->passwordField()->setText(QStringLiteral("typed slowly"));
        openDialog()->accept();
        QTRY_VERIFY(answer.has_value());
        QVERIFY(answer->has_value());
        QCOMPARE((*answer)->credentials.password, QStringLiteral("typed slowly"));
        // Checked without polling: the prompt must already be free when the caller has its answer.
        QVERIFY(!prompt.isAsking());
    }

    void aDialogClosedUnderTheQuestionEndsIt()
    {
        WidgetCredentialPrompt prompt;
        std::optional<std::optional<CredentialReply>> answer;
        askInto(&prompt, request(), &answer);
        QTRY_VERIFY(openDialog());
        // Neither accept nor reject runs here, yet the coroutine must resume with an empty reply,
        // or its caller would wait forever.
        delete openDialog();
        QTRY_VERIFY(answer.has_value());
        QVERIFY(!answer->has_value());
    }
};

VELMORA_TEST_MAIN(TestCredentialPrompt)
#include "tst_credentialprompt.moc"
