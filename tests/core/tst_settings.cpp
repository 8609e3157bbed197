// Walks the catalogue of stored settings: every key keeps its name and
// format through a write and a read, and any stored value the setting does
// not allow reads as the declared default.
#include <support/TestHome.h>

#include <core/Settings.h>
#include <platform/UserDefaults.h>

#include <QSettings>
#include <QtTest/QtTest>

#include <cmath>
#include <limits>
#include <memory>

using velmora::test::TestHome;

// Qt Test runs a slot named with _data first and then calls the slot of the same name once for
// each row. The rows carry an index into the catalogue and not a list of names, so a setting added
// there is covered with no edit here.
class TestSettings : public QObject
{
    Q_OBJECT

    int m_file = 0;

    // The counter rises before it is used, so the first file is settings-1.conf and no two calls
    // on one object give the same path. A test that opens its file twice has to keep the returned
    // path.
    QString nextFile() { return TestHome::path() + QStringLiteral("/settings-%1.conf").arg(++m_file); }

    // A value of the setting's type that is not its default.
    static QVariant sample(const Settings::Entry &entry)
    {
        switch (entry.type) {
        case Settings::Entry::Type::Flag:
            return !entry.defaultValue.toBool();
        case Settings::Entry::Type::Number:
        // A third of the way up keeps the value off both limits, so it also suits an entry that
        // excludes its minimum. With limits 0 and 60 it is 20, or 21 if 20 is the default. The
        // step of 1 stays within the limits as long as they lie at least 1.5 apart.
        case Settings::Entry::Type::Duration: {
            const double low = entry.minimum.toDouble();
            const double high = entry.maximum.toDouble();
            const double value = low + (high - low) / 3;
            return value == entry.defaultValue.toDouble() ? value + 1 : value;
        }
        case Settings::Entry::Type::Text:
            // The equals sign, semicolon and quote all have a meaning in an INI file, and ä is not
            // ASCII, so missing escaping or a wrong encoding changes this text.
            return QStringLiteral("kept as written: ä, =, ;, \"");
        case Settings::Entry::Type::Stamp:
            // A leap day with milliseconds, in UTC: a format that drops the fraction or shifts the
            // zone does not give it back.
            return QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 250), Qt::UTC);
        }
        return {};
    }

