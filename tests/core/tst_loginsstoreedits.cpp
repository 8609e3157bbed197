/*
 * Qt Test cases that drive a LoginsStore through its edits and check three things: the resulting
 * order of sets and items, the per-item records kept in the user defaults, and the signals sent.
 * Each test function, and each data row of one, gets its own store on emptied files, so no case
 * depends on another. The tests build their sets through one helper, call an edit, then read the
 * store back by set id. The last test connects to the store's signals and writes each one down as
 * a short text line, so that both the kind of signal and the order can be compared with a list.
 */
#include <support/ClockedStore.h>
#include <support/TestHome.h>

#include <core/DefaultsCoding.h>
#include <core/ItemRecords.h>
#include <core/LoginsStore.h>

#include <QHash>
#include <QSignalSpy>

using velmora::test::RealClockStore;

using namespace DefaultsCoding;

namespace {

// The path is derived from the name, so two items made with the same name share a path and count
// as repeats to the store. The id is left as LoginItem sets it; the tests look up records and
// names by id, so they need it to differ from item to item.
LoginItem makeItem(const QString &name)
{
    LoginItem item;
    item.kind = LoginItemKind::UnixExecutable;
    item.name = name;
    item.path = QStringLiteral("/opt/") + name;
    return item;
}

// Keeps the order of the list and any repeats, so comparing the result checks order and count as
// well as content.
QStringList names(const QList<LoginItem> &items)
{
    QStringList result;
    for (const LoginItem &item : items)
        result.append(item.name);
    return result;
}

} // namespace

// The store's edits made for the Editor: loading a set file into a set,
// moving sets and moving items.
class TestLoginsStoreEdits : public QObject
{
    Q_OBJECT

    std::unique_ptr<UserDefaults> m_defaults;
    // Built on *m_defaults, so it is declared after it: members are destroyed in reverse order and
    // the store goes first.
    std::unique_ptr<LoginsStore> m_store;

    // Adds a set at the end of the list and fills it with one item per name. The id is returned
    // rather than the set, so callers look the set up again after an edit and see its current
    // state.
    QUuid addSetWith(const QStringList &itemNames)
    {
        m_store->addSet();
        // Relies on addSet() appending: the last set is the one just made.
        const QUuid id = m_store->loginSets().last().id;
        QList<LoginItem> items;
        for (const QString &name : itemNames)
            items.append(makeItem(name));
        m_store->setItems(id, items);
        return id;
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, which is why
    // rows such as those of moveSet() can count on starting with no sets.
    void init()
    {
        const QString file = velmora::test::TestHome::path() + QStringLiteral("/edits.conf");
        QFile::remove(file);
        // The store saves its edits: each test begins without the last one's sets.
        QFile::remove(LoginsStore::setsFilePath(file));
        m_defaults = std::make_unique<UserDefaults>(file);
        m_store = std::make_unique<RealClockStore>(*m_defaults);
    }

    void cleanup()
    {
        // The store goes before the defaults it was built on.
        m_store.reset();
        m_defaults.reset();
    }

    // Loading a set file replaces the items; what was stored for the items
    // that went (arguments, startup durations) goes with them, what belongs
    // to items that stay is kept.
    void replaceItemsRemovesTheRecordsOfReplacedItems()
    {
        const QUuid setId = addSetWith({QStringLiteral("a"), QStringLiteral("b")});
        const QList<LoginItem> old = m_store->set(setId)->loginItems;
        // One record for each item, under a key made from the item's id: "a" is about to go and
        // "b" to stay, so the two must end differently.
        saveObject(*m_defaults, UnixExec{QStringLiteral("-v"), false}, ItemRecords::unixExecKey(old.at(0).id));
        saveObject(*m_defaults, UnixExec{QStringLiteral("-q"), true}, ItemRecords::unixExecKey(old.at(1).id));
        // Durations are one list for the whole set, so they have to be filtered rather than
        // dropped. Of the entries 10 (a), 20 (b) and 30 (b), the two of "b" must be left.
        saveObject(*m_defaults, QList<StartupDelta>{{old.at(0).id, 10}, {old.at(1).id, 20}, {old.at(1).id, 30}},
                   ItemRecords::durationsKey(setId));

        // "b" is passed as the stored copy with its old id, which is what ties it to its records;
        // "c" is new.
        QList<LoginItem> fresh{old.at(1), makeItem(QStringLiteral("c"))};
        // Created after the set was filled, so it counts only what replaceItems() sends.
        QSignalSpy changed(m_store.get(), &LoginsStore::setChanged);
        QVERIFY(m_store->replaceItems(setId, fresh));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(names(m_store->set(setId)->loginItems), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));

        QVERIFY(!m_defaults->contains(ItemRecords::unixExecKey(old.at(0).id)));
        QVERIFY(m_defaults->contains(ItemRecords::unixExecKey(old.at(1).id)));
        const auto deltas = loadObject<QList<StartupDelta>>(*m_defaults, ItemRecords::durationsKey(setId));
        // Must come before the list is read, as a failed load leaves nothing to dereference.
        QVERIFY(deltas);
        QCOMPARE(deltas->size(), 2);
        for (const StartupDelta &delta : *deltas)
            QCOMPARE(delta.id, old.at(1).id);

        // Nothing left for the set's items: the durations key goes too.
        QVERIFY(m_store->replaceItems(setId, {makeItem(QStringLiteral("d"))}));
        QVERIFY(!m_defaults->contains(ItemRecords::durationsKey(setId)));
        QVERIFY(!m_defaults->contains(ItemRecords::unixExecKey(old.at(1).id)));
    }

