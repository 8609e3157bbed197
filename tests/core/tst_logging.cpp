#include <support/TestHome.h>
#include <core/Settings.h>

#include <core/AppInfo.h>
#include <platform/Journal.h>
#include <core/Log.h>
#include <core/LogManager.h>
#include <platform/UserDefaults.h>
#include <platform/XdgAutostartEntries.h>
#include <platform/XdgPaths.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QTemporaryDir>

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>

#include <algorithm>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// Collects journal entries instead of sending them to journald.
class JournalCapture
{
public:
    JournalCapture()
    {
        Journal::setSink([this](const JournalEntry &entry) {
            QMutexLocker lock(&m_mutex);
            m_entries.append(entry);
        });
    }
    ~JournalCapture() { Journal::setSink({}); }

    QList<JournalEntry> entries()
    {
        QMutexLocker lock(&m_mutex);
        return m_entries;
    }
    QStringList messages()
    {
        QStringList texts;
        for (const JournalEntry &entry : entries())
            texts << entry.message;
        return texts;
    }
    bool has(const QString &message) { return messages().contains(message); }

private:
    QMutex m_mutex;
    QList<JournalEntry> m_entries;
};

QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

template<typename T>
bool waitFor(QFuture<T> future)
{
    return QTest::qWaitFor([&] { return future.isFinished(); }, 5000);
}

void writeFile(const QString &path, qint64 size = 0)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write(QByteArray(size, 'x')) == size);
}

} // namespace

class TestLogging : public QObject
{
    Q_OBJECT

private:
    LogManager::Settings settingsIn(const QString &folder)
    {
        LogManager::Settings settings;
        settings.logDirectory = folder + QStringLiteral("/logs");
        settings.appName = QStringLiteral("Velmora");
        settings.rotatedPrefix = QStringLiteral("Velmora");
        return settings;
    }

    // Configures with a rotation an hour ago (no rotation by time).
    static bool configureRecent(LogManager &manager)
    {
        return waitFor(manager.configure(QString(), {}, QDateTime::currentDateTime().addSecs(-3600)));
    }

    QStringList rotatedFiles(const QString &folder)
    {
        return QDir(folder).entryList({QStringLiteral("Velmora-*.log")}, QDir::Files, QDir::Name);
    }

private Q_SLOTS:
    // Runs first: the shared manager is not configured yet.
    void linesBeforeConfigureReachOnlyTheJournal()
    {
        JournalCapture journal;
        VLOG(Default, QStringLiteral("before the file is open"));
        QVERIFY(LogManager::shared().waitForIdle());
        QVERIFY(!QFile::exists(LogManager::shared().logFilePath()));
        QList<JournalEntry> entries = journal.entries();
        // The manager's own start-up message has no category.
        entries.removeIf([](const JournalEntry &entry) { return entry.category.isEmpty(); });
        QCOMPARE(entries.size(), 1);
        const JournalEntry &entry = entries.first();
        QCOMPARE(entry.identifier, QStringLiteral("fr.dovrekin.velmora"));
        QCOMPARE(entry.category, QStringLiteral("App"));
        QCOMPARE(entry.priority, 5);
        QVERIFY(entry.codeFile.endsWith(QLatin1String("tst_logging.cpp")));
        QCOMPARE(entry.codeFunction, QStringLiteral("linesBeforeConfigureReachOnlyTheJournal"));
        QCOMPARE(entry.message, QStringLiteral("[DEFAULT] tst_logging.linesBeforeConfigureReachOnlyTheJournal()[%1] "
                                               "before the file is open")
                                    .arg(entry.codeLine));
    }

