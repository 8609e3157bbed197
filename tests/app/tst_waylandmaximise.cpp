// Every kind of window on a Wayland compositor of the test's own (weston,
// drawn into an Xvfb of the test's own, which gives it a keyboard and a
// pointer as a user's session has), maximised through the compositor: the window asks, weston
// configures it at the size of its free area, and the surface must take that
// size. A window of a fixed size (or a least size beyond that area) cannot:
// weston calls that a protocol error and Qt ends the process at once, so a
// window that breaks the rule ends this test program.

#include "EveryWindow.h"

#include <support/ApplicationFont.h>
#include <support/PrivateDisplay.h>
#include <support/TestHome.h>

#include <widgets/WaylandWindows.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <QtTest/QtTest>

#include <chrono>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

using velmora::test::EveryWindow;
using velmora::test::WindowKind;

namespace {

// VELMORA_TEST_SCALE=2: the windows at twice the scale on a screen of
// 1600 x 1000, 800 x 500 to them, where a window's wish for room easily
// reaches past the screen.
int testScale()
{
    return std::max(1, qEnvironmentVariableIntValue("VELMORA_TEST_SCALE"));
}

QString describe(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

QSize outputSize()
{
    return testScale() > 1 ? QSize(1600, 1000) : QSize(1024, 640);
}

// weston, started before the application object connects to it.
class PrivateWeston
{
public:
    ~PrivateWeston() { stop(); }

    // The error, or empty once the compositor's socket is there.
    QString start(const QString &runtime)
    {
        const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
        if (weston.isEmpty())
            return QStringLiteral("weston is not installed");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
        const QByteArray program = weston.toLocal8Bit();
        const QByteArray log = QStringLiteral("--log=%1/weston.log").arg(runtime).toLocal8Bit();
        QList<QByteArray> arguments{program,
                                    "--backend=x11-backend.so",
                                    "--socket=" + socketName(),
                                    "--width=" + QByteArray::number(outputSize().width()),
                                    "--height=" + QByteArray::number(outputSize().height()),
                                    "--idle-time=0",
                                    "--no-config",
                                    log};
        std::vector<char *> argv;
        for (QByteArray &argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        // Ends with this process, also when Qt ends it at once (a protocol
        // error): never left behind.
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid < 0) {
            m_pid = 0;
            return QStringLiteral("weston did not start");
        }
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)
                ::_exit(1);
            ::execve(program.constData(), argv.data(), environ);
            ::_exit(127);
        }
        const QString socket = runtime + QLatin1Char('/') + QString::fromLatin1(socketName());
        for (int i = 0; i < 600 && !QFileInfo::exists(socket); ++i) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = 0;
                return QStringLiteral("weston ended; see %1/weston.log").arg(runtime);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!QFileInfo::exists(socket))
            return QStringLiteral("weston made no socket within a minute");
        return {};
    }

    void stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (waitpid(m_pid, &status, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        m_pid = 0;
    }

    static QByteArray socketName() { return "velmora-maximise-" + QByteArray::number(::getpid()); }

private:
    pid_t m_pid = 0;
};

QString g_westonError;

// Counts the updates delivered to one window.
class FrameWatch : public QObject
{
public:
    explicit FrameWatch(QWidget *window)
        : m_window(window->windowHandle())
    {
        m_window->installEventFilter(this);
    }

    // Qt's Wayland client holds an update back until the compositor has
    // called back the window's last frame, which it does once it has taken
    // that frame (a frame it refuses ends the process before). Two updates
    // in turn: the first draws what is pending, the second waits for it.
    bool waitForFramesTaken(int timeout)
    {
        QDeadlineTimer deadline(timeout);
        for (int round = 0; round < 2; ++round) {
            const int updates = m_updates;
            m_window->requestUpdate();
            if (!QTest::qWaitFor([&] { return m_updates > updates; },
                                 int(std::max<qint64>(1, deadline.remainingTime()))))
                return false;
        }
        return true;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::UpdateRequest)
            ++m_updates;
        return false;
    }

private:
    QWindow *m_window;
    int m_updates = 0;
};

} // namespace

