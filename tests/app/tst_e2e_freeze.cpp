// The real program beside files that would hold it up: a document that is
// a FIFO, an application whose desktop entry names a FIFO as its Icon=, and
// items on a share whose look-ups stall (a FUSE file system of the test's
// own). At login (Brisvane starts Velmora) the run ends and the items after
// them start; in the Editor and during a run SIGTERM quits, also while
// workers are stuck in the stalled share and with work still waiting (a
// start 300 s later, the tidying of old settings 35 to 60 s after the start),
// which is ended, not left suspended: under the address sanitizer, the leak
// check at exit finds nothing (beside FIFOs; with threads stuck in the
// stalled share the check itself would wait for the share). Velmora runs in a temporary home under its
// own Xvfb and on a session bus of its own.

#include <support/VelmoraProcesses.h>
#include <support/VelmoraSettings.h>
#include <support/FifoFile.h>
#include <core/JsonCoding.h>
#include <core/LoginModel.h>
#include "PrivateDesktop.h"
#include <support/StallingFileSystem.h>
#include <support/TestHome.h>
#include <platform/UserDefaults.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <memory>
#include <vector>
#include <unistd.h>

using velmora::test::TestHome;
using namespace std::chrono_literals;

namespace {

// Gone, or a zombie whose threads have all ended (Velmora started by
// Brisvane is not the test's child: nobody here reaps it). A zombie with
// threads left is still running in the kernel: its quit is not over.
bool hasExited(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype end = text.lastIndexOf(')');
    if (end < 0 || end + 2 >= text.size() || text.at(end + 2) != 'Z')
        return false;
    return QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() <= 1;
}

// A document, an application and a folder on `share`.
QList<LoginItem> remoteItems(const velmora::test::StallingFileSystem &share)
{
    LoginItem remoteDocument;
    remoteDocument.kind = LoginItemKind::Document;
    remoteDocument.name = QStringLiteral("Remote report");
    remoteDocument.path = share.path(QStringLiteral("docs/report.txt"));
    LoginItem remoteApp;
    remoteApp.kind = LoginItemKind::Application;
    remoteApp.name = QStringLiteral("Remote tool");
    remoteApp.path = share.path(QStringLiteral("apps/tool.desktop"));
    LoginItem remoteFolder;
    remoteFolder.kind = LoginItemKind::Folder;
    remoteFolder.name = QStringLiteral("Remote projects");
    remoteFolder.path = share.path(QStringLiteral("projects"));
    return {remoteDocument, remoteApp, remoteFolder};
}

} // namespace

class TestE2eFreeze : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void loginRunEndsBesideFifos_data();
    void loginRunEndsBesideFifos();
    void signalQuitsWithWorkPending_data();
    void signalQuitsWithWorkPending();
    void signalSavesBesideItemsBehindALink_data();
    void signalSavesBesideItemsBehindALink();

private:
    struct Home
    {
        QString path;
        QString record;
        std::unique_ptr<velmora::test::FifoFile> document;
        std::unique_ptr<velmora::test::FifoFile> icon;
    };
    // A home whose selected set holds: a script recording "first", a FIFO
    // document, an application whose icon is a FIFO (recording "app"), the
    // items `extra`, a script recording "second", and with `keepAlive` a
    // script 300 s later that keeps the run going (past the slowest
    // machine's way to "second").
    void prepare(Home &home, const QString &name, const QList<LoginItem> &extra, bool keepAlive);
    LoginItem script(const Home &home, const QString &word, double delay = 0) const;
    // With `leakCheck`, the address sanitizer's leak check runs at exit.
    QProcessEnvironment environmentFor(const QString &home, bool leakCheck = false) const;
    QStringList recorded(const Home &home) const;
    pid_t startAtLogin(const Home &home, bool leakCheck = false);

    velmora::test::PrivateDesktop m_desktop{{.brisvane = true}};
    QString m_velmora;
    QString m_brisvane;
    QString m_currentHome;
};

