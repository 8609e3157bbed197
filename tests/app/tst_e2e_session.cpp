// The end of the session, against a real session manager: xfce4-session runs
// on an Xvfb and a session bus of the test's own, with a configuration that
// starts nothing but Velmora, the way a desktop starts a program of the
// user's. A log-out asked for as Xfce's own dialog asks for it (saving the
// session) must end the session without waiting on Velmora's quit
// confirmation, Velmora must quit having saved its sets, and the saved session
// must not start Velmora again at the next login: Brisvane does that. The
// tray's own log-out, clicked in the menu a panel draws for the icon, asks
// Xfce 2 s later not to save the session; and at login, a tray that comes
// after Velmora gets the icon.

#include <core/JsonCoding.h>
#include <core/LoginModel.h>
#include <core/LoginsStore.h>
#include <support/TrayMenu.h>
#include <support/VelmoraProcesses.h>
#include <support/VelmoraSettings.h>
#include "PrivateDesktop.h"
#include <support/LoginSets.h>
#include <support/TestHome.h>
#include <platform/UserDefaults.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/types.h>

using velmora::test::TestHome;

namespace {

constexpr int kWindowWaitMs = 60000;
constexpr int kSessionEndWaitMs = 60000;

const QString kBusName = QStringLiteral("e2e-session");

// The channel of xfce4-session: its failsafe session, the one it runs
// without a saved session, starts only the given program; no agents.
QByteArray sessionChannel(const QString &program)
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-session" version="1.0">
  <property name="general" type="empty">
    <property name="FailsafeSessionName" type="string" value="Failsafe"/>
    <property name="LockCommand" type="string" value=""/>
  </property>
  <property name="startup" type="empty">
    <property name="ssh-agent" type="empty"><property name="enabled" type="bool" value="false"/></property>
    <property name="gpg-agent" type="empty"><property name="enabled" type="bool" value="false"/></property>
  </property>
  <property name="sessions" type="empty">
    <property name="Failsafe" type="empty">
      <property name="IsFailsafe" type="bool" value="true"/>
      <property name="Count" type="int" value="1"/>
      <property name="Client0_Command" type="array">
        <value type="string" value="%1"/>
      </property>
      <property name="Client0_Priority" type="int" value="15"/>
      <property name="Client0_PerScreen" type="bool" value="false"/>
    </property>
  </property>
</channel>
)")
        .arg(program.toHtmlEscaped())
        .toUtf8();
}

bool writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner);
    return true;
}

bool alive(pid_t pid)
{
    // A zombie counts as gone: it has quit, and its parent reaps it.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end > 0 && line.mid(end + 2, 1) != "Z";
}

// Xfce's session manager as far as the call to end the session goes: it
// records each call, with the time it came, and answers it.
class RecordingSessionManager : public QDBusVirtualObject
{
public:
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        QStringList arguments;
        for (const QVariant &argument : message.arguments())
            arguments.append(argument.toString());
        calls.append(message.member() + QLatin1Char('(') + arguments.join(QLatin1Char(',')) + QLatin1Char(')'));
        callTimes.append(clock.elapsed());
        connection.send(message.createReply());
        return true;
    }
    QString introspect(const QString &) const override { return {}; }

    QElapsedTimer clock;
    QStringList calls;
    QList<qint64> callTimes;
};

} // namespace

class TestE2eSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void aTrayThatComesAfterTheLoginStartGetsTheIcon();
    void xfceLogOutEndsTheSessionWithoutRestartingVelmora_data();
    void xfceLogOutEndsTheSessionWithoutRestartingVelmora();
    void trayLogOutAsksXfceAfterItsPauseWithoutSaving();
    void xfceSaveSessionEndsNothing();
    void trayLogOutWithoutASessionManagerTellsAndForcesNothing();
    void anEditJustBeforeTheDisplayGoesIsSaved();

