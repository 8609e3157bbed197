// Velmora on a Wayland compositor of the test's own: weston, drawn into an
// Xvfb of the test's own through weston's X11 backend, so that the test's
// pointer and keys (XTest) reach weston as a user's would and the screen can
// be photographed. Velmora runs with Qt's "wayland" platform only, as under
// GNOME, where Qt draws its own title bars.
//
// - The Login window has no title bar, so no maximise button (its
//   background moves it); a maximise the
//   compositor does anyway (weston's Super+Shift+M) is taken, and the run
//   goes on to its end; when another window takes the focus, the Login
//   window is shown anew in front of it.
// - The Editor's maximise button in Qt's title bar maximises it, and the
//   program lives on (a surface that does not take the maximised size is a
//   protocol error that ends it).
// - A minimised Editor comes back at a second start, which hands over its
//   activation token.
// - The introduction (a sheet without a title bar) and Settings take
//   weston's own maximise (Super+Shift+M), and the program lives on.
//
// Windows are found on the screen itself: the pixels that differ from the
// empty desktop photographed before Velmora started.

#include <core/JsonCoding.h>
#include <core/LoginModel.h>
#include "PrivateDesktop.h"
#include <support/TestHome.h>
#include <support/VelmoraProcesses.h>
#include <platform/UserDefaults.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include <csignal>
#include <unistd.h>

using velmora::test::TestHome;

// Generous: a loaded machine or a sanitized build takes seconds for what
// takes milliseconds otherwise.
constexpr int kWaitMs = 60000;
constexpr int kScreenWidth = 1024; // the size of PrivateDisplay's screen
constexpr int kScreenHeight = 768;
// weston's panel along the top, with its clock: never compared.
constexpr int kPanelHeight = 32;

// True once `condition` holds, false when `timeoutMs` of real time have
// passed first. (QTRY counts only its own pauses, and each look at the
// screen here takes a while.)
static bool waitFor(const std::function<bool()> &condition, int timeoutMs = kWaitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() >= timeoutMs)
            return false;
        QTest::qWait(100);
    }
    return true;
}

// Whether `part` appears, pixel for pixel, somewhere in `image`.
static bool contains(const QImage &image, const QImage &part)
{
    const int w = part.width();
    for (int y = 0; y + part.height() <= image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        const auto *first = reinterpret_cast<const QRgb *>(part.constScanLine(0));
        for (int x = 0; x + w <= image.width(); ++x) {
            if (std::memcmp(row + x, first, w * sizeof(QRgb)) != 0)
                continue;
            bool all = true;
            for (int line = 1; all && line < part.height(); ++line)
                all = std::memcmp(reinterpret_cast<const QRgb *>(image.constScanLine(y + line)) + x,
                                  part.constScanLine(line), w * sizeof(QRgb))
                    == 0;
            if (all)
                return true;
        }
    }
    return false;
}

class TestE2eWayland : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void editorSurvivesItsMaximiseButton();
    void secondStartBringsBackAMinimisedEditor();
    // After the cases that use the pointer: after another client has had
    // the focus, weston's X11 backend no longer follows the test's pointer.
    void loginWindowHasNoTitleBarAndTakesTheCompositorsMaximise();
    // Last, with keys only.
    void introductionAndSettingsTakeTheCompositorsMaximise();
    void startupSettingsAtTwiceTakeTheMaximiseAndComeBackAtTheirSize();
    void aStalledCompositorDoesNotEndTheRun();

