// The real program on a desktop without a file manager or a browser, under
// Openbox: a login run (started by Brisvane) whose folder and web link have
// no handler marks them failed and stores failures, not times; an Editor's
// "Open Logs Folder" says in an alert what it could not open; and an
// application whose window carries no _NET_WM_PID is hidden after launch
// by its entry's StartupWMClass, and a hide leaves alone a window of the
// same class that was there before. Each test has its own Xvfb, window manager,
// session bus (with no file manager on it) and XDG folders without handlers.

#include "PrivateDesktop.h"

#include <core/DefaultsCoding.h>
#include <core/ItemRecords.h>
#include <core/JsonCoding.h>
#include <core/LoginModel.h>
#include <editor/StartupTimes.h>
#include <platform/UserDefaults.h>
#include <support/TestHome.h>
#include <support/VelmoraProcesses.h>
#include <support/VelmoraSettings.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <unistd.h>

using velmora::test::TestHome;

// Generous: a loaded machine or a sanitized build takes seconds for what
// takes milliseconds otherwise.
constexpr int kWaitMs = 60000;

class TestE2eDesktop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void failedStartsAreMarked();
    void handOffFailureShowsAnAlert();
    void hidesAWindowWithoutPid();
    void hidesOnlyTheLaunchedWindow_data();
    void hidesOnlyTheLaunchedWindow();
    void keysStayInTheUsersWindow();

private:
    QString prepareHome(const QString &name);
    void storeSets(const QString &home, const QList<LoginSet> &sets);
    QProcessEnvironment environmentFor(const QString &home) const;
    void screenshot(const QString &file) const;
    // A script item that leaves the file "reached" in `home` once it runs.
    static std::optional<LoginItem> markerItem(const QString &home);
    // The user's own window: `program` showing one of class `wmClass` that
    // names its process. `id` stays empty when none came.
    struct UsersWindow
    {
        QProcess process;
        QString id;
        ~UsersWindow()
        {
            process.kill();
            process.waitForFinished(5000);
        }
    };
    void openUsersWindow(UsersWindow &window, const QString &program, const QString &home, const QString &wmClass);
    // Ends Velmora (`pid`) and the client whose pid is in `pidFile`.
    static void killWithClient(qint64 pid, const QString &pidFile);
    // Starts Brisvane as the session does and returns Velmora's pid (0: none).
    qint64 loginRun(const QString &home);
    void waitForQuit(const QString &home, qint64 pid);
    // The log's lines about the application `name` and about hiding, for a
    // failure's message.
    static QString hideTrace(const QString &home, const QString &name);

    velmora::test::PrivateDesktop m_desktop{{.windowManager = true, .brisvane = true, .waitMs = kWaitMs}};
    QString m_velmora;
    QString m_brisvane;
    QString m_shots;
    QString m_currentHome;
};

void TestE2eDesktop::initTestCase()
{
    if (const QString why = m_desktop.skipReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    for (const char *tool : {"xprop", "xdotool"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool))));
    }
    // The Editor must open without first asking to be moved.
    if (!m_desktop.makeSupportedPrefix())
        QSKIP(qPrintable(m_desktop.supportedPrefixSkipReason()));
    m_velmora = m_desktop.velmora();
    m_brisvane = m_desktop.brisvane();
    m_shots = TestHome::buildDir() + QStringLiteral("/e2e-screenshots");
    QDir().mkpath(m_shots);

    const QString error = m_desktop.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestE2eDesktop::cleanupTestCase()
{
    m_desktop.stop();
}

void TestE2eDesktop::cleanup()
{
    if (QTest::currentTestFailed())
        velmora::test::printVelmoraOutput(m_currentHome);
}

void TestE2eDesktop::screenshot(const QString &file) const
{
    const QString import = QStandardPaths::findExecutable(QStringLiteral("import"));
    if (import.isEmpty())
        return;
    QProcess::execute(import, {QStringLiteral("-display"), m_desktop.display().name(), QStringLiteral("-window"),
                               QStringLiteral("root"), m_shots + QLatin1Char('/') + file});
}

