#include <app/SingleInstance.h>
#include <support/TestHome.h>

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

// Without a session bus, a lock file keeps a second Velmora from editing the
// same sets at the same time.
class TestSingleInstance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Before anything asks for the bus: this process has none.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(velmora::test::TestHome::path() + QStringLiteral("/run")));
        QDir().mkpath(velmora::test::TestHome::path() + QStringLiteral("/run"));
    }

    void aLockFileStandsInForTheBus()
    {
        QCOMPARE(SingleInstance::lockFilePath(), velmora::test::TestHome::path() + QStringLiteral("/run/velmora/instance.lock"));
        auto first = std::make_unique<SingleInstance>();
        QVERIFY(first->claim());
        QVERIFY(!first->heldByAnotherProcess());
        QVERIFY(QFileInfo::exists(SingleInstance::lockFilePath()));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(QFileInfo(SingleInstance::lockFilePath()).absolutePath()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);

        SingleInstance second;
        QVERIFY(!second.claim());
        QVERIFY(second.heldByAnotherProcess());

        // Once the first has gone, the next start is on its own again.
        first.reset();
        SingleInstance third;
        QVERIFY(third.claim());
    }

    void aLockLeftByAGoneProcessIsTakenOver()
    {
        // A lock file whose process no longer runs (a crash) does not block.
        QDir().mkpath(QFileInfo(SingleInstance::lockFilePath()).absolutePath());
        QFile stale(SingleInstance::lockFilePath());
        QVERIFY(stale.open(QIODevice::WriteOnly | QIODevice::Truncate));
        stale.write("2147483646\nvelmora\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        stale.close();
        SingleInstance instance;
        QVERIFY(instance.claim());
    }
};

VELMORA_TEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
