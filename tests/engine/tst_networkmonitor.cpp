/*
 * Checks how a NetworkMonitor turns path updates, authorisation changes and Wi-Fi name reads into
 * its connected, Wi-Fi and name values. Tests with fakes build the monitor through makeMonitor,
 * push paths in with deliver, and steer the name and the status through raw pointers to fakes the
 * monitor has taken over. One test uses the real desktop layers instead and can assert only what
 * holds on any machine. makeMonitor has to come before deliver or any use of the fake pointers.
 */
#include <engine/NetworkMonitor.h>
#include <support/TestHome.h>
#include <platform/fake/FakeLocationAuthorization.h>
#include <platform/fake/FakeNetworkStatus.h>
#include <platform/fake/FakeWifiInfo.h>
#include <support/DesktopServices.h>

#include <QSignalSpy>

using Status = LocationAuthorization::Status;

class TestNetworkMonitor : public QObject
{
    Q_OBJECT
private:
    // These three point into objects handed to m_monitor; they must not be used once it has been
    // reset.
    FakeNetworkStatus *m_status = nullptr;
    FakeWifiInfo *m_wifi = nullptr;
    FakeLocationAuthorization *m_location = nullptr;
    std::unique_ptr<NetworkMonitor> m_monitor;

    void makeMonitor(Status status = Status::AuthorizedAlways)
    {
        auto networkStatus = std::make_unique<FakeNetworkStatus>();
        auto wifi = std::make_unique<FakeWifiInfo>();
        auto location = std::make_unique<FakeLocationAuthorization>(status);
        // The raw pointers are taken before the moves below, which leave the local unique_ptrs
        // null.
        m_status = networkStatus.get();
        m_wifi = wifi.get();
        m_location = location.get();
        m_monitor = std::make_unique<NetworkMonitor>(std::move(networkStatus), std::move(wifi), std::move(location));
    }

