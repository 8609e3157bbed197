// The save panel of the file-dialog seam: it opens in the folder asked for
// (the startup times go to Downloads) with the proposed name, and without a
// folder, or with one that is not there, where the panel would open anyway.

#include <support/TestHome.h>
#include <app/WidgetFileDialogs.h>

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QtTest>

class TestWidgetFileDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void savePanelOpensWhereAsked_data()
    {
        QTest::addColumn<QString>("folder"); // relative to the test home; "-": none given
        QTest::addColumn<bool>("used");
        QTest::newRow("Downloads") << QStringLiteral("Downloads") << true;
        QTest::newRow("none") << QStringLiteral("-") << false;
        QTest::newRow("not there") << QStringLiteral("no/such/folder") << false;
    }

    void savePanelOpensWhereAsked()
    {
        QFETCH(QString, folder);
        QFETCH(bool, used);
        const QString home = velmora::test::TestHome::path();
        QDir(home).mkpath(QStringLiteral("Downloads"));
        const QString directory = folder == QLatin1String("-") ? QString() : home + QLatin1Char('/') + folder;

        QWidget window;
        window.show();
        WidgetFileDialogs dialogs([&window] { return &window; });
        FileDialogs::SaveRequest request;
        request.title = QStringLiteral("Export Startup Times");
        request.proposedFileName = QStringLiteral("velmora_durations.csv");
        request.directory = directory;
        request.allowedTypes = {{QStringLiteral("text/csv"), QStringLiteral("CSV file"), {QStringLiteral("*.csv")}}};
        int answers = 0;
        QString chosen = QStringLiteral("unset");
        dialogs.beginSaveSheet(request, [&](const QString &path) {
            ++answers;
            chosen = path;
        });

        auto *panel = window.findChild<QFileDialog *>();
        QVERIFY(panel);
        QTRY_VERIFY(panel->isVisible());
        QCOMPARE(panel->windowModality(), Qt::WindowModal);
        if (used)
            QCOMPARE(QDir(panel->directory()).canonicalPath(), QDir(directory).canonicalPath());
        else
            QVERIFY(QDir(panel->directory()).exists());
        auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        QCOMPARE(name->text(), QStringLiteral("velmora_durations.csv"));

        panel->reject();
        QCOMPARE(answers, 1);
        QVERIFY(chosen.isEmpty());
    }
};

VELMORA_TEST_MAIN(TestWidgetFileDialogs)
#include "tst_widgetfiledialogs.moc"
