// The real program under a real window manager (Openbox on a private Xvfb,
// with a session bus of its own): the Login window that Brisvane's start
// shows refuses to be closed, minimised or maximised while the run lasts
// and goes by itself after it; the Editor of a Velmora the user started,
// closed by the window manager, leaves the edit made in it on disk.

#include <core/JsonCoding.h>
#include <core/LoginModel.h>
#include <support/TestHome.h>
#include <support/VelmoraProcesses.h>
#include "PrivateDesktop.h"
#include <platform/UserDefaults.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <memory>

using velmora::test::PrivateDisplay;
using velmora::test::TestHome;
using Request = PrivateDisplay::Request;

// Generous: a loaded machine or a sanitized build takes seconds for what
// takes milliseconds otherwise.
constexpr int kWaitMs = 60000;
// How long a refused request is given to take effect anyway.
constexpr int kSettleMs = 3000;

class TestE2eWindowManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void loginWindowIsLockedWhileTheRunLasts();
    void closingTheEditorKeepsItsEdits();

private:
    QString prepareHome(const QString &name, const QList<LoginSet> &sets, int initialDelay);
    QProcessEnvironment environmentFor(const QString &home) const;
    QList<pid_t> velmoraProcesses(const QString &home) const;
    bool processGone(pid_t pid, const QString &home) const;
    void screenshot(const QString &file) const;

    velmora::test::PrivateDesktop m_desktop{{.windowManager = true, .brisvane = true, .waitMs = kWaitMs}};
    QString m_velmora;
    QString m_brisvane;
    QString m_currentHome;
};

void TestE2eWindowManager::initTestCase()
{
    if (const QString why = m_desktop.skipReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    // Where the program does not ask to be moved first.
    if (!m_desktop.makeSupportedPrefix())
        QSKIP(qPrintable(QStringLiteral("no place to run Velmora from (") + m_desktop.whyNoSupportedPrefix() + QLatin1Char(')')));
    m_velmora = m_desktop.velmora();
    m_brisvane = m_desktop.brisvane();

    const QString error = m_desktop.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestE2eWindowManager::cleanupTestCase()
{
    m_desktop.stop();
}

void TestE2eWindowManager::cleanup()
{
    if (QTest::currentTestFailed())
        velmora::test::printVelmoraOutput(m_currentHome);
}

QString TestE2eWindowManager::prepareHome(const QString &name, const QList<LoginSet> &sets, int initialDelay)
{
    const QString home = TestHome::path() + QStringLiteral("/wm-") + name;
    m_currentHome = home;
    QDir(home).removeRecursively();
    QDir().mkpath(home + QStringLiteral("/.config/dovrekin"));
    UserDefaults defaults(home + QStringLiteral("/.config/dovrekin/velmora.conf"));
    const std::optional<QByteArray> bytes = JsonCoding::encode(sets);
    if (!bytes)
        qFatal("cannot encode the sets");
    defaults.setValue(QStringLiteral("_setsKey"), *bytes);
    defaults.setValue(QStringLiteral("_selectedSetIdx"), 1);
    defaults.setValue(QStringLiteral("_initialDelay"), initialDelay);
    defaults.setValue(QStringLiteral("_loginSpeed"), 20);
    defaults.setValue(QStringLiteral("_showMenuBarExtra"), false);
    defaults.setValue(QStringLiteral("_showShellOutputInEditor"), false);
    // No first-start introduction over the Editor.
    defaults.setValue(QStringLiteral("_hasSeenIntro"), true);
    defaults.sync();
    return home;
}

QProcessEnvironment TestE2eWindowManager::environmentFor(const QString &home) const
{
    // Brisvane sets the login flag itself.
    return velmora::test::velmoraEnvironment(home, m_desktop.display().name(), m_desktop.bus().address());
}

QList<pid_t> TestE2eWindowManager::velmoraProcesses(const QString &home) const
{
    return velmora::test::processesWithEnvironment("HOME=" + home.toLocal8Bit(), m_velmora);
}

bool TestE2eWindowManager::processGone(pid_t pid, const QString &home) const
{
    return !QFile::exists(QStringLiteral("/proc/%1").arg(pid)) || velmoraProcesses(home).isEmpty();
}

void TestE2eWindowManager::screenshot(const QString &file) const
{
    const QString import = QStandardPaths::findExecutable(QStringLiteral("import"));
    const QString shots = TestHome::buildDir() + QStringLiteral("/e2e-screenshots");
    if (import.isEmpty() || !QDir().mkpath(shots))
        return;
    QProcess::execute(import, {QStringLiteral("-display"), m_desktop.display().name(), QStringLiteral("-window"),
                               QStringLiteral("root"), shots + QLatin1Char('/') + file});
}

void TestE2eWindowManager::loginWindowIsLockedWhileTheRunLasts()
{
    // Two sets, so that the countdown runs; long enough for every request
    // below to be tried while it does.
    QList<LoginSet> sets(2);
    sets[0].name = QStringLiteral("First");
    sets[1].name = QStringLiteral("Second");
    const QString home = prepareHome(QStringLiteral("login"), sets, 40);
    const QString marker = home + QStringLiteral("/ran.txt");
    {
        const QString script = home + QStringLiteral("/item.sh");
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\necho ran > '%1'\n").arg(marker).toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        LoginItem item;
        item.kind = LoginItemKind::Script;
        item.name = QStringLiteral("Marker");
        item.path = script;
        sets[0].loginItems.append(item);
        UserDefaults defaults(home + QStringLiteral("/.config/dovrekin/velmora.conf"));
        defaults.setValue(QStringLiteral("_setsKey"), *JsonCoding::encode(sets));
        defaults.sync();
    }

    QProcess brisvane;
    velmora::test::startWithOutput(brisvane, m_brisvane, environmentFor(home), home);
    QVERIFY(brisvane.waitForFinished(kWaitMs));
    QCOMPARE(brisvane.exitCode(), 0);
    QList<pid_t> pids;
    QTRY_VERIFY_WITH_TIMEOUT(!(pids = velmoraProcesses(home)).isEmpty(), kWaitMs);
    const pid_t pid = pids.first();
    auto guard = qScopeGuard([pid] { ::kill(pid, SIGKILL); });

    std::optional<quint32> window;
    QTRY_VERIFY_WITH_TIMEOUT((window = m_desktop.display().windowOf(pid, QStringLiteral("Login"))).has_value(), kWaitMs);
    // The window asks the window manager to offer moving alone (Motif
    // functions: move only). Openbox keeps close and minimise whatever a
    // window asks, and offers no maximise for a window of a fixed size.
    PrivateDisplay::State state;
    QTRY_VERIFY_WITH_TIMEOUT(!(state = m_desktop.display().stateOf(*window)).allowedActions.isEmpty(), kWaitMs);
    QCOMPARE(state.motifFunctions, std::optional<quint32>(1u << 2));
    for (const QString &action : {QStringLiteral("MAXIMIZE_HORZ"), QStringLiteral("MAXIMIZE_VERT")})
        QVERIFY2(!state.allowedActions.contains(action), qPrintable(state.allowedActions.join(QLatin1Char(' '))));

    // Asked all the same, none takes hold: the window refuses a close and
    // undoes a minimise, which X11 allows. A close straight to the window
    // is what a window manager that ignores the hints sends.
    for (const Request request : {Request::Close, Request::DeleteWindow, Request::Minimise, Request::Maximise}) {
        QVERIFY(m_desktop.display().ask(*window, request));
        QTest::qWait(kSettleMs);
        QVERIFY2(m_desktop.display().windowOf(pid, QStringLiteral("Login")) == window, qPrintable(QString::number(int(request))));
        state = m_desktop.display().stateOf(*window);
        QVERIFY2(!state.minimised && !state.maximised, qPrintable(QString::number(int(request))));
        QVERIFY(!processGone(pid, home));
    }
    screenshot(QStringLiteral("wm-login-locked.png"));
    QVERIFY(!QFile::exists(marker)); // still counting down

    // Return confirms the chosen set: the run starts, ends, and the window
    // goes by itself, followed by the program.
    QVERIFY(m_desktop.display().press(*window, {QStringLiteral("Return")}));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), kWaitMs);
    // The window is mapped afresh when it is released, so it counts as gone
    // only once the program has ended.
    QTRY_VERIFY_WITH_TIMEOUT(processGone(pid, home), kWaitMs);
    QVERIFY(!m_desktop.display().windowOf(pid, QStringLiteral("Login")));
    guard.dismiss();
}

