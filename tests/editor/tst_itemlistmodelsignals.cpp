#include "EditorTestSupport.h"

#include <editor/ItemListModel.h>
#include <editor/ItemSortProxy.h>

#include <QAbstractItemModelTester>
#include <QHash>
#include <QItemSelectionModel>
#include <QSignalSpy>

#include <algorithm>
#include <functional>

// The item list follows the store's item-level signals: each edit through
// the store's API announces exactly the rows it concerns, in the stored
// order (the model) as in name order (the proxy that sorts it), and leaves
// the rows as the store holds them.
namespace {

// What the model announced, one line per signal, in order.
class Announcements : public QObject
{
public:
    explicit Announcements(QAbstractItemModel *model)
    {
        connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
            lines << QStringLiteral("inserted %1-%2").arg(first).arg(last);
        });
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
            lines << QStringLiteral("removed %1-%2").arg(first).arg(last);
        });
        connect(model, &QAbstractItemModel::rowsMoved, this,
                [this](const QModelIndex &, int first, int last, const QModelIndex &, int to) {
                    lines << QStringLiteral("moved %1-%2>%3").arg(first).arg(last).arg(to);
                });
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                    lines << QStringLiteral("changed %1-%2").arg(topLeft.row()).arg(bottomRight.row());
                });
        connect(model, &QAbstractItemModel::modelReset, this, [this] { lines << QStringLiteral("reset"); });
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] { lines << QStringLiteral("layout"); });
    }
    QStringList lines;
};

struct Scene
{
    EditorFixture f{QStringLiteral("itemsignals")};
    QUuid shown;
    QUuid other;
    QHash<QString, QUuid> ids; // item name -> id

    Scene()
    {
        // Stored order c, a, d, b; in name order a, b, c, d.
        shown = f.addSet(QStringLiteral("Shown"), {makeItem("c"), makeItem("a"), makeItem("d"), makeItem("b")});
        other = f.addSet(QStringLiteral("Other"), {makeItem("x")});
        for (const QUuid &setId : {shown, other}) {
            const QList<LoginItem> items = f.store->set(setId)->loginItems;
            for (const LoginItem &item : items)
                ids.insert(item.name, item.id);
        }
        f.store->setSelectedSet(f.store->set(shown));
    }

    QUuid id(const QString &name) const { return ids.value(name); }

    LoginItem item(const QString &name) const { return f.store->item(shown, ids.value(name)).value(); }

    QStringList stored(const QUuid &setId) const
    {
        QStringList names;
        if (const std::optional<LoginSet> set = f.store->set(setId)) {
            for (const LoginItem &item : set->loginItems)
                names.append(item.name);
        }
        return names;
    }

