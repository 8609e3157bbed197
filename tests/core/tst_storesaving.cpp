#include <support/ClockedStore.h>
#include <support/StallingFileSystem.h>
#include <support/TestHome.h>

#include <core/JsonCoding.h>
#include <core/LoginsStore.h>
#include <core/PersistenceManager.h>
#include <core/SetsFiles.h>
#include <platform/FileWorkers.h>
#include <platform/UserDefaults.h>
#include <platform/fake/FakeFileDialogs.h>
#include <platform/fake/VirtualClock.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>

using velmora::test::RealClockStore;
using velmora::test::VirtualClockStore;

using namespace std::chrono_literals;

// When the store writes the sets: a moment after each edit (one write for
// a burst), at once when the quit flushes it, never while saving is off;
// whoever edits, the Editor or anything else, saves nothing itself. Time is
// the store's clock, a virtual one here.
namespace {

LoginItem makeItem(const QString &name)
{
    LoginItem item;
    item.id = QUuid::createUuid();
    item.kind = LoginItemKind::Application;
    item.name = name;
    item.path = QStringLiteral("/opt/%1/%1.desktop").arg(name);
    return item;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every kind of edit the store offers.
enum class Edit {
    AddSet,
    DeleteSet,
    RenameSet,
    SetLockedTo,
    ClearLocks,
    UpdateSet,
    MoveSet,
    SetLoginSets,
    AddItems,
    InsertItems,
    RemoveItems,
    UpdateItem,
    SetItems,
    ReplaceItems,
    MoveItems,
    ChooseSet,
};

// A generous bound for what runs on a worker (a busy machine).
constexpr int kWorkerWaitMs = 30000;

// The temporary files of writes of the sets file under way in `folder`.
QStringList temporariesOfTheSetsFile(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("velmora-sets.json.??????")}, QDir::Files | QDir::Hidden);
}

} // namespace

class TestStoreSaving : public QObject
{
    Q_OBJECT

    QString m_folder;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<VirtualClock> m_clock;
    std::unique_ptr<LoginsStore> m_store;