private:
    // Starts a session that starts Velmora, until one shows its Editor.
    pid_t startSessionShowingTheEditor(const QString &tag, QString *home);
    // Clicks the item labelled `label` in the menu of the tray icon that
    // registered after `itemsBefore` icons, as a panel does; empty, or why not.
    QString clickTrayItem(const QString &label, qsizetype itemsBefore);
    QString prepareHome(const QString &name);
    void startSession(const QString &home);
    void stopSession();
    pid_t velmoraPid(const QString &home) const;
    static std::optional<QList<LoginSet>> storedSets(const QString &home);
    QString savedSession(const QString &home) const;
    void registerTrayHost();
    QProcessEnvironment velmoraEnvironment(const QString &home) const;

    velmora::test::PrivateDesktop m_desktop{{}};
    QString m_velmora;
    QString m_configDirs;
    QString m_currentHome;
    QProcess m_session;
    QList<LoginSet> m_sets;
    QByteArray m_storedBytes;
    velmora::test::FakeTrayWatcher m_watcher;
};

void TestE2eSession::initTestCase()
{
    if (const QString why = m_desktop.skipReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    if (QStandardPaths::findExecutable(QStringLiteral("xfce4-session")).isEmpty())
        QSKIP("xfce4-session is needed");
    if (!m_desktop.makeSupportedPrefix())
        QSKIP(qPrintable(m_desktop.supportedPrefixSkipReason()));
    m_velmora = m_desktop.velmora();

    m_sets = velmora::test::setAndEvening(QStringLiteral("Work"));
    const std::optional<QByteArray> compact = JsonCoding::encode(m_sets);
    QVERIFY(compact.has_value());
    m_storedBytes = QJsonDocument::fromJson(*compact).toJson(QJsonDocument::Indented);

    // The system's configuration folder is left out: Xfce's own defaults
    // would start a window manager, a panel, a desktop.
    m_configDirs = TestHome::path() + QStringLiteral("/xdg-config-dirs");
    const QString wrapper = TestHome::path() + QStringLiteral("/start-velmora");
    QVERIFY(writeFile(wrapper,
                      "#!/bin/sh\n"
                      "echo $$ > \"$HOME/velmora.pid\"\n"
                      "exec \"$VELMORA_PROGRAM\" >> \"$HOME/output.txt\" 2>&1\n",
                      true));
    QVERIFY(writeFile(m_configDirs + QStringLiteral("/xfce4/xfconf/xfce-perchannel-xml/xfce4-session.xml"),
                      sessionChannel(wrapper)));
    // Xfconf's daemon is started by the bus and reads the channel from there.
    qputenv("XDG_CONFIG_DIRS", m_configDirs.toUtf8());

    const QString error = m_desktop.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The services a session starts on the bus, up before the first
    // session: one that waits for them meanwhile may tell its first client
    // to quit as it registers.
    QDBusConnection bus = QDBusConnection::connectToBus(m_desktop.bus().address(), kBusName);
    QVERIFY(bus.isConnected());
    for (const QString &service : {QStringLiteral("org.xfce.Xfconf"), QStringLiteral("org.a11y.Bus")})
        bus.interface()->startService(service);
}

void TestE2eSession::cleanupTestCase()
{
    stopSession();
    QDBusConnection::disconnectFromBus(kBusName);
    m_desktop.stop();
}

void TestE2eSession::cleanup()
{
    if (QTest::currentTestFailed()) {
        velmora::test::printVelmoraOutput(m_currentHome);
        qWarning().noquote() << "xfce4-session:\n" << QString::fromUtf8(m_session.readAll());
        QFile verbose(m_currentHome + QStringLiteral("/.xfce4-session.verbose-log"));
        if (verbose.open(QIODevice::ReadOnly))
            qWarning().noquote() << QString::fromUtf8(verbose.readAll());
    }
    stopSession();
}

QString TestE2eSession::prepareHome(const QString &name)
{
    const QString home = velmora::test::makeVelmoraHome(QStringLiteral("session-") + name);
    m_currentHome = home;
    velmora::test::writeSettings(home, {{QStringLiteral("_setsKey"), m_storedBytes},
                                        {QStringLiteral("_selectedSetIdx"), 1},
                                        {QStringLiteral("_showMenuBarExtra"), true}});
    // Programs the system starts in every session stay out of this one.
    const QDir system(QStringLiteral("/etc/xdg/autostart"));
    for (const QString &entry : system.entryList({QStringLiteral("*.desktop")}, QDir::Files)) {
        writeFile(home + QStringLiteral("/.config/autostart/") + entry,
                  "[Desktop Entry]\nType=Application\nName=Off\nExec=true\nHidden=true\n");
    }
    return home;
}

void TestE2eSession::startSession(const QString &home)
{
    QProcessEnvironment env = velmoraEnvironment(home);
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_configDirs);
    env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    // Its trace, for a failed test's report.
    env.insert(QStringLiteral("XFSM_VERBOSE"), QStringLiteral("1"));
    env.insert(QStringLiteral("VELMORA_PROGRAM"), m_velmora);
    m_session.setProcessEnvironment(env);
    m_session.setProcessChannelMode(QProcess::MergedChannels);
    m_session.start(QStringLiteral("xfce4-session"), {QStringLiteral("--disable-tcp")});
    QVERIFY(m_session.waitForStarted());
}