    // The names in name order: letter case ignored, equal names in their stored order.
    static QStringList byName(QStringList names)
    {
        std::stable_sort(names.begin(), names.end(),
                         [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        return names;
    }
};

QSet<QUuid> selectedIds(const QItemSelectionModel &selection)
{
    QSet<QUuid> ids;
    const QModelIndexList rows = selection.selectedRows(ItemListModel::TitleColumn);
    for (const QModelIndex &row : rows)
        ids.insert(row.data(ItemListModel::ItemIdRole).toUuid());
    return ids;
}

using Edit = std::function<void(Scene &, ItemListModel &)>;

QHash<QString, Edit> edits()
{
    QHash<QString, Edit> all;
    all.insert(QStringLiteral("rename"), [](Scene &s, ItemListModel &) {
        LoginItem a = s.item(QStringLiteral("a"));
        a.name = QStringLiteral("e");
        QVERIFY(s.f.store->updateItem(s.shown, a));
    });
    all.insert(QStringLiteral("delay"), [](Scene &s, ItemListModel &) {
        LoginItem d = s.item(QStringLiteral("d"));
        d.delay = 5;
        QVERIFY(s.f.store->updateItem(s.shown, d));
    });
    all.insert(QStringLiteral("insert"), [](Scene &s, ItemListModel &) {
        QCOMPARE(s.f.store->insertItems(s.shown, 1, {makeItem("ab"), makeItem("e")}), 2);
    });
    all.insert(QStringLiteral("add"), [](Scene &s, ItemListModel &) {
        QCoro::Task<> adding = s.f.store->addItems({makeItem("e"), makeItem("aa")});
        QVERIFY(adding.isReady()); // no volume to look up: nothing is awaited
    });
    all.insert(QStringLiteral("remove"), [](Scene &s, ItemListModel &) {
        s.f.store->removeItems({s.ids.value(QStringLiteral("a")), s.ids.value(QStringLiteral("c"))});
    });
    all.insert(QStringLiteral("move one to the end"), [](Scene &s, ItemListModel &) {
        QVERIFY(s.f.store->moveItems(s.shown, {s.ids.value(QStringLiteral("c"))}, 4));
    });
    all.insert(QStringLiteral("move two to the top"), [](Scene &s, ItemListModel &) {
        QVERIFY(s.f.store->moveItems(s.shown, {s.ids.value(QStringLiteral("d")), s.ids.value(QStringLiteral("b"))}, 0));
    });
    all.insert(QStringLiteral("move by a row"), [](Scene &s, ItemListModel &model) {
        QVERIFY(model.moveItemsBy({s.ids.value(QStringLiteral("a"))}, 1));
    });
    all.insert(QStringLiteral("replace the sets"), [](Scene &s, ItemListModel &) {
        QList<LoginSet> sets = s.f.store->loginSets();
        sets.first().loginItems.removeFirst();
        s.f.store->setLoginSets(sets);
    });
    all.insert(QStringLiteral("replace the items"), [](Scene &s, ItemListModel &) {
        QVERIFY(s.f.store->replaceItems(s.shown, {makeItem("z")}));
    });
    all.insert(QStringLiteral("delete the set"), [](Scene &s, ItemListModel &) {
        s.f.store->deleteSet(*s.f.store->set(s.shown));
    });
    all.insert(QStringLiteral("switch the set"), [](Scene &s, ItemListModel &model) {
        s.f.store->setSelectedSet(s.f.store->set(s.other));
        model.setSetId(s.other);
    });
    all.insert(QStringLiteral("edit another set"), [](Scene &s, ItemListModel &) {
        LoginItem x = s.f.store->item(s.other, s.ids.value(QStringLiteral("x"))).value();
        x.name = QStringLiteral("y");
        QVERIFY(s.f.store->updateItem(s.other, x));
        QCOMPARE(s.f.store->insertItems(s.other, 0, {makeItem("w")}), 1);
        QVERIFY(s.f.store->replaceItems(s.other, {makeItem("v")}));
    });
    all.insert(QStringLiteral("rename the set"), [](Scene &s, ItemListModel &) {
        QVERIFY(s.f.store->renameSet(s.shown, QStringLiteral("Renamed")));
        QVERIFY(s.f.store->setLockedTo(s.shown, QStringLiteral("weekdays:1")));
    });
    // "B" and "b" are equal names: their stored order decides.
    all.insert(QStringLiteral("insert a twin above"), [](Scene &s, ItemListModel &) {
        QCOMPARE(s.f.store->insertItems(s.shown, 0, {makeItem("B")}), 1);
    });
    all.insert(QStringLiteral("add a twin"), [](Scene &s, ItemListModel &) {
        QCoro::Task<> adding = s.f.store->addItems({makeItem("B")});
        QVERIFY(adding.isReady());
    });
    all.insert(QStringLiteral("rename to a twin"), [](Scene &s, ItemListModel &) {
        LoginItem d = s.item(QStringLiteral("d"));
        d.name = QStringLiteral("B");
        QVERIFY(s.f.store->updateItem(s.shown, d));
    });
    all.insert(QStringLiteral("move past a twin"), [](Scene &s, ItemListModel &) {
        QCOMPARE(s.f.store->insertItems(s.shown, 0, {makeItem("B")}), 1);
        QVERIFY(s.f.store->moveItems(s.shown, {s.id(QStringLiteral("b"))}, 0));
    });
    return all;
}

} // namespace

class TestItemListModelSignals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // In the stored order the model's own signals are seen; by name, those
    // of the proxy.
    void followsTheStore_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("sorted");
        QTest::addColumn<QStringList>("announced");
        QTest::addColumn<QStringList>("rows");

