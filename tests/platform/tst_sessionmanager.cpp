/*
 * Checks which D-Bus calls DBusSessionManager makes for a log-out or a restart, and what it
 * reports when services refuse or are absent. One dbus-daemon serves the whole run. For each case
 * init() opens two connections to it: the manager asks through the client, while the server owns
 * the service names and answers from a RecordingService. A test first claims the names it wants
 * present, then runs request() to its end and compares the recorded calls with the result.
 */
#include <platform/DBusSessionManager.h>
#include <support/TestHome.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>

#include <QCoroTask>

namespace {

// Stands in for any session service: records each call and answers it,
// with an error when told to.
class RecordingService : public QDBusVirtualObject
{
public:
    // Each call becomes one line, such as "/org/gnome/SessionManager
    // org.gnome.SessionManager.Logout(1)", the form the expected column uses. Arguments go through
    // toString(), so the line shows their values but not their D-Bus types.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        QStringList arguments;
        for (const QVariant &argument : message.arguments())
            arguments.append(argument.toString());
        calls.append(message.path() + QLatin1Char(' ') + message.interface() + QLatin1Char('.') + message.member()
                     + QLatin1Char('(') + arguments.join(QLatin1Char(',')) + QLatin1Char(')'));
        // The call is already recorded here, so refused calls count in the list as well.
        if (failing)
            connection.send(message.createErrorReply(QStringLiteral("org.example.Error.Refused"), QStringLiteral("no")));
        else
            connection.send(message.createReply());
        // True tells Qt that the message was answered here; on false Qt would send an error reply
        // of its own.
        return true;
    }
    QString introspect(const QString &) const override { return {}; }

    QStringList calls;
    bool failing = false;
};

} // namespace

