/*
 * Checks how the network state is derived from files under /proc and /sys, how polling turns it
 * into change signals, and which reachability values count as usable. Small trees in a temporary
 * folder take the place of the system's files, with both roots passed in, so the machine's own
 * network has no say. The resulting path is a pair, whether a usable route exists and whether wifi
 * is up, and the two can differ.
 */
#include <platform/LinuxNetworkStatus.h>
#include <support/TestHome.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// Written ahead of the rows even when there are none, so a reader must skip the first line and
// treat a table with nothing else as having no route.
const QByteArray RouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
// Destination and mask are both zero, which is what makes this a default route.
const QByteArray DefaultRouteEth0 = "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
// A non-zero destination and mask reach only the local subnet, so this row alone must not satisfy
// the path.
const QByteArray SubnetRouteEth0 = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
const QByteArray DefaultRouteWlan0 = "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n";
// The kernel's own unreachable ::/0 on lo, present on every machine.
const QByteArray Ipv6Unreachable = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                                   "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";
// Has the same ::/0 destination as the line on lo, so the destination alone can't decide. What
// differs is the next hop, the metric, the flags and the interface.
const QByteArray Ipv6DefaultEth0 = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                                   "fd000000000000000000000000000001 00000400 00000002 00000000 00000003     eth0\n";

// Creates missing parent folders and replaces old content, which lets buildRoot run a second time
// over the same tree to change the state.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Builds proc/ and sys/ under root. Interfaces are "name=operstate", with
// "+wifi" appended for a wireless interface.
void buildRoot(const QString &root, const QByteArray &route, const QByteArray &ipv6Route,
               const QStringList &interfaces)
{
    // Both route files are rewritten on each call, but interface folders from an earlier call
    // stay, since nothing is removed here.
    writeFile(root + QStringLiteral("/proc/net/route"), RouteHeader + route);
    writeFile(root + QStringLiteral("/proc/net/ipv6_route"), ipv6Route);
    for (const QString &entry : interfaces) {
        // For example, "wlan0=up+wifi" loses its last five characters to become "wlan0=up", which
        // then splits at the equals sign into the folder name wlan0 and the state up.
        QString description = entry;
        const bool wifi = description.endsWith(QLatin1String("+wifi"));
        if (wifi)
            description.chop(5);
        const QString name = description.section(QLatin1Char('='), 0, 0);
        const QString dir = root + QStringLiteral("/sys/class/net/") + name;
        // The state ends with a newline, as in the real file, so the reader has to trim it before
        // comparing.
        writeFile(dir + QStringLiteral("/operstate"), description.section(QLatin1Char('='), 1).toUtf8() + '\n');
        // The folder stays empty: its presence alone marks the interface as wireless.
        if (wifi)
            QDir().mkpath(dir + QStringLiteral("/wireless"));
    }
}

} // namespace

