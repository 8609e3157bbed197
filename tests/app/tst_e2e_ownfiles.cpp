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
#include <support/TestHome.h>
#include <support/VelmoraProcesses.h>
#include <support/VelmoraSettings.h>
#include "PrivateDesktop.h"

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
    velmora::test::PrivateDesktop m_desktop{{.waitMs = kWaitMs}};
    QString m_velmora;
    QString m_currentHome;
};

void TestE2eOwnFiles::initTestCase()
{
    if (const QString why = m_desktop.skipReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    // Where Velmora does not first ask to be moved; elsewhere that question
    // comes first, and the Editor is still there behind it.
    if (!m_desktop.makeSupportedPrefix())
        QVERIFY(m_desktop.makePlainPrefix());
    m_velmora = m_desktop.velmora();
    const QString error = m_desktop.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestE2eOwnFiles::cleanupTestCase()
{
    m_desktop.stop();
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
                                   velmora::test::velmoraEnvironment(home, m_desktop.display().name(), m_desktop.bus().address(), atLogin),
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
        QTRY_VERIFY2_WITH_TIMEOUT(contents(record).contains("ran"), qPrintable(m_desktop.display().describeWindowsOf(pid)), kWaitMs);
    } else if (atLogin) {
        // No set can be read: the run has nothing to start and ends.
        QVERIFY2(velmora.waitForFinished(kWaitMs), qPrintable(m_desktop.display().describeWindowsOf(pid)));
    } else {
        QTRY_VERIFY2_WITH_TIMEOUT(m_desktop.display().shows(pid, QStringLiteral("Editor")), qPrintable(m_desktop.display().describeWindowsOf(pid)), kWaitMs);
        // The Editor says which file it cannot read, in a box of its own
        // (behind the question to be moved where that comes first).
        if (!recoveryFifo && m_desktop.hasSupportedPrefix()) {
            QTRY_VERIFY2_WITH_TIMEOUT(m_desktop.display().shows(pid, QStringLiteral("Velmora")), qPrintable(m_desktop.display().describeWindowsOf(pid)),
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