    void sharedManagerWritesTheFileLogOnceConfigured()
    {
        const QString dataFolder = XdgPaths::dataHome() + QStringLiteral("/Velmora");
        writeFile(dataFolder + QStringLiteral("/velmora.log"), 10);
        writeFile(dataFolder + QStringLiteral("/Velmora-2024-01-02-03-04-05.log"), 10);

        LogManager &manager = LogManager::shared();
        QCOMPARE(manager.logDirectory(), XdgPaths::stateHome() + QStringLiteral("/Velmora"));
        QCOMPARE(manager.logFilePath(), manager.logDirectory() + QStringLiteral("/velmora.log"));

        const QFuture<QDateTime> configured = manager.configure(QStringLiteral("HEADER line 1\nHEADER line 2"), {}, {});
        QVERIFY(waitFor(configured));
        VLOG(Error, QStringLiteral("after configure"));
        QVERIFY(manager.waitForIdle());

        // First start: the new, empty file is not moved aside (no empty old
        // log beside it), and the day's clock starts now: the date comes
        // back to the caller, which keeps it. The log writes no settings.
        QVERIFY(rotatedFiles(manager.logDirectory()).isEmpty());
        QCOMPARE(configured.resultCount(), 1);
        QVERIFY(qAbs(configured.result().secsTo(QDateTime::currentDateTime())) < 60);
        QVERIFY(!QFile::exists(UserDefaults::standardFilePath()));

        // The obsolete folder, holding nothing but old logs, is gone and its
        // removal reported in the file.
        QVERIFY(!QFile::exists(dataFolder));

        const QStringList lines = readLines(manager.logFilePath());
        QVERIFY2(!lines.join(QLatin1Char('\n')).contains(QLatin1String("before the file is open")), qPrintable(lines.join('\n')));
        const QRegularExpression removed(QStringLiteral(
            R"(^\[\d\d:\d\d:\d\d\.\d\d\d\] \[INFO\] LogManager\.removeObsolete\(\)\[\d+\] Removed obsolete log files$)"));
        const qsizetype removedAt = lines.indexOf(removed);
        QVERIFY2(removedAt >= 0, qPrintable(lines.join('\n')));
        const qsizetype headerAt = lines.indexOf(QStringLiteral("HEADER line 1"));
        QVERIFY(headerAt > removedAt);
        QCOMPARE(lines.value(headerAt + 1), QStringLiteral("HEADER line 2"));
        const QRegularExpression after(QStringLiteral(
            R"(^\[\d\d:\d\d:\d\d\.\d\d\d\] ❌ \[ERROR\] tst_logging\.sharedManagerWritesTheFileLogOnceConfigured\(\)\[\d+\] after configure$)"));
        QVERIFY2(lines.indexOf(after) > headerAt, qPrintable(lines.join('\n')));
    }

