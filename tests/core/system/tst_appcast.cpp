/*
 * Checks how versions are ordered, how an update feed becomes a list of items and which item is
 * offered as an update. Version pairs are compared in both directions. The parse test reads a
 * stored feed and hands the resulting items to newestUpdate(), so the choice is tested on parsed
 * data. Broken XML has to give no list and an error text, while a channel without items gives an
 * empty list.
 */
#include <support/TestHome.h>

#include <core/system/Appcast.h>

#include <QtTest>

class TestAppcast : public QObject
{
    Q_OBJECT

    static QByteArray fixture()
    {
        QFile file(velmora::test::TestHome::fixture(QStringLiteral("appcast.xml")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        QTest::newRow("equal") << "1.0.0" << "1.0.0" << 0;
        // Compared as text, "1.10" would come before "1.9"; as numbers, 10 is greater than 9.
        QTest::newRow("numeric, not textual") << "1.10" << "1.9" << 1;
        QTest::newRow("patch") << "1.0.1" << "1.0" << 1;
        QTest::newRow("prerelease is older") << "1.0b2" << "1.0" << -1;
        QTest::newRow("prereleases") << "1.0b2" << "1.0b10" << -1;
        QTest::newRow("release after beta") << "1.0.1" << "1.0b1" << 1;
        // 010 and 10 are the same number, so the result is 0 although the texts differ.
        QTest::newRow("leading zeros") << "1.010" << "1.10" << 0;
        // Both second parts are larger than a 64-bit integer can hold and differ only in the last
        // digit, so a conversion to such a type could not tell them apart.
        QTest::newRow("huge numbers") << "1.99999999999999999999" << "1.99999999999999999998" << 1;
        QTest::newRow("major") << "2" << "1.99.99" << 1;
    }
    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(Appcast::compareVersions(a, b), expected);
        // Swapping the arguments must flip the sign, so each row covers both directions; 0 stays
        // 0.
        QCOMPARE(Appcast::compareVersions(b, a), -expected);
    }

    void parsesBothVersionForms()
    {
        const QByteArray feed = fixture();
        QString error;
        const auto items = Appcast::parse(feed, &error);
        QVERIFY2(items, qPrintable(error));
        QCOMPARE(items->size(), 3);
        QCOMPARE(items->at(0), (AppcastItem{QStringLiteral("Velmora 1.1"), QStringLiteral("110"), QStringLiteral("1.1.0"),
                                            QUrl(QStringLiteral("https://example.org/1.1"))}));
        QCOMPARE(items->at(1).displayVersion, QStringLiteral("1.2.0"));
        QCOMPARE(items->at(1).link, QUrl(QStringLiteral("https://example.org/notes/1.2")));
        // Links that are no web pages are dropped, never handed on.
        QCOMPARE(items->at(2).displayVersion, QStringLiteral("0.9"));
        QVERIFY(items->at(2).link.isEmpty());

        // Version 1.2.0 is the second of three items, so neither the first nor the last place in
        // the feed decides.
        QCOMPARE(Appcast::newestUpdate(*items, QStringLiteral("1.0.0"))->displayVersion, QStringLiteral("1.2.0"));
        QCOMPARE(Appcast::newestUpdate(*items, QStringLiteral("1.1.5"))->displayVersion, QStringLiteral("1.2.0"));
        // The newest item equals the running version, and an equal version is no update.
        QCOMPARE(Appcast::newestUpdate(*items, QStringLiteral("1.2.0")), std::nullopt);
    }

    void malformedFeedIsAnError()
    {
        QString error;
        // The title is closed by the wrong tag, so this is not well-formed XML.
        QCOMPARE(Appcast::parse("<rss><channel><item><title>x</item>", &error), std::nullopt);
        QVERIFY(error.startsWith(QStringLiteral("Update feed is not readable")));
        QCOMPARE(Appcast::parse("<rss><channel></channel></rss>")->size(), 0);
    }
};

VELMORA_TEST_GUILESS_MAIN(TestAppcast)
#include "tst_appcast.moc"