void TestE2eFreeze::initTestCase()
{
    if (const QString why = m_desktop.skipReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY(m_desktop.makePlainPrefix());
    m_velmora = m_desktop.velmora();
    m_brisvane = m_desktop.brisvane();
    const QString busError = m_desktop.bus().start();
    if (!busError.isEmpty())
        QSKIP(qPrintable(busError));
    const QString displayError = m_desktop.startDisplay();
    QVERIFY2(displayError.isEmpty(), qPrintable(displayError));
}

void TestE2eFreeze::cleanupTestCase()
{
    m_desktop.stop();
}

void TestE2eFreeze::cleanup()
{
    if (QTest::currentTestFailed())
        velmora::test::printVelmoraOutput(m_currentHome);
}

QProcessEnvironment TestE2eFreeze::environmentFor(const QString &home, bool leakCheck) const
{
    QProcessEnvironment env = velmora::test::velmoraEnvironment(home, m_desktop.display().name(), m_desktop.bus().address());
    // Under the address sanitizer, work left suspended at quit is a leak that
    // fails the exit: checked whatever the suite's own settings.
    if (leakCheck)
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=1"));
    return env;
}

LoginItem TestE2eFreeze::script(const Home &home, const QString &word, double delay) const
{
    const QString path = home.path + QStringLiteral("/scripts/") + word + QStringLiteral(".sh");
    if (!velmora::test::writeExecutable(
            path, QStringLiteral("#!/bin/sh\nprintf '%s\\n' '%1' >> '%2'\n").arg(word, home.record).toUtf8()))
        qFatal("cannot write a script");
    LoginItem item;
    item.kind = LoginItemKind::Script;
    item.name = word;
    item.path = path;
    item.delay = delay;
    return item;
}

void TestE2eFreeze::prepare(Home &home, const QString &name, const QList<LoginItem> &extra, bool keepAlive)
{
    home.path = velmora::test::makeVelmoraHome(QStringLiteral("e2e-freeze-") + name);
    m_currentHome = home.path;
    QDir().mkpath(home.path + QStringLiteral("/scripts"));
    home.record = home.path + QStringLiteral("/record.txt");
    // The test's own writer frees a wrong reader only after a minute.
    home.document = std::make_unique<velmora::test::FifoFile>(home.path + QStringLiteral("/files/letter.txt"), 60s);
    home.icon = std::make_unique<velmora::test::FifoFile>(home.path + QStringLiteral("/icons/app.png"), 60s);
    QVERIFY(home.document->isMade() && home.icon->isMade());

    const QString entry = home.path + QStringLiteral("/.local/share/applications/fr.example.Pipe.desktop");
    QDir().mkpath(QFileInfo(entry).absolutePath());
    QFile entryFile(entry);
    QVERIFY(entryFile.open(QIODevice::WriteOnly));
    // Stays a while, so the run finds it running rather than waiting for it.
    entryFile.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Pipe\nIcon=%1\n"
                                   "Exec=/bin/sh -c \"echo app >> '%2'; exec sleep 20\"\n")
                        .arg(home.icon->path(), home.record)
                        .toUtf8());
    entryFile.close();

    LoginSet set;
    set.name = QStringLiteral("Frozen?");
    set.loginItems.append(script(home, QStringLiteral("first")));
    LoginItem document;
    document.kind = LoginItemKind::Document;
    document.name = QStringLiteral("Letter");
    document.path = home.document->path();
    set.loginItems.append(document);
    LoginItem app;
    app.kind = LoginItemKind::Application;
    app.name = QStringLiteral("Pipe");
    app.path = entry;
    set.loginItems.append(app);
    set.loginItems.append(extra);
    set.loginItems.append(script(home, QStringLiteral("second")));
    if (keepAlive)
        set.loginItems.append(script(home, QStringLiteral("late"), 300));

    const std::optional<QByteArray> bytes = JsonCoding::encode(QList<LoginSet>{set});
    QVERIFY(bytes.has_value());
    velmora::test::writeSettings(home.path, {{QStringLiteral("_setsKey"), *bytes},
                                             {QStringLiteral("_selectedSetIdx"), 1}, // counted from 1
                                             {QStringLiteral("_initialDelay"), 1},
                                             {QStringLiteral("_loginSpeed"), 20},
                                             {QStringLiteral("_showMenuBarExtra"), false},
                                             {QStringLiteral("_showShellOutputInEditor"), false}});
}

