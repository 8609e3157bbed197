// The per-item and per-set records beside the sets: what each reads and
// writes, the keys and bytes of the users' files, cleanup and change signals.
#include <support/StoreLogCapture.h>
#include <support/TestHome.h>

#include <core/ItemRecords.h>
#include <platform/UserDefaults.h>

#include <QSignalSpy>
#include <QtTest/QtTest>

#include <memory>

namespace {

// Picks the record a shared test works on. The helpers below switch over it, so one test body can
// run for all three; a new kind needs a case in each helper and a row in addKinds().
enum class Kind { UnixExec, Durations, Failures };

// UnixExec is stored per item, under kItem; durations and failures are stored per set, under kSet.
// The other two ids serve to show that neighbours are left alone.
const QUuid kItem(QStringLiteral("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"));
const QUuid kOtherItem(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
const QUuid kSet(QStringLiteral("{a0b1c2d3-e4f5-4607-8819-2a3b4c5d6e7f}"));
const QUuid kOtherSet(QStringLiteral("{99999999-8888-4777-8666-555555555555}"));

// The record of `kind` as written with these values, for the item kItem or
// the set kSet.
const UnixExec kExec{QStringLiteral("--flag value"), false};
// One fraction and one whole number, since the stored form differs: 12.5 and 300, not 300.0. Both
// are exact in binary, so they can be compared with == after a round trip.
const QList<StartupDelta> kDurations{{kItem, 12.5}, {kOtherItem, 300}};
// Only kOtherItem failed, so keeping kItem alone leaves durations behind but no failures, which
// keepLastRunOf_data() builds on.
const QList<StartupFailure> kFailures{{kOtherItem, QStringLiteral("Timed out")}};

QString keyOf(Kind kind)
{
    switch (kind) {
    case Kind::UnixExec:
        return ItemRecords::unixExecKey(kItem);
    case Kind::Durations:
        return ItemRecords::durationsKey(kSet);
    case Kind::Failures:
        return ItemRecords::failuresKey(kSet);
    }
    // Reached only with a value outside the enumeration; each kind returns above.
    return {};
}

bool write(ItemRecords &records, Kind kind)
{
    // The setters' own success result is passed on, so callers wrap this in QVERIFY.
    switch (kind) {
    case Kind::UnixExec:
        return records.setUnixExec(kItem, kExec);
    case Kind::Durations:
        return records.setDurations(kSet, kDurations);
    case Kind::Failures:
        return records.setFailures(kSet, kFailures);
    }
    return false;
}

bool has(const ItemRecords &records, Kind kind)
{
    // Asks only whether something is stored, not whether it decodes. undecodableKeptAndLogged()
    // depends on the difference: there this is true while readsAsWritten() finds nothing.
    switch (kind) {
    case Kind::UnixExec:
        return records.hasUnixExec(kItem);
    case Kind::Durations:
        return records.hasDurations(kSet);
    case Kind::Failures:
        return records.hasFailures(kSet);
    }
    return false;
}

// Whether the record reads at all, and then whether it reads as written.
std::optional<bool> readsAsWritten(const ItemRecords &records, Kind kind)
{
    // There are three outcomes: no value if nothing could be read, false if other values came
    // back, true if they match. Writing !readsAsWritten(...) tests only for the first, so a check
    // for a match has to compare with optional(true), as storedForm() does.
    switch (kind) {
    case Kind::UnixExec:
        if (const std::optional<UnixExec> exec = records.unixExec(kItem))
            return exec->args == kExec.args && exec->runInApp == kExec.runInApp;
        return std::nullopt;
    case Kind::Durations:
        if (const std::optional<QList<StartupDelta>> durations = records.durations(kSet)) {
            // The size check comes first because this form of std::equal takes its length from the
            // first range alone and would run past the end of kDurations if more entries came
            // back. The order of entries counts too.
            return durations->size() == kDurations.size()
                   && std::equal(durations->cbegin(), durations->cend(), kDurations.cbegin(),
                                 [](const StartupDelta &a, const StartupDelta &b) {
                                     return a.id == b.id && a.duration == b.duration;
                                 });
        }
        return std::nullopt;
    case Kind::Failures:
        if (const std::optional<QList<StartupFailure>> failures = records.failures(kSet))
            return *failures == kFailures;
        return std::nullopt;
    }
    return std::nullopt;
}

void remove(ItemRecords &records, Kind kind)
{
    // Gives no result, so tests confirm the removal through has(), the log and the file.
    switch (kind) {
    case Kind::UnixExec:
        records.removeUnixExec(kItem);
        break;
    case Kind::Durations:
        records.removeDurations(kSet);
        break;
    case Kind::Failures:
        records.removeFailures(kSet);
        break;
    }
}

} // namespace

// Needed before Kind can be a test data column or be fetched with QFETCH. It must stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Kind)

class TestItemRecords : public QObject
{
    Q_OBJECT