QString TestE2eDesktop::prepareHome(const QString &name)
{
    const QString home = velmora::test::makeVelmoraHome(QStringLiteral("desktop-") + name);
    m_currentHome = home;
    // The system's folders of applications and their defaults hold nothing:
    // no file manager, no browser, no text editor.
    QDir().mkpath(home + QStringLiteral("/no-system-data"));
    QDir().mkpath(home + QStringLiteral("/no-system-config"));
    QDir().mkpath(home + QStringLiteral("/.local/share/applications"));
    return home;
}

void TestE2eDesktop::storeSets(const QString &home, const QList<LoginSet> &sets)
{
    // A second set: the run then takes the set last selected, the first.
    QList<LoginSet> all = sets;
    LoginSet other;
    other.name = QStringLiteral("Other");
    all.append(other);
    const std::optional<QByteArray> bytes = JsonCoding::encode(all);
    QVERIFY(bytes);
    velmora::test::writeSettings(home, {{QStringLiteral("_setsKey"), *bytes},
                                        {QStringLiteral("_selectedSetIdx"), 1}, // counts from 1
                                        {QStringLiteral("_initialDelay"), 1},
                                        {QStringLiteral("_loginSpeed"), 20},
                                        {QStringLiteral("_hasSeenIntro"), true},
                                        {QStringLiteral("_showMenuBarExtra"), false},
                                        {QStringLiteral("_showShellOutputInEditor"), false}});
}

QProcessEnvironment TestE2eDesktop::environmentFor(const QString &home) const
{
    QProcessEnvironment env = velmora::test::velmoraEnvironment(home, m_desktop.display().name(), m_desktop.bus().address());
    env.insert(QStringLiteral("XDG_DATA_DIRS"), home + QStringLiteral("/no-system-data"));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), home + QStringLiteral("/no-system-config"));
    return env;
}

std::optional<LoginItem> TestE2eDesktop::markerItem(const QString &home)
{
    const QString marker = home + QStringLiteral("/marker.sh");
    const QString reached = home + QStringLiteral("/reached");
    if (!velmora::test::writeExecutable(marker, QStringLiteral("#!/bin/sh\necho reached > '%1'\n").arg(reached).toUtf8()))
        return std::nullopt;
    LoginItem item;
    item.kind = LoginItemKind::Script;
    item.name = QStringLiteral("Marker");
    item.path = marker;
    return item;
}