void TestE2eSession::stopSession()
{
    if (m_session.state() == QProcess::NotRunning)
        return;
    const QString home = m_currentHome;
    if (const pid_t pid = velmoraPid(home); pid > 0 && alive(pid))
        ::kill(pid, SIGKILL);
    m_session.kill();
    m_session.waitForFinished(10000);
}

pid_t TestE2eSession::velmoraPid(const QString &home) const
{
    QFile file(home + QStringLiteral("/velmora.pid"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return pid_t(file.readAll().trimmed().toInt());
}

std::optional<QList<LoginSet>> TestE2eSession::storedSets(const QString &home)
{
    QFile file(LoginsStore::setsFilePath(velmora::test::settingsFile(home)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return JsonCoding::decode<QList<LoginSet>>(file.readAll());
}

// What xfce4-session saved for the next login, every session file in one.
QString TestE2eSession::savedSession(const QString &home) const
{
    QString text;
    const QDir sessions(home + QStringLiteral("/.cache/sessions"));
    for (const QString &name : sessions.entryList(QDir::Files)) {
        QFile file(sessions.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

// A tray on the bus: with the Editor open, quitting Velmora asks first.
void TestE2eSession::registerTrayHost()
{
    const QString error = m_desktop.offerTray(m_watcher, kBusName);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestE2eSession::xfceLogOutEndsTheSessionWithoutRestartingVelmora_data()
{
    QTest::addColumn<bool>("confirmationOpen");
    QTest::newRow("Editor open") << false;
    QTest::newRow("quit confirmation open") << true;
}

void TestE2eSession::xfceLogOutEndsTheSessionWithoutRestartingVelmora()
{
    QFETCH(bool, confirmationOpen);
    registerTrayHost();
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    QString home;
    const pid_t velmora = startSessionShowingTheEditor(tag, &home);
    if (QTest::currentTestFailed())
        return;
    if (confirmationOpen) {
        const QString confirmation = QStringLiteral("Quit Velmora");
        for (int press = 0; press < 6 && !m_desktop.display().shows(velmora, confirmation); ++press) {
            if (const auto editor = m_desktop.display().windowOf(velmora, QStringLiteral("Editor")))
                m_desktop.display().press(*editor, {QStringLiteral("ctrl+q")});
            if (QTest::qWaitFor([&] { return m_desktop.display().shows(velmora, confirmation); }, 10000))
                break;
        }
        QVERIFY2(m_desktop.display().shows(velmora, confirmation), qPrintable(m_desktop.display().describeWindowsOf(velmora)));
    }

    // As Xfce's own log-out dialog asks by default: no dialog, save the
    // session.
    QDBusConnection bus = QDBusConnection::connectToBus(m_desktop.bus().address(), kBusName);
    QDBusMessage logout = QDBusMessage::createMethodCall(QStringLiteral("org.xfce.SessionManager"),
                                                         QStringLiteral("/org/xfce/SessionManager"),
                                                         QStringLiteral("org.xfce.Session.Manager"),
                                                         QStringLiteral("Logout"));
    logout.setArguments({false, true});
    const QDBusMessage reply = bus.call(logout, QDBus::Block, 30000);
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));

    // No box asks while the session ends (one already open goes).
    bool asked = false;
    const bool ended = QTest::qWaitFor(
        [&] {
            asked = asked || (!confirmationOpen && m_desktop.display().shows(velmora, QStringLiteral("Quit Velmora")));
            return m_session.state() == QProcess::NotRunning;
        },
        kSessionEndWaitMs);
    QVERIFY2(!asked, "Velmora asked whether to quit while the session ended");
    QVERIFY2(ended, "the session did not end");
    QTRY_VERIFY2_WITH_TIMEOUT(!alive(velmora), "Velmora outlived its session", kSessionEndWaitMs);

    const QString saved = savedSession(home);
    QVERIFY2(!saved.contains(QStringLiteral("velmora"), Qt::CaseInsensitive),
             qPrintable(QStringLiteral("the saved session starts Velmora again:\n") + saved));

    const std::optional<QList<LoginSet>> sets = storedSets(home);
    QVERIFY2(sets.has_value(), "the sets were not saved");
    QCOMPARE(sets->size(), m_sets.size());
    QCOMPARE(sets->first().id, m_sets.first().id);

    QFile log(home + QStringLiteral("/.local/state/Velmora/velmora.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(log.readAll()).contains(QStringLiteral("The session is ending")));
}

pid_t TestE2eSession::startSessionShowingTheEditor(const QString &tag, QString *home)
{
    pid_t velmora = 0;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        *home = prepareHome(tag + QString::number(attempt));
        startSession(*home);
        [&] {
            QTRY_VERIFY2_WITH_TIMEOUT(velmoraPid(*home) > 0, "the session did not start Velmora", kWindowWaitMs);
            velmora = velmoraPid(*home);
            QTRY_VERIFY2_WITH_TIMEOUT(m_desktop.display().shows(velmora, QStringLiteral("Editor")),
                                      qPrintable(m_desktop.display().describeWindowsOf(velmora)), kWindowWaitMs);
        }();
        if (QTest::currentTestFailed())
            return 0;
        // Now and then, on a loaded machine, the session tells its new
        // client to quit as it registers (Qt then closes the windows); that
        // session is of no use here.
        if (!QTest::qWaitFor([&] { return !m_desktop.display().shows(velmora, QStringLiteral("Editor")); }, 2000))
            break;
        qWarning("the session closed the Editor as Velmora registered; starting a new session");
        if (attempt == 2) {
            QTest::qFail(qPrintable(m_desktop.display().describeWindowsOf(velmora)), __FILE__, __LINE__);
            return 0;
        }
        stopSession();
    }
    return velmora;
}

QString TestE2eSession::clickTrayItem(const QString &label, qsizetype itemsBefore)
{
    return velmora::test::clickTrayItem(QDBusConnection::connectToBus(m_desktop.bus().address(), kBusName), m_watcher, label,
                                        itemsBefore, kWindowWaitMs);
}

// Xfce's "Save Session" saves the session and ends nothing: Velmora saves
// its data, stays out of the saved session, and goes on as before (its
// quit still asks while the Editor is open with a tray).
void TestE2eSession::xfceSaveSessionEndsNothing()
{
    registerTrayHost();
    QString home;
    const pid_t velmora = startSessionShowingTheEditor(QStringLiteral("save"), &home);
    if (QTest::currentTestFailed())
        return;
    QDBusConnection bus = QDBusConnection::connectToBus(m_desktop.bus().address(), kBusName);
    const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.xfce.SessionManager"),
                                                                       QStringLiteral("/org/xfce/SessionManager"),
                                                                       QStringLiteral("org.xfce.Session.Manager"),
                                                                       QStringLiteral("Checkpoint"))
                                            << QString(),
                                        QDBus::Block, 30000);
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
    const auto log = [&home] { return velmora::test::velmoraLog(home); };
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("The session manager asked Velmora to save its data")),
                             kSessionEndWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!savedSession(home).isEmpty(), kSessionEndWaitMs);
    QVERIFY2(!savedSession(home).contains(QStringLiteral("velmora"), Qt::CaseInsensitive), qPrintable(savedSession(home)));
    QVERIFY2(!log().contains(QStringLiteral("The session is ending")), qPrintable(log()));
    QVERIFY(alive(velmora));

    const QString confirmation = QStringLiteral("Quit Velmora");
    for (int press = 0; press < 6 && !m_desktop.display().shows(velmora, confirmation); ++press) {
        if (const auto editor = m_desktop.display().windowOf(velmora, QStringLiteral("Editor")))
            m_desktop.display().press(*editor, {QStringLiteral("ctrl+q")});
        if (QTest::qWaitFor([&] { return m_desktop.display().shows(velmora, confirmation) || !alive(velmora); }, 10000))
            break;
    }
    QVERIFY2(alive(velmora), "Ctrl+Q quit without asking after a saved session");
    QVERIFY2(m_desktop.display().shows(velmora, confirmation), qPrintable(m_desktop.display().describeWindowsOf(velmora)));
}

// No session manager takes the tray's log-out: a box says so, and the set
// is not left forced for a start that is no login.
void TestE2eSession::trayLogOutWithoutASessionManagerTellsAndForcesNothing()
{
    registerTrayHost();
    QDBusConnection bus = QDBusConnection::connectToBus(m_desktop.bus().address(), kBusName);
    QVERIFY(!bus.interface()->isServiceRegistered(QStringLiteral("org.xfce.SessionManager")));
    const QString home = prepareHome(QStringLiteral("no-session-manager"));
    const qsizetype itemsBefore = m_watcher.items().size();
    QProcess velmora;
    velmora::test::startWithOutput(velmora, m_velmora, velmoraEnvironment(home), home);
    QVERIFY(velmora.waitForStarted());
    auto guard = qScopeGuard([&velmora] { velmora.kill(); velmora.waitForFinished(); });

    const QString clicked = clickTrayItem(QStringLiteral("Log Out and Run 'Work'"), itemsBefore);
    QVERIFY2(clicked.isEmpty(), qPrintable(clicked));
    QTRY_VERIFY2_WITH_TIMEOUT(m_desktop.display().shows(velmora.processId(), QStringLiteral("Log Out")),
                              qPrintable(m_desktop.display().describeWindowsOf(velmora.processId())), kWindowWaitMs);
    UserDefaults defaults(velmora::test::settingsFile(home));
    QVERIFY2(!defaults.contains(QStringLiteral("_forcedSetKey")), qPrintable(defaults.stringValue(QStringLiteral("_forcedSetKey"))));
    QVERIFY(velmora::test::velmoraLog(home).contains(QStringLiteral("'Work' is no longer forced for the next login")));
    QCOMPARE(velmora.state(), QProcess::Running);
}

// The display goes away (a killed X server) a moment after an edit: Qt
// ends the process at once, and the edit, due a second later, is written
// all the same. The edit here is the set picked in the tray, which the
// Editor opens on and keeps for the next start.
void TestE2eSession::anEditJustBeforeTheDisplayGoesIsSaved()
{
    registerTrayHost();
    velmora::test::PrivateDisplay display;
    const QString displayError = display.start(QStandardPaths::findExecutable(QStringLiteral("Xvfb")));
    QVERIFY2(displayError.isEmpty(), qPrintable(displayError));
    const QString home = prepareHome(QStringLiteral("display-gone")); // "Work" selected
    const qsizetype itemsBefore = m_watcher.items().size();
    QProcess velmora;
    velmora::test::startWithOutput(velmora, m_velmora,
                                   velmora::test::velmoraEnvironment(home, display.name(), m_desktop.bus().address()), home);
    QVERIFY(velmora.waitForStarted());
    auto guard = qScopeGuard([&velmora] { velmora.kill(); velmora.waitForFinished(); });
    const qint64 pid = velmora.processId();
    QTRY_VERIFY2_WITH_TIMEOUT(display.shows(pid, QStringLiteral("Editor")), qPrintable(display.describeWindowsOf(pid)),
                              kWindowWaitMs);
    // Closed, it is saved; Velmora stays for its tray.
    QTRY_VERIFY_WITH_TIMEOUT(m_watcher.items().size() > itemsBefore, kWindowWaitMs);
    const auto editor = display.windowOf(pid, QStringLiteral("Editor"));
    QVERIFY(editor);
    QVERIFY(display.press(*editor, {QStringLiteral("ctrl+w")}));
    QTRY_VERIFY_WITH_TIMEOUT(!display.shows(pid, QStringLiteral("Editor")), kWindowWaitMs);
    const QString settings = velmora::test::settingsFile(home);
    QTRY_COMPARE_WITH_TIMEOUT(UserDefaults(settings).integerValue(QStringLiteral("_selectedSetIdx")), qint64(1),
                              kWindowWaitMs);

    const QString clicked = clickTrayItem(QStringLiteral("Evening"), itemsBefore);
    QVERIFY2(clicked.isEmpty(), qPrintable(clicked));
    QTRY_VERIFY_WITH_TIMEOUT(display.shows(pid, QStringLiteral("Editor")), kWindowWaitMs);
    display.stop();
    QVERIFY(velmora.waitForFinished(30000));
    QCOMPARE(UserDefaults(settings).integerValue(QStringLiteral("_selectedSetIdx")), qint64(2));
    QVERIFY2(velmora::test::velmoraLog(home).contains(QStringLiteral("ending without a quit")),
             qPrintable(velmora::test::velmoraLog(home)));
}

// As the user starts Velmora on this display and bus.
QProcessEnvironment TestE2eSession::velmoraEnvironment(const QString &home) const
{
    return velmora::test::velmoraEnvironment(home, m_desktop.display().name(), m_desktop.bus().address());
}

// At login Brisvane starts Velmora, often before the panel and its tray:
// the icon waits, and shows in the tray that comes (the kind of tray the
// panel draws the menu of), not in an older kind the toolkit would settle on.
void TestE2eSession::aTrayThatComesAfterTheLoginStartGetsTheIcon()
{
    QDBusConnection bus = QDBusConnection::connectToBus(m_desktop.bus().address(), kBusName);
    QVERIFY(!bus.interface()->isServiceRegistered(velmora::test::FakeTrayWatcher::service));
    const QString home = prepareHome(QStringLiteral("late-tray"));
    QProcess velmora;
    velmora::test::startWithOutput(
        velmora, m_velmora, velmora::test::velmoraEnvironment(home, m_desktop.display().name(), m_desktop.bus().address(), true), home);
    QVERIFY(velmora.waitForStarted());
    auto guard = qScopeGuard([&velmora] { velmora.kill(); velmora.waitForFinished(); });
    const auto log = [&home] { return velmora::test::velmoraLog(home); };
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("the tray icon waits")), kWindowWaitMs);

    const qsizetype itemsBefore = m_watcher.items().size();
    registerTrayHost();
    QTRY_VERIFY_WITH_TIMEOUT(m_watcher.items().size() > itemsBefore, kWindowWaitMs);
    QVERIFY(log().contains(QStringLiteral("A system tray appeared; showing the tray icon")));
}

// The tray's "Log Out and Run 'Work'", clicked in the menu the panel draws
// for the icon: the set is forced for the next login, and Xfce is asked 2 s
// later to log out without its dialog and without saving the session.
void TestE2eSession::trayLogOutAsksXfceAfterItsPauseWithoutSaving()
{
    registerTrayHost();
    QDBusConnection bus = QDBusConnection::connectToBus(m_desktop.bus().address(), kBusName);
    RecordingSessionManager xfce;
    QVERIFY(bus.registerVirtualObject(QStringLiteral("/org/xfce/SessionManager"), &xfce));
    QVERIFY(bus.registerService(QStringLiteral("org.xfce.SessionManager")));
    auto unregister = qScopeGuard([&bus] {
        bus.unregisterService(QStringLiteral("org.xfce.SessionManager"));
        bus.unregisterObject(QStringLiteral("/org/xfce/SessionManager"));
    });

    const QString home = prepareHome(QStringLiteral("tray"));
    const qsizetype itemsBefore = m_watcher.items().size();
    QProcess velmora;
    velmora::test::startWithOutput(velmora, m_velmora, velmoraEnvironment(home), home);
    QVERIFY(velmora.waitForStarted());
    auto guard = qScopeGuard([&velmora] { velmora.kill(); velmora.waitForFinished(); });

    // The icon registers with the tray; its menu is exported beside it.
    QString why;
    const std::optional<velmora::test::TrayItem> item = velmora::test::findTrayItem(
        bus, m_watcher, QStringLiteral("Log Out and Run 'Work'"), itemsBefore, kWindowWaitMs, &why);
    QVERIFY2(item, qPrintable(why));

    xfce.clock.start();
    const QString clicked = velmora::test::clickTrayItem(bus, *item);
    QVERIFY2(clicked.isEmpty(), qPrintable(clicked));
    QTRY_VERIFY_WITH_TIMEOUT(!xfce.calls.isEmpty(), kSessionEndWaitMs);
    QCOMPARE(xfce.calls, QStringList{QStringLiteral("Logout(false,false)")});
    // The applications asked to quit had their moment first.
    QVERIFY2(xfce.callTimes.first() >= 1900, qPrintable(QString::number(xfce.callTimes.first())));

    UserDefaults defaults(velmora::test::settingsFile(home));
    QCOMPARE(defaults.stringValue(QStringLiteral("_forcedSetKey")), uuidText(m_sets.first().id));
    // Saved as the log-out was asked for.
    QVERIFY(storedSets(home).has_value());
}

VELMORA_TEST_MAIN(TestE2eSession)
#include "tst_e2e_session.moc"
