/*
 * Checks how a store inserts items into one of its sets: the resulting order, the returned count
 * and the change signal. Expected results are plain lists of paths, which itemAt() turns into
 * items and paths() reads back from the set. Each test first puts its sets into a store over its
 * own settings file, apart from the one that asks for an unknown set. The last test also puts a
 * bound on the time a large insertion takes.
 */
#include <support/ClockedStore.h>
#include <support/TestHome.h>
#include <core/LoginsStore.h>
#include <platform/UserDefaults.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using velmora::test::RealClockStore;

namespace {

LoginItem itemAt(const QString &path)
{
    LoginItem item;
    item.kind = LoginItemKind::Document;
    // Section -1 is the part after the last slash, so "/a" is named "a".
    item.name = path.section(QLatin1Char('/'), -1);
    item.path = path;
    return item;
}

// A set that was not found gives an empty list. No row expects an empty result, so a missing set
// still fails the comparison.
QStringList paths(const std::optional<LoginSet> &set)
{
    QStringList result;
    if (set) {
        for (const LoginItem &item : set->loginItems)
            result << item.path;
    }
    return result;
}

} // namespace

class TestStoreInsertItems : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void insertsAtRowsWithoutDuplicates_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("inserted");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("result");

        const QString a = QStringLiteral("/a"), b = QStringLiteral("/b"), c = QStringLiteral("/c"), d = QStringLiteral("/d");
        QTest::newRow("front") << 0 << QStringList{c, d} << 2 << QStringList{c, d, a, b};
        QTest::newRow("middle") << 1 << QStringList{c} << 1 << QStringList{a, c, b};
        QTest::newRow("end") << -1 << QStringList{c} << 1 << QStringList{a, b, c};
        QTest::newRow("past the end") << 17 << QStringList{c} << 1 << QStringList{a, b, c};
        // "/a" is already held and keeps its place, and the second "/c" repeats the first. One
        // item is left to insert at row 0, which gives c, a, b.
        QTest::newRow("known paths left out") << 0 << QStringList{a, c, c} << 1 << QStringList{c, a, b};
        // Paths compare in composed form, as the store's other checks do.
        QTest::newRow("same path, other normal form") << -1 << QStringList{QStringLiteral("/e\u0301"), QStringLiteral("/\u00e9")}
                                                      << 1 << QStringList{a, b, QStringLiteral("/e\u0301")};
        QTest::newRow("nothing new") << 0 << QStringList{b} << 0 << QStringList{a, b};
    }

    void insertsAtRowsWithoutDuplicates()
    {
        QFETCH(int, row);
        QFETCH(QStringList, inserted);
        QFETCH(int, count);
        QFETCH(QStringList, result);

        UserDefaults defaults(velmora::test::TestHome::path() + QStringLiteral("/insert.conf"));
        RealClockStore store(defaults);
        LoginSet set;
        set.loginItems = {itemAt(QStringLiteral("/a")), itemAt(QStringLiteral("/b"))};
        LoginSet other;
        // The rows share one settings file, so this replaces whatever the row before left there.
        store.setLoginSets({set, other});
        // Created after the sets are in place, so that only signals from the insertion are
        // counted.
        QSignalSpy changed(&store, &LoginsStore::setChanged);

        QList<LoginItem> items;
        for (const QString &path : inserted)
            items << itemAt(path);
        QCOMPARE(store.insertItems(set.id, row, items), count);
        QCOMPARE(paths(store.set(set.id)), result);
        // One signal for the whole call, not one for each item: the "front" row inserts two and
        // expects one. When nothing is inserted there is no signal.
        QCOMPARE(changed.size(), count > 0 ? 1 : 0);
        QVERIFY(store.set(other.id)->loginItems.isEmpty());
    }

    void unknownSetInsertsNothing()
    {
        UserDefaults defaults(velmora::test::TestHome::path() + QStringLiteral("/insert-unknown.conf"));
        RealClockStore store(defaults);
        QCOMPARE(store.insertItems(QUuid::createUuid(), 0, {itemAt(QStringLiteral("/a"))}), 0);
    }

    // A drop of 20,000 items into a set of 5,000: every duplicate is found
    // (also in the other normal form), in time that grows with the size, not
    // its square (a comparison of each with every other took seconds).
    void largeDropsAreCheckedInNearLinearTime()
    {
        UserDefaults defaults(velmora::test::TestHome::path() + QStringLiteral("/insert-large.conf"));
        RealClockStore store(defaults);
        LoginSet set;
        for (int i = 0; i < 5000; ++i)
            set.loginItems << itemAt(QStringLiteral("/home/ann/Caf\u00e9/held-%1.txt").arg(i));
        store.setLoginSets({set});

        QList<LoginItem> dropped;
        // The decomposed names run from held-0 to held-1999, all among the 5,000 held. The repeats
        // name an item added four steps earlier: i = 25 gives new-21, which i = 21 has already
        // added.
        for (int i = 0; i < 20000; ++i) {
            // Every tenth names a held file in decomposed form; every
            // twentieth repeats one of the drop.
            if (i % 10 == 0)
                dropped << itemAt(QStringLiteral("/home/ann/Cafe\u0301/held-%1.txt").arg(i / 10));
            else if (i % 20 == 5)
                dropped << itemAt(QStringLiteral("/home/ann/Caf\u00e9/new-%1.txt").arg(i - 4));
            else
                dropped << itemAt(QStringLiteral("/home/ann/Caf\u00e9/new-%1.txt").arg(i));
        }
        QElapsedTimer clock;
        clock.start();
        const int added = store.insertItems(set.id, -1, dropped);
        // Read before the comparisons below, so that their cost is not measured.
        const qint64 took = clock.elapsed();
        // 2,000 items name held files and 1,000 repeat others of the drop, so 17,000 are added and
        // the set grows to 22,000.
        QCOMPARE(added, 20000 - 2000 - 1000);
        QCOMPARE(store.set(set.id)->loginItems.size(), 5000 + added);
        QVERIFY2(took < 1000, qPrintable(QStringLiteral("%1 ms").arg(took)));
    }
};

VELMORA_TEST_MAIN(TestStoreInsertItems)
#include "tst_storeinsertitems.moc"
