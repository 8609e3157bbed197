/*
 * Checks the data side of the Editor without opening a window: finding a list element by its id,
 * stepping and wording a delay, the sidebar's list of sets, and the item list with the proxy that
 * sorts it. The model tests fill a fixture's store with sets, put a model on it, edit through the
 * model or through the store, and compare what the store holds with what the model's roles and
 * signals say. Most of them also run a QAbstractItemModelTester, which fails the test when a model
 * breaks Qt's rules for indexes and change signals. Spies are created after the setup, so that
 * they count just the edit under test.
 */
#include "EditorTestSupport.h"

#include <editor/DelayPicker.h>
#include <editor/ElementBinding.h>
#include <editor/ItemListModel.h>
#include <editor/ItemSortProxy.h>
#include <editor/SetListModel.h>

#include <core/Constants.h>
#include <core/DefaultsCoding.h>
#include <core/ItemRecords.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <widgets/ReadableColor.h>
#include <QMimeData>
#include <QSignalSpy>

#include <cmath>
#include <limits>

namespace {

// For an application the list runs from 0 up to 600 although 15 is passed as the maximum; the
// stepping tests set it against a script's list, which ends at 15.
QList<double> fixedValues()
{
    return Constants::delayValues(LoginItemKind::Application, 15);
}

} // namespace

