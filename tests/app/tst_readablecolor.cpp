// Secondary texts take the placeholder colour: on a dark palette whose
// placeholder colour was left at the light palette's, they must still read.
#include <support/TestHome.h>

#include <widgets/ReadableColor.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

namespace {

// Sets the three roles for the active and inactive groups; the disabled group keeps what a default
// QPalette gives it.
QPalette palette(const QColor &window, const QColor &text, const QColor &placeholder)
{
    QPalette p;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::PlaceholderText, placeholder);
    }
    return p;
}

// The colour as it ends up on screen: a translucent colour is blended over its background, channel
// by channel, and the result is opaque. Black at alpha 128 on grey 239 has a = 0.502, so each
// channel becomes 239 * 0.498, about 119.
QColor shown(const QColor &colour, const QColor &on)
{
    const double a = colour.alphaF();
    return QColor::fromRgbF(float(colour.redF() * a + on.redF() * (1 - a)),
                            float(colour.greenF() * a + on.greenF() * (1 - a)),
                            float(colour.blueF() * a + on.blueF() * (1 - a)));
}

} // namespace

class TestReadableColor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void placeholderReadsOnEveryPalette_data()
    {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("placeholder");
        // Whether mendedPlaceholder() has to offer another colour; false means it must return
        // nothing, so that a theme's own readable placeholder is left alone.
        QTest::addColumn<bool>("mended");
        const QColor lightDefault(0, 0, 0, 128);
        // Qt's own light palette: half-black on light grey reads 3.9:1 only.
        QTest::newRow("light, as Qt has it") << QColor(239, 239, 239) << QColor(Qt::black) << lightDefault << true;
        QTest::newRow("light, own placeholder") << QColor(239, 239, 239) << QColor(Qt::black) << QColor(0x5e, 0x5e, 0x5e) << false;
        // Half-black over this window blends to about (24, 27, 29), darker than the window itself,
        // so the text all but disappears.
        QTest::newRow("dark, light placeholder left") << QColor(49, 54, 59) << QColor(239, 240, 241) << lightDefault << true;
        QTest::newRow("dark, own placeholder") << QColor(49, 54, 59) << QColor(239, 240, 241) << QColor(160, 160, 160) << false;
        // The mirror case: translucent white over white stays white, with no contrast at all.
        QTest::newRow("light, dark theme's placeholder left") << QColor(Qt::white) << QColor(Qt::black) << QColor(255, 255, 255, 128) << true;
    }

    void placeholderReadsOnEveryPalette()
    {
        QFETCH(QColor, window);
        QFETCH(QColor, text);
        QFETCH(QColor, placeholder);
        QFETCH(bool, mended);
        const QPalette given = palette(window, text, placeholder);
        const std::optional<QColor> colour = ReadableColor::mendedPlaceholder(given);
        // Compared before the value is used: an empty optional is the right answer for the rows
        // that need no mending.
        QCOMPARE(colour.has_value(), mended);
        if (colour) {
            QVERIFY2(ReadableColor::contrast(*colour, window) >= 4.5, qPrintable(colour->name()));
            // Still secondary: less than the text itself.
            QVERIFY(ReadableColor::contrast(*colour, window) < ReadableColor::contrast(text, window));
        }
    }

    // The application's palette is mended at once and after a change of
    // palette; a label with the placeholder role shows the mended colour.
    void applicationPaletteIsKeptReadable()
    {
        // The application palette is shared by the whole process, so it is kept here and put back
        // at the end.
        const QPalette before = QApplication::palette();
        const QColor dark(49, 54, 59);
        // Starts from a palette that is readable already: the call below must leave its
        // placeholder as it is, which shows that mending is not done blindly.
        QApplication::setPalette(palette(QColor(239, 239, 239), Qt::black, QColor(0x5e, 0x5e, 0x5e)));
        ReadableColor::keepPlaceholderReadable(qApp);
        QCOMPARE(QApplication::palette().color(QPalette::PlaceholderText), QColor(0x5e, 0x5e, 0x5e));
        // No second call to keepPlaceholderReadable() follows: the earlier one has to notice this
        // change by itself.
        QApplication::setPalette(palette(dark, QColor(239, 240, 241), QColor(0, 0, 0, 128)));
        QLabel label(QStringLiteral("secondary"));
        label.setForegroundRole(QPalette::PlaceholderText);
        // Read through the label's own palette and role, the way the label finds its colour when
        // painting.
        const QColor colour = label.palette().color(label.foregroundRole());
        // Blended first, because the colour may still carry an alpha and its contrast depends on
        // what lies behind it.
        QVERIFY2(ReadableColor::contrast(shown(colour, dark), dark) >= 4.5, qPrintable(colour.name(QColor::HexArgb)));
        // Windows without focus draw from the inactive group, so mending the active one alone
        // would not do.
        QVERIFY(ReadableColor::contrast(shown(QApplication::palette().color(QPalette::Inactive, QPalette::PlaceholderText), dark), dark) >= 4.5);
        QApplication::setPalette(before);
    }
};

VELMORA_TEST_MAIN(TestReadableColor)
#include "tst_readablecolor.moc"
