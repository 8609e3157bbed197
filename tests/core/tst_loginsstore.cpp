/*
 * Runs LoginsStore through loading, selecting, editing, deleting and saving sets, and checks both
 * its state in memory and what is left on disk. Each test gets a fresh settings file from init()
 * and fills it before it constructs a store, because the constructor already reads the sets. The
 * sets start under a key of the settings file and move to a file of their own with the first save,
 * and the helpers look in both places. Many of the later tests turn on one rule: stored bytes that
 * the store could not read, or that changed since it read them, are copied to a backup before they
 * are replaced.
 */
#include <support/ClockedStore.h>
#include <support/LoginSets.h>
#include <support/StoreLogCapture.h>
#include <support/TestHome.h>

#include <core/DefaultsCoding.h>
#include <core/ItemRecords.h>
#include <core/JsonCoding.h>
#include <core/LoginsStore.h>
#include <core/SetsFiles.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>

using velmora::test::makeItem;
using velmora::test::makeSet;
using velmora::test::names;
using velmora::test::RealClockStore;
using velmora::test::VirtualClockStore;
using namespace std::chrono_literals;

using namespace DefaultsCoding;

namespace {

// The locks in set order, so that one comparison covers the whole list, including which sets kept
// an empty lock.
QStringList locks(const QList<LoginSet> &sets)
{
    QStringList result;
    for (const LoginSet &set : sets)
        result.append(set.lockedTo);
    return result;
}

} // namespace

class TestLoginsStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<UserDefaults> m_defaults;

    void storeSets(const QList<LoginSet> &sets)
    {
        // This is the layout from before the first save, with the list under a key of the settings
        // file. Call it before constructing the store, which reads in its constructor. value()
        // throws if encoding fails, so a broken fixture cannot pass for an empty one.
        m_defaults->setValue(LoginsStore::SetsKey, JsonCoding::encode(sets).value());
    }

    // What the next start of the application would find on disk.
    std::unique_ptr<UserDefaults> reopened()
    {
        // The sync has to come first: changes still held in memory would otherwise be missing from
        // the file that the second object opens.
        m_defaults->sync();
        return std::make_unique<UserDefaults>(m_defaults->filePath());
    }

    // The sets the next start would read: their own file, or the settings
    // file's key before the first save moved them.
    std::optional<QByteArray> storedBytes()
    {
        // The key is a fallback for when the sets file cannot be opened, as before the first save.
        // Once that file exists, a value under the key is not looked at here.
        QFile file(LoginsStore::setsFilePath(m_defaults->filePath()));
        if (file.open(QIODevice::ReadOnly))
            return file.readAll();
        return reopened()->dataValue(LoginsStore::SetsKey);
    }
    // Either place counts, so a test that expects no stored sets has to see both of them empty.
    bool hasStoredSets()
    {
        return QFile::exists(LoginsStore::setsFilePath(m_defaults->filePath()))
            || reopened()->contains(LoginsStore::SetsKey);
    }
    // Gives -1 both when nothing is stored and when the bytes do not decode. An empty list gives
    // 0, so the two outcomes cannot be mixed up.
    qsizetype storedSetCount()
    {
        const std::optional<QByteArray> bytes = storedBytes();
        if (!bytes)
            return -1;
        const auto sets = JsonCoding::decode<QList<LoginSet>>(*bytes);
        return sets ? sets->size() : -1;
    }

    QStringList backupKeys(const UserDefaults &defaults) const
    {
        return defaults.keys().filter(QRegularExpression(QStringLiteral("^_setsKey\\.backup-")));
    }
    // The backup files of the sets, newest first.
    QStringList backups() const { return SetsFiles::backups(LoginsStore::setsFilePath(m_defaults->filePath())); }
    // A file that cannot be opened yields empty bytes, so a missing backup fails the comparison
    // with the expected contents instead of stopping the test.
    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row. The counter is static and
    // keeps rising, so the first run uses store-1.conf and the next store-2.conf, and no test
    // finds the sets, selection or backups of another.
    void init()
    {
        static int n = 0;
        const QString file = velmora::test::TestHome::path() + QStringLiteral("/store-%1.conf").arg(++n);
        m_defaults = std::make_unique<UserDefaults>(file);
    }

    void firstStart()
    {
        // The capture has to exist before the store, whose constructor already logs the messages
        // checked below.
        StoreLogCapture log;
        RealClockStore store(*m_defaults);
        QVERIFY(store.loginSets().isEmpty());
        QCOMPARE(store.selectedIndex(), -1);
        QVERIFY(!store.selectedSet());
        // With nothing selected there is nothing to start, and cancelProcess is true. The
        // selection test shows it turning false as soon as a set is selected.
        QCOMPARE(store.cancelProcess(), true);
        QCOMPARE(store.usesNetworkLock(), false);
        QCOMPARE(store.allowSave(), true);
        QCOMPARE(store.selectedSetName(), QString());
        QCOMPARE(store.isSelectedSetEmpty(), true);
        QCOMPARE(store.exportToLoginItemsMessage(), QStringLiteral("Please create a set first."));
        const QStringList info = log.messages(StoreLogCapture::Info);
        QVERIFY(info.contains(QStringLiteral("Initializing LoginsStore")));
        QVERIFY(info.contains(QStringLiteral("Try reading sets")));
        QVERIFY(info.contains(QStringLiteral("No sets available yet...")));
        // Absent sets are the normal state of a first start and are logged as information. Errors
        // are kept for sets that are there but cannot be read.
        QVERIFY(log.messages(StoreLogCapture::Error).isEmpty());
    }

    // The stored index counts from one, with 0 for no selection, while selectedIndex() counts from
    // zero, with -1 for none. Stored 1 therefore selects A at 0, and stored 5 is cut back to the
    // last of three sets, C at 2. The legacy key holds a whole encoded set. It is used when the
    // stored index is 0 or absent, and removed when the index itself selects a set.
    void selection_data()
    {
        QTest::addColumn<int>("storedIndex"); // -100: absent
        QTest::addColumn<QString>("legacy");  // "", "A" .. "C" (a stored set), "X" (not stored), "bad"
        QTest::addColumn<int>("expectedIndex");
        QTest::addColumn<QString>("expectedName"); // of selectedSet; empty: none
        QTest::addColumn<bool>("legacyStays");

        QTest::newRow("index beyond the end selects the last") << 5 << "" << 2 << "C" << false;
        QTest::newRow("index 1") << 1 << "" << 0 << "A" << false;
        QTest::newRow("index 0, no legacy") << 0 << "" << -1 << "" << false;
        QTest::newRow("absent, no legacy") << -100 << "" << -1 << "" << false;
        QTest::newRow("negative index") << -3 << "" << -1 << "" << false;
        QTest::newRow("index used, legacy removed") << 2 << "X" << 1 << "B" << false;
        // The legacy set is selected although the list does not contain it, so selectedSet() holds
        // X while selectedIndex() is -1. Code that uses the selection must not take one for proof
        // of the other.
        QTest::newRow("legacy set not stored") << 0 << "X" << -1 << "X" << true;
        QTest::newRow("legacy set stored") << -100 << "C" << 2 << "C" << true;
        // An undecodable legacy value selects nothing, is logged as one error and stays on disk.
        QTest::newRow("legacy undecodable") << 0 << "bad" << -1 << "" << true;
    }

    void selection()
    {
        QFETCH(int, storedIndex);
        QFETCH(QString, legacy);
        QFETCH(int, expectedIndex);
        QFETCH(QString, expectedName);
        QFETCH(bool, legacyStays);

        const QList<LoginSet> sets{makeSet("A"), makeSet("B", "weekdays:1"), makeSet("C")};
        storeSets(sets);
        if (storedIndex != -100)
            m_defaults->setValue(LoginsStore::SelectedSetIndexKey, storedIndex);
        // "bad" and "X" have to be handled before the letter arithmetic in the last branch: 'C' -
        // 'A' gives index 2, but 'X' - 'A' would give 23, far beyond the three sets.
        if (legacy == QLatin1String("bad"))
            m_defaults->setValue(LoginsStore::LegacySelectedSetKey, QByteArray("{\"id\":1}"));
        else if (legacy == QLatin1String("X"))
            m_defaults->setValue(LoginsStore::LegacySelectedSetKey, JsonCoding::encode(makeSet("X")).value());
        else if (!legacy.isEmpty())
            m_defaults->setValue(LoginsStore::LegacySelectedSetKey,
                                 JsonCoding::encode(sets.at(legacy.at(0).unicode() - 'A')).value());

        StoreLogCapture log;
        RealClockStore store(*m_defaults);
        QCOMPARE(store.loginSets().size(), 3);
        QCOMPARE(store.selectedIndex(), expectedIndex);
        QCOMPARE(store.selectedSet() ? store.selectedSet()->name : QString(), expectedName);
        QCOMPARE(store.cancelProcess(), expectedName.isEmpty());
        // Read through a second object, so the removal of the legacy key is known to have reached
        // the file.
        QCOMPARE(reopened()->contains(LoginsStore::LegacySelectedSetKey), legacyStays);
        QCOMPARE(log.messages(StoreLogCapture::Error).size(), legacy == QLatin1String("bad") ? 1 : 0);
        if (!expectedName.isEmpty())
            QCOMPARE(store.usesNetworkLock(), false); // B carries a weekday lock
    }

    void saveAndReload()
    {
        {
            // The inner block ends this store before the file is read again, so the second store
            // has nothing but the disk to go by.
            RealClockStore store(*m_defaults);
            store.addSet();
            store.addSet();
            QCOMPARE(names(store.loginSets()), (QStringList{"Default_0", "Default_1"}));
            // addSet also selects the set it adds, so after two calls the index is 1. addItems
            // depends on this, as it adds to the selected set.
            QCOMPARE(store.selectedIndex(), 1);
            QCoro::waitFor(store.addItems({makeItem("/usr/bin/a"), makeItem("/usr/bin/b")}));
            QVERIFY(store.setLockedTo(store.loginSets().at(0).id, QStringLiteral("HomeNet")));
            StoreLogCapture log;
            store.save();
            QVERIFY(log.messages(StoreLogCapture::Info).contains(QStringLiteral("Saving 2 sets")));
        }
        const auto disk = reopened();
        // selectedIndex() was 1 and is stored one higher, because 0 on disk means no selection.
        QCOMPARE(disk->integerValue(LoginsStore::SelectedSetIndexKey), 2);
        RealClockStore store(*disk);
        QCOMPARE(names(store.loginSets()), (QStringList{"Default_0", "Default_1"}));
        QCOMPARE(locks(store.loginSets()), (QStringList{"HomeNet", ""}));
        QCOMPARE(store.selectedIndex(), 1);
        QCOMPARE(store.selectedSet()->loginItems.size(), 2);
        // The lock belongs to Default_0 while Default_1 is selected, so the lock mode comes from
        // the list of sets and not from the selection.
        QCOMPARE(store.usesNetworkLock(), true);
        QCOMPARE(store.cancelProcess(), false);
        QCOMPARE(store.selectedSetName(), QStringLiteral("Default_1"));
        QCOMPARE(store.isSelectedSetEmpty(), false);
        QCOMPARE(store.exportToLoginItemsMessage(),
                 QStringLiteral("You are going to put all items from set Default_1 into System Login Items"));
    }

    // With no sets stored, index 7 selects nothing. A save without a selection must leave that
    // number alone and not write 0 over it, and with an empty list it stores no sets either.
    void saveKeepsIndexWithoutSelection()
    {
        m_defaults->setValue(LoginsStore::SelectedSetIndexKey, 7);
        RealClockStore store(*m_defaults);
        QCOMPARE(store.selectedIndex(), -1);
        store.save();
        QCOMPARE(reopened()->integerValue(LoginsStore::SelectedSetIndexKey), 7);
        QVERIFY(!hasStoredSets());

        StoreLogCapture log;
        store.addSet();
        // With saving disallowed, save() neither writes nor logs, and the set just added exists in
        // memory only.
        store.setAllowSave(false);
        store.save();
        QVERIFY(!hasStoredSets());
        QVERIFY(log.messages().filter(QStringLiteral("Saving")).isEmpty());
    }

    void deleteSets()
    {
        LoginSet a = makeSet("A", {}, 2);
        LoginSet b = makeSet("B", {}, 1);
        storeSets({a, b});
        m_defaults->setValue(LoginsStore::SelectedSetIndexKey, 1);
        // Gives each set a durations record and each item an arguments record, so the test can
        // tell which of them go along with a deleted set and which must survive.
        for (const LoginSet &set : {a, b}) {
            QVERIFY(saveObject(*m_defaults, QList<StartupDelta>{{set.loginItems.at(0).id, 10}},
                               ItemRecords::durationsKey(set.id)));
            for (const LoginItem &item : set.loginItems)
                QVERIFY(saveObject(*m_defaults, UnixExec{}, ItemRecords::unixExecKey(item.id)));
        }
        RealClockStore store(*m_defaults);

        // The stored set's items count, not those of the caller's copy.
        LoginSet copyOfA = a;
        copyOfA.loginItems.clear();
        StoreLogCapture log;
        store.deleteSet(copyOfA);
        QCOMPARE(names(store.loginSets()), QStringList{"B"});
        // The order is part of the check: the records of A's two items in item order, then A's
        // durations key. They are found although the set passed in had no items left.
        QCOMPARE(log.messages(StoreLogCapture::Info).filter(QStringLiteral("Removed object for key: ")),
                 (QStringList{"Removed object for key: " + ItemRecords::unixExecKey(a.loginItems.at(0).id),
                              "Removed object for key: " + ItemRecords::unixExecKey(a.loginItems.at(1).id),
                              "Removed object for key: " + ItemRecords::durationsKey(a.id)}));
        QVERIFY(!m_defaults->contains(ItemRecords::durationsKey(a.id)));
        QVERIFY(m_defaults->contains(ItemRecords::durationsKey(b.id)));
        QVERIFY(m_defaults->contains(ItemRecords::unixExecKey(b.loginItems.at(0).id)));
        QVERIFY(store.selectedSet()); // sets remain: the Editor picks the next selection

        // A set that is not stored: only its durations key goes.
        log.clear();
        store.deleteSet(makeSet("Z"));
        QCOMPARE(store.loginSets().size(), 1);
        QCOMPARE(log.messages(StoreLogCapture::Info).filter(QStringLiteral("Removed object")).size(), 1);

        // B is the last set, so deleting it clears the selection as well; while another set
        // remained, the selection was kept.
        store.deleteSet(b);
        QVERIFY(store.loginSets().isEmpty());
        QVERIFY(!store.selectedSet());
        QCOMPARE(store.selectedIndex(), -1);
        QVERIFY(log.messages(StoreLogCapture::Info).contains(QStringLiteral("No set selected")));
        QVERIFY(!m_defaults->contains(ItemRecords::durationsKey(b.id)));

        // Deleting writes no sets; the next save removes them.
        QVERIFY(hasStoredSets());
        // Saving an empty list removes the stored sets altogether, so that neither the file nor
        // the key is left.
        store.save();
        QVERIFY(!hasStoredSets());
    }

    // The number in a new name is the count of sets at that moment. After Default_0 is deleted one
    // set remains, so the next one is called Default_1 again. Names are therefore not unique, and
    // sets have to be told apart by id.
    void namesRepeatAfterDelete()
    {
        RealClockStore store(*m_defaults);
        store.addSet();
        store.addSet();
        store.deleteSet(store.loginSets().at(0));
        store.addSet();
        QCOMPARE(names(store.loginSets()), (QStringList{"Default_1", "Default_1"}));
        QCOMPARE(store.selectedIndex(), 1);
    }

    // The first set gets newLock; others are the locks of the sets after it, and expected is what
    // those become. Days given to the edited set are taken away from the rest.
    void updateSetLocks_data()
    {
        QTest::addColumn<QString>("newLock");
        QTest::addColumn<QStringList>("others");
        QTest::addColumn<QStringList>("expected");

        // Days 1 and 2 go to the edited set: "2,3" keeps 3, "1" has nothing left and becomes
        // empty, and "4, 5" loses no day but is written back without its blank.
        QTest::newRow("days taken from weekday locks")
            << "weekdays:1,2" << QStringList{"weekdays:2,3", "weekdays:1", "weekdays:4, 5", ""}
            << QStringList{"weekdays:3", "", "weekdays:4,5", ""};
        // A network lock holds no days: it becomes empty, and a name made of
        // digits is not read as days.
        QTest::newRow("network locks become empty, digits or not")
            << "weekdays:1,2" << QStringList{"HomeNet", "12", "3,4", "weekdays:3"}
            << QStringList{"", "", "", "weekdays:3"};
        // 7 and -1 are outside the range and go, while 0 and 5 stay in their order. With 9 alone
        // nothing is left, and the lock becomes empty instead of a bare prefix.
        QTest::newRow("days beyond 0 to 6 dropped")
            << "weekdays:3" << QStringList{"weekdays:7,0,-1,5", "weekdays:9"} << QStringList{"weekdays:0,5", ""};
        // Even without a new lock the other locks are parsed and written again. Blanks, the tab
        // and the empty field disappear, but the repeated 4 is kept, and the network lock Cafe is
        // emptied all the same.
        QTest::newRow("no lock rewrites plainly")
            << "" << QStringList{"weekdays:1, 2", "weekdays:\t4,,4", "Cafe"}
            << QStringList{"weekdays:1,2", "weekdays:4,4", ""};
        // Without the weekdays prefix "12" is a network name, so it takes neither day 1 nor day 2
        // from the other set.
        QTest::newRow("network lock takes no days")
            << "12" << QStringList{"weekdays:1,2"} << QStringList{"weekdays:1,2"};
    }

    void updateSetLocks()
    {
        QFETCH(QString, newLock);
        QFETCH(QStringList, others);
        QFETCH(QStringList, expected);

        LoginSet edited = makeSet("A", QStringLiteral("weekdays:6"), 1);
        QList<LoginSet> sets{edited};
        // The size is 1 when the loop begins, so the other sets are named S1, S2 and so on and
        // follow the edited set in row order.
        for (const QString &lock : others)
            sets.append(makeSet(QStringLiteral("S%1").arg(sets.size()), lock));
        storeSets(sets);
        RealClockStore store(*m_defaults);

        edited.lockedTo = newLock;
        edited.name = QStringLiteral("Renamed");
        QSignalSpy changed(&store, &LoginsStore::loginSetsChanged);
        store.updateSet(edited);
        // One signal covers the whole update, although the locks of several sets may change with
        // it. A listener must read the entire list again, not just the edited set.
        QCOMPARE(changed.size(), 1);
        const QList<LoginSet> after = store.loginSets();
        QCOMPARE(after.at(0).lockedTo, newLock);
        QCOMPARE(after.at(0).name, QStringLiteral("Renamed"));
        QCOMPARE(locks(after.mid(1)), expected);
    }

    // An id that the store does not hold must leave the other sets alone. "weekdays:1, 2" even
    // keeps its blank, which shows that the rewriting of locks did not run either.
    void updateUnknownSetChangesNothing()
    {
        storeSets({makeSet("A", QStringLiteral("weekdays:1")), makeSet("B", QStringLiteral("weekdays:1, 2"))});
        RealClockStore store(*m_defaults);
        store.updateSet(makeSet("Z", QStringLiteral("weekdays:1")));
        QCOMPARE(locks(store.loginSets()), (QStringList{"weekdays:1", "weekdays:1, 2"}));
    }

    // clearLocks empties the locks of the other sets and spares the one whose id is given. An id
    // that matches no set spares none, as the last check shows.
    void clearLocksAndLockMode()
    {
        const LoginSet a = makeSet("A", QStringLiteral("weekdays:1"));
        storeSets({a, makeSet("B", QStringLiteral("HomeNet")), makeSet("C", QStringLiteral("weekdays:2"))});
        m_defaults->setValue(LoginsStore::SelectedSetIndexKey, 1);
        RealClockStore store(*m_defaults);
        // HomeNet is already stored on B here, but with weekday locks beside it the mode is not
        // the network one. Once those are cleared, updateLockMode arrives at true from the same
        // lock.
        QCOMPARE(store.usesNetworkLock(), false);

        QSignalSpy changed(&store, &LoginsStore::loginSetsChanged);
        store.clearLocks(store.loginSets().at(1).id);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(locks(store.loginSets()), (QStringList{"", "HomeNet", ""}));
        QCOMPARE(store.usesNetworkLock(), false); // only a reload recomputes it
        store.updateLockMode();
        QCOMPARE(store.usesNetworkLock(), true);

        store.clearLocks(QUuid::createUuid());
        QCOMPARE(locks(store.loginSets()), (QStringList{"", "", ""}));
    }

    void addItems()
    {
        storeSets({makeSet("A"), makeSet("B", {}, 1)});
        // The stored index counts from one, so 2 selects B.
        m_defaults->setValue(LoginsStore::SelectedSetIndexKey, 2);
        RealClockStore store(*m_defaults);
        const QString existing = store.loginSets().at(1).loginItems.at(0).path;

        // Four items go in and two are added: the second /x/one repeats one from the same call,
        // and existing is a path the set already has. Together with the old item that makes three.
        QCoro::waitFor(store.addItems({makeItem("/x/one"), makeItem("/x/one"), makeItem(existing),
                                       makeItem("/x/two")}));
        const QList<LoginItem> items = store.loginSets().at(1).loginItems;
        QCOMPARE(items.size(), 3);
        QCOMPARE(items.at(1).path, QStringLiteral("/x/one"));
        QCOMPARE(items.at(2).path, QStringLiteral("/x/two"));
        QVERIFY(store.loginSets().at(0).loginItems.isEmpty());
        QCOMPARE(store.selectedSet()->loginItems.size(), 1); // the selection is a copy

        // Canonically equivalent paths are the same path.
        QCoro::waitFor(store.addItems({makeItem(QStringLiteral("/x/Cafe\u0301")), makeItem(QStringLiteral("/x/Caf\u00e9"))}));
        // One spelling uses e with a combining accent, the other a single character. They count as
        // one path, so the set grows from three items to four.
        QCOMPARE(store.loginSets().at(1).loginItems.size(), 4);

        // Without a selection there is no set to add to, and the call leaves the sets as they are.
        store.setSelectedSet(std::nullopt);
        QCoro::waitFor(store.addItems({makeItem("/x/three")}));
        QCOMPARE(store.loginSets().at(1).loginItems.size(), 4);
    }

    void addVolumeItems()
    {
        storeSets({makeSet("A")});
        m_defaults->setValue(LoginsStore::SelectedSetIndexKey, 1);
        RealClockStore store(*m_defaults);
        const QString mountInfo = velmora::test::TestHome::path() + QStringLiteral("/mountinfo");
        QFile file(mountInfo);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A mount table as Linux presents it, with the mount point in the fifth field and the file
        // system type and source after the dash. /mnt/share2 stands before /mnt/share and begins
        // with the same text, so a look-up that compares loosely would be caught.
        file.write("22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                   "40 22 0:50 / /mnt/share2 rw,relatime shared:2 - cifs //nas/share2 rw,vers=3.0\n"
                   "41 22 0:51 / /mnt/share rw,relatime shared:3 - cifs //ann@nas/share rw,vers=3.0\n"
                   "42 22 0:52 / /run/user/1000/gvfs rw,nosuid shared:4 - fuse.gvfsd-fuse gvfsd-fuse rw\n"
                   "43 22 8:17 / /media/ann/USB rw shared:5 - vfat /dev/sdb1 rw\n");
        // Closed before the store looks anything up, so that buffered text has reached the file.
        file.close();
        store.setMountInfoPath(mountInfo);

        const QString gvfs = QStringLiteral("/run/user/1000/gvfs/smb-share:server=nas,share=media");
        QCoro::waitFor(store.addItems({makeItem(gvfs + QStringLiteral("/Sub"), LoginItemKind::Volume),
                                       makeItem(gvfs, LoginItemKind::Volume), // the same share: skipped
                                       makeItem(QStringLiteral("/mnt/share/Folder"), LoginItemKind::Volume),
                                       makeItem(QStringLiteral("/media/ann/USB"), LoginItemKind::Volume)}));
        const QList<LoginItem> items = store.loginSets().at(0).loginItems;
        QCOMPARE(items.size(), 3);
        QCOMPARE(items.at(0).path, QStringLiteral("smb://nas/media"));
        // The mount source is //ann@nas/share, but the stored address carries no user name, and
        // the folder below the mount point is dropped too.
        QCOMPARE(items.at(1).path, QStringLiteral("smb://nas/share")); // not share2, listed first
        QCOMPARE(items.at(2).path, QStringLiteral("/media/ann/USB")); // no network address: the path stays

        // An address that is not a local path and a mount table that cannot be read both give no
        // result, and neither is treated as a failure.
        QCOMPARE(QCoro::waitFor(LoginsStore::findNetworkAddress(QUrl(QStringLiteral("https://nas/media")), mountInfo)),
                 std::nullopt);
        QCOMPARE(QCoro::waitFor(LoginsStore::findNetworkAddress(QUrl::fromLocalFile(QStringLiteral("/mnt/share")),
                                                                 mountInfo + QStringLiteral(".missing"))),
                 std::nullopt);
    }

    // The look-up of a volume's address is awaited; the store may change meanwhile.
    void addItemsRereadsTheStoreAfterALookUp()
    {
        storeSets({makeSet("A")});
        m_defaults->setValue(LoginsStore::SelectedSetIndexKey, 1);
        RealClockStore store(*m_defaults);
        // A QCoro task starts at once and runs to its first suspension, so the set is deleted
        // while the look-up is still awaited. An index or reference taken before the wait would
        // point into a list that is now empty, so the store has to find the set again after it
        // resumes.
        QCoro::Task<> adding = store.addItems(
            {makeItem(QStringLiteral("/run/user/1000/gvfs/smb-share:server=nas,share=x"), LoginItemKind::Volume)});
        store.deleteSet(store.loginSets().at(0));
        QCoro::waitFor(adding);
        QVERIFY(store.loginSets().isEmpty());
    }

    void removeItems()
    {
        LoginSet a = makeSet("A", {}, 3);
        storeSets({a});
        m_defaults->setValue(LoginsStore::SelectedSetIndexKey, 1);
        // Every item gets an arguments record, so the test can see that records go with the
        // removed items and that the remaining one keeps its own.
        for (const LoginItem &item : a.loginItems)
            QVERIFY(saveObject(*m_defaults, UnixExec{QStringLiteral("-v"), true}, ItemRecords::unixExecKey(item.id)));
        RealClockStore store(*m_defaults);

        const QUuid stranger = QUuid::createUuid();
        StoreLogCapture log;
        store.removeItems({a.loginItems.at(0).id, a.loginItems.at(2).id, stranger});
        QCOMPARE(store.loginSets().at(0).loginItems.size(), 1);
        QCOMPARE(store.loginSets().at(0).loginItems.at(0).id, a.loginItems.at(1).id);
        // Three removals are logged for two items removed from the set: the record key of each
        // given id is cleared, also that of the id the set does not contain.
        QCOMPARE(log.messages(StoreLogCapture::Info).filter(QStringLiteral("Removed object for key: _args.")).size(), 3);
        QVERIFY(!m_defaults->contains(ItemRecords::unixExecKey(a.loginItems.at(0).id)));
        QVERIFY(m_defaults->contains(ItemRecords::unixExecKey(a.loginItems.at(1).id)));

        // With no selection nothing at all is removed.
        store.setSelectedSet(std::nullopt);
        log.clear();
        store.removeItems({a.loginItems.at(1).id});
        QCOMPARE(store.loginSets().at(0).loginItems.size(), 1);
        QVERIFY(log.messages().filter(QStringLiteral("Removed object")).isEmpty());
        QVERIFY(m_defaults->contains(ItemRecords::unixExecKey(a.loginItems.at(1).id)));
    }

    // These calls find sets and items by id and need no selection; no index is stored here, so
    // nothing is selected.
    void idBasedAccess()
    {
        LoginSet a = makeSet("A", {}, 2);
        storeSets({a});
        RealClockStore store(*m_defaults);
        QSignalSpy setChanged(&store, &LoginsStore::setChanged);

        // item() hands out a copy. The changed delay and skip reach the store only through
        // updateItem.
        LoginItem item = store.item(a.id, a.loginItems.at(1).id).value();
        item.delay = 12;
        item.skip = true;
        QVERIFY(store.updateItem(a.id, item));
        QCOMPARE(store.item(a.id, item.id)->delay, 12.0);
        QCOMPARE(store.item(a.id, item.id)->skip, true);
        // An item whose id is not in the set is refused with false and not appended.
        QVERIFY(!store.updateItem(a.id, makeItem("/not/stored")));
        QVERIFY(!store.item(QUuid::createUuid(), item.id));

        QVERIFY(store.renameSet(a.id, QStringLiteral("Morning")));
        QCOMPARE(store.set(a.id)->name, QStringLiteral("Morning"));
        QList<LoginItem> reversed = store.set(a.id)->loginItems;
        std::reverse(reversed.begin(), reversed.end());
        QVERIFY(store.setItems(a.id, reversed));
        QCOMPARE(store.set(a.id)->loginItems.at(0).id, item.id);
        QVERIFY(!store.renameSet(QUuid::createUuid(), QStringLiteral("x")));
        // Three edits succeeded, namely updateItem, renameSet and setItems, and each sent one
        // signal. The refused calls sent none. The signal carries the id of the set.
        QCOMPARE(setChanged.size(), 3);
        QCOMPARE(setChanged.at(0).at(0).value<QUuid>(), a.id);
    }

    // Every assignment notifies, also of an equal value.
    void notifications()
    {
        // A new store already has no selection, a true cancelProcess and no network lock, so the
        // three calls below assign what is there. setSelectedSet reports both the index and the
        // set, but not cancelProcess. A handler that assigns the same property again would call
        // itself without end.
        RealClockStore store(*m_defaults);
        QSignalSpy index(&store, &LoginsStore::selectedIndexChanged);
        QSignalSpy selected(&store, &LoginsStore::selectedSetChanged);
        QSignalSpy cancel(&store, &LoginsStore::cancelProcessChanged);
        QSignalSpy network(&store, &LoginsStore::usesNetworkLockChanged);
        store.setSelectedSet(std::nullopt);
        store.setCancelProcess(true);
        store.updateLockMode();
        QCOMPARE(index.size(), 1);
        QCOMPARE(selected.size(), 1);
        QCOMPARE(cancel.size(), 1);
        QCOMPARE(network.size(), 1);
    }

    // A stored set list that does not decode is kept under a backup key
    // before anything can replace it.
    void unreadableSetsAreKept()
    {
        LoginSet good = makeSet("Work", {}, 2);
        QByteArray bytes = JsonCoding::encode(QList<LoginSet>{good}).value();
        bytes.replace("\"skip\":false", "\"skip\":null"); // one bad field
        m_defaults->setValue(LoginsStore::SetsKey, bytes);
        m_defaults->setValue(LoginsStore::SelectedSetIndexKey, 1);

        StoreLogCapture log;
        RealClockStore store(*m_defaults);
        QVERIFY(store.loginSets().isEmpty());
        QCOMPARE(store.cancelProcess(), true);
        const QStringList errors = log.messages(StoreLogCapture::Error);
        // Two errors in a fixed order: the first names the key that failed to decode, the second
        // the file that holds the copy.
        QCOMPARE(errors.size(), 2);
        QVERIFY(errors.at(0).contains(QStringLiteral("skip")));
        const QString backup = store.lastSetsBackup();
        QCOMPARE(backups(), QStringList{backup});
        QVERIFY(QFileInfo(backup).fileName().startsWith(
            QFileInfo(store.setsFilePath()).completeBaseName() + QStringLiteral(".backup-")));
        QVERIFY(errors.at(1).contains(backup));
        QCOMPARE(contents(backup), bytes); // on disk at once
        // The user is told, with the file and where the copy is.
        QVERIFY(store.problem());
        QCOMPARE(store.problem()->kind, LoginsStore::Problem::Kind::Undecodable);
        // The problem names the settings file, because the sets were still under its key and had
        // not yet moved to their own file.
        QCOMPARE(store.problem()->file, m_defaults->filePath());
        QCOMPARE(store.problem()->keptIn, backup);

        // Reloading the same bytes keeps no second copy.
        store.reload();
        store.reload();
        QCOMPARE(backups(), QStringList{backup});

        // New sets replace the key; the copy stays.
        store.addSet();
        // An edit came first, so this save may replace the unreadable sets. Without an edit it
        // leaves them in place, as the next test shows.
        store.save();
        QCOMPARE(contents(backup), bytes);
        QCOMPARE(storedSetCount(), 1);
    }

    // A save without an edit (as at quit) leaves sets that could not be
    // read where they are, besides the copy among the backups: that copy
    // is pruned once newer ones come.
    void unreadableSetsKeptOnDelete()
    {
        m_defaults->setValue(LoginsStore::SetsKey, QByteArray("[{\"id\":"));
        RealClockStore store(*m_defaults);
        // The result is true although the stored bytes stay as they were: leaving them alone does
        // not count as a failed save.
        QVERIFY(store.save()); // no sets: would remove the key
        QCOMPARE(storedBytes(), std::optional<QByteArray>("[{\"id\":"));
        QCOMPARE(backups().size(), 1);
        QCOMPARE(contents(backups().first()), QByteArray("[{\"id\":"));
    }

    // A value that is no data at all (a hand-edited file) is kept as well.
    void nonDataSetsAreKept()
    {
        // Stored as a string and not as bytes. The store reports that no sets are available, yet
        // the text still ends up in a backup.
        m_defaults->setValue(LoginsStore::SetsKey, QStringLiteral("[not sets]"));
        StoreLogCapture log;
        RealClockStore store(*m_defaults);
        QVERIFY(log.messages(StoreLogCapture::Info).contains(QStringLiteral("No sets available yet...")));
        const QString backup = store.lastSetsBackup();
        QVERIFY(!backup.isEmpty());
        QCOMPARE(contents(backup), QByteArray("[not sets]"));
    }

    // Bytes that became unreadable after the load (another writer) are kept
    // before the save replaces them.
    void unreadableSetsWrittenLaterAreKept()
    {
        storeSets({makeSet("A")});
        RealClockStore store(*m_defaults);
        QVERIFY(store.lastSetsBackup().isEmpty());
        // Written after the store has loaded, so save() has to look at the stored value once more.
        // Relying on what was read at the start would lose these bytes without a copy.
        m_defaults->setValue(LoginsStore::SetsKey, QByteArray("garbage"));
        QVERIFY(store.save());
        const auto disk = reopened();
        QCOMPARE(backups().size(), 1);
        QCOMPARE(contents(backups().first()), QByteArray("garbage"));
        QCOMPARE(storedSetCount(), 1);
        // The sets moved to their own file; the settings file keeps no copy.
        QVERIFY(!disk->contains(LoginsStore::SetsKey));
    }

    // Two stores on one file, as two processes are: the sets each read are
    // the only ones it may replace without keeping a copy of what is there.
    void setsChangedByAnotherWriterAreKept()
    {
        storeSets({makeSet("A")});
        RealClockStore first(*m_defaults);
        first.save(); // moves the sets to their file
        // A second settings object on the same file, so the two stores share nothing but the disk.
        UserDefaults otherDefaults(m_defaults->filePath());
        RealClockStore second(otherDefaults);
        QCOMPARE(names(second.loginSets()), QStringList{"A"});

        // The second store read one set and adds 150, which makes 151. Its save keeps no copy,
        // because the file is still as it read it; the single backup counted further down comes
        // from the first store.
        for (int i = 0; i < 150; ++i)
            second.addSet();
        second.save();
        QCOMPARE(storedSetCount(), 151);

        StoreLogCapture log;
        first.addSet();
        // The first store still knows only A and the set it just added, so its save replaces 151
        // sets with 2. Nothing is merged, and the other writer's sets survive in the backup alone.
        first.save();
        QCOMPARE(storedSetCount(), 2);
        const QStringList kept = backups();
        QCOMPARE(kept.size(), 1);
        const auto keptSets = JsonCoding::decode<QList<LoginSet>>(contents(kept.first()));
        QVERIFY(keptSets);
        QCOMPARE(keptSets->size(), 151);
        const QStringList errors = log.messages(StoreLogCapture::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.first().contains(QStringLiteral("changed on disk since they were read")));
        QVERIFY(errors.first().contains(kept.first()));

        // Its own file, unchanged since its last save, it simply replaces.
        first.addSet();
        first.save();
        QCOMPARE(storedSetCount(), 3);
        QCOMPARE(backups().size(), 1);
    }

    // The store reads today's layout, the sets under "_setsKey" in the
    // settings file, and moves them to their own file without loss.
    void setsInTheSettingsFileMoveToTheirOwnFile()
    {
        const QList<LoginSet> sets{makeSet("A", {}, 3), makeSet("B", {}, 2)};
        storeSets(sets);
        m_defaults->setValue(LoginsStore::SelectedSetIndexKey, 2);
        m_defaults->sync();
        {
            RealClockStore store(*m_defaults);
            QCOMPARE(store.loginSets().size(), 2);
            store.save();
        }
        QVERIFY(!reopened()->contains(LoginsStore::SetsKey));
        const auto moved = JsonCoding::decode<QList<LoginSet>>(storedBytes().value());
        QVERIFY(moved);
        QCOMPARE(*moved, sets);
        // Equality of sets looks at item ids and not at item names, so the comparison above would
        // miss a lost name. It has to be checked separately.
        QCOMPARE(moved->at(0).loginItems.at(2).name, sets.at(0).loginItems.at(2).name);
        UserDefaults again(m_defaults->filePath());
        RealClockStore store(again);
        // The index 2 stays in the settings file and still selects B now that the sets are read
        // from a different file.
        QCOMPARE(store.selectedSetName(), QStringLiteral("B"));
    }

    // The save each edit schedules is written off the GUI thread, once,
    // after the edits have settled; save() writes what is left at once.
    void scheduledSavesWriteOnceInTheBackground()
    {
        storeSets({makeSet("A")});
        // This clock moves when advance() is called, so the save delay can be tested to the
        // millisecond without waiting for it.
        VirtualClockStore store(*m_defaults);
        // Moves the one set to its own file first, so that the counts below start from 1.
        store.save();
        QSignalSpy written(&store, &LoginsStore::savedInBackground);
        // Each scheduleSave starts the delay again. Five rounds of half a delay add up to two and
        // a half delays, yet the timer does not run out in between, and the file still holds one
        // set.
        for (int i = 0; i < 5; ++i) {
            store.addSet();
            store.scheduleSave();
            store.clock().advance(LoginsStore::kSaveDelay / 2);
        }
        QVERIFY(store.hasPendingSave());
        QCOMPARE(storedSetCount(), 1);
        // A whole delay after the last edit, and not before.
        store.clock().advance(LoginsStore::kSaveDelay / 2 - 1ms);
        QCOMPARE(storedSetCount(), 1);
        QVERIFY(store.hasPendingSave());
        store.clock().advance(1ms);
        // The write runs on another thread in real time, which the virtual clock does not control,
        // hence a real wait for the signal before the file is read. One set plus five makes the 6
        // expected below.
        QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, 30000);
        QCOMPARE(written.count(), 1);
        QVERIFY(!store.hasPendingSave());
        QCOMPARE(storedSetCount(), 6);

        // Quitting right after an edit: nothing waits for the timer.
        store.addSet();
        store.scheduleSave();
        // save() takes over the edit that was due, so no save is pending afterwards.
        store.save();
        QVERIFY(!store.hasPendingSave());
        QCOMPARE(storedSetCount(), 7);

        // A store going away with a save due still writes it.
        {
            // A second store on the same settings reads the 7 sets, adds one and writes 8 when it
            // is destroyed. The outer store still holds 7 in memory, so it has to reload before it
            // is edited again; otherwise its next save would replace the eighth set.
            RealClockStore other(*m_defaults);
            other.addSet();
            other.scheduleSave();
        }
        QCOMPARE(storedSetCount(), 8);

        // A reload reads the disk: edits due to be saved are there first.
        store.reload();
        store.addSet();
        store.scheduleSave();
        store.reload();
        QCOMPARE(store.loginSets().size(), 9);
        QCOMPARE(storedSetCount(), 9);

        // Once saving is off (uninstall), nothing due is written any more.
        store.addSet();
        store.scheduleSave();
        // Switching saving off also drops the save that is already due, so the tenth set stays in
        // memory and the file keeps 9.
        store.setAllowSave(false);
        QVERIFY(!store.hasPendingSave());
        store.clock().advance(LoginsStore::kSaveDelay * 2);
        // A real pause, because a stray write on another thread would not show up by advancing the
        // virtual clock alone.
        QTest::qWait(100);
        QCOMPARE(storedSetCount(), 9);
    }
};

VELMORA_TEST_GUILESS_MAIN(TestLoginsStore)
#include "tst_loginsstore.moc"
