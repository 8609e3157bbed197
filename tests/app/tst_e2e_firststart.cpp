// The first start, on the real program: a fresh home, Velmora started by the
// user. The introduction is a window-modal sheet of the Editor, so it must
// be above the Editor and have the keyboard focus, or the Editor looks
// frozen. Checked under its own Xvfb without a window manager and with
// Openbox or xfwm4, and at twice the scale, where both windows must fit on
// the screen, frames and all, and the Editor takes the screen's height once
// its frame is known; windows are found by the pid of the Velmora the test
// started.

#include <support/VelmoraProcesses.h>
#include <support/PrivateDisplay.h>
#include "PrivatePrefix.h"
#include <support/PrivateSessionBus.h>
#include <support/PrivateWindowManager.h>
#include <support/TestHome.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>

using velmora::test::TestHome;

class TestE2eFirstStart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void introductionIsInFrontWithTheFocus_data();
    void introductionIsInFrontWithTheFocus();

private:
    // A display of the row's own, its screen WIDTHxHEIGHTxDEPTH: a window
    // manager starts on a display no other has managed, as on a desktop.
    void startDisplay(const QString &screen);
    QString run(const QString &program, const QStringList &arguments) const;
    QString windowOf(qint64 pid, const QString &title) const;
    // Top-level windows from the top of the stack down.
    QStringList stackTopFirst(bool windowManager) const;
    QString focusedWindow() const;

    velmora::test::PrivateDisplay m_xvfb;
    velmora::test::PrivateSessionBus m_bus;
    velmora::test::PrivateWindowManager m_windowManager;
    QString m_xvfbProgram;
    QString m_screen;
    QString m_velmora;
    QString m_home;
};

void TestE2eFirstStart::initTestCase()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        QSKIP("Xvfb is needed");
    for (const char *tool : {"xdotool", "xprop", "xwininfo"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP("xdotool, xprop and xwininfo are needed");
    }
    if (!velmora::test::velmoraIsBuilt(TestHome::buildDir()))
        QSKIP("velmora is not built");
    // A copy of its own, so that a Velmora of the same build that a developer
    // runs is not taken for this one.
    const QString prefix = TestHome::buildDir() + QStringLiteral("/e2e-firststart-prefix");
    QVERIFY(velmora::test::makePrivatePrefix(TestHome::buildDir(), prefix));
    m_velmora = prefix + QStringLiteral("/bin/velmora");

    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        QSKIP("dbus-daemon is not installed");
    const QString busError = m_bus.start();
    QVERIFY2(busError.isEmpty(), qPrintable(busError));

    m_xvfbProgram = xvfb;
}

