#include <platform/BoundedOutput.h>

#include <QTest>

class TestBoundedOutput : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keepsHeadAndTail_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("pieceSize");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray digits = "0123456789";
        QTest::newRow("short, whole") << QByteArray("abc") << 1 << QByteArray("abc");
        QTest::newRow("exactly head and tail") << QByteArray("abcdefgh") << 3 << QByteArray("abcdefgh");
        QTest::newRow("one byte over, in one piece")
            << QByteArray("abcdefghi") << 9 << QByteArray("abcd" + BoundedOutput::omissionLine(1) + "fghi");
        QTest::newRow("long, byte by byte")
            << digits.repeated(3) << 1 << QByteArray("0123" + BoundedOutput::omissionLine(22) + "6789");
        QTest::newRow("long, pieces across the ring")
            << digits.repeated(3) << 7 << QByteArray("0123" + BoundedOutput::omissionLine(22) + "6789");
        QTest::newRow("long, pieces larger than the tail")
            << digits.repeated(3) << 11 << QByteArray("0123" + BoundedOutput::omissionLine(22) + "6789");
    }

    void keepsHeadAndTail()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, pieceSize);
        QFETCH(QByteArray, expected);
        BoundedOutput output(4, 4);
        for (qsizetype at = 0; at < input.size(); at += pieceSize)
            output.append(input.mid(at, pieceSize));
        QCOMPARE(output.bytes(), expected);
        QCOMPARE(output.totalSize(), qint64(input.size()));
        QCOMPARE(BoundedOutput::bounded(input, 4, 4), expected);
    }

    void cutsNeverSplitACharacter()
    {
        // "é" is two bytes, "€" three: cuts fall inside both.
        const QString text = QStringLiteral("aé€") + QString(20, QLatin1Char('x')) + QStringLiteral("€éb");
        const QString kept = BoundedOutput::bounded(text, 4, 4);
        QVERIFY(!kept.contains(QChar(0xFFFD)));
        QVERIFY(kept.startsWith(QStringLiteral("aé\n[... ")));
        QVERIFY(kept.endsWith(QStringLiteral("...]\néb")));
        // The count includes the bytes of the characters the cuts left out.
        QCOMPARE(kept, QStringLiteral("aé") + QString::fromUtf8(BoundedOutput::omissionLine(3 + 20 + 3))
                           + QStringLiteral("éb"));
    }

    void hugeOutputStaysSmall()
    {
        BoundedOutput output;
        const QByteArray piece(1000, 'y');
        for (int i = 0; i < 20000; ++i)
            output.append(piece);
        QCOMPARE(output.totalSize(), qint64(20'000'000));
        QVERIFY(output.truncated());
        QVERIFY(output.bytes().size() < BoundedOutput::kDefaultHead + BoundedOutput::kDefaultTail + 64);
    }
};

QTEST_GUILESS_MAIN(TestBoundedOutput)
#include "tst_boundedoutput.moc"
