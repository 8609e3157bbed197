#include <platform/LinuxWorkspace.h>
#include <platform/fake/FakeAppScopes.h>
#include <support/PrivateSessionBus.h>
#include <platform/SystemdAppScopes.h>
#include <support/TestHome.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <signal.h>
#include <unistd.h>

namespace {

// A systemd user manager that records each StartTransientUnit call.
class FakeSystemdManager : public QDBusVirtualObject
{
public:
    struct Call
    {
        QString name;
        QString mode;
        QList<uint> pids;
        QString description;
        int auxUnits = -1;
    };

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.systemd1.Manager")
            || message.member() != QLatin1String("StartTransientUnit") || message.arguments().size() != 4) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                                     message.member()));
            return true;
        }
        Call call;
        call.name = message.arguments().at(0).toString();
        call.mode = message.arguments().at(1).toString();
        const auto properties = qdbus_cast<SystemdUnitProperties>(message.arguments().at(2));
        for (const SystemdUnitProperty &property : properties) {
            if (property.name == QLatin1String("PIDs"))
                call.pids = qdbus_cast<QList<uint>>(property.value.variant());
            if (property.name == QLatin1String("Description"))
                call.description = property.value.variant().toString();
        }
        call.auxUnits = int(qdbus_cast<QList<SystemdAuxUnit>>(message.arguments().at(3)).size());
        calls.append(call);
        if (refuse) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.systemd1.UnitExists"),
                                                     QStringLiteral("Unit %1 already exists.").arg(call.name)));
        } else {
            connection.send(message.createReply(
                QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/systemd1/job/1")))));
        }
        return true;
    }
    QString introspect(const QString &) const override { return {}; }

    QList<Call> calls;
    bool refuse = false;
};

const QRegularExpression kScopeName(QStringLiteral("^app-velmora-(.+)-[0-9a-f]+\\.scope$"));

} // namespace

