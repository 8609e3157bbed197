// Alerts as screen readers meet them: the icon that marks a warning has a name.

#include <app/WidgetAlertPresenter.h>

#include <support/TestHome.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QtTest>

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
        std::optional<AlertAnswer> answer;
        presenter.present(request, [&answer](AlertAnswer chosen) { answer = chosen; });
        QMessageBox *box = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *candidate = qobject_cast<QMessageBox *>(w); candidate && candidate->isVisible())
                box = candidate;
        QVERIFY(box);
        auto *icon = box->findChild<QLabel *>(QStringLiteral("qt_msgboxex_icon_label"));
        QVERIFY(icon);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(icon);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), name);
        box->reject();
        QTRY_VERIFY(answer.has_value());
    }
};

VELMORA_TEST_MAIN(TestAlertAccessibility)
#include "tst_alertaccessibility.moc"
