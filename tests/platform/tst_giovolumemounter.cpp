#include "GioVolumeMounter.h"
#include "LinuxProcessRunner.h"
#include "TestHome.h"
#include "fake/FakeProcessRunner.h"

#include <QCoroTask>
#include <QFile>

using namespace std::chrono_literals;
using velmora::test::TestHome;

class TestGioVolumeMounter : public QObject
{
    Q_OBJECT
private:
    static GioVolumeMounter::Options fixtureOptions(const QString &mountInfo)
    {
        GioVolumeMounter::Options options;
        options.mountInfoPath = mountInfo;
        options.useVolumeMonitor = false;
        return options;
    }

private Q_SLOTS:
    void mountAndUnmountAreArgvLists()
    {
        FakeProcessRunner runner;
        GioVolumeMounter mounter(&runner, fixtureOptions(TestHome::fixture(QStringLiteral("mounts/mountinfo-smb.txt"))));

        const QString address = QStringLiteral("smb://host/a%22;b");
        QVERIFY(QCoro::waitFor(mounter.mount(address, 5000ms)).succeeded());
        QVERIFY(QCoro::waitFor(mounter.unmount(MountedVolume{QStringLiteral("media"), QStringLiteral("smb://nas/media/")}))
                    .succeeded());

        QCOMPARE(runner.requests.size(), 2);
        const ProcessRequest &mount = runner.requests.at(0);
        QCOMPARE(mount.program, QStringLiteral("gio"));
        QCOMPARE(mount.arguments, (QStringList{QStringLiteral("mount"), address}));
        QCOMPARE(mount.timeout, std::optional<std::chrono::milliseconds>(5000ms));
        QVERIFY(mount.standardInput.isEmpty()); // closed at once: gio cannot ask for a password
        QVERIFY(mount.mergeOutput);

        const ProcessRequest &unmount = runner.requests.at(1);
        QCOMPARE(unmount.program, QStringLiteral("gio"));
        QCOMPARE(unmount.arguments,
                 (QStringList{QStringLiteral("mount"), QStringLiteral("-u"), QStringLiteral("smb://nas/media/")}));
        QVERIFY(unmount.timeout.has_value());
        QVERIFY(unmount.standardInput.isEmpty());
    }

    void theToolGetsTheAddressAsOneArgumentAndNoInput()
    {
        // A stand-in for gio that reports what it was given and what its
        // standard input held, then fails like gio does.
        const QString tool = TestHome::path() + QStringLiteral("/fake-gio");
        QFile script(tool);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n"
                     "for a in \"$@\"; do printf 'arg<%s>\\n' \"$a\"; done\n"
                     "printf 'input<%s>\\n' \"$(cat)\"\n"
                     "exit 2\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        LinuxProcessRunner runner;
        GioVolumeMounter::Options options = fixtureOptions(QStringLiteral("/nonexistent"));
        options.gioProgram = tool;
        GioVolumeMounter mounter(&runner, options);

        const QString address = QStringLiteral("smb://host/x%22;$(touch%20pwned)");
        const ProcessResult result = QCoro::waitFor(mounter.mount(address, 10000ms));
        QCOMPARE(result.outcome, ProcessOutcome::Exited);
        QCOMPARE(result.exitCode, 2);
        QCOMPARE(result.outputText(),
                 QStringLiteral("arg<mount>\narg<") + address + QStringLiteral(">\ninput<>\n"));
        QVERIFY(!QFile::exists(TestHome::path() + QStringLiteral("/pwned")));
    }

    void smbSharesFromTheKernelMountTable()
    {
        GioVolumeMounter mounter(nullptr, fixtureOptions(TestHome::fixture(QStringLiteral("mounts/mountinfo-smb.txt"))));
        const VolumeListing listing = mounter.mountedVolumes();
        QCOMPARE(listing.error, QString());
        const QList<MountedVolume> expected{
            {QStringLiteral("Media"), QStringLiteral("/mnt/media")},
            {QStringLiteral("My Photos"), QStringLiteral("/mnt/My Photos")},
            {QStringLiteral("Projects"), QStringLiteral("/mnt/projects")},
        };
        QCOMPARE(listing.volumes, expected);
    }

    void anUnreadableMountTableIsReported()
    {
        GioVolumeMounter mounter(nullptr, fixtureOptions(TestHome::path() + QStringLiteral("/no-mountinfo")));
        const VolumeListing listing = mounter.mountedVolumes();
        QVERIFY(listing.volumes.isEmpty());
        QVERIFY(listing.error.contains(QStringLiteral("no-mountinfo")));
    }

    void smbSharesAmongGioMounts()
    {
        const QStringList roots{
            QStringLiteral("smb://nas/media/"),   QStringLiteral("file:///media/ann/USB"),
            QStringLiteral("sftp://ann@host/"),   QStringLiteral("smb://nas/"),
            QStringLiteral("smb://nas/my%20docs/"),
        };
        const QList<MountedVolume> expected{
            {QStringLiteral("media"), QStringLiteral("smb://nas/media/")},
            {QStringLiteral("my docs"), QStringLiteral("smb://nas/my%20docs/")},
        };
        QCOMPARE(GioVolumeMounter::volumesFromRootUris(roots), expected);
    }

    void theRealVolumeMonitorCanBeAsked()
    {
        // No SMB share exists here; the call must simply work.
        const QStringList roots = GioVolumeMounter::volumeMonitorRootUris();
        for (const QString &root : roots)
            QVERIFY(!root.isEmpty());
        GioVolumeMounter mounter;
        const VolumeListing listing = mounter.mountedVolumes();
        QCOMPARE(listing.error, QString());
    }
};

VELMORA_TEST_GUILESS_MAIN(TestGioVolumeMounter)
#include "tst_giovolumemounter.moc"
