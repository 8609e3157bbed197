// The real program with FIFOs in place of its own files: the sets file or
// the recovery file beside it. Nobody ever writes to these FIFOs, so a
// Velmora that opened one for reading would wait for ever, its windows
// frozen and deaf to SIGTERM. Velmora must start (the Editor, or the login
// run that starts the set's items), say which file it refused, leave the
// FIFO as it is, and quit on SIGTERM. Velmora runs in a temporary home under
// its own Xvfb and on a session bus of its own.

#include <core/JsonCoding.h>
#include <core/LoginModel.h>
#include <core/LoginsStore.h>
#include <core/SetsFiles.h>
#include <platform/UserDefaults.h>
#include <support/PrivateDisplay.h>
#include <support/PrivateSessionBus.h>
#include <support/TestHome.h>
#include <support/VelmoraProcesses.h>
#include <support/VelmoraSettings.h>
#include "PrivatePrefix.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/stat.h>

using velmora::test::TestHome;

namespace {

// Generous: a loaded machine or a sanitized build takes seconds for what
// takes milliseconds otherwise. Each wait ends as soon as its thing happens.
constexpr int kWaitMs = 60000;

bool isFifo(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestE2eOwnFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void startsBesideAFifoAndQuitsOnSigterm_data();
    void startsBesideAFifoAndQuitsOnSigterm();

private:
    velmora::test::PrivateDisplay m_display;
    velmora::test::PrivateSessionBus m_bus;
    std::unique_ptr<velmora::test::SupportedPrefix> m_prefix;
    QString m_velmora;
    QString m_currentHome;
};

void TestE2eOwnFiles::initTestCase()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        QSKIP("Xvfb is needed");
    if (!velmora::test::velmoraIsBuilt(TestHome::buildDir()))
        QSKIP("velmora is not built");
    // Where Velmora does not first ask to be moved; elsewhere that question
    // comes first, and the Editor is still there behind it.
    m_prefix = std::make_unique<velmora::test::SupportedPrefix>(TestHome::buildDir());
    if (m_prefix->isValid()) {
        m_velmora = m_prefix->prefix() + QStringLiteral("/bin/velmora");
    } else {
        const QString prefix = TestHome::path() + QStringLiteral("/prefix");
        QVERIFY(velmora::test::makePrivatePrefix(TestHome::buildDir(), prefix));
        m_velmora = prefix + QStringLiteral("/bin/velmora");
    }
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        QSKIP("dbus-daemon is not installed");
    const QString busError = m_bus.start();
    QVERIFY2(busError.isEmpty(), qPrintable(busError));
    const QString displayError = m_display.start(xvfb);
    QVERIFY2(displayError.isEmpty(), qPrintable(displayError));
}

void TestE2eOwnFiles::cleanupTestCase()
{
    m_bus.stop();
    m_display.stop();
    m_prefix.reset();
}

void TestE2eOwnFiles::cleanup()
{
    if (QTest::currentTestFailed())
        velmora::test::printVelmoraOutput(m_currentHome);
}

void TestE2eOwnFiles::startsBesideAFifoAndQuitsOnSigterm_data()
{
    QTest::addColumn<bool>("recoveryFifo");
    QTest::addColumn<bool>("atLogin");
    QTest::newRow("Editor, sets file a FIFO") << false << false;
    QTest::newRow("Editor, recovery file a FIFO") << true << false;
    QTest::newRow("login run, sets file a FIFO") << false << true;
    QTest::newRow("login run, recovery file a FIFO") << true << true;
}

void TestE2eOwnFiles::startsBesideAFifoAndQuitsOnSigterm()
{
    QFETCH(bool, recoveryFifo);
    QFETCH(bool, atLogin);
    const QString home = velmora::test::makeVelmoraHome(QStringLiteral("ownfiles-%1-%2").arg(recoveryFifo).arg(atLogin));
    m_currentHome = home;
    const QString record = home + QStringLiteral("/record.txt");

    // A set whose one item, a script, tells the test it ran.
    const QString scriptPath = home + QStringLiteral("/ran.sh");
    QVERIFY(velmora::test::writeExecutable(scriptPath, QStringLiteral("#!/bin/sh\necho ran >> '%1'\n").arg(record).toUtf8()));
    LoginSet set;
    set.name = QStringLiteral("Kept");
    LoginItem item;
    item.kind = LoginItemKind::Script;
    item.name = QStringLiteral("ran");
    item.path = scriptPath;
    set.loginItems.append(item);

    const QString settingsFile = velmora::test::settingsFile(home);
    QVERIFY(velmora::test::writeSettings(home, {{QStringLiteral("_selectedSetIdx"), 1},
                                                {QStringLiteral("_initialDelay"), 1},
                                                {QStringLiteral("_loginSpeed"), 20},
                                                {QStringLiteral("_showMenuBarExtra"), false}}));
    const QString setsFile = LoginsStore::setsFilePath(settingsFile);
    const QString fifo = recoveryFifo ? SetsFiles::recoveryPath(setsFile) : setsFile;
    QByteArray storedSets;
    if (recoveryFifo) {
        storedSets = JsonCoding::encode(QList<LoginSet>{set}).value();
        QFile file(setsFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(storedSets);
    }
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    QProcess velmora;
    velmora::test::startWithOutput(velmora, m_velmora,
                                   velmora::test::velmoraEnvironment(home, m_display.name(), m_bus.address(), atLogin),
                                   home);
    QVERIFY(velmora.waitForStarted());
    auto guard = qScopeGuard([&velmora] {
        velmora.kill();
        velmora.waitForFinished();
    });
    const qint64 pid = velmora.processId();

    // Started: its window is on screen (a frozen window's thread would
    // never map it), or at login the set's item has run.
    if (atLogin && recoveryFifo) {
        QTRY_VERIFY2_WITH_TIMEOUT(contents(record).contains("ran"), qPrintable(m_display.describeWindowsOf(pid)), kWaitMs);
    } else if (atLogin) {
        // No set can be read: the run has nothing to start and ends.
        QVERIFY2(velmora.waitForFinished(kWaitMs), qPrintable(m_display.describeWindowsOf(pid)));
    } else {
        QTRY_VERIFY2_WITH_TIMEOUT(m_display.shows(pid, QStringLiteral("Editor")), qPrintable(m_display.describeWindowsOf(pid)), kWaitMs);
        // The Editor says which file it cannot read, in a box of its own
        // (behind the question to be moved where that comes first).
        if (!recoveryFifo && m_prefix->isValid()) {
            QTRY_VERIFY2_WITH_TIMEOUT(m_display.shows(pid, QStringLiteral("Velmora")), qPrintable(m_display.describeWindowsOf(pid)),
                                      kWaitMs);
        }
    }

    if (velmora.state() != QProcess::NotRunning) {
        QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
        QVERIFY2(velmora.waitForFinished(kWaitMs), "still running after SIGTERM");
    }
    guard.dismiss();
    QCOMPARE(velmora.exitStatus(), QProcess::NormalExit);
    QCOMPARE(velmora.exitCode(), 0);

    // The FIFO is still there, the sets file as the test wrote it, and the
    // log names the file that was refused.
    QVERIFY(isFifo(fifo));
    if (recoveryFifo)
        QCOMPARE(contents(setsFile), storedSets);
    const QString log = velmora::test::velmoraLog(home);
    QVERIFY2(log.contains(QStringLiteral("cannot read %1: it is a FIFO, not a regular file").arg(fifo)),
             qPrintable(log.right(3000)));
}

VELMORA_TEST_MAIN(TestE2eOwnFiles)
#include "tst_e2e_ownfiles.moc"
