/*
 * Tests how the address is read from binary property lists, using lists built byte by byte. Small
 * helpers encode single objects, bplist joins them with an offset table and a trailer, and a
 * Trailer value can make that trailer contradict the data. The rows feed the result to
 * FileInfo::urlFromWeblocData and tell three outcomes apart: an address, a readable list without
 * one, and damage with a reason. A last test calls BinaryPropertyList::topLevelString directly
 * with cut and altered bytes and checks only that it returns in time.
 */
#include <support/TestHome.h>

#include <core/BinaryPropertyList.h>
#include <core/FileInfo.h>

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <optional>

namespace {

// A small writer of binary property lists, so each case says what it holds.
QByteArray lengthMarker(quint8 kind, quint64 length)
{
    QByteArray bytes;
    // Lengths up to 14 fit in the low half of the marker byte: three ASCII characters give 0x53.
    // The value 15 is reserved to say that an integer object with the real length follows.
    if (length < 15) {
        bytes.append(char((kind << 4) | length));
        return bytes;
    }
    // The integer's own marker holds its width as a power of two: 0x10 is one byte, 0x11 two, 0x13
    // eight. A 35-byte ASCII string starts 5F 10 23, one of 300 bytes 5F 11 01 2C.
    bytes.append(char((kind << 4) | 0x0F));
    if (length <= 0xFF) {
        bytes.append(char(0x10));
        bytes.append(char(length));
    } else if (length <= 0xFFFF) {
        bytes.append(char(0x11));
        bytes.append(char(length >> 8)).append(char(length));
    } else {
        bytes.append(char(0x13));
        for (int shift = 56; shift >= 0; shift -= 8)
            bytes.append(char(length >> shift));
    }
    return bytes;
}

QByteArray ascii(const QByteArray &text) { return lengthMarker(0x5, quint64(text.size())) + text; }

QByteArray utf16(const QString &text)
{
    // The length counts 16-bit units, not bytes: "URL" becomes 0x63 followed by six bytes, high
    // byte first.
    QByteArray bytes = lengthMarker(0x6, quint64(text.size()));
    for (const QChar c : text)
        bytes.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    return bytes;
}

QByteArray integer(quint8 value) { return QByteArray("\x10", 1) + char(value); }

// A dictionary of object references (one byte each).
QByteArray dict(const QList<int> &keys, const QList<int> &values)
{
    // The references to the keys come first, then those to the values, and the marker counts
    // pairs. So both lists must be equally long; dict({1, 3, 4}, {2, 5, 5}) gives D3 01 03 04 02
    // 05 05.
    QByteArray bytes = lengthMarker(0xD, quint64(keys.size()));
    for (int k : keys)
        bytes.append(char(k));
    for (int v : values)
        bytes.append(char(v));
    return bytes;
}

QByteArray array(const QList<int> &items)
{
    QByteArray bytes = lengthMarker(0xA, quint64(items.size()));
    for (int i : items)
        bytes.append(char(i));
    return bytes;
}

// The defaults describe a correct list with one-byte offsets and references. An optional field
// left empty is filled in by bplist from the real data; a set one is written as it is, even when
// it is wrong.
struct Trailer
{
    // Used twice: as the width of the entries in the offset table and as the number written to the
    // trailer.
    int offsetSize = 1;
    // Goes to the trailer only. The dict and array helpers write one-byte references whatever it
    // says, so a list with wider ones needs its dictionary spelled out by hand.
    int refSize = 1;
    std::optional<quint64> objectCount;
    // Index of the object where reading starts.
    quint64 top = 0;
    std::optional<quint64> tableOffset;
};

QByteArray bplist(const QList<QByteArray> &objects, const Trailer &trailer = {})
{
    QByteArray bytes = "bplist00";
    QList<quint64> offsets;
    for (const QByteArray &object : objects) {
        offsets.append(quint64(bytes.size()));
        bytes += object;
    }
    const quint64 table = quint64(bytes.size());
    for (quint64 offset : offsets) {
        // Offsets are written high byte first. With an offset size of 0 the shift starts at -8, so
        // no table bytes are written.
        for (int shift = (trailer.offsetSize - 1) * 8; shift >= 0; shift -= 8)
            bytes.append(char(offset >> shift));
    }
    // Six zero bytes, two sizes and three 8-byte numbers make up the 32 bytes of the trailer.
    // Their order is fixed by the format.
    bytes += QByteArray(6, '\0');
    bytes.append(char(trailer.offsetSize)).append(char(trailer.refSize));
    const auto be64 = [&bytes](quint64 value) {
        for (int shift = 56; shift >= 0; shift -= 8)
            bytes.append(char(value >> shift));
    };
    be64(trailer.objectCount.value_or(quint64(objects.size())));
    be64(trailer.top);
    be64(trailer.tableOffset.value_or(table));
    return bytes;
}

// Object 0 is the dictionary, 1 its key and 2 its value.
QByteArray webloc(const QByteArray &url) { return bplist({dict({1}, {2}), ascii("URL"), ascii(url)}); }

} // namespace