private:
    QString prepareHome(const QString &name);
    // At `scale`, with Qt's Wayland client as Velmora sets it up: none of
    // its settings from the test's environment.
    QProcessEnvironment environmentFor(const QString &home, int scale = 1) const;
    // A Velmora the test started itself, ended with the test function.
    struct OwnVelmora : QProcess
    {
        ~OwnVelmora()
        {
            kill();
            waitForFinished();
        }
    };
    void startVelmora(QProcess &velmora, const QString &home, const QString &activationToken = {}, int scale = 1);
    // Until `velmora` shows a window or ends; false when neither came.
    bool waitForItsWindow(const QProcess &velmora) const;
    // Opens Settings with its key over the Editor, shown in `editor` as
    // `editorShot`; false unless the picture there changes (Settings opens
    // over it) or Velmora ends meanwhile (`running` says false).
    bool openSettingsOver(const QRect &editor, const QImage &editorShot, const std::function<bool()> &running) const;
    std::optional<QImage> screenshot(const QString &keepAs = {}) const;
    // The bounding box of what differs from the empty desktop.
    QRect shownArea(const QString &keepAs = {}) const;
    // The bounding box of what differs from `before` now.
    QRect changedArea(const QImage &before) const;
    static QRect differingArea(const QImage &shot, const QImage &base);
    // The shown area once it stays the same for a moment (a window being
    // mapped or resized draws more than once).
    QRect settledArea(const QString &keepAs = {}) const;
    bool xdotool(const QStringList &arguments) const;
    void parkPointer() const;
    void click(QPoint at) const;
    // Clicks `at` until `done` holds; again only while the screen shows no
    // change at all (a click that was missed).
    bool clickUntil(QPoint at, const std::function<bool()> &done) const;
    static QString logOf(const QString &home);

    velmora::test::PrivateDesktop m_desktop{{.brisvane = true, .waitMs = kWaitMs}};
    QProcess m_weston;
    QString m_runtime;
    QString m_socket = QStringLiteral("velmora-test");
    QString m_velmora;
    QString m_brisvane;
    QString m_xdotool;
    QString m_import;
    QString m_shots;
    QString m_currentHome;
    QImage m_emptyDesktop;
};

void TestE2eWayland::initTestCase()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
    m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    m_import = QStandardPaths::findExecutable(QStringLiteral("import"));
    if (xvfb.isEmpty() || weston.isEmpty() || m_xdotool.isEmpty() || m_import.isEmpty())
        QSKIP("needs Xvfb, weston, xdotool and ImageMagick's import");
    if (const QString why = m_desktop.skipReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    // Where Velmora does not ask to be moved first.
    QVERIFY2(m_desktop.makeSupportedPrefix(), qPrintable(m_desktop.whyNoSupportedPrefix()));
    m_velmora = m_desktop.velmora();
    m_brisvane = m_desktop.brisvane();
    m_shots = TestHome::buildDir() + QStringLiteral("/e2e-screenshots");
    QDir().mkpath(m_shots);

    const QString error = m_desktop.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // The compositor's socket lies in a runtime folder of the test's own.
    m_runtime = TestHome::path() + QStringLiteral("/run");
    QDir().mkpath(m_runtime);
    QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("DISPLAY"), m_desktop.display().name());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    m_weston.setProcessEnvironment(env);
    m_weston.setProcessChannelMode(QProcess::MergedChannels);
    m_weston.setStandardOutputFile(TestHome::path() + QStringLiteral("/weston.log"));
    m_weston.start(weston, {QStringLiteral("--backend=x11-backend.so"), QStringLiteral("--width=%1").arg(kScreenWidth),
                            QStringLiteral("--height=%1").arg(kScreenHeight), QStringLiteral("--socket=") + m_socket,
                            QStringLiteral("--idle-time=0"), QStringLiteral("--no-config")});
    QVERIFY2(m_weston.waitForStarted(kWaitMs), qPrintable(m_weston.errorString()));
    const QString socket = m_runtime + QLatin1Char('/') + m_socket;
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(socket).exists() || m_weston.state() != QProcess::Running,
                              "weston made no socket", kWaitMs);
    if (m_weston.state() != QProcess::Running) {
        QFile log(TestHome::path() + QStringLiteral("/weston.log"));
        log.open(QIODevice::ReadOnly);
        QFAIL(qPrintable(QStringLiteral("weston ended: ") + QString::fromLocal8Bit(log.readAll().right(2000))));
    }
    // weston follows the test's pointer once its X window has it (moved
    // there before the window was mapped, the pointer stays unknown to it).
    QVERIFY2(waitFor([&] {
                 xdotool({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("300")});
                 QTest::qWait(200);
                 const std::optional<QImage> there = screenshot();
                 parkPointer();
                 QTest::qWait(200);
                 const std::optional<QImage> parked = screenshot();
                 return there && parked && there->copy(0, kPanelHeight, kScreenWidth, kScreenHeight - kPanelHeight)
                     != parked->copy(0, kPanelHeight, kScreenWidth, kScreenHeight - kPanelHeight);
             }),
             "weston does not follow the pointer");
    // The desktop once its panel and background are drawn.
    QImage previous;
    QElapsedTimer steady;
    steady.start();
    QVERIFY(waitFor([&] {
        const std::optional<QImage> now = screenshot();
        if (!now)
            return false;
        if (*now != previous) {
            previous = *now;
            steady.restart();
            return false;
        }
        return steady.elapsed() >= 1000;
    }));
    m_emptyDesktop = previous;
    QCOMPARE(m_emptyDesktop.size(), QSize(kScreenWidth, kScreenHeight));
}

