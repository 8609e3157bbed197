#include <support/PrivateSessionBus.h>
#include <support/TestHome.h>
#include <engine/VolumeManager.h>
#include <platform/fake/FakeVolumeMounter.h>
#include <platform/fake/VirtualClock.h>

#include <platform/GioVolumeMounter.h>
#include <platform/fake/FakeSecrets.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>

#include <QCoroTask>

using namespace std::chrono_literals;
using Outcome = std::optional<std::optional<MountError>>; // outer: finished yet

namespace {

QCoro::Task<> mountInto(VolumeManager *manager, QString address, Clock::Duration timeout, Outcome *outcome)
{
    *outcome = co_await manager->mount(address, timeout);
}

VolumeResult failed(VolumeResult::Kind kind, const QString &message = {})
{
    return VolumeResult::failed(kind, message);
}

} // namespace

class TestVolumeManager : public QObject
{
    Q_OBJECT
private:
    std::shared_ptr<FakeVolumeMounter> m_mounter;
    std::unique_ptr<VirtualClock> m_clock;
    std::unique_ptr<VolumeManager> m_manager;

    std::optional<MountError> mountNow(const QString &address)
    {
        return QCoro::waitFor(m_manager->mount(address, 5s));
    }

private Q_SLOTS:
    void init()
    {
        m_mounter = std::make_shared<FakeVolumeMounter>();
        m_clock = std::make_unique<VirtualClock>();
        m_manager = std::make_unique<VolumeManager>(m_mounter, m_clock.get());
    }
    void cleanup()
    {
        m_manager.reset();
        m_mounter.reset();
        m_clock.reset();
    }

