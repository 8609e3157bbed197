/*
 * Pins down the JSON form of login items, login sets and two small records, and what makes items
 * and sets equal. The item tests start from one valid object, change some of its keys and decode
 * it alone or wrapped in a list of sets, so that a refusal can be traced to the changed key.
 * Decoding is strict about absent keys and wrong types, but tolerates an unfamiliar kind text and
 * an extra key. The tests share no mutable state and do not depend on their order.
 */
#include <support/TestHome.h>

#include <core/JsonCoding.h>
#include <core/LoginModel.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

class TestLoginModel : public QObject
{
    Q_OBJECT

private:
    // A complete item that decodes as it stands. The rejection tests rely on that: only then does
    // a failure prove that the one altered key caused it. It is returned by value, so a test can
    // damage its own copy.
    static QJsonObject itemJson()
    {
        return QJsonObject{
            {QStringLiteral("id"), QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0")},
            {QStringLiteral("kind"), QStringLiteral("application")},
            {QStringLiteral("name"), QStringLiteral("Notes")},
            {QStringLiteral("path"), QStringLiteral("/usr/share/applications/notes.desktop")},
            {QStringLiteral("delay"), 2.5},
            {QStringLiteral("hide"), true},
            {QStringLiteral("networkOnly"), false},
            {QStringLiteral("bundleIdentifier"), QStringLiteral("org.example.Notes")},
            {QStringLiteral("skip"), false},
        };
    }

    // Places the given item second, behind a good one. A decoder that looked at the first item
    // only, or silently dropped bad ones, would still return a list, and itemRejected would
    // notice.
    static QByteArray setListJson(const QJsonObject &item)
    {
        const QJsonObject set{
            {QStringLiteral("id"), QStringLiteral("11111111-2222-3333-4444-555555555555")},
            {QStringLiteral("name"), QStringLiteral("Work")},
            {QStringLiteral("lockedTo"), QString()},
            {QStringLiteral("loginItems"), QJsonArray{itemJson(), item}},
        };
        return QJsonDocument(QJsonArray{set}).toJson(QJsonDocument::Compact);
    }

private Q_SLOTS:
    // The column known says whether kindFromString accepts the text, kind what a whole item
    // decodes to. The text "unknown" is itself an accepted value; the rejected texts reach the
    // same kind only through item decoding.
    void kindStrings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("known");
        QTest::addColumn<LoginItemKind>("kind");
        QTest::newRow("application") << "application" << true << LoginItemKind::Application;
        QTest::newRow("volume") << "volume" << true << LoginItemKind::Volume;
        QTest::newRow("url") << "url" << true << LoginItemKind::Url;
        QTest::newRow("folder") << "folder" << true << LoginItemKind::Folder;
        QTest::newRow("script") << "script" << true << LoginItemKind::Script;
        QTest::newRow("applescript") << "applescript" << true << LoginItemKind::AppleScript;
        QTest::newRow("Unix executable") << "Unix executable" << true << LoginItemKind::UnixExecutable;
        QTest::newRow("document") << "document" << true << LoginItemKind::Document;
        QTest::newRow("unknown") << "unknown" << true << LoginItemKind::Unknown;
        // From here on the texts miss a known one by letter case, spacing or a trailing blank, or
        // are empty. Matching is exact, with no trimming or case folding.
        QTest::newRow("capital A") << "Application" << false << LoginItemKind::Unknown;
        QTest::newRow("lower-case unix") << "unix executable" << false << LoginItemKind::Unknown;
        QTest::newRow("one word") << "unixExecutable" << false << LoginItemKind::Unknown;
        QTest::newRow("trailing blank") << "folder " << false << LoginItemKind::Unknown;
        QTest::newRow("empty") << "" << false << LoginItemKind::Unknown;
    }

    // The plain conversion knows only the nine values; decoding maps the rest to unknown.
    void kindStrings()
    {
        QFETCH(QString, text);
        QFETCH(bool, known);
        QFETCH(LoginItemKind, kind);

        const std::optional<LoginItemKind> plain = kindFromString(text);
        QCOMPARE(plain.has_value(), known);
        // Dereferencing an empty optional is undefined, hence the guard. For accepted texts the
        // two conversions have to be inverses, or a saved kind would change on the next load.
        if (known)
            QCOMPARE(kindString(*plain), text);

        QJsonObject json = itemJson();
        json[QStringLiteral("kind")] = text;
        const std::optional<LoginItem> item = LoginItem::fromJson(json);
        // QVERIFY leaves the function on failure, so the dereference below needs a decoded item
        // and has one. "folder " must not fail the item; it decodes with the kind Unknown.
        QVERIFY(item);
        QCOMPARE(item->kind, kind);
    }

