// The message boxes behind the alert seam: every box can be escaped (a box
// that refuses to close also refuses a quit), button texts show "&" as a
// character, and the shell can end every open box at once.

#include <app/AppShell.h>
#include <support/TestHome.h>
#include <app/WidgetAlertPresenter.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

// Gives the first visible message box among the top-level widgets, or null when none is up. A box
// with a parent is still a window of its own, so it is found as well. With two boxes open it does
// not say which one comes back, so the tests look while a single box is up.
QMessageBox *openBox()
{
    const QWidgetList all = QApplication::topLevelWidgets();
    for (QWidget *w : all) {
        // A box that has been answered but not yet deleted may still be in the list; being hidden,
        // it does not count as open.
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    }
    return nullptr;
}

using Role = AlertButton::Role;

} // namespace

// The tests raise boxes through a presenter, fetch the real QMessageBox with openBox() and answer
// it as a user, a closing window or the shell would. They then wait for the box to go, since one
// left over would be found by the next lookup.
class TestWidgetAlertPresenter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A row holds the buttons asked for, the index escapeIndex() must pick among them, and the
    // answer that Escape or closing must give.
    void escapeButton_data()
    {
        QTest::addColumn<QList<AlertButton>>("buttons");
        QTest::addColumn<int>("escape");
        QTest::addColumn<AlertAnswer>("answer");
        // Without buttons the box still has to answer Ok. The index 0 is only a filler here:
        // escapeButton() does not compare it for an empty list.
        QTest::newRow("OK only") << QList<AlertButton>{} << 0 << AlertAnswer::Ok;
        QTest::newRow("cancel role") << QList<AlertButton>{{QStringLiteral("OK"), AlertAnswer::Ok, Role::Default},
                                                           {QStringLiteral("Cancel"), AlertAnswer::Cancel, Role::Cancel}}
                                     << 1 << AlertAnswer::Cancel;
        // The Cancel role wins wherever it stands: index 2, past both the plain button and the
        // destructive one.
        QTest::newRow("uninstall") << QList<AlertButton>{{QStringLiteral("Restore & Uninstall"), AlertAnswer::Restore},
                                                         {QStringLiteral("Uninstall Only"), AlertAnswer::Uninstall,
                                                          Role::Destructive},
                                                         {QStringLiteral("Cancel"), AlertAnswer::Cancel, Role::Cancel}}
                                   << 2 << AlertAnswer::Cancel;
        // No button has the Cancel role, so the way out is the one that is not the default: index
        // 1, Later.
        QTest::newRow("later") << QList<AlertButton>{{QStringLiteral("Open"), AlertAnswer::Open, Role::Default},
                                                     {QStringLiteral("Later"), AlertAnswer::Later}}
                               << 1 << AlertAnswer::Later;
        QTest::newRow("move or quit") << QList<AlertButton>{{QStringLiteral("Move"), AlertAnswer::Move, Role::Default},
                                                            {QStringLiteral("Quit"), AlertAnswer::Quit}}
                                      << 1 << AlertAnswer::Quit;
        // The rule of the two rows above turns round here: the button beside the default is
        // destructive, and Escape must not delete. So the default itself, index 1, is the way out.
        QTest::newRow("default beside destructive")
            << QList<AlertButton>{{QStringLiteral("Delete"), AlertAnswer::Delete, Role::Destructive},
                                  {QStringLiteral("Keep"), AlertAnswer::Cancel, Role::Default}}
            << 1 << AlertAnswer::Cancel;
        QTest::newRow("default only") << QList<AlertButton>{{QStringLiteral("Continue"), AlertAnswer::Ok, Role::Default}}
                                      << 0 << AlertAnswer::Ok;
    }
    // Checks the choice twice over: first the index as computed, then a real box, ended once by
    // closing and once by the key.
    void escapeButton()
    {
        QFETCH(QList<AlertButton>, buttons);
        QFETCH(int, escape);
        QFETCH(AlertAnswer, answer);
        if (!buttons.isEmpty())
            QCOMPARE(WidgetAlertPresenter::escapeIndex(buttons), escape);

        // Closing the box, as the window's close button or a quit does, ends
        // it with that button; so does Escape.
        for (bool byKey : {false, true}) {
            // A new presenter and an empty answer for each pass, so that what closing gave cannot
            // pass for what the key gave.
            WidgetAlertPresenter presenter;
            std::optional<AlertAnswer> chosen;
            presenter.present({QStringLiteral("Title"), QStringLiteral("Message"), buttons, false, {}},
                              [&chosen](AlertAnswer choice) { chosen = choice; });
            QMessageBox *box = openBox();
            QVERIFY(box);
            // QMessageBox ignores both Escape and a close request when it has no escape button, so
            // this comes before either is tried.
            QVERIFY(box->escapeButton());
            if (byKey)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                QVERIFY(box->close());
            // The answer may come by way of the event loop, hence the wait. An empty optional
            // equals no answer, so a callback that never runs fails here.
            QTRY_COMPARE(chosen, std::optional<AlertAnswer>(answer));
            QTRY_VERIFY(!openBox());
        }
    }

    // Qt takes a single "&" in a button's text as the mark of its access key and "&&" as the
    // character itself, so a label must be escaped before it is set.
    void ampersandsAreText()
    {
        WidgetAlertPresenter presenter;
        presenter.present({QStringLiteral("Remove?"), QString(),
                           {{QStringLiteral("Restore & Uninstall"), AlertAnswer::Restore},
                            {QStringLiteral("Cancel"), AlertAnswer::Cancel, Role::Cancel}}, false, {}},
                          {});
        QMessageBox *box = openBox();
        QVERIFY(box);
        const QList<QAbstractButton *> buttons = box->buttons();
        // Looked up by a word without an ampersand, so that the lookup works however the label was
        // escaped.
        const auto restore = std::find_if(buttons.cbegin(), buttons.cend(), [](QAbstractButton *b) {
            return b->text().contains(QLatin1String("Uninstall"));
        });
        QVERIFY(restore != buttons.cend());
        // Shown as "Restore & Uninstall": its access key is its own, not Alt+U.
        QCOMPARE((*restore)->text(), QStringLiteral("&Restore && Uninstall"));
        // The doubled ampersand is passed over and the single one stands before the R, which gives
        // Alt+R.
        QCOMPARE(QKeySequence::mnemonic((*restore)->text()), QKeySequence(Qt::ALT | Qt::Key_R));
        box->reject();
        QTRY_VERIFY(!openBox());
    }

    // A path to open another way can be selected and copied.
    void selectableTextCanBeCopied()
    {
        // Both values are tried, to show that the request's flag makes the difference and not the
        // box's defaults.
        for (const bool selectable : {false, true}) {
            WidgetAlertPresenter presenter;
            AlertRequest request{QStringLiteral("Could not open"), QStringLiteral("/home/ann/.local/state/Velmora"), {}, true, {}};
            request.selectableText = selectable;
            presenter.present(request, {});
            QMessageBox *box = openBox();
            QVERIFY(box);
            // With the mouse, and with the keyboard too where it matters.
            QVERIFY(box->textInteractionFlags() & Qt::TextSelectableByMouse || !selectable);
            // The keyboard flag must match the request both ways. The mouse flag is only required
            // when asked for, because a style may let the text of any message box be selected with
            // the mouse.
            QCOMPARE(bool(box->textInteractionFlags() & Qt::TextSelectableByKeyboard), selectable);
            box->reject();
            QTRY_VERIFY(!openBox());
        }
    }

    void boxesBelongToTheirWindow_data()
    {
        QTest::addColumn<bool>("blocking");
        QTest::newRow("shown") << false;
        QTest::newRow("run to completion") << true;
    }
    // Both ways of raising a box go through the same check, which also answers it; a second
    // presenter then shows the case without a window.
    void boxesBelongToTheirWindow()
    {
        QFETCH(bool, blocking);
        QWidget editor;
        editor.setWindowTitle(QStringLiteral("Editor"));
        editor.setGeometry(200, 150, 600, 700);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        WidgetAlertPresenter presenter;
        presenter.setParentProvider([&editor] { return &editor; });
        const AlertRequest request{QStringLiteral("Are you sure you want to delete this item? It has a long name"),
                                   QStringLiteral("There is no undo"),
                                   {{QStringLiteral("Delete"), AlertAnswer::Delete, Role::Destructive},
                                    {QStringLiteral("Cancel"), AlertAnswer::Cancel, Role::Cancel}},
                                   true,
                                   {}};
        QPointer<QMessageBox> seen;
        const auto check = [&] {
            QMessageBox *box = openBox();
            QVERIFY(box);
            // The box may be deleted once it is answered. The QPointer turns null then, so it can
            // still be asked about after the wait.
            seen = box;
            // Modal to its window only, not to the whole application.
            QCOMPARE(box->parentWidget(), &editor);
            QCOMPARE(box->windowModality(), Qt::WindowModal);
            // Only the horizontal centre counts, so y is 0 on both sides. For the geometry asked
            // for it is (200 + 799) / 2 = 499.
            QCOMPARE(QPoint(box->geometry().center().x(), 0), QPoint(editor.geometry().center().x(), 0));
            // A short title bar; the question is the box's own text.
            QCOMPARE(box->windowTitle(), QStringLiteral("Velmora"));
            QCOMPARE(box->text(), request.title);
            QCOMPARE(box->icon(), QMessageBox::Warning);
            // Answers with Cancel, not Delete. In the blocking case this click is also what lets
            // runModal() return.
            box->escapeButton()->click();
        };
        if (blocking) {
            // runModal() does not return until its box is answered, so the check is queued first
            // and runs from the box's own event loop.
            QTimer::singleShot(0, this, check);
            QCOMPARE(presenter.runModal(request), AlertAnswer::Cancel);
        } else {
            presenter.present(request, {});
            check();
        }
        QTRY_VERIFY(!openBox());
        QVERIFY(seen.isNull() || !seen->isVisible());

        // A caption names the box; without a window the box is the
        // application's.
        WidgetAlertPresenter alone;
        // This presenter has no parent provider, and the copy differs from the first request in
        // its caption alone.
        AlertRequest captioned = request;
        captioned.caption = QStringLiteral("Delete Items");
        alone.present(captioned, {});
        QMessageBox *box = openBox();
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("Delete Items"));
        QVERIFY(!box->parentWidget());
        box->reject();
        QTRY_VERIFY(!openBox());
    }

    // The Login window closes by itself after its run: a box it raised
    // (a program's output that could not be shown) stays, unanswered, and
    // counts as open until it is answered.
    void aBoxOutlivesTheWindowThatClosesUnderIt()
    {
        QWidget login;
        login.setWindowTitle(QStringLiteral("Login"));
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        WidgetAlertPresenter::keepBoxesWhenClosing(&login);
        WidgetAlertPresenter presenter;
        presenter.setParentProvider([&login] { return &login; });
        // A list and not a single value, so that a second answer would show up.
        QList<AlertAnswer> answers;
        presenter.present(AlertRequest{QStringLiteral("Could Not Open"), QStringLiteral("No viewer for text files"),
                                       {}, true, {}},
                          [&answers](AlertAnswer answer) { answers << answer; });
        QCOMPARE(presenter.openBoxes()->count(), 1);
        // Were the box deleted along with its parent, this pointer would turn null, and the check
        // after the close would catch it.
        QPointer<QMessageBox> box = openBox();
        QVERIFY(box);
        QCOMPARE(box->parentWidget(), &login);

        QVERIFY(login.close());
        QVERIFY(box);
        QVERIFY(box->isVisible());
        // Having let go of its parent is what lets the box stay up: a child would be hidden and
        // destroyed with the window.
        QVERIFY(!box->parentWidget());
        QCOMPARE(presenter.openBoxes()->count(), 1);
        QVERIFY(answers.isEmpty());
        box->escapeButton()->click();
        QTRY_COMPARE(presenter.openBoxes()->count(), 0);
        QCOMPARE(answers.size(), 1);
    }

    void shellEndsEveryOpenBox()
    {
        // One box waiting in its own event loop, one shown without blocking:
        // both end, as cancelled, when the shell quits.
        WidgetAlertPresenter presenter;
        // Starts empty, so that None given as an answer can be told from a callback that has not
        // run.
        std::optional<AlertAnswer> presented;
        presenter.present({QStringLiteral("Open"), QString(),
                           {{QStringLiteral("Move"), AlertAnswer::Move, Role::Default},
                            {QStringLiteral("Quit"), AlertAnswer::Quit}},
                           false, {}},
                          [&presented](AlertAnswer choice) { presented = choice; });
        // Has to be started before runModal(), which blocks. The 50 ms leave time for the second
        // box to come up, so that both are open when the shell ends them.
        QTimer::singleShot(50, [] { AppShell::closeModalBoxes(); });
        const AlertAnswer modal = presenter.runModal(
            {QStringLiteral("Are you sure you want to quit?"), QString(),
             {{QStringLiteral("Quit"), AlertAnswer::Quit, Role::Default},
              {QStringLiteral("Cancel"), AlertAnswer::Cancel, Role::Cancel}},
             false, {}});
        // None and not Cancel, though the box has a Cancel button: the caller can tell that nobody
        // chose.
        QCOMPARE(modal, AlertAnswer::None);
        QTRY_COMPARE(presented, std::optional<AlertAnswer>(AlertAnswer::None));
        QTRY_VERIFY(!openBox());
    }
};

VELMORA_TEST_MAIN(TestWidgetAlertPresenter)
#include "tst_widgetalertpresenter.moc"