void TestE2eWayland::cleanupTestCase()
{
    if (m_weston.state() == QProcess::Running) {
        m_weston.terminate();
        if (!m_weston.waitForFinished(10000))
            m_weston.kill();
    }
    m_desktop.stop();
}

void TestE2eWayland::init()
{
    // The windows of the case before are gone.
    parkPointer();
    QVERIFY(waitFor([&] { return !shownArea().isValid(); }));
}

void TestE2eWayland::cleanup()
{
    if (QTest::currentTestFailed()) {
        velmora::test::printVelmoraOutput(m_currentHome);
        qInfo().noquote() << "Velmora's log:\n" << logOf(m_currentHome).right(4000);
    }
}

QString TestE2eWayland::prepareHome(const QString &name)
{
    const QString home = TestHome::path() + QStringLiteral("/e2e-") + name;
    m_currentHome = home;
    QDir(home).removeRecursively();
    QDir().mkpath(home + QStringLiteral("/.config/dovrekin"));
    LoginSet set;
    set.name = QStringLiteral("Work");
    for (int i = 1; i <= 2; ++i) {
        LoginItem item;
        item.kind = LoginItemKind::UnixExecutable;
        item.name = QStringLiteral("Item %1").arg(i);
        item.path = home + QStringLiteral("/item%1.sh").arg(i);
        item.delay = i == 1 ? 0 : 12;
        QFile script(item.path);
        if (!script.open(QIODevice::WriteOnly))
            qFatal("cannot write a script");
        // The first runs until the test releases it (releaseRun(), or 300 s
        // at most), so the run, and with it the Login window, lasts while
        // the test works the window, however slow the machine.
        const QString wait = i == 1 ? QStringLiteral("n=0\nwhile [ ! -e '%1/release' ] && [ $n -lt 3000 ]; do "
                                                     "sleep 0.1; n=$((n + 1)); done\n")
                                          .arg(home)
                                    : QString();
        script.write((QStringLiteral("#!/bin/sh\n") + wait
                      + QStringLiteral("echo ran >> '%1/item%2.ran'\n").arg(home).arg(i))
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        set.loginItems.append(item);
    }
    UserDefaults defaults(home + QStringLiteral("/.config/dovrekin/velmora.conf"));
    defaults.setValue(QStringLiteral("_setsKey"), *JsonCoding::encode(QList<LoginSet>{set}));
    defaults.setValue(QStringLiteral("_selectedSetIdx"), 1);
    defaults.setValue(QStringLiteral("_initialDelay"), 5);
    defaults.setValue(QStringLiteral("_loginSpeed"), 20);
    defaults.setValue(QStringLiteral("_maxWaitingTime"), 15);
    // Past the first item's own bound: it ends when the test says.
    defaults.setValue(QStringLiteral("_timeOutForScript"), 600);
    defaults.setValue(QStringLiteral("_showMenuBarExtra"), false);
    defaults.setValue(QStringLiteral("_showShellOutputInEditor"), false);
    defaults.sync();
    return home;
}

QProcessEnvironment TestE2eWayland::environmentFor(const QString &home, int scale) const
{
    QProcessEnvironment env = velmora::test::velmoraEnvironment(home, QString(), m_desktop.bus().address());
    for (const QString &name : env.keys()) {
        if (name.startsWith(QLatin1String("QT_WAYLAND_")) || name == QLatin1String("QT_SCALE_FACTOR"))
            env.remove(name);
    }
    if (scale > 1)
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    // Wayland only: no X display to fall back to.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    return env;
}

void TestE2eWayland::startVelmora(QProcess &velmora, const QString &home, const QString &activationToken, int scale)
{
    QProcessEnvironment env = environmentFor(home, scale);
    if (!activationToken.isEmpty())
        env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), activationToken);
    velmora.setProcessEnvironment(env);
    velmora.setProcessChannelMode(QProcess::MergedChannels);
    velmora.setStandardOutputFile(home + QStringLiteral("/output.txt"), QIODevice::Append);
    velmora.start(m_velmora, {});
    QVERIFY(velmora.waitForStarted(kWaitMs));
}