    void itemPathBecomesOneMountArgument_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("mounted"); // empty: refused before any process
        QTest::newRow("address") << QStringLiteral("smb://host/share") << QStringLiteral("smb://host/share");
        QTest::newRow("scheme in capitals") << QStringLiteral("SMB://host/share") << QStringLiteral("smb://host/share");
        QTest::newRow("prefixed by a caller that matched case")
            << QStringLiteral("smb:SMB://host/share") << QStringLiteral("smb://host/share");
        QTest::newRow("mount table form") << QStringLiteral("//ann@host/share")
                                          << QStringLiteral("smb://ann@host/share");
        QTest::newRow("no host") << QStringLiteral("host/share") << QString();
        QTest::newRow("a file address") << QStringLiteral("file:///etc") << QString();
        QTest::newRow("a web address") << QStringLiteral("https://host/share") << QString();
        QTest::newRow("shell text stays data")
            << QStringLiteral("smb://host/a\"; rm -rf ~") << QStringLiteral("smb://host/a%22;%20rm%20-rf%20~");
    }
    void itemPathBecomesOneMountArgument()
    {
        QFETCH(QString, path);
        QFETCH(QString, mounted);
        const std::optional<MountError> error = mountNow(VolumeManager::mountAddress(path));
        if (mounted.isEmpty()) {
            QVERIFY(m_mounter->mountAddresses.isEmpty());
            QVERIFY(error);
            QCOMPARE(error->kind, MountError::Kind::LaunchFailed);
        } else {
            QCOMPARE(m_mounter->mountAddresses, QStringList{mounted});
            QCOMPARE(error, std::nullopt);
        }
    }

    void mountOutcomesBecomeMountErrors_data()
    {
        using K = VolumeResult::Kind;
        QTest::addColumn<VolumeResult>("result");
        QTest::addColumn<Outcome>("expected");
        QTest::addColumn<QString>("description");
        QTest::newRow("success") << VolumeResult::done() << Outcome(std::optional<MountError>()) << QString();
        QTest::newRow("no such share")
            << failed(K::NoSuchShare, QStringLiteral("Failed to mount Windows share: No such file or directory"))
            << Outcome(MountError{MountError::Kind::NoSuchShare,
                                  QStringLiteral("Failed to mount Windows share: No such file or directory")})
            << QStringLiteral("no such share");
        QTest::newRow("access denied") << failed(K::AccessDenied, QStringLiteral("Password dialog cancelled"))
                                       << Outcome(MountError{MountError::Kind::AccessDenied,
                                                             QStringLiteral("Password dialog cancelled")})
                                       << QStringLiteral("access denied");
        QTest::newRow("server unreachable")
            << failed(K::ServerUnreachable) << Outcome(MountError{MountError::Kind::ServerUnreachable, {}})
            << QStringLiteral("server unreachable");
        QTest::newRow("any other failure")
            << failed(K::Failed, QStringLiteral("odd")) << Outcome(MountError::executionError(QStringLiteral("odd")))
            << QStringLiteral("mount failed");
        QTest::newRow("given up by the mounter")
            << failed(K::TimedOut) << Outcome(MountError::timedOut())
            << QStringLiteral("timed out");
    }
    void mountOutcomesBecomeMountErrors()
    {
        QFETCH(VolumeResult, result);
        QFETCH(Outcome, expected);
        QFETCH(QString, description);
        m_mounter->mountResults = {result, result};
        QCOMPARE(mountNow(QStringLiteral("smb://host/share")), *expected);
        QCOMPARE(m_mounter->mountTimeouts, QList<std::chrono::milliseconds>{5000ms});
        // What the run logs: the case, never the system's text.
        const VolumeService::MountResult logged =
            QCoro::waitFor(m_manager->mountVolume(QStringLiteral("smb://host/share"), 5));
        QCOMPARE(logged.ok, !expected->has_value());
        QCOMPARE(logged.errorDescription, description);
    }

    void theCallerSeesOnlyTheGenericDescription()
    {
        m_mounter->mountResults = {failed(VolumeResult::Kind::Failed, QStringLiteral("smb://ann:secret@host/share/: refused"))};
        const VolumeService::MountResult result =
            QCoro::waitFor(m_manager->mountVolume(QStringLiteral("smb://ann:secret@host/share"), 5));
        QVERIFY(!result.ok);
        QCOMPARE(result.errorDescription, QStringLiteral("mount failed"));
        QVERIFY(QCoro::waitFor(m_manager->mountVolume(QStringLiteral("smb://host/share"), 5)).ok);
    }

    void aHangingMountTimesOutOnTheClock()
    {
        m_mounter->held = true;
        Outcome outcome;
        mountInto(m_manager.get(), QStringLiteral("smb://host/share"), 5s, &outcome);
        QCOMPARE(m_mounter->mountTimeouts, QList<std::chrono::milliseconds>{5000ms}); // the tool is stopped too

        m_clock->advance(4999ms);
        QVERIFY(!outcome);
        m_clock->advance(1ms);
        QTRY_VERIFY(outcome);
        QCOMPARE(*outcome, std::optional<MountError>(MountError::timedOut()));

        // The tool's late answer changes nothing.
        m_mounter->release(0);
        VirtualClock::settle();
        QCOMPARE(*outcome, std::optional<MountError>(MountError::timedOut()));
    }

    // The time-out bounds the server, never a person typing a password:
    // while the question is open the mount waits, and the time it was open
    // is given back.
    void aPasswordQuestionStopsTheTimeOut()
    {
        const QString address = QStringLiteral("smb://host/share");
        m_mounter->held = true;
        Outcome outcome;
        mountInto(m_manager.get(), address, 5s, &outcome);
        m_clock->advance(1s);
        m_mounter->asking.insert(address, {true, 0ms});
        // A minute of typing: no time-out.
        m_clock->advance(60s);
        QVERIFY(!outcome);
        m_mounter->asking.insert(address, {false, 61000ms});
        // The server's own 5 s, minus the second before the question, count
        // from the answer on.
        m_clock->advance(4s);
        VirtualClock::settle();
        QVERIFY(!outcome);
        m_mounter->release(0);
        QTRY_VERIFY(outcome);
        QCOMPARE(*outcome, std::optional<MountError>());
        QCOMPARE(m_clock->pendingCount(), 0);
    }

    void aServerThatStaysSilentAfterTheAnswerStillTimesOut()
    {
        const QString address = QStringLiteral("smb://host/share");
        m_mounter->held = true;
        Outcome outcome;
        mountInto(m_manager.get(), address, 5s, &outcome);
        m_mounter->asking.insert(address, {true, 0ms});
        m_clock->advance(30s);
        QVERIFY(!outcome);
        m_mounter->asking.insert(address, {false, 20000ms});
        m_clock->advance(30s);
        QTRY_VERIFY(outcome);
        QCOMPARE(*outcome, std::optional<MountError>(MountError::timedOut()));
        m_mounter->release(0);
        VirtualClock::settle();
    }

    void aMountThatEndsInTimeLeavesNoTimerBehind()
    {
        m_mounter->held = true;
        m_mounter->mountResults = {failed(VolumeResult::Kind::Failed, QStringLiteral("no"))};
        Outcome outcome;
        mountInto(m_manager.get(), QStringLiteral("smb://host/share"), 5s, &outcome);
        m_clock->advance(1s);
        QCOMPARE(m_clock->pendingCount(), 1);
        m_mounter->release(0);
        QTRY_VERIFY(outcome);
        QCOMPARE(*outcome, std::optional<MountError>(MountError::executionError(QStringLiteral("no"))));
        QCOMPARE(m_clock->pendingCount(), 0);
    }

    void mountedCheckUsesTheShareName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("mounted");
        QTest::newRow("share name") << QStringLiteral("Media") << true;
        QTest::newRow("other case") << QStringLiteral("MEDIA") << true;
        QTest::newRow("the item's address") << QStringLiteral("SMB://nas/Media/Films") << true;
        QTest::newRow("with a slash") << QStringLiteral("Media/") << true;
        QTest::newRow("decoded blank") << QStringLiteral("smb://nas/My%20Docs") << true;
        QTest::newRow("prefix of a share") << QStringLiteral("Med") << false;
        QTest::newRow("a single slash") << QStringLiteral("/") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void mountedCheckUsesTheShareName()
    {
        QFETCH(QString, name);
        QFETCH(bool, mounted);
        m_mounter->volumes = {{QStringLiteral("media"), QStringLiteral("smb://nas/media/")},
                              {QStringLiteral("my docs"), QStringLiteral("/mnt/docs")}};
        QCOMPARE(QCoro::waitFor(m_manager->isVolumeMounted(name)), mounted);
    }

    void anItemIsKnownByItsShareNotItsLabel()
    {
        LoginItem item;
        item.kind = LoginItemKind::Volume;
        item.name = QStringLiteral("Backup|office");
        item.path = QStringLiteral("SMB://nas/Media/Films");
        QCOMPARE(VolumeManager::volumeName(item), QStringLiteral("Media"));
        item.path = QStringLiteral("//ann@nas/Archive");
        QCOMPARE(VolumeManager::volumeName(item), QStringLiteral("Archive"));
        item.path = QStringLiteral("///");
        QCOMPARE(VolumeManager::volumeName(item), QString());
    }

    void anUnreadableSourceStillLetsTheOthersAnswer()
    {
        m_mounter->volumes = {{QStringLiteral("media"), QStringLiteral("smb://nas/media/")}};
        m_mounter->listingError = QStringLiteral("cannot read /proc/self/mountinfo");
        QVERIFY(QCoro::waitFor(m_manager->isVolumeMounted(QStringLiteral("media"))));
        QVERIFY(!QCoro::waitFor(m_manager->isVolumeMounted(QStringLiteral("other"))));
    }

    void unmountFindsTheShare()
    {
        m_mounter->volumes = {{QStringLiteral("Share"), QStringLiteral("/mnt/share")},
                              {QStringLiteral("Other"), QStringLiteral("/mnt/other")}};
        QCoro::waitFor(m_manager->unmountVolume(QStringLiteral("Share/")));
        QCOMPARE(m_mounter->unmounted,
                 (QList<MountedVolume>{{QStringLiteral("Share"), QStringLiteral("/mnt/share")}}));
    }

    void unmountGoesOnAfterAFailure()
    {
        m_mounter->volumes = {{QStringLiteral("share"), QStringLiteral("smb://a/share/")},
                              {QStringLiteral("Share"), QStringLiteral("/mnt/share")}};
        m_mounter->unmountResults = {failed(VolumeResult::Kind::Failed, QStringLiteral("busy"))};
        QCoro::waitFor(m_manager->unmountVolume(QStringLiteral("smb://a/share")));
        QCOMPARE(m_mounter->unmounted.size(), 2);
        QCOMPARE(m_mounter->volumes,
                 (QList<MountedVolume>{{QStringLiteral("share"), QStringLiteral("smb://a/share/")}}));
    }

    void aRealServerThatNeverAnswersTimesOut()
    {
        // A server that takes the connection and never says a word; real
        // GVfs, real clock.
        if (!QFile::exists(QStringLiteral("/usr/libexec/gvfsd-smb")))
            QSKIP("needs gvfs-backends (gvfsd-smb)");
        velmora::test::PrivateSessionBus bus;
        const QString why = bus.start();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        GioVolumeMounter::Options options;
        FakeSecretStore secrets;
        options.secrets = &secrets;
        options.useVolumeMonitor = false;
        auto mounter = std::make_shared<GioVolumeMounter>(options);
        MonotonicClock clock;
        VolumeManager manager(mounter, &clock);

        QElapsedTimer elapsed;
        elapsed.start();
        const std::optional<MountError> error = QCoro::waitFor(
            manager.mount(QStringLiteral("smb://127.0.0.1:%1/share").arg(silent.serverPort()), 500ms));
        QCOMPARE(error, std::optional<MountError>(MountError::timedOut()));
        QVERIFY2(elapsed.elapsed() < 30000, qPrintable(QString::number(elapsed.elapsed()))); // the server never answers
    }

    void unmountWithoutANameOrAMatchDoesNothing()
    {
        m_mounter->volumes = {{QStringLiteral("Share"), QStringLiteral("/mnt/share")}};
        QCoro::waitFor(m_manager->unmountVolume(QStringLiteral("/")));
        QCOMPARE(m_mounter->listings, 0);
        QCoro::waitFor(m_manager->unmountVolume(QStringLiteral("Missing")));
        QCOMPARE(m_mounter->listings, 1);
        QVERIFY(m_mounter->unmounted.isEmpty());
    }
};

VELMORA_TEST_GUILESS_MAIN(TestVolumeManager)
#include "tst_volumemanager.moc"