private Q_SLOTS:
    void keysAreUniqueAndPrivate()
    {
        QSet<QString> keys;
        for (const Settings::Entry &entry : Settings::catalogue()) {
            QVERIFY2(QString(entry.key).startsWith(QLatin1Char('_')), entry.key.data());
            // The lookup comes before the insert, otherwise each key would find itself.
            QVERIFY2(!keys.contains(entry.key), entry.key.data());
            keys.insert(entry.key);
        }
        // The loop passes on an empty catalogue, so the number of distinct keys is checked too: at
        // least 21.
        QVERIFY(keys.size() > 20);
    }

    void everyKeyRoundTrips_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < Settings::catalogue().size(); ++i)
            QTest::newRow(Settings::catalogue().at(i).key.data()) << i;
    }
    void everyKeyRoundTrips()
    {
        QFETCH(int, index);
        const Settings::Entry &entry = Settings::catalogue().at(index);
        const QString path = nextFile();
        const QVariant written = sample(entry);
        {
            // The writer lives in its own scope, so it is gone before the second reader opens the
            // same path.
            UserDefaults defaults(path);
            // Nothing is stored at this new path yet, so the read has to fall back on the default.
            QCOMPARE(entry.read(defaults), entry.defaultValue);
            entry.write(defaults, written);
            QCOMPARE(defaults.keys(), QStringList{entry.key});
            QVERIFY(defaults.sync());
        }
        // A fresh reader of the file (another process, a later start) gets
        // the value back under the same key.
        UserDefaults reread(path);
        QCOMPARE(reread.keys(), QStringList{entry.key});
        // sample() picks a value other than the default, so a lost value cannot pass for a kept
        // one.
        QCOMPARE(entry.read(reread), written);
    }

    // Stored forms earlier versions wrote stay readable.
    void storedFormatsAreKept()
    {
        const QString path = nextFile();
        {
            // Plain QSettings fixes the stored form here, independent of how the entries write
            // today. Its destructor writes the file at the end of the scope, before UserDefaults
            // opens it.
            QSettings raw(path, QSettings::IniFormat);
            raw.setValue(QStringLiteral("_timeOutForScript"), 30);
            raw.setValue(QStringLiteral("_showMenuBarExtra"), QStringLiteral("true"));
            raw.setValue(QStringLiteral("_updaterLastCheckTime"), QStringLiteral("2025-01-02T03:04:05.678Z"));
            raw.setValue(QStringLiteral("_forcedSetKey"), QStringLiteral("7C0D3E1B-0000-4000-8000-000000000001"));
        }
        UserDefaults defaults(path);
        QCOMPARE(Settings::value(defaults, Settings::timeOutForScript), Settings::Seconds(30));
        QCOMPARE(Settings::value(defaults, Settings::showMenuBarExtra), true);
        QCOMPARE(Settings::value(defaults, Settings::updaterLastCheckTime),
                 QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 678), Qt::UTC));
        // The key in the file is _forcedSetKey although the setting is called forcedSet; renaming
        // the stored key would lose values already saved.
        QCOMPARE(Settings::value(defaults, Settings::forcedSet), QStringLiteral("7C0D3E1B-0000-4000-8000-000000000001"));
    }

    void unusableValuesReadAsTheDefault_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QVariant>("stored");
        const QVariant bytes = QByteArray("{\"json\":true}");
        for (int i = 0; i < Settings::catalogue().size(); ++i) {
            const Settings::Entry &entry = Settings::catalogue().at(i);
            const auto row = [&](const char *what, const QVariant &stored) {
                QTest::addRow("%s %s", entry.key.data(), what) << i << stored;
            };
            // The one row that text settings get as well: bytes are refused by every type, even
            // where their content would read as text.
            row("byte array", bytes);
            switch (entry.type) {
            case Settings::Entry::Type::Flag:
                row("word", QStringLiteral("maybe"));
                break;
            case Settings::Entry::Type::Number:
            case Settings::Entry::Type::Duration: {
                const double low = entry.minimum.toDouble();
                const double high = entry.maximum.toDouble();
                row("word", QStringLiteral("ten"));
                // Unlike "ten", this text converts to a double without an error. NaN then compares
                // false with both limits, so a check for "less than low or greater than high"
                // alone would let it through.
                row("NaN text", QStringLiteral("nan"));
                row("NaN", std::nan(""));
                row("infinite", std::numeric_limits<double>::infinity());
                row("minus infinite", -std::numeric_limits<double>::infinity());
                row("below", low - 1);
                // Doubling and adding 1 lands above any maximum greater than -1: 60 gives 121, and
                // 0 gives 1.
                row("above", high * 2 + 1);
                // Finite, but far outside every integer type, so it has to be refused before any
                // conversion to an integer.
                row("huge", 1e300);
                if (entry.excludesMinimum)
                    row("at the excluded minimum", low);
                break;
            }
            case Settings::Entry::Type::Text:
                break;
            case Settings::Entry::Type::Stamp:
                row("word", QStringLiteral("yesterday"));
                break;
            }
        }
    }
    void unusableValuesReadAsTheDefault()
    {
        QFETCH(int, index);
        QFETCH(QVariant, stored);
        const Settings::Entry &entry = Settings::catalogue().at(index);
        const QString path = nextFile();
        {
            QSettings raw(path, QSettings::IniFormat);
            raw.setValue(entry.key, stored);
        }
        UserDefaults defaults(path);
        // Without this check a key that was never stored would also read as the default, and the
        // test would pass without testing a refusal.
        QVERIFY(defaults.contains(entry.key));
        QCOMPARE(entry.read(defaults), entry.defaultValue);
    }

    // The limits themselves are allowed values.
    void limitsAreAllowed_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("stored");
        for (int i = 0; i < Settings::catalogue().size(); ++i) {
            const Settings::Entry &entry = Settings::catalogue().at(i);
            // An entry without a valid minimum is taken to have no limits at all, so its maximum
            // is not read either.
            if (!entry.minimum.isValid())
                continue;
            // An excluded minimum must read as the default instead;
            // unusableValuesReadAsTheDefault() has the row for it.
            if (!entry.excludesMinimum)
                QTest::addRow("%s minimum", entry.key.data()) << i << entry.minimum.toDouble();
            QTest::addRow("%s maximum", entry.key.data()) << i << entry.maximum.toDouble();
        }
    }
    void limitsAreAllowed()
    {
        QFETCH(int, index);
        QFETCH(double, stored);
        const Settings::Entry &entry = Settings::catalogue().at(index);
        UserDefaults defaults(nextFile());
        defaults.setValue(entry.key, stored);
        QCOMPARE(entry.read(defaults).toDouble(), stored);
    }

    // A listener hears its own entry (written or removed), never another's,
    // and nothing once its context is gone.
    void listenerFollowsOnlyItsEntry()
    {
        UserDefaults defaults(nextFile());
        // Held by pointer so that the test can destroy it while the settings object lives on.
        auto context = std::make_unique<QObject>();
        int menuBar = 0;
        int delay = 0;
        int forced = 0;
        Settings::connectChanged(&defaults, Settings::showMenuBarExtra, context.get(), [&menuBar] { ++menuBar; });
        Settings::connectChanged(&defaults, Settings::initialDelay, context.get(), [&delay] { ++delay; });
        Settings::connectChanged(&defaults, Settings::forcedSet, context.get(), [&forced] { ++forced; });

        Settings::setValue(defaults, Settings::showMenuBarExtra, true);
        QCOMPARE(menuBar, 1);
        QCOMPARE(delay, 0);
        QCOMPARE(forced, 0);

        Settings::setValue(defaults, Settings::checkForWifiNetwork, true); // a neighbour of the same type
        // Another duration, like initialDelay: the delay count staying at 0 shows that listeners
        // are told apart by key and not by type.
        Settings::setValue(defaults, Settings::maxWaitingTime, Settings::Seconds(20));
        defaults.setValue(QStringLiteral("_showMenuBarExtraX"), true); // the key as a prefix only
        QCOMPARE(menuBar, 1);
        QCOMPARE(delay, 0);
        QCOMPARE(forced, 0);

        Settings::setValue(defaults, Settings::initialDelay, Settings::Seconds(3));
        Settings::setValue(defaults, Settings::forcedSet, QStringLiteral("A"));
        Settings::remove(defaults, Settings::showMenuBarExtra);
        // One call for the write of true above and one for the removal.
        QCOMPARE(menuBar, 2);
        QCOMPARE(delay, 1);
        QCOMPARE(forced, 1);

        // Destroying the context ends the connections. The write that follows stores a value under
        // a key that was just removed, yet the count stays at 2.
        context.reset();
        Settings::setValue(defaults, Settings::showMenuBarExtra, false);
        QCOMPARE(menuBar, 2);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the .moc file has to be included after it.
VELMORA_TEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