bool TestE2eWayland::waitForItsWindow(const QProcess &velmora) const
{
    return waitFor([&] { return shownArea().isValid() || velmora.state() != QProcess::Running; });
}

bool TestE2eWayland::openSettingsOver(const QRect &editor, const QImage &editorShot,
                                      const std::function<bool()> &running) const
{
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+comma")});
    return waitFor([&] {
        const std::optional<QImage> now = screenshot();
        return !running() || (now && now->copy(editor) != editorShot.copy(editor));
    });
}

std::optional<QImage> TestE2eWayland::screenshot(const QString &keepAs) const
{
    const QString file = keepAs.isEmpty() ? TestHome::path() + QStringLiteral("/screen.png")
                                          : m_shots + QStringLiteral("/wayland-") + keepAs + QStringLiteral(".png");
    QFile::remove(file);
    if (QProcess::execute(m_import, {QStringLiteral("-display"), m_desktop.display().name(), QStringLiteral("-window"),
                                     QStringLiteral("root"), file})
        != 0)
        return std::nullopt;
    QImage image(file);
    if (image.isNull())
        return std::nullopt;
    return image.convertToFormat(QImage::Format_RGB32);
}

QRect TestE2eWayland::shownArea(const QString &keepAs) const
{
    const std::optional<QImage> shot = screenshot(keepAs);
    if (!shot)
        return {};
    return differingArea(*shot, m_emptyDesktop);
}

QRect TestE2eWayland::changedArea(const QImage &before) const
{
    const std::optional<QImage> shot = screenshot();
    return shot ? differingArea(*shot, before) : QRect();
}

QRect TestE2eWayland::differingArea(const QImage &shot, const QImage &base)
{
    if (shot.size() != base.size())
        return {};
    int left = shot.width(), top = shot.height(), right = -1, bottom = -1;
    for (int y = kPanelHeight; y < shot.height(); ++y) {
        const auto *now = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        const auto *empty = reinterpret_cast<const QRgb *>(base.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x) {
            if (now[x] != empty[x]) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

QRect TestE2eWayland::settledArea(const QString &keepAs) const
{
    // Bounded by real time, not by a count of looks: on a busy machine each
    // look, and each redraw, takes a while.
    QElapsedTimer waited;
    waited.start();
    QRect previous = shownArea();
    while (waited.elapsed() < kWaitMs) {
        QTest::qWait(250);
        const QRect now = shownArea();
        if (now == previous)
            return keepAs.isEmpty() ? now : shownArea(keepAs);
        previous = now;
    }
    return previous;
}

bool TestE2eWayland::xdotool(const QStringList &arguments) const
{
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_desktop.display().name());
    run.setProcessEnvironment(env);
    run.start(m_xdotool, arguments);
    return run.waitForFinished(kWaitMs) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
}

void TestE2eWayland::parkPointer() const
{
    // On weston's desktop, away from where windows go; the pointer is part
    // of the picture.
    xdotool({QStringLiteral("mousemove"), QString::number(2), QString::number(kScreenHeight - 2)});
}

void TestE2eWayland::click(QPoint at) const
{
    // Approached in two steps, each waited for: weston's X11 backend may
    // miss a single jump.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x() - 5),
             QString::number(at.y() + 5)});
    QTest::qWait(200);
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()), QString::number(at.y())});
    QTest::qWait(300);
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    QTest::qWait(100);
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    QTest::qWait(200);
    parkPointer();
}

