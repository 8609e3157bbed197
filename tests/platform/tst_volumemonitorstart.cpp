// The first listing of mounted volumes makes GIO's volume monitor, which
// asks every GVfs volume monitor over D-Bus. Here one of them never answers
// (its service starts a program that never takes its name), so making the
// monitor hangs until the bus gives up: the listing still comes within its
// bound, from the mount table, and the GUI thread never waits meanwhile.
// A process of its own: the monitor is made once a process.

#include <platform/GioVolumeMounter.h>
#include <support/Heartbeat.h>
#include <support/PrivateSessionBus.h>
#include <support/TestHome.h>

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

using velmora::test::TestHome;

class TestVolumeMonitorStart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(QStringLiteral("/usr/share/gvfs/remote-volume-monitors/udisks2.monitor")))
            QSKIP("GVfs's UDisks2 volume monitor is not installed");
        const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
        QVERIFY(!sleep.isEmpty());
        // Started on demand, it never takes the name it was started for.
        const QString service = TestHome::path() + QStringLiteral("/org.gtk.vfs.UDisks2VolumeMonitor.service");
        QFile file(service);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[D-BUS Service]\nName=org.gtk.vfs.UDisks2VolumeMonitor\nExec=%1 60\n")
                       .arg(sleep)
                       .toUtf8());
        file.close();
        const QString busError = m_bus.start({}, {service});
        if (!busError.isEmpty())
            QSKIP(qPrintable(busError));
    }

    void firstListingNeverHoldsTheGuiThread()
    {
        GioVolumeMounter::Options options;
        options.mountInfoPath = TestHome::fixture(QStringLiteral("mounts/mountinfo-smb.txt"));
        GioVolumeMounter mounter(options);

        velmora::test::Heartbeat heartbeat;
        heartbeat.start();
        QElapsedTimer clock;
        clock.start();
        std::optional<VolumeListing> listing;
        QCoro::connect(mounter.listVolumes(), this, [&](VolumeListing answer) { listing = answer; });
        QTRY_VERIFY_WITH_TIMEOUT(listing.has_value(), 30000);
        const qint64 took = clock.elapsed();
        heartbeat.stop();

        qInfo("longest GUI-thread block %lld ms; listed after %lld ms", heartbeat.longestGap(), took);
        // Made on this thread, the monitor would hold it for the minute the
        // bus takes to give up.
        QVERIFY2(heartbeat.longestGap() < velmora::test::kTolerableGuiBlockMs,
                 qPrintable(QString::number(heartbeat.longestGap())));
        // Within its bound (5 s), far below that minute, with what the mount
        // table knows and why it is all.
        QVERIFY2(took < 30000, qPrintable(QString::number(took)));
        QCOMPARE(listing->volumes.size(), 3);
        QCOMPARE(listing->volumes.first().location, QStringLiteral("/mnt/media"));
        QVERIFY2(listing->error.contains(QStringLiteral("did not start")), qPrintable(listing->error));
    }

private:
    velmora::test::PrivateSessionBus m_bus;
};

VELMORA_TEST_GUILESS_MAIN(TestVolumeMonitorStart)
#include "tst_volumemonitorstart.moc"