class TestWaylandMaximise : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!g_westonError.isEmpty())
            QSKIP(qPrintable(g_westonError));
        QVERIFY(QGuiApplication::platformName().startsWith(QLatin1String("wayland")));
    }

    void everyWindowTakesTheCompositorsMaximise_data()
    {
        QTest::addColumn<WindowKind>("kind");
        QTest::addColumn<qreal>("points");
        for (const auto &[name, kind] : velmora::test::everyWindowKind()) {
            QTest::newRow(name) << kind << 0.0;
            QTest::newRow(QByteArray(name) + " at 16 pt") << kind << 16.0;
        }
    }

    void everyWindowTakesTheCompositorsMaximise()
    {
        QFETCH(WindowKind, kind);
        QFETCH(qreal, points);
        const auto font = velmora::test::withFont(points);
        static int home = 0;
        EveryWindow windows(QDir::home().filePath(QStringLiteral("maximise-%1.conf").arg(++home)));
        QWidget *window = windows.open(kind);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window, 10000));
        // Its first frames drawn and taken, as when a user gets to the
        // maximise key.
        FrameWatch frames(window);
        QVERIFY2(frames.waitForFramesTaken(10000), "the window's frames were not called back");
        const QSize area = window->screen()->availableGeometry().size();
        // Nothing keeps the surface from any size the compositor names.
        QCOMPARE(window->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        // Qt does not know of weston's panel (32 high at the top), which the
        // maximised size leaves out: the least size, Qt's title bar and
        // borders added, leaves room for it.
        const QSize frame = window->frameGeometry().size() - window->size();
        QVERIFY2(window->minimumWidth() + frame.width() <= area.width()
                     && window->minimumHeight() + frame.height() + 32 / testScale() <= area.height(),
                 qPrintable(QStringLiteral("least size %1x%2, frame %3x%4, on %5x%6")
                                .arg(window->minimumWidth())
                                .arg(window->minimumHeight())
                                .arg(frame.width())
                                .arg(frame.height())
                                .arg(area.width())
                                .arg(area.height())));
        const QSize normal = window->size();

        window->windowHandle()->setWindowStates(Qt::WindowMaximized);
        // weston's configure is taken: the window fills the free area (Qt's
        // title bar takes a few pixels).
        const int wide = outputSize().width() / testScale() - 16;
        QTRY_VERIFY_WITH_TIMEOUT(window->isMaximized() && window->width() > wide, 10000);
        // The compositor has taken the frame drawn at that size (it calls
        // back a frame after checking it); a size it could not take would
        // have ended the process there.
        QVERIFY2(frames.waitForFramesTaken(10000), "the maximised frame was not called back");
        QVERIFY(window->isMaximized());
        QVERIFY(window->isVisible());

        // And back: the compositor's size for it is its own again.
        window->windowHandle()->setWindowStates(Qt::WindowNoState);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isMaximized(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(window->width() < wide || normal.width() >= wide, 10000);
        QVERIFY2(frames.waitForFramesTaken(10000), "the restored frame was not called back");
        QVERIFY(window->isVisible());
        // At its own size again, not a pixel larger.
        QTRY_COMPARE_WITH_TIMEOUT(window->size(), normal, 10000);
    }

    // About is free on Wayland: shrunk by the user as far as it goes, its
    // lines are whole.
    void aboutAtItsLeastSizeShowsItsLinesWhole_data()
    {
        QTest::addColumn<qreal>("points");
        QTest::newRow("usual font") << 0.0;
        QTest::newRow("16 pt") << 16.0;
    }

    void aboutAtItsLeastSizeShowsItsLinesWhole()
    {
        QFETCH(qreal, points);
        const auto font = velmora::test::withFont(points);
        EveryWindow windows(QDir::home().filePath(QStringLiteral("about-%1.conf").arg(points)));
        QWidget *window = windows.open(WindowKind::About);
        QVERIFY(QTest::qWaitForWindowExposed(window, 10000));
        window->resize(window->minimumSize());
        QTRY_COMPARE_WITH_TIMEOUT(window->size(), window->minimumSize(), 10000);
        for (const QLabel *label : window->findChildren<QLabel *>()) {
            if (!label->isVisibleTo(window) || label->text().isEmpty())
                continue;
            const QSize needs = label->wordWrap() ? QSize(1, label->heightForWidth(label->width()))
                                                  : label->minimumSizeHint();
            QVERIFY2(label->width() >= needs.width() - 1 && label->height() >= needs.height() - 1,
                     qPrintable(QStringLiteral("\u201c%1\u201d %2x%3 needs %4x%5")
                                    .arg(label->text())
                                    .arg(label->width())
                                    .arg(label->height())
                                    .arg(needs.width())
                                    .arg(needs.height())));
        }
    }

    // Settings follows its panes until the user gives it a size of their
    // own (through the compositor): that size stays as the panes change, no
    // smaller than a pane needs.
    void settingsKeepsTheUsersSizeAcrossPanes()
    {
        EveryWindow windows(QDir::home().filePath(QStringLiteral("settings-size.conf")));
        auto *window = qobject_cast<SettingsWindow *>(windows.open(WindowKind::Settings));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window, 10000));
        auto *view = window->findChild<SettingsView *>();
        QVERIFY(view);
        // A pane change alone: the window takes the pane's size. (Qt's
        // Wayland client at twice the scale gives a window a pixel more than
        // it asks for.)
        const auto near = [](QSize size, QSize wanted) {
            return std::abs(size.width() - wanted.width()) <= 2 && std::abs(size.height() - wanted.height()) <= 2;
        };
        view->showTab(SettingsTab::Donation);
        QTRY_VERIFY_WITH_TIMEOUT(near(window->size(), view->sizeHint()), 10000);
        view->showTab(SettingsTab::General);
        QTRY_VERIFY_WITH_TIMEOUT(near(window->size(), view->sizeHint()), 10000);

        // As the compositor resizes it for the user (not through the widget).
        const QSize users = window->size() + QSize(40, 30);
        window->windowHandle()->resize(users);
        QTRY_VERIFY_WITH_TIMEOUT(near(window->size(), users), 10000);
        for (SettingsTab tab : {SettingsTab::Donation, SettingsTab::Update, SettingsTab::Startup, SettingsTab::General}) {
            view->showTab(tab);
            QTest::qWait(200);
            QTRY_VERIFY2_WITH_TIMEOUT(near(window->size(), users.expandedTo(window->minimumSize())),
                                      qPrintable(settingsTabRawValue(tab) + QStringLiteral(": %1x%2, the user's %3x%4")
                                                     .arg(window->width())
                                                     .arg(window->height())
                                                     .arg(users.width())
                                                     .arg(users.height())),
                                      10000);
        }
    }

    // A menu opened from a button at a window's right end (the Editor's
    // commands menu) ends within the window: on Wayland a menu is placed
    // against its window, whose place on the screen Qt does not know, so
    // beyond the window's edge it may run off the screen.
    void menuStaysWithinItsWindow()
    {
        QWidget window;
        window.resize(320, 200);
        auto *row = new QHBoxLayout(&window);
        row->addStretch(1);
        auto *button = new QToolButton(&window);
        button->setText(QStringLiteral("\u2630"));
        button->setPopupMode(QToolButton::InstantPopup);
        auto *menu = new QMenu(&window);
        menu->addAction(QStringLiteral("Export the Login Items of this Set to a File\u2026"));
        menu->addAction(QStringLiteral("About"));
        button->setMenu(menu);
        row->addWidget(button);
        WaylandWindows::keepMenuWithinWindow(menu);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 10000));
        QRect menuAt;
        connect(
            menu, &QMenu::aboutToShow, this,
            [&] {
                QTimer::singleShot(0, menu, [&] {
                    menuAt = QRect(menu->mapToGlobal(QPoint(0, 0)), menu->size());
                    menu->close();
                });
            },
            Qt::SingleShotConnection);
        // Opens the menu in an event loop of its own, until it closes.
        QTimer::singleShot(0, button, &QToolButton::showMenu);
        QTRY_VERIFY_WITH_TIMEOUT(menuAt.isValid(), 10000);
        const QRect inside(window.mapToGlobal(QPoint(0, 0)), window.size());
        QVERIFY2(menuAt.right() <= inside.right() && menuAt.left() >= inside.left(),
                 qPrintable(QStringLiteral("menu at %1, window at %2")
                                .arg(describe(menuAt), describe(inside))));
    }
};

