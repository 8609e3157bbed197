#include <support/TestHome.h>

#include <core/LaunchDetector.h>

#include <QProcess>

class TestLaunchDetector : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void detection_data()
    {
        QTest::addColumn<bool>("set");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("login");
        QTest::newRow("true") << true << QByteArray("true") << true;
        QTest::newRow("capitals") << true << QByteArray("TRUE") << false;
        QTest::newRow("one") << true << QByteArray("1") << false;
        QTest::newRow("false") << true << QByteArray("false") << false;
        QTest::newRow("blank around") << true << QByteArray(" true") << false;
        QTest::newRow("empty") << true << QByteArray() << false;
        QTest::newRow("absent") << false << QByteArray() << false;
    }

    void detection()
    {
        QFETCH(bool, set);
        QFETCH(QByteArray, value);
        QFETCH(bool, login);
        if (set)
            qputenv("velmora", value);
        else
            qunsetenv("velmora");
        qunsetenv("VELMORA");

        QCOMPARE(LaunchDetector::detectHelperLaunch(), login);
        QCOMPARE(qEnvironmentVariableIsSet("velmora"), set);
        QCOMPARE(qgetenv("velmora"), login ? QByteArray("false") : value);
    }

    void childProcessesInheritFalse()
    {
        qputenv("velmora", "true");
        QVERIFY(LaunchDetector::detectHelperLaunch());
        QProcess child;
        child.start(QStringLiteral("/usr/bin/env"), {});
        QVERIFY(child.waitForFinished());
        QVERIFY(child.readAllStandardOutput().split('\n').contains("velmora=false"));
    }

    void flagIsDecidedOnce()
    {
        qputenv("velmora", "true");
        const bool first = LaunchDetector::isLoginLaunch();
        QVERIFY(first);
        QCOMPARE(qgetenv("velmora"), QByteArray("false"));
        qputenv("velmora", "true");
        QCOMPARE(LaunchDetector::isLoginLaunch(), first);
        // The second read did not consult the environment.
        QCOMPARE(qgetenv("velmora"), QByteArray("true"));
    }
};

VELMORA_TEST_GUILESS_MAIN(TestLaunchDetector)
#include "tst_launchdetector.moc"
