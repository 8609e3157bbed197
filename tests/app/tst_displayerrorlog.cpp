// When Qt loses its Wayland connection (a protocol error of the program's
// own, a compositor that died) it ends the process at once; the reason it
// gives reaches the log file before that, not only standard error.
#include <app/DisplayErrorLog.h>
#include <core/LogManager.h>

#include <support/TestHome.h>

#include <QFile>
#include <QtTest/QtTest>

class TestDisplayErrorLog : public QObject
{
    Q_OBJECT

private:
    static QString logText()
    {
        QFile file(LogManager::shared().logFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        LogManager::shared().configure(QStringLiteral("header"), {}, {}).waitForFinished();
        QVERIFY(!LogManager::shared().logFilePath().isEmpty());
        DisplayErrorLog::install();
    }

    void messages_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("logged");
        QTest::newRow("protocol error") << QStringLiteral("The Wayland connection experienced a fatal error: Protocol error")
                                        << true;
        QTest::newRow("compositor gone") << QStringLiteral("The Wayland connection broke. Did the Wayland compositor die?")
                                         << true;
        QTest::newRow("another warning") << QStringLiteral("QWidget::setMinimumSize: (x) Negative sizes are not possible")
                                         << false;
    }

    void messages()
    {
        QFETCH(QString, message);
        QFETCH(bool, logged);
        QCOMPARE(DisplayErrorLog::isConnectionLoss(message), logged);
        QTest::ignoreMessage(QtWarningMsg, qPrintable(message));
        qWarning("%s", qPrintable(message));
        // Qt ends the process right after the message: the line is in the
        // file once the handler returns, without waiting here.
        QCOMPARE(logText().contains(message), logged);
    }
};

VELMORA_TEST_MAIN(TestDisplayErrorLog)
#include "tst_displayerrorlog.moc"