bool TestE2eWayland::clickUntil(QPoint at, const std::function<bool()> &done) const
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QRect before = shownArea();
        click(at);
        if (waitFor(done, 10000))
            return true;
        if (shownArea() != before)
            return waitFor(done);
    }
    return false;
}

QString TestE2eWayland::logOf(const QString &home)
{
    QFile log(home + QStringLiteral("/.local/state/Velmora/velmora.log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll());
}

// Qt's title bar ("bradient"): 30 high, buttons 18 wide, 5 apart, 8 from the
// right edge; the middle of each, from the window's top right corner.
static QPoint maximiseButton(const QRect &window)
{
    return QPoint(window.right() + 1 - 8 - 18 - 5 - 9, window.top() + 15);
}

static QPoint minimiseButton(const QRect &window)
{
    return QPoint(window.right() + 1 - 8 - 2 * (18 + 5) - 9, window.top() + 15);
}

void TestE2eWayland::loginWindowHasNoTitleBarAndTakesTheCompositorsMaximise()
{
    const QString home = prepareHome(QStringLiteral("login"));
    const pid_t pid = velmora::test::startAtLogin(m_brisvane, m_velmora, environmentFor(home), home, kWaitMs, kWaitMs);
    QVERIFY2(pid > 0, "Brisvane failed or started no Velmora");
    const auto releaseRun = [&home] { QFile(home + QStringLiteral("/release")).open(QIODevice::WriteOnly); };
    auto guard = qScopeGuard([pid, &releaseRun] {
        ::kill(pid, SIGKILL);
        releaseRun();
    });
    const auto running = [pid] { return QFile::exists(QStringLiteral("/proc/%1").arg(pid)); };

    // Exactly the window's own 480 x 226: no title bar (Qt's would add 30
    // above and 3 around).
    QVERIFY(waitFor([&] { return shownArea().isValid(); }));
    const QRect window = settledArea(QStringLiteral("login-countdown"));
    QCOMPARE(window.size(), QSize(480, 226));

    // Its background moves it, as a title bar would.
    const QPoint grip = window.topLeft() + QPoint(40, 14);
    const QPoint target = window.top() > kScreenHeight / 2 ? grip - QPoint(0, 150) : grip + QPoint(0, 150);
    xdotool({QStringLiteral("mousemove"), QString::number(grip.x()), QString::number(grip.y())});
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    QTest::qWait(300);
    const QPoint half = (grip + target) / 2;
    xdotool({QStringLiteral("mousemove"), QString::number(half.x()), QString::number(half.y())});
    QTest::qWait(300);
    xdotool({QStringLiteral("mousemove"), QString::number(target.x()), QString::number(target.y())});
    QTest::qWait(300);
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    parkPointer();
    QVERIFY(waitFor([&] { return shownArea().topLeft() == window.topLeft() + (target - grip); }));

    // The compositor maximises it all the same: taken, at weston's size.
    xdotool({QStringLiteral("key"), QStringLiteral("super+shift+m")});
    QVERIFY(waitFor([&] { return !running() || shownArea().width() == kScreenWidth; }));
    QVERIFY2(running(), "Velmora ended when the compositor maximised its Login window");
    const QRect maximised = settledArea(QStringLiteral("login-maximised"));
    QCOMPARE(maximised.width(), kScreenWidth);
    QCOMPARE(maximised.bottom(), kScreenHeight - 1);
    xdotool({QStringLiteral("key"), QStringLiteral("super+shift+m")});
    QVERIFY(waitFor([&] { return !running() || shownArea().size() == QSize(480, 226); }));
    QVERIFY(running());

    // Another application's new window takes the focus: the Login window
    // cannot take it back, but is shown anew, in front of it.
    // (A client without pointer handling: the test's pointer stays its own.)
    const QString otherClient = QStandardPaths::findExecutable(QStringLiteral("weston-simple-shm"));
    if (!otherClient.isEmpty()) {
        // The Login window's top strip (its name and menu button), which the
        // other window must not cover once the Login window is shown anew.
        const QRect back = settledArea();
        const QRect strip(back.topLeft(), QSize(back.width(), 30));
        const std::optional<QImage> before = screenshot();
        QVERIFY(before);
        QProcess other;
        QProcessEnvironment env = environmentFor(home);
        other.setProcessEnvironment(env);
        other.start(otherClient, {});
        auto stopOther = qScopeGuard([&other] {
            other.kill();
            other.waitForFinished();
        });
        QVERIFY2(waitFor([&] { return logOf(home).contains(QStringLiteral("Login window shown anew")); }),
                 qPrintable(logOf(home).right(3000)));
        QVERIFY(running());
        // Shown anew it may stand elsewhere: its strip, whole, somewhere.
        const QImage wanted = before->copy(strip);
        QVERIFY2(waitFor([&] {
                     const std::optional<QImage> now = screenshot();
                     return now && contains(*now, wanted);
                 }),
                 "the Login window stays behind the other window");
        settledArea(QStringLiteral("login-over-another-window"));
    }

    // Released, the run goes on to its end, and Velmora quits on its own.
    QVERIFY(running());
    releaseRun();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home + QStringLiteral("/item1.ran")), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home + QStringLiteral("/item2.ran")), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!running(), kWaitMs);
    guard.dismiss();
    const QString log = logOf(home);
    QVERIFY2(log.contains(QStringLiteral("it is not centred or kept above other windows")), qPrintable(log.right(3000)));
}

