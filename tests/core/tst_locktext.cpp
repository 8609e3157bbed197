#include <support/TestHome.h>

#include <core/LockText.h>

#include <QTest>

class TestLockText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void weekdays_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::addColumn<bool>("weekdayLock");
        QTest::addColumn<QList<qint64>>("days");
        QTest::addColumn<QString>("plain");
        QTest::newRow("blanks and empty pieces") << "weekdays:1, 3,,5" << true << QList<qint64>{1, 3, 5} << "weekdays:1,3,5";
        QTest::newRow("repeats stay") << "weekdays:4,4" << true << QList<qint64>{4, 4} << "weekdays:4,4";
        QTest::newRow("network name") << "HomeNet" << false << QList<qint64>{} << "";
        QTest::newRow("numeric network name") << "12" << false << QList<qint64>{12} << "weekdays:12";
        QTest::newRow("network name that mentions weekdays") << "Cafe weekdays:1" << false << QList<qint64>{}
                                                             << "";
        QTest::newRow("prefix in another case") << "Weekdays:1" << false << QList<qint64>{} << "";
        QTest::newRow("empty") << "" << false << QList<qint64>{} << "";
        QTest::newRow("prefix only") << "weekdays:" << true << QList<qint64>{} << "";
        QTest::newRow("blank pieces") << "weekdays: , ," << true << QList<qint64>{} << "";
        QTest::newRow("signs, no range check") << "weekdays:-1,+3,7" << true << QList<qint64>{-1, 3, 7}
                                               << "weekdays:-1,3,7";
        QTest::newRow("prefix anywhere") << "2,weekdays:3" << false << QList<qint64>{2, 3} << "weekdays:2,3";
        QTest::newRow("unicode blanks trimmed") << QStringLiteral("weekdays:\u00A05\t,\u20036") << true
                                                << QList<qint64>{5, 6} << "weekdays:5,6";
        QTest::newRow("line break kept") << "weekdays:1\n,2" << true << QList<qint64>{2} << "weekdays:2";
        QTest::newRow("not decimal") << "weekdays:0x1,1e2,+-1,٣,1.0" << true << QList<qint64>{} << "";
        QTest::newRow("64-bit range") << "weekdays:9223372036854775807,9223372036854775808" << true
                                      << QList<qint64>{9223372036854775807LL} << "weekdays:9223372036854775807";
    }

    // What a lock text holds, and the plain text those days are written as.
    void weekdays()
    {
        QFETCH(QString, lock);
        QFETCH(bool, weekdayLock);
        QFETCH(QList<qint64>, days);
        QFETCH(QString, plain);
        QCOMPARE(LockText::isWeekdayLock(lock), weekdayLock);
        QCOMPARE(LockText::weekdays(lock), days);
        QCOMPARE(LockText::lockString(days), plain);
    }

    void lockString_data()
    {
        QTest::addColumn<QList<qint64>>("days");
        QTest::addColumn<QString>("text");
        QTest::newRow("order kept") << QList<qint64>{2, 0} << "weekdays:2,0";
        QTest::newRow("one day") << QList<qint64>{6} << "weekdays:6";
        QTest::newRow("no days: no lock") << QList<qint64>{} << "";
    }

    void lockString()
    {
        QFETCH(QList<qint64>, days);
        QFETCH(QString, text);
        QCOMPARE(LockText::lockString(days), text);
        if (!days.isEmpty())
            QCOMPARE(LockText::weekdays(text), days);
    }
};

VELMORA_TEST_GUILESS_MAIN(TestLockText)
#include "tst_locktext.moc"