void TestE2eDesktop::openUsersWindow(UsersWindow &window, const QString &program, const QString &home,
                                     const QString &wmClass)
{
    window.process.setProcessEnvironment(environmentFor(home));
    window.process.setStandardOutputFile(QProcess::nullDevice());
    window.process.setStandardErrorFile(QProcess::nullDevice());
    window.process.start(program, {home + QStringLiteral("/other.pid"), wmClass, QStringLiteral("with-pid")});
    QVERIFY(window.process.waitForStarted(kWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(!(window.id = m_desktop.run(QStringLiteral("xdotool"),
                                                        {QStringLiteral("search"), QStringLiteral("--pid"),
                                                         QString::number(window.process.processId())})
                                              .trimmed()
                                              .section(QLatin1Char('\n'), 0, 0))
                                  .isEmpty(),
                             kWaitMs);
}

void TestE2eDesktop::killWithClient(qint64 pid, const QString &pidFile)
{
    ::kill(pid_t(pid), SIGKILL);
    QFile file(pidFile);
    if (file.open(QIODevice::ReadOnly)) {
        const qint64 clientPid = file.readAll().trimmed().toLongLong();
        if (clientPid > 0)
            ::kill(pid_t(clientPid), SIGKILL);
    }
}

qint64 TestE2eDesktop::loginRun(const QString &home)
{
    return velmora::test::startAtLogin(m_brisvane, m_velmora, environmentFor(home), home, kWaitMs, kWaitMs);
}

void TestE2eDesktop::waitForQuit(const QString &home, qint64 pid)
{
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/%1").arg(pid))
                                 || velmora::test::velmorasIn(home, m_velmora).isEmpty(),
                             kWaitMs);
}

QString TestE2eDesktop::hideTrace(const QString &home, const QString &name)
{
    QStringList lines;
    for (const QString &line : velmora::test::velmoraLog(home).split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("hide"), Qt::CaseInsensitive) || line.contains(name))
            lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

void TestE2eDesktop::failedStartsAreMarked()
{
    const QString home = prepareHome(QStringLiteral("failures"));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/Documents")));
    const QString script = home + QStringLiteral("/hello.sh");
    QVERIFY(velmora::test::writeExecutable(script, "#!/bin/sh\necho hello\n"));
    LoginSet set;
    set.name = QStringLiteral("Work");
    LoginItem folder;
    folder.kind = LoginItemKind::Folder;
    folder.name = QStringLiteral("Documents");
    folder.path = home + QStringLiteral("/Documents");
    LoginItem link;
    link.kind = LoginItemKind::Url;
    link.name = QStringLiteral("Example");
    link.path = QStringLiteral("https://example.org/");
    LoginItem hello;
    hello.kind = LoginItemKind::Script;
    hello.name = QStringLiteral("Hello");
    hello.path = script;
    // Delayed, so that the run waits for it and stores its time: a script
    // without a delay that ends after the run keeps its time in memory only.
    hello.delay = 1;
    set.loginItems = {folder, link, hello};
    storeSets(home, {set});

    const qint64 pid = loginRun(home);
    QVERIFY2(pid > 0, "Velmora did not start");
    auto kill = qScopeGuard([pid] { ::kill(pid_t(pid), SIGKILL); });
    QTRY_VERIFY_WITH_TIMEOUT(!m_desktop.visibleWindowOf(pid, QStringLiteral("Login")).isEmpty(), kWaitMs);
    // The run's end shows for a few seconds with the tiles.
    QTRY_VERIFY_WITH_TIMEOUT(velmora::test::velmoraLog(home).count(QStringLiteral("Open failed")) >= 2, kWaitMs);
    QTest::qWait(1500);
    screenshot(QStringLiteral("failed-starts-tiles.png"));
    waitForQuit(home, pid);
    kill.dismiss();

    UserDefaults defaults(velmora::test::settingsFile(home));
    const std::optional<QByteArray> failuresData = defaults.dataValue(ItemRecords::failuresKey(set.id));
    QVERIFY2(failuresData, "no failed starts stored");
    const std::optional<QList<StartupFailure>> failures = JsonCoding::decode<QList<StartupFailure>>(*failuresData);
    QVERIFY(failures);
    QCOMPARE(failures->size(), 2);
    QSet<QUuid> failed;
    for (const StartupFailure &failure : *failures) {
        failed.insert(failure.id);
        QVERIFY(!failure.reason.isEmpty());
    }
    QCOMPARE(failed, (QSet<QUuid>{folder.id, link.id}));
    // Neither has a time; the script that ran has one.
    const std::optional<QByteArray> deltasData = defaults.dataValue(ItemRecords::durationsKey(set.id));
    QVERIFY(deltasData);
    const std::optional<QList<StartupDelta>> deltas = JsonCoding::decode<QList<StartupDelta>>(*deltasData);
    QVERIFY(deltas);
    QSet<QUuid> timed;
    for (const StartupDelta &delta : *deltas)
        timed.insert(delta.id);
    QVERIFY(!timed.contains(folder.id));
    QVERIFY(!timed.contains(link.id));
    QVERIFY(timed.contains(hello.id));

    // What Startup Times exports of this run.
    const QString csv = StartupTimes::csv(StartupTimes::sorted(*deltas, set.loginItems), set.loginItems,
                                          StartupTimes::failures(*failures, set.loginItems));
    QVERIFY2(csv.contains(QStringLiteral("\"Example\",\"failed: No application is set to open https links\"\n")),
             qPrintable(csv));
    QVERIFY2(csv.contains(QStringLiteral("\"Documents\",\"failed: ")), qPrintable(csv));
    QVERIFY2(csv.contains(QStringLiteral("\"Hello\",")), qPrintable(csv));
}

void TestE2eDesktop::handOffFailureShowsAnAlert()
{
    const QString home = prepareHome(QStringLiteral("handoff"));
    LoginSet set;
    set.name = QStringLiteral("Work");
    storeSets(home, {set});

    QProcess velmora;
    velmora::test::startWithOutput(velmora, m_velmora, environmentFor(home), home);
    QVERIFY(velmora.waitForStarted());
    auto guard = qScopeGuard([&velmora] {
        velmora.kill();
        velmora.waitForFinished();
    });
    const qint64 pid = velmora.processId();
    QString editor;
    QTRY_VERIFY_WITH_TIMEOUT(!(editor = m_desktop.visibleWindowOf(pid, QStringLiteral("Editor"))).isEmpty(), kWaitMs);
    QTest::qWait(1000);
    // Help ▸ Open Logs Folder, the menu's last entry.
    m_desktop.type(editor, {QStringLiteral("alt+h"), QStringLiteral("Up"), QStringLiteral("Return")});
    QTRY_VERIFY_WITH_TIMEOUT(!m_desktop.visibleWindowOf(pid, QStringLiteral("Could Not Open")).isEmpty(), kWaitMs);
    QTest::qWait(500);
    screenshot(QStringLiteral("handoff-alert.png"));
    QTRY_VERIFY_WITH_TIMEOUT(velmora::test::velmoraLog(home).contains(QStringLiteral("Could not open the log folder (")), kWaitMs);
}

void TestE2eDesktop::hidesAWindowWithoutPid()
{
    const QString client = TestHome::buildDir() + QStringLiteral("/tests/velmora_nopidclient");
    if (!QFileInfo(client).isExecutable())
        QSKIP("velmora_nopidclient is not built");
    const QString home = prepareHome(QStringLiteral("nopid"));
    const QString pidFile = home + QStringLiteral("/client.pid");
    // The entry's id differs from the window's class: the StartupWMClass finds it.
    const QString entry = home + QStringLiteral("/.local/share/applications/fr.dovrekin.test.NoPidViewer.desktop");
    {
        QFile file(entry);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=No PID Viewer\nExec=%1 %2\n"
                                  "StartupWMClass=VelmoraNoPidViewer\n")
                       .arg(client, pidFile)
                       .toUtf8());
    }
    LoginSet set;
    set.name = QStringLiteral("Viewer");
    LoginItem viewer;
    viewer.kind = LoginItemKind::Application;
    viewer.name = QStringLiteral("No PID Viewer");
    viewer.path = entry;
    viewer.hide = true;
    set.loginItems = {viewer};
    storeSets(home, {set});

    const qint64 pid = loginRun(home);
    QVERIFY2(pid > 0, "Velmora did not start");
    auto kill = qScopeGuard([pid, pidFile] { killWithClient(pid, pidFile); });
    QString window;
    QTRY_VERIFY_WITH_TIMEOUT(!(window = m_desktop.run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--class"),
                                                                         QStringLiteral("^VelmoraNoPidViewer$")})
                                            .trimmed())
                                  .isEmpty(),
                             kWaitMs);
    window = window.section(QLatin1Char('\n'), 0, 0);
    QVERIFY(!m_desktop.run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_PID")})
                 .contains(QStringLiteral(" = ")));
    // Hidden within seconds of its start (the hide tries from 2 to 4 s
    // after it); if not, the log says why.
    // (qWaitFor: a failed QTRY waits twice as long again before it tells.)
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return m_desktop.run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_STATE")})
                         .contains(QStringLiteral("Iconic"));
                 },
                 20000),
             qPrintable(QStringLiteral("the window was not hidden:\n") + hideTrace(home, viewer.name)));
    QVERIFY(m_desktop.run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_STATE")})
                .contains(QStringLiteral("_NET_WM_STATE_HIDDEN")));
    waitForQuit(home, pid);
}