class TestBinaryPropertyList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheUrl_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("url"); // "<none>": nothing
        QTest::addColumn<bool>("error");

        QTest::newRow("short url") << webloc("http://a.b") << "http://a.b" << false;
        QTest::newRow("long url, length in an integer") << webloc("https://example.org/a/long/path?x=1")
                                                        << "https://example.org/a/long/path?x=1" << false;
        QTest::newRow("url of 300 bytes") << webloc("https://example.org/" + QByteArray(280, 'a'))
                                          << QStringLiteral("https://example.org/") + QString(280, QLatin1Char('a'))
                                          << false;
        QTest::newRow("utf-16 value") << bplist({dict({1}, {2}), ascii("URL"), utf16(QStringLiteral("https://k.example/b\u00fccher"))})
                                      << "https://k.example/b\u00fccher" << false;
        QTest::newRow("utf-16 key") << bplist({dict({1}, {2}), utf16(QStringLiteral("URL")), ascii("https://k.example")})
                                    << "https://k.example" << false;
        // Two keys may share a value object: Extra and URL both refer to object 5.
        QTest::newRow("other keys first")
            << bplist({dict({1, 3, 4}, {2, 5, 5}), ascii("Title"), ascii("Home"), ascii("Extra"), ascii("URL"),
                       ascii("https://second.example")})
            << "https://second.example" << false;
        // Both pairs use key object 1, so only the order of the pairs decides.
        QTest::newRow("first URL counts") << bplist({dict({1, 1}, {2, 3}), ascii("URL"), ascii("https://one.example"),
                                                     ascii("https://two.example")})
                                          << "https://one.example" << false;
        // The dictionary is written by hand because its references take two bytes each: 00 01 for
        // the key, 00 02 for the value.
        QTest::newRow("wide offsets and references")
            << bplist({QByteArray("\xD1\x00\x01\x00\x02", 5), ascii("URL"), ascii("https://wide.example")},
                      Trailer{2, 2, std::nullopt, 0, std::nullopt})
            << "https://wide.example" << false;
        QTest::newRow("top object not first") << bplist({ascii("URL"), ascii("https://t.example"), dict({0}, {1})},
                                                        Trailer{1, 1, std::nullopt, 2, std::nullopt})
                                              << "https://t.example" << false;

        // Readable lists without an address.
        QTest::newRow("no URL key") << bplist({dict({1}, {2}), ascii("Link"), ascii("https://a.example")}) << "<none>" << false;
        // A value of another type means no address, but it is not damage.
        QTest::newRow("URL is a number") << bplist({dict({1}, {2}), ascii("URL"), integer(4)}) << "<none>" << false;
        QTest::newRow("top level array") << bplist({array({1}), ascii("https://a.example")}) << "<none>" << false;
        QTest::newRow("empty dictionary") << bplist({dict({}, {})}) << "<none>" << false;
        // The key reference leads back to object 0, which is no string, so the pair does not match
        // and the cycle is not followed.
        QTest::newRow("key refers to its own dictionary") << bplist({dict({0}, {0})}) << "<none>" << false;
        // The string itself reads well; it is the space in the host that makes the URL invalid, so
        // no damage is reported.
        QTest::newRow("invalid address") << webloc("http://exa mple.com") << "<none>" << false;

        // Damage: each is reported, none is read past the data.
        const QByteArray good = webloc("https://a.example");
        // These 11 bytes cannot even hold the header and the trailer, which take 40.
        QTest::newRow("too short") << QByteArray("bplist00\xd1\x01\x02", 11) << "<none>" << true;
        QTest::newRow("other version") << QByteArray(good).replace(0, 8, "bplist15") << "<none>" << true;
        // Counted from the new end, the trailer starts one byte early, so its offset size reads as
        // 0 and its reference size as 1.
        QTest::newRow("cut off") << good.left(good.size() - 1) << "<none>" << true;
        QTest::newRow("no objects") << bplist({dict({1}, {2}), ascii("URL"), ascii("x")}, Trailer{1, 1, 0, 0, std::nullopt})
                                    << "<none>" << true;
        // Three objects have the indexes 0 to 2, so 3 is the first one outside.
        QTest::newRow("top beyond the objects") << bplist({dict({1}, {2}), ascii("URL"), ascii("x")}, Trailer{1, 1, std::nullopt, 3, std::nullopt})
                                                << "<none>" << true;
        QTest::newRow("offset size 0") << bplist({dict({1}, {2}), ascii("URL"), ascii("x")}, Trailer{0, 1, std::nullopt, 0, std::nullopt})
                                       << "<none>" << true;
        QTest::newRow("reference size 9") << bplist({dict({1}, {2}), ascii("URL"), ascii("x")}, Trailer{1, 9, std::nullopt, 0, std::nullopt})
                                          << "<none>" << true;
        // A bounds check that adds this count to the table's start, 17 here, would wrap round to
        // 16 and seem to fit.
        QTest::newRow("huge object count") << bplist({dict({1}, {2}), ascii("URL"), ascii("x")},
                                                     Trailer{1, 1, Q_UINT64_C(0xFFFFFFFFFFFFFFFF), 0, std::nullopt})
                                           << "<none>" << true;
        // Taken as a signed number this offset is -16, which would pass a check that only looks
        // for values that are too large.
        QTest::newRow("table past the trailer") << bplist({dict({1}, {2}), ascii("URL"), ascii("x")},
                                                          Trailer{1, 1, std::nullopt, 0, Q_UINT64_C(0xFFFFFFFFFFFFFFF0)})
                                                << "<none>" << true;
        QTest::newRow("table inside the header") << bplist({dict({1}, {2}), ascii("URL"), ascii("x")}, Trailer{1, 1, std::nullopt, 0, 3})
                                                 << "<none>" << true;
        QTest::newRow("reference to no object") << bplist({dict({7}, {2}), ascii("URL"), ascii("x")}) << "<none>" << true;
        // A reference byte of 200 has its high bit set. Read as a signed char it would be -56, not
        // an index above the last object.
        QTest::newRow("value reference to no object") << bplist({dict({1}, {200}), ascii("URL"), ascii("x")}) << "<none>" << true;
        // The count is the largest signed 64-bit number. Doubling it, for keys and values,
        // overflows a signed size.
        QTest::newRow("dictionary larger than the data")
            << bplist({QByteArray("\xDF\x13\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01\x02", 12), ascii("URL"), ascii("x")})
            << "<none>" << true;
        // The length is 16 below two to the power of 64, or -16 when taken as signed.
        QTest::newRow("string larger than the data")
            << bplist({dict({1}, {2}), ascii("URL"), QByteArray("\x5F\x13\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xF0x", 11)})
            << "<none>" << true;
        // Two bytes for each of 0x8000000000000001 units wrap round to a total of 2, so the check
        // has to come before the multiplication.
        QTest::newRow("utf-16 string larger than the data")
            << bplist({dict({1}, {2}), ascii("URL"), QByteArray("\x6F\x13\x80\x00\x00\x00\x00\x00\x00\x01x", 11)})
            << "<none>" << true;
        // Marker 0x14 announces an integer of 16 bytes, more than a 64-bit length can hold.
        QTest::newRow("length of 16 bytes") << bplist({dict({1}, {2}), ascii("URL"), QByteArray("\x5F\x14\x00", 3)})
                                            << "<none>" << true;
        // 0x50 is the marker of an empty ASCII string, where the length's integer is expected.
        QTest::newRow("length that is no integer") << bplist({dict({1}, {2}), ascii("URL"), QByteArray("\x5F\x50", 2)})
                                                   << "<none>" << true;
        // The marker is the last byte before the offset table, so the byte after it no longer
        // belongs to an object.
        QTest::newRow("length at the end of the objects") << bplist({dict({1}, {2}), ascii("URL"), QByteArray("\x5F", 1)})
                                                          << "<none>" << true;
    }

    void readsTheUrl()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, url);
        QFETCH(bool, error);
        QString why;
        const std::optional<QUrl> found = FileInfo::urlFromWeblocData(data, &why);
        // The reason doubles as the error flag: it must stay empty for a readable list, also when
        // that list has no address.
        QCOMPARE(!why.isEmpty(), error);
        QCOMPARE(found ? found->toString() : QStringLiteral("<none>"), url);
        if (error)
            QVERIFY2(why.startsWith(QLatin1String("damaged binary property list")), qPrintable(why));
    }

    // Written by another program's writer (Python's plistlib).
    void readsAListOfAnotherWriter()
    {
        QFile file(velmora::test::TestHome::fixture(QStringLiteral("filekinds/bookmark-binary.webloc")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString why;
        const std::optional<QUrl> url = FileInfo::urlFromWeblocData(file.readAll(), &why);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QCOMPARE(url.value_or(QUrl()).toString(), QStringLiteral("https://example.net/docs/binary"));
    }

    // Every cut and every changed byte of a list is read without a crash,
    // and quickly.
    void everyDamageIsSafe()
    {
        // Holds both kinds of string and two pairs, so that the changes below reach the different
        // branches of the reader.
        const QByteArray good = bplist({dict({1, 3}, {2, 4}), ascii("URL"), ascii("https://example.org/a/long/path"),
                                        utf16(QStringLiteral("Title")), utf16(QStringLiteral("Caf\u00e9"))});
        QElapsedTimer clock;
        clock.start();
        // Runs from the empty array to the complete list, both included.
        for (qsizetype n = 0; n <= good.size(); ++n)
            BinaryPropertyList::topLevelString(good.left(n), QStringLiteral("URL"));
        for (qsizetype i = 0; i < good.size(); ++i) {
            // The values aim at limits: zero and one for sizes and indexes, 0x0F and 0x10 for
            // length markers, and 0x7F, 0x80 and 0xFF around the sign bit.
            for (int value : {0x00, 0x01, 0x0F, 0x10, 0x7F, 0x80, 0xFF}) {
                // A fresh copy each time, so exactly one position is altered. The result is not
                // compared, since some changes still leave a readable list.
                QByteArray damaged = good;
                damaged[i] = char(value);
                BinaryPropertyList::topLevelString(damaged, QStringLiteral("URL"));
            }
        }
        // Each read takes microseconds; only a read that runs away (a loop
        // over offsets, a cycle of references) comes near this, on any load.
        QVERIFY(clock.elapsed() < 60000);
    }
};

VELMORA_TEST_GUILESS_MAIN(TestBinaryPropertyList)
#include "tst_binarypropertylist.moc"
