#include <support/FileSizeLimit.h>
#include <support/TestHome.h>
#include <platform/UserDefaults.h>
#include <platform/XdgPaths.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <limits>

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
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("velmora.conf")});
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
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("velmora.conf")});
    }

    // A full disk while the settings are written, by an explicit sync or by
    // QSettings' own deferred write: the failure is reported with the
    // system's reason, never taken for success; the values stay in memory
    // and reach the file whole once there is room.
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
        const QString large(2000, QLatin1Char('v'));
        {
            FileSizeLimit full(256);
            QVERIFY(full.active());
            defaults.setValue(QStringLiteral("_late"), large);
            if (deferred)
                QTRY_VERIFY(!reported.isEmpty());
            else
                QVERIFY(!defaults.sync());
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
};

VELMORA_TEST_GUILESS_MAIN(TestUserDefaults)
#include "tst_userdefaults.moc"