void TestE2eDesktop::hidesOnlyTheLaunchedWindow_data()
{
    QTest::addColumn<bool>("launchedNamesItsPid");
    QTest::addColumn<bool>("otherIsAnInstance"); // else another program with that class
    QTest::addColumn<bool>("otherOpensDuringTheDelay");
    // The hide fell back on the class and took every window of it.
    QTest::newRow("another program's window of that class") << false << false << false;
    // The hide took the first instance found, the user's.
    QTest::newRow("an older instance opened during the delay") << true << true << true;
}

void TestE2eDesktop::hidesOnlyTheLaunchedWindow()
{
    QFETCH(bool, launchedNamesItsPid);
    QFETCH(bool, otherIsAnInstance);
    QFETCH(bool, otherOpensDuringTheDelay);
    const QString client = TestHome::buildDir() + QStringLiteral("/tests/velmora_nopidclient");
    if (!QFileInfo(client).isExecutable())
        QSKIP("velmora_nopidclient is not built");
    static int attempt = 0;
    const QString home = prepareHome(QStringLiteral("hide-%1").arg(++attempt));
    const QString pidFile = home + QStringLiteral("/client.pid");
    const QString wmClass = QStringLiteral("VelmoraViewer");
    const QString entry = home + QStringLiteral("/.local/share/applications/fr.dovrekin.test.Viewer.desktop");
    {
        QFile file(entry);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Viewer\nExec=%1 %2 %3%4\nStartupWMClass=%3\n")
                       .arg(client, pidFile, wmClass, launchedNamesItsPid ? QStringLiteral(" with-pid") : QString())
                       .toUtf8());
    }
    QString otherProgram = client;
    if (!otherIsAnInstance) {
        otherProgram = home + QStringLiteral("/other-viewer");
        QVERIFY(QFile::copy(client, otherProgram));
        QVERIFY(QFile::setPermissions(otherProgram, QFile::permissions(client)));
    }
    const QString reached = home + QStringLiteral("/reached");
    // After the viewer: once it runs, the viewer was found not running.
    const std::optional<LoginItem> after = markerItem(home);
    QVERIFY(after);

    LoginSet set;
    set.name = QStringLiteral("Viewer");
    LoginItem viewer;
    viewer.kind = LoginItemKind::Application;
    viewer.name = QStringLiteral("Viewer");
    viewer.path = entry;
    viewer.hide = true;
    viewer.delay = otherOpensDuringTheDelay ? 6 : 0;
    set.loginItems = {viewer, *after};
    storeSets(home, {set});

    // The user's window: of the same class, naming its own process.
    UsersWindow other;
    if (!otherOpensDuringTheDelay) {
        openUsersWindow(other, otherProgram, home, wmClass);
        if (QTest::currentTestFailed())
            return;
    }

    const qint64 pid = loginRun(home);
    QVERIFY2(pid > 0, "Velmora did not start");
    auto kill = qScopeGuard([pid, pidFile] { killWithClient(pid, pidFile); });
    if (otherOpensDuringTheDelay) {
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(reached), kWaitMs);
        openUsersWindow(other, otherProgram, home, wmClass);
        if (QTest::currentTestFailed())
            return;
    }
    const QString otherWindow = other.id;

    // The launched window: the other one of that class.
    QString launched;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(launched = m_desktop.run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--class"),
                                                     QLatin1Char('^') + wmClass + QLatin1Char('$')})
                         .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                         .filter(QRegularExpression(QStringLiteral("^(?!") + otherWindow + QStringLiteral("$)")))
                         .value(0))
             .isEmpty(),
        kWaitMs);
    const auto state = [this](const QString &window) {
        return m_desktop.run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_STATE")});
    };
    // Hidden within seconds of its start; if not, the log says why.
    const auto why = [&home, &viewer] { return hideTrace(home, viewer.name); };
    QVERIFY2(QTest::qWaitFor([&] { return state(launched).contains(QStringLiteral("Iconic")); }, 20000),
             qPrintable(QStringLiteral("the launched window %1 was not hidden:\n%2").arg(launched, why())));
    // The hide tries again for a few seconds: the user's window stays.
    QTest::qWait(4000);
    QVERIFY2(state(otherWindow).contains(QStringLiteral("Normal")),
             qPrintable(QStringLiteral("the window from before was hidden:\n") + state(otherWindow) + why()));
    waitForQuit(home, pid);
}

