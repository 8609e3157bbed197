// The real program started as users start it, with a settings file that
// would have stopped it: a time stamp whose value is a list nested deeper than
// any stack (Qt's reader decodes a date as any type), or a FIFO in the file's
// place (a blocking reader would wait for ever). Velmora starts, shows its
// window, quits on SIGTERM, and keeps the file as it was beside the new one.
// It runs in a temporary home under its own Xvfb and on a session bus of its
// own.

#include "PrivatePrefix.h"
#include <support/FifoFile.h>
#include <platform/UserDefaults.h>
#include <support/PrivateDisplay.h>
#include <support/PrivateSessionBus.h>
#include <support/TestHome.h>
#include <support/VelmoraProcesses.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/stat.h>

using velmora::test::TestHome;
using namespace std::chrono_literals;

namespace {

QByteArray bigEndian(quint32 value)
{
    return QByteArray(1, char(value >> 24)) + char(value >> 16) + char(value >> 8) + char(value);
}

// "@DateTime(...)" holding a list in a list in a list..., escaped as an INI
// value: decoding it recurses once per level.
QByteArray nestedListDate(int depth)
{
    const QByteArray level = bigEndian(QMetaType::QVariantList) + '\0' + bigEndian(1);
    QByteArray bytes;
    for (int i = 0; i < depth; ++i)
        bytes += level;
    bytes += bigEndian(QMetaType::Int) + '\0' + bigEndian(7);
    QByteArray text = "@DateTime(";
    for (const char c : std::as_const(bytes))
        text += "\\x" + QByteArray::number(quint8(c), 16);
    return text + ')';
}

} // namespace

class TestE2eSettingsFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void startsShowsItsWindowAndQuits_data();
    void startsShowsItsWindowAndQuits();
    void aLockThatIsNoFileIsToldInAWindow();

private:
    velmora::test::PrivateDisplay m_xvfb;
    velmora::test::PrivateSessionBus m_bus;
    QString m_velmora;
    QString m_currentHome;
};

void TestE2eSettingsFile::initTestCase()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        QSKIP("Xvfb is not installed");
    if (!velmora::test::velmoraIsBuilt(TestHome::buildDir()))
        QSKIP("velmora is not built");
    const QString prefix = TestHome::path() + QStringLiteral("/prefix");
    QVERIFY(velmora::test::makePrivatePrefix(TestHome::buildDir(), prefix));
    m_velmora = prefix + QStringLiteral("/bin/velmora");
    const QString busError = m_bus.start();
    if (!busError.isEmpty())
        QSKIP(qPrintable(busError));
    const QString displayError = m_xvfb.start(xvfb);
    QVERIFY2(displayError.isEmpty(), qPrintable(displayError));
}

void TestE2eSettingsFile::cleanupTestCase()
{
    m_xvfb.stop();
    m_bus.stop();
}

void TestE2eSettingsFile::cleanup()
{
    if (QTest::currentTestFailed())
        velmora::test::printVelmoraOutput(m_currentHome);
}

void TestE2eSettingsFile::startsShowsItsWindowAndQuits_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::newRow("a date nested deeper than the stack") << false;
    QTest::newRow("a FIFO at the settings file") << true;
}

