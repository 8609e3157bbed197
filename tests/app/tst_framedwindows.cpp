// Every kind of window at twice the scale on a 1366 x 768 screen (683 x 384
// to the windows), under a window manager of the test's own that runs before
// the application starts, as on a desktop (Openbox, or xfwm4 with
// VELMORA_TEST_WM=xfwm4; in an Xvfb of the test's own): each opens before
// its frame is known, and once framed the whole frame, title bar and
// borders, lies within the screen.
#include "EveryWindow.h"

#include <support/PrivateDisplay.h>
#include <support/PrivateWindowManager.h>
#include <support/TestHome.h>

#include <QDir>
#include <QScreen>
#include <QStandardPaths>
#include <QWindow>
#include <QtTest/QtTest>

using velmora::test::EveryWindow;
using velmora::test::PrivateDisplay;
using velmora::test::WindowKind;

namespace {

constexpr int kWaitMs = 30000;

PrivateDisplay *g_display = nullptr;
QString g_setupError;

QString describe(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

} // namespace

class TestFramedWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!g_setupError.isEmpty())
            QSKIP(qPrintable(g_setupError));
        QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), QSize(683, 384));
    }

    void everyWindowsFrameIsWithinTheScreen_data()
    {
        QTest::addColumn<WindowKind>("kind");
        for (const auto &[name, kind] : velmora::test::everyWindowKind())
            QTest::newRow(name) << kind;
    }

    void everyWindowsFrameIsWithinTheScreen()
    {
        QFETCH(WindowKind, kind);
        static int home = 0;
        EveryWindow windows(QDir::home().filePath(QStringLiteral("framed-%1.conf").arg(++home)));
        QWidget *window = windows.open(kind);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window, kWaitMs));
        const QRect screen(QPoint(0, 0), g_display->screenSize());
        // Framed by the window manager, and settled there.
        std::optional<PrivateDisplay::Placement> placement;
        const auto framed = [&] {
            placement = g_display->placementOf(quint32(window->winId()));
            return placement && placement->frame != placement->client;
        };
        QTRY_VERIFY_WITH_TIMEOUT(framed(), kWaitMs);
        QTest::qWait(1000);
        QVERIFY(framed());
        QVERIFY2(screen.contains(placement->frame),
                 qPrintable(QStringLiteral("frame %1, window %2 on %3; Qt: %4 %5")
                                .arg(describe(placement->frame), describe(placement->client), describe(screen), describe(window->frameGeometry()), describe(window->geometry()))));
    }
};

int main(int argc, char **argv)
{
    velmora::test::TestHome home;
    PrivateDisplay display;
    velmora::test::PrivateWindowManager manager;
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const bool xfwm4 = qgetenv("VELMORA_TEST_WM") == "xfwm4";
    const QString managerName = xfwm4 ? QStringLiteral("xfwm4") : QStringLiteral("openbox");
    const QString program = QStandardPaths::findExecutable(managerName);
    if (xvfb.isEmpty() || program.isEmpty())
        g_setupError = QStringLiteral("Xvfb and %1 are needed").arg(managerName);
    else
        g_setupError = display.start(xvfb, QStringLiteral("1366x768x24"));
    if (g_setupError.isEmpty() && !manager.start(program, display.name(), kWaitMs))
        g_setupError = managerName + QStringLiteral(" does not manage the display");
    if (g_setupError.isEmpty()) {
        qputenv("DISPLAY", display.name().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("QT_SCALE_FACTOR", "2");
    }
    g_display = &display;
    int result = 0;
    {
        QApplication app(argc, argv);
        QTEST_SET_MAIN_SOURCE_PATH
        TestFramedWindows test;
        result = QTest::qExec(&test, argc, argv);
    }
    manager.stop();
    display.stop();
    return result;
}

#include "tst_framedwindows.moc"
