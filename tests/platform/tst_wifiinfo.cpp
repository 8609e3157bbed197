/*
 * Tests how NetworkManagerWifiInfo gets a network name from D-Bus properties, using fake objects
 * that this process exports itself. The fakes are exported once, on a second bus connection, and
 * their properties are bound to plain members, so a test changes the answers by assigning to those
 * members. init() resets them before every test and data row, and read() then asks through the
 * ordinary session bus connection. The names form a chain of object paths: root, active
 * connection, access point, SSID bytes.
 */
#include <platform/NetworkManagerWifiInfo.h>
#include <support/TestHome.h>

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>

// A small stand-in for NetworkManager on the test's private session bus:
// only the properties that the Wi-Fi name is read from.
class FakeNmRoot : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
    Q_PROPERTY(QDBusObjectPath PrimaryConnection MEMBER primaryConnection)
    Q_PROPERTY(QList<QDBusObjectPath> ActiveConnections MEMBER activeConnections)
public:
    // A D-Bus object path may not be empty, so "/" stands for no connection.
    QDBusObjectPath primaryConnection{QStringLiteral("/")};
    QList<QDBusObjectPath> activeConnections;
};

// Serves as both the wired and the Wi-Fi connection; the type string tells them apart, and
// specificObject leads from the Wi-Fi one to its access point.
class FakeNmActiveConnection : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.Connection.Active")
    Q_PROPERTY(QString Type MEMBER type)
    Q_PROPERTY(QDBusObjectPath SpecificObject MEMBER specificObject)
public:
    QString type;
    QDBusObjectPath specificObject{QStringLiteral("/")};
};

class FakeNmAccessPoint : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.AccessPoint")
    Q_PROPERTY(QByteArray Ssid MEMBER ssid)
public:
    // Raw bytes, because an SSID carries no encoding; turning them into text is left to the reader
    // under test.
    QByteArray ssid;
};

namespace {

const QString NmService = QStringLiteral("org.freedesktop.NetworkManager");
const QString WiredPath = QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/1");
const QString WifiPath = QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/2");
const QString AccessPointPath = QStringLiteral("/org/freedesktop/NetworkManager/AccessPoint/7");

} // namespace

class TestWifiInfo : public QObject
{
    Q_OBJECT
private:
    // QDBusConnection has no default constructor, so this holds a placeholder until initTestCase
    // assigns the real connection.
    QDBusConnection m_serviceBus{QString()};
    // Registering an object does not hand over ownership, so the fakes are members and outlive the
    // single tests.
    FakeNmRoot m_root;
    FakeNmActiveConnection m_wired;
    FakeNmActiveConnection m_wifi;
    FakeNmAccessPoint m_accessPoint;

    // Builds a new reader for each call. waitFor runs an event loop until the answer is there,
    // which the fakes need: they live on this same thread and could not reply if it were blocked.
    std::optional<QString> read(const QDBusConnection &bus = QDBusConnection::sessionBus())
    {
        NetworkManagerWifiInfo info(bus);
        return QCoro::waitFor(info.currentSsid());
    }

private Q_SLOTS:
    void initTestCase()
    {
        qDBusRegisterMetaType<QList<QDBusObjectPath>>();
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus (the tests run under dbus-run-session)");
        // The stand-in answers on a connection of its own, as a separate
        // service would.
        m_serviceBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-nm"));
        QVERIFY(m_serviceBus.isConnected());
        // Only properties are exported, and changing a member emits no signal, so a new value is
        // seen when it is next read.
        const auto exported = QDBusConnection::ExportAllProperties;
        QVERIFY(m_serviceBus.registerObject(QStringLiteral("/org/freedesktop/NetworkManager"), &m_root, exported));
        QVERIFY(m_serviceBus.registerObject(WiredPath, &m_wired, exported));
        QVERIFY(m_serviceBus.registerObject(WifiPath, &m_wifi, exported));
        QVERIFY(m_serviceBus.registerObject(AccessPointPath, &m_accessPoint, exported));
        // The name is claimed last, once every object behind it is in place.
        QVERIFY(m_serviceBus.registerService(NmService));
    }

    // Leaves a complete Wi-Fi connection that the root does not mention yet; each test decides
    // what is active.
    void init()
    {
        m_wired.type = QStringLiteral("802-3-ethernet");
        m_wifi.type = QStringLiteral("802-11-wireless");
        m_wifi.specificObject = QDBusObjectPath(AccessPointPath);
        m_accessPoint.ssid = QByteArrayLiteral("Office");
        m_root.primaryConnection = QDBusObjectPath(QStringLiteral("/"));
        m_root.activeConnections.clear();
    }

