/*
 * Checks the delay choices offered for each kind of login item, the web addresses with their
 * stored replacements, and the fallback texts of the application's details. Delay choices follow
 * one of two schemes: a fixed list that ignores the maximum waiting time, or whole seconds from
 * zero up to it. The address tests give each case its own settings file, so a stored value cannot
 * affect another case.
 */
#include <support/TestHome.h>

#include <core/AppInfo.h>
#include <core/Constants.h>
#include <core/Settings.h>
#include <platform/UserDefaults.h>

class TestConstants : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fixedDelayChoices_data()
    {
        QTest::addColumn<LoginItemKind>("kind");
        QTest::newRow("application") << LoginItemKind::Application;
        QTest::newRow("url") << LoginItemKind::Url;
        QTest::newRow("folder") << LoginItemKind::Folder;
        QTest::newRow("document") << LoginItemKind::Document;
        QTest::newRow("unknown") << LoginItemKind::Unknown;
    }

    void fixedDelayChoices()
    {
        QFETCH(LoginItemKind, kind);
        QList<double> expected;
        // 0 to 30 in single steps gives 31 values and the longer delays add 15, hence the 46
        // checked below.
        for (int i = 0; i <= 30; ++i)
            expected << i;
        expected << 35 << 40 << 45 << 50 << 55 << 60 << 120 << 180 << 240 << 300 << 360 << 420 << 480 << 540 << 600;
        QCOMPARE(expected.size(), 46);
        QCOMPARE(Constants::delayValues(kind, 15), expected);
        // A different maximum must give the same list, as these kinds do not depend on it.
        QCOMPARE(Constants::delayValues(kind, 2.5), expected);
    }

    void steppedDelayChoices_data()
    {
        QTest::addColumn<LoginItemKind>("kind");
        QTest::addColumn<double>("maxWaiting");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("last");
        QTest::newRow("script 15") << LoginItemKind::Script << 15.0 << 16 << 15.0;
        // Steps are whole seconds from 0 and the maximum is rounded down: 2.5 gives 0, 1 and 2.
        QTest::newRow("volume 2.5") << LoginItemKind::Volume << 2.5 << 3 << 2.0;
        // Zero is included even when it is also the maximum, so the list has one entry.
        QTest::newRow("applescript 0") << LoginItemKind::AppleScript << 0.0 << 1 << 0.0;
        QTest::newRow("executable 30") << LoginItemKind::UnixExecutable << 30.0 << 31 << 30.0;
        // The cap of 3600 keeps a huge stored number from producing a huge list; with zero that
        // makes 3601 entries.
        QTest::newRow("damaged setting capped") << LoginItemKind::Script << 1e12 << 3601 << 3600.0;
    }

    void steppedDelayChoices()
    {
        QFETCH(LoginItemKind, kind);
        QFETCH(double, maxWaiting);
        QFETCH(int, count);
        QFETCH(double, last);
        const QList<double> values = Constants::delayValues(kind, maxWaiting);
        QCOMPARE(values.size(), count);
        QCOMPARE(values.first(), 0.0);
        QCOMPARE(values.last(), last);
        // A negative maximum gives no entries at all, not even zero, so a caller must not take
        // first() or last() unchecked.
        QVERIFY(Constants::delayValues(kind, -1).isEmpty());
    }

    void webAddressesAreValid()
    {
        // Nothing is stored in this file, so the addresses below are the built-in ones.
        const UserDefaults defaults(velmora::test::TestHome::path() + QStringLiteral("/built-in.conf"));
        for (const QUrl &url : {Constants::donationPageURL(defaults), Constants::donationButtonURL(defaults),
                                Constants::websiteURL(defaults), Constants::faqURL(defaults),
                                Constants::faqShellURL(defaults)}) {
            QVERIFY2(url.isValid() && url.scheme() == QLatin1String("https"), qPrintable(url.toString()));
        }
        QCOMPARE(Constants::faqURL(defaults).path(), QStringLiteral("/velmora/faqs.html"));
        QCOMPARE(Constants::faqShellURL(defaults).fragment(), QStringLiteral("shell"));
    }

    void storedWebAddressReplacesTheBuiltInOneOnlyWhenValid_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        const QString builtIn = QStringLiteral("https://www.dovrekin.fr/velmora/faqs.html");
        QTest::newRow("https") << QStringLiteral("https://example.org/help") << QStringLiteral("https://example.org/help");
        QTest::newRow("http") << QStringLiteral("http://example.org/help") << QStringLiteral("http://example.org/help");
        // Well formed, but only web schemes are accepted, so the built-in address stays.
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << builtIn;
        // The scheme is right, but three slashes leave the host empty.
        QTest::newRow("no host") << QStringLiteral("https:///help") << builtIn;
        QTest::newRow("not an address") << QStringLiteral("not an address") << builtIn;
    }
    void storedWebAddressReplacesTheBuiltInOneOnlyWhenValid()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        // The counter outlives the single rows and gives each its own file. With a shared one, a
        // row could read the address stored by the row before.
        static int n = 0;
        UserDefaults defaults(velmora::test::TestHome::path() + QStringLiteral("/stored-%1.conf").arg(++n));
        defaults.setValue(QString(Settings::faqURL.key), stored);
        QCOMPARE(Constants::faqURL(defaults), QUrl(expected));
    }

    void appInfoFallbacks()
    {
        QCOMPARE(AppInfo::bundleIdentifier(), QStringLiteral("fr.dovrekin.velmora"));
        QCOMPARE(AppInfo::appName(), QStringLiteral("Velmora"));
        QVERIFY(!AppInfo::version().isEmpty());
        // An empty string and a null pointer both count as missing and give the caller's fallback.
        QCOMPARE(AppInfo::valueOr("", QStringLiteral("No version")), QStringLiteral("No version"));
        QCOMPARE(AppInfo::valueOr(nullptr, QStringLiteral("Unknown name")), QStringLiteral("Unknown name"));
        QCOMPARE(AppInfo::valueOr("1.2", QStringLiteral("No version")), QStringLiteral("1.2"));
    }
};

VELMORA_TEST_GUILESS_MAIN(TestConstants)
#include "tst_constants.moc"
