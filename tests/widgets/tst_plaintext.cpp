#include <support/ShownText.h>
#include <support/TestHome.h>
#include <widgets/ElidedLabel.h>
#include <widgets/PlainText.h>

#include <QLabel>

// Outside text in a tooltip is shown exactly as written: never read as
// markup, never an image that Qt would load (one naming /dev/zero is read
// until memory runs out).
class TestPlainText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void toolTipsShowTheTextAsWritten_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("an image") << QStringLiteral("<img src=\"/dev/zero\">");
        QTest::newRow("bold") << QStringLiteral("<b>x</b>");
        QTest::newRow("a reason with an image") << QStringLiteral("Failed to start: <img src=\"/dev/zero\"> here");
        QTest::newRow("a link") << QStringLiteral("<a href=\"file:///etc\">open</a>");
        QTest::newRow("entities") << QStringLiteral("a &amp; b &lt; c");
        QTest::newRow("lines") << QStringLiteral("<b>name</b>\nFailed to start: <i>why</i>");
        QTest::newRow("plain") << QStringLiteral("Firefox on nas (network share)");
        QTest::newRow("a doctype") << QStringLiteral("<!DOCTYPE html><img src=\"/dev/zero\">");
    }
    void toolTipsShowTheTextAsWritten()
    {
        QFETCH(QString, text);
        const QString tip = PlainText::toolTip(text);
        const velmora::test::ShownText shown = velmora::test::shownText(tip);
        QCOMPARE(shown.text, text);
        QVERIFY(!shown.hasImage);
        QVERIFY(!shown.hasFormat);

        // A label's tooltip is the same text.
        ElidedLabel label;
        label.setFullText(text);
        QCOMPARE(velmora::test::shownText(label.toolTip()).text, text);
        QVERIFY(!velmora::test::shownText(label.toolTip()).hasImage);
    }

    void noTextNoToolTip()
    {
        QCOMPARE(PlainText::toolTip(QString()), QString());
    }
};

VELMORA_TEST_MAIN(TestPlainText)
#include "tst_plaintext.moc"
