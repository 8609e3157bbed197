// The real program with its settings folder on a disk that stops answering
// in the middle of a write of the sets (a home on NFS whose server has a
// hiccup): a FUSE file system of the test's own shows the folder and holds
// every write of the sets file until the test lets it go. The user renames
// a set while the write of the rename's beginning hangs, and closes the
// Editor; the close gives up waiting, and once the disk answers again the
// whole new name reaches the disk with no further edit, before SIGTERM.
// Velmora runs in a temporary home under its own Xvfb, window manager and
// session bus, with a tray, so that it stays when the Editor closes.

#include <core/JsonCoding.h>
#include <core/LoginModel.h>
#include <core/LoginsStore.h>
#include <core/SetsFiles.h>
#include <platform/Clock.h>
#include <platform/UserDefaults.h>
#include <support/StallingFileSystem.h>
#include <support/TestHome.h>
#include <support/VelmoraProcesses.h>
#include <support/VelmoraSettings.h>
#include "PrivateDesktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <memory>

using velmora::test::TestHome;

// Stands in for the desktop's notification server; keeps what it is asked
// to show.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    QStringList shown;

public Q_SLOTS:
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int)
    {
        shown.append(summary + QLatin1Char('\n') + body);
        return uint(shown.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

namespace {

// Generous: a loaded machine or a sanitized build takes seconds for what
// takes milliseconds otherwise. Each wait ends as soon as its thing happens.
constexpr int kWaitMs = 60000;

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList setNames(const QString &setsFile)
{
    QStringList names;
    if (const std::optional<QList<LoginSet>> sets = JsonCoding::decode<QList<LoginSet>>(contents(setsFile))) {
        for (const LoginSet &set : *sets)
            names.append(set.name);
    }
    return names;
}

} // namespace

class TestE2eSlowDisk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void anEditDuringAStuckWriteLandsOnceTheDiskAnswers_data();
    void anEditDuringAStuckWriteLandsOnceTheDiskAnswers();

private:

    velmora::test::PrivateDesktop m_desktop{{.windowManager = true, .waitMs = kWaitMs}};
    // A tray host: with the tray icon, Velmora stays when the Editor closes.
    velmora::test::FakeTrayWatcher m_watcher;
    FakeNotifications m_notifications;
    QString m_velmora;
    QString m_currentHome;
};

void TestE2eSlowDisk::initTestCase()
{
    if (const QString why = m_desktop.skipReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed");
    if (const QString why = velmora::test::StallingFileSystem::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    // The Editor must open without first asking to be moved.
    if (!m_desktop.makeSupportedPrefix())
        QSKIP(qPrintable(m_desktop.supportedPrefixSkipReason()));
    m_velmora = m_desktop.velmora();

    const QString error = m_desktop.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString trayError = m_desktop.offerTray(m_watcher, QStringLiteral("e2e-slowdisk"));
    QVERIFY2(trayError.isEmpty(), qPrintable(trayError));
    QDBusConnection bus = QDBusConnection::connectToBus(m_desktop.bus().address(), QStringLiteral("e2e-slowdisk"));
    QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &m_notifications,
                               QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(FakeNotifications::service));
}

void TestE2eSlowDisk::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("e2e-slowdisk"));
    m_desktop.stop();
}

void TestE2eSlowDisk::cleanup()
{
    if (QTest::currentTestFailed())
        velmora::test::printVelmoraOutput(m_currentHome);
}

void TestE2eSlowDisk::anEditDuringAStuckWriteLandsOnceTheDiskAnswers_data()
{
    QTest::addColumn<bool>("withTray");
    // Velmora stays in the tray: the rename lands once the disk answers.
    QTest::newRow("stays in the tray") << true;
    // The Editor was the last window: Velmora quits before the disk
    // answers; the sets go to the recovery file, and the user is told.
    QTest::newRow("quits with the Editor") << false;
}

