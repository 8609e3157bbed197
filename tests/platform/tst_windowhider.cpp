#include <support/TestHome.h>

#include <platform/DesktopApps.h>
#include <platform/LinuxWorkspace.h>
#include <platform/WindowHider.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <QHash>
#include <QProcess>
#include <QScopeGuard>

#include <csignal>
#include <QStandardPaths>

#ifdef VELMORA_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Xlib's macros collide with Qt's names in the generated code below.
#undef Bool
#undef Status
#undef None
#undef True
#undef False
#undef Success
#undef Always
#undef CursorShape
#undef Unsorted
#undef FocusIn
#undef FocusOut
#undef KeyPress
#undef KeyRelease
#undef Expose
#undef FontChange
#endif

namespace {

// Sets or clears environment variables for one scope.
class EnvironmentOverride
{
public:
    void set(const char *name, const QByteArray &value)
    {
        remember(name);
        qputenv(name, value);
    }
    void unset(const char *name)
    {
        remember(name);
        qunsetenv(name);
    }
    ~EnvironmentOverride()
    {
        for (const auto &[name, value] : m_saved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }

private:
    void remember(const char *name)
    {
        std::optional<QByteArray> value;
        if (qEnvironmentVariableIsSet(name))
            value = qgetenv(name);
        m_saved.append({name, value});
    }
    QList<std::pair<const char *, std::optional<QByteArray>>> m_saved;
};

// A hide of the windows of one process, with nothing on screen before.
bool hideOf(qint64 pid, const QStringList &classes, QString *error)
{
    WindowHider::Target target;
    target.processes = {pid};
    target.wmClasses = classes;
    target.windowsBefore = QList<quint64>{};
    return WindowHider::hideWindows(target, error);
}
bool hideOf(qint64 pid, QString *error) { return hideOf(pid, {}, error); }

} // namespace

class TestWindowHider : public QObject
{
    Q_OBJECT

private:
    QProcess m_xserver;
    QByteArray m_display;

    // What the code under test reads of the session: X11, on the test's server.
    void onTheTestsX11(EnvironmentOverride &env) const
    {
        env.unset("WAYLAND_DISPLAY");
        env.unset("XDG_SESSION_TYPE");
        env.set("DISPLAY", m_display);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A private X server when one is installed (fast and never the
        // user's screen), else whatever display the run has.
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (!xvfb.isEmpty()) {
            // -noreset: the server resets when its last client leaves, and
            // refuses connections meanwhile; each case here is a new client.
            m_xserver.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                   QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
                                   QStringLiteral("0"), QStringLiteral("320x240x24")});
            if (m_xserver.waitForStarted(3000)) {
                QTRY_VERIFY_WITH_TIMEOUT(m_xserver.canReadLine(), 10000);
                m_display = ':' + m_xserver.readLine().trimmed();
            }
        }
        if (m_display.isEmpty())
            m_display = qgetenv("DISPLAY");
    }

    void cleanupTestCase()
    {
        if (m_xserver.state() != QProcess::NotRunning) {
            m_xserver.terminate();
            m_xserver.waitForFinished(3000);
        }
    }

    void waylandIsNotPossible_data()
    {
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<QByteArray>("sessionType");
        QTest::newRow("WAYLAND_DISPLAY") << QByteArray("wayland-0") << QByteArray("x11");
        QTest::newRow("XDG_SESSION_TYPE") << QByteArray() << QByteArray("wayland");
    }
    void waylandIsNotPossible()
    {
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(QByteArray, sessionType);
        EnvironmentOverride env;
        env.set("DISPLAY", ":0");
        if (waylandDisplay.isEmpty())
            env.unset("WAYLAND_DISPLAY");
        else
            env.set("WAYLAND_DISPLAY", waylandDisplay);
        env.set("XDG_SESSION_TYPE", sessionType);
        QVERIFY(WindowHider::isWaylandSession());
        QString error;
        QVERIFY(!hideOf(::getpid(), &error));
        QCOMPARE(error, QStringLiteral("Hiding other applications is not possible on Wayland"));
        QVERIFY(!WindowHider::windowsOnScreen(&error));
        QCOMPARE(error, QStringLiteral("Hiding other applications is not possible on Wayland"));
    }

    void noDisplay()
    {
        EnvironmentOverride env;
        env.unset("WAYLAND_DISPLAY");
        env.unset("XDG_SESSION_TYPE");
        env.unset("DISPLAY");
        QString error;
        QVERIFY(!hideOf(::getpid(), &error));
        QVERIFY(error.contains(QStringLiteral("not possible")));
    }