// The Editor's models and the small logic beside them: the element binding,
// the delay stepper, the sets of the sidebar and the rows of the item list.
class TestEditorModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // --- element binding ---

    void bindingFollowsTheIdThroughReordersAndRemovals()
    {
        // The list stays in the test. The binding reaches it through the two lambdas alone, so
        // each write can be counted.
        QList<LoginItem> list{makeItem("a"), makeItem("b"), makeItem("c")};
        int writes = 0;
        // A copy, passed both for its id and as the fallback; later changes to the list do not
        // reach it.
        const LoginItem b = list.at(1);
        ElementBinding<LoginItem> binding = elementWithId<LoginItem>(
            [&list] { return list; },
            [&list, &writes](const QList<LoginItem> &l) {
                list = l;
                ++writes;
            },
            b.id, b);

        // The order is now c, b, a, so the binding must still pick b with both of its neighbours
        // exchanged.
        std::swap(list[0], list[2]);
        LoginItem edited = binding.value();
        QCOMPARE(edited.name, QStringLiteral("b"));
        edited.name = QStringLiteral("B");
        edited.id = QUuid::createUuid(); // the new value's own id is not consulted
        QVERIFY(binding.setValue(edited));
        QCOMPARE(writes, 1);
        QCOMPARE(list.at(1).name, QStringLiteral("B"));

        list.removeAt(1);
        // The fallback is the copy taken at the start, so the name is "b" again and not the "B"
        // written in between.
        QCOMPARE(binding.value().name, QStringLiteral("b")); // the fallback
        // With the element gone nothing may be written: setValue() answers false, the writer is
        // not called, and the list keeps its two other elements.
        QVERIFY(!binding.setValue(edited));
        QCOMPARE(writes, 1);
        QCOMPARE(list.size(), 2);
    }

    void bindingUsesTheFirstOfTwoElementsWithOneId()
    {
        LoginItem first = makeItem("first");
        // Copied from the first, id included; only the name differs.
        LoginItem twin = first;
        twin.name = QStringLiteral("twin");
        QList<LoginItem> list{makeItem("x"), first, twin};
        auto binding = elementWithId<LoginItem>([&list] { return list; }, [&list](const QList<LoginItem> &l) { list = l; },
                                                first.id, makeItem("fallback"));
        QCOMPARE(binding.value().name, QStringLiteral("first"));
        LoginItem renamed = first;
        renamed.name = QStringLiteral("renamed");
        // Reading and writing must agree on the same one of the two: index 1 changes and the twin
        // at index 2 keeps its name.
        binding.setValue(renamed);
        QCOMPARE(list.at(1).name, QStringLiteral("renamed"));
        QCOMPARE(list.at(2).name, QStringLiteral("twin"));
    }

    // --- delay picker ---

    void delayText_data()
    {
        // Fractions are cut off, not rounded: 59.9 stays "59 secs" and does not become a minute,
        // and 119.9 is still "1 min". From 60 on whole minutes are shown, so 90 reads the same as
        // 60. The singular is used for exactly one.
        QTest::addColumn<double>("delay");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0.0 << "0 secs";
        QTest::newRow("1") << 1.0 << "1 sec";
        QTest::newRow("30") << 30.0 << "30 secs";
        QTest::newRow("59.9") << 59.9 << "59 secs";
        QTest::newRow("60") << 60.0 << "1 min";
        QTest::newRow("90") << 90.0 << "1 min";
        QTest::newRow("119.9") << 119.9 << "1 min";
        QTest::newRow("120") << 120.0 << "2 mins";
        QTest::newRow("600") << 600.0 << "10 mins";
        QTest::newRow("negative") << -5.0 << "-5 secs";
        // NaN is not a number that could be converted, so a dash takes its place.
        QTest::newRow("nan") << std::nan("") << "– secs";
        // Minutes beyond the range of int stop at its largest value; converting such a double to
        // int directly is undefined in C++.
        QTest::newRow("huge") << 1e300 << "2147483647 mins";
    }

    void delayText()
    {
        QFETCH(double, delay);
        QFETCH(QString, text);
        QCOMPARE(DelayPicker::delayText(delay), text);
    }

    void stepping_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<double>("delay");
        QTest::addColumn<double>("up");
        QTest::addColumn<double>("down");
        const QList<double> fixed = fixedValues();
        // Made for a script, whose list ends at the given maximum: 15 is the last value and 14 the
        // one before it.
        const QList<double> stepped = Constants::delayValues(LoginItemKind::Script, 15);
        // A delay between two values steps from the largest one not above it. For 32 that is 30,
        // so up gives 35 and down gives 29, not 30.
        QTest::newRow("32 on the fixed list") << fixed << 32.0 << 35.0 << 29.0;
        QTest::newRow("55 up to a minute") << fixed << 55.0 << 60.0 << 50.0;
        QTest::newRow("top stays") << fixed << 600.0 << 600.0 << 540.0;
        QTest::newRow("bottom stays") << fixed << 0.0 << 1.0 << 0.0;
        // Anything below the list counts as its first value, 0. Up therefore gives 1, and down
        // gives 0, which here raises the delay.
        QTest::newRow("negative") << fixed << -3.0 << 1.0 << 0.0;
        // Beyond the list's end: stepping up must not lower the delay.
        QTest::newRow("40 with a 15 s maximum") << stepped << 40.0 << 40.0 << 14.0;
        QTest::newRow("15 with a 15 s maximum") << stepped << 15.0 << 15.0 << 14.0;
        // Counts as the last value, 600, for stepping down, hence 540; stepping up leaves 700
        // alone.
        QTest::newRow("700 on the fixed list") << fixed << 700.0 << 700.0 << 540.0;
    }

    void stepping()
    {
        QFETCH(QList<double>, values);
        QFETCH(double, delay);
        QFETCH(double, up);
        QFETCH(double, down);
        QCOMPARE(DelayPicker::stepUp(values, delay), up);
        QCOMPARE(DelayPicker::stepDown(values, delay), down);
        // Holds for every row of the table, whatever its expected value: up may leave the delay
        // where it is but not lower it.
        QVERIFY(DelayPicker::stepUp(values, delay) >= delay);
        // An empty list has no value to step to, so the delay comes back unchanged.
        QCOMPARE(DelayPicker::stepUp({}, delay), delay);
    }

    void syncIndexFindsTheLargestValueNotAboveTheDelay()
    {
        const QList<double> fixed = fixedValues();
        // Returns an index, not a value: looked up in the list it gives 30 for 32. Delays outside
        // the list are held to its first and last index, so the result can be used with at() as
        // long as the list is not empty.
        QCOMPARE(fixed.at(DelayPicker::syncIndex(fixed, 32)), 30.0);
        QCOMPARE(DelayPicker::syncIndex(fixed, -1), 0);
        QCOMPARE(DelayPicker::syncIndex(fixed, 1e9), int(fixed.size()) - 1);
    }

    // --- sets of the sidebar ---

    void setListFollowsTheStore()
    {
        EditorFixture f;
        // Built on a store that has no sets yet, so each row below has to arrive through the
        // model's own insert signals, with the tester watching.
        SetListModel model(f.store.get());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QUuid a = f.addSet(QStringLiteral("Work"), {}, QStringLiteral("weekdays:1"));
        f.addSet(QStringLiteral("Home"), {}, QStringLiteral("HomeNet"));
        f.addSet(QStringLiteral("Plain"));
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.index(0).data().toString(), QStringLiteral("Work"));
        QCOMPARE(model.index(0).data(SetListModel::LockSymbolRole).toInt(), int(SetListModel::LockSymbol::Calendar));
        QCOMPARE(model.index(1).data(SetListModel::LockSymbolRole).toInt(), int(SetListModel::LockSymbol::Wifi));
        QCOMPARE(model.index(2).data(SetListModel::LockSymbolRole).toInt(), int(SetListModel::LockSymbol::Open));

        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // Editing a cell must write through to the store; the next line reads the name there, not
        // in the model.
        QVERIFY(model.setData(model.index(0), QStringLiteral("Office")));
        QCOMPARE(f.store->set(a)->name, QStringLiteral("Office"));
        QCOMPARE(reset.count(), 0); // a rename keeps the rows (and an open editor)
        // An empty name is accepted and stored as it is.
        QVERIFY(model.setData(model.index(0), QString()));
        QCOMPARE(f.store->set(a)->name, QString());

        // Dragging the first row below the last one.
        std::unique_ptr<QMimeData> data(model.mimeData({model.index(0)}));
        // The drop row is counted before the dragged row is taken out: 3 is the place after the
        // last of three rows, and the set ends up at index 2.
        model.dropMimeData(data.get(), Qt::MoveAction, 3, 0, {});
        QCOMPARE(model.index(2).data(SetListModel::SetIdRole).toUuid(), a);
        f.store->deleteSet(*f.store->set(a));
        QCOMPARE(model.rowCount(), 2);
    }

    // Each change of the sets reaches the sidebar as the rows it concerns:
    // a selection or an open editor is not thrown away by a reset.
    void setListFollowsTheStoreRowByRow_data()
    {
        // The expected signals are written as the lambdas of the test spell them: "inserted
        // first-last", "removed first-last", "moved first-last>target" and "changed first-last".
        // Each edit ends with one "changed" over all rows that are left, after the signal for the
        // rows that came, went or moved.
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QStringList>("announced");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("add") << "add" << QStringList{"inserted 3-3", "changed 0-3"}
                             << QStringList{"A", "B", "C", "Default_3"};
        QTest::newRow("delete the middle one") << "delete" << QStringList{"removed 1-1", "changed 0-1"}
                                               << QStringList{"A", "C"};
        // Qt names the target of a move as the row before which the moved one is put, counted
        // before the move. Row 0 going to the end of three rows is therefore announced with 3,
        // though it ends at index 2.
        QTest::newRow("move down") << "move down" << QStringList{"moved 0-0>3", "changed 0-2"}
                                   << QStringList{"B", "C", "A"};
        QTest::newRow("move up") << "move up" << QStringList{"moved 2-2>0", "changed 0-2"}
                                 << QStringList{"C", "A", "B"};
        QTest::newRow("rename") << "rename" << QStringList{"changed 0-2"} << QStringList{"A", "Z", "C"};
        QTest::newRow("clear the locks") << "clear locks" << QStringList{"changed 0-2"} << QStringList{"A", "B", "C"};
        // Drops one set and reorders the others in a single step, and here a reset is the expected
        // announcement.
        QTest::newRow("replace the sets") << "replace" << QStringList{"reset", "changed 0-1"}
                                          << QStringList{"C", "A"};
    }

    void setListFollowsTheStoreRowByRow()
    {
        QFETCH(QString, edit);
        QFETCH(QStringList, announced);
        QFETCH(QStringList, rows);
        EditorFixture f;
        const QUuid a = f.addSet(QStringLiteral("A"));
        const QUuid b = f.addSet(QStringLiteral("B"), {}, QStringLiteral("Net"));
        f.addSet(QStringLiteral("C"));
        // Created after the three sets, so that none of their insertions gets into the recorded
        // signals.
        SetListModel model(f.store.get());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Strings from all the signals go into one list, so the comparison covers their order as
        // well as their number.
        QStringList seen;
        connect(&model, &QAbstractItemModel::rowsInserted, this, [&seen](const QModelIndex &, int first, int last) {
            seen << QStringLiteral("inserted %1-%2").arg(first).arg(last);
        });
        connect(&model, &QAbstractItemModel::rowsRemoved, this, [&seen](const QModelIndex &, int first, int last) {
            seen << QStringLiteral("removed %1-%2").arg(first).arg(last);
        });
        connect(&model, &QAbstractItemModel::rowsMoved, this,
                [&seen](const QModelIndex &, int first, int last, const QModelIndex &, int to) {
                    seen << QStringLiteral("moved %1-%2>%3").arg(first).arg(last).arg(to);
                });
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [&seen](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                    seen << QStringLiteral("changed %1-%2").arg(topLeft.row()).arg(bottomRight.row());
                });
        connect(&model, &QAbstractItemModel::modelReset, this, [&seen] { seen << QStringLiteral("reset"); });

        if (edit == QLatin1String("add")) {
            f.store->addSet();
        } else if (edit == QLatin1String("delete")) {
            f.store->deleteSet(*f.store->set(b));
        } else if (edit == QLatin1String("move down")) {
            // The store takes the final index, 2, where the model's signal says 3; both mean the
            // same move.
            QVERIFY(f.store->moveSet(0, 2));
        } else if (edit == QLatin1String("move up")) {
            QVERIFY(f.store->moveSet(2, 0));
        } else if (edit == QLatin1String("rename")) {
            QVERIFY(f.store->renameSet(b, QStringLiteral("Z")));
        } else if (edit == QLatin1String("clear locks")) {
            // The lock is on B while the id passed is A's; the change is announced for all three
            // rows.
            f.store->clearLocks(a);
        } else if (edit == QLatin1String("replace")) {
            const QList<LoginSet> sets = f.store->loginSets();
            // From A, B, C this makes C, A: B is gone and the other two have changed places.
            f.store->setLoginSets({sets.at(2), sets.at(0)});
        }
        // The model tester reports its failures from within signal handlers and cannot leave this
        // function, so the test stops here before it compares lists that are already in doubt.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(seen, announced);
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row) {
            shown << model.index(row).data().toString();
            // Names alone could hide a row tied to the wrong set, so each row's id is compared
            // with the store's set at the same position.
            QCOMPARE(model.index(row).data(SetListModel::SetIdRole).toUuid(), f.store->loginSets().at(row).id);
        }
        QCOMPARE(shown, rows);
    }

    void lockSymbol_data()
    {
        // The text before the colon decides. A lock that begins with "weekdays:" shows the
        // calendar even when no valid day follows, so a network of that name does too. Other text
        // counts as a network, and no text as no lock.
        QTest::addColumn<QString>("lock");
        QTest::addColumn<int>("symbol");
        QTest::newRow("none") << "" << int(SetListModel::LockSymbol::Open);
        QTest::newRow("weekdays without days") << "weekdays:" << int(SetListModel::LockSymbol::Calendar);
        QTest::newRow("network named like weekdays") << "weekdays:Guest" << int(SetListModel::LockSymbol::Calendar);
        QTest::newRow("network") << "Office" << int(SetListModel::LockSymbol::Wifi);
    }

    void lockSymbol()
    {
        QFETCH(QString, lock);
        QFETCH(int, symbol);
        QCOMPARE(int(SetListModel::lockSymbol(lock)), symbol);
    }

    // --- rows of the item list ---

    void itemListSortsByNameAndKeepsTheStoredOrder()
    {
        EditorFixture f;
        // The names tell three orders apart: comparing plain characters would put "B2" before "a",
        // and ignoring case alone would put "b10" before "B2". The expected a, B2, b10 needs case
        // ignored and numbers read as numbers.
        const QUuid setId = f.addSet(QStringLiteral("S"), {makeItem("b10"), makeItem("B2"), makeItem("a")});
        ItemListModel model(*f.store, *f.defaults, f.processes.get(), f.bridge, &f.workspace);
        ItemSortProxy rows(&model);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester rowsTester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSetId(setId);
        QCOMPARE(shownNames(rows), (QStringList{"b10", "B2", "a"}));
        QVERIFY(rows.flags(rows.index(0, 0)) & Qt::ItemIsDragEnabled);
        rows.setSortAlphabetically(true);
        QCOMPARE(shownNames(rows), (QStringList{"a", "B2", "b10"}));
        // Sorting happens in the proxy alone; the model under it keeps the stored order.
        QCOMPARE(shownNames(model), (QStringList{"b10", "B2", "a"}));
        QCOMPARE(rows.headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString(),
                 QStringLiteral("Sorted alphabetically – click to show your own order"));
        QCOMPARE(rows.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Title"));
        // A position between rows means nothing in a list sorted by name, so dragging is switched
        // off while renaming stays possible.
        QVERIFY(!(rows.flags(rows.index(0, 0)) & Qt::ItemIsDragEnabled));
        QVERIFY(rows.flags(rows.index(0, 0)) & Qt::ItemIsEditable);
        // Both calls work on shown rows: the item at row 2 is "b10", which the model below holds
        // at row 0, and indexOf() has to lead back to row 2.
        QCOMPARE(rows.itemAt(1).name, QStringLiteral("B2"));
        QCOMPARE(rows.indexOf(rows.itemAt(2).id, ItemListModel::DelayColumn), rows.index(2, ItemListModel::DelayColumn));

        // Renaming moves the row in name order; the stored order stays.
        QVERIFY(rows.setData(rows.index(0, 0), QStringLiteral("c")));
        // The row renamed was "a", shown first but stored last. As "c" it is shown last, and in
        // the store it keeps its third place.
        QCOMPARE(shownNames(rows), (QStringList{"B2", "b10", "c"}));
        QStringList stored;
        // Copied out of the optional that set() returns, so the loop does not depend on how long
        // that optional lives.
        const QList<LoginItem> storedItems = f.store->set(setId)->loginItems;
        for (const LoginItem &item : storedItems)
            stored.append(item.name);
        QCOMPARE(stored, (QStringList{"b10", "B2", "c"}));
        QCOMPARE(shownNames(model), stored);

        rows.setSortAlphabetically(false);
        QCOMPARE(shownNames(rows), (QStringList{"b10", "B2", "c"}));
        QCOMPARE(rows.headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString(),
                 QStringLiteral("Click to sort alphabetically"));
        QVERIFY(rows.flags(rows.index(0, 0)) & Qt::ItemIsDragEnabled);
    }

    // The network column's header symbol is drawn in the header's text
    // colour: a theme's dark grey symbol would vanish on a dark header.
    void networkHeaderSymbolReadsOnADarkHeader()
    {
        // Makes an icon theme of its own with a single symbol, so the result does not hang on the
        // themes installed on the machine.
        const QString root = velmora::test::TestHome::path() + QStringLiteral("/icons");
        const QString theme = root + QStringLiteral("/Dim/16x16/status");
        QVERIFY(QDir().mkpath(theme));
        QFile index(root + QStringLiteral("/Dim/index.theme"));
        QVERIFY(index.open(QIODevice::WriteOnly));
        // The icon loader looks in the directories listed here, so the path and the size must
        // match those of the image saved below.
        index.write("[Icon Theme]\nName=Dim\nDirectories=16x16/status\n\n[16x16/status]\nSize=16\nContext=Status\nType=Fixed\n");
        index.close();
        QImage image(16, 16, QImage::Format_ARGB32);
        // Filled with one opaque dark grey, so the whole square counts as symbol.
        image.fill(QColor(0x2e, 0x34, 0x36));
        QVERIFY(image.save(theme + QStringLiteral("/network-wireless.png")));
        const QStringList paths = QIcon::themeSearchPaths();
        const QString name = QIcon::themeName();
        const QPalette palette = QApplication::palette();
        // Search paths, theme name and palette belong to the whole process. The guard puts them
        // back even when a QVERIFY returns early, so later tests do not run with them.
        const auto restore = qScopeGuard([&] {
            QIcon::setThemeSearchPaths(paths);
            QIcon::setThemeName(name);
            QApplication::setPalette(palette);
        });
        QIcon::setThemeSearchPaths({root});
        QIcon::setThemeName(QStringLiteral("Dim"));
        QPalette dark = palette;
        // Nearly as dark as the grey of the symbol, so a symbol that was not recoloured would fall
        // far short of the contrast asked for below.
        const QColor button(0x31, 0x36, 0x3b);
        dark.setColor(QPalette::Button, button);
        dark.setColor(QPalette::ButtonText, QColor(0xef, 0xf0, 0xf1));
        QApplication::setPalette(dark);

        // The model is made and asked for its icon after the theme and the palette are in place.
        EditorFixture f;
        ItemListModel model(*f.store, *f.defaults, f.processes.get(), f.bridge, &f.workspace);
        const QIcon icon = model.headerData(ItemListModel::NetworkColumn, Qt::Horizontal, Qt::DecorationRole).value<QIcon>();
        const QImage shown = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        int solid = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QColor pixel = shown.pixelColor(x, y);
                // Pixels that are partly transparent mix with the background, and their own colour
                // says little about how they look; mostly solid ones are measured.
                if (pixel.alpha() < 200)
                    continue;
                ++solid;
                QVERIFY2(ReadableColor::contrast(pixel, button) >= 3, qPrintable(pixel.name()));
            }
        }
        // An empty icon would pass through the loop without a single check, so at least one solid
        // pixel is required.
        QVERIFY(solid > 0);
    }

    void editsOfOneItemChangeOneRow()
    {
        EditorFixture f;
        QList<LoginItem> items;
        // Fifty rows, so that an edit announced for more than its own row is easy to tell from the
        // single change expected.
        for (int i = 0; i < 50; ++i)
            items.append(makeItem(QStringLiteral("item%1").arg(i)));
        const QUuid setId = f.addSet(QStringLiteral("S"), items);
        ItemListModel model(*f.store, *f.defaults, f.processes.get(), f.bridge, &f.workspace);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSetId(setId);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // The item starts without a delay, so one step up takes it from 0 to 1 second, in the
        // store and in the text of the delay column.
        model.stepDelay(items.at(7).id, true);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 7);
        QCOMPARE(f.store->item(setId, items.at(7).id)->delay, 1.0);
        QCOMPARE(model.index(7, ItemListModel::DelayColumn).data().toString(), QStringLiteral("1 sec"));

        // Another set's edit does not touch these rows.
        const QUuid other = f.addSet(QStringLiteral("T"), {makeItem("x")});
        // Drops whatever adding the second set may have sent, so that the rename alone is
        // measured. The reset spy is not cleared, so its 0 covers the adding too.
        changed.clear();
        f.store->renameSet(other, QStringLiteral("U"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(reset.count(), 0);
    }

    void rowStates()
    {
        EditorFixture f;
        // This makes row 0; the volume is row 1, the application row 2 and the folder row 3. The
        // path carries markup and a percent escape for the tooltip checks at the end.
        LoginItem link = makeItem("site", LoginItemKind::Url, QStringLiteral("https://example.org/<b>a%20b</b>"));
        LoginItem volume = makeItem("share", LoginItemKind::Volume, QStringLiteral("smb://nas/share"));
        // The path does not exist, and the delay of 20 is over the maximum waiting time until the
        // test raises that to 30.
        LoginItem app = makeItem("app", LoginItemKind::Application, QStringLiteral("/nonexistent/app.desktop"), 20);
        app.bundleIdentifier = QStringLiteral("org.example.App");
        LoginItem folder = makeItem("folder", LoginItemKind::Folder, velmora::test::TestHome::path());
        const QUuid setId = f.addSet(QStringLiteral("S"), {link, volume, app, folder});
        ItemListModel model(*f.store, *f.defaults, f.processes.get(), f.bridge, &f.workspace);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSetId(setId);

        // Web links and volumes need the network from the first showing on.
        QVERIFY(f.store->item(setId, link.id)->networkOnly);
        QVERIFY(f.store->item(setId, volume.id)->networkOnly);
        // For a web link the network stays required whatever is toggled; the same call on the
        // folder turns it on.
        model.toggleNetwork(link.id);
        QVERIFY(f.store->item(setId, link.id)->networkOnly);
        model.toggleNetwork(folder.id);
        QVERIFY(f.store->item(setId, folder.id)->networkOnly);

        // A missing application cannot be renamed once a worker has found it
        // missing (until then the row shows what is known: nothing missing);
        // its name is red until it runs.
        QSignalSpy rowChanged(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(!model.index(2, 0).data(ItemListModel::MissingOnDiskRole).toBool());
        QTRY_VERIFY(model.index(2, 0).data(ItemListModel::MissingOnDiskRole).toBool());
        QVERIFY(!rowChanged.isEmpty());
        // The worker's answer has to be announced for the application's own row, or a view would
        // go on showing the old state.
        QCOMPARE(rowChanged.first().at(0).toModelIndex().row(), 2);
        QVERIFY(!(model.flags(model.index(2, 0)) & Qt::ItemIsEditable));
        // The value is not used: the role is read once now and judged after the wait, when an
        // answer from the worker has had time to arrive.
        model.index(3, 0).data(ItemListModel::MissingOnDiskRole);
        QTest::qWait(20);
        QVERIFY(!model.index(3, 0).data(ItemListModel::MissingOnDiskRole).toBool());
        QVERIFY(model.flags(model.index(3, 0)) & Qt::ItemIsEditable);
        QCOMPARE(model.index(2, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
        f.workspace.addRunning(QStringLiteral("org.example.App"));
        // The workspace knows of the running application by its bundle identifier; this call makes
        // the model look again. No colour at all is then returned, so the view falls back on its
        // own.
        model.refreshRunningStates();
        QVERIFY(!model.index(2, 0).data(Qt::ForegroundRole).isValid());

        // Hiding: only applications, and only up to the maximum waiting time.
        QCOMPARE(model.index(2, ItemListModel::HideColumn).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("Cannot hide because delay is longer than the Monitoring Timeout Setting"));
        QCOMPARE(model.index(3, ItemListModel::HideColumn).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("Can only hide applications"));
        QVERIFY(!model.setData(model.index(2, ItemListModel::HideColumn), Qt::Checked, Qt::CheckStateRole));
        // With the maximum at 30 the delay of 20 fits, and the same setData() call that failed
        // above goes through.
        f.defaults->setValue(QStringLiteral("_maxWaitingTime"), 30.0);
        QVERIFY(model.setData(model.index(2, ItemListModel::HideColumn), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(f.store->item(setId, app.id)->hide);

        // A volume shows dimmed until its share is known to be mounted.
        QVERIFY(!model.index(1, 0).data(ItemListModel::ShowsAsMountedRole).toBool());
        model.setMounted(volume.id, true);
        QVERIFY(model.index(1, 0).data(ItemListModel::ShowsAsMountedRole).toBool());

        // A path among the System Login Items is a double entry.
        QVERIFY(!model.isAlreadyIn(link.id));
        // Matched by path: the link's own path goes in and marks row 0, and an empty list takes
        // the mark away again.
        f.bridge->setSystemItemPaths({link.path});
        QVERIFY(model.index(0, 0).data(ItemListModel::AlreadyInRole).toBool());
        f.bridge->setSystemItemPaths({});
        QVERIFY(!model.isAlreadyIn(link.id));

        // The help text holds the path just as it is; it is the tooltip role that escapes it for
        // display.
        QVERIFY(ItemListModel::nameHelpText(link).startsWith(link.path + QStringLiteral("\n\n")));
        // Outside text in a tooltip is text, not markup.
        const QString tip = model.index(0, 0).data(Qt::ToolTipRole).toString();
        // Escaping must not decode the address either: %20 is still there.
        QVERIFY(tip.contains(QStringLiteral("&lt;b&gt;a%20b&lt;/b&gt;")));
        QVERIFY(!tip.contains(QStringLiteral("<b>")));
        model.toggleSkip(folder.id);
        QVERIFY(f.store->item(setId, folder.id)->skip);
        QVERIFY(model.index(3, 0).data(Qt::FontRole).value<QFont>().strikeOut());
    }

    // A state that changes reaches its row once, in the name's cell, with
    // the roles that show it.
    void rowStatesTellTheirRoles_data()
    {
        // Rows are 0 for the application, 1 for the volume and 2 for the executable, in the order
        // the test adds them.
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("role");
        QTest::newRow("running") << "running" << 0 << int(ItemListModel::NameColorIsRedRole);
        QTest::newRow("mounted") << "mounted" << 1 << int(ItemListModel::ShowsAsMountedRole);
        QTest::newRow("a System Login Item") << "already in" << 2 << int(ItemListModel::AlreadyInRole);
        QTest::newRow("run in Terminal") << "terminal" << 2 << int(ItemListModel::UnixIndicatorRole);
        QTest::newRow("icon") << "icon" << 1 << int(Qt::DecorationRole);
    }

    void rowStatesTellTheirRoles()
    {
        QFETCH(QString, change);
        QFETCH(int, row);
        QFETCH(int, role);
        EditorFixture f;
        LoginItem app = makeItem("app", LoginItemKind::Application, QStringLiteral("/usr/share/applications/x.desktop"));
        LoginItem volume = makeItem("share", LoginItemKind::Volume, QStringLiteral("smb://nas/share"));
        LoginItem exe = makeItem("tool", LoginItemKind::UnixExecutable, QStringLiteral("/bin/true"));
        const QUuid setId = f.addSet(QStringLiteral("S"), {app, volume, exe});
        ItemListModel model(*f.store, *f.defaults, f.processes.get(), f.bridge, &f.workspace);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSetId(setId);
        QTest::qWait(50); // the first answers (mounts) are in
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        if (change == QLatin1String("running"))
            model.setRunningState(app.id, true);
        else if (change == QLatin1String("mounted"))
            model.setMounted(volume.id, true);
        else if (change == QLatin1String("already in"))
            f.bridge->setSystemItemPaths({exe.path});
        else if (change == QLatin1String("terminal"))
            model.setRunInTerminal(exe.id, true);
        else if (change == QLatin1String("icon"))
            model.iconChanged(volume.id);
        // One signal, for one cell: a second one, or a range over the whole row, would be
        // repainting for nothing.
        QCOMPARE(changed.size(), 1);
        const QModelIndex topLeft = changed.first().at(0).toModelIndex();
        const QModelIndex bottomRight = changed.first().at(1).toModelIndex();
        QCOMPARE(topLeft, model.index(row, ItemListModel::TitleColumn));
        QCOMPARE(bottomRight, topLeft);
        // Other roles may be listed too; the one that shows the change has to be among them.
        QVERIFY(changed.first().at(2).value<QList<int>>().contains(role));
        f.bridge->setSystemItemPaths({});
    }

    void runInTerminalKeepsTheStoredArguments()
    {
        EditorFixture f;
        LoginItem exe = makeItem("tool", LoginItemKind::UnixExecutable, QStringLiteral("/bin/true"));
        const QUuid setId = f.addSet(QStringLiteral("S"), {exe});
        ItemListModel model(*f.store, *f.defaults, f.processes.get(), f.bridge, &f.workspace);
        model.setSetId(setId);
        // The arguments and the choice of Terminal are not part of the item: they lie in the
        // defaults, in a record whose key is made from the item's id.
        const QString key = ItemRecords::unixExecKey(exe.id);
        QCOMPARE(model.index(0, 0).data(ItemListModel::UnixIndicatorRole).toInt(), 1);
        // Asking for the indicator must not create the record; without one it shows 1.
        QVERIFY(!f.defaults->contains(key));

        // Creates the record with empty arguments. Run in Terminal is stored the other way round,
        // as runInApp = false, and the indicator goes to 2.
        model.setRunInTerminal(exe.id, true);
        auto stored = DefaultsCoding::loadObject<UnixExec>(*f.defaults, key);
        QVERIFY(stored);
        QCOMPARE(stored->args, QString());
        QVERIFY(!stored->runInApp);
        QCOMPARE(model.index(0, 0).data(ItemListModel::UnixIndicatorRole).toInt(), 2);

        // Writes the record past the model. The next call has to read it afresh and change the
        // flag alone, or the arguments "-a b" would be lost.
        DefaultsCoding::saveObject(*f.defaults, UnixExec{QStringLiteral("-a b"), false}, key);
        model.setRunInTerminal(exe.id, false);
        stored = DefaultsCoding::loadObject<UnixExec>(*f.defaults, key);
        QCOMPARE(stored->args, QStringLiteral("-a b"));
        QVERIFY(stored->runInApp);
    }

    void rowsAreMovedByDragWithinTheSet()
    {
        EditorFixture f;
        const QUuid setId = f.addSet(QStringLiteral("S"), {makeItem("a"), makeItem("b"), makeItem("c")});
        ItemListModel model(*f.store, *f.defaults, f.processes.get(), f.bridge, &f.workspace);
        ItemSortProxy rows(&model);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester rowsTester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSetId(setId);
        // Two cells of the same row, as a view passes them for a selected row; they must count as
        // one row to move.
        std::unique_ptr<QMimeData> data(rows.mimeData({rows.index(0, 0), rows.index(0, 1)}));
        // Row 3 is the place after the last of the three rows.
        QVERIFY(rows.canDropMimeData(data.get(), Qt::MoveAction, 3, 0, {}));
        // The store moves the rows; the view must not remove the source.
        QVERIFY(!rows.dropMimeData(data.get(), Qt::MoveAction, 3, 0, {}));
        QCOMPARE(shownNames(rows), (QStringList{"b", "c", "a"}));
        // Above a row, and onto one: before it.
        data.reset(rows.mimeData({rows.index(2, 0)}));
        // Takes "a" from row 2 to before row 1: b, c, a becomes b, a, c.
        QVERIFY(!rows.dropMimeData(data.get(), Qt::MoveAction, 1, 0, {}));
        QCOMPARE(shownNames(rows), (QStringList{"b", "a", "c"}));
        data.reset(rows.mimeData({rows.index(2, 0)}));
        // Row and column of -1 with a valid parent are Qt's way of saying that the drop fell onto
        // that item. "c" goes before it, which gives c, b, a.
        QVERIFY(!rows.dropMimeData(data.get(), Qt::MoveAction, -1, -1, rows.index(0, 0)));
        QCOMPARE(shownNames(rows), (QStringList{"c", "b", "a"}));
        QCOMPARE(shownNames(model), (QStringList{"c", "b", "a"}));

        // No moves while sorted, and no drops from another set.
        rows.setSortAlphabetically(true);
        // The data is still that of a row of this list, so it is the sorting that makes both calls
        // refuse.
        QVERIFY(!rows.canDropMimeData(data.get(), Qt::MoveAction, 0, 0, {}));
        QVERIFY(!rows.dropMimeData(data.get(), Qt::MoveAction, 0, 0, {}));
        QCOMPARE(shownNames(model), (QStringList{"c", "b", "a"}));
        rows.setSortAlphabetically(false);
        // A second model on the same store but showing another set, so its rows differ from this
        // list's own in nothing but the set they come from.
        ItemListModel other(*f.store, *f.defaults, f.processes.get(), f.bridge, &f.workspace);
        other.setSetId(f.addSet(QStringLiteral("T"), {makeItem("x")}));
        std::unique_ptr<QMimeData> foreign(other.mimeData({other.index(0, 0)}));
        // The return value is left open; what matters is that the order here does not change.
        rows.dropMimeData(foreign.get(), Qt::MoveAction, 0, 0, {});
        QCOMPARE(shownNames(rows), (QStringList{"c", "b", "a"}));
    }

    void outsideDropsGoToTheHandlerInEitherOrder()
    {
        EditorFixture f;
        const QUuid setId = f.addSet(QStringLiteral("S"), {makeItem("b"), makeItem("a")});
        ItemListModel model(*f.store, *f.defaults, f.processes.get(), f.bridge, &f.workspace);
        ItemSortProxy rows(&model);
        model.setSetId(setId);
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), "file:///tmp/x\r\n");
        // Until a check has been set nothing from outside is taken, not even files.
        QVERIFY(!rows.canDropMimeData(&data, Qt::CopyAction, 0, 0, {}));
        model.setExternalDropCheck([](const QMimeData *d) { return d->hasUrls(); });
        QSignalSpy dropped(&model, &ItemListModel::externalDrop);
        // True, unlike a move of the list's own rows. The model adds nothing itself here: it
        // passes the data on through externalDrop.
        QVERIFY(rows.dropMimeData(&data, Qt::CopyAction, 1, 0, {}));
        QCOMPARE(dropped.size(), 1);
        // Sorted by name the list still takes what comes from outside.
        rows.setSortAlphabetically(true);
        // The flags of an invalid index stand for the area without rows; they must allow drops or
        // the view would refuse them there.
        QVERIFY(rows.flags({}).testFlag(Qt::ItemIsDropEnabled));
        QVERIFY(rows.canDropMimeData(&data, Qt::CopyAction, 0, 0, {}));
        QVERIFY(rows.dropMimeData(&data, Qt::CopyAction, 0, 0, {}));
        // The spy counts on from the first drop, so 2 means one signal for each.
        QCOMPARE(dropped.size(), 2);
    }
};

VELMORA_TEST_MAIN(TestEditorModels)
#include "tst_editormodels.moc"
