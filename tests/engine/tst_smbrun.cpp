// A login run with volume items against a real Samba server on the loopback:
// the engine's retry rules over the in-process GIO mount.
#include "EngineTestSupport.h"
#include <support/SambaServer.h>
#include <engine/VolumeManager.h>
#include <platform/fake/FakeSecrets.h>

#include <engine/GlobalCounter.h>
#include <platform/GioVolumeMounter.h>
#include <platform/LinuxProcessRunner.h>

using namespace std::chrono_literals;
using velmora::test::CommandLineWatch;
using namespace enginetest;

class TestSmbRun : public QObject
{
    Q_OBJECT
private:
    velmora::test::SambaServer m_server;

private Q_SLOTS:
    void initTestCase()
    {
        const QString why = m_server.start();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    }
    void cleanupTestCase() { m_server.stop(); }

    void aRunMountsBothSharesAndTellsTheMissingOneApart()
    {
        CommandLineWatch watch(m_server.password.toUtf8());
        MonotonicClock monotonic;
        Clock *clock = &monotonic;
        LogCapture log(clock);

        FakeSecretStore secrets;
        secrets.entries.append({SmbShareKey{QStringLiteral("127.0.0.1"), m_server.port, QStringLiteral("secure"), {}},
                                SmbCredentials{m_server.user, {}, m_server.password}});
        GioVolumeMounter::Options options;
        options.secrets = &secrets;
        auto mounter = std::make_shared<GioVolumeMounter>(options);
        VolumeManager volumes(mounter, clock);
        FakeWorkspace workspace;
        UserDefaults defaults(velmora::test::TestHome::path() + QStringLiteral("/smbrun.conf"));
        GlobalCounter counter(clock);
        LinuxProcessRunner runner;
        ProcessManager::Dependencies deps;
        deps.clock = clock;
        deps.workspace = &workspace;
        deps.defaults = &defaults;
        deps.counter = &counter;
        deps.volumes = &volumes;
        deps.processRunner = &runner;
        deps.shellOutputDirectory = velmora::test::TestHome::path();
        ProcessManager manager(deps);

        // Names that are not their shares, as after a rename or an import.
        const LoginItem team = makeItem(LoginItemKind::Volume, QStringLiteral("Team files"), m_server.address(QStringLiteral("guest")));
        const LoginItem own = makeItem(LoginItemKind::Volume, QStringLiteral("My things"), m_server.address(QStringLiteral("secure")));
        const LoginItem gone = makeItem(LoginItemKind::Volume, QStringLiteral("Old share"), m_server.address(QStringLiteral("nosuchshare")));
        LoginSet set;
        set.name = QStringLiteral("Office");
        set.loginItems = {team, own, gone};

        QCoro::waitFor(manager.processItems(set, [] { return true; }));
        // Each chain's outcome, however long the machine takes for it (four
        // attempts at most, each bounded by its time-out).
        QTRY_VERIFY_WITH_TIMEOUT(!log.matching(QStringLiteral("Giving up mounting volume Old share")).isEmpty(), 60000);
        for (const QString &name : {QStringLiteral("Team files"), QStringLiteral("My things")}) {
            QTRY_VERIFY_WITH_TIMEOUT(!log.matching(QStringLiteral("Volume %1 mounted successfully").arg(name)).isEmpty()
                                         || !log.matching(QStringLiteral("Giving up mounting volume %1").arg(name)).isEmpty(),
                                     60000);
        }
        QVERIFY2(!log.matching(QStringLiteral("Volume My things mounted successfully")).isEmpty(),
                 qPrintable(log.texts().join(QLatin1Char('\n'))));
        QVERIFY(!log.matching(QStringLiteral("Volume Team files mounted successfully")).isEmpty());
        // Four attempts a second apart, each failing with its own reason, none
        // at the 5 s time-out.
        QCOMPARE(log.matching(QStringLiteral("Mount error for Old share: no such share")).size(), 4);
        QCOMPARE(log.matching(QStringLiteral("Mount error for Old share")).size(), 4);
        QVERIFY(log.matching(QStringLiteral("Mount error for Team files")).isEmpty());
        QVERIFY(log.matching(QStringLiteral("Mount error for My things")).isEmpty());
        QVERIFY(log.matching(QStringLiteral("not visible after mount command")).isEmpty());

        // The final check finds both mounted by their shares and leaves
        // them; only the missing share is tried again.
        QCoro::waitFor(manager.checkRunning());
        QVERIFY(log.matching(QStringLiteral("Try again to mount volume Team files")).isEmpty());
        QVERIFY(log.matching(QStringLiteral("Try again to mount volume My things")).isEmpty());
        QVERIFY(!log.matching(QStringLiteral("Try again to mount volume Old share")).isEmpty());

        // Stop-all unmounts them, found by their shares.
        QCoro::waitFor(manager.stop({team, own}));
        QTRY_VERIFY(!QCoro::waitFor(volumes.isVolumeMounted(QStringLiteral("guest"))));
        QTRY_VERIFY(!QCoro::waitFor(volumes.isVolumeMounted(QStringLiteral("secure"))));

        watch.finish();
        QVERIFY(watch.samples > 10);
        QCOMPARE(watch.leaks, QStringList());
        for (const QString &line : log.texts())
            QVERIFY2(!line.contains(m_server.password), qPrintable(line));
    }
};

VELMORA_TEST_GUILESS_MAIN(TestSmbRun)
#include "tst_smbrun.moc"