void TestE2eWayland::editorSurvivesItsMaximiseButton()
{
    const QString home = prepareHome(QStringLiteral("editor-maximise"));
    OwnVelmora velmora;
    startVelmora(velmora, home);
    QVERIFY(waitForItsWindow(velmora));
    const QRect window = settledArea(QStringLiteral("editor"));
    // Qt's title bar around the Editor's own 600 x 700.
    QCOMPARE(window.size(), QSize(600 + 6, 700 + 33));

    // Clicked again only while nothing at all has changed: weston's X11
    // backend now and then misses the test's first click.
    QVERIFY(clickUntil(maximiseButton(window), [&] {
        return velmora.state() != QProcess::Running || shownArea().width() == kScreenWidth;
    }));
    QVERIFY2(velmora.state() == QProcess::Running, "Velmora ended when its Editor was maximised");
    const QRect maximised = settledArea(QStringLiteral("editor-maximised"));
    QCOMPARE(maximised, QRect(0, kPanelHeight, kScreenWidth, kScreenHeight - kPanelHeight));

    // The same button gives the window its size back.
    click(maximiseButton(maximised));
    QVERIFY(waitFor([&] { return velmora.state() != QProcess::Running || shownArea().size() == window.size(); }));
    QVERIFY(velmora.state() == QProcess::Running);
}

void TestE2eWayland::secondStartBringsBackAMinimisedEditor()
{
    const QString home = prepareHome(QStringLiteral("editor-reopen"));
    OwnVelmora velmora;
    startVelmora(velmora, home);
    QVERIFY(waitForItsWindow(velmora));
    const QRect window = settledArea();
    QVERIFY(window.isValid());

    QVERIFY(clickUntil(minimiseButton(window), [&] { return !shownArea().isValid(); }));

    // A start from the desktop's launcher, with the token it was given.
    QProcess second;
    startVelmora(second, home, QStringLiteral("velmora-test-token"));
    QVERIFY(second.waitForFinished(kWaitMs));
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(waitFor([&] { return shownArea().isValid(); }));
    QCOMPARE(settledArea(QStringLiteral("editor-back")).size(), window.size());
    QVERIFY(velmora.state() == QProcess::Running);
    const QString log = logOf(home);
    QVERIFY2(log.contains(QStringLiteral("asked it to show its window (with this start's activation token)")),
             qPrintable(log.right(3000)));
    QVERIFY2(log.contains(QStringLiteral("showed 'Editor' anew with the new start's activation token")),
             qPrintable(log.right(3000)));
}

