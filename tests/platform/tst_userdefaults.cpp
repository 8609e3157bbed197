#include "TestHome.h"
#include "UserDefaults.h"
#include "XdgPaths.h"

#include <QSignalSpy>

class TestUserDefaults : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void standardFileLivesInTheTemporaryHome()
    {
        QVERIFY(UserDefaults::standardFilePath().startsWith(velmora::test::TestHome::path()));
        QCOMPARE(UserDefaults::standardFilePath(), XdgPaths::configHome() + QStringLiteral("/dovrekin/velmora.conf"));
    }

    void valuesSurviveAReload_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("asDouble");
        QTest::addColumn<bool>("asBool");
        QTest::newRow("integer") << QVariant(10) << 10.0 << true;
        QTest::newRow("fraction") << QVariant(2.5) << 2.5 << true;
        QTest::newRow("true") << QVariant(true) << 1.0 << true;
        QTest::newRow("false") << QVariant(false) << 0.0 << false;
        QTest::newRow("zero") << QVariant(0) << 0.0 << false;
    }
    void valuesSurviveAReload()
    {
        QFETCH(QVariant, stored);
        QFETCH(double, asDouble);
        QFETCH(bool, asBool);
        const QString file = velmora::test::TestHome::path() + QStringLiteral("/reload.conf");
        {
            UserDefaults defaults(file);
            defaults.setValue(QStringLiteral("_key"), stored);
            QVERIFY(defaults.sync());
        }
        UserDefaults reread(file);
        QCOMPARE(reread.doubleValue(QStringLiteral("_key"), -1), asDouble);
        QCOMPARE(reread.boolValue(QStringLiteral("_key"), !asBool), asBool);
    }

    void absentKeysGiveTheCallersDefault()
    {
        UserDefaults defaults(velmora::test::TestHome::path() + QStringLiteral("/absent.conf"));
        QCOMPARE(defaults.doubleValue(QStringLiteral("_loginSpeed"), 5), 5.0);
        QCOMPARE(defaults.boolValue(QStringLiteral("_showMenuBarExtra"), true), true);
        QVERIFY(!defaults.dataValue(QStringLiteral("_setsKey")));
    }

    void onlyByteArraysAreData()
    {
        const QString file = velmora::test::TestHome::path() + QStringLiteral("/data.conf");
        {
            UserDefaults defaults(file);
            defaults.setValue(QStringLiteral("_bytes"), QByteArray("[1,2]"));
            defaults.setValue(QStringLiteral("_text"), QStringLiteral("[1,2]"));
            defaults.sync();
        }
        UserDefaults reread(file);
        QCOMPARE(reread.dataValue(QStringLiteral("_bytes")).value_or(QByteArray()), QByteArray("[1,2]"));
        QVERIFY(!reread.dataValue(QStringLiteral("_text")));
    }

    void everyWriteAndRemovalIsSignalled()
    {
        UserDefaults defaults(velmora::test::TestHome::path() + QStringLiteral("/signal.conf"));
        QSignalSpy spy(&defaults, &UserDefaults::changed);
        defaults.setValue(QStringLiteral("_a"), 1);
        defaults.setValue(QStringLiteral("_a"), 1);
        defaults.remove(QStringLiteral("_a"));
        QCOMPARE(spy.count(), 3);
        QCOMPARE(spy.at(2).at(0).toString(), QStringLiteral("_a"));
    }
};

VELMORA_TEST_GUILESS_MAIN(TestUserDefaults)
#include "tst_userdefaults.moc"