    QString setsFile() const { return LoginsStore::setsFilePath(m_defaults->filePath()); }
    std::optional<QList<LoginSet>> storedSets() const
    {
        return JsonCoding::decode<QList<LoginSet>>(contents(setsFile()));
    }
    qint64 storedIndex() const { return m_defaults->integerValue(LoginsStore::SelectedSetIndexKey, 0); }
    // The store's sets as the file should hold them.
    bool fileHoldsTheStoresSets() const
    {
        const std::optional<QList<LoginSet>> stored = storedSets();
        return stored && *stored == m_store->loginSets();
    }
    // Lets a background write that has begun end and be settled.
    void waitForTheWrite()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->hasPendingSave(), kWorkerWaitMs);
    }

    // A store over a fresh settings file with two saved sets, A (two items)
    // and B, A selected.
    void makeStore()
    {
        static int n = 0;
        m_folder = velmora::test::TestHome::path() + QStringLiteral("/saving-%1").arg(++n);
        QDir(m_folder).removeRecursively();
        QVERIFY(QDir().mkpath(m_folder));
        m_defaults = std::make_unique<UserDefaults>(m_folder + QStringLiteral("/velmora.conf"));
        m_clock = std::make_unique<VirtualClock>();
        m_store = std::make_unique<LoginsStore>(*m_defaults, *m_clock);
        LoginSet a;
        a.id = QUuid::createUuid();
        a.name = QStringLiteral("A");
        a.loginItems = {makeItem(QStringLiteral("one")), makeItem(QStringLiteral("two"))};
        LoginSet b;
        b.id = QUuid::createUuid();
        b.name = QStringLiteral("B");
        b.lockedTo = QStringLiteral("Office");
        m_store->setLoginSets({a, b});
        m_store->setSelectedSet(a);
        QVERIFY(m_store->save());
        QVERIFY(!m_store->hasPendingSave());
        QVERIFY(fileHoldsTheStoresSets());
        QCOMPARE(storedIndex(), 1);
    }

    void edit(Edit kind)
    {
        const LoginSet a = m_store->loginSets().at(0);
        const LoginSet b = m_store->loginSets().at(1);
        switch (kind) {
        case Edit::AddSet:
            m_store->addSet();
            break;
        case Edit::DeleteSet:
            m_store->deleteSet(b);
            break;
        case Edit::RenameSet:
            QVERIFY(m_store->renameSet(a.id, QStringLiteral("Renamed")));
            break;
        case Edit::SetLockedTo:
            QVERIFY(m_store->setLockedTo(a.id, QStringLiteral("weekdays:1")));
            break;
        case Edit::ClearLocks:
            m_store->clearLocks(a.id);
            break;
        case Edit::UpdateSet: {
            LoginSet changed = a;
            changed.lockedTo = QStringLiteral("weekdays:2");
            m_store->updateSet(changed);
            break;
        }
        case Edit::MoveSet:
            QVERIFY(m_store->moveSet(1, 0));
            break;
        case Edit::SetLoginSets:
            m_store->setLoginSets({b});
            break;
        case Edit::AddItems: {
            // No volume among them: nothing is looked up, the items are in at once.
            QCoro::Task<> adding = m_store->addItems({makeItem(QStringLiteral("three"))});
            QCOMPARE(m_store->loginSets().at(0).loginItems.size(), 3);
            break;
        }
        case Edit::InsertItems:
            QCOMPARE(m_store->insertItems(b.id, 0, {makeItem(QStringLiteral("three"))}), 1);
            break;
        case Edit::RemoveItems:
            m_store->removeItems({a.loginItems.at(0).id});
            break;
        case Edit::UpdateItem: {
            LoginItem item = a.loginItems.at(1);
            item.delay = 5;
            QVERIFY(m_store->updateItem(a.id, item));
            break;
        }
        case Edit::SetItems:
            QVERIFY(m_store->setItems(a.id, {a.loginItems.at(1)}));
            break;
        case Edit::ReplaceItems:
            QVERIFY(m_store->replaceItems(a.id, {makeItem(QStringLiteral("imported"))}));
            break;
        case Edit::MoveItems:
            QVERIFY(m_store->moveItems(a.id, {a.loginItems.at(1).id}, 0));
            break;
        case Edit::ChooseSet:
            m_store->chooseSet(b);
            break;
        }
    }

    // The store over a disk that holds every write of the sets file until
    // `gate` goes; it holds the two saved sets of makeStore().
    void mountStuckDisk(velmora::test::StallingFileSystem &disk, QString &behind, QString &gate)
    {
        static int n = 0;
        ++n;
        behind = velmora::test::TestHome::path() + QStringLiteral("/saving-held-%1").arg(n);
        gate = velmora::test::TestHome::path() + QStringLiteral("/saving-held-%1.gate").arg(n);
        QDir(behind).removeRecursively();
        QVERIFY(QDir().mkpath(behind));
        QVERIFY2(disk.mountHoldingFsync(behind, gate), qPrintable(disk.why()));
        m_folder = disk.mountPoint();
        m_defaults = std::make_unique<UserDefaults>(disk.path(QStringLiteral("velmora.conf")));
        m_clock = std::make_unique<VirtualClock>();
        m_store = std::make_unique<LoginsStore>(*m_defaults, *m_clock);
        LoginSet a;
        a.name = QStringLiteral("A");
        a.loginItems = {makeItem(QStringLiteral("one"))};
        LoginSet b;
        b.name = QStringLiteral("B");
        m_store->setLoginSets({a, b});
        m_store->setSelectedSet(a);
        QVERIFY(m_store->save());
        // Only the sets file's writes stop: the settings file (written on
        // the window's thread) and the recovery file still can be.
        QFile held(gate);
        QVERIFY(held.open(QIODevice::WriteOnly));
        held.write("velmora-sets.json.??????");
    }