void TestE2eWayland::introductionAndSettingsTakeTheCompositorsMaximise()
{
    // A first start: no set yet, so the introduction opens over the Editor.
    const QString home = prepareHome(QStringLiteral("first-start-maximise"));
    {
        UserDefaults defaults(home + QStringLiteral("/.config/dovrekin/velmora.conf"));
        defaults.remove(QStringLiteral("_setsKey"));
        defaults.remove(QStringLiteral("_selectedSetIdx"));
        defaults.sync();
    }
    OwnVelmora velmora;
    startVelmora(velmora, home);
    const auto running = [&velmora] { return velmora.state() == QProcess::Running; };
    QVERIFY(waitForItsWindow(velmora));
    QVERIFY(running());
    const QRect both = settledArea(QStringLiteral("first-start"));
    QVERIFY(both.isValid());

    // The introduction has the focus: weston maximises it.
    xdotool({QStringLiteral("key"), QStringLiteral("super+shift+m")});
    QVERIFY(waitFor([&] { return !running() || shownArea().width() == kScreenWidth; }));
    QTest::qWait(1000);
    QVERIFY2(running(), "Velmora ended when the compositor maximised its introduction");
    QCOMPARE(settledArea(QStringLiteral("introduction-maximised")).width(), kScreenWidth);
    xdotool({QStringLiteral("key"), QStringLiteral("super+shift+m")});
    QVERIFY(waitFor([&] { return !running() || shownArea() == both; }));
    QVERIFY(running());

    // Escape ends the introduction; Ctrl+, opens Settings, which weston
    // maximises too.
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    QVERIFY2(waitFor([&] { return logOf(home).contains(QStringLiteral("Window closing: 'Introduction'")); }),
             qPrintable(logOf(home).right(3000)));
    const QRect editor = settledArea(QStringLiteral("editor-first-start"));
    const std::optional<QImage> editorShot = screenshot();
    QVERIFY(editorShot);
    QVERIFY(openSettingsOver(editor, *editorShot, running));
    QVERIFY(running());
    settledArea(QStringLiteral("settings"));
    xdotool({QStringLiteral("key"), QStringLiteral("super+shift+m")});
    QVERIFY(waitFor([&] { return !running() || shownArea().width() == kScreenWidth; }));
    QTest::qWait(1000);
    QVERIFY2(running(), "Velmora ended when the compositor maximised its Settings window");
    settledArea(QStringLiteral("settings-maximised"));
    const QString log = logOf(home);
    QVERIFY2(!log.contains(QStringLiteral("The display server connection ended")), qPrintable(log.right(3000)));
}

// Settings' Startup pane, the tallest, at twice the scale on a screen of
// 1024 x 768 (512 x 384 to Velmora): the window stays within the screen,
// weston's maximise (to the screen less its panel) is taken, and each
// restore gives the window back its own size.
void TestE2eWayland::startupSettingsAtTwiceTakeTheMaximiseAndComeBackAtTheirSize()
{
    const QString home = prepareHome(QStringLiteral("settings-at-twice"));
    OwnVelmora velmora;
    startVelmora(velmora, home, {}, 2);
    const auto running = [&velmora] { return velmora.state() == QProcess::Running; };
    QVERIFY(waitForItsWindow(velmora));
    QVERIFY(running());
    const QRect editor = settledArea(QStringLiteral("editor-at-twice"));
    QVERIFY2(editor.bottom() < kScreenHeight && editor.right() < kScreenWidth,
             qPrintable(QStringLiteral("Editor to %1,%2").arg(editor.right()).arg(editor.bottom())));
    const std::optional<QImage> editorShot = screenshot();
    QVERIFY(editorShot);
    QVERIFY(openSettingsOver(editor, *editorShot, running));
    QVERIFY(running());
    settledArea();
    // The next tab: Startup.
    const std::optional<QImage> generalShot = screenshot();
    QVERIFY(generalShot);
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Tab")});
    QVERIFY(waitFor([&] {
        const std::optional<QImage> now = screenshot();
        return !running() || (now && *now != *generalShot);
    }));
    QVERIFY(running());
    settledArea(QStringLiteral("settings-startup-at-twice"));
    // Settings alone: what differs from the Editor.
    const QRect before = changedArea(*editorShot);
    QVERIFY(before.isValid());
    // Whole on the screen, below weston's panel.
    QVERIFY2(before.top() >= kPanelHeight && before.bottom() < kScreenHeight,
             qPrintable(QStringLiteral("Settings from %1 to %2").arg(before.top()).arg(before.bottom())));

    for (int round = 0; round < 2; ++round) {
        xdotool({QStringLiteral("key"), QStringLiteral("super+shift+m")});
        QVERIFY(waitFor([&] { return !running() || shownArea().width() == kScreenWidth; }));
        QTest::qWait(1000);
        QVERIFY2(running(), "Velmora ended when the compositor maximised its Settings window at twice the scale");
        QCOMPARE(settledArea(QStringLiteral("settings-startup-at-twice-maximised")).width(), kScreenWidth);
        xdotool({QStringLiteral("key"), QStringLiteral("super+shift+m")});
        QVERIFY(waitFor([&] { return !running() || shownArea().width() < kScreenWidth; }));
        QVERIFY(running());
        settledArea(QStringLiteral("settings-startup-at-twice-restored"));
        // As large as before (weston may place it elsewhere).
        QCOMPARE(changedArea(*editorShot).size(), before.size());
    }
    const QString log = logOf(home);
    QVERIFY2(!log.contains(QStringLiteral("The display server connection ended")), qPrintable(log.right(3000)));
}