        const auto row = [](const char *edit, bool sorted, const QStringList &announced, const QStringList &rows) {
            QTest::addRow("%s, %s", edit, sorted ? "by name" : "stored order")
                << QString::fromLatin1(edit) << sorted << announced << rows;
        };
        row("rename", false, {"changed 1-1"}, {"c", "e", "d", "b"});
        row("rename", true, {"layout", "changed 3-3"}, {"b", "c", "d", "e"});
        row("delay", false, {"changed 2-2"}, {"c", "a", "d", "b"});
        row("delay", true, {"changed 3-3"}, {"a", "b", "c", "d"});
        row("insert", false, {"inserted 1-2"}, {"c", "ab", "e", "a", "d", "b"});
        row("insert", true, {"inserted 4-4", "inserted 1-1"}, {"a", "ab", "b", "c", "d", "e"});
        row("add", false, {"inserted 4-4", "inserted 5-5"}, {"c", "a", "d", "b", "e", "aa"});
        row("add", true, {"inserted 4-4", "inserted 1-1"}, {"a", "aa", "b", "c", "d", "e"});
        row("remove", false, {"removed 0-1"}, {"d", "b"});
        row("remove", true, {"removed 2-2", "removed 0-0"}, {"b", "d"});
        row("move one to the end", false, {"moved 0-0>4"}, {"a", "d", "b", "c"});
        row("move one to the end", true, {"layout"}, {"a", "b", "c", "d"});
        row("move two to the top", false, {"moved 2-2>0", "moved 3-3>1"}, {"d", "b", "c", "a"});
        row("move two to the top", true, {"layout", "layout"}, {"a", "b", "c", "d"});
        row("move by a row", false, {"moved 1-1>3"}, {"c", "d", "a", "b"});
        row("move by a row", true, {"layout"}, {"a", "b", "c", "d"});
        row("replace the sets", false, {"reset"}, {"a", "d", "b"});
        row("replace the sets", true, {"reset"}, {"a", "b", "d"});
        row("replace the items", false, {"reset"}, {"z"});
        row("delete the set", false, {"reset"}, {});
        row("switch the set", false, {"reset"}, {"x"});
        row("switch the set", true, {"reset"}, {"x"});
        row("edit another set", false, {}, {"c", "a", "d", "b"});
        row("edit another set", true, {}, {"a", "b", "c", "d"});
        row("rename the set", false, {}, {"c", "a", "d", "b"});
        row("insert a twin above", false, {"inserted 0-0"}, {"B", "c", "a", "d", "b"});
        row("insert a twin above", true, {"inserted 1-1"}, {"a", "B", "b", "c", "d"});
        row("add a twin", true, {"inserted 2-2"}, {"a", "b", "B", "c", "d"});
        row("rename to a twin", true, {"layout", "changed 1-1"}, {"a", "B", "b", "c"});
        row("move past a twin", false, {"inserted 0-0", "moved 4-4>0"}, {"b", "B", "c", "a", "d"});
        row("move past a twin", true, {"inserted 1-1", "layout"}, {"a", "b", "B", "c", "d"});
    }

    void followsTheStore()
    {
        QFETCH(QString, edit);
        QFETCH(bool, sorted);
        QFETCH(QStringList, announced);
        QFETCH(QStringList, rows);

        Scene s;
        ItemListModel model(*s.f.store, *s.f.defaults, s.f.processes.get(), s.f.bridge, &s.f.workspace);
        ItemSortProxy shown(&model);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester shownTester(&shown, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSetId(s.shown);
        shown.setSortAlphabetically(sorted);

        Announcements seen(sorted ? static_cast<QAbstractItemModel *>(&shown) : &model);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        edits().value(edit)(s, model);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(seen.lines, announced);
        QCOMPARE(shownNames(shown), rows);
        // The model holds what the store holds, in its order; the proxy
        // shows it in the order asked for.
        const QStringList held = s.stored(model.setId());
        QCOMPARE(shownNames(model), held);
        QCOMPARE(shownNames(shown), sorted ? Scene::byName(held) : held);
        if (resets.isEmpty()) {
            for (int row = 0; row < model.rowCount(); ++row) {
                QCOMPARE(model.rowOf(model.itemAt(row).id), row);
                QCOMPARE(shown.indexOf(shown.itemAt(row).id).row(), row);
            }
        }
    }

    // Edits one after another keep the rows and the store in step, with no
    // reset: a selection or an editor open on a row is not thrown away.
    void aSequenceOfEditsNeedsNoReset_data()
    {
        QTest::addColumn<bool>("sorted");
        QTest::newRow("stored order") << false;
        QTest::newRow("by name") << true;
    }

    void aSequenceOfEditsNeedsNoReset()
    {
        QFETCH(bool, sorted);
        Scene s;
        ItemListModel model(*s.f.store, *s.f.defaults, s.f.processes.get(), s.f.bridge, &s.f.workspace);
        ItemSortProxy shown(&model);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester shownTester(&shown, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSetId(s.shown);
        shown.setSortAlphabetically(sorted);
        const QPersistentModelIndex stored = model.index(2, ItemListModel::DelayColumn);
        const QPersistentModelIndex d = shown.indexOf(s.id(QStringLiteral("d")), ItemListModel::DelayColumn);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy shownResets(&shown, &QAbstractItemModel::modelReset);
        const QHash<QString, Edit> all = edits();
        for (const char *edit : {"insert", "rename", "move two to the top", "remove", "add", "delay"}) {
            all.value(QString::fromLatin1(edit))(s, model);
            QCOMPARE(shownNames(model), s.stored(s.shown));
            QCOMPARE(shownNames(shown), sorted ? Scene::byName(s.stored(s.shown)) : s.stored(s.shown));
        }
        QCOMPARE(resets.size(), 0);
        QCOMPARE(shownResets.size(), 0);
        QVERIFY(stored.isValid());
        QCOMPARE(model.itemAt(stored.row()).name, QStringLiteral("d"));
        QVERIFY(d.isValid());
        QCOMPARE(d.column(), int(ItemListModel::DelayColumn));
        QCOMPARE(shown.itemAt(d.row()).name, QStringLiteral("d"));
    }

    // Switching between the stored order and name order moves the rows, not
    // what is selected or current.
    void switchingTheOrderKeepsTheSelection()
    {
        Scene s;
        ItemListModel model(*s.f.store, *s.f.defaults, s.f.processes.get(), s.f.bridge, &s.f.workspace);
        ItemSortProxy shown(&model);
        QAbstractItemModelTester shownTester(&shown, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSetId(s.shown);
        QItemSelectionModel selection(&shown);
        for (const char *name : {"c", "d"})
            selection.select(shown.indexOf(s.id(QString::fromLatin1(name))),
                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selection.setCurrentIndex(shown.indexOf(s.id(QStringLiteral("a"))), QItemSelectionModel::NoUpdate);
        const QPersistentModelIndex b = shown.indexOf(s.id(QStringLiteral("b")), ItemListModel::HideColumn);
        QCOMPARE(b.row(), 3);
        QSignalSpy resets(&shown, &QAbstractItemModel::modelReset);

        const QSet<QUuid> chosen{s.id(QStringLiteral("c")), s.id(QStringLiteral("d"))};
        for (const bool sorted : {true, false, true}) {
            shown.setSortAlphabetically(sorted);
            QCOMPARE(shown.sortAlphabetically(), sorted);
            QCOMPARE(shownNames(shown), sorted ? (QStringList{"a", "b", "c", "d"}) : (QStringList{"c", "a", "d", "b"}));
            QCOMPARE(selectedIds(selection), chosen);
            QCOMPARE(selection.currentIndex().data(ItemListModel::ItemIdRole).toUuid(), s.id(QStringLiteral("a")));
            QCOMPARE(b.row(), sorted ? 1 : 3);
            QCOMPARE(b.column(), int(ItemListModel::HideColumn));
        }
        QCOMPARE(resets.size(), 0);
        QCOMPARE(shownNames(model), (QStringList{"c", "a", "d", "b"}));
    }
};

VELMORA_TEST_MAIN(TestItemListModelSignals)
#include "tst_itemlistmodelsignals.moc"
