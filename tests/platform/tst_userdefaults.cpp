#include <support/FifoFile.h>
#include <support/FileSizeLimit.h>
#include <support/TestHome.h>
#include <platform/UserDefaults.h>
#include <platform/XdgPaths.h>

#include <QDataStream>
#include <QProcess>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <vector>
#include <thread>

#include <sys/stat.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Bytes as an INI value, every one escaped ("\x0" followed by a digit
// would merge with it; "\x0\x31" does not).
QByteArray escaped(const QByteArray &bytes)
{
    QByteArray out;
    for (const char c : bytes)
        out += "\\x" + QByteArray::number(quint8(c), 16);
    return out;
}

QByteArray bigEndian(quint32 value)
{
    return QByteArray(1, char(value >> 24)) + char(value >> 16) + char(value >> 8) + char(value);
}

// A value as Qt writes a date: QDataStream (Qt 5.6) of a QVariant.
QByteArray streamed(const QVariant &value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_6);
    stream << value;
    return bytes;
}

// A list holding a list holding a list... `depth` deep, as QDataStream
// writes it: decoding it recurses once per level.
QByteArray nestedLists(int depth)
{
    const QByteArray level = bigEndian(QMetaType::QVariantList) + '\0' + bigEndian(1);
    QByteArray bytes;
    bytes.reserve(level.size() * depth + 16);
    for (int i = 0; i < depth; ++i)
        bytes += level;
    return bytes + bigEndian(QMetaType::Int) + '\0' + bigEndian(7);
}

// The test program started again as one of several writers of one file:
// "--save-keys <file> <prefix> <count> <go-file>". It waits for the go-file
// (all writers start at once), then saves <count> keys one save each. Its
// exit code is the number of saves that failed.
constexpr char kSaveKeys[] = "--save-keys";

// A save that found the lock held past its bound (the other writer saving
// on a loaded machine) says so and keeps the values; as in the program, the
// next save writes them. False only when no save made it by `giveUp`.
bool syncBy(UserDefaults &defaults, std::chrono::steady_clock::time_point giveUp)
{
    while (!defaults.sync()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
    }
    return true;
}

int saveKeys(int argc, char *argv[])
{
    if (argc != 6)
        return 100;
    const QString file = QFile::decodeName(argv[2]);
    const QString prefix = QString::fromUtf8(argv[3]);
    const int count = QByteArray(argv[4]).toInt();
    const QString go = QFile::decodeName(argv[5]);
    QCoreApplication app(argc, argv);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!QFileInfo::exists(go)) {
        if (std::chrono::steady_clock::now() > giveUp)
            return 101;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int failed = 0;
    UserDefaults defaults(file);
    const auto savesEnd = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    for (int i = 0; i < count; ++i) {
        defaults.setValue(prefix + QString::number(i), i);
        if (!syncBy(defaults, savesEnd)) {
            failed += count - i;
            break;
        }
    }
    return std::min(failed, 99);
}

// The settings file and its lock, and nothing else.
const QStringList ownFiles{QStringLiteral("velmora.conf"), QStringLiteral("velmora.conf.lock")};

QStringList damagedCopies(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("velmora.conf.damaged-*")}, QDir::Files | QDir::System);
}

} // namespace

