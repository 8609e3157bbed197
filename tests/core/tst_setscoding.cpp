#include <core/JsonCoding.h>
#include <core/LoginModel.h>
#include <core/SetsCoding.h>
#include <support/TestHome.h>

#include <QTest>

#include <limits>

class TestSetsCoding : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The stored bytes must stay those of the general JSON writer, so a file
    // written by either reads back the same and equal sets give equal bytes.
    void bytesAreThoseOfTheJsonWriter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("delay");
        QTest::newRow("plain") << QStringLiteral("Mail") << 0.0;
        QTest::newRow("quotes and backslashes") << QStringLiteral("a \"b\" \\c\\ /d/") << 2.5;
        QTest::newRow("control characters") << QString::fromUtf16(u"tab\there\nnew\r\x01\x1f\b\f") << 1e-7;
        QTest::newRow("non-ASCII") << QStringLiteral("Grüße – 日本語 😀") << 30.0;
        QTest::newRow("lone surrogates") << QString::fromUtf16(u"a\xD800" u"b\xDC00") << -4.0;
        QTest::newRow("large whole number") << QStringLiteral("x") << 1e20;
        QTest::newRow("largest exact whole number") << QStringLiteral("x") << 9007199254740992.0;
        QTest::newRow("tiny") << QString() << std::numeric_limits<double>::denorm_min();
    }

    void bytesAreThoseOfTheJsonWriter()
    {
        QFETCH(QString, text);
        QFETCH(double, delay);
        LoginSet set;
        set.name = text;
        set.lockedTo = text;
        for (int i = 0; i < 3; ++i) {
            LoginItem item;
            item.kind = LoginItemKind(i);
            item.name = text;
            item.path = QStringLiteral("/p/") + text;
            item.bundleIdentifier = text;
            item.delay = delay * i;
            item.hide = i == 1;
            item.networkOnly = i == 2;
            item.skip = i == 0;
            set.loginItems.append(item);
        }
        const QList<LoginSet> sets{set, LoginSet{}};
        const std::optional<QByteArray> fast = SetsCoding::encode(sets);
        QVERIFY(fast);
        QCOMPARE(*fast, JsonCoding::encode(sets).value());
        QCOMPARE(SetsCoding::encode({}).value(), QByteArray("[]"));
    }

    void numbersJsonCannotCarryAreRefused()
    {
        LoginSet set;
        LoginItem item;
        item.delay = std::numeric_limits<double>::quiet_NaN();
        set.loginItems.append(item);
        QString error;
        QVERIFY(!SetsCoding::encode({set}, &error));
        QVERIFY(!error.isEmpty());
    }
};

VELMORA_TEST_GUILESS_MAIN(TestSetsCoding)
#include "tst_setscoding.moc"