// A window the user brings to the front during the countdown keeps the
// keyboard: a space typed into it does not press the Login window's
// "Continue" (which would start the set at once).
void TestE2eDesktop::keysStayInTheUsersWindow()
{
    const QString client = TestHome::buildDir() + QStringLiteral("/tests/velmora_nopidclient");
    if (!QFileInfo(client).isExecutable())
        QSKIP("velmora_nopidclient is not built");
    const QString home = prepareHome(QStringLiteral("keyboard"));
    const QString reached = home + QStringLiteral("/reached");
    const std::optional<LoginItem> item = markerItem(home);
    QVERIFY(item);
    LoginSet set;
    set.name = QStringLiteral("Marked");
    set.loginItems = {*item};
    storeSets(home, {set});
    // A countdown that outlasts the test: only "Continue" starts the set.
    QVERIFY(velmora::test::writeSettings(home, {{QStringLiteral("_initialDelay"), 600}}));

    const qint64 pid = loginRun(home);
    QVERIFY2(pid > 0, "Velmora did not start");
    auto kill = qScopeGuard([pid] { ::kill(pid_t(pid), SIGKILL); });
    QString login;
    QTRY_VERIFY_WITH_TIMEOUT(!(login = m_desktop.visibleWindowOf(pid, QStringLiteral("Login"))).isEmpty(), kWaitMs);
    // The countdown runs: the window listens for losing the keyboard by now.
    QTRY_VERIFY_WITH_TIMEOUT(velmora::test::velmoraLog(home).contains(QLatin1String("Async listener activated")), kWaitMs);

    UsersWindow other;
    openUsersWindow(other, client, home, QStringLiteral("VelmoraUsersWindow"));
    if (QTest::currentTestFailed())
        return;
    const QString otherWindow = other.id;
    m_desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), otherWindow});
    const auto focused = [this] {
        return m_desktop.run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed();
    };
    QTRY_COMPARE_WITH_TIMEOUT(focused(), otherWindow, kWaitMs);
    // Past the Login window's pulses (2.5 s) and its answer to losing the
    // keyboard, on a loaded machine.
    QTest::qWait(5000);
    QCOMPARE(focused(), otherWindow);
    m_desktop.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("space")});
    // Time for a press to start the set and its script.
    QTest::qWait(5000);
    screenshot(QStringLiteral("keys-stay-in-the-users-window.png"));
    QVERIFY2(!QFile::exists(reached), "the space pressed the Login window's Continue");
    QCOMPARE(focused(), otherWindow);
    // The Login window is still on screen, in front.
    QVERIFY(!m_desktop.visibleWindowOf(pid, QStringLiteral("Login")).isEmpty());
}

VELMORA_TEST_MAIN(TestE2eDesktop)
#include "tst_e2e_desktop.moc"