    void itemRoundTrip()
    {
        QJsonObject json = itemJson();
        json[QStringLiteral("id")] = QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"); // lower case is read
        json[QStringLiteral("delay")] = 5;                                               // an integer number
        json[QStringLiteral("writtenByLaterVersion")] = QStringLiteral("ignored");

        const std::optional<LoginItem> item = LoginItem::fromJson(json);
        QVERIFY(item);
        // QUuid compares by value, so the lower-case input does not matter here. The upper-case
        // spelling is checked as text once the item is written.
        QCOMPARE(item->id, QUuid(QStringLiteral("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}")));
        QCOMPARE(item->kind, LoginItemKind::Application);
        QCOMPARE(item->name, QStringLiteral("Notes"));
        QCOMPARE(item->path, QStringLiteral("/usr/share/applications/notes.desktop"));
        QCOMPARE(item->delay, 5.0);
        QCOMPARE(item->hide, true);
        QCOMPARE(item->networkOnly, false);
        QCOMPARE(item->bundleIdentifier, QStringLiteral("org.example.Notes"));
        QCOMPARE(item->skip, false);

        // Written back: upper-case id, exactly the nine keys, compact text.
        const QJsonObject written = item->toJson();
        QCOMPARE(written.value(QStringLiteral("id")).toString(), QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"));
        QStringList keys = written.keys();
        keys.sort();
        // Comparing the whole sorted list also shows that writtenByLaterVersion is gone: an extra
        // key is tolerated on reading but lost when the item is written back.
        QCOMPARE(keys, (QStringList{"bundleIdentifier", "delay", "hide", "id", "kind", "name", "networkOnly", "path",
                                    "skip"}));
        const std::optional<QByteArray> bytes = JsonCoding::encode(*item);
        QVERIFY(bytes);
        // This holds because no value in this item contains a blank. A kind such as "Unix
        // executable" would rightly bring one into compact text.
        QVERIFY(!bytes->contains(' '));
        QVERIFY(!bytes->contains('\n'));
        QVERIFY(bytes->contains("\"kind\":\"application\""));
    }

    // Nine keys, each once missing and once null, give 18 rows; seven more carry a value of the
    // wrong type or form.
    void itemRejected_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value"); // Undefined: the key is left out
        const QStringList keys{"id", "kind", "name", "path", "delay", "hide", "networkOnly", "bundleIdentifier",
                               "skip"};
        for (const QString &key : keys) {
            QTest::addRow("%s missing", qPrintable(key)) << key << QJsonValue(QJsonValue::Undefined);
            QTest::addRow("%s null", qPrintable(key)) << key << QJsonValue(QJsonValue::Null);
        }
        // The fallback to Unknown is for unfamiliar text. A kind that is not a string fails the
        // item.
        QTest::newRow("kind a number") << "kind" << QJsonValue(3);
        QTest::newRow("delay a string") << "delay" << QJsonValue(QStringLiteral("5"));
        QTest::newRow("hide a number") << "hide" << QJsonValue(1);
        QTest::newRow("name a bool") << "name" << QJsonValue(true);
        QTest::newRow("id no uuid") << "id" << QJsonValue(QStringLiteral("not-a-uuid"));
        // QUuid accepts braces when it parses text, so refusing this row takes a stricter check
        // than a successful QUuid conversion.
        QTest::newRow("id with braces") << "id" << QJsonValue(QStringLiteral("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"));
        // The last group has 11 digits instead of 12.
        QTest::newRow("id too short") << "id" << QJsonValue(QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F"));
    }

    // One bad item fails the item, its set and the whole list.
    void itemRejected()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QJsonObject json = itemJson();
        if (value.isUndefined())
            json.remove(key);
        else
            json[key] = value;

        QString error;
        QVERIFY(!LoginItem::fromJson(json, &error));
        // The message has to name the offending key, and the list decoder below has to pass that
        // name on from two levels down.
        QVERIFY(error.contains(key));

        QVERIFY(!JsonCoding::decode<QList<LoginSet>>(setListJson(json), &error));
        QVERIFY2(error.contains(key), qPrintable(error));
        // The control case: the same wrapper with two good items decodes, so the refusal above is
        // due to the altered key.
        QVERIFY(JsonCoding::decode<QList<LoginSet>>(setListJson(itemJson())));
    }