private Q_SLOTS:
    void cleanup()
    {
        m_store.reset();
        m_clock.reset();
        m_defaults.reset();
    }

    // Each edit is on disk the moment after the pause, not before, and
    // nobody has to ask for it.
    void anEditIsWrittenAfterThePause_data()
    {
        QTest::addColumn<int>("edit");
        QTest::newRow("add a set") << int(Edit::AddSet);
        QTest::newRow("delete a set") << int(Edit::DeleteSet);
        QTest::newRow("rename a set") << int(Edit::RenameSet);
        QTest::newRow("lock a set") << int(Edit::SetLockedTo);
        QTest::newRow("clear the other locks") << int(Edit::ClearLocks);
        QTest::newRow("update a set's weekdays") << int(Edit::UpdateSet);
        QTest::newRow("move a set") << int(Edit::MoveSet);
        QTest::newRow("replace every set") << int(Edit::SetLoginSets);
        QTest::newRow("add items") << int(Edit::AddItems);
        QTest::newRow("insert items") << int(Edit::InsertItems);
        QTest::newRow("remove items") << int(Edit::RemoveItems);
        QTest::newRow("change an item") << int(Edit::UpdateItem);
        QTest::newRow("set the items") << int(Edit::SetItems);
        QTest::newRow("replace the items (import)") << int(Edit::ReplaceItems);
        QTest::newRow("move items") << int(Edit::MoveItems);
        QTest::newRow("choose another set") << int(Edit::ChooseSet);
    }
    void anEditIsWrittenAfterThePause()
    {
        QFETCH(int, edit);
        makeStore();
        const QByteArray before = contents(setsFile());
        const qint64 indexBefore = storedIndex();
        this->edit(Edit(edit));
        QVERIFY(m_store->hasPendingSave());

        m_clock->advance(LoginsStore::kSaveDelay - 1ms);
        VirtualClock::settle();
        QCOMPARE(contents(setsFile()), before);
        QCOMPARE(storedIndex(), indexBefore);

        m_clock->advance(1ms);
        waitForTheWrite();
        QVERIFY(fileHoldsTheStoresSets());
        if (Edit(edit) == Edit::ChooseSet)
            QCOMPARE(storedIndex(), 2);
        else
            QVERIFY(contents(setsFile()) != before);
        QCOMPARE(m_clock->pendingCount(), 0);
    }

    // Typing a name, a drag, an import of many items: edits that follow
    // each other within the pause are written once, after the last.
    void aBurstOfEditsIsOneWrite()
    {
        makeStore();
        const QByteArray before = contents(setsFile());
        const QUuid a = m_store->loginSets().at(0).id;
        QSignalSpy written(m_store.get(), &LoginsStore::savedInBackground);
        QString name;
        for (const QChar c : QStringLiteral("Desk")) {
            name += c;
            QVERIFY(m_store->renameSet(a, name));
            m_clock->advance(LoginsStore::kSaveDelay / 2);
            VirtualClock::settle();
            QCOMPARE(contents(setsFile()), before);
        }
        m_clock->advance(LoginsStore::kSaveDelay / 2);
        waitForTheWrite();
        QCOMPARE(written.count(), 1);
        QCOMPARE(storedSets()->first().name, QStringLiteral("Desk"));

        // Nothing more is due.
        m_clock->advance(LoginsStore::kSaveDelay * 10);
        VirtualClock::settle();
        QCOMPARE(written.count(), 1);
    }

    // The quit's flush: a save due is written at once, a write in flight is
    // finished; with nothing due it writes nothing.
    void theFlushWritesWhatIsDue()
    {
        makeStore();
        QVERIFY(m_store->renameSet(m_store->loginSets().at(0).id, QStringLiteral("Due")));
        m_store->flush();
        QVERIFY(!m_store->hasPendingSave());
        QCOMPARE(storedSets()->first().name, QStringLiteral("Due"));
        QCOMPARE(m_clock->pendingCount(), 0);

        // Begun on a worker, then flushed before its answer came.
        QVERIFY(m_store->renameSet(m_store->loginSets().at(0).id, QStringLiteral("In flight")));
        m_clock->advance(LoginsStore::kSaveDelay);
        m_store->flush();
        QVERIFY(!m_store->hasPendingSave());
        QCOMPARE(storedSets()->first().name, QStringLiteral("In flight"));

        // Nothing due: the file is left as another writer left it.
        const QByteArray theirs = JsonCoding::encode(QList<LoginSet>{}).value();
        {
            QFile file(setsFile());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(theirs);
        }
        m_store->flush();
        QCOMPARE(contents(setsFile()), theirs);
    }

    // An edit whose save falls due while the write of the one before still
    // runs (here it waits for another writer's lock): it is written once
    // that write has ended, by the next pause or by the flush of the quit.
    void anEditDueDuringAWriteIsWrittenAfterIt_data()
    {
        QTest::addColumn<bool>("byTheFlush");
        QTest::newRow("the next pause") << false;
        QTest::newRow("the flush of the quit") << true;
    }
    void anEditDueDuringAWriteIsWrittenAfterIt()
    {
        QFETCH(bool, byTheFlush);
        makeStore();
        const QUuid a = m_store->loginSets().at(0).id;
        // Another writer holds the lock: the worker waits for it.
        auto held = std::make_unique<QLockFile>(setsFile() + QStringLiteral(".lock"));
        QVERIFY(held->tryLock(0));
        QVERIFY(m_store->renameSet(a, QStringLiteral("First")));
        m_clock->advance(LoginsStore::kSaveDelay);
        VirtualClock::settle();
        QVERIFY(m_store->hasPendingSave());
        QVERIFY(m_store->renameSet(a, QStringLiteral("Second")));
        m_clock->advance(LoginsStore::kSaveDelay);
        VirtualClock::settle();
        // The first write is still waiting: nothing is on disk yet.
        QCOMPARE(storedSets()->first().name, QStringLiteral("A"));
        held.reset();
        if (byTheFlush) {
            m_store->flush();
        } else {
            // The first write ends and is settled; each pause after it may
            // write what is due.
            const auto secondOnDisk = [this] {
                m_clock->advance(LoginsStore::kSaveDelay);
                const std::optional<QList<LoginSet>> stored = storedSets();
                return stored && stored->first().name == QStringLiteral("Second");
            };
            QTRY_VERIFY_WITH_TIMEOUT(secondOnDisk(), 10000);
            waitForTheWrite();
        }
        QVERIFY(!m_store->hasPendingSave());
        QCOMPARE(storedSets()->first().name, QStringLiteral("Second"));
        QVERIFY(fileHoldsTheStoresSets());
    }

    // A write of the sets that does not end (its workers are all taken,
    // as by a disk that stopped answering): the quit's flush waits for it
    // 10 s at most, then goes on without it; the write still ends later.
    void theFlushWaitsForAWriteWithABound()
    {
        makeStore();
        // Velmora's own files' workers are all held.
        auto gate = std::make_shared<QSemaphore>();
        const int held = FileWorkers::ownFilesPool()->maxThreadCount();
        for (int i = 0; i < held; ++i)
            FileWorkers::startOnOwnFiles<int>([gate] {
                gate->acquire();
                return 0;
            });
        bool open = false;
        auto opened = qScopeGuard([gate, held, &open] {
            if (!open)
                gate->release(held);
        });
        QVERIFY(m_store->renameSet(m_store->loginSets().at(0).id, QStringLiteral("Held")));
        m_clock->advance(LoginsStore::kSaveDelay);
        QVERIFY(m_store->hasPendingSave());

        // A minute without an end means the flush waits for ever: the gate
        // opens and the test fails.
        QSemaphore flushed;
        std::atomic<bool> freedByTheWatch = false;
        std::unique_ptr<QThread> watch(QThread::create([&] {
            if (!flushed.tryAcquire(1, 60000)) {
                freedByTheWatch = true;
                gate->release(held);
            }
        }));
        watch->start();
        m_store->flush();
        flushed.release();
        watch->wait();
        QVERIFY2(!freedByTheWatch, "the flush waited for the write without a bound");
        QVERIFY(m_store->hasPendingSave());
        QCOMPARE(storedSets()->first().name, QStringLiteral("A"));

        // Once the workers are free, the write ends and is settled.
        gate->release(held);
        open = true;
        waitForTheWrite();
        QCOMPARE(storedSets()->first().name, QStringLiteral("Held"));
    }

    // A disk that stops answering in the middle of a write of the sets (an
    // NFS server's hiccup): a save meanwhile writes nothing beside that
    // write, and the Editor's close (a flush) gives up waiting; the save
    // stays due, and once the disk answers it is made with no further edit.
    void aSaveBesideAStuckWriteIsMadeOnceItEnds()
    {
        velmora::test::StallingFileSystem disk;
        QString behind;
        QString gate;
        if (const QString why = velmora::test::StallingFileSystem::unavailableReason(); !why.isEmpty())
            QSKIP(qPrintable(why));
        mountStuckDisk(disk, behind, gate);
        if (QTest::currentTestFailed())
            return;
        const QByteArray before = contents(setsFile());
        const QUuid a = m_store->loginSets().at(0).id;

        QVERIFY(m_store->renameSet(a, QStringLiteral("First")));
        m_clock->advance(LoginsStore::kSaveDelay);
        QTRY_COMPARE_WITH_TIMEOUT(temporariesOfTheSetsFile(behind).size(), 1, kWorkerWaitMs);
        QVERIFY(m_store->renameSet(a, QStringLiteral("Second")));
        // The Editor is closed before the pause is over: the flush waits
        // for the write its bound, then gives up; so does a save after it.
        QVERIFY(!m_store->flush());
        QVERIFY(m_store->hasPendingSave());
        QVERIFY(!m_store->save());
        QVERIFY(m_store->hasPendingSave());
        // A reload (the login run's) keeps the sets not yet on disk.
        m_store->reload();
        QCOMPARE(m_store->loginSets().first().name, QStringLiteral("Second"));
        m_clock->advance(LoginsStore::kSaveDelay * 3);
        VirtualClock::settle();
        // Nothing was written beside the write that has not ended.
        QCOMPARE(temporariesOfTheSetsFile(behind).size(), 1);
        QCOMPARE(contents(setsFile()), before);
        QVERIFY(!QFileInfo::exists(m_store->recoveryFilePath()));
        QVERIFY(!m_store->problem());

        // The disk answers again.
        QVERIFY(QFile::remove(gate));
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->hasPendingSave(), kWorkerWaitMs);
        QCOMPARE(storedSets()->first().name, QStringLiteral("Second"));
        QVERIFY(fileHoldsTheStoresSets());
        QVERIFY(temporariesOfTheSetsFile(behind).isEmpty());
        QVERIFY(!m_store->problem());
    }

    // A quit that must end while the write does not: the sets it could not
    // write go to the recovery file, the user is told, and the next start
    // continues from there.
    void aQuitBesideAStuckWriteKeepsTheSetsForTheNextStart()
    {
        velmora::test::StallingFileSystem disk;
        QString behind;
        QString gate;
        if (const QString why = velmora::test::StallingFileSystem::unavailableReason(); !why.isEmpty())
            QSKIP(qPrintable(why));
        mountStuckDisk(disk, behind, gate);
        if (QTest::currentTestFailed())
            return;
        const QUuid a = m_store->loginSets().at(0).id;
        QVERIFY(m_store->renameSet(a, QStringLiteral("First")));
        m_clock->advance(LoginsStore::kSaveDelay);
        QTRY_COMPARE_WITH_TIMEOUT(temporariesOfTheSetsFile(behind).size(), 1, kWorkerWaitMs);
        QVERIFY(m_store->renameSet(a, QStringLiteral("Second")));

        QSignalSpy told(m_store.get(), &LoginsStore::problemChanged);
        QVERIFY(!m_store->finishForQuit());
        QCOMPARE(told.count(), 1);
        const std::optional<LoginsStore::Problem> problem = m_store->problem();
        QVERIFY(problem);
        QCOMPARE(problem->kind, LoginsStore::Problem::Kind::NotSaved);
        QCOMPARE(problem->keptIn, m_store->recoveryFilePath());
        QVERIFY2(problem->keptError.isEmpty(), qPrintable(problem->keptError));
        const QList<LoginSet> sets = m_store->loginSets();

        // The process ends: its write never reaches the sets file.
        m_store.reset();
        m_defaults.reset();
        disk.unmount();
        QFile::remove(gate);
        UserDefaults defaults(behind + QStringLiteral("/velmora.conf"));
        VirtualClockStore next(defaults);
        QCOMPARE(next.loginSets(), sets);
        QCOMPARE(next.loginSets().first().name, QStringLiteral("Second"));
    }

    // A store going away (the end of the process) writes what is due.
    void aStoreGoingAwayWritesWhatIsDue()
    {
        makeStore();
        QVERIFY(m_store->renameSet(m_store->loginSets().at(0).id, QStringLiteral("Last")));
        m_store.reset();
        QCOMPARE(storedSets()->first().name, QStringLiteral("Last"));
    }

    // Once saving is off (the uninstall), no edit schedules a write, a save
    // due is dropped, and neither the pause nor a flush writes anything.
    void nothingIsWrittenWhileSavingIsOff()
    {
        makeStore();
        const QByteArray before = contents(setsFile());
        QVERIFY(m_store->renameSet(m_store->loginSets().at(0).id, QStringLiteral("Due")));
        QVERIFY(m_store->hasPendingSave());
        m_store->setAllowSave(false);
        QVERIFY(!m_store->hasPendingSave());
        m_store->addSet();
        m_store->chooseSet(m_store->loginSets().at(1));
        QVERIFY(!m_store->hasPendingSave());
        QCOMPARE(m_clock->pendingCount(), 0);
        m_clock->advance(LoginsStore::kSaveDelay * 10);
        VirtualClock::settle();
        m_store->flush();
        m_store.reset();
        QCOMPARE(contents(setsFile()), before);
        QCOMPARE(storedIndex(), 1);
    }

    // The Editor's choice of a set is kept for the next start; the choice a
    // login run makes is for that run only.
    void onlyTheUsersChoiceOfASetIsKept()
    {
        makeStore();
        const LoginSet b = m_store->loginSets().at(1);
        m_store->setSelectedSet(b);
        QCOMPARE(m_store->selectedIndex(), 1);
        QVERIFY(!m_store->hasPendingSave());
        m_store->flush();
        QCOMPARE(storedIndex(), 1);

        m_store->setSelectedSet(m_store->loginSets().at(0));
        m_store->chooseSet(b);
        QVERIFY(m_store->hasPendingSave());
        m_clock->advance(LoginsStore::kSaveDelay);
        waitForTheWrite();
        QCOMPARE(storedIndex(), 2);

    }

    // Sets an earlier version kept in the settings file move to their own
    // file once the Editor shows a set, also without an edit; a login run
    // leaves them where they are.
    void showingASetMovesSetsOfAnEarlierVersion()
    {
        makeStore();
        const QList<LoginSet> sets = m_store->loginSets();
        m_store.reset();
        QVERIFY(QFile::remove(setsFile()));
        m_defaults->setValue(LoginsStore::SetsKey, JsonCoding::encode(sets).value());
        QVERIFY(m_defaults->sync());

        m_store = std::make_unique<LoginsStore>(*m_defaults, *m_clock);
        QCOMPARE(m_store->loginSets(), sets);
        m_store->setSelectedSet(sets.at(0));
        QVERIFY(!m_store->hasPendingSave());
        m_store->flush();
        QVERIFY(!QFileInfo::exists(setsFile()));

        m_store->chooseSet(sets.at(0));
        QVERIFY(m_store->hasPendingSave());
        m_clock->advance(LoginsStore::kSaveDelay);
        waitForTheWrite();
        QVERIFY(fileHoldsTheStoresSets());
        QVERIFY(!m_defaults->contains(LoginsStore::SetsKey));
    }

    // An import with the Editor closed (the menus, the tray) goes through
    // the store like any edit, and is on disk without waiting for the quit.
    void anImportReachesTheDiskWithoutTheEditor()
    {
        makeStore();
        FakeFileDialogs dialogs;
        PersistenceManager manager(dialogs);
        LoginSet file;
        file.id = QUuid::createUuid();
        file.name = QStringLiteral("From a file");
        file.loginItems = {makeItem(QStringLiteral("imported"))};
        const QString path = m_folder + QStringLiteral("/import.velmora");
        QVERIFY(manager.writeToFile(file, path));

        const QUuid a = m_store->loginSets().at(0).id;
        manager.importIntoSelectedSet(*m_store);
        QVERIFY(dialogs.answerOpen({path}));
        QTRY_COMPARE_WITH_TIMEOUT(m_store->set(a)->loginItems.size(), 1, kWorkerWaitMs);
        QVERIFY(m_store->hasPendingSave());
        m_clock->advance(LoginsStore::kSaveDelay);
        waitForTheWrite();
        const std::optional<QList<LoginSet>> stored = storedSets();
        QVERIFY(stored);
        QCOMPARE(stored->first().loginItems.size(), 1);
        QCOMPARE(stored->first().loginItems.first().name, QStringLiteral("imported"));
    }

    // A disk that fails the write (at fsync, as a full disk or a failing
    // one does): the save after the pause keeps the old file and the
    // session's sets, and says so.
    void aFailingDiskKeepsTheOldFileAndTheSets()
    {
        if (const QString why = velmora::test::StallingFileSystem::unavailableReason(); !why.isEmpty())
            QSKIP(qPrintable(why));
        static int n = 0;
        const QString behind = velmora::test::TestHome::path() + QStringLiteral("/saving-disk-%1").arg(++n);
        QDir(behind).removeRecursively();
        // The sets are saved while the disk is good...
        {
            UserDefaults defaults(behind + QStringLiteral("/velmora.conf"));
            RealClockStore store(defaults);
            store.addSet();
            QVERIFY(store.save());
        }
        // ...and are there, seen through a mount whose every fsync fails.
        velmora::test::StallingFileSystem disk;
        QVERIFY2(disk.mountFailingFsync(behind), qPrintable(disk.why()));
        m_defaults = std::make_unique<UserDefaults>(disk.path(QStringLiteral("velmora.conf")));
        m_clock = std::make_unique<VirtualClock>();
        m_store = std::make_unique<LoginsStore>(*m_defaults, *m_clock);
        QCOMPARE(m_store->loginSets().size(), 1);
        const QByteArray before = contents(setsFile());
        QVERIFY(!before.isEmpty());

        QSignalSpy problems(m_store.get(), &LoginsStore::problemChanged);
        QVERIFY(m_store->renameSet(m_store->loginSets().at(0).id, QStringLiteral("Not on disk")));
        m_clock->advance(LoginsStore::kSaveDelay);
        waitForTheWrite();
        QCOMPARE(contents(setsFile()), before);
        QCOMPARE(m_store->loginSets().at(0).name, QStringLiteral("Not on disk"));
        QTRY_VERIFY_WITH_TIMEOUT(problems.count() >= 1, kWorkerWaitMs);
        const std::optional<LoginsStore::Problem> problem = m_store->problem();
        QVERIFY(problem);
        QCOMPARE(problem->kind, LoginsStore::Problem::Kind::NotSaved);
        QCOMPARE(problem->file, setsFile());
        // The recovery file lies on the same failing disk: not kept either,
        // and the user is told that too.
        QVERIFY(!problem->keptError.isEmpty());
        m_store.reset();
        QCOMPARE(contents(setsFile()), before);
    }
};

VELMORA_TEST_GUILESS_MAIN(TestStoreSaving)
#include "tst_storesaving.moc"