    void formatting_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("levelText");
        QTest::addColumn<int>("rank");
        QTest::addColumn<int>("priority");
        QTest::newRow("debug") << 0 << "[DEBUG]" << 0 << 7;
        QTest::newRow("info") << 1 << "[INFO]" << 1 << 6;
        QTest::newRow("default") << 2 << "[DEFAULT]" << 2 << 5;
        QTest::newRow("error") << 3 << "\u274C [ERROR]" << 3 << 3;
        QTest::newRow("fault") << 4 << "\U0001F6A8 [FATAL]" << 4 << 2;
        QTest::newRow("other") << 9 << "\u2757 [UNKNOWN]" << 100 << 5;
    }

    void formatting()
    {
        QFETCH(int, level);
        QFETCH(QString, levelText);
        QFETCH(int, rank);
        QFETCH(int, priority);
        QCOMPARE(LogFormat::levelText(LogLevel(level)), levelText);
        QCOMPARE(LogFormat::rank(LogLevel(level)), rank);
        QCOMPARE(LogFormat::journalPriority(LogLevel(level)), priority);
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("name");
        QTest::newRow("path") << "/work/src/core/LoginsStore.cpp" << "LoginsStore";
        QTest::newRow("upper-case extension") << "src/Foo.CPP" << "Foo";
        QTest::newRow("header") << "src/Bar.h" << "Bar";
        QTest::newRow("no slash") << "Velmora.swift" << "Velmora";
        QTest::newRow("no extension") << "src/README" << "README";
        QTest::newRow("other extension kept") << "src/data.json" << "data.json";
    }

    void fileNames()
    {
        QFETCH(QString, file);
        QFETCH(QString, name);
        QCOMPARE(LogFormat::fileName(file.toUtf8().constData()), name);
    }

    // The log names the function a reader can find: never the "operator()"
    // of a lambda, whatever the compiler calls it.
    void functionNames_data()
    {
        QTest::addColumn<QString>("pretty");
        QTest::addColumn<QString>("name");
        QTest::newRow("bare") << "f" << "f";
        QTest::newRow("member") << "void AppShell::openEditor(bool)" << "openEditor";
        QTest::newRow("constructor") << "LoginsStore::LoginsStore(UserDefaults&)" << "LoginsStore";
        QTest::newRow("template return") << "QCoro::Task<QList<int> > Store::load(const QMap<int, int>&) const"
                                         << "load";
        QTest::newRow("gcc lambda") << "AppShell::networkMonitor()::<lambda()>" << "networkMonitor";
        QTest::newRow("gcc nested lambda")
            << "void Foo::bar(int)::<lambda(const QString&)>::<lambda()>" << "bar";
        QTest::newRow("gcc lambda in constructor")
            << "AppShell::AppShell(int)::<lambda(bool)>" << "AppShell";
        QTest::newRow("clang lambda")
            << "auto AppShell::networkMonitor()::(anonymous class)::operator()() const" << "networkMonitor";
        QTest::newRow("clang lambda at") << "auto Foo::bar()::(lambda at src/Foo.cpp:12:5)::operator()() const"
                                         << "bar";
        QTest::newRow("free function") << "int main(int, char**)" << "main";
        QTest::newRow("gcc anonymous namespace")
            << "void {anonymous}::logScriptResult(const ScriptResult&)" << "logScriptResult";
        QTest::newRow("clang anonymous namespace")
            << "void (anonymous namespace)::logScriptResult(const ScriptBridge::ScriptResult &)" << "logScriptResult";
        QTest::newRow("clang lambda in anonymous namespace")
            << "auto (anonymous namespace)::Status::start()::(anonymous class)::operator()() const" << "start";
        QTest::newRow("operator") << "QDebug operator<<(QDebug, const LoginItem&)" << "operator<<";
        QTest::newRow("call operator") << "bool Less::operator()(int, int) const" << "operator()";
    }

    void functionNames()
    {
        QFETCH(QString, pretty);
        QFETCH(QString, name);
        QCOMPARE(LogFormat::functionName(pretty.toUtf8().constData()), name);
    }

    // From a real lambda, as the compiler of this build names it.
    void aLambdaLogsItsFunction()
    {
        const auto lambda = [] { return LogFormat::functionText(__PRETTY_FUNCTION__); };
        QCOMPARE(lambda(), QStringLiteral("aLambdaLogsItsFunction()"));
    }

    void unknownLevelStillReachesTheFile()
    {
        QTemporaryDir dir;
        LogManager manager(settingsIn(dir.path()));
        QVERIFY(configureRecent(manager));
        manager.write(LogFormat::entryText(QStringLiteral("odd"), LogLevel(42), "x/Odd.cpp", "f", 3), true);
        QVERIFY(manager.waitForIdle());
        const QStringList lines = readLines(manager.logFilePath());
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().endsWith(QStringLiteral("] \u2757 [UNKNOWN] Odd.f()[3] odd")));
    }

    // The file opens on the manager's thread; a line handed over once
    // configure() has been called waits for it, one before is dropped.
    void aLineRightAfterConfigureReachesTheFile()
    {
        QTemporaryDir dir;
        LogManager manager(settingsIn(dir.path()));
        manager.write(QStringLiteral("before configure"), true);
        const QFuture<QDateTime> configured =
            manager.configure(QString(), {}, QDateTime::currentDateTime().addSecs(-3600));
        manager.write(QStringLiteral("right after configure"), true);
        QVERIFY(waitFor(configured));
        QVERIFY(manager.waitForIdle());
        const QStringList lines = readLines(manager.logFilePath());
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().endsWith(QLatin1String("] right after configure")), qPrintable(lines.first()));
    }

    void rotation_data()
    {
        QTest::addColumn<int>("hoursAgo");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("rotates");
        QTest::addColumn<QString>("message");
        QTest::newRow("young and small") << 23 << qint64(1048575) << false << QString();
        QTest::newRow("exactly 1 MiB") << 23 << qint64(1048576) << true
                                       << "Performing log rotation. Time-based: 0, Size-based: 1";
        QTest::newRow("a day old") << 25 << qint64(10) << true
                                   << "Performing log rotation. Time-based: 1, Size-based: 0";
    }

    void rotation()
    {
        QFETCH(int, hoursAgo);
        QFETCH(qint64, size);
        QFETCH(bool, rotates);
        QFETCH(QString, message);

        QTemporaryDir dir;
        const LogManager::Settings settings = settingsIn(dir.path());
        writeFile(settings.logDirectory + QStringLiteral("/velmora.log"), size);
        const QDateTime before = QDateTime::currentDateTime().addSecs(-3600 * hoursAgo);

        JournalCapture journal;
        LogManager manager(settings);
        const QFuture<QDateTime> configured = manager.configure(QString(), {}, before);
        QVERIFY(waitFor(configured));
        manager.write(QStringLiteral("new line"), false);
        QVERIFY(manager.waitForIdle());

        const QStringList rotated = rotatedFiles(settings.logDirectory);
        const QDateTime storedDate = configured.result();
        if (rotates) {
            QCOMPARE(rotated.size(), 1);
            QVERIFY(QRegularExpression(QStringLiteral(R"(^Velmora-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.log$)"))
                        .match(rotated.first())
                        .hasMatch());
            QCOMPARE(QFileInfo(settings.logDirectory + QLatin1Char('/') + rotated.first()).size(), size);
            QCOMPARE(readLines(manager.logFilePath()), QStringList{QStringLiteral("new line")});
            QVERIFY(journal.has(message));
            QVERIFY(journal.has(QStringLiteral("Rotated current log to: ") + rotated.first()));
            QVERIFY(storedDate > before.addSecs(60));
        } else {
            QVERIFY(rotated.isEmpty());
            QCOMPARE(QFileInfo(manager.logFilePath()).size(), size + 9);
            QVERIFY(!journal.messages().join(QLatin1Char('\n')).contains(QLatin1String("Performing log rotation")));
            QVERIFY(!storedDate.isValid()); // the date kept stays
        }
        // The manager's own messages never reach the file, nor the App category.
        for (const JournalEntry &entry : journal.entries())
            QVERIFY(entry.category.isEmpty());
    }

    // The log holds what scripts printed: only its user may read it, the
    // rotated files too, also those an earlier version left readable.
    void logFilesAreTheUsersAlone_data()
    {
        QTest::addColumn<qint64>("liveSize"); // -1: no log yet
        QTest::newRow("a new log") << qint64(-1);
        QTest::newRow("a log left readable by others") << qint64(10);
        QTest::newRow("a log rotated for its size") << LogManager::maxLogFileSizeInBytes;
    }
    void logFilesAreTheUsersAlone()
    {
        QFETCH(qint64, liveSize);
        QTemporaryDir dir;
        const LogManager::Settings settings = settingsIn(dir.path());
        const QString live = settings.logDirectory + QStringLiteral("/velmora.log");
        const QString older = settings.logDirectory + QStringLiteral("/Velmora-2024-01-02-03-04-05.log");
        writeFile(older, 10);
        QCOMPARE(::chmod(QFile::encodeName(older).constData(), 0644), 0);
        if (liveSize >= 0) {
            writeFile(live, liveSize);
            QCOMPARE(::chmod(QFile::encodeName(live).constData(), 0644), 0);
        }

        LogManager manager(settings);
        QVERIFY(configureRecent(manager));
        manager.write(QStringLiteral("what a script printed"), false);
        QVERIFY(manager.waitForIdle());

        QVERIFY(readLines(live).join(QLatin1Char('\n')).contains(QLatin1String("what a script printed")));
        const QStringList files = QDir(settings.logDirectory).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(files.size(), liveSize >= LogManager::maxLogFileSizeInBytes ? 3 : 2);
        for (const QString &name : files) {
            struct stat info {};
            QCOMPARE(::stat(QFile::encodeName(settings.logDirectory + QLatin1Char('/') + name).constData(), &info), 0);
            QVERIFY2((info.st_mode & 0777) == 0600,
                     qPrintable(QStringLiteral("%1 has mode %2").arg(name).arg(info.st_mode & 0777, 0, 8)));
        }
    }

    void retention_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("deleted");
        QTest::newRow("ten") << 10 << 3;
        QTest::newRow("seven") << 7 << 0;
    }

    void retention()
    {
        QFETCH(int, count);
        QFETCH(int, deleted);
        QTemporaryDir dir;
        const LogManager::Settings settings = settingsIn(dir.path());
        QStringList names;
        for (int i = 0; i < count; ++i) {
            names << QStringLiteral("Velmora-2025-03-%1-08-05-09.log").arg(i + 10);
            writeFile(settings.logDirectory + QLatin1Char('/') + names.last());
        }
        const QStringList others = {QStringLiteral(".Velmora-2000-01-01-00-00-00.log"),
                                    QStringLiteral("Other-2000-01-01-00-00-00.log"),
                                    QStringLiteral("Velmora-2000-01-01-00-00-00.txt"),
                                    QStringLiteral("VelmoraX.log")};
        for (const QString &name : others)
            writeFile(settings.logDirectory + QLatin1Char('/') + name);
        JournalCapture journal;
        LogManager manager(settings);
        QVERIFY(configureRecent(manager));

        QCOMPARE(rotatedFiles(settings.logDirectory), names.mid(deleted));
        for (const QString &name : others)
            QVERIFY2(QFile::exists(settings.logDirectory + QLatin1Char('/') + name), qPrintable(name));
        QVERIFY(QFile::exists(manager.logFilePath()));
        if (deleted == 0)
            QVERIFY(journal.has(QStringLiteral("No old log files to clean up. Count: 7, Max: 7")));
        else
            QVERIFY(journal.has(QStringLiteral("Deleted old log file: ") + names.first()));
    }

    void linesKeepTheirOrderFromManyThreads()
    {
        QTemporaryDir dir;
        const LogManager::Settings settings = settingsIn(dir.path());
        LogManager manager(settings);
        QVERIFY(configureRecent(manager));

        constexpr int threads = 4;
        constexpr int perThread = 500;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&manager, t] {
                for (int i = 0; i < perThread; ++i)
                    manager.write(QStringLiteral("t%1 %2").arg(t).arg(i), true);
            });
        }
        for (std::thread &worker : workers)
            worker.join();
        QVERIFY(manager.waitForIdle());

        const QStringList lines = readLines(manager.logFilePath());
        QCOMPARE(lines.size(), threads * perThread);
        int next[threads] = {};
        QString lastTime;
        const QRegularExpression pattern(QStringLiteral(R"(^\[(\d\d:\d\d:\d\d\.\d\d\d)\] t(\d) (\d+)$)"));
        for (const QString &line : lines) {
            const QRegularExpressionMatch match = pattern.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            const int thread = match.captured(2).toInt();
            QCOMPARE(match.captured(3).toInt(), next[thread]++);
            // Times never go backwards (the test does not run across midnight).
            QVERIFY(match.captured(1) >= lastTime || lastTime.startsWith(QLatin1String("23")));
            lastTime = match.captured(1);
        }
    }

    void obsoleteFolderIsRemovedOnlyWhenItIsOurs_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("symlink to the home folder") << "symlink";
        QTest::newRow("parent folder by dot-dot") << "dotdot";
        QTest::newRow("outside the data folder") << "outside";
    }

    void obsoleteFolderIsRemovedOnlyWhenItIsOurs()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        LogManager::Settings settings = settingsIn(dir.path());
        const QString parent = dir.path() + QStringLiteral("/share");
        const QString victim = dir.path() + QStringLiteral("/precious");
        writeFile(victim + QStringLiteral("/keep.txt"), 3);
        writeFile(parent + QStringLiteral("/keep.txt"), 3);
        settings.obsoleteParent = parent;
        if (kind == QLatin1String("symlink")) {
            QVERIFY(QFile::link(victim, parent + QStringLiteral("/Velmora")));
            settings.obsoleteDirectory = parent + QStringLiteral("/Velmora");
        } else if (kind == QLatin1String("dotdot")) {
            settings.obsoleteDirectory = parent + QStringLiteral("/..");
        } else {
            settings.obsoleteDirectory = victim;
        }

        JournalCapture journal;
        LogManager manager(settings);
        QVERIFY(configureRecent(manager));
        QVERIFY(LogManager::shared().waitForIdle());

        QVERIFY(QFile::exists(victim + QStringLiteral("/keep.txt")));
        QVERIFY(QFile::exists(parent + QStringLiteral("/keep.txt")));
        QVERIFY(journal.messages().join(QLatin1Char('\n')).contains(QLatin1String("Failed to delete directory: ")));
    }

    void cleanUpTakesOnlyOldLogsAndNeverABackup()
    {
        // An autostart entry removed by an import: its only copy is the backup.
        const QString autostart = XdgPaths::autostartDir();
        QDir().mkpath(autostart);
        QFile entryFile(autostart + QStringLiteral("/mine.desktop"));
        QVERIFY(entryFile.open(QIODevice::WriteOnly));
        entryFile.write("[Desktop Entry]\nType=Application\nName=Mine\nExec=sh\n");
        entryFile.close();
        XdgAutostartEntries entries;
        const std::optional<QList<AutostartEntry>> read = entries.read();
        QVERIFY(read && !read->isEmpty());
        const auto mine = std::find_if(read->cbegin(), read->cend(), [](const AutostartEntry &e) {
            return e.filePath.endsWith(QLatin1String("/mine.desktop"));
        });
        QVERIFY(mine != read->cend());
        QVERIFY(entries.remove(*mine));
        const QString backupRoot = entries.backupFolder();

        // The earlier log folder, with what an earlier version left in it.
        QTemporaryDir dir;
        LogManager::Settings settings = settingsIn(dir.path());
        settings.obsoleteParent = XdgPaths::dataHome();
        settings.obsoleteDirectory = XdgPaths::dataHome() + QStringLiteral("/Velmora");
        const QString old = settings.obsoleteDirectory;
        writeFile(old + QStringLiteral("/velmora.log"), 10);
        writeFile(old + QStringLiteral("/Velmora-2024-01-02-03-04-05.log"), 10);
        writeFile(old + QStringLiteral("/notes.txt"), 3);
        writeFile(old + QStringLiteral("/autostart-backup/20240101T000000Z/old.desktop"), 3);
        writeFile(old + QStringLiteral("/bin/velmora.log.d/keep"), 3);

        JournalCapture journal;
        {
            LogManager manager(settings);
            QVERIFY(configureRecent(manager));
        }
        QVERIFY(LogManager::shared().waitForIdle());

        QVERIFY(!QFile::exists(old + QStringLiteral("/velmora.log")));
        QVERIFY(!QFile::exists(old + QStringLiteral("/Velmora-2024-01-02-03-04-05.log")));
        QVERIFY(QFile::exists(old + QStringLiteral("/notes.txt")));
        QVERIFY(QFile::exists(old + QStringLiteral("/autostart-backup/20240101T000000Z/old.desktop")));
        QVERIFY(QFile::exists(old + QStringLiteral("/bin/velmora.log.d/keep")));
        QVERIFY(!backupRoot.startsWith(old + QLatin1Char('/')));
        QDirIterator backups(backupRoot, QDir::Files, QDirIterator::Subdirectories);
        QVERIFY(backups.hasNext());
        QCOMPARE(QFileInfo(backups.next()).fileName(), QStringLiteral("mine.desktop"));
        QVERIFY(journal.messages().join(QLatin1Char('\n')).contains(QLatin1String("Removed obsolete log files")));
    }

    // Every line is safe to keep: no password, no unbounded size.
    void linesCarryNoPasswordAndNoMountainOfOutput()
    {
        JournalCapture journal;
        VLOG(Info, QStringLiteral("Invalid URL: smb://anna:hunter2@nas/share"));
        VLOG_DEFAULT(Error, QStringLiteral("mounting //anna:hunter2@nas/share failed"));
        VLOG(Info, QStringLiteral("Output: ") + QString(1024 * 1024, QLatin1Char('y')));
        const QString all = journal.messages().join(QLatin1Char('\n'));
        QVERIFY(!all.contains(QLatin1String("hunter2")));
        QVERIFY(all.contains(QLatin1String("smb://anna:***@nas/share")));
        QVERIFY(all.contains(QLatin1String("//anna:***@nas/share")));
        QVERIFY(all.size() < 200 * 1024);
        QVERIFY(all.contains(QLatin1String(" bytes left out ...]")));
    }

    // The cut at 64 KiB may fall into an address: its password is masked
    // before, so no part of it reaches the log.
    void passwordsAcrossTheCutAreMasked_data()
    {
        QTest::addColumn<QString>("message");
        const QString address = QStringLiteral("smb://anna:") + QStringLiteral("hunter2").repeated(30)
            + QStringLiteral("@nas/share");
        const qsizetype bound = 64 * 1024;
        QTest::newRow("head") << QString(bound - 20, QLatin1Char('y')) + address + QString(200000, QLatin1Char('z'));
        QTest::newRow("tail") << QString(200000, QLatin1Char('y')) + QLatin1Char(' ') + address
                + QString(bound - 100, QLatin1Char('z'));
    }
    void passwordsAcrossTheCutAreMasked()
    {
        QFETCH(QString, message);
        JournalCapture journal;
        VLOG(Info, message);
        const QString all = journal.messages().join(QLatin1Char('\n'));
        QVERIFY(all.contains(QLatin1String(" bytes left out ...]")));
        QVERIFY(!all.contains(QLatin1String("hunter")));
        QVERIFY(!all.contains(QLatin1String("nter2")));
    }

    void folderOfTheRunningProgramIsNeverCleaned()
    {
        const QString program = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
        QVERIFY(LogManager::holdsRunningProgram(program));
        QVERIFY(LogManager::holdsRunningProgram(QFileInfo(program).absolutePath()));
        QVERIFY(!LogManager::holdsRunningProgram(program + QStringLiteral("/elsewhere")));
        QTemporaryDir other;
        QVERIFY(!LogManager::holdsRunningProgram(QFileInfo(other.path()).canonicalFilePath()));
    }

    void noHomeMeansFallbackFolderAndNoObsoleteRemoval()
    {
        const QByteArray home = qgetenv("HOME");
        const QByteArray state = qgetenv("XDG_STATE_HOME");
        qunsetenv("HOME");
        qunsetenv("XDG_STATE_HOME");
        const LogManager::Settings settings = LogManager::defaultSettings();
        qputenv("HOME", home);
        qputenv("XDG_STATE_HOME", state);
        QCOMPARE(settings.logDirectory, LogManager::fallbackLogDirectory(QStringLiteral("Velmora")));
        QVERIFY(settings.logDirectory.startsWith(QDir::tempPath()));
        QVERIFY(settings.obsoleteDirectory.isEmpty());
    }
};

VELMORA_TEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"