void TestE2eFirstStart::startDisplay(const QString &screen)
{
    m_xvfb.stop();
    m_screen.clear();
    const QString displayError = m_xvfb.start(m_xvfbProgram, screen);
    QVERIFY2(displayError.isEmpty(), qPrintable(displayError));
    m_screen = screen;
    QTRY_VERIFY_WITH_TIMEOUT(!run(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")}).isEmpty(), 30000);
}

void TestE2eFirstStart::cleanupTestCase()
{
    m_windowManager.stop();
    m_bus.stop();
    m_xvfb.stop();
}

void TestE2eFirstStart::cleanup()
{
    m_windowManager.stop();
    if (QTest::currentTestFailed())
        velmora::test::printVelmoraOutput(m_home);
}

QString TestE2eFirstStart::run(const QString &program, const QStringList &arguments) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_xvfb.name());
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(QStandardPaths::findExecutable(program), arguments);
    if (!tool.waitForFinished(5000) || tool.exitCode() != 0)
        return {};
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

QString TestE2eFirstStart::windowOf(qint64 pid, const QString &title) const
{
    const QString found = run(QStringLiteral("xdotool"),
                              {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                               QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
    const QStringList ids = found.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return ids.size() == 1 ? ids.first() : QString();
}

QStringList TestE2eFirstStart::stackTopFirst(bool windowManager) const
{
    static const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
    QStringList ids;
    if (windowManager) {
        // The window manager's list of its clients, bottom first.
        const QString stacking =
            run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
        QRegularExpressionMatchIterator it = hex.globalMatch(stacking);
        while (it.hasNext())
            ids.prepend(QString::number(it.next().captured().toULongLong(nullptr, 16)));
        return ids;
    }
    // Without one, the children of the root window; xwininfo names the top first.
    const QString children = run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    for (const QString &line : children.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        const QRegularExpressionMatch match = hex.match(trimmed);
        if (match.hasMatch() && match.capturedStart() == 0)
            ids.append(QString::number(match.captured().toULongLong(nullptr, 16)));
    }
    return ids;
}

QString TestE2eFirstStart::focusedWindow() const
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus"), QStringLiteral("-f")});
}

void TestE2eFirstStart::introductionIsInFrontWithTheFocus_data()
{
    // The window manager's program, none when empty.
    QTest::addColumn<QString>("windowManager");
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QString>("screen");
    // The Editor's usual height is more than the screen leaves it: once its
    // frame is known it takes all of the height but for what a title bar
    // takes, not less for the larger one guessed before.
    QTest::addColumn<bool>("editorFillsTheHeight");
    const QString openbox = QStringLiteral("openbox");
    const QString large = QStringLiteral("1920x1200x24");
    const QString small = QStringLiteral("1366x768x24");
    // The fault came and went: each setting is tried on a few fresh homes.
    for (int round = 1; round <= 3; ++round) {
        QTest::addRow("no window manager, %d", round) << QString() << QStringLiteral("1") << large << false;
        QTest::addRow("Openbox, %d", round) << openbox << QStringLiteral("1") << large << false;
    }
    QTest::newRow("Openbox at 2x") << openbox << QStringLiteral("2") << large << true;
    // A taller title bar, and side borders.
    QTest::newRow("xfwm4 at 2x") << QStringLiteral("xfwm4") << QStringLiteral("2") << large << true;
    QTest::newRow("Openbox at 2x on 1366x768") << openbox << QStringLiteral("2") << small << true;
    QTest::newRow("xfwm4 at 2x on 1366x768") << QStringLiteral("xfwm4") << QStringLiteral("2") << small << true;
    QTest::newRow("Openbox on 1920x1080") << openbox << QStringLiteral("1") << QStringLiteral("1920x1080x24") << false;
}

void TestE2eFirstStart::introductionIsInFrontWithTheFocus()
{
    QFETCH(QString, windowManager);
    QFETCH(QString, scale);
    QFETCH(QString, screen);
    QFETCH(bool, editorFillsTheHeight);
    startDisplay(screen);
    if (QTest::currentTestFailed())
        return;
    if (!windowManager.isEmpty()) {
        const QString program = QStandardPaths::findExecutable(windowManager);
        if (program.isEmpty())
            QSKIP(qPrintable(windowManager + QStringLiteral(" is not installed")));
        QVERIFY(m_windowManager.start(program, m_xvfb.name(), 30000));
    }
    static int round = 0;
    m_home = TestHome::path() + QStringLiteral("/first-start-%1").arg(++round);
    QDir(m_home).removeRecursively();
    QVERIFY(QDir().mkpath(m_home));

    // Started by the user, at the row's scale.
    QProcessEnvironment env = velmora::test::velmoraEnvironment(m_home, m_xvfb.name(), m_bus.address());
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    QProcess velmora;
    velmora::test::startWithOutput(velmora, m_velmora, env, m_home);
    QVERIFY(velmora.waitForStarted());
    auto guard = qScopeGuard([&velmora] {
        ::kill(pid_t(velmora.processId()), SIGTERM);
        if (!velmora.waitForFinished(5000)) {
            velmora.kill();
            velmora.waitForFinished();
        }
    });

    QString editor;
    QString introduction;
    QTRY_VERIFY_WITH_TIMEOUT(!(editor = windowOf(velmora.processId(), QStringLiteral("Editor"))).isEmpty(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(
        !(introduction = windowOf(velmora.processId(), QStringLiteral("Introduction"))).isEmpty(), 30000);
    // Settled: the sheet is above its Editor and has the keyboard.
    const auto inFront = [&] {
        const QStringList stack = stackTopFirst(!windowManager.isEmpty());
        const qsizetype sheetAt = stack.indexOf(introduction);
        const qsizetype editorAt = stack.indexOf(editor);
        return sheetAt >= 0 && editorAt >= 0 && sheetAt < editorAt;
    };
    QTRY_VERIFY_WITH_TIMEOUT(inFront() && focusedWindow() == introduction, 30000);
    // And it stays so.
    QTest::qWait(1000);
    QVERIFY2(inFront(), qPrintable(stackTopFirst(!windowManager.isEmpty()).join(QLatin1Char(' '))));
    QCOMPARE(focusedWindow(), introduction);
    // Both within the screen, frames and all; the window itself below the
    // screen's top edge (the title bar above it).
    const QRect screenRect(QPoint(0, 0), m_xvfb.screenSize());
    const auto describe = [](const velmora::test::PrivateDisplay::Placement &placement) {
        const auto text = [](const QRect &rect) {
            return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
        };
        return QStringLiteral("window ") + text(placement.client) + QStringLiteral(", frame ") + text(placement.frame);
    };
    if (editorFillsTheHeight) {
        const auto fills = [&] {
            const auto placement = m_xvfb.placementOf(editor.toUInt());
            const int titleBar = placement ? placement->client.top() - placement->frame.top() : 0;
            return placement && screenRect.contains(placement->frame)
                && placement->frame.height() >= screenRect.height() - titleBar;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(fills(), qPrintable(describe(m_xvfb.placementOf(editor.toUInt()).value_or(
                                               velmora::test::PrivateDisplay::Placement{}))),
                                  30000);
    }
    for (const QString &window : {editor, introduction}) {
        const auto placement = m_xvfb.placementOf(window.toUInt());
        QVERIFY(placement.has_value());
        QVERIFY2(screenRect.contains(placement->frame) && placement->client.top() >= 1,
                 qPrintable(describe(*placement) + QStringLiteral(" on ") + m_screen));
    }
}

VELMORA_TEST_MAIN(TestE2eFirstStart)
#include "tst_e2e_firststart.moc"
