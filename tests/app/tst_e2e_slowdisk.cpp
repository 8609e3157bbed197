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
#include <support/PrivateDisplay.h>
#include <support/PrivateSessionBus.h>
#include <support/PrivateWindowManager.h>
#include <support/StallingFileSystem.h>
#include <support/TestHome.h>
#include <support/VelmoraProcesses.h>
#include <support/VelmoraSettings.h>
#include "PrivatePrefix.h"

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
    QString run(const QString &program, const QStringList &arguments) const;
    QString windowOf(qint64 pid, const QString &title) const;
    void type(const QString &window, const QStringList &keys) const;

    velmora::test::PrivateDisplay m_display;
    velmora::test::PrivateSessionBus m_bus;
    velmora::test::PrivateWindowManager m_windowManager;
    // A tray host: with the tray icon, Velmora stays when the Editor closes.
    velmora::test::FakeTrayWatcher m_watcher;
    FakeNotifications m_notifications;
    std::unique_ptr<velmora::test::SupportedPrefix> m_prefix;
    QString m_velmora;
    QString m_currentHome;
};

void TestE2eSlowDisk::initTestCase()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        QSKIP("Xvfb is not installed");
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty())
        QSKIP("openbox is not installed");
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        QSKIP("dbus-daemon is not installed");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed");
    if (const QString why = velmora::test::StallingFileSystem::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    if (!velmora::test::velmoraIsBuilt(TestHome::buildDir()))
        QSKIP("velmora is not built");
    // The Editor must open without first asking to be moved.
    m_prefix = std::make_unique<velmora::test::SupportedPrefix>(TestHome::buildDir());
    if (!m_prefix->isValid())
        QSKIP(qPrintable(m_prefix->skipReason()));
    m_velmora = m_prefix->prefix() + QStringLiteral("/bin/velmora");

    const QString busError = m_bus.start();
    QVERIFY2(busError.isEmpty(), qPrintable(busError));
    const QString displayError = m_display.start(xvfb);
    QVERIFY2(displayError.isEmpty(), qPrintable(displayError));
    QVERIFY2(m_windowManager.start(openbox, m_display.name(), kWaitMs), "openbox does not manage the display");
    QDBusConnection bus = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("e2e-slowdisk"));
    QVERIFY(bus.isConnected());
    QVERIFY(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &m_watcher, QDBusConnection::ExportAllContents));
    QVERIFY(bus.registerService(velmora::test::FakeTrayWatcher::service));
    QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &m_notifications,
                               QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(FakeNotifications::service));
}

void TestE2eSlowDisk::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("e2e-slowdisk"));
    m_windowManager.stop();
    m_display.stop();
    m_bus.stop();
    m_prefix.reset();
}

void TestE2eSlowDisk::cleanup()
{
    if (QTest::currentTestFailed())
        velmora::test::printVelmoraOutput(m_currentHome);
}

QString TestE2eSlowDisk::run(const QString &program, const QStringList &arguments) const
{
    return m_display.run(program, arguments, kWaitMs);
}

QString TestE2eSlowDisk::windowOf(qint64 pid, const QString &title) const
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                           QString::number(pid), QStringLiteral("--name"),
                                           QLatin1Char('^') + title + QLatin1Char('$')})
        .trimmed()
        .section(QLatin1Char('\n'), 0, 0);
}

void TestE2eSlowDisk::type(const QString &window, const QStringList &keys) const
{
    run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    run(QStringLiteral("xdotool"), QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("300")} + keys);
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
    QProcessEnvironment env = velmora::test::velmoraEnvironment(home, m_display.name(), m_bus.address());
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
    QTRY_VERIFY2_WITH_TIMEOUT(!(editor = windowOf(pid, QStringLiteral("Editor"))).isEmpty(),
                              qPrintable(m_display.describeWindowsOf(pid)), kWaitMs);

    // The disk stops answering to writes of the sets file.
    {
        QFile held(gate);
        QVERIFY(held.open(QIODevice::WriteOnly));
        held.write("velmora-sets.json.??????");
    }
    // The rename begins (each key renames the set); its write hangs.
    type(editor, {QStringLiteral("F2"), QStringLiteral("N"), QStringLiteral("e"), QStringLiteral("w")});
    const auto writesUnderWay = [&behindSets] {
        const QFileInfo sets(behindSets);
        return QDir(sets.absolutePath()).entryList({sets.fileName() + QStringLiteral(".??????")}, QDir::Files).size();
    };
    QTRY_VERIFY_WITH_TIMEOUT(writesUnderWay() == 1, kWaitMs);
    // The rest of the name, and the Editor closed: the close waits for the
    // write its bound, then gives up.
    type(editor, {QStringLiteral("N"), QStringLiteral("a"), QStringLiteral("m"), QStringLiteral("e"),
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
    QTRY_VERIFY_WITH_TIMEOUT(windowOf(pid, QStringLiteral("Editor")).isEmpty(), kWaitMs);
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