    void iconifiesTheWindowsOfOneProcess()
    {
#ifndef VELMORA_HAVE_X11
        QSKIP("built without X11");
#else
        if (m_display.isEmpty())
            QSKIP("no X server (neither Xvfb nor DISPLAY)");
        EnvironmentOverride env;
        onTheTestsX11(env);

        Display *display = XOpenDisplay(m_display.constData());
        QVERIFY(display);
        // Its windows go with it, also when a check fails.
        auto closeDisplay = qScopeGuard([display] { XCloseDisplay(display); });
        const Window root = DefaultRootWindow(display);
        const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", 0);
        const Atom changeState = XInternAtom(display, "WM_CHANGE_STATE", 0);
        const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", 0);
        auto makeWindow = [&](unsigned long pid) {
            const Window window = XCreateSimpleWindow(display, root, 0, 0, 50, 50, 0, 0, 0);
            XChangeProperty(display, window, pidAtom, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(&pid), 1);
            XMapWindow(display, window);
            return window;
        };
        const Window first = makeWindow(4242);
        const Window second = makeWindow(4242);
        const Window other = makeWindow(4343);
        XSelectInput(display, root, SubstructureNotifyMask);
        XSync(display, 0);

        // Collects which windows were asked to become iconic.
        auto iconicRequests = [&] {
            QList<Window> windows;
            QTest::qWait(100);
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == ClientMessage && event.xclient.message_type == changeState
                    && event.xclient.data.l[0] == IconicState)
                    windows.append(event.xclient.window);
            }
            std::sort(windows.begin(), windows.end());
            return windows;
        };

        // No window manager: the mapped top-level windows are looked at.
        QString error;
        QVERIFY2(hideOf(4242, &error), qPrintable(error));
        QList<Window> expected{first, second};
        std::sort(expected.begin(), expected.end());
        QCOMPARE(iconicRequests(), expected);

        QVERIFY(!hideOf(5555, &error));
        QCOMPARE(error, QStringLiteral("No window of process 5555 was found"));
        QVERIFY(iconicRequests().isEmpty());

        // With an EWMH client list only the managed windows count.
        const unsigned long managed[] = {other};
        XChangeProperty(display, root, clientList, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(managed), 1);
        XSync(display, 0);
        QVERIFY(!hideOf(4242, &error));
        QVERIFY(hideOf(4343, &error));
        QCOMPARE(iconicRequests(), QList<Window>{other});

        // A listed window that is already gone does not end the process.
        XDestroyWindow(display, other);
        const unsigned long stale[] = {other, first};
        XChangeProperty(display, root, clientList, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(stale), 2);
        XSync(display, 0);
        QVERIFY(hideOf(4242, &error));
        iconicRequests();

        // A client that sets no _NET_WM_PID is found by its WM_CLASS, but
        // only when no window carries the pid.
        const Window classed = XCreateSimpleWindow(display, root, 0, 0, 50, 50, 0, 0, 0);
        XClassHint hint;
        hint.res_name = const_cast<char *>("viewer");
        hint.res_class = const_cast<char *>("Velmora-Viewer");
        XSetClassHint(display, classed, &hint);
        XMapWindow(display, classed);
        const unsigned long listed[] = {first, classed};
        XChangeProperty(display, root, clientList, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(listed), 2);
        XSync(display, 0);
        QVERIFY(!hideOf(5555, {QStringLiteral("Other")}, &error));
        QCOMPARE(error, QStringLiteral("No window of process 5555 or new window of class Other was found"));
        QVERIFY2(hideOf(5555, {QStringLiteral("velmora-viewer")}, &error), qPrintable(error));
        QCOMPARE(iconicRequests(), QList<Window>{classed});
        QVERIFY(hideOf(5555, {QStringLiteral("viewer")}, &error)); // the instance name
        QCOMPARE(iconicRequests(), QList<Window>{classed});
        QVERIFY(hideOf(4242, {QStringLiteral("viewer")}, &error));
        QCOMPARE(iconicRequests(), QList<Window>{first});