    void readsThePrimaryWifiConnection()
    {
        m_root.primaryConnection = QDBusObjectPath(WifiPath);
        m_root.activeConnections = {QDBusObjectPath(WifiPath)};
        QCOMPARE(read(), std::optional<QString>(QStringLiteral("Office")));
    }

    // The primary path leads to an Ethernet connection, so "Office" can only be found through the
    // second entry of ActiveConnections.
    void findsWifiBehindAWiredPrimaryConnection()
    {
        m_root.primaryConnection = QDBusObjectPath(WiredPath);
        m_root.activeConnections = {QDBusObjectPath(WiredPath), QDBusObjectPath(WifiPath)};
        QCOMPARE(read(), std::optional<QString>(QStringLiteral("Office")));
    }

    void noNameWithoutWifi_data()
    {
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QStringList>("active");
        QTest::addColumn<QByteArray>("ssid");
        QTest::addColumn<QString>("accessPoint");
        // The access point keeps its name here, so a reader that skipped the active connections
        // would wrongly return "Office".
        QTest::newRow("no connection") << QStringLiteral("/") << QStringList() << QByteArrayLiteral("Office")
                                       << AccessPointPath;
        QTest::newRow("wired only") << WiredPath << QStringList{WiredPath} << QByteArrayLiteral("Office")
                                    << AccessPointPath;
        // An empty SSID must give no value at all; an optional holding an empty string would fail
        // the comparison.
        QTest::newRow("hidden network") << WifiPath << QStringList{WifiPath} << QByteArray() << AccessPointPath;
        QTest::newRow("wifi still without access point")
            << WifiPath << QStringList{WifiPath} << QByteArrayLiteral("Office") << QStringLiteral("/");
        // Nothing is exported at this path, so reading its properties fails, and that must end as
        // no name.
        QTest::newRow("access point that vanished")
            << WifiPath << QStringList{WifiPath} << QByteArrayLiteral("Office")
            << QStringLiteral("/org/freedesktop/NetworkManager/AccessPoint/99");
    }
    void noNameWithoutWifi()
    {
        QFETCH(QString, primary);
        QFETCH(QStringList, active);
        QFETCH(QByteArray, ssid);
        QFETCH(QString, accessPoint);
        m_root.primaryConnection = QDBusObjectPath(primary);
        for (const QString &path : active)
            m_root.activeConnections << QDBusObjectPath(path);
        m_accessPoint.ssid = ssid;
        m_wifi.specificObject = QDBusObjectPath(accessPoint);
        QCOMPARE(read(), std::nullopt);
    }

    void ssidBytesAreDecoded_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        // c3 a9 is é in UTF-8 and f0 9f 93 b6 is the one character 📶.
        QTest::newRow("utf-8") << QByteArray("Caf\xc3\xa9 \xf0\x9f\x93\xb6") << QStringLiteral("Café 📶");
        // A lone e9 begins a UTF-8 sequence that never continues, so the bytes are invalid; read
        // as Latin-1, e9 is é.
        QTest::newRow("not utf-8") << QByteArray("Caf\xe9") << QStringLiteral("Café");
        QTest::newRow("quote and semicolon") << QByteArray("a\"b;c") << QStringLiteral("a\"b;c");
    }
    void ssidBytesAreDecoded()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        m_root.primaryConnection = QDBusObjectPath(WifiPath);
        m_accessPoint.ssid = bytes;
        QCOMPARE(read(), std::optional<QString>(name));
    }

    void noNameWithoutNetworkManager()
    {
        m_root.primaryConnection = QDBusObjectPath(WifiPath);
        QVERIFY(m_serviceBus.unregisterService(NmService));
        // Takes the name back even when the comparison below fails and returns early, so later
        // tests find the service again.
        const auto restore = qScopeGuard([this] { QVERIFY(m_serviceBus.registerService(NmService)); });
        QCOMPARE(read(), std::nullopt);
    }

    void noNameWithoutABus()
    {
        // No connection was ever opened under this name, so the object is a disconnected one.
        QCOMPARE(read(QDBusConnection(QStringLiteral("never-connected"))), std::nullopt);
    }
};

VELMORA_TEST_GUILESS_MAIN(TestWifiInfo)
#include "tst_wifiinfo.moc"