    std::unique_ptr<UserDefaults> m_defaults;
    // Built over *m_defaults, so it is declared after it and goes before it, here and in
    // cleanup().
    std::unique_ptr<ItemRecords> m_records;

    // A fresh object over the same file: what another start would read.
    std::unique_ptr<UserDefaults> reopened()
    {
        // Pushes pending changes to disk first; a second object over the same file could otherwise
        // miss what was just written.
        m_defaults->sync();
        return std::make_unique<UserDefaults>(m_defaults->filePath());
    }

    // Shared by the tests that need nothing but the kind; each works out key and values through
    // the helpers above.
    static void addKinds()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("unix exec") << Kind::UnixExec;
        QTest::newRow("durations") << Kind::Durations;
        QTest::newRow("failures") << Kind::Failures;
    }

private Q_SLOTS:
    void init()
    {
        // Every test row gets its own file, with spaces in the tag turned into dashes: the "unix
        // exec" row of absent() uses records-absent-unix-exec.conf. A test without rows has a null
        // tag, which becomes an empty string, as in records-removeLastRun-.conf.
        const QString file = velmora::test::TestHome::path()
                             + QStringLiteral("/records-%1-%2.conf")
                                   .arg(QTest::currentTestFunction(),
                                        QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        // Clears what an earlier run may have left, so each row starts with nothing stored.
        QFile::remove(file);
        m_defaults = std::make_unique<UserDefaults>(file);
        m_records = std::make_unique<ItemRecords>(*m_defaults);
    }

    void cleanup()
    {
        // The records go first, while the defaults they were built over still exist.
        m_records.reset();
        m_defaults.reset();
    }

    // The keys and bytes earlier versions wrote: files already on disk read
    // the same, and what is written now is what they would have written.
    void storedForm_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("bytes");
        // Ids are stored in upper case without braces, unlike QUuid::toString(), which gives lower
        // case with braces. The JSON is compact and its keys are in alphabetical order. The
        // comparison is byte for byte, so a change in spacing or key order fails it.
        QTest::newRow("unix exec") << Kind::UnixExec << QStringLiteral("_args.0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0")
                                   << QByteArray(R"({"args":"--flag value","runInApp":false})");
        // The durations key is the bare set id, without a prefix; the other two kinds have one.
        // The list keeps the order in which kDurations was given, not a sorted one.
        QTest::newRow("durations")
            << Kind::Durations << QStringLiteral("A0B1C2D3-E4F5-4607-8819-2A3B4C5D6E7F")
            << QByteArray(R"([{"duration":12.5,"id":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"},)"
                          R"({"duration":300,"id":"11111111-2222-3333-4444-555555555555"}])");
        QTest::newRow("failures") << Kind::Failures << QStringLiteral("_failures.A0B1C2D3-E4F5-4607-8819-2A3B4C5D6E7F")
                                  << QByteArray(R"([{"id":"11111111-2222-3333-4444-555555555555","reason":"Timed out"}])");
    }

    void storedForm()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, key);
        QFETCH(QByteArray, bytes);
        QCOMPARE(keyOf(kind), key);

        StoreLogCapture log;
        QVERIFY(write(*m_records, kind));
        const std::unique_ptr<UserDefaults> written = reopened();
        // The full list of keys is compared, so writing one record must not leave a second key
        // beside it.
        QCOMPARE(written->keys(), QStringList{key});
        QCOMPARE(written->dataValue(key), std::optional<QByteArray>(bytes));
        QVERIFY(log.messages(StoreLogCapture::Error).isEmpty());

        // Today's bytes, put there by hand, read back as written.
        UserDefaults fixture(m_defaults->filePath() + QStringLiteral(".fixture"));
        // init() removes only the main file, so keys from an earlier run may still be in this one
        // and are taken out here.
        for (const QString &old : fixture.keys())
            fixture.remove(old);
        // Stores the raw bytes and bypasses the setters, so reading is tested apart from writing;
        // a mistake made the same way in both directions would otherwise go unseen.
        fixture.setValue(key, bytes);
        const ItemRecords reader(fixture);
        QVERIFY(has(reader, kind));
        QCOMPARE(readsAsWritten(reader, kind), std::optional<bool>(true));
    }

    // Nothing stored: nothing read, and no line in the log.
    void absent_data() { addKinds(); }
    void absent()
    {
        QFETCH(Kind, kind);
        StoreLogCapture log;
        QVERIFY(!has(*m_records, kind));
        // Negates the optional, not the bool inside: this holds only when nothing was read.
        QVERIFY(!readsAsWritten(*m_records, kind));
        QVERIFY(log.messages().isEmpty());
    }

    // A record that does not decode reads as nothing, logged; its bytes stay,
    // also through a cleanup of the set's last run.
    void undecodableKeptAndLogged_data() { addKinds(); }
    void undecodableKeptAndLogged()
    {
        QFETCH(Kind, kind);
        const QString key = keyOf(kind);
        const QByteArray bad("{not json");
        // Set before the log capture starts, so that only what the reads below say is counted.
        m_defaults->setValue(key, bad);

        StoreLogCapture log;
        QVERIFY(has(*m_records, kind));
        QVERIFY(!readsAsWritten(*m_records, kind));
        const QStringList errors = log.messages(StoreLogCapture::Error);
        // Exactly one error for the two calls: asking whether the record exists logs none, and the
        // failed read logs one.
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(QStringLiteral("Failed to decode object for key ") + key),
                 qPrintable(errors.first()));

        // Keeping no items would remove a readable run, as the "none kept" row shows; one that
        // cannot be decoded must survive it. In the "unix exec" row the key belongs to an item, so
        // the cleanup of a set leaves it alone.
        m_records->keepLastRunOf(kSet, {});
        QCOMPARE(reopened()->dataValue(key), std::optional<QByteArray>(bad));
    }

    // Each record goes alone, logged; the others stay.
    void removal_data() { addKinds(); }
    void removal()
    {
        QFETCH(Kind, kind);
        // All three are stored first, so the loop further down can show that removing one leaves
        // the other two.
        for (const Kind each : {Kind::UnixExec, Kind::Durations, Kind::Failures})
            QVERIFY(write(*m_records, each));

        StoreLogCapture log;
        remove(*m_records, kind);
        QVERIFY(!has(*m_records, kind));
        // Exactly one line, naming the removed key; a second Info line would mean that more had
        // been removed.
        QCOMPARE(log.messages(StoreLogCapture::Info), QStringList{QStringLiteral("Removed object for key: ") + keyOf(kind)});
        for (const Kind each : {Kind::UnixExec, Kind::Durations, Kind::Failures}) {
            if (each != kind)
                QVERIFY(has(*m_records, each));
        }
        // Reads the file again, since has() above speaks only for the objects in memory.
        QVERIFY(!reopened()->contains(keyOf(kind)));
    }

    // Most runs have no failures: an empty list is no record, and removing
    // one never written says nothing.
    void failuresGoWhenEmpty()
    {
        QVERIFY(write(*m_records, Kind::Failures));
        // Storing an empty list over an existing record removes that record and still reports
        // success.
        QVERIFY(m_records->setFailures(kSet, {}));
        QVERIFY(!m_records->hasFailures(kSet));
        QVERIFY(!reopened()->contains(keyOf(Kind::Failures)));

        // Starts after the real removal above, so only the two calls with nothing to remove are
        // listened to.
        StoreLogCapture log;
        QVERIFY(m_records->setFailures(kSet, {}));
        m_records->removeFailures(kSet);
        QVERIFY(log.messages().isEmpty());
    }

    void removeLastRun()
    {
        QVERIFY(write(*m_records, Kind::UnixExec));
        QVERIFY(write(*m_records, Kind::Durations));
        QVERIFY(write(*m_records, Kind::Failures));
        // The same durations under another set, to show that the removal goes by the set's id and
        // not by the items in it.
        QVERIFY(m_records->setDurations(kOtherSet, kDurations));
        m_records->removeLastRun(kSet);
        QVERIFY(!m_records->hasDurations(kSet));
        QVERIFY(!m_records->hasFailures(kSet));
        QVERIFY(m_records->hasDurations(kOtherSet));
        QVERIFY(m_records->hasUnixExec(kItem)); // an item's options go with the item, not the run
    }

    void keepLastRunOf_data()
    {
        QTest::addColumn<QList<QUuid>>("kept");
        QTest::addColumn<QList<QUuid>>("durations"); // ids left, in order; empty: the record is gone
        QTest::addColumn<QList<QUuid>>("failures");
        QTest::newRow("both kept") << QList<QUuid>{kItem, kOtherItem} << QList<QUuid>{kItem, kOtherItem}
                                   << QList<QUuid>{kOtherItem};
        // kFailures names only kOtherItem, so nothing is left of it and the failures record must
        // vanish altogether, while the durations shrink from two entries to one.
        QTest::newRow("first kept") << QList<QUuid>{kItem} << QList<QUuid>{kItem} << QList<QUuid>{};
        QTest::newRow("second kept") << QList<QUuid>{kOtherItem} << QList<QUuid>{kOtherItem} << QList<QUuid>{kOtherItem};
        QTest::newRow("none kept") << QList<QUuid>{} << QList<QUuid>{} << QList<QUuid>{};
    }

    void keepLastRunOf()
    {
        QFETCH(QList<QUuid>, kept);
        QFETCH(QList<QUuid>, durations);
        QFETCH(QList<QUuid>, failures);
        QVERIFY(write(*m_records, Kind::Durations));
        QVERIFY(write(*m_records, Kind::Failures));
        QVERIFY(m_records->setDurations(kOtherSet, kDurations));

        m_records->keepLastRunOf(kSet, QSet<QUuid>(kept.cbegin(), kept.cend()));

        // An empty expected list means that the record itself must be gone, not that an empty one
        // stays stored.
        QCOMPARE(m_records->hasDurations(kSet), !durations.isEmpty());
        QList<QUuid> left;
        // A missing record reads as an empty list here, so the rows whose record is gone go
        // through the same comparison.
        for (const StartupDelta &delta : m_records->durations(kSet).value_or(QList<StartupDelta>()))
            left.append(delta.id);
        QCOMPARE(left, durations);
        QCOMPARE(m_records->hasFailures(kSet), !failures.isEmpty());
        left.clear();
        for (const StartupFailure &failure : m_records->failures(kSet).value_or(QList<StartupFailure>()))
            left.append(failure.id);
        QCOMPARE(left, failures);
        QCOMPARE(m_records->durations(kOtherSet)->size(), kDurations.size()); // another set's run stays
    }

    // A change is told for its own item or set only, to every records object
    // of the same defaults, whoever wrote it.
    void signalsPerItemAndSet_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QList<QUuid>>("items"); // unixExecChanged
        QTest::addColumn<QList<QUuid>>("sets");  // lastRunChanged
        QTest::newRow("options") << ItemRecords::unixExecKey(kItem) << QList<QUuid>{kItem} << QList<QUuid>{};
        QTest::newRow("other options") << ItemRecords::unixExecKey(kOtherItem) << QList<QUuid>{kOtherItem}
                                       << QList<QUuid>{};
        QTest::newRow("durations") << ItemRecords::durationsKey(kSet) << QList<QUuid>{} << QList<QUuid>{kSet};
        QTest::newRow("failures") << ItemRecords::failuresKey(kOtherSet) << QList<QUuid>{} << QList<QUuid>{kOtherSet};
        // From here on the keys belong to no record, and both signals must stay silent. An id
        // counts only in the exact written form: upper case, no braces, and either a known prefix
        // or none at all.
        QTest::newRow("a setting") << QStringLiteral("_showMenuBarExtra") << QList<QUuid>{} << QList<QUuid>{};
        QTest::newRow("no id") << QStringLiteral("_args.tool") << QList<QUuid>{} << QList<QUuid>{};
        QTest::newRow("braced id") << QStringLiteral("_args.{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}") << QList<QUuid>{}
                                   << QList<QUuid>{};
        // Without a prefix this would be a durations key; only its lower case keeps it from being
        // one.
        QTest::newRow("lower-case id") << QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0") << QList<QUuid>{}
                                       << QList<QUuid>{};
        QTest::newRow("another prefix") << QStringLiteral("_x.0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0") << QList<QUuid>{}
                                        << QList<QUuid>{};
    }

    void signalsPerItemAndSet()
    {
        QFETCH(QString, key);
        QFETCH(QList<QUuid>, items);
        QFETCH(QList<QUuid>, sets);
        // A second object over the same defaults, which writes nothing itself but has to hear
        // every change too.
        const ItemRecords other(*m_defaults);
        // The cast gives both list entries one type, const ItemRecords *, without which the braced
        // list would not compile. Each pass writes and removes the key again, so each object is
        // judged on its own spies.
        for (const ItemRecords *records : {static_cast<const ItemRecords *>(m_records.get()), &other}) {
            QSignalSpy itemSpy(records, &ItemRecords::unixExecChanged);
            QSignalSpy setSpy(records, &ItemRecords::lastRunChanged);
            // Goes straight to the defaults and not through a records object. The value is "[]"
            // for every key, even for options, which are stored as a JSON object: the signal goes
            // by the key, not by what the bytes decode to.
            m_defaults->setValue(key, QByteArray("[]"));
            m_defaults->remove(key);
            QList<QUuid> heard;
            for (const QList<QVariant> &call : std::as_const(itemSpy))
                heard.append(call.at(0).toUuid());
            // One signal for setValue() and one for remove(): the "options" row expects kItem
            // twice, and a row with no items expects an empty list.
            QCOMPARE(heard, items + items); // written, then removed
            heard.clear();
            for (const QList<QVariant> &call : std::as_const(setSpy))
                heard.append(call.at(0).toUuid());
            QCOMPARE(heard, sets + sets);
        }
    }

    void typedWritesSignal()
    {
        QSignalSpy itemSpy(m_records.get(), &ItemRecords::unixExecChanged);
        QSignalSpy setSpy(m_records.get(), &ItemRecords::lastRunChanged);
        // Writing through a typed setter must signal as a raw write does, here once and for the
        // item only; the set's spy stays empty.
        QVERIFY(write(*m_records, Kind::UnixExec));
        QCOMPARE(itemSpy.size(), 1);
        QCOMPARE(itemSpy.at(0).at(0).toUuid(), kItem);
        QVERIFY(setSpy.isEmpty());
        m_records->removeLastRun(kSet);
        QCOMPARE(setSpy.size(), 1); // the durations; there were no failures to remove
        QCOMPARE(setSpy.at(0).at(0).toUuid(), kSet);
    }
};

VELMORA_TEST_GUILESS_MAIN(TestItemRecords)
#include "tst_itemrecords.moc"