void TestE2eSettingsFile::startsShowsItsWindowAndQuits()
{
    QFETCH(bool, fifo);
    const QString home =
        velmora::test::makeVelmoraHome(QStringLiteral("e2e-settings-%1").arg(fifo ? "fifo" : "date"));
    m_currentHome = home;
    const QString folder = home + QStringLiteral("/.config/dovrekin");
    const QString settings = velmora::test::settingsFile(home);

    QByteArray original;
    std::unique_ptr<velmora::test::FifoFile> pipe;
    if (fifo) {
        // A wrong reader is freed only after a minute.
        pipe = std::make_unique<velmora::test::FifoFile>(settings, 60s);
        QVERIFY(pipe->isMade());
    } else {
        original = "[General]\n_hasSeenIntro=true\n_loginDateKey=" + nestedListDate(200000) + "\n";
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(original), original.size());
    }

    QProcess velmora;
    velmora::test::startWithOutput(velmora, m_velmora,
                                   velmora::test::velmoraEnvironment(home, m_xvfb.name(), m_bus.address()), home);
    QVERIFY(velmora.waitForStarted());
    const qint64 pid = velmora.processId();
    auto guard = qScopeGuard([pid] { ::kill(pid_t(pid), SIGKILL); });

    QTRY_VERIFY_WITH_TIMEOUT(!m_xvfb.windowsOf(pid).isEmpty() || velmora.state() == QProcess::NotRunning, 30000);
    QVERIFY2(velmora.state() == QProcess::Running, "Velmora ended before it showed a window");
    // The log's rotation date reaches the settings file soon after the start.
    const auto holdsRotationDate = [&settings] {
        QFile file(settings);
        return QFileInfo(settings).isFile() && file.open(QIODevice::ReadOnly)
            && file.readAll().contains("_lastLogRotationDate=");
    };
    QTRY_VERIFY_WITH_TIMEOUT(holdsRotationDate(), 30000);

    QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
    QVERIFY2(velmora.waitForFinished(30000), "still running 30 s after SIGTERM");
    guard.dismiss();
    QCOMPARE(velmora.exitStatus(), QProcess::NormalExit);
    QCOMPARE(velmora.exitCode(), 0);

    // What was at the settings file's place is kept as it was, and the log
    // says where.
    const QStringList copies = QDir(folder).entryList({QStringLiteral("velmora.conf.damaged-*")}, QDir::AllEntries | QDir::System);
    QCOMPARE(copies.size(), 1);
    const QString copy = folder + QLatin1Char('/') + copies.first();
    if (fifo) {
        struct stat info {};
        QCOMPARE(::lstat(QFile::encodeName(copy).constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
    } else {
        QFile kept(copy);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QVERIFY(kept.readAll() == original);
    }
    QFile log(home + QStringLiteral("/.local/state/Velmora/velmora.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    QVERIFY2(text.contains(copy), qPrintable(text.right(3000)));
    if (fifo)
        QVERIFY2(text.contains(settings + QStringLiteral(" is a FIFO, not a regular file")), qPrintable(text.right(3000)));
    // The settings file is a regular file again, readable as settings; the
    // log's rotation date went into it through the program's one writer of
    // it. The log holds scripts' output: it is the user's alone.
    QVERIFY(QFileInfo(settings).isFile());
    const QDateTime rotated = UserDefaults(settings).value(QStringLiteral("_lastLogRotationDate")).toDateTime();
    QVERIFY2(rotated.isValid() && qAbs(rotated.secsTo(QDateTime::currentDateTime())) < 3600,
             qPrintable(rotated.toString(Qt::ISODate)));
    struct stat logInfo {};
    QCOMPARE(::stat(QFile::encodeName(log.fileName()).constData(), &logInfo), 0);
    QCOMPARE(logInfo.st_mode & 0777, mode_t(0600));
}

// A FIFO in the place of the settings file's lock: never opened, the
// settings not saved, and the user told so in a window of its own, once.
void TestE2eSettingsFile::aLockThatIsNoFileIsToldInAWindow()
{
    const QString home = velmora::test::makeVelmoraHome(QStringLiteral("e2e-settings-lock"));
    m_currentHome = home;
    const QString settings = velmora::test::settingsFile(home);
    const QString lock = UserDefaults::lockFilePath(settings);
    {
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\n_hasSeenIntro=true\n");
    }
    // A wrong opener is freed only after a minute.
    velmora::test::FifoFile pipe(lock, 60s);
    QVERIFY(pipe.isMade());

    QProcess velmora;
    velmora::test::startWithOutput(velmora, m_velmora,
                                   velmora::test::velmoraEnvironment(home, m_xvfb.name(), m_bus.address()), home);
    QVERIFY(velmora.waitForStarted());
    const qint64 pid = velmora.processId();
    auto guard = qScopeGuard([pid] { ::kill(pid_t(pid), SIGKILL); });

    // The log's rotation date is the first save after the start.
    QTRY_VERIFY2_WITH_TIMEOUT(m_xvfb.shows(pid, QStringLiteral("Settings File")), qPrintable(m_xvfb.describeWindowsOf(pid)),
                              30000);
    QCOMPARE(m_xvfb.windowsTitled(pid, QStringLiteral("Settings File")).size(), 1);

    QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
    QVERIFY2(velmora.waitForFinished(30000), "still running 30 s after SIGTERM");
    guard.dismiss();
    QCOMPARE(velmora.exitStatus(), QProcess::NormalExit);
    struct stat info {};
    QCOMPARE(::lstat(QFile::encodeName(lock).constData(), &info), 0);
    QVERIFY(S_ISFIFO(info.st_mode));
    const QString log = velmora::test::velmoraLog(home);
    QVERIFY2(log.contains(QStringLiteral("the lock %1 is a FIFO, not a regular file").arg(lock)), qPrintable(log.right(3000)));
}

VELMORA_TEST_MAIN(TestE2eSettingsFile)
#include "tst_e2e_settingsfile.moc"