    void setRejected_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("not JSON") << QByteArray("[{\"id\":");
        // No bytes at all is an error and not an empty list, which is written as [].
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("object, not array") << QByteArray("{}");
        QTest::newRow("array of numbers") << QByteArray("[1]");
        QTest::newRow("no lockedTo")
            << QByteArray(R"([{"id":"11111111-2222-3333-4444-555555555555","name":"A","loginItems":[]}])");
        QTest::newRow("items not an array")
            << QByteArray(
                   R"([{"id":"11111111-2222-3333-4444-555555555555","name":"A","lockedTo":"","loginItems":{}}])");
        // 1e999 is beyond the range of a double. The whole document fails although x is not one of
        // the keys a set needs.
        QTest::newRow("number too large") << QByteArray(
            R"([{"id":"11111111-2222-3333-4444-555555555555","name":"A","lockedTo":"","loginItems":[],"x":1e999}])");
    }

    void setRejected()
    {
        QFETCH(QByteArray, json);
        QString error;
        QVERIFY(!JsonCoding::decode<QList<LoginSet>>(json, &error));
        QVERIFY(!error.isEmpty());
    }

    // Items are equal when their ids are, whatever their path or delay. Sets also compare name,
    // lock and the order of their items, so == on sets cannot reveal an edited delay.
    void equality()
    {
        LoginItem a;
        a.path = QStringLiteral("/a");
        LoginItem b = a;
        b.path = QStringLiteral("/b");
        b.delay = 9;
        QCOMPARE(a, b); // identity only

        LoginSet set;
        set.name = QStringLiteral("S");
        set.loginItems = {a};
        LoginSet changedDelay = set;
        changedDelay.loginItems[0].delay = 30;
        QCOMPARE(set, changedDelay);

        LoginSet more = set;
        more.loginItems.append(LoginItem{});
        QVERIFY(!(set == more));
        LoginSet reordered = more;
        std::swap(reordered.loginItems[0], reordered.loginItems[1]);
        // The swap is noticed only because the two default-constructed items have different ids:
        // each new LoginItem has to get its own.
        QVERIFY(!(more == reordered));
        LoginSet relocked = set;
        relocked.lockedTo = QStringLiteral("weekdays:1");
        QVERIFY(!(set == relocked));
        LoginSet renamed = set;
        renamed.name = QStringLiteral("T");
        QVERIFY(!(set == renamed));
    }

    void unixExecAndDeltas()
    {
        const UnixExec exec{QStringLiteral("-v --name x"), false};
        const std::optional<QByteArray> bytes = JsonCoding::encode(exec);
        QVERIFY(bytes);
        const std::optional<UnixExec> back = JsonCoding::decode<UnixExec>(*bytes);
        QVERIFY(back);
        QCOMPARE(back->args, exec.args);
        QCOMPARE(back->runInApp, false);
        // The second field is absent, and the record is refused as an item would be, with no
        // default filled in.
        QVERIFY(!JsonCoding::decode<UnixExec>(QByteArray(R"({"args":""})")));

        QList<StartupDelta> deltas{{QUuid::createUuid(), 12.5}, {QUuid::createUuid(), 0}};
        const std::optional<QByteArray> list = JsonCoding::encode(deltas);
        QVERIFY(list);
        QVERIFY(list->contains(uuidText(deltas.at(0).id).toLatin1()));
        const std::optional<QList<StartupDelta>> read = JsonCoding::decode<QList<StartupDelta>>(*list);
        QVERIFY(read);
        QCOMPARE(read->size(), 2);
        QCOMPARE(read->at(0).duration, 12.5);
        // An empty list encodes successfully; value() would throw if encoding had failed.
        QCOMPARE(JsonCoding::encode(QList<StartupDelta>{}).value(), QByteArray("[]"));
    }

    // Only a number JSON cannot carry makes encoding fail.
    void nonFiniteNumbersFailEncoding()
    {
        LoginSet set;
        LoginItem item;
        // JSON has no spelling for NaN or infinity, and Qt writes such numbers as null. A null
        // delay is refused on reading, so without this failure one bad number would make the whole
        // stored list unreadable.
        item.delay = std::numeric_limits<double>::quiet_NaN();
        set.loginItems = {item};
        QString error;
        QVERIFY(!JsonCoding::encode(QList<LoginSet>{set}, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!JsonCoding::encode(StartupDelta{QUuid::createUuid(), INFINITY}));
        // Huge but finite, so it passes: encoding asks for a representable number and sets no
        // upper limit near it.
        set.loginItems[0].delay = 1e300;
        QVERIFY(JsonCoding::encode(QList<LoginSet>{set}));
    }
};

VELMORA_TEST_GUILESS_MAIN(TestLoginModel)
#include "tst_loginmodel.moc"