class TestNetworkStatus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsRouteAndWirelessFiles_data()
    {
        QTest::addColumn<QByteArray>("route");
        QTest::addColumn<QByteArray>("ipv6Route");
        QTest::addColumn<QStringList>("interfaces");
        QTest::addColumn<bool>("satisfied");
        QTest::addColumn<bool>("wifi");

        const QStringList wired{QStringLiteral("lo=unknown"), QStringLiteral("eth0=up")};
        QTest::newRow("wired default route") << DefaultRouteEth0 + SubnetRouteEth0 << Ipv6Unreachable << wired
                                             << true << false;
        QTest::newRow("subnet route only") << SubnetRouteEth0 << Ipv6Unreachable << wired << false << false;
        QTest::newRow("nothing at all") << QByteArray() << QByteArray() << QStringList() << false << false;
        // The route is still in the table, but the interface state overrules it.
        QTest::newRow("default route over a cable that is unplugged")
            << DefaultRouteEth0 << Ipv6Unreachable << QStringList{QStringLiteral("eth0=down")} << false << false;
        QTest::newRow("ipv6-only network") << SubnetRouteEth0 << Ipv6Unreachable + Ipv6DefaultEth0 << wired << true
                                           << false;
        QTest::newRow("unreachable ipv6 default on lo is no route")
            << QByteArray() << Ipv6Unreachable << wired << false << false;
        QTest::newRow("wifi with a route")
            << DefaultRouteWlan0 << QByteArray() << QStringList{QStringLiteral("wlan0=up+wifi")} << true << true;
        // Wifi follows the interface, not the route, so it is reported while the path is still
        // unsatisfied.
        QTest::newRow("wifi associated before any route")
            << QByteArray() << QByteArray() << QStringList{QStringLiteral("wlan0=up+wifi")} << false << true;
        // The wireless folder exists here too, but an interface that is down does not count as
        // wifi.
        QTest::newRow("wifi interface down, wired in use")
            << DefaultRouteEth0 << QByteArray()
            << QStringList{QStringLiteral("eth0=up"), QStringLiteral("wlan0=down+wifi")} << true << false;
        // A tunnel may never report "up", so "unknown" has to be accepted as working. The row also
        // has a zero gateway, so a default route must not be required to name one.
        QTest::newRow("vpn interface reporting unknown")
            << QByteArray("tun0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n") << QByteArray()
            << QStringList{QStringLiteral("tun0=unknown")} << true << false;
    }
    void readsRouteAndWirelessFiles()
    {
        QFETCH(QByteArray, route);
        QFETCH(QByteArray, ipv6Route);
        QFETCH(QStringList, interfaces);
        QFETCH(bool, satisfied);
        QFETCH(bool, wifi);

        // Each row gets a fresh folder, removed at the end of the scope, so no interface of an
        // earlier row is left to be found.
        QTemporaryDir root(velmora::test::TestHome::path() + QStringLiteral("/net-XXXXXX"));
        buildRoot(root.path(), route, ipv6Route, interfaces);
        const NetworkPath path = LinuxNetworkStatus::readSystemFiles(root.path() + QStringLiteral("/proc"),
                                                                     root.path() + QStringLiteral("/sys"));
        QCOMPARE(path, (NetworkPath{satisfied, wifi}));
    }

    void pollReportsTheFirstPathAndThenOnlyChanges()
    {
        QTemporaryDir root(velmora::test::TestHome::path() + QStringLiteral("/net-XXXXXX"));
        buildRoot(root.path(), QByteArray(), QByteArray(), {QStringLiteral("eth0=down")});

        LinuxNetworkStatus::Options options;
        options.procRoot = root.path() + QStringLiteral("/proc");
        options.sysRoot = root.path() + QStringLiteral("/sys");
        // Keeps the state coming from the files built above and not from a service on the machine.
        options.useNetworkManager = false;
        options.pollInterval = std::chrono::hours(1); // the test polls itself
        LinuxNetworkStatus status(options);
        QSignalSpy spy(&status, &NetworkStatus::pathChanged);

        status.start();
        QVERIFY(!status.usesNetworkManager());
        // wait() only sees signals sent after it is called, so the first report has to arrive
        // through the event loop once start() has returned. It is due even though nothing is
        // connected.
        QVERIFY(spy.wait(30000));
        QCOMPARE(spy.takeFirst().at(0).value<NetworkPath>(), (NetworkPath{false, false}));

        status.poll();
        // takeFirst() emptied the spy above, so a count of zero means that polling an unchanged
        // tree sent nothing.
        QCOMPARE(spy.count(), 0);

        buildRoot(root.path(), DefaultRouteEth0, QByteArray(), {QStringLiteral("eth0=up")});
        status.poll();
        // No event loop runs between the poll and this check, so poll() must emit before it
        // returns.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.takeFirst().at(0).value<NetworkPath>(), (NetworkPath{true, false}));
        QCOMPARE(status.currentPath(), (NetworkPath{true, false}));
    }

    // The line runs between Local and Site: Site is usable although it doesn't promise the
    // internet, while Unknown is treated like no connection.
    void usableReachability_data()
    {
        using R = QNetworkInformation::Reachability;
        QTest::addColumn<R>("reachability");
        QTest::addColumn<bool>("usable");
        QTest::newRow("unknown") << R::Unknown << false;
        QTest::newRow("disconnected") << R::Disconnected << false;
        QTest::newRow("link-local only") << R::Local << false;
        QTest::newRow("site") << R::Site << true;
        QTest::newRow("online") << R::Online << true;
    }
    void usableReachability()
    {
        QFETCH(QNetworkInformation::Reachability, reachability);
        QFETCH(bool, usable);
        QCOMPARE(LinuxNetworkStatus::isUsable(reachability), usable);
    }
};

VELMORA_TEST_GUILESS_MAIN(TestNetworkStatus)
#include "tst_networkstatus.moc"