void TestE2eSlowDisk::anEditDuringAStuckWriteLandsOnceTheDiskAnswers()
{
    QFETCH(bool, withTray);
    m_notifications.shown.clear();
    const QString home = velmora::test::makeVelmoraHome(QStringLiteral("slowdisk-%1").arg(withTray));
    m_currentHome = home;
    const QString behind = home + QStringLiteral("/.config");
    const QString behindSets = LoginsStore::setsFilePath(velmora::test::settingsFile(home));

    LoginSet set;
    set.name = QStringLiteral("Old");
    LoginItem item;
    item.kind = LoginItemKind::Folder;
    item.name = QStringLiteral("home");
    item.path = home;
    set.loginItems.append(item);
    {
        QFile file(behindSets);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(JsonCoding::encode(QList<LoginSet>{set}).value());
    }
    QVERIFY(velmora::test::writeSettings(home, {{QStringLiteral("_selectedSetIdx"), 1},
                                                {QStringLiteral("_hasSeenIntro"), true},
                                                {QStringLiteral("_showMenuBarExtra"), withTray}}));

    // The settings folder seen through the disk that may stop answering.
    velmora::test::StallingFileSystem disk;
    const QString gate = home + QStringLiteral("/gate");
    QVERIFY2(disk.mountHoldingFsync(behind, gate, QStringLiteral("slowdisk")), qPrintable(disk.why()));
    QProcessEnvironment env = velmora::test::velmoraEnvironment(home, m_desktop.display().name(), m_desktop.bus().address());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), disk.mountPoint());

    QProcess velmora;
    velmora::test::startWithOutput(velmora, m_velmora, env, home);
    QVERIFY(velmora.waitForStarted());
    auto guard = qScopeGuard([&velmora] {
        velmora.kill();
        velmora.waitForFinished();
    });
    const qint64 pid = velmora.processId();
    QString editor;
    QTRY_VERIFY2_WITH_TIMEOUT(!(editor = m_desktop.visibleWindowOf(pid, QStringLiteral("Editor"))).isEmpty(),
                              qPrintable(m_desktop.display().describeWindowsOf(pid)), kWaitMs);

    // The disk stops answering to writes of the sets file.
    {
        QFile held(gate);
        QVERIFY(held.open(QIODevice::WriteOnly));
        held.write("velmora-sets.json.??????");
    }
    // The rename begins (each key renames the set); its write hangs.
    m_desktop.type(editor, {QStringLiteral("F2"), QStringLiteral("N"), QStringLiteral("e"), QStringLiteral("w")});
    const auto writesUnderWay = [&behindSets] {
        const QFileInfo sets(behindSets);
        return QDir(sets.absolutePath()).entryList({sets.fileName() + QStringLiteral(".??????")}, QDir::Files).size();
    };
    QTRY_VERIFY_WITH_TIMEOUT(writesUnderWay() == 1, kWaitMs);
    // The rest of the name, and the Editor closed: the close waits for the
    // write its bound, then gives up.
    m_desktop.type(editor, {QStringLiteral("N"), QStringLiteral("a"), QStringLiteral("m"), QStringLiteral("e"),
                  QStringLiteral("Return"), QStringLiteral("ctrl+w")});
    QTRY_VERIFY2_WITH_TIMEOUT(velmora::test::velmoraLog(home).contains(QStringLiteral("the write under way has not ended")),
                              qPrintable(velmora::test::velmoraLog(home).right(3000)), kWaitMs);
    const QString recovery = SetsFiles::recoveryPath(behindSets);
    if (!withTray) {
        QVERIFY2(velmora.waitForFinished(kWaitMs), "still running after its last window closed");
        guard.dismiss();
        QCOMPARE(velmora.exitStatus(), QProcess::NormalExit);
        QCOMPARE(setNames(recovery), QStringList{QStringLiteral("NewName")});
        QTRY_COMPARE_WITH_TIMEOUT(m_notifications.shown.size(), 1, kWaitMs);
        QVERIFY2(m_notifications.shown.first().contains(disk.mountPoint() + QStringLiteral("/dovrekin/velmora-sets.recovery.json")),
                 qPrintable(m_notifications.shown.first()));
        // The next start continues from there.
        QVERIFY(QFile::remove(gate));
        disk.unmount();
        UserDefaults next(velmora::test::settingsFile(home));
        MonotonicClock clock;
        LoginsStore store(next, clock);
        QCOMPARE(store.loginSets().first().name, QStringLiteral("NewName"));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.visibleWindowOf(pid, QStringLiteral("Editor")).isEmpty(), kWaitMs);
    QCOMPARE(writesUnderWay(), 1);
    QCOMPARE(setNames(behindSets), QStringList{QStringLiteral("Old")});

    // The disk answers again: the whole name reaches it, with no further edit.
    QVERIFY(QFile::remove(gate));
    QTRY_COMPARE_WITH_TIMEOUT(setNames(behindSets), QStringList{QStringLiteral("NewName")}, kWaitMs);

    QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
    QVERIFY2(velmora.waitForFinished(kWaitMs), "still running after SIGTERM");
    guard.dismiss();
    QCOMPARE(velmora.exitStatus(), QProcess::NormalExit);
    QCOMPARE(velmora.exitCode(), 0);
    QCOMPARE(setNames(behindSets), QStringList{QStringLiteral("NewName")});
    QCOMPARE(writesUnderWay(), 0);
    QVERIFY(!QFileInfo::exists(recovery));
    QVERIFY(m_notifications.shown.isEmpty());
}

VELMORA_TEST_MAIN(TestE2eSlowDisk)
#include "tst_e2e_slowdisk.moc"