void TestE2eWindowManager::closingTheEditorKeepsItsEdits()
{
    // An empty selected set, which Delete removes without asking.
    QList<LoginSet> sets(2);
    sets[0].name = QStringLiteral("Going Away");
    sets[1].name = QStringLiteral("Staying");
    const QString home = prepareHome(QStringLiteral("editor"), sets, 2);
    const QString setsFile = home + QStringLiteral("/.config/dovrekin/velmora-sets.json");
    {
        UserDefaults defaults(home + QStringLiteral("/.config/dovrekin/velmora.conf"));
        defaults.remove(QStringLiteral("_setsKey"));
        defaults.sync();
        QFile file(setsFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(*JsonCoding::encode(sets));
    }
    const auto stored = [&setsFile] {
        QFile file(setsFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    QProcess velmora;
    velmora::test::startWithOutput(velmora, m_velmora, environmentFor(home), home);
    QVERIFY(velmora.waitForStarted(kWaitMs));
    const pid_t pid = pid_t(velmora.processId());
    auto guard = qScopeGuard([&velmora] {
        velmora.kill();
        velmora.waitForFinished(5000);
    });

    std::optional<quint32> editor;
    QTRY_VERIFY_WITH_TIMEOUT((editor = m_desktop.display().windowOf(pid, QStringLiteral("Editor"))).has_value(), kWaitMs);
    QTest::qWait(1000); // the Editor's first layout and focus
    QVERIFY(stored().contains("Going Away"));

    // The edit and the window manager's close come together, as from a
    // user quicker than the store's own delayed save: only the close saves.
    ::kill(pid, SIGSTOP);
    QVERIFY(m_desktop.display().press(*editor, {QStringLiteral("Delete")}));
    QVERIFY(m_desktop.display().ask(*editor, Request::Close));
    ::kill(pid, SIGCONT);
    // The close saves before the window goes: the file holds the edit the
    // moment the window is gone (read at once, before the delayed save).
    const QDeadlineTimer deadline(kWaitMs);
    while (m_desktop.display().windowOf(pid, QStringLiteral("Editor")) && !deadline.hasExpired())
        QThread::usleep(2000);
    const QByteArray atClose = stored();
    screenshot(QStringLiteral("wm-editor-closed.png"));
    QVERIFY2(!m_desktop.display().windowOf(pid, QStringLiteral("Editor")), "the Editor did not close");
    QVERIFY2(!atClose.contains("Going Away"), atClose.constData());
    QVERIFY(atClose.contains("Staying"));

    // The last window closed: the program quits and the edit stays.
    QVERIFY(velmora.waitForFinished(kWaitMs));
    guard.dismiss();
    QVERIFY(!stored().contains("Going Away"));
    QVERIFY(stored().contains("Staying"));
}

VELMORA_TEST_MAIN(TestE2eWindowManager)
#include "tst_e2e_windowmanager.moc"