    // A set file that repeats a path (also in another Unicode form) or an id
    // loads each once, as a drop or the add button would.
    void replaceItemsLeavesOutRepeats()
    {
        const QUuid setId = addSetWith({QStringLiteral("a")});
        // The same visible name in two Unicode forms: here one code point for the accented letter,
        // below a plain "e" followed by a combining accent. The strings differ, and so do the
        // paths made from them.
        LoginItem cafe = makeItem(QStringLiteral("caf\u00e9"));
        LoginItem decomposed = makeItem(QStringLiteral("cafe\u0301"));
        LoginItem again = makeItem(QStringLiteral("again"));
        // Repeats the path under another name and id, while sameId below repeats the id under
        // another path. Each rule is thus tested without the other.
        again.path = cafe.path;
        LoginItem sameId = makeItem(QStringLiteral("sameId"));
        sameId.id = cafe.id;
        LoginItem other = makeItem(QStringLiteral("other"));
        QVERIFY(m_store->replaceItems(setId, {cafe, again, decomposed, sameId, other}));
        // The first of the repeats wins: of the five items only the first, cafe, and the unrelated
        // last one are kept.
        QCOMPARE(names(m_store->set(setId)->loginItems), (QStringList{cafe.name, other.name}));
    }

    // Checks the limits of the clean-up: records of items in another set stay, and a durations
    // value that can't be parsed is left byte for byte as it was, even though the set ends up
    // empty. An unknown set id makes replaceItems() return false.
    void replaceItemsLeavesOtherSetsAndUnreadableDurationsAlone()
    {
        const QUuid first = addSetWith({QStringLiteral("a")});
        const QUuid second = addSetWith({QStringLiteral("b")});
        const LoginItem other = m_store->set(second)->loginItems.first();
        saveObject(*m_defaults, UnixExec{QStringLiteral("x"), true}, ItemRecords::unixExecKey(other.id));
        m_defaults->setValue(ItemRecords::durationsKey(first), QByteArray("not json"));

        QVERIFY(m_store->replaceItems(first, {}));
        QVERIFY(m_defaults->contains(ItemRecords::unixExecKey(other.id)));
        QCOMPARE(m_defaults->value(ItemRecords::durationsKey(first)).toByteArray(), QByteArray("not json"));
        QVERIFY(!m_store->replaceItems(QUuid::createUuid(), {}));
    }

    void moveSet_data()
    {
        QTest::addColumn<int>("from");
        // The index the set has after the move, so with three sets 2 is the highest valid value
        // and 3 is refused. Moving a set onto its own place still counts as success.
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("first to last") << 0 << 2 << true << QStringList{"Default_1", "Default_2", "Default_0"};
        QTest::newRow("last to first") << 2 << 0 << true << QStringList{"Default_2", "Default_0", "Default_1"};
        QTest::newRow("in place") << 1 << 1 << true << QStringList{"Default_0", "Default_1", "Default_2"};
        QTest::newRow("out of range") << 0 << 3 << false << QStringList{"Default_0", "Default_1", "Default_2"};
        QTest::newRow("negative") << -1 << 0 << false << QStringList{"Default_0", "Default_1", "Default_2"};
    }