QStringList TestE2eFreeze::recorded(const Home &home) const
{
    QFile file(home.record);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

pid_t TestE2eFreeze::startAtLogin(const Home &home, bool leakCheck)
{
    return velmora::test::startAtLogin(m_brisvane, m_velmora, environmentFor(home.path, leakCheck), home.path, 10000,
                                       5000);
}

void TestE2eFreeze::loginRunEndsBesideFifos_data()
{
    QTest::addColumn<bool>("stalledShare");
    QTest::addColumn<int>("moreStalled"); // documents on the share besides the three items
    QTest::newRow("FIFOs") << false << 0;
    QTest::newRow("FIFOs and a stalled share") << true << 0;
    // More look-ups hanging in the share than there were workers in all.
    QTest::newRow("15 stalled look-ups") << true << 12;
    QTest::newRow("16 stalled look-ups") << true << 13;
    QTest::newRow("40 stalled look-ups") << true << 37;
}

void TestE2eFreeze::loginRunEndsBesideFifos()
{
    QFETCH(bool, stalledShare);
    QFETCH(int, moreStalled);
    velmora::test::StallingFileSystem share;
    QList<LoginItem> extra;
    if (stalledShare) {
        const QString reason = velmora::test::StallingFileSystem::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        QVERIFY2(share.mount(-1ms, QStringLiteral("e2e-run-%1").arg(moreStalled)), qPrintable(share.why()));
        extra = remoteItems(share);
        for (int i = 0; i < moreStalled; ++i) {
            LoginItem document;
            document.kind = LoginItemKind::Document;
            document.name = QStringLiteral("Remote letter %1").arg(i);
            document.path = share.path(QStringLiteral("docs/letter-%1.txt").arg(i));
            extra.append(document);
        }
    }
    Home home;
    prepare(home, stalledShare ? QStringLiteral("login-share-%1").arg(moreStalled) : QStringLiteral("login"), extra,
            false);
    const pid_t pid = startAtLogin(home);
    QVERIFY(pid > 0);
    auto guard = qScopeGuard([pid] { ::kill(pid, SIGKILL); });

    // The items after the FIFOs (and the share) start...
    QStringList lines;
    QTRY_VERIFY_WITH_TIMEOUT((lines = recorded(home)).contains(QStringLiteral("second")), 60000);
    QCOMPARE(lines.first(), QStringLiteral("first"));
    QVERIFY(lines.contains(QStringLiteral("app")));
    // ... and the run ends: Velmora quits on its own, workers stuck in the
    // share or not.
    QTRY_VERIFY_WITH_TIMEOUT(hasExited(pid), 30000);
    guard.dismiss();
    QFile log(home.path + QStringLiteral("/.local/state/Velmora/velmora.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    QVERIFY2(text.contains(home.document->path() + QStringLiteral(" is a FIFO, not a regular file; it is not opened")),
             qPrintable(text.right(3000)));
}

void TestE2eFreeze::signalQuitsWithWorkPending_data()
{
    QTest::addColumn<bool>("atLogin");
    QTest::addColumn<bool>("stalledShare");
    QTest::newRow("login run, FIFOs") << true << false;
    QTest::newRow("login run, FIFOs and a stalled share") << true << true;
    QTest::newRow("Editor, FIFOs") << false << false;
    QTest::newRow("Editor, FIFOs and a stalled share") << false << true;
}

void TestE2eFreeze::signalQuitsWithWorkPending()
{
    QFETCH(bool, atLogin);
    QFETCH(bool, stalledShare);
    velmora::test::StallingFileSystem share;
    QList<LoginItem> extra;
    if (stalledShare) {
        const QString reason = velmora::test::StallingFileSystem::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        // Look-ups that never end: workers stay stuck until the share goes.
        QVERIFY2(share.mount(-1ms, QStringLiteral("e2e")), qPrintable(share.why()));
        extra = remoteItems(share);
    }
    Home home;
    prepare(home, QStringLiteral("signal-%1-%2").arg(atLogin).arg(stalledShare), extra, true);

    // The leak check stops every thread at exit, and one stuck in a stalled
    // share stops only once the share answers: checked beside FIFOs alone.
    const bool leakCheck = !stalledShare;
    pid_t pid = 0;
    QProcess editor;
    if (atLogin) {
        pid = startAtLogin(home, leakCheck);
        QVERIFY(pid > 0);
        // The run has gone past the FIFOs (and the share): it now waits for
        // the late script.
        QTRY_VERIFY_WITH_TIMEOUT(recorded(home).contains(QStringLiteral("second")), 240000);
    } else {
        velmora::test::startWithOutput(editor, m_velmora, environmentFor(home.path, leakCheck), home.path);
        QVERIFY(editor.waitForStarted());
        pid = pid_t(editor.processId());
        // The Editor shows the set and asks about its files meanwhile.
        QTest::qWait(4000);
        QVERIFY(QFile::exists(QStringLiteral("/proc/%1").arg(pid)));
    }
    auto guard = qScopeGuard([pid] { ::kill(pid, SIGKILL); });

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(::kill(pid, SIGTERM), 0);
    const auto gone = [&] { return atLogin ? hasExited(pid) : editor.state() == QProcess::NotRunning; };
    // That it quits; how fast is no test's figure (it prints it).
    while (!gone() && clock.elapsed() < 30000)
        QTest::qWait(5);
    const qint64 took = clock.elapsed();
    QVERIFY2(gone(), "still running 30 s after SIGTERM");
    guard.dismiss();
    qInfo("quit %lld ms after SIGTERM", took);
    if (!atLogin) {
        QCOMPARE(editor.exitStatus(), QProcess::NormalExit);
        QCOMPARE(editor.exitCode(), 0);
    }
    QFile output(home.path + QStringLiteral("/output.txt"));
    QVERIFY(output.open(QIODevice::ReadOnly));
    const QString said = QString::fromUtf8(output.readAll());
    QVERIFY2(!said.contains(QStringLiteral("LeakSanitizer")), qPrintable(said.right(4000)));
}

// Items whose paths reach stalled shares through a link in the home
// (~/nas -> the share), as many as a share's workers and more, and one
// save due (the stored sets hold a web link's password, which the start
// drops and writes away). SIGTERM in the Editor or during the login run:
// the process ends, and the sets are on disk without the password. The
// items' look-ups and the sets' write must not share their workers.
void TestE2eFreeze::signalSavesBesideItemsBehindALink_data()
{
    QTest::addColumn<bool>("atLogin");
    QTest::addColumn<int>("shares");
    QTest::addColumn<int>("itemsEach");
    QTest::newRow("Editor, 7 items") << false << 1 << 7;
    QTest::newRow("Editor, 8 items") << false << 1 << 8;
    QTest::newRow("Editor, 20 items") << false << 1 << 20;
    QTest::newRow("Editor, 8 shares of 8 items") << false << 8 << 8;
    QTest::newRow("login run, 8 items") << true << 1 << 8;
    QTest::newRow("login run, 20 items") << true << 1 << 20;
}

void TestE2eFreeze::signalSavesBesideItemsBehindALink()
{
    QFETCH(bool, atLogin);
    QFETCH(int, shares);
    QFETCH(int, itemsEach);
    const QString reason = velmora::test::StallingFileSystem::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
    const QString name = QStringLiteral("link-%1-%2-%3").arg(atLogin).arg(shares).arg(itemsEach);
    const QString home = velmora::test::makeVelmoraHome(QStringLiteral("e2e-freeze-") + name);
    m_currentHome = home;
    std::vector<std::unique_ptr<velmora::test::StallingFileSystem>> mounted;
    LoginSet set;
    set.id = QUuid::createUuid();
    set.name = QStringLiteral("Behind a link");
    for (int s = 0; s < shares; ++s) {
        auto share = std::make_unique<velmora::test::StallingFileSystem>();
        QVERIFY2(share->mount(-1ms, QStringLiteral("%1-%2").arg(name).arg(s)), qPrintable(share->why()));
        const QString link = home + (s == 0 ? QStringLiteral("/nas") : QStringLiteral("/nas%1").arg(s));
        QVERIFY(QFile::link(share->mountPoint(), link));
        for (int i = 0; i < itemsEach; ++i) {
            LoginItem document;
            document.id = QUuid::createUuid();
            document.kind = LoginItemKind::Document;
            document.name = QStringLiteral("Letter %1-%2").arg(s).arg(i);
            document.path = link + QStringLiteral("/docs/letter-%1.txt").arg(i);
            set.loginItems.append(document);
        }
        mounted.push_back(std::move(share));
    }
    LoginItem page;
    page.id = QUuid::createUuid();
    page.kind = LoginItemKind::Url;
    page.name = QStringLiteral("Intranet");
    page.path = QStringLiteral("https://ann:hunter2@intranet.example/start");
    page.skip = true; // no browser opens it at login
    set.loginItems.append(page);
    // Stored by an earlier version with the password: the Editor writes the
    // sets again without it, a moment later, on a worker; a login writes
    // nothing.
    const std::optional<QByteArray> bytes = JsonCoding::encode(QList<LoginSet>{set});
    QVERIFY(bytes.has_value());
    const QString setsFile = QFileInfo(velmora::test::settingsFile(home)).absolutePath()
        + QStringLiteral("/velmora-sets.json");
    {
        QFile file(setsFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(*bytes), bytes->size());
    }
    QVERIFY(velmora::test::writeSettings(home, {{QStringLiteral("_selectedSetIdx"), 1},
                                                {QStringLiteral("_initialDelay"), 1},
                                                {QStringLiteral("_loginSpeed"), 20},
                                                {QStringLiteral("_showMenuBarExtra"), false},
                                                {QStringLiteral("_showShellOutputInEditor"), false}}));

    pid_t pid = 0;
    QProcess editor;
    if (atLogin) {
        pid = velmora::test::startAtLogin(m_brisvane, m_velmora, environmentFor(home), home, 10000, 5000);
        QVERIFY(pid > 0);
    } else {
        velmora::test::startWithOutput(editor, m_velmora, environmentFor(home), home);
        QVERIFY(editor.waitForStarted());
        pid = pid_t(editor.processId());
    }
    auto guard = qScopeGuard([pid] { ::kill(pid, SIGKILL); });
    // The items are being looked up, and the save has fallen due.
    QTest::qWait(5000);
    QVERIFY2(QFile::exists(QStringLiteral("/proc/%1").arg(pid)), "Velmora ended before the signal");

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(::kill(pid, SIGTERM), 0);
    const auto gone = [&] { return atLogin ? hasExited(pid) : editor.state() == QProcess::NotRunning; };
    while (!gone() && clock.elapsed() < 30000)
        QTest::qWait(5);
    QVERIFY2(gone(), "still running 30 s after SIGTERM");
    guard.dismiss();
    qInfo("quit %lld ms after SIGTERM", clock.elapsed());

    // The sets are on disk: as they were after a login, which writes no
    // sets; without the password after the Editor's save.
    QFile file(setsFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    if (atLogin)
        QCOMPARE(stored, *bytes);
    else
        QVERIFY2(!stored.contains("hunter2"), stored.left(2000).constData());
    const std::optional<QList<LoginSet>> sets = JsonCoding::decode<QList<LoginSet>>(stored);
    QVERIFY(sets.has_value());
    QCOMPARE(sets->size(), 1);
    QCOMPARE(sets->first().loginItems.size(), set.loginItems.size());
    QCOMPARE(sets->first().loginItems.last().kind, LoginItemKind::Url);
    QVERIFY(sets->first().loginItems.last().path.contains(QStringLiteral("intranet.example/start")));
}

VELMORA_TEST_MAIN(TestE2eFreeze)
#include "tst_e2e_freeze.moc"