class TestSessionManager : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // A bus of our own, so no real session manager is ever asked.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        // Without the program the whole class is skipped, not failed.
        if (!m_daemon.waitForStarted(5000))
            QSKIP("dbus-daemon is not available");
        // The daemon prints its address as one line on standard output (descriptor 1); reading
        // before a full line is there could give an empty or cut address.
        QTRY_VERIFY_WITH_TIMEOUT(m_daemon.canReadLine(), 5000);
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
        QVERIFY(!m_address.isEmpty());
    }

    void cleanupTestCase()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished(3000);
    }

    void init()
    {
        // Qt keeps connections by name for the whole process, and connecting under a name in use
        // hands back the old connection. Counting up gives client1 and server1, then client2 and
        // server2, a fresh pair for each data row too.
        static int round = 0;
        ++round;
        m_client = QStringLiteral("client%1").arg(round);
        m_server = QStringLiteral("server%1").arg(round);
        QDBusConnection::connectToBus(m_address, m_client);
        QDBusConnection::connectToBus(m_address, m_server);
        QVERIFY(QDBusConnection(m_client).isConnected());
        m_service = std::make_unique<RecordingService>();
        // With SubPath the root registration also takes calls to every path below it, so one
        // object answers for /Shutdown and /org/xfce/SessionManager alike. Qt does not own the
        // object.
        QVERIFY(QDBusConnection(m_server).registerVirtualObject(QStringLiteral("/"), m_service.get(),
                                                                QDBusConnection::SubPath));
    }

    void cleanup()
    {
        // The names a case claimed belong to the server connection and go with it, so the next
        // case starts with none. The recorder is deleted after that, when no call can reach it any
        // more.
        QDBusConnection::disconnectFromBus(m_client);
        QDBusConnection::disconnectFromBus(m_server);
        m_service.reset();
    }

    void theDesktopsSessionManagerIsAskedFirst_data()
    {
        QTest::addColumn<QStringList>("services");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("expected");
        const int logOut = int(SessionAction::LogOut);
        const int restart = int(SessionAction::Restart);
        const QString gnome = QStringLiteral("org.gnome.SessionManager");
        const QString login1 = QStringLiteral("org.freedesktop.login1");
        QTest::newRow("gnome log out") << QStringList{gnome, login1} << logOut
                                       << QStringLiteral("/org/gnome/SessionManager org.gnome.SessionManager.Logout(1)");
        // logind is present and could restart the machine too, yet the desktop's own service must
        // get the only call.
        QTest::newRow("gnome restart") << QStringList{gnome, login1} << restart
                                       << QStringLiteral("/org/gnome/SessionManager org.gnome.SessionManager.Reboot()");
        QTest::newRow("plasma log out") << QStringList{QStringLiteral("org.kde.Shutdown")} << logOut
                                        << QStringLiteral("/Shutdown org.kde.Shutdown.logout()");
        QTest::newRow("old plasma restart") << QStringList{QStringLiteral("org.kde.ksmserver")} << restart
                                            << QStringLiteral("/KSMServer org.kde.KSMServerInterface.logout(0,1,0)");
        // Xfce is told not to save the session (the second argument).
        QTest::newRow("xfce log out") << QStringList{QStringLiteral("org.xfce.SessionManager")} << logOut
                                      << QStringLiteral("/org/xfce/SessionManager org.xfce.Session.Manager.Logout(false,false)");
        // The bus name (org.xfce.SessionManager) and the interface (org.xfce.Session.Manager)
        // differ, so the row pins down both: the name by claiming it, the interface by the
        // recorded line.
        QTest::newRow("xfce restart") << QStringList{QStringLiteral("org.xfce.SessionManager")} << restart
                                      << QStringLiteral("/org/xfce/SessionManager org.xfce.Session.Manager.Restart(false)");
        QTest::newRow("logind restart") << QStringList{login1} << restart
                                        << QStringLiteral("/org/freedesktop/login1 org.freedesktop.login1.Manager.Reboot(true)");
    }
    void theDesktopsSessionManagerIsAskedFirst()
    {
        QFETCH(QStringList, services);
        QFETCH(int, action);
        QFETCH(QString, expected);
        for (const QString &service : services)
            QVERIFY(QDBusConnection(m_server).registerService(service));
        // Both connections lead to the private bus, so a call reaches the recorder whichever of
        // the two the manager uses for it.
        DBusSessionManager manager{QDBusConnection(m_client), QDBusConnection(m_client)};
        // waitFor() runs an event loop until the request ends. The recorder lives in this same
        // thread and needs that loop to answer.
        const SessionRequestResult result = QCoro::waitFor(manager.request(SessionAction(action)));
        QVERIFY2(result.accepted, qPrintable(result.failures.join(QLatin1Char('\n'))));
        // Comparing the whole list also proves that no second service was asked after the first
        // accepted.
        QCOMPARE(m_service->calls, QStringList{expected});
        QCOMPARE(result.service, services.first());
    }

    // logind is the one service on the bus, and a log-out must not reach it at all: no call is
    // recorded, and the result says why in its failures.
    void logindNeverEndsASession()
    {
        QVERIFY(QDBusConnection(m_server).registerService(QStringLiteral("org.freedesktop.login1")));
        DBusSessionManager manager{QDBusConnection(m_client), QDBusConnection(m_client)};
        const SessionRequestResult result = QCoro::waitFor(manager.request(SessionAction::LogOut));
        QVERIFY(!result.accepted);
        QVERIFY(m_service->calls.isEmpty());
        QVERIFY(!result.failures.isEmpty());
    }

    // Both services refuse, so the request ends unaccepted with two calls and two failures. The
    // first failure must carry the D-Bus error name, so that the cause can be read from it.
    void aRefusalFallsThroughToTheNextService()
    {
        m_service->failing = true;
        QVERIFY(QDBusConnection(m_server).registerService(QStringLiteral("org.gnome.SessionManager")));
        QVERIFY(QDBusConnection(m_server).registerService(QStringLiteral("org.xfce.SessionManager")));
        DBusSessionManager manager{QDBusConnection(m_client), QDBusConnection(m_client)};
        const SessionRequestResult result = QCoro::waitFor(manager.request(SessionAction::Restart));
        QVERIFY(!result.accepted);
        QCOMPARE(m_service->calls.size(), 2);
        QCOMPARE(result.failures.size(), 2);
        QVERIFY(result.failures.first().contains(QStringLiteral("org.example.Error.Refused")));
    }

    // No connection was ever opened under the second name, so the manager gets a disconnected one.
    // It must come back with a failure, not hang or report success.
    void noServiceAtAll()
    {
        DBusSessionManager manager{QDBusConnection(m_client), QDBusConnection(QStringLiteral("not-connected"))};
        const SessionRequestResult result = QCoro::waitFor(manager.request(SessionAction::Restart));
        QVERIFY(!result.accepted);
        QVERIFY(!result.failures.isEmpty());
    }

private:
    QProcess m_daemon;
    QString m_address;
    // Qt's own names for the two connections, not names on the bus.
    QString m_client;
    QString m_server;
    std::unique_ptr<RecordingService> m_service;
};

VELMORA_TEST_GUILESS_MAIN(TestSessionManager)
#include "tst_sessionmanager.moc"
