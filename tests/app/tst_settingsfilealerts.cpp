#include <app/SettingsFileAlerts.h>
#include <platform/UserDefaults.h>
#include <platform/fake/FakeAlertPresenter.h>
#include <support/TestHome.h>

#include <QDir>
#include <QFile>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using velmora::test::TestHome;

// A settings save that fails is told on screen, once for each cause in a
// process: a lock that is no regular file, a lock another process holds.
class TestSettingsFileAlerts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachCauseIsToldOnce()
    {
        const QString folder = TestHome::path() + QStringLiteral("/settings-alerts");
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/velmora.conf");
        const QString lock = UserDefaults::lockFilePath(file);
        UserDefaults defaults(file);
        FakeAlertPresenter presenter;
        SettingsFileAlerts alerts(&defaults, &presenter);

        // A FIFO in the lock's place: never opened, the save refused.
        QFile::remove(lock);
        QCOMPARE(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);
        defaults.setValue(QStringLiteral("one"), 1);
        QVERIFY(!defaults.sync());
        QCOMPARE(presenter.shown.size(), 1);
        const AlertRequest told = presenter.shown.first();
        QCOMPARE(told.title, QStringLiteral("Your settings could not be saved"));
        QVERIFY2(told.message.contains(lock), qPrintable(told.message));
        QVERIFY2(told.message.contains(QStringLiteral("not a regular file")), qPrintable(told.message));
        QVERIFY(told.warning);

        // The same cause again, also as a folder there: not told again.
        QVERIFY(!defaults.sync());
        QVERIFY(QFile::remove(lock));
        QVERIFY(QDir().mkpath(lock));
        defaults.setValue(QStringLiteral("two"), 2);
        QVERIFY(!defaults.sync());
        QCOMPARE(presenter.shown.size(), 1);
        QVERIFY(QDir().rmdir(lock));

        // Another process holds the lock past the wait: a cause of its own.
        const int held = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(held >= 0);
        QCOMPARE(::flock(held, LOCK_EX), 0);
        QVERIFY(!defaults.sync());
        ::close(held);
        QCOMPARE(presenter.shown.size(), 2);
        QVERIFY2(presenter.shown.last().message.contains(QStringLiteral("another process has held the lock")),
                 qPrintable(presenter.shown.last().message));

        // Saved once the lock is free; nothing more to tell.
        QVERIFY(defaults.sync());
        QCOMPARE(presenter.shown.size(), 2);
    }
};

VELMORA_TEST_GUILESS_MAIN(TestSettingsFileAlerts)
#include "tst_settingsfilealerts.moc"