class TestAppScopes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        SystemdAppScopes::registerTypes();
        // A bus of our own, so the real user manager is never asked.
        if (const QString why = m_bus.start(); !why.isEmpty())
            QSKIP(qPrintable(why));
        m_address = m_bus.address();
        QVERIFY(!m_address.isEmpty());
    }

    void cleanupTestCase() { m_bus.stop(); }

    void init()
    {
        static int round = 0;
        ++round;
        m_client = QStringLiteral("client%1").arg(round);
        m_server = QStringLiteral("server%1").arg(round);
        QDBusConnection::connectToBus(m_address, m_client);
        QDBusConnection::connectToBus(m_address, m_server);
        QVERIFY(QDBusConnection(m_client).isConnected());
        m_manager = std::make_unique<FakeSystemdManager>();
        QVERIFY(QDBusConnection(m_server).registerVirtualObject(QStringLiteral("/org/freedesktop/systemd1"),
                                                                m_manager.get()));
    }

    void cleanup()
    {
        for (QProcess *process : std::as_const(m_children)) {
            process->kill();
            process->waitForFinished(3000);
            delete process;
        }
        m_children.clear();
        QDBusConnection::disconnectFromBus(m_client);
        QDBusConnection::disconnectFromBus(m_server);
        m_manager.reset();
    }

    void scopeNamesKeepTheirParts_data()
    {
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("name");
        QTest::newRow("desktop file ID") << QStringLiteral("org.gnome.Calculator")
                                         << QStringLiteral("app-velmora-org.gnome.Calculator-1a2b.scope");
        QTest::newRow("dash in the ID") << QStringLiteral("sync-client")
                                        << QStringLiteral("app-velmora-sync\\x2dclient-1a2b.scope");
        QTest::newRow("blank and slash") << QStringLiteral("my app/x")
                                         << QStringLiteral("app-velmora-my\\x20app\\x2fx-1a2b.scope");
        QTest::newRow("leading dot") << QStringLiteral(".hidden") << QStringLiteral("app-velmora-\\x2ehidden-1a2b.scope");
        QTest::newRow("no ID") << QString() << QStringLiteral("app-velmora-unknown-1a2b.scope");
    }
    void scopeNamesKeepTheirParts()
    {
        QFETCH(QString, appId);
        QFETCH(QString, name);
        QCOMPARE(AppScopes::scopeName(QStringLiteral("velmora"), appId, QStringLiteral("1a2b")), name);
    }

    void longIdsAreCutToAValidUnitName_data()
    {
        QTest::addColumn<QString>("appId");
        QTest::newRow("long path") << QStringLiteral("/opt/tools/").repeated(40);
        QTest::newRow("other script") << QString(120, QChar(0x540d));
        QTest::newRow("one short of an escape") << QString(230, QLatin1Char('a')) + QStringLiteral("-b");
    }
    void longIdsAreCutToAValidUnitName()
    {
        QFETCH(QString, appId);
        const QString name = AppScopes::scopeName(QStringLiteral("velmora"), appId, QStringLiteral("1a2b"));
        QVERIFY2(name.size() <= AppScopes::kMaxUnitNameLength, qPrintable(QString::number(name.size())));
        QVERIFY2(name.startsWith(QStringLiteral("app-velmora-")) && name.endsWith(QStringLiteral("-1a2b.scope")),
                 qPrintable(name));
        // Every backslash still starts a whole \xNN escape.
        static const QRegularExpression valid(QStringLiteral("^([A-Za-z0-9:_.-]|\\\\x[0-9a-f]{2})+$"));
        QVERIFY2(valid.match(name).hasMatch(), qPrintable(name));
    }

    void aProcessIsMovedIntoAScopeOfItsOwn()
    {
        QVERIFY(QDBusConnection(m_server).registerService(QStringLiteral("org.freedesktop.systemd1")));
        SystemdAppScopes scopes{QDBusConnection(m_client)};
        QVERIFY(scopes.available());
        const qint64 pid = startSleeper();
        std::optional<std::pair<bool, QString>> outcome;
        scopes.placeInOwnScope(pid, QStringLiteral("org.example.Tool"),
                               [&](bool ok, const QString &error) { outcome = std::pair{ok, error}; });
        QTRY_VERIFY(outcome.has_value());
        QVERIFY2(outcome->first, qPrintable(outcome->second));
        QCOMPARE(m_manager->calls.size(), 1);
        const FakeSystemdManager::Call call = m_manager->calls.first();
        const QRegularExpressionMatch match = kScopeName.match(call.name);
        QVERIFY2(match.hasMatch(), qPrintable(call.name));
        QCOMPARE(match.captured(1), QStringLiteral("org.example.Tool"));
        QCOMPARE(call.mode, QStringLiteral("fail"));
        QCOMPARE(call.pids, QList<uint>{uint(pid)});
        QCOMPARE(call.auxUnits, 0);
        QVERIFY(!call.description.isEmpty());

        // Each launch gets a new name.
        scopes.placeInOwnScope(pid, QStringLiteral("org.example.Tool"));
        QTRY_COMPARE(m_manager->calls.size(), 2);
        QVERIFY(m_manager->calls.at(1).name != call.name);
    }

    void aRefusalIsReported()
    {
        QVERIFY(QDBusConnection(m_server).registerService(QStringLiteral("org.freedesktop.systemd1")));
        m_manager->refuse = true;
        SystemdAppScopes scopes{QDBusConnection(m_client)};
        std::optional<std::pair<bool, QString>> outcome;
        scopes.placeInOwnScope(startSleeper(), QStringLiteral("x"),
                               [&](bool ok, const QString &error) { outcome = std::pair{ok, error}; });
        QTRY_VERIFY(outcome.has_value());
        QVERIFY(!outcome->first);
        QVERIFY2(outcome->second.contains(QStringLiteral("already exists")), qPrintable(outcome->second));
    }

    void withoutAManagerNothingIsAsked()
    {
        SystemdAppScopes scopes{QDBusConnection(m_client)};
        QVERIFY(!scopes.available());
        std::optional<bool> ok;
        scopes.placeInOwnScope(startSleeper(), QStringLiteral("x"), [&](bool result, const QString &) { ok = result; });
        QTRY_VERIFY(ok.has_value());
        QVERIFY(!*ok);
        QVERIFY(m_manager->calls.isEmpty());

        SystemdAppScopes disconnected{QDBusConnection(QStringLiteral("not-connected"))};
        QVERIFY(!disconnected.available());
    }

    void theWorkspacePlacesWhatItLaunches()
    {
        QVERIFY(QDBusConnection(m_server).registerService(QStringLiteral("org.freedesktop.systemd1")));
        SystemdAppScopes scopes{QDBusConnection(m_client)};
        LinuxWorkspace workspace(QStringLiteral("/proc"), &scopes);

        // An application from its desktop entry: its own pid, under its ID.
        const QString dir = velmora::test::TestHome::path() + QStringLiteral("/scope-apps");
        QDir().mkpath(dir);
        const QString entry = dir + QStringLiteral("/org.example.Sleeper.desktop");
        QFile file(entry);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Desktop Entry]\nType=Application\nName=Sleeper\nExec=sleep 30\n");
        file.close();
        const LaunchResult launched = workspace.launchApplication(entry);
        QVERIFY2(launched.ok, qPrintable(launched.error));
        QVERIFY(launched.pid > 0);
        QTRY_COMPARE(m_manager->calls.size(), 1);
        QCOMPARE(m_manager->calls.first().pids, QList<uint>{uint(launched.pid)});
        QCOMPARE(kScopeName.match(m_manager->calls.first().name).captured(1), QStringLiteral("org.example.Sleeper"));
        ::kill(pid_t(launched.pid), SIGTERM);

        // A detached start: the shell that waits and then starts it.
        DetachedStart start;
        start.kind = DetachedStart::Kind::Application;
        start.target = entry;
        start.delaySeconds = 30;
        QString error;
        QVERIFY2(workspace.startDetached(start, &error), qPrintable(error));
        QTRY_COMPARE(m_manager->calls.size(), 2);
        const QList<uint> shell = m_manager->calls.at(1).pids;
        QCOMPARE(shell.size(), 1);
        QVERIFY(QFileInfo::exists(QStringLiteral("/proc/%1").arg(shell.first())));
        // The shell is in a session of its own: its group holds its sleep too.
        const pid_t group = ::getpgid(pid_t(shell.first()));
        QVERIFY(group > 1 && group != ::getpgrp());
        ::kill(-group, SIGTERM);
    }

    void withoutScopesLaunchesAreAsBefore()
    {
        // No user manager: nothing is asked, and the launch is the same.
        FakeAppScopes scopes;
        scopes.isAvailable = false;
        LinuxWorkspace workspace(QStringLiteral("/proc"), &scopes);
        const QString entry = velmora::test::TestHome::path() + QStringLiteral("/scope-apps/org.example.Short.desktop");
        QDir().mkpath(QFileInfo(entry).absolutePath());
        QFile file(entry);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Desktop Entry]\nType=Application\nName=Short\nExec=sleep 5\n");
        file.close();
        LaunchResult launched = workspace.launchApplication(entry);
        QVERIFY2(launched.ok, qPrintable(launched.error));
        QVERIFY(scopes.placed.isEmpty());
        ::kill(pid_t(launched.pid), SIGTERM);

        scopes.isAvailable = true;
        launched = workspace.launchApplication(entry, QStringLiteral("org.example.Named"));
        QVERIFY2(launched.ok, qPrintable(launched.error));
        QCOMPARE(scopes.placed, (QList<QPair<qint64, QString>>{{launched.pid, QStringLiteral("org.example.Named")}}));
        ::kill(pid_t(launched.pid), SIGTERM);
    }

private:
    qint64 startSleeper()
    {
        auto *process = new QProcess;
        process->start(QStringLiteral("sleep"), {QStringLiteral("30")});
        process->waitForStarted(5000);
        m_children.append(process);
        return process->processId();
    }

    velmora::test::PrivateSessionBus m_bus;
    QString m_address;
    QString m_client;
    QString m_server;
    std::unique_ptr<FakeSystemdManager> m_manager;
    QList<QProcess *> m_children;
};

VELMORA_TEST_GUILESS_MAIN(TestAppScopes)
#include "tst_appscopes.moc"