// The compositor stops for seconds (as when it takes a screenshot or opens
// another program's window) while the Login window counts down and runs the
// set at twice the scale, and takes up the user's maximise when it goes on:
// Velmora waits for it, and the run goes on to its end. The test leaves
// Qt's Wayland settings to Velmora.
void TestE2eWayland::aStalledCompositorDoesNotEndTheRun()
{
    const QString home = prepareHome(QStringLiteral("stall"));
    const pid_t pid = velmora::test::startAtLogin(m_brisvane, m_velmora, environmentFor(home, 2), home, kWaitMs, kWaitMs);
    QVERIFY2(pid > 0, "Brisvane failed or started no Velmora");
    auto guard = qScopeGuard([pid] { ::kill(pid, SIGKILL); });
    const auto running = [pid] { return QFile::exists(QStringLiteral("/proc/%1").arg(pid)); };
    QVERIFY(waitFor([&] { return shownArea().isValid() || !running(); }));
    QVERIFY(running());

    const pid_t weston = pid_t(m_weston.processId());
    auto resume = qScopeGuard([weston] { ::kill(weston, SIGCONT); });
    // Stalls through the countdown and the run, each longer than a second;
    // just before each ends the user maximises the window or gives it back
    // its size.
    for (int stall = 0; stall < 6 && running(); ++stall) {
        QVERIFY(::kill(weston, SIGSTOP) == 0);
        QTest::qWait(1500 + 300 * stall);
        xdotool({QStringLiteral("key"), QStringLiteral("super+shift+m")});
        QTest::qWait(100);
        QVERIFY(::kill(weston, SIGCONT) == 0);
        QTest::qWait(1000);
    }
    QVERIFY2(running() || QFile::exists(home + QStringLiteral("/item2.ran")),
             "Velmora ended while the compositor stalled");
    // The first item waits for the test: the run may end now.
    QFile(home + QStringLiteral("/release")).open(QIODevice::WriteOnly);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home + QStringLiteral("/item1.ran")) || !running(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home + QStringLiteral("/item2.ran")) || !running(), kWaitMs);
    QVERIFY2(QFile::exists(home + QStringLiteral("/item2.ran")), "Velmora ended before the run's end");
    QVERIFY(QFile::exists(home + QStringLiteral("/item1.ran")));
    QTRY_VERIFY_WITH_TIMEOUT(!running(), kWaitMs);
    guard.dismiss();
    const QString log = logOf(home);
    QVERIFY2(!log.contains(QStringLiteral("The display server connection ended")), qPrintable(log.right(3000)));
}

VELMORA_TEST_MAIN(TestE2eWayland)
#include "tst_e2e_wayland.moc"
