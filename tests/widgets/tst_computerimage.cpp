// The computer the Login and About windows show is a drawing of a computer,
// not a block of colour: at the sizes those windows use, much of it is
// background (around the monitor and beside its stand), and it has several
// colours (bezel, screen, stand).
#include <support/TestHome.h>

#include <widgets/ComputerImage.h>

#include <QImage>
#include <QSet>
#include <QTest>

class TestComputerImage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void isADrawingOfAComputer_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("Login window") << 64 << 1.0;
        QTest::newRow("About window") << 130 << 1.0;
        QTest::newRow("About window, HiDPI") << 130 << 2.0;
    }
    void isADrawingOfAComputer()
    {
        QFETCH(int, size);
        QFETCH(qreal, ratio);
        const QPixmap pixmap = ComputerImage::pixmap(QSize(size, size), ratio);
        QVERIFY2(!pixmap.isNull(), "Qt's SVG support is missing");
        QCOMPARE(pixmap.height(), qRound(size * ratio));
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        qsizetype clear = 0;
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (qAlpha(pixel) < 16)
                    ++clear;
                else if (qAlpha(pixel) == 255)
                    colours.insert(pixel & 0xf0f0f0); // near shades count once
            }
        }
        const qsizetype all = qsizetype(image.width()) * image.height();
        QVERIFY2(clear * 100 / all >= 20, qPrintable(QStringLiteral("%1 of %2 clear").arg(clear).arg(all)));
        QVERIFY2(colours.size() >= 8, qPrintable(QString::number(colours.size())));
        // The stand below the monitor: clear at the bottom corners, drawn in
        // the middle.
        QVERIFY(qAlpha(image.pixel(0, image.height() - 2)) < 16);
        QVERIFY(qAlpha(image.pixel(image.width() / 2, image.height() * 100 / 128)) == 255);
    }
};

VELMORA_TEST_MAIN(TestComputerImage)
#include "tst_computerimage.moc"