#endif
    }

    // A launcher that runs the program as its child (a wrapper script that
    // sets up the environment, say): the hide of what was launched takes the
    // child's window, which names the child's pid, not the launcher's.
    void hidesTheWindowOfTheLaunchedProcessesChild()
    {
#ifndef VELMORA_HAVE_X11
        QSKIP("built without X11");
#else
        if (m_display.isEmpty())
            QSKIP("no X server (neither Xvfb nor DISPLAY)");
        const QString client = velmora::test::TestHome::buildDir() + QStringLiteral("/tests/velmora_nopidclient");
        if (!QFileInfo(client).isExecutable())
            QSKIP("velmora_nopidclient is not built");
        EnvironmentOverride env;
        onTheTestsX11(env);

        const QString home = velmora::test::TestHome::path();
        const QString pidFile = home + QStringLiteral("/child.pid");
        QFile::remove(pidFile);
        // The child is no exec of the launcher: the launcher waits for it.
        const QString launcher = home + QStringLiteral("/bin/viewer-launcher");
        QDir().mkpath(QFileInfo(launcher).absolutePath());
        {
            QSaveFile file(launcher);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QStringLiteral("#!/bin/sh\n'%1' '%2' LauncherChild with-pid &\nwait\n").arg(client, pidFile).toUtf8());
            QVERIFY(file.commit());
            QVERIFY(QFile::setPermissions(launcher, QFile::permissions(launcher) | QFile::ExeOwner));
        }
        const QString entry = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/fr.dovrekin.test.Launched.desktop");
        QDir().mkpath(QFileInfo(entry).absolutePath());
        {
            QSaveFile file(entry);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Desktop Entry]\nType=Application\nName=Launched\nExec=" + launcher.toUtf8() + "\n");
            QVERIFY(file.commit());
        }
        const QString id = DesktopApps::desktopIdForFile(entry);

        Display *display = XOpenDisplay(m_display.constData());
        QVERIFY(display);
        auto closeDisplay = qScopeGuard([display] { XCloseDisplay(display); });
        const Window root = DefaultRootWindow(display);
        XDeleteProperty(display, root, XInternAtom(display, "_NET_CLIENT_LIST", 0));
        XSelectInput(display, root, SubstructureNotifyMask);
        XSync(display, 0);

        LinuxWorkspace workspace;
        const std::optional<QList<quint64>> before = workspace.windowsOnScreen();
        QVERIFY(before);
        const LaunchResult launch = workspace.launchApplication(entry, id);
        QVERIFY2(launch.ok, qPrintable(launch.error));
        qint64 child = 0;
        auto stop = qScopeGuard([&launch, &child] {
            if (child > 0)
                ::kill(pid_t(child), SIGKILL);
            ::kill(pid_t(launch.pid), SIGKILL);
        });
        QTRY_VERIFY_WITH_TIMEOUT(QFile(pidFile).size() > 0, 20000);
        {
            QFile file(pidFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            child = file.readAll().trimmed().toLongLong();
        }
        QVERIFY(child > 0 && child != launch.pid);
        QTRY_VERIFY_WITH_TIMEOUT(workspace.windowsOnScreen().value_or(QList<quint64>()).size() > before->size(), 20000);

        QString error;
        QVERIFY2(workspace.hideApplication({id, launch.pid, before}, &error), qPrintable(error));
        XSync(display, 0);
        const Atom changeState = XInternAtom(display, "WM_CHANGE_STATE", 0);
        QList<quint64> asked;
        QTest::qWait(100);
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == changeState
                && event.xclient.data.l[0] == IconicState)
                asked.append(event.xclient.window);
        }
        const QList<quint64> after = workspace.windowsOnScreen().value_or(QList<quint64>());
        QList<quint64> shown;
        for (quint64 window : after) {
            if (!before->contains(window))
                shown.append(window);
        }
        QCOMPARE(asked, shown);