int main(int argc, char *argv[])
{
    velmora::test::TestHome home;
    velmora::test::PrivateDisplay display;
    PrivateWeston weston;
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    g_westonError = xvfb.isEmpty() ? QStringLiteral("Xvfb is not installed") : display.start(xvfb);
    if (g_westonError.isEmpty()) {
        qputenv("DISPLAY", display.name().toLocal8Bit());
        g_westonError = weston.start(velmora::test::TestHome::path() + QStringLiteral("/run"));
    }
    if (g_westonError.isEmpty()) {
        qputenv("WAYLAND_DISPLAY", PrivateWeston::socketName());
        qputenv("QT_QPA_PLATFORM", "wayland");
        if (testScale() > 1)
            qputenv("QT_SCALE_FACTOR", QByteArray::number(testScale()));
        // Qt's Wayland client (6.4) takes a window whose frame the compositor
        // has not called back within 100 ms as hidden, and a configure it
        // applies meanwhile never tells the compositor the window's new
        // geometry: the maximised frame then goes out with the old one, which
        // weston calls a protocol error. A busy machine's compositor is that
        // slow at times; that fault is Qt's, not the window's size.
        if (!qEnvironmentVariableIsSet("QT_WAYLAND_FRAME_CALLBACK_TIMEOUT"))
            qputenv("QT_WAYLAND_FRAME_CALLBACK_TIMEOUT", "60000");
        qunsetenv("DISPLAY");
    }
    int result = 0;
    {
        // Gone before the compositor is: Qt ends a process whose compositor
        // goes away under it.
        QApplication app(argc, argv);
        QTEST_SET_MAIN_SOURCE_PATH
        TestWaylandMaximise test;
        result = QTest::qExec(&test, argc, argv);
    }
    weston.stop();
    display.stop();
    return result;
}

#include "tst_waylandmaximise.moc"
