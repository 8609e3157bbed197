// GIO's volume monitor starts off the GUI thread: the first listing waits for
// it without holding up the event loop, however slowly the GVfs volume
// monitors answer. A process of its own, as the monitor is made once per
// process, on a session bus where one volume monitor takes three seconds.
#include <platform/GioVolumeMounter.h>
#include <support/Heartbeat.h>
#include <support/PrivateSessionBus.h>
#include <support/TestHome.h>
#include <platform/fake/FakeSecrets.h>

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

using velmora::test::TestHome;

class TestVolumeMonitor : public QObject
{
    Q_OBJECT
private:
    velmora::test::PrivateSessionBus m_bus;

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(QStringLiteral("/usr/share/dbus-1/services/org.gtk.vfs.Daemon.service")))
            QSKIP("needs gvfs");
        // The disks' volume monitor of this session fails to start, after 3 s
        // (within the listing's 5 s bound, with room for a busy machine).
        const QString slow = TestHome::path() + QStringLiteral("/org.gtk.vfs.UDisks2VolumeMonitor.service");
        QFile file(slow);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[D-BUS Service]\nName=org.gtk.vfs.UDisks2VolumeMonitor\nExec=/bin/sh -c \"sleep 3; exit 1\"\n");
        file.close();
        const QString why = m_bus.start({QStringLiteral("org.gtk.vfs.Daemon"), QStringLiteral("org.gtk.vfs.Metadata")},
                                        {slow});
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    }
    void cleanupTestCase() { m_bus.stop(); }

    void theFirstListingLeavesTheEventLoopRunning()
    {
        FakeSecretStore secrets;
        GioVolumeMounter::Options options;
        options.secrets = &secrets;
        // A table of the test's own: whatever the machine has mounted plays no part.
        options.mountInfoPath = TestHome::fixture(QStringLiteral("mounts/mountinfo-smb.txt"));
        GioVolumeMounter mounter(options);
        int changes = 0;
        mounter.setChangeHandler([&changes] { ++changes; });

        QElapsedTimer elapsed;
        qint64 last = 0;
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setInterval(10);
        connect(&ticker, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, elapsed.elapsed() - last);
            last = elapsed.elapsed();
        });
        elapsed.start();
        ticker.start();
        const VolumeListing listing = QCoro::waitFor(mounter.listVolumes());
        const qint64 took = elapsed.elapsed();
        longestGap = std::max(longestGap, took - last);
        ticker.stop();

        QVERIFY2(listing.error.isEmpty(), qPrintable(listing.error));
        // The slow monitor held the listing up, not the event loop.
        QVERIFY2(took >= 2500, qPrintable(QString::number(took)));
        // Held up by the monitor, the loop would miss 3 s (a monitor that
        // takes a minute: tst_volumemonitorstart).
        QVERIFY2(longestGap < velmora::test::kTolerableGuiBlockMs, qPrintable(QString::number(longestGap)));
        // Once it is ready, listings no longer wait for it: the answer is
        // there before the event loop runs again.
        QCoro::Task<VolumeListing> again = mounter.listVolumes();
        QVERIFY(again.isReady());
        QVERIFY(QCoro::waitFor(std::move(again)).error.isEmpty());
        // What was listed before it was ready is read again.
        QTRY_VERIFY(changes > 0);
        mounter.setChangeHandler({});
    }
};

VELMORA_TEST_GUILESS_MAIN(TestVolumeMonitor)
#include "tst_volumemonitor.moc"
