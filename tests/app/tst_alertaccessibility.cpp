// Alerts as screen readers meet them: the icon that marks a warning has a name.

#include <app/WidgetAlertPresenter.h>

#include <support/TestHome.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QAbstractButton>
#include <QtTest>

// Works on the real presenter and a real box on screen. Each test presents a request, looks up the
// resulting QMessageBox among the top-level widgets, inspects it and then closes or answers it, so
// that the next lookup does not meet an old box.
class TestAlertAccessibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void iconHasAName_data()
    {
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QString>("name");
        QTest::newRow("warning") << true << QStringLiteral("Warning");
        QTest::newRow("information") << false << QStringLiteral("Information");
    }

    void iconHasAName()
    {
        QFETCH(bool, warning);
        QFETCH(QString, name);
        WidgetAlertPresenter presenter;
        AlertRequest request;
        request.title = QStringLiteral("Title");
        request.message = QStringLiteral("Message");
        request.warning = warning;
        // Starts empty, so has_value() tells that the callback ran at all, whatever answer it
        // brought.
        std::optional<AlertAnswer> answer;
        presenter.present(request, [&answer](AlertAnswer chosen) { answer = chosen; });
        QMessageBox *box = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *candidate = qobject_cast<QMessageBox *>(w); candidate && candidate->isVisible())
                box = candidate;
        QVERIFY(box);
        // The object name Qt itself gives the icon label inside a QMessageBox. Should Qt rename
        // it, the check for null below fails, not the comparison of names.
        auto *icon = box->findChild<QLabel *>(QStringLiteral("qt_msgboxex_icon_label"));
        QVERIFY(icon);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(icon);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), name);
        // Rejecting must still bring an answer. Waiting for it also keeps `answer`, which the
        // callback holds by reference, alive until the callback has run.
        box->reject();
        QTRY_VERIFY(answer.has_value());
    }

    // Every button has an access key of its own, and Alt with it answers
    // as the button does.
    void buttonsHaveAccessKeys_data()
    {
        QTest::addColumn<QList<AlertButton>>("buttons");
        using Role = AlertButton::Role;
        QTest::newRow("no buttons given: OK") << QList<AlertButton>{};
        QTest::newRow("yes, no") << QList<AlertButton>{{QStringLiteral("Yes"), AlertAnswer::Yes, Role::Default},
                                                        {QStringLiteral("No"), AlertAnswer::No}};
        // Restore and Remove share their first letter, and Uninstall occurs in two texts, so
        // simply taking first letters would give two buttons the same key.
        QTest::newRow("same first letters")
            << QList<AlertButton>{{QStringLiteral("Uninstall Only"), AlertAnswer::Uninstall, Role::Destructive},
                                  {QStringLiteral("Restore & Uninstall"), AlertAnswer::Restore},
                                  {QStringLiteral("Remove"), AlertAnswer::Yes},
                                  {QStringLiteral("Cancel"), AlertAnswer::Cancel, Role::Cancel}};
        // Left unescaped, the "&" in "R&D" would vanish from the button and make D its access key.
        QTest::newRow("name with an ampersand")
            << QList<AlertButton>{{QStringLiteral("Open R&D"), AlertAnswer::Open, Role::Default},
                                  {QStringLiteral("OK"), AlertAnswer::Ok},
                                  {QStringLiteral("Cancel"), AlertAnswer::Cancel, Role::Cancel}};
    }

    void buttonsHaveAccessKeys()
    {
        QFETCH(QList<AlertButton>, buttons);
        AlertRequest request;
        request.title = QStringLiteral("Title");
        request.buttons = buttons;
        // An empty list still yields one button, OK, so both loops below run at least once.
        const qsizetype count = std::max<qsizetype>(1, buttons.size());
        // Answering closes the box, so each button needs a box of its own: four buttons are tried
        // in four rounds.
        for (qsizetype pressed = 0; pressed < count; ++pressed) {
            WidgetAlertPresenter presenter;
            std::optional<AlertAnswer> answer;
            presenter.present(request, [&answer](AlertAnswer chosen) { answer = chosen; });
            QMessageBox *box = openBox();
            QVERIFY(box);
            // Closes the box when a check below leaves the test early. It is declared after
            // `answer` and so runs first, while the callback can still write there.
            auto closeBox = qScopeGuard([box] { box->reject(); });
            // Access keys work in the active window.
            box->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(box));
            QSet<QKeySequence> keys;
            QCOMPARE(box->buttons().size(), count);
            for (qsizetype i = 0; i < count; ++i) {
                QAbstractButton *button = buttonAt(box, request, i);
                QVERIFY(button);
                // Gives Alt and the marked letter, Alt+Y for "&Yes", and an empty sequence for a
                // text that marks no letter.
                const QKeySequence key = QKeySequence::mnemonic(button->text());
                QVERIFY2(!key.isEmpty(), qPrintable(button->text()));
                keys.insert(key);
                // The text shows as given: "&" is text, the key only underlined.
                const QString given = buttons.isEmpty() ? QStringLiteral("OK") : buttons.at(i).text;
                QCOMPARE(shown(button->text()), given);
            }
            // The set drops duplicates, so its size equals the number of buttons only if no two
            // share a key.
            QCOMPARE(keys.size(), count);
            QAbstractButton *target = buttonAt(box, request, pressed);
            QVERIFY(target);
            QTest::keySequence(box, QKeySequence::mnemonic(target->text()));
            QTRY_VERIFY(answer.has_value());
            closeBox.dismiss();
            QCOMPARE(*answer, buttons.isEmpty() ? AlertAnswer::Ok : buttons.at(pressed).answer);
            // The next round looks for a visible box again and must not find this one.
            QTRY_VERIFY(!openBox());
        }
    }

private:
    static QMessageBox *openBox()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *candidate = qobject_cast<QMessageBox *>(w); candidate && candidate->isVisible())
                return candidate;
        return nullptr;
    }

    // The button made for the request's i-th button (found by its text).
    static QAbstractButton *buttonAt(QMessageBox *box, const AlertRequest &request, qsizetype i)
    {
        // Goes by text because QMessageBox may order its buttons by role and platform style. Both
        // sides are compared as drawn, so an added access key does not matter; of two equal texts
        // the first found would win.
        const QString text = request.buttons.isEmpty() ? QStringLiteral("OK") : request.buttons.at(i).text;
        for (QAbstractButton *button : box->buttons())
            if (shown(button->text()) == text)
                return button;
        return nullptr;
    }

    // A button's text as drawn: "&&" is "&", a single "&" marks the key.
    static QString shown(const QString &text)
    {
        QString result;
        for (qsizetype i = 0; i < text.size(); ++i) {
            // Drops the "&" and takes the next character unseen, so "&Restore && Uninstall"
            // becomes "Restore & Uninstall". A "&" at the very end has nothing to mark and stays.
            if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
                ++i;
            result += text.at(i);
        }
        return result;
    }
};

VELMORA_TEST_MAIN(TestAlertAccessibility)
#include "tst_alertaccessibility.moc"