    // Path updates reach the monitor through the event loop.
    void deliver(bool satisfied, bool wifi)
    {
        // Waiting on this signal works even for a path without Wi-Fi, because the monitor emits it
        // for an update that leaves the value at false. The spy must exist before setPath, or an
        // early emission would be missed.
        QSignalSpy spy(m_monitor.get(), &NetworkMonitor::isWifiChanged);
        m_status->setPath(NetworkPath{satisfied, wifi});
        QVERIFY(spy.wait(30000));
        // Runs what is still queued after the signal, so that callers compare a settled state.
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    // Runs after every test function and data row, so no monitor carries over into the next one.
    void cleanup() { m_monitor.reset(); }

    void startsDisconnectedAndAsksForAuthorization()
    {
        makeMonitor();
        QCOMPARE(m_monitor->isConnected(), false);
        QCOMPARE(m_monitor->isWifi(), false);
        QCOMPARE(m_monitor->ssid(), std::nullopt);
        QVERIFY(m_status->started());
        QCOMPARE(m_location->requests(), 1);
    }

    void pathSetsConnectedAndWifi_data()
    {
        QTest::addColumn<bool>("satisfied");
        QTest::addColumn<bool>("wifi");
        QTest::newRow("wired only") << true << false;
        QTest::newRow("wifi with a route") << true << true;
        // Wi-Fi alone does not make the path usable.
        QTest::newRow("wifi up, no usable path") << false << true;
        QTest::newRow("offline") << false << false;
    }
    void pathSetsConnectedAndWifi()
    {
        QFETCH(bool, satisfied);
        QFETCH(bool, wifi);
        makeMonitor();
        m_wifi->setSsid(QStringLiteral("Home"));
        deliver(satisfied, wifi);
        QCOMPARE(m_monitor->isConnected(), satisfied);
        QCOMPARE(m_monitor->isWifi(), wifi);
        // The name depends on Wi-Fi alone, not on a usable path: the row false/true still expects
        // "Home".
        QCOMPARE(m_monitor->ssid(), wifi ? std::optional<QString>(QStringLiteral("Home")) : std::nullopt);
    }

    void everyUpdateIsAnnouncedButTheNameIsReadOnlyOnAWifiChange()
    {
        makeMonitor();
        m_wifi->setSsid(QStringLiteral("Home"));
        QSignalSpy connected(m_monitor.get(), &NetworkMonitor::isConnectedChanged);
        QSignalSpy wifi(m_monitor.get(), &NetworkMonitor::isWifiChanged);

        deliver(true, true);
        deliver(true, true);
        QCOMPARE(connected.count(), 2);
        QCOMPARE(wifi.count(), 2);
        // Two updates but one read: the first took Wi-Fi from false to true, the second left it at
        // true.
        QCOMPARE(m_wifi->calls(), 1);

        // Another network without Wi-Fi going away keeps the old name.
        m_wifi->setSsid(QStringLiteral("Cafe"));
        deliver(true, true);
        QCOMPARE(m_monitor->ssid(), std::optional<QString>(QStringLiteral("Home")));

        // An authorisation change reads it again.
        QSignalSpy ssid(m_monitor.get(), &NetworkMonitor::ssidChanged);
        // The status is the same as before, yet setting it triggers a read, and the new name is
        // there without a turn of the event loop.
        m_location->setStatus(Status::AuthorizedAlways);
        QCOMPARE(ssid.count(), 1);
        QCOMPARE(m_monitor->ssid(), std::optional<QString>(QStringLiteral("Cafe")));
        QCOMPARE(m_monitor->ssidText(), QStringLiteral("Cafe"));

        m_wifi->setSsid(std::nullopt);
        deliver(true, false);
        QCOMPARE(m_monitor->ssid(), std::nullopt);
        QCOMPARE(m_monitor->ssidText(), QString());
    }

    void noNameWithoutFullAuthorization_data()
    {
        QTest::addColumn<Status>("status");
        QTest::newRow("not determined") << Status::NotDetermined;
        QTest::newRow("restricted") << Status::Restricted;
        QTest::newRow("denied") << Status::Denied;
        QTest::newRow("when in use") << Status::AuthorizedWhenInUse;
    }
    void noNameWithoutFullAuthorization()
    {
        QFETCH(Status, status);
        makeMonitor(status);
        m_wifi->setSsid(QStringLiteral("Home"));
        deliver(true, true);
        QCOMPARE(m_monitor->ssid(), std::nullopt);
        // The name is not merely hidden: without full authorisation it is not even asked for.
        QCOMPARE(m_wifi->calls(), 0);

        // Losing the authorisation clears a name read before.
        m_location->setStatus(Status::AuthorizedAlways);
        QCOMPARE(m_monitor->ssid(), std::optional<QString>(QStringLiteral("Home")));
        m_location->setStatus(status);
        QCOMPARE(m_monitor->ssid(), std::nullopt);
    }

    void aLateOlderAnswerDoesNotReplaceANewerOne()
    {
        makeMonitor();
        // Held reads stay unanswered until release is called with their index, counted from 0 in
        // the order they were asked.
        m_wifi->setHeld(true);
        m_wifi->setSsid(QStringLiteral("Old"));
        deliver(true, true);           // read 0
        m_wifi->setSsid(QStringLiteral("New"));
        m_location->setStatus(Status::AuthorizedAlways); // read 1
        QCOMPARE(m_wifi->calls(), 2);

        // Created after both reads were asked, so it counts only the changes that the released
        // answers cause.
        QSignalSpy ssid(m_monitor.get(), &NetworkMonitor::ssidChanged);
        m_wifi->release(1);
        QTRY_COMPARE(ssid.count(), 1);
        QCOMPARE(m_monitor->ssid(), std::optional<QString>(QStringLiteral("New")));
        // The older read ends last. Had its answer been accepted, the count would reach 2 and the
        // name would go back to "Old".
        m_wifi->release(0);
        QCoreApplication::processEvents();
        QCOMPARE(ssid.count(), 1);
        QCOMPARE(m_monitor->ssid(), std::optional<QString>(QStringLiteral("New")));
    }

    void theLinuxLayersDeliverAFirstPath()
    {
        // Whatever this machine's network is, the first reading arrives and
        // a Wi-Fi name is only ever reported together with Wi-Fi.
        const std::unique_ptr<NetworkMonitor> monitor = velmora::test::DesktopServices::networkMonitor();
        QSignalSpy wifi(monitor.get(), &NetworkMonitor::isWifiChanged);
        QVERIFY(wifi.wait(5000));
        // Checked in one direction only: with Wi-Fi up the name may still be missing, for example
        // without authorisation.
        if (!monitor->isWifi())
            QCOMPARE(monitor->ssid(), std::nullopt);
    }

    void aReadStillRunningWhenTheMonitorGoesAwayIsHarmless()
    {
        makeMonitor();
        m_wifi->setHeld(true);
        deliver(true, true);
        // Makes sure a read really is pending; otherwise the reset below would prove nothing.
        QCOMPARE(m_wifi->calls(), 1);
        m_monitor.reset();
        QCoreApplication::processEvents();
    }
};

VELMORA_TEST_GUILESS_MAIN(TestNetworkMonitor)
#include "tst_networkmonitor.moc"