#endif
    }

    // What a hide after one launch takes, among real windows: the launched
    // process's and its children's; where it has none, new windows that
    // name no process but carry its class, and, once it ended (a launcher
    // handed over), new windows of the application's instances; never a
    // window from before the launch, nor one that names another process.
    void hidesOnlyWhatTheLaunchShowed_data()
    {
        // The windows, by label: A, B: of the launched process 4242 (B from
        // before: a pid used again); H: of its child 4343; C, D: of an older
        // instance 100 (C from before); E, F: no pid, the application's class
        // (F from before); G: another process 777 with that class.
        QTest::addColumn<QString>("windows");
        QTest::addColumn<QString>("before"); // "?": not known
        QTest::addColumn<QList<qint64>>("processes");
        QTest::addColumn<QList<qint64>>("instances");
        QTest::addColumn<QString>("hidden");
        const QList<qint64> launched{4242, 4343};
        const QList<qint64> instances{100, 4242};
        QTest::newRow("the launch's own windows") << "ABCDEFGH" << "BCF" << launched << instances << "AH";
        QTest::newRow("an older instance's window from before stays") << "ACG" << "C" << launched << instances << "A";
        QTest::newRow("handed over to the running instance") << "CDFG" << "CF" << QList<qint64>{} << instances << "D";
        // The launched process still runs and shows nothing yet: a new
        // window of another instance is the user's.
        QTest::newRow("an instance's new window while the launched one runs")
            << "CDG" << "C" << launched << instances << "";
        QTest::newRow("a client without pid, beside another process's window of its class")
            << "EFG" << "F" << launched << instances << "E";
        QTest::newRow("nothing of the launch") << "BCFG" << "BCF" << launched << instances << "";
        QTest::newRow("before unknown: the process's own windows only") << "ADEG" << "?" << launched << instances << "A";
        QTest::newRow("before unknown, no process: nothing") << "ADEG" << "?" << QList<qint64>{} << instances << "";
    }
    void hidesOnlyWhatTheLaunchShowed()
    {
#ifndef VELMORA_HAVE_X11
        QSKIP("built without X11");
#else
        QFETCH(QString, windows);
        QFETCH(QString, before);
        QFETCH(QList<qint64>, processes);
        QFETCH(QList<qint64>, instances);
        QFETCH(QString, hidden);
        if (m_display.isEmpty())
            QSKIP("no X server (neither Xvfb nor DISPLAY)");
        EnvironmentOverride env;
        onTheTestsX11(env);

        Display *display = XOpenDisplay(m_display.constData());
        QVERIFY(display);
        auto closeDisplay = qScopeGuard([display] { XCloseDisplay(display); });
        const Window root = DefaultRootWindow(display);
        // No window manager: the mapped children of the root are the clients.
        XDeleteProperty(display, root, XInternAtom(display, "_NET_CLIENT_LIST", 0));
        const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", 0);
        const Atom changeState = XInternAtom(display, "WM_CHANGE_STATE", 0);
        const QHash<QChar, std::pair<unsigned long, const char *>> catalogue{
            {QLatin1Char('A'), {4242, nullptr}}, {QLatin1Char('B'), {4242, nullptr}},
            {QLatin1Char('C'), {100, "Viewer"}}, {QLatin1Char('D'), {100, "Viewer"}},
            {QLatin1Char('E'), {0, "Viewer"}},   {QLatin1Char('F'), {0, "Viewer"}},
            {QLatin1Char('G'), {777, "Viewer"}}, {QLatin1Char('H'), {4343, nullptr}},
        };
        QHash<QChar, Window> made;
        QHash<Window, QChar> labels;
        for (const QChar label : windows) {
            const auto [pid, wmClass] = catalogue.value(label);
            const Window window = XCreateSimpleWindow(display, root, 0, 0, 50, 50, 0, 0, 0);
            if (pid)
                XChangeProperty(display, window, pidAtom, XA_CARDINAL, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(&pid), 1);
            if (wmClass) {
                XClassHint hint;
                hint.res_name = const_cast<char *>("viewer");
                hint.res_class = const_cast<char *>(wmClass);
                XSetClassHint(display, window, &hint);
            }
            XMapWindow(display, window);
            made.insert(label, window);
            labels.insert(window, label);
        }
        XSelectInput(display, root, SubstructureNotifyMask);
        XSync(display, 0);

        WindowHider::Target target;
        target.processes = QSet<qint64>(processes.cbegin(), processes.cend());
        target.instances = QSet<qint64>(instances.cbegin(), instances.cend());
        target.wmClasses = {QStringLiteral("viewer")};
        if (before != QLatin1String("?")) {
            QList<quint64> ids;
            for (const QChar label : before)
                ids.append(made.value(label));
            target.windowsBefore = ids;
            // The windows on screen, as the launch would have listed them.
            const std::optional<QList<quint64>> onScreen = WindowHider::windowsOnScreen();
            QVERIFY(onScreen);
            for (const Window window : std::as_const(made))
                QVERIFY(onScreen->contains(quint64(window)));
        }
        QString error;
        const bool hid = WindowHider::hideWindows(target, &error);
        XSync(display, 0);
        // The iconify requests reach the root as client messages.
        QString asked;
        QTest::qWait(100);
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == changeState
                && event.xclient.data.l[0] == IconicState)
                asked.append(labels.value(event.xclient.window, QLatin1Char('?')));
        }
        std::sort(asked.begin(), asked.end());
        QCOMPARE(asked, hidden);
        QCOMPARE(hid, !hidden.isEmpty());
        if (!hid)
            QVERIFY2(error.startsWith(QLatin1String("No ")), qPrintable(error));
        for (const Window window : std::as_const(made))
            XDestroyWindow(display, window);
        XSync(display, 0);
#endif
    }
};

VELMORA_TEST_GUILESS_MAIN(TestWindowHider)
#include "tst_windowhider.moc"