class TestUserDefaults : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void standardFileLivesInTheTemporaryHome()
    {
        QVERIFY(UserDefaults::standardFilePath().startsWith(velmora::test::TestHome::path()));
        QCOMPARE(UserDefaults::standardFilePath(), XdgPaths::configHome() + QStringLiteral("/dovrekin/velmora.conf"));
    }

    void valuesSurviveAReload_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("asDouble");
        QTest::addColumn<bool>("asBool");
        QTest::newRow("integer") << QVariant(10) << 10.0 << true;
        QTest::newRow("fraction") << QVariant(2.5) << 2.5 << true;
        QTest::newRow("true") << QVariant(true) << 1.0 << true;
        QTest::newRow("false") << QVariant(false) << 0.0 << false;
        QTest::newRow("zero") << QVariant(0) << 0.0 << false;
    }
    void valuesSurviveAReload()
    {
        QFETCH(QVariant, stored);
        QFETCH(double, asDouble);
        QFETCH(bool, asBool);
        const QString file = velmora::test::TestHome::path() + QStringLiteral("/reload.conf");
        {
            UserDefaults defaults(file);
            defaults.setValue(QStringLiteral("_key"), stored);
            QVERIFY(defaults.sync());
        }
        UserDefaults reread(file);
        QCOMPARE(reread.doubleValue(QStringLiteral("_key"), -1), asDouble);
        QCOMPARE(reread.boolValue(QStringLiteral("_key"), !asBool), asBool);
    }

    // As QSettings has it: slashes at either end or doubled name no other key.
    void aKeyIsOneKeyHoweverItsSlashesAreWritten_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("read");
        QTest::newRow("plain") << "group/key" << "group/key";
        QTest::newRow("leading") << "/group/key" << "group/key";
        QTest::newRow("trailing") << "group/key/" << "group/key";
        QTest::newRow("doubled") << "group//key" << "/group/key";
        QTest::newRow("all of them") << "//group///key//" << "group/key/";
    }
    void aKeyIsOneKeyHoweverItsSlashesAreWritten()
    {
        QFETCH(QString, written);
        QFETCH(QString, read);
        const QString file = velmora::test::TestHome::path() + QStringLiteral("/slashes.conf");
        QFile::remove(file);
        {
            UserDefaults defaults(file);
            defaults.setValue(written, 7);
            QCOMPARE(defaults.integerValue(read), 7);
            QCOMPARE(defaults.keys(), QStringList{QStringLiteral("group/key")});
            QVERIFY(defaults.sync());
        }
        UserDefaults reread(file);
        QCOMPARE(reread.integerValue(read), 7);
        QVERIFY(reread.contains(written));
        reread.remove(read);
        QVERIFY(!reread.contains(written));
        QVERIFY(reread.keys().isEmpty());
    }

    void absentKeysGiveTheCallersDefault()
    {
        UserDefaults defaults(velmora::test::TestHome::path() + QStringLiteral("/absent.conf"));
        QCOMPARE(defaults.doubleValue(QStringLiteral("_loginSpeed"), 5), 5.0);
        QCOMPARE(defaults.boolValue(QStringLiteral("_showMenuBarExtra"), true), true);
        QVERIFY(!defaults.dataValue(QStringLiteral("_setsKey")));
    }

    void onlyByteArraysAreData()
    {
        const QString file = velmora::test::TestHome::path() + QStringLiteral("/data.conf");
        {
            UserDefaults defaults(file);
            defaults.setValue(QStringLiteral("_bytes"), QByteArray("[1,2]"));
            defaults.setValue(QStringLiteral("_text"), QStringLiteral("[1,2]"));
            defaults.sync();
        }
        UserDefaults reread(file);
        QCOMPARE(reread.dataValue(QStringLiteral("_bytes")).value_or(QByteArray()), QByteArray("[1,2]"));
        QVERIFY(!reread.dataValue(QStringLiteral("_text")));
    }

    void numbersOutOfRangeGiveTheDefaultAndAreReported_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("asInteger");
        QTest::addColumn<double>("asDouble");
        QTest::addColumn<int>("reports");
        QTest::newRow("plain") << QByteArray("42") << qint64(42) << 42.0 << 0;
        QTest::newRow("fraction") << QByteArray("3.9") << qint64(3) << 3.9 << 0;
        QTest::newRow("negative fraction") << QByteArray("-3.9") << qint64(-3) << -3.9 << 0;
        QTest::newRow("huge") << QByteArray("1e30") << qint64(-7) << 1e30 << 1;
        QTest::newRow("just beyond qint64") << QByteArray("9223372036854775808.0") << qint64(-7)
                                            << 9223372036854775808.0 << 1;
        QTest::newRow("hugely negative") << QByteArray("-1e300") << qint64(-7) << -1e300 << 1;
        QTest::newRow("not a number") << QByteArray("nan") << qint64(-7) << -7.0 << 2;
        QTest::newRow("beyond double") << QByteArray("1e999") << qint64(-7) << -7.0 << 0;
        QTest::newRow("text") << QByteArray("twelve") << qint64(-7) << -7.0 << 0;
    }
    void numbersOutOfRangeGiveTheDefaultAndAreReported()
    {
        QFETCH(QByteArray, text);
        QFETCH(qint64, asInteger);
        QFETCH(double, asDouble);
        QFETCH(int, reports);
        // Written as raw text, as a hand edit or another program leaves it.
        const QString file = velmora::test::TestHome::path() + QStringLiteral("/numbers-%1.conf")
                                                                    .arg(QString::fromLatin1(QTest::currentDataTag()));
        QFile raw(file);
        QVERIFY(raw.open(QIODevice::WriteOnly | QIODevice::Truncate));
        raw.write("[General]\n_selectedSetIdx=" + text + "\n");
        raw.close();

        QStringList reported;
        UserDefaults::setReporter([&reported](const QString &message) { reported.append(message); });
        const auto restore = qScopeGuard([] { UserDefaults::setReporter({}); });
        UserDefaults defaults(file);
        QCOMPARE(defaults.integerValue(QStringLiteral("_selectedSetIdx"), -7), asInteger);
        QCOMPARE(defaults.doubleValue(QStringLiteral("_selectedSetIdx"), -7), asDouble);
        QCOMPARE(reported.size(), reports);
        for (const QString &line : std::as_const(reported))
            QVERIFY2(line.contains(QLatin1String("_selectedSetIdx")) && line.contains(QLatin1String("-7")),
                     qPrintable(line));
    }

    void everyWriteAndRemovalIsSignalled()
    {
        UserDefaults defaults(velmora::test::TestHome::path() + QStringLiteral("/signal.conf"));
        QSignalSpy spy(&defaults, &UserDefaults::changed);
        defaults.setValue(QStringLiteral("_a"), 1);
        defaults.setValue(QStringLiteral("_a"), 1);
        defaults.remove(QStringLiteral("_a"));
        QCOMPARE(spy.count(), 3);
        QCOMPARE(spy.at(2).at(0).toString(), QStringLiteral("_a"));
    }

    // A damaged "@Variant(...)" value made Qt's reader ask for 20 GB (found
    // by the settings-file fuzzer). Such values are read as text; the rest of
    // the file stays readable and the file as it was is kept beside it.
    void variantValuesAreReadAsTextAndTheFileIsKept_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("huge type name") << QByteArray("key=@Variant(\\0\\0\\0\\z12QVariantSomething)\n");
        QTest::newRow("huge string") << QByteArray("key=@Variant(\\0\\0\\0\\n\\0\\x7f\\xff\\xff\\xf0)\n");
        QTest::newRow("in a list") << QByteArray("key=a, @Variant(\\0\\0\\0\\n\\0\\x7f\\xff\\xff\\xf0)\n");
        QTest::newRow("quoted") << QByteArray("key=\"@Variant(\\0\\0\\0\\n\\0\\x7f\\xff\\xff\\xf0)\"\n");
        QTest::newRow("after a quoted element") << QByteArray("key=\"a,b\", @Variant(\\0\\0\\0\\n\\0\\x7f\\xff\\xff\\xf0)\n");
        QTest::newRow("at sign escaped") << QByteArray("key=\\x40Variant(\\0\\0\\0\\n\\0\\x7f\\xff\\xff\\xf0)\n");
        QTest::newRow("after a comment line") << QByteArray(";note\nkey=@Variant(\\0\\0\\0\\n\\0\\x7f\\xff\\xff\\xf0)\n");
        // Qt keeps an escaped character in 16 bits: \x10040 is "@".
        QTest::newRow("at sign escaped past 16 bits") << QByteArray("key=\\x10040Variant(\\0\\0\\0\\n\\0\\x7f\\xff\\xff\\xf0)\n");
        // Dates are decoded through QDataStream as any type: a date holds
        // one date or is text.
        const QByteArray date = streamed(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
        QTest::newRow("date: nested list") << "key=@DateTime(" + escaped(nestedLists(100000)) + ")\n";
        QTest::newRow("date: huge count")
            << "key=@DateTime(" + escaped(bigEndian(QMetaType::QVariantList) + '\0' + bigEndian(0xFFFFFFF0)) + ")\n";
        QTest::newRow("date: string list")
            << "key=@DateTime(" + escaped(streamed(QStringList{QStringLiteral("a"), QStringLiteral("b")})) + ")\n";
        QTest::newRow("date: a date and more") << "key=@DateTime(" + escaped(date + "xyz") + ")\n";
        QTest::newRow("date: cut short") << "key=@DateTime(" + escaped(date.chopped(2)) + ")\n";
        QTest::newRow("date: in a list") << "key=a, @DateTime(" + escaped(nestedLists(1000)) + ")\n";
        QTest::newRow("date: in a variant") << "key=@Variant(" + escaped(date) + ")\n";
        // Of a date's length exactly (type, flag, 13 bytes, the Qt::TimeSpec
        // byte a local time has), with another type inside.
        const QByteArray anInteger = bigEndian(QMetaType::Int) + '\0' + bigEndian(7) + QByteArray(9, '\0');
        QTest::newRow("date's length: an integer") << "key=@DateTime(" + escaped(anInteger) + ")\n";
        const QByteArray aList = bigEndian(QMetaType::QVariantList) + '\0' + bigEndian(1) + bigEndian(QMetaType::Int)
            + '\0' + bigEndian(256);
        QTest::newRow("date's length: a list") << "key=@DateTime(" + escaped(aList) + ")\n";
        const QByteArray anOffsetDate = streamed(QDateTime(QDate(2030, 1, 2), QTime(3, 4), Qt::OffsetFromUTC, 3600));
        QTest::newRow("offset date's length: an integer")
            << "key=@DateTime(" + escaped(bigEndian(QMetaType::Int) + anOffsetDate.sliced(4)) + ")\n";
    }
    void variantValuesAreReadAsTextAndTheFileIsKept()
    {
        QFETCH(QByteArray, line);
        const QString folder = velmora::test::TestHome::path() + QStringLiteral("/damaged-") + QTest::currentDataTag();
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/velmora.conf");
        const QByteArray original = "[General]\n_showMenuBarExtra=true\n_data=@ByteArray(abc)\n[other]\n" + line;
        {
            QFile raw(file);
            QVERIFY(raw.open(QIODevice::WriteOnly));
            raw.write(original);
        }
        QStringList reported;
        UserDefaults::setReporter([&reported](const QString &message) { reported << message; });
        const auto restore = qScopeGuard([] { UserDefaults::setReporter({}); });

        UserDefaults defaults(file);
        QVERIFY(defaults.keys().contains(QStringLiteral("other/key")));
        const QVariant value = defaults.value(QStringLiteral("other/key"));
        QVERIFY(value.isValid());
        // Read as text, never decoded.
        QVERIFY2(value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QStringList,
                 value.metaType().name());
        QCOMPARE(defaults.boolValue(QStringLiteral("_showMenuBarExtra"), false), true);
        QCOMPARE(defaults.dataValue(QStringLiteral("_data")), std::optional<QByteArray>(QByteArray("abc")));

        const QStringList copies = QDir(folder).entryList({QStringLiteral("velmora.conf.damaged-*")}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        QFile copy(folder + QLatin1Char('/') + copies.first());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), original);
        QCOMPARE(reported.size(), 1);
        QVERIFY2(reported.first().contains(copies.first()), qPrintable(reported.first()));
    }

    // JSON stored as byte arrays may hold the text "@Variant(" anywhere (an
    // argument, a name); it is no value of its own and is left as it is.
    void textInsideByteArraysIsLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("argument text") << QByteArray("{\"args\":\"@Variant(foo)\"}");
        QTest::newRow("quoted, with a comma") << QByteArray("{\"a\":1,\"args\":\"@Variant(foo)\"}");
        QTest::newRow("after a backslash") << QByteArray("{\"args\":\"\\\"@Variant(x)\"}");
    }
    void textInsideByteArraysIsLeftAlone()
    {
        QFETCH(QByteArray, json);
        const QString folder = velmora::test::TestHome::path() + QStringLiteral("/inside-") + QTest::currentDataTag();
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/velmora.conf");
        {
            UserDefaults defaults(file);
            defaults.setValue(QStringLiteral("_args.1"), json);
            defaults.setValue(QStringLiteral("name"), QStringLiteral("@Variant(text)"));
            QVERIFY(defaults.sync());
        }
        UserDefaults defaults(file);
        QCOMPARE(defaults.dataValue(QStringLiteral("_args.1")), std::optional<QByteArray>(json));
        QCOMPARE(defaults.stringValue(QStringLiteral("name")), QStringLiteral("@Variant(text)"));
        QCOMPARE(QDir(folder).entryList(QDir::Files), ownFiles);
    }

    // The settings file is the user's alone, also one Qt made readable by all.
    void theSettingsFileIsPrivate()
    {
        const QString folder = velmora::test::TestHome::path() + QStringLiteral("/private");
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/velmora.conf");
        {
            UserDefaults defaults(file);
            defaults.setValue(QStringLiteral("_a"), 1);
            QVERIFY(defaults.sync());
        }
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther;
        QCOMPARE(QFile::permissions(file) & others, QFileDevice::Permissions());
        QVERIFY(QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        UserDefaults again(file);
        QCOMPARE(QFile::permissions(file) & others, QFileDevice::Permissions());
    }

    void filesWithoutVariantValuesAreLeftAlone()
    {
        const QString folder = velmora::test::TestHome::path() + QStringLiteral("/plain");
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/velmora.conf");
        const QByteArray original = "[General]\nname=@@Variant(text)\n_data=@ByteArray(x @Variant(y)\n";
        {
            QFile raw(file);
            QVERIFY(raw.open(QIODevice::WriteOnly));
            raw.write(original);
        }
        UserDefaults defaults(file);
        QCOMPARE(defaults.stringValue(QStringLiteral("name"), {}), QStringLiteral("@Variant(text)"));
        QCOMPARE(QDir(folder).entryList(QDir::Files), ownFiles);
    }

    // An object that goes with nothing to write leaves the file as it is:
    // what another writer put there meanwhile, even what a reader would
    // move aside, is for the next reader.
    void goingWithNothingToWriteLeavesTheFileAlone()
    {
        const QString folder = velmora::test::TestHome::path() + QStringLiteral("/untouched");
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/velmora.conf");
        const QByteArray later = "[General]\nkey=@Variant(\\0\\0\\0\\n\\0\\x7f\\xff\\xff\\xf0)\n";
        {
            UserDefaults defaults(file);
            defaults.setValue(QStringLiteral("_a"), 1);
            QVERIFY(defaults.sync());
            QFile raw(file);
            QVERIFY(raw.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(raw.write(later), later.size());
        }
        QCOMPARE(readAll(file), later);
        QCOMPARE(QDir(folder).entryList(QDir::Files), ownFiles);
    }

    // A full disk while the settings are written, by an explicit sync or by
    // the deferred write after a change: the failure is reported with the
    // system's reason, never taken for success; the file stays as it was,
    // the values stay in memory and reach the file whole once there is room.
    void aWriteCutShortIsReportedAndTheValuesKept_data()
    {
        QTest::addColumn<bool>("deferred");
        QTest::newRow("sync") << false;
        QTest::newRow("deferred write") << true;
    }
    void aWriteCutShortIsReportedAndTheValuesKept()
    {
        QFETCH(bool, deferred);
        QTemporaryDir folder(velmora::test::TestHome::path() + QStringLiteral("/full-XXXXXX"));
        QVERIFY(folder.isValid());
        const QString file = folder.filePath(QStringLiteral("velmora.conf"));
        QStringList reported;
        UserDefaults::setReporter([&reported](const QString &message) { reported << message; });
        const auto restore = qScopeGuard([] { UserDefaults::setReporter({}); });
        UserDefaults defaults(file);
        defaults.setValue(QStringLiteral("_early"), QStringLiteral("kept"));
        QVERIFY(defaults.sync());
        // The deferred write that this change asked for finds nothing left to write.
        QCoreApplication::sendPostedEvents();
        QVERIFY(reported.isEmpty());
        const QByteArray before = readAll(file);
        QVERIFY(!before.isEmpty());
        const QString large(2000, QLatin1Char('v'));
        {
            FileSizeLimit full(256);
            QVERIFY(full.active());
            defaults.setValue(QStringLiteral("_late"), large);
            if (deferred)
                QTRY_VERIFY(!reported.isEmpty());
            else
                QVERIFY(!defaults.sync());
            // The file on disk is the old one, byte for byte, before any
            // retry, and nothing is left beside it.
            QCOMPARE(readAll(file), before);
            QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), ownFiles);
        }
        QCOMPARE(reported.size(), 1);
        QVERIFY2(reported.first().contains(file), qPrintable(reported.first()));
        QVERIFY2(reported.first().contains(FileSizeLimit::reason()), qPrintable(reported.first()));
        QCOMPARE(defaults.stringValue(QStringLiteral("_late")), large);
        QCOMPARE(defaults.stringValue(QStringLiteral("_early")), QStringLiteral("kept"));

        QVERIFY(defaults.sync());
        QCOMPARE(reported.size(), 1);
        QFile raw(file);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray text = raw.readAll();
        QVERIFY(text.contains("_early=kept\n"));
        QVERIFY(text.contains("_late=" + large.toLatin1() + "\n"));
    }

    // The control of the table above: a date as Qt writes it (and as Velmora
    // writes its time stamps) is read as that date, and the file is left
    // alone.
    void realDatesAreReadAsDates_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::newRow("local time") << QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 10));
        QTest::newRow("UTC") << QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59), Qt::UTC);
        QTest::newRow("offset from UTC") << QDateTime(QDate(2030, 1, 2), QTime(3, 4), Qt::OffsetFromUTC, 3600);
        QTest::newRow("null") << QDateTime();
    }
    void realDatesAreReadAsDates()
    {
        QFETCH(QDateTime, date);
        const QString folder = velmora::test::TestHome::path() + QStringLiteral("/date-") + QTest::currentDataTag();
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/velmora.conf");
        {
            QSettings qt(file, QSettings::IniFormat);
            qt.setValue(QStringLiteral("_loginDateKey"), date);
        }
        const QByteArray original = readAll(file);
        QVERIFY(original.contains("@DateTime("));
        QStringList reported;
        UserDefaults::setReporter([&reported](const QString &message) { reported << message; });
        const auto restore = qScopeGuard([] { UserDefaults::setReporter({}); });
        UserDefaults defaults(file);
        const QVariant value = defaults.value(QStringLiteral("_loginDateKey"));
        QCOMPARE(value.typeId(), int(QMetaType::QDateTime));
        QCOMPARE(value.toDateTime(), date);
        QVERIFY2(reported.isEmpty(), qPrintable(reported.join(QLatin1Char('\n'))));
        QCOMPARE(damagedCopies(folder), QStringList());
        QCOMPARE(readAll(file), original);
    }

    // The text written is the text Qt's own INI format writes for the same
    // values, so files stay what they were; and Qt reads back what was set.
    void theTextIsQtsIniText()
    {
        const QString folder = velmora::test::TestHome::path() + QStringLiteral("/ini-text");
        QVERIFY(QDir().mkpath(folder));
        QMap<QString, QVariant> values;
        values.insert(QStringLiteral("_loginSpeed"), 2.5);
        values.insert(QStringLiteral("_count"), qint64(-12));
        values.insert(QStringLiteral("_shown"), true);
        values.insert(QStringLiteral("_args.1"), QByteArray("{\"a\":\"x, y; z=\\\"q\\\"\\n\",\"b\":[1,2]}\x01\x7f\xff"));
        values.insert(QStringLiteral("_name"), QStringLiteral("  Ünïcødé ✓ \t\"quoted\" \\ back, semi; eq= @start"));
        values.insert(QStringLiteral("_at"), QStringLiteral("@Variant(text)"));
        values.insert(QStringLiteral("_nul"), QString(QStringLiteral("a") + QChar(0) + QStringLiteral("1")));
        values.insert(QStringLiteral("_empty"), QString());
        values.insert(QStringLiteral("_list"), QStringList{QStringLiteral("a"), QStringLiteral("b,c"), QStringLiteral("@d")});
        values.insert(QStringLiteral("_date"), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 10)));
        values.insert(QStringLiteral("key with space/and%percent"), QStringLiteral("x"));
        values.insert(QStringLiteral("group/sub"), 1);
        values.insert(QStringLiteral("General/x"), 2);
        values.insert(QStringLiteral("Grüße/k"), 3);
        const QString qtFile = folder + QStringLiteral("/qt.conf");
        {
            QSettings qt(qtFile, QSettings::IniFormat);
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                qt.setValue(it.key(), it.value());
        }
        QCOMPARE(UserDefaults::iniText(values), readAll(qtFile));

        const QString ours = folder + QStringLiteral("/velmora.conf");
        {
            UserDefaults defaults(ours);
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                defaults.setValue(it.key(), it.value());
            QVERIFY(defaults.sync());
        }
        QCOMPARE(readAll(ours), readAll(qtFile));
        const QSettings qt(ours, QSettings::IniFormat);
        const UserDefaults reread(ours);
        QCOMPARE(reread.keys(), qt.allKeys());
        for (const QString &key : qt.allKeys())
            QCOMPARE(reread.value(key), qt.value(key));
        QCOMPARE(reread.stringValue(QStringLiteral("_name")), values.value(QStringLiteral("_name")).toString());
        QCOMPARE(reread.dataValue(QStringLiteral("_args.1")), values.value(QStringLiteral("_args.1")).toByteArray());
    }

    // Another writer's changes (another Velmora of the same user) stay when
    // this one saves its own.
    void anotherWritersChangesAreKept()
    {
        const QString folder = velmora::test::TestHome::path() + QStringLiteral("/two-writers");
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/velmora.conf");
        UserDefaults first(file);
        first.setValue(QStringLiteral("_a"), 1);
        QVERIFY(first.sync());
        {
            UserDefaults second(file);
            second.setValue(QStringLiteral("_b"), 2);
            QVERIFY(second.sync());
        }
        first.setValue(QStringLiteral("_c"), 3);
        QVERIFY(first.sync());
        const UserDefaults reread(file);
        QCOMPARE(reread.keys(), (QStringList{QStringLiteral("_a"), QStringLiteral("_b"), QStringLiteral("_c")}));
        QCOMPARE(first.integerValue(QStringLiteral("_b")), 2);
    }

    // Two objects of one file saving on two threads at once lose none of
    // each other's values: the lock holds between threads too.
    void writersOnTwoThreadsLoseNothing()
    {
        const QString folder = velmora::test::TestHome::path() + QStringLiteral("/two-threads");
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/velmora.conf");
        constexpr int kSaves = 40;
        std::atomic<int> failedSaves = 0;
        const auto writer = [&](const QString &prefix) {
            UserDefaults defaults(file);
            const auto savesEnd = std::chrono::steady_clock::now() + std::chrono::seconds(90);
            for (int i = 0; i < kSaves; ++i) {
                defaults.setValue(prefix + QString::number(i), i);
                if (!syncBy(defaults, savesEnd)) {
                    failedSaves += kSaves - i;
                    break;
                }
            }
        };
        std::thread other(writer, QStringLiteral("_other"));
        writer(QStringLiteral("_main"));
        other.join();
        QCOMPARE(failedSaves.load(), 0);
        const UserDefaults reread(file);
        QStringList lost;
        for (const QString &prefix : {QStringLiteral("_other"), QStringLiteral("_main")}) {
            for (int i = 0; i < kSaves; ++i) {
                if (reread.integerValue(prefix + QString::number(i), -1) != i)
                    lost.append(prefix + QString::number(i));
            }
        }
        QVERIFY2(lost.isEmpty(), qPrintable(lost.join(QLatin1Char(' '))));
    }

    // Two processes (two Velmoras of one user) saving into one file at once
    // lose none of each other's values, and every value gets to the file.
    void twoProcessesSavingLoseNothing()
    {
        const QString folder = velmora::test::TestHome::path() + QStringLiteral("/two-processes");
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/velmora.conf");
        const QString go = folder + QStringLiteral("/go");
        constexpr int kSaves = 150;
        const QStringList prefixes{QStringLiteral("_first"), QStringLiteral("_second")};
        std::vector<std::unique_ptr<QProcess>> writers;
        for (const QString &prefix : prefixes) {
            auto writer = std::make_unique<QProcess>();
            writer->setProcessChannelMode(QProcess::ForwardedChannels);
            writer->start(QCoreApplication::applicationFilePath(),
                          {QString::fromLatin1(kSaveKeys), file, prefix, QString::number(kSaves), go});
            QVERIFY2(writer->waitForStarted(10000), qPrintable(writer->errorString()));
            writers.push_back(std::move(writer));
        }
        const auto stop = qScopeGuard([&writers] {
            for (const auto &writer : writers)
                writer->kill();
            for (const auto &writer : writers)
                writer->waitForFinished(10000);
        });
        {
            QFile start(go);
            QVERIFY(start.open(QIODevice::WriteOnly));
        }
        for (const auto &writer : writers) {
            QVERIFY2(writer->waitForFinished(120000), "a writer did not end within 2 minutes");
            QCOMPARE(writer->exitStatus(), QProcess::NormalExit);
            QCOMPARE(writer->exitCode(), 0); // the number of values no save could write
        }
        const UserDefaults reread(file);
        QStringList lost;
        for (const QString &prefix : prefixes) {
            for (int i = 0; i < kSaves; ++i) {
                if (reread.integerValue(prefix + QString::number(i), -1) != i)
                    lost.append(prefix + QString::number(i));
            }
        }
        QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("%1 of %2 keys lost: %3")
                                                .arg(lost.size())
                                                .arg(kSaves * prefixes.size())
                                                .arg(lost.mid(0, 20).join(QLatin1Char(' ')))));
    }

    // Something other than a regular file at the lock's place (a FIFO would
    // hold whoever opens it) is never opened: the save fails at once with
    // the reason, the values stay in memory, and once it is gone they are
    // written.
    void aFifoAtTheLockFailsTheSaveAndHoldsNothing()
    {
        const QString folder = velmora::test::TestHome::path() + QStringLiteral("/lock-fifo");
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/velmora.conf");
        QCOMPARE(UserDefaults::lockFilePath(file), file + QStringLiteral(".lock"));
        QStringList reported;
        UserDefaults::setReporter([&reported](const QString &message) { reported << message; });
        const auto restore = qScopeGuard([] { UserDefaults::setReporter({}); });
        {
            // A wrong opener is freed after a few seconds and saves: the
            // test fails then, instead of hanging.
            velmora::test::FifoFile fifo(UserDefaults::lockFilePath(file), std::chrono::seconds(5));
            QVERIFY(fifo.isMade());
            UserDefaults defaults(file);
            defaults.setValue(QStringLiteral("_a"), 1);
            QVERIFY(!defaults.sync());
            QCOMPARE(reported.size(), 1);
            QVERIFY2(reported.first().contains(UserDefaults::lockFilePath(file))
                         && reported.first().contains(QLatin1String("a FIFO")),
                     qPrintable(reported.first()));
            QVERIFY(!QFileInfo::exists(file));
            QCOMPARE(defaults.integerValue(QStringLiteral("_a")), 1);
            QVERIFY(QFile::remove(UserDefaults::lockFilePath(file)));
            QVERIFY(defaults.sync());
        }
        QCOMPARE(UserDefaults(file).integerValue(QStringLiteral("_a")), 1);
        QVERIFY(QFileInfo(UserDefaults::lockFilePath(file)).isFile());
    }

    // A FIFO, a socket or anything but a regular file at the settings file's
    // place is never opened (a FIFO would block the reader for ever): it is
    // named in the log, moved aside as it is, the defaults are used, and the
    // next save writes a new file.
    void aFifoAtTheFileIsNotOpenedAndMovedAside()
    {
        const QString folder = velmora::test::TestHome::path() + QStringLiteral("/fifo");
        const QString file = folder + QStringLiteral("/velmora.conf");
        // Should the FIFO be opened for reading after all, it gets a writer
        // after a while, so the test fails instead of hanging.
        velmora::test::FifoFile fifo(file);
        QVERIFY(fifo.isMade());
        QStringList reported;
        UserDefaults::setReporter([&reported](const QString &message) { reported << message; });
        const auto restore = qScopeGuard([] { UserDefaults::setReporter({}); });
        {
            UserDefaults defaults(file);
            QCOMPARE(defaults.keys(), QStringList());
            QCOMPARE(defaults.boolValue(QStringLiteral("_showMenuBarExtra"), true), true);
            QCOMPARE(reported.size(), 1);
            QVERIFY2(reported.first().contains(file) && reported.first().contains(QLatin1String("a FIFO")),
                     qPrintable(reported.first()));
            const QStringList aside = damagedCopies(folder);
            QCOMPARE(aside.size(), 1);
            QVERIFY2(reported.first().contains(aside.first()), qPrintable(reported.first()));
            struct stat info {};
            QCOMPARE(::lstat(QFile::encodeName(folder + QLatin1Char('/') + aside.first()).constData(), &info), 0);
            QVERIFY(S_ISFIFO(info.st_mode));

            defaults.setValue(QStringLiteral("_a"), 1);
            QVERIFY(defaults.sync());
        }
        QVERIFY(QFileInfo(file).isFile());
        QCOMPARE(UserDefaults(file).integerValue(QStringLiteral("_a")), 1);
        QCOMPARE(reported.size(), 1);
    }
};

// As VELMORA_TEST_GUILESS_MAIN, and also one of the writers of
// twoProcessesSavingLoseNothing.
QTEST_MAIN_WRAPPER(TestUserDefaults,
                   if (argc > 1 && qstrcmp(argv[1], kSaveKeys) == 0) return saveKeys(argc, argv);
                   ::velmora::test::TestHome velmoraTestHome; QTEST_QAPP_SETUP(QCoreApplication))
#include "tst_userdefaults.moc"
