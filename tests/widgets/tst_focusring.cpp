// Where the keyboard focus is must show: a ring that stands out (3:1) on
// what it is drawn over, measured on the drawn pixels, in light and dark
// palettes and styles; and the focus makes nothing else fainter.
#include <support/TestHome.h>

#include <widgets/FocusRing.h>
#include <widgets/ReadableColor.h>

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

namespace {

QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x24, 0x24, 0x24));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::AlternateBase, QColor(0x2a, 0x2a, 0x2a));
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, QColor(0x30, 0x30, 0x30));
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

QWidget *makeControl(const QString &kind, QWidget *parent)
{
    if (kind == QLatin1String("default button")) {
        auto *button = new QPushButton(QStringLiteral("Connect"), parent);
        button->setDefault(true);
        return button;
    }
    if (kind == QLatin1String("check box"))
        return new QCheckBox(parent);
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setMinimumWidth(160);
    return slider;
}

} // namespace

class TestFocusRing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

    void focusShowsAndFadesNothing_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"default button", "check box", "slider"}) {
            QTest::addRow("Fusion light, %s", kind) << QStringLiteral("Fusion") << false << QString::fromLatin1(kind);
            QTest::addRow("Fusion dark, %s", kind) << QStringLiteral("Fusion") << true << QString::fromLatin1(kind);
            QTest::addRow("Adwaita-Dark, %s", kind) << QStringLiteral("Adwaita-Dark") << false << QString::fromLatin1(kind);
        }
    }

    void focusShowsAndFadesNothing()
    {
        QFETCH(QString, style);
        QFETCH(bool, dark);
        QFETCH(QString, kind);
        QStyle *applied = QStyleFactory::create(style);
        if (!applied)
            QSKIP(qPrintable(style + QStringLiteral(" is not installed")));
        QApplication::setStyle(applied);
        QWidget window;
        window.setPalette(dark ? darkPalette() : applied->standardPalette());
        auto *layout = new QHBoxLayout(&window);
        auto *field = new QLineEdit(&window);
        layout->addWidget(field);
        QWidget *control = makeControl(kind, &window);
        layout->addWidget(control);
        FocusRing::install(control);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(field->hasFocus());
        // As the window shows it, over its background.
        const QRect area(control->mapTo(&window, QPoint(0, 0)), control->size());
        const QImage before = window.grab(area).toImage();
        // Tab, as a user moves the focus: the styles show a focus that came
        // by the keyboard only.
        QTest::keyClick(field, Qt::Key_Tab);
        QTRY_VERIFY(control->hasFocus());
        const QImage after = window.grab(area).toImage();
        QCOMPARE(after.size(), before.size());

        const int w = after.width();
        const int h = after.height();
        qsizetype ring = 0;
        QStringList inside;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const QColor old = before.pixelColor(x, y);
                const QColor now = after.pixelColor(x, y);
                if (old == now)
                    continue;
                if (ReadableColor::contrast(now, old) >= 3.0)
                    ++ring;
                // The ring keeps to the control's edge; the control itself
                // looks as it did.
                const int fromEdge = std::min({x, y, w - 1 - x, h - 1 - y});
                if (fromEdge > 5 && inside.size() < 5)
                    inside.append(QStringLiteral("(%1,%2) %3 -> %4").arg(x).arg(y).arg(old.name(), now.name()));
            }
        }
        // Round the control: at least its width and height in pixels.
        QVERIFY2(ring >= w + h, qPrintable(QStringLiteral("%1 pixels of the ring stand out, %2 x %3").arg(ring).arg(w).arg(h)));
        QVERIFY2(inside.isEmpty(), qPrintable(inside.join(QLatin1String("; "))));
    }
};

VELMORA_TEST_MAIN(TestFocusRing)
#include "tst_focusring.moc"