    void moveSet()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, ok);
        QFETCH(QStringList, order);
        // The expected names Default_0 to Default_2 come from addSet() itself, numbered from an
        // empty store.
        for (int i = 0; i < 3; ++i)
            m_store->addSet();
        QCOMPARE(m_store->moveSet(from, to), ok);
        QStringList got;
        for (const LoginSet &set : m_store->loginSets())
            got.append(set.name);
        QCOMPARE(got, order);
    }

    void moveItems_data()
    {
        QTest::addColumn<QStringList>("moving");
        // A gap in the list as it was before the move, not the final index: moving "a" to 3 puts
        // it before "d", where it ends at index 2. The end of four items is therefore 4.
        QTest::addColumn<int>("destination");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("one down") << QStringList{"a"} << 3 << QStringList{"b", "c", "a", "d"};
        QTest::newRow("one to the end") << QStringList{"b"} << 4 << QStringList{"a", "c", "d", "b"};
        QTest::newRow("one up") << QStringList{"d"} << 0 << QStringList{"d", "a", "b", "c"};
        QTest::newRow("two together") << QStringList{"a", "c"} << 4 << QStringList{"b", "d", "a", "c"};
        QTest::newRow("onto itself") << QStringList{"b"} << 1 << QStringList{"a", "b", "c", "d"};
        QTest::newRow("unknown id") << QStringList{} << 2 << QStringList{"a", "b", "c", "d"};
    }

    void moveItems()
    {
        QFETCH(QStringList, moving);
        QFETCH(int, destination);
        QFETCH(QStringList, order);
        const QUuid setId = addSetWith({"a", "b", "c", "d"});
        QList<QUuid> ids;
        const QList<LoginItem> before = m_store->set(setId)->loginItems;
        // Ids are gathered in the order of the set, whatever the order of the names in the row.
        for (const LoginItem &item : before) {
            if (moving.contains(item.name))
                ids.append(item.id);
        }
        // An empty list of names stands for the "unknown id" row: a fresh id that no item has.
        if (moving.isEmpty())
            ids.append(QUuid::createUuid());
        // True is expected in each row, also where nothing moves or the id is unknown.
        QVERIFY(m_store->moveItems(setId, ids, destination));
        QCOMPARE(names(m_store->set(setId)->loginItems), order);
    }

    // Each edit tells which set and which items it changed, before the
    // whole list's loginSetsChanged(), so that a view of one set's items is
    // in step when views of the whole list look.
    void editsSayWhatTheyChanged_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("update an item") << "update" << QStringList{"changed b", "list"};
        QTest::newRow("insert items") << "insert" << QStringList{"inserted 1-2", "list"};
        // No signal at all, unlike the removal of unknown ids below, which still sends
        // loginSetsChanged().
        QTest::newRow("insert only known paths") << "insert known" << QStringList{};
        QTest::newRow("remove items") << "remove" << QStringList{"removed b,d", "list"};
        QTest::newRow("remove unknown items") << "remove unknown" << QStringList{"list"};
        QTest::newRow("move an item") << "move" << QStringList{"moved d", "list"};
        QTest::newRow("replace the items") << "replace" << QStringList{"reset S", "list"};
        QTest::newRow("set the items") << "set items" << QStringList{"reset S", "list"};
        QTest::newRow("rename the set") << "rename set" << QStringList{"list"};
        QTest::newRow("lock the set, items as stored") << "update set" << QStringList{"list"};
        QTest::newRow("update the set with other items") << "update set items" << QStringList{"reset S", "list"};
        QTest::newRow("delete the set") << "delete" << QStringList{"set removed S", "list"};
        QTest::newRow("replace the sets") << "replace sets" << QStringList{"sets reset", "list"};
        QTest::newRow("edit another set") << "other" << QStringList{"changed t", "list"};
    }

    void editsSayWhatTheyChanged()
    {
        QFETCH(QString, edit);
        QFETCH(QStringList, told);
        const QUuid s = addSetWith({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
        const QUuid t = addSetWith({QStringLiteral("t")});
        // removeItems() takes no set id, and the removal below is expected to be told for s, so s
        // is the selected set.
        m_store->setSelectedSet(m_store->set(s));
        // Filled before the edit, because a deleted set or item can no longer be looked up in the
        // store. An id missing here gives an empty name, which makes the comparison at the end
        // fail.
        QHash<QUuid, QString> nameOf{{s, QStringLiteral("S")}, {t, QStringLiteral("T")}};
        QHash<QString, QUuid> ids;
        for (const QUuid &setId : {s, t}) {
            const QList<LoginItem> items = m_store->set(setId)->loginItems;
            for (const LoginItem &item : items) {
                ids.insert(item.name, item.id);
                nameOf.insert(item.id, item.name);
            }
        }
        const auto itemNames = [&nameOf](const QList<QUuid> &itemIds) {
            QStringList result;
            for (const QUuid &id : itemIds)
                result.append(nameOf.value(id));
            return result.join(QLatin1Char(','));
        };

        QStringList lines;
        // Context object for the connections. Declared after the locals the lambdas capture, it is
        // destroyed before them and cuts the connections, also when a failed check returns early;
        // the store lives on until cleanup().
        QObject receiver;
        connect(m_store.get(), &LoginsStore::loginSetsChanged, &receiver, [&] { lines << QStringLiteral("list"); });
        connect(m_store.get(), &LoginsStore::loginSetsReset, &receiver, [&] { lines << QStringLiteral("sets reset"); });
        connect(m_store.get(), &LoginsStore::setRemoved, &receiver,
                [&](const QUuid &setId) { lines << QStringLiteral("set removed ") + nameOf.value(setId); });
        connect(m_store.get(), &LoginsStore::itemsReset, &receiver,
                [&](const QUuid &setId) { lines << QStringLiteral("reset ") + nameOf.value(setId); });
        connect(m_store.get(), &LoginsStore::itemsInserted, &receiver, [&](const QUuid &setId, int first, int last) {
            // On failure this returns from the lambda only: the test is marked as failed and the
            // line is not added, but the edit goes on.
            QCOMPARE(setId, s);
            lines << QStringLiteral("inserted %1-%2").arg(first).arg(last);
        });
        connect(m_store.get(), &LoginsStore::itemsRemoved, &receiver, [&](const QUuid &setId, const QList<QUuid> &gone) {
            QCOMPARE(setId, s);
            lines << QStringLiteral("removed ") + itemNames(gone);
        });
        connect(m_store.get(), &LoginsStore::itemsMoved, &receiver, [&](const QUuid &setId, const QList<QUuid> &moved) {
            QCOMPARE(setId, s);
            lines << QStringLiteral("moved ") + itemNames(moved);
        });
        // Has no check against s, since the "other" edit changes an item of t.
        connect(m_store.get(), &LoginsStore::itemChanged, &receiver, [&](const QUuid &setId, const QUuid &itemId) {
            QCOMPARE(m_store->item(setId, itemId)->id, itemId); // the set holds it already
            lines << QStringLiteral("changed ") + nameOf.value(itemId);
        });

        if (edit == QLatin1String("update")) {
            LoginItem b = *m_store->item(s, ids.value(QStringLiteral("b")));
            b.delay = 3;
            QVERIFY(m_store->updateItem(s, b));
        } else if (edit == QLatin1String("insert")) {
            QCOMPARE(m_store->insertItems(s, 1, {makeItem(QStringLiteral("x")), makeItem(QStringLiteral("y"))}), 2);
        } else if (edit == QLatin1String("insert known")) {
            // A new item with its own id but the path of the stored "a": the path alone keeps it
            // out, and the returned count is 0.
            QCOMPARE(m_store->insertItems(s, 0, {makeItem(QStringLiteral("a"))}), 0);
        } else if (edit == QLatin1String("remove")) {
            // Passed as d, b and an unknown id, but told as "b,d": in the order of the set and
            // without the unknown one.
            m_store->removeItems({ids.value(QStringLiteral("d")), ids.value(QStringLiteral("b")), QUuid::createUuid()});
        } else if (edit == QLatin1String("remove unknown")) {
            m_store->removeItems({QUuid::createUuid()});
        } else if (edit == QLatin1String("move")) {
            QVERIFY(m_store->moveItems(s, {ids.value(QStringLiteral("d"))}, 0));
        } else if (edit == QLatin1String("replace")) {
            QVERIFY(m_store->replaceItems(s, {makeItem(QStringLiteral("z"))}));
        } else if (edit == QLatin1String("set items")) {
            QVERIFY(m_store->setItems(s, {makeItem(QStringLiteral("z"))}));
        } else if (edit == QLatin1String("rename set")) {
            QVERIFY(m_store->renameSet(s, QStringLiteral("Renamed")));
        } else if (edit == QLatin1String("update set") || edit == QLatin1String("update set items")) {
            // Both edits change lockedTo on a copy; only the second also drops "d". This shows
            // that updateSet() sends itemsReset() only when the items differ from the stored ones.
            LoginSet set = *m_store->set(s);
            set.lockedTo = QStringLiteral("weekdays:2");
            if (edit == QLatin1String("update set items"))
                set.loginItems.removeLast();
            m_store->updateSet(set);
        } else if (edit == QLatin1String("delete")) {
            m_store->deleteSet(*m_store->set(s));
        } else if (edit == QLatin1String("replace sets")) {
            // Leaves out the first set, s, and keeps t. The loss of s is told by loginSetsReset()
            // alone, without setRemoved().
            m_store->setLoginSets(m_store->loginSets().mid(1));
        } else if (edit == QLatin1String("other")) {
            LoginItem item = *m_store->item(t, ids.value(QStringLiteral("t")));
            item.hide = true;
            QVERIFY(m_store->updateItem(t, item));
        } else {
            // Catches a data row whose edit has no branch here, which could otherwise pass if it
            // expected no signals.
            QFAIL("unknown edit");
        }
        // Compares the whole list, so a signal that is extra, repeated or out of order fails too.
        QCOMPARE(lines, told);
    }
};

VELMORA_TEST_GUILESS_MAIN(TestLoginsStoreEdits)
#include "tst_loginsstoreedits.moc"
