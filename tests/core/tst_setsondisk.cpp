#include <support/ClockedStore.h>
#include <support/LoginSets.h>
#include <support/FifoReaderWatch.h>
#include <support/StoreLogCapture.h>
#include <support/TestHome.h>

#include <core/JsonCoding.h>
#include <core/LoginsStore.h>
#include <core/SetsFiles.h>
#include <platform/UserDefaults.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSignalSpy>

#include <algorithm>
#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

using velmora::test::makeItem;
using velmora::test::names;
using velmora::test::RealClockStore;
using velmora::test::VirtualClockStore;

// What the store of sets does with the disk when things go wrong: a sets file
// that cannot be read or written, another writer, a save in flight while
// saving is switched off, backups, and passwords that must never reach a file.
namespace {

LoginSet makeSet(const QString &name, int items = 1)
{
    return velmora::test::makeSet(name, {}, items);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

bool isFifo(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// Sets the time a file was last written.
bool setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(when, QFileDevice::FileModificationTime);
}

bool anyContains(const QStringList &lines, const QStringList &parts)
{
    for (const QString &line : lines) {
        if (std::all_of(parts.cbegin(), parts.cend(), [&line](const QString &part) { return line.contains(part); }))
            return true;
    }
    return false;
}

int mode(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// How the sets file is made unusable, and what saving then reports.
enum class Breakage { LockHeld, Directory, OverSizeCap };

} // namespace

class TestSetsOnDisk : public QObject
{
    Q_OBJECT

    QString m_folder;
    std::unique_ptr<UserDefaults> m_defaults;

    QString setsFile() const { return LoginsStore::setsFilePath(m_defaults->filePath()); }
    QString recoveryFile() const { return SetsFiles::recoveryPath(setsFile()); }
    std::optional<QList<LoginSet>> setsIn(const QString &path) const
    {
        return JsonCoding::decode<QList<LoginSet>>(contents(path));
    }

    // Makes the sets file unusable; the returned lock (if any) holds it.
    std::unique_ptr<QLockFile> breakSetsFile(Breakage breakage)
    {
        switch (breakage) {
        case Breakage::LockHeld: {
            auto lock = std::make_unique<QLockFile>(setsFile() + QStringLiteral(".lock"));
            if (!lock->tryLock(0))
                return nullptr;
            return lock;
        }
        case Breakage::Directory:
            QFile::remove(setsFile());
            QDir().mkpath(setsFile());
            break;
        case Breakage::OverSizeCap: {
            QFile file(setsFile());
            if (file.open(QIODevice::ReadWrite))
                file.resize(SetsFiles::kMaxSize + 1); // sparse: nothing is written
            break;
        }
        }
        return nullptr;
    }

private Q_SLOTS:
    void init()
    {
        static int n = 0;
        m_folder = velmora::test::TestHome::path() + QStringLiteral("/disk-%1").arg(++n);
        QVERIFY(QDir().mkpath(m_folder));
        m_defaults = std::make_unique<UserDefaults>(m_folder + QStringLiteral("/velmora.conf"));
    }

    // save() says whether the sets reached the sets file; when they did not,
    // the session's sets are in the recovery file and the user is told why.
    void aFailedSaveKeepsTheSetsAndSaysWhy_data()
    {
        QTest::addColumn<int>("breakage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("lock held by another writer") << int(Breakage::LockHeld) << QStringLiteral("locked by another writer");
        QTest::newRow("sets file is a directory") << int(Breakage::Directory) << QStringLiteral("cannot read");
        QTest::newRow("sets file over the size cap") << int(Breakage::OverSizeCap)
                                                     << QStringLiteral("larger than any list of sets");
    }
    void aFailedSaveKeepsTheSetsAndSaysWhy()
    {
        QFETCH(int, breakage);
        QFETCH(QString, reason);
        RealClockStore store(*m_defaults);
        store.addSet();
        QVERIFY(store.save());
        const QByteArray before = contents(setsFile());

        auto lock = breakSetsFile(Breakage(breakage));
        QCOMPARE(bool(lock), Breakage(breakage) == Breakage::LockHeld);
        store.addSet();
        StoreLogCapture log;
        QVERIFY(!store.save());

        // The sets file is as it was; the session's two sets are beside it.
        if (Breakage(breakage) == Breakage::LockHeld)
            QCOMPARE(contents(setsFile()), before);
        const auto kept = setsIn(recoveryFile());
        QVERIFY(kept);
        QCOMPARE(names(*kept), names(store.loginSets()));
        QCOMPARE(mode(recoveryFile()), 0600);
        const std::optional<LoginsStore::Problem> problem = store.problem();
        QVERIFY(problem);
        QCOMPARE(problem->kind, LoginsStore::Problem::Kind::NotSaved);
        QCOMPARE(problem->file, setsFile());
        QVERIFY2(problem->reason.contains(reason), qPrintable(problem->reason));
        QCOMPARE(problem->keptIn, recoveryFile());
        QVERIFY(problem->keptError.isEmpty());
        const QStringList errors = log.messages(StoreLogCapture::Error);
        QVERIFY(!errors.isEmpty());
        QVERIFY2(errors.last().contains(recoveryFile()), qPrintable(errors.last()));

        // Told once, not at every save that fails the same way.
        store.acknowledgeProblem();
        QVERIFY(!store.save());
        QVERIFY(!store.problem());

        // Once the file can be written again, the sets go there and the
        // recovery file goes.
        lock.reset();
        if (Breakage(breakage) == Breakage::Directory)
            QVERIFY(QDir(setsFile()).removeRecursively());
        else if (Breakage(breakage) == Breakage::OverSizeCap)
            QVERIFY(QFile::remove(setsFile()));
        QVERIFY(store.save());
        QCOMPARE(names(setsIn(setsFile()).value()), names(store.loginSets()));
        QVERIFY(!QFileInfo::exists(recoveryFile()));
    }

    // A full disk, as a limit on the size of files this process writes:
    // first the lock file cannot be made, then the sets file cannot be
    // written. The reason given is the system's, not "another writer"; the
    // sets file is never left empty or cut short; the recovery file cannot be
    // written either, and the user is told that too.
    void aFullDiskIsReportedAsSuch_data()
    {
        QTest::addColumn<int>("limit");
        QTest::newRow("no lock file") << 0;
        QTest::newRow("lock file, no sets") << 512;
    }
    void aFullDiskIsReportedAsSuch()
    {
        QFETCH(int, limit);
        RealClockStore store(*m_defaults);
        store.setLoginSets({makeSet(QStringLiteral("Work"), 20)});
        QVERIFY(store.save());
        const QByteArray before = contents(setsFile());
        QVERIFY(before.size() > limit);
        store.addSet();

        // No file of this process may grow past `limit` bytes while this runs.
        struct rlimit saved {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit full = saved;
        full.rlim_cur = rlim_t(limit);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &full), 0);
        StoreLogCapture log;
        const bool written = store.save();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);

        QVERIFY(!written);
        QCOMPARE(contents(setsFile()), before);
        const std::optional<LoginsStore::Problem> problem = store.problem();
        QVERIFY(problem);
        QVERIFY2(!problem->reason.contains(QStringLiteral("another writer")), qPrintable(problem->reason));
        const QString tooLarge = QString::fromLocal8Bit(strerror(EFBIG));
        QVERIFY2(problem->reason.contains(tooLarge), qPrintable(problem->reason));
        QVERIFY2(!problem->keptError.isEmpty(), qPrintable(log.messages().join(QLatin1Char('\n'))));
        QVERIFY(!QFileInfo::exists(recoveryFile()));
        for (const QString &line : log.messages(StoreLogCapture::Error))
            QVERIFY2(!line.contains(QStringLiteral("another writer")), qPrintable(line));

        // The edits are still in memory, and the next save that can write keeps them.
        QVERIFY(store.save());
        QCOMPARE(setsIn(setsFile())->size(), 2);
    }

    // A sets file that cannot be read at start: the user is told, naming the
    // file; the session's sets go to the recovery file, the next start
    // continues from there, and nothing is dropped once the file is fixed.
    void anUnreadableSetsFileLosesNoEdits()
    {
        QVERIFY(QDir().mkpath(setsFile()));
        {
            RealClockStore store(*m_defaults);
            QVERIFY(store.loginSets().isEmpty());
            const std::optional<LoginsStore::Problem> problem = store.problem();
            QVERIFY(problem);
            QCOMPARE(problem->kind, LoginsStore::Problem::Kind::Unreadable);
            QCOMPARE(problem->file, setsFile());
            QVERIFY(problem->reason.contains(setsFile()));
            QCOMPARE(problem->keptIn, recoveryFile());
            store.addSet();
            store.renameSet(store.loginSets().first().id, QStringLiteral("Work"));
            QVERIFY(!store.save());
        } // quit
        QCOMPARE(names(setsIn(recoveryFile()).value()), QStringList{"Work"});

        {
            UserDefaults again(m_defaults->filePath());
            RealClockStore store(again);
            QCOMPARE(names(store.loginSets()), QStringList{"Work"});
            QVERIFY(store.problem());
            store.addSet();
            QVERIFY(!store.save());
        }
        QCOMPARE(setsIn(recoveryFile())->size(), 2);

        // Fixed: the next start moves the sets back into the sets file.
        QVERIFY(QDir(setsFile()).removeRecursively());
        UserDefaults fixed(m_defaults->filePath());
        RealClockStore store(fixed);
        QCOMPARE(store.loginSets().size(), 2);
        QVERIFY(!store.problem());
        QVERIFY(store.save());
        QCOMPARE(setsIn(setsFile())->size(), 2);
        QVERIFY(!QFileInfo::exists(recoveryFile()));
    }

    // Without edits there is nothing to keep: no recovery file hides the
    // sets file once it can be read again.
    void anUneditedSessionLeavesNoRecoveryFile()
    {
        const QByteArray stored = JsonCoding::encode(QList<LoginSet>{makeSet(QStringLiteral("Mine"))}).value();
        writeFile(setsFile(), stored);
        {
            QFile file(setsFile());
            QVERIFY(file.resize(SetsFiles::kMaxSize + 1));
        }
        {
            RealClockStore store(*m_defaults);
            QVERIFY(store.loginSets().isEmpty());
            QVERIFY(store.problem());
            QVERIFY(!store.save()); // as at quit
            QVERIFY(!QFileInfo::exists(recoveryFile()));
        }
        {
            QFile file(setsFile());
            QVERIFY(file.resize(stored.size()));
        }
        UserDefaults again(m_defaults->filePath());
        RealClockStore store(again);
        QCOMPARE(names(store.loginSets()), QStringList{"Mine"});
        QVERIFY(!store.problem());
    }

    // A FIFO at the sets file or the recovery file is never opened for
    // reading (a window's thread would wait there for a writer), the log or
    // the Editor names it, it is neither replaced nor removed, and the
    // session's sets are kept as for a sets file that cannot be read.
    void aFifoAtAFileOfOursIsNeverOpened_data()
    {
        QTest::addColumn<bool>("recovery");
        QTest::newRow("sets file") << false;
        QTest::newRow("recovery file") << true;
    }
    void aFifoAtAFileOfOursIsNeverOpened()
    {
        QFETCH(bool, recovery);
        const QString fifo = recovery ? recoveryFile() : setsFile();
        if (recovery)
            writeFile(setsFile(), JsonCoding::encode(QList<LoginSet>{makeSet(QStringLiteral("Mine"))}).value());
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

        StoreLogCapture log;
        std::optional<FifoReaderWatch> watch(std::in_place, fifo);
        auto store = std::make_unique<RealClockStore>(*m_defaults);
        QVERIFY2(!watch->readerCame(), "the FIFO was opened for reading");
        watch.reset();
        const QStringList fifoNamed{fifo, QStringLiteral("a FIFO")};
        QVERIFY2(anyContains(log.messages(StoreLogCapture::Error), fifoNamed), qPrintable(log.messages().join(u'\n')));
        if (recovery) {
            QCOMPARE(names(store->loginSets()), QStringList{"Mine"});
            QVERIFY(!store->problem());
        } else {
            QVERIFY(store->loginSets().isEmpty());
            const std::optional<LoginsStore::Problem> problem = store->problem();
            QVERIFY(problem);
            QCOMPARE(problem->kind, LoginsStore::Problem::Kind::Unreadable);
            QCOMPARE(problem->file, setsFile());
            QVERIFY2(problem->reason.contains(setsFile()) && problem->reason.contains(QStringLiteral("a FIFO")),
                     qPrintable(problem->reason));
        }

        // An edit: saved where it can be, and the FIFO stays a FIFO.
        store->addSet();
        store->renameSet(store->loginSets().last().id, QStringLiteral("Added"));
        QCOMPARE(store->save(), recovery);
        QVERIFY(isFifo(fifo));
        if (recovery) {
            QCOMPARE(names(setsIn(setsFile()).value()), (QStringList{"Mine", "Added"}));
            // A save that fails cannot keep the sets in the FIFO's place
            // either: they stay in memory, and the user is told so.
            QLockFile held(setsFile() + QStringLiteral(".lock"));
            QVERIFY(held.tryLock(0));
            store->addSet();
            QVERIFY(!store->save());
            QVERIFY(isFifo(fifo));
            const std::optional<LoginsStore::Problem> problem = store->problem();
            QVERIFY(problem);
            QVERIFY2(problem->keptError.contains(fifo), qPrintable(problem->keptError));
            held.unlock();
            QVERIFY(store->save());
            QCOMPARE(setsIn(setsFile())->size(), 3);
        } else {
            QCOMPARE(names(setsIn(recoveryFile()).value()), QStringList{"Added"});
            // The next start continues from the recovery file.
            store.reset();
            UserDefaults again(m_defaults->filePath());
            FifoReaderWatch secondWatch(fifo);
            RealClockStore next(again);
            QVERIFY(!secondWatch.readerCame());
            QCOMPARE(names(next.loginSets()), QStringList{"Added"});
            QVERIFY(isFifo(fifo));
        }
    }

    // The lock file as a FIFO: QLockFile would read it to see whether its
    // holder lives. A save refuses it, keeps the sets in the recovery file
    // and names it.
    void aFifoAtTheLockFileIsNeverOpened()
    {
        writeFile(setsFile(), JsonCoding::encode(QList<LoginSet>{makeSet(QStringLiteral("Mine"))}).value());
        const QByteArray before = contents(setsFile());
        const QString fifo = setsFile() + QStringLiteral(".lock");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        RealClockStore store(*m_defaults);
        QCOMPARE(names(store.loginSets()), QStringList{"Mine"});
        store.addSet();
        {
            FifoReaderWatch watch(fifo);
            QVERIFY(!store.save());
            QVERIFY2(!watch.readerCame(), "the FIFO was opened for reading");
        }
        QVERIFY(isFifo(fifo));
        QCOMPARE(contents(setsFile()), before);
        QCOMPARE(setsIn(recoveryFile())->size(), 2);
        const std::optional<LoginsStore::Problem> problem = store.problem();
        QVERIFY(problem);
        QCOMPARE(problem->kind, LoginsStore::Problem::Kind::NotSaved);
        QVERIFY2(problem->reason.contains(fifo) && problem->reason.contains(QStringLiteral("a FIFO")),
                 qPrintable(problem->reason));
    }

    // After a failed save the sets are in the recovery file; when the sets
    // file was written after it (a backup copied over it, as the README
    // says), the sets file wins. The newer of the two is used, the log says
    // which, and the other is kept as a backup.
    void theNewerOfSetsAndRecoveryFileWins_data()
    {
        QTest::addColumn<bool>("setsFileNewer");
        QTest::newRow("a backup copied over the sets file later") << true;
        QTest::newRow("the recovery file written later") << false;
    }
    void theNewerOfSetsAndRecoveryFileWins()
    {
        QFETCH(bool, setsFileNewer);
        const QByteArray restored = JsonCoding::encode(QList<LoginSet>{makeSet(QStringLiteral("Restored"))}).value();
        const QByteArray recovered = JsonCoding::encode(QList<LoginSet>{makeSet(QStringLiteral("Recovered"))}).value();
        writeFile(setsFile(), restored);
        writeFile(recoveryFile(), recovered);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QVERIFY(setModified(setsFileNewer ? recoveryFile() : setsFile(), now.addSecs(-3600)));
        QVERIFY(setModified(setsFileNewer ? setsFile() : recoveryFile(), now.addSecs(-60)));

        StoreLogCapture log;
        RealClockStore store(*m_defaults);
        const QString winner = setsFileNewer ? QStringLiteral("Restored") : QStringLiteral("Recovered");
        const QString loser = setsFileNewer ? QStringLiteral("Recovered") : QStringLiteral("Restored");
        QCOMPARE(names(store.loginSets()), QStringList{winner});
        QVERIFY(!store.problem());
        // The loser is among the backups, and the log says where.
        const QStringList backups = SetsFiles::backups(setsFile());
        QCOMPARE(backups.size(), 1);
        QCOMPARE(names(setsIn(backups.first()).value()), QStringList{loser});
        QVERIFY2(anyContains(log.messages(), {backups.first(), recoveryFile(), setsFile()}),
                 qPrintable(log.messages().join(u'\n')));
        QVERIFY2(anyContains(log.messages(), setsFileNewer ? QStringList{setsFile(), QStringLiteral("are used")}
                                                           : QStringList{QStringLiteral("Using the sets kept in"),
                                                                         recoveryFile()}),
                 qPrintable(log.messages().join(u'\n')));

        // Saves (at once and a moment later) keep the winner, and the
        // recovery file is gone.
        QVERIFY(store.save());
        if (store.hasPendingSave()) {
            QSignalSpy ended(&store, &LoginsStore::savedInBackground);
            QVERIFY(ended.wait(30000));
        }
        QCOMPARE(names(setsIn(setsFile()).value()), QStringList{winner});
        QVERIFY(!QFileInfo::exists(recoveryFile()));
        UserDefaults again(m_defaults->filePath());
        QCOMPARE(names(RealClockStore(again).loginSets()), QStringList{winner});
    }

    // Sets on disk that could not be decoded are neither removed nor
    // replaced by a session without edits; once the user edits the sets,
    // they are replaced, a copy kept as a backup.
    void undecodableStoredSetsStayUntilAnEdit_data()
    {
        QTest::addColumn<bool>("inSettingsFile");
        QTest::newRow("sets file") << false;
        QTest::newRow("settings file of an earlier version") << true;
    }
    void undecodableStoredSetsStayUntilAnEdit()
    {
        QFETCH(bool, inSettingsFile);
        const QByteArray damaged = R"([{"name":"Work","loginItems":[{"path":)";
        if (inSettingsFile) {
            m_defaults->setValue(LoginsStore::SetsKey, damaged);
            QVERIFY(m_defaults->sync());
        } else {
            writeFile(setsFile(), damaged);
        }
        const auto stored = [&]() -> std::optional<QByteArray> {
            if (!inSettingsFile)
                return QFileInfo::exists(setsFile()) ? std::optional(contents(setsFile())) : std::nullopt;
            return UserDefaults(m_defaults->filePath()).dataValue(LoginsStore::SetsKey);
        };
        {
            RealClockStore store(*m_defaults);
            QVERIFY(store.loginSets().isEmpty());
            QVERIFY(store.problem());
            QCOMPARE(store.problem()->kind, LoginsStore::Problem::Kind::Undecodable);
            QVERIFY(store.save()); // as at quit, without an edit
        }
        QCOMPARE(stored(), std::optional(damaged));
        QVERIFY(!QFileInfo::exists(recoveryFile()));

        // A second start is told again, the bytes still there.
        UserDefaults again(m_defaults->filePath());
        RealClockStore store(again);
        QVERIFY(store.problem());
        store.addSet();
        QVERIFY(store.save());
        QCOMPARE(setsIn(setsFile())->size(), 1);
        QVERIFY(!UserDefaults(m_defaults->filePath()).contains(LoginsStore::SetsKey));
        const QStringList backups = SetsFiles::backups(setsFile());
        QCOMPARE(backups.size(), 1);
        QCOMPARE(contents(backups.first()), damaged);
    }

    // Backups are named by the time they are made, and the oldest names go
    // first. A backup made after the system clock went back is still named
    // after the newest one: it is kept, and the oldest goes.
    void aBackupAfterTheClockWentBackIsTheNewest()
    {
        const QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
        QStringList made;
        for (int i = 0; i < SetsFiles::kMaxBackups; ++i) {
            const QByteArray bytes = QStringLiteral("[\"copy %1\"]").arg(i).toUtf8();
            const std::optional<QString> path = SetsFiles::keepBackup(setsFile(), bytes, nullptr, nullptr,
                                                                      start.addSecs(i));
            QVERIFY(path);
            made.prepend(*path);
        }
        QCOMPARE(SetsFiles::backups(setsFile()), made);

        // The clock goes back an hour, twice.
        for (int i = 0; i < 2; ++i) {
            const QByteArray bytes = QStringLiteral("[\"after the clock went back %1\"]").arg(i).toUtf8();
            QString error;
            const std::optional<QString> path = SetsFiles::keepBackup(setsFile(), bytes, &error, nullptr,
                                                                      start.addSecs(-3600 + i));
            QVERIFY2(path, qPrintable(error));
            const QStringList backups = SetsFiles::backups(setsFile());
            QCOMPARE(backups.size(), SetsFiles::kMaxBackups);
            QCOMPARE(backups.first(), *path);
            QCOMPARE(contents(*path), bytes);
            // The oldest went, the rest are still there.
            made.prepend(*path);
            made.removeLast();
            QCOMPARE(backups, made);
        }
    }

    // Sets that an older version wrote under the settings file's key after
    // the move are kept as a backup file, not deleted.
    void setsLeftInTheSettingsFileBesideTheSetsFileAreKept()
    {
        const LoginSet current = makeSet(QStringLiteral("Current"));
        const LoginSet older = makeSet(QStringLiteral("Older"));
        writeFile(setsFile(), JsonCoding::encode(QList<LoginSet>{current}).value());
        m_defaults->setValue(LoginsStore::SetsKey, JsonCoding::encode(QList<LoginSet>{older}).value());
        QVERIFY(m_defaults->sync());

        StoreLogCapture log;
        RealClockStore store(*m_defaults);
        QCOMPARE(names(store.loginSets()), QStringList{"Current"});
        const QStringList backups = SetsFiles::backups(setsFile());
        QCOMPARE(backups.size(), 1);
        QCOMPARE(names(setsIn(backups.first()).value()), QStringList{"Older"});
        QCOMPARE(mode(backups.first()), 0600);
        // Said in the log, with the way back.
        const QStringList errors = log.messages(StoreLogCapture::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(backups.first()) && errors.first().contains(setsFile()),
                 qPrintable(errors.first()));
        // Moved: the settings file no longer holds them.
        QVERIFY(!UserDefaults(m_defaults->filePath()).contains(LoginsStore::SetsKey));
        QVERIFY(store.save());
        QCOMPARE(SetsFiles::backups(setsFile()), backups);
    }

    // The background write replaces the file only while it holds what this
    // store read; sets another writer put there are kept as a backup first.
    void aBackgroundWriteKeepsSetsChangedOnDisk()
    {
        RealClockStore first(*m_defaults);
        first.addSet();
        QVERIFY(first.save());
        {
            UserDefaults otherDefaults(m_defaults->filePath());
            RealClockStore second(otherDefaults);
            second.renameSet(second.loginSets().first().id, QStringLiteral("Theirs"));
            second.addSet();
            QVERIFY(second.save());
        }
        QSignalSpy ended(&first, &LoginsStore::savedInBackground);
        first.renameSet(first.loginSets().first().id, QStringLiteral("Mine"));
        first.scheduleSave();
        QVERIFY(ended.wait(30000));

        QCOMPARE(names(setsIn(setsFile()).value()), QStringList{"Mine"});
        const QStringList backups = SetsFiles::backups(setsFile());
        QCOMPARE(backups.size(), 1);
        QCOMPARE(names(setsIn(backups.first()).value()), (QStringList{"Theirs", "Default_1"}));

        // Unchanged on disk since its own write: replaced without a copy.
        first.addSet();
        first.scheduleSave();
        QVERIFY(ended.wait(30000));
        QCOMPARE(setsIn(setsFile())->size(), 2);
        QCOMPARE(SetsFiles::backups(setsFile()), backups);
    }

    // The uninstall switches saving off and trashes the files; a write in
    // flight then must not bring the sets file back.
    void aWriteInFlightHonoursSavingSwitchedOff()
    {
        RealClockStore store(*m_defaults);
        store.addSet();
        QVERIFY(store.save());
        QLockFile held(setsFile() + QStringLiteral(".lock"));
        QVERIFY(held.tryLock(0));
        store.addSet();
        store.scheduleSave();
        // The write has begun and waits for the lock.
        QTest::qWait(int(LoginsStore::kSaveDelay.count()) * 3);
        QVERIFY(store.hasPendingSave());
        QVERIFY(QFile::remove(setsFile()));
        held.unlock();
        store.setAllowSave(false);
        QVERIFY(!store.hasPendingSave());
        QTest::qWait(100);
        QVERIFY(!QFileInfo::exists(setsFile()));
        QVERIFY(!QFileInfo::exists(recoveryFile()));
        QVERIFY(!store.save());
        QVERIFY(!QFileInfo::exists(setsFile()));
    }

    // Two processes editing by turns: the backups stay few, and none of
    // them, nor the sets or settings file, holds a password.
    void backupsAreBoundedAndHoldNoPassword()
    {
        const QString secret = QStringLiteral("Sup3r-secret");
        LoginSet withShare = makeSet(QStringLiteral("Shares"), 0);
        withShare.loginItems.append(makeItem(QStringLiteral("smb://ann:%1@nas/Media").arg(secret), LoginItemKind::Volume));
        // An earlier version kept copies under keys of the settings file.
        for (int i = 0; i < 8; ++i) {
            LoginSet copy = withShare;
            copy.name = QStringLiteral("Copy %1").arg(i);
            m_defaults->setValue(LoginsStore::SetsBackupKeyPrefix + QStringLiteral("2024010%1T000000Z").arg(i),
                                 JsonCoding::encode(QList<LoginSet>{copy}).value());
        }
        m_defaults->setValue(LoginsStore::SetsKey, JsonCoding::encode(QList<LoginSet>{withShare}).value());
        QVERIFY(m_defaults->sync());

        RealClockStore first(*m_defaults);
        // The copies moved to backup files without the password, the newest five kept.
        QCOMPARE(SetsFiles::backups(setsFile()).size(), 5);
        for (const QString &path : SetsFiles::backups(setsFile()))
            QVERIFY2(!contents(path).contains(secret.toUtf8()), qPrintable(path));
        QCOMPARE(names(setsIn(SetsFiles::backups(setsFile()).first()).value()), QStringList{"Copy 7"});
        QVERIFY(!contents(m_defaults->filePath()).contains(LoginsStore::SetsBackupKeyPrefix.data()));
        QVERIFY(first.save());
        UserDefaults otherDefaults(m_defaults->filePath());
        RealClockStore second(otherDefaults);
        for (int i = 0; i < 20; ++i) {
            LoginsStore &store = i % 2 ? second : first;
            store.addSet();
            QVERIFY(store.save());
        }
        // The password stays in memory until the keyring takes it.
        QCOMPARE(first.loginSets().first().loginItems.first().path, QStringLiteral("smb://ann:%1@nas/Media").arg(secret));

        const QStringList backups = SetsFiles::backups(setsFile());
        QCOMPARE(backups.size(), 5);
        for (const QString &path : backups) {
            QVERIFY2(!contents(path).contains(secret.toUtf8()), qPrintable(path));
            QCOMPARE(mode(path), 0600);
        }
        QVERIFY(!contents(setsFile()).contains(secret.toUtf8()));
        QVERIFY(!contents(m_defaults->filePath()).contains(secret.toUtf8()));
        QCOMPARE(mode(setsFile()), 0600);
        QCOMPARE(mode(m_defaults->filePath()), 0600);
    }

    // The bound on backups takes only backups: never the sets file, the
    // recovery file or another file whose name begins like a backup's.
    void onlyBackupsMakeRoomForBackups()
    {
        const QString prefix = m_folder + QStringLiteral("/velmora-sets.backup-");
        const QStringList neighbours = {setsFile(), recoveryFile(), prefix + QStringLiteral("notes.txt"),
                                        prefix + QStringLiteral("20240101T000000.000Z.json.aB3dE9"),
                                        m_folder + QStringLiteral("/velmora-sets.backup.json")};
        for (const QString &path : neighbours)
            writeFile(path, "[]");
        const QString folderNamedLikeABackup = prefix + QStringLiteral("20991231T000000.000Z.json");
        QVERIFY(QDir().mkpath(folderNamedLikeABackup));
        QStringList kept;
        for (int i = 0; i < SetsFiles::kMaxBackups + 2; ++i) {
            QString error;
            const std::optional<QString> path = SetsFiles::keepBackup(
                setsFile(), QByteArray::number(i), &error, nullptr,
                QDateTime(QDate(2024, 1, 2), QTime(0, 0, i), Qt::UTC));
            QVERIFY2(path, qPrintable(error));
            kept.prepend(*path);
        }
        QCOMPARE(SetsFiles::backups(setsFile()), kept.first(SetsFiles::kMaxBackups));
        for (const QString &path : neighbours)
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        QVERIFY(QFileInfo(folderNamedLikeABackup).isDir());
    }

    // A sets file with passwords (an earlier version wrote it, or a hand):
    // a login run reads it and writes nothing, byte for byte. The Editor's
    // first show of a set writes it without them, keeps a copy with each
    // password masked, and tells the user which items held one; the store
    // keeps a share's password for the keyring.
    void passwordsOnDiskLeaveOnlyWithTheEditor()
    {
        const QString share = QStringLiteral("smb://ann:Sup3r-secret@nas/Media");
        const QString link = QStringLiteral("https://ann:Web-secret@intranet.example.com/start");
        LoginSet set = makeSet(QStringLiteral("Shares"), 0);
        set.loginItems.append(makeItem(share, LoginItemKind::Volume));
        LoginItem web = makeItem(link, LoginItemKind::Url);
        web.name = QStringLiteral("Intranet");
        set.loginItems.append(web);
        const QByteArray stored = JsonCoding::encode(QList<LoginSet>{set}).value();
        writeFile(setsFile(), stored);

        {
            // The login run: reads (again), chooses, quits.
            VirtualClockStore run(*m_defaults);
            QVERIFY(!run.hasPendingSave());
            run.setSelectedSet(run.loginSets().first());
            run.reload();
            run.clock().advance(LoginsStore::kSaveDelay * 10);
            VirtualClock::settle();
            QVERIFY(run.finishForQuit());
            QCOMPARE(run.loginSets().first().loginItems.last().path,
                     QStringLiteral("https://ann@intranet.example.com/start"));
        }
        QCOMPARE(contents(setsFile()), stored);
        QVERIFY(SetsFiles::backups(setsFile()).isEmpty());
        QVERIFY(!QFileInfo::exists(recoveryFile()));

        RealClockStore store(*m_defaults);
        QVERIFY(!store.problem());
        store.chooseSet(store.loginSets().first());
        QTRY_VERIFY_WITH_TIMEOUT(!store.hasPendingSave(), 30000);
        QVERIFY(!contents(setsFile()).contains("Sup3r-secret"));
        QVERIFY(!contents(setsFile()).contains("Web-secret"));
        const QList<LoginSet> written = setsIn(setsFile()).value();
        QCOMPARE(written.first().loginItems.first().path, QStringLiteral("smb://ann@nas/Media"));
        QCOMPARE(written.first().loginItems.last().path, QStringLiteral("https://ann@intranet.example.com/start"));
        QCOMPARE(mode(setsFile()), 0600);
        QCOMPARE(store.loginSets().first().loginItems.first().path, share);

        // The copy shows where each password was, and holds none.
        const QStringList backups = SetsFiles::backups(setsFile());
        QCOMPARE(backups.size(), 1);
        const QByteArray copy = contents(backups.first());
        QVERIFY(!copy.contains("Sup3r-secret"));
        QVERIFY(!copy.contains("Web-secret"));
        QCOMPARE(setsIn(backups.first()).value().first().loginItems.last().path,
                 QStringLiteral("https://ann:***@intranet.example.com/start"));
        QCOMPARE(mode(backups.first()), 0600);

        const std::optional<LoginsStore::Problem> told = store.problem();
        QVERIFY(told);
        QCOMPARE(told->kind, LoginsStore::Problem::Kind::PasswordsRemoved);
        QCOMPARE(told->keptIn, backups.first());
        QCOMPARE(told->items.size(), 2);
        QVERIFY2(told->items.join(u' ').contains(QStringLiteral("Intranet")), qPrintable(told->items.join(u' ')));
        QVERIFY(!told->items.join(u' ').contains(QStringLiteral("secret")));
        store.acknowledgeProblem();
        QVERIFY(!store.problem());

        // A share dropped in the Editor: its password is never written.
        const QString dropped = QStringLiteral("smb://bob:Other-secret@nas/Docs");
        store.insertItems(store.loginSets().first().id, -1, {makeItem(dropped, LoginItemKind::Volume)});
        QVERIFY(store.save());
        QVERIFY(!contents(setsFile()).contains("Other-secret"));
        QVERIFY(!contents(m_defaults->filePath()).contains("Other-secret"));
        QCOMPARE(store.loginSets().first().loginItems.last().path, dropped);
        QCOMPARE(SetsFiles::backups(setsFile()).size(), 1);
        QVERIFY(!store.problem());
    }

    // The sets lock is private like the files it guards; the temporary file
    // of a write that was cut off (the process killed while its disk did not
    // answer) is gone at the next start, while one another writer may still
    // be filling, and every other file beside the sets, stays.
    void leftoversOfAnInterruptedWriteGoAtTheNextStart()
    {
        {
            RealClockStore store(*m_defaults);
            store.addSet();
            QVERIFY(store.save());
        }
        {
            // Made under a mask that lets others read what it does not say.
            const mode_t mask = ::umask(022);
            QString error;
            const std::unique_ptr<QLockFile> held = SetsFiles::lock(setsFile(), &error);
            ::umask(mask);
            QVERIFY2(held, qPrintable(error));
            QCOMPARE(mode(setsFile() + QStringLiteral(".lock")), 0600);
        }
        const QByteArray saved = contents(setsFile());
        const QString cutOff = setsFile() + QStringLiteral(".aB3dE9");
        const QString cutOffRecovery = recoveryFile() + QStringLiteral(".Qx71Zk");
        const QString beingWritten = setsFile() + QStringLiteral(".Zz9y8X");
        // Near misses of a write's temporary name: not ours to remove.
        const QStringList others = {setsFile() + QStringLiteral(".notes"),
                                    m_folder + QStringLiteral("/other.json.aB3dE9"),
                                    setsFile() + QStringLiteral(".aB3dE!"),
                                    setsFile() + QStringLiteral(".aB3dE9x"),
                                    m_folder + QStringLiteral("/velmora-setsX.json.aB3dE9"),
                                    m_folder + QStringLiteral("/Velmora-sets.json.aB3dE9")};
        for (const QString &path : QStringList{cutOff, cutOffRecovery, beingWritten} + others)
            writeFile(path, saved.left(saved.size() / 2));
        const QDateTime earlier = QDateTime::currentDateTimeUtc().addSecs(-3600);
        for (const QString &path : QStringList{cutOff, cutOffRecovery} + others)
            QVERIFY(setModified(path, earlier));

        StoreLogCapture log;
        RealClockStore store(*m_defaults);
        QCOMPARE(names(store.loginSets()), QStringList{"Default_0"});
        QVERIFY(!QFileInfo::exists(cutOff));
        QVERIFY(!QFileInfo::exists(cutOffRecovery));
        QVERIFY2(anyContains(log.messages(), {cutOff}), qPrintable(log.messages().join(u'\n')));
        QVERIFY(QFileInfo::exists(beingWritten));
        for (const QString &path : others)
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        QCOMPARE(contents(setsFile()), saved);
    }
};

VELMORA_TEST_GUILESS_MAIN(TestSetsOnDisk)
#include "tst_setsondisk.moc"
