/*
 * Tests how typed values are saved to, loaded from and removed from the user defaults as JSON
 * bytes. Each run of a test starts with an empty file named after the test function, and
 * reopened() reads that file through a second object to show what was really written. Log captures
 * check the messages along with the results, because a failed load returns nothing and leaves the
 * reason only in the log.
 */
#include <support/StoreLogCapture.h>
#include <support/TestHome.h>

#include <core/DefaultsCoding.h>
#include <core/ItemRecords.h>

#include <QDir>

#include <cmath>

using namespace DefaultsCoding;

class TestDefaultsCoding : public QObject
{
    Q_OBJECT

    std::unique_ptr<UserDefaults> m_defaults;

    // A fresh object over the same file: what another start would read.
    std::unique_ptr<UserDefaults> reopened()
    {
        // Changes may still be held in memory, so they are written out first; otherwise the second
        // object could read an older file.
        m_defaults->sync();
        return std::make_unique<UserDefaults>(m_defaults->filePath());
    }

private Q_SLOTS:
    void init()
    {
        const QString file = velmora::test::TestHome::path() + QStringLiteral("/defaults-%1.conf")
                                                                   .arg(QTest::currentTestFunction());
        // Called before each data row too, and rows share the function's name. Without the removal
        // a row would find the values of the one before.
        QFile::remove(file);
        m_defaults = std::make_unique<UserDefaults>(file);
    }

    void keys()
    {
        const QUuid id(QStringLiteral("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"));
        // The id is written in upper case and without braces. These strings are what stored
        // entries are found by, so another spelling would lose them.
        QCOMPARE(ItemRecords::unixExecKey(id), QStringLiteral("_args.0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"));
        QCOMPARE(ItemRecords::durationsKey(id), QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"));
    }

    void saveAndLoadUnixExec()
    {
        // Opened before the save so that the check at the end covers both saving and loading.
        StoreLogCapture log;
        const QString key = ItemRecords::unixExecKey(QUuid::createUuid());
        QVERIFY(saveObject(*m_defaults, UnixExec{QStringLiteral("--flag value"), false}, key));

        // Stored as data: the compact JSON bytes.
        const auto stored = reopened();
        const std::optional<QByteArray> bytes = stored->dataValue(key);
        QVERIFY(bytes);
        // The exact bytes are compared, so added spaces or a renamed field would fail even if the
        // value still loaded correctly.
        QCOMPARE(*bytes, QByteArray(R"({"args":"--flag value","runInApp":false})"));

        const std::optional<UnixExec> exec = loadObject<UnixExec>(*stored, key);
        QVERIFY(exec);
        QCOMPARE(exec->args, QStringLiteral("--flag value"));
        QCOMPARE(exec->runInApp, false);
        QVERIFY(!log.messages().contains(QRegularExpression(QStringLiteral("object for key")))); // success is silent
    }

    void emptyDeltaList()
    {
        const QString key = ItemRecords::durationsKey(QUuid::createUuid());
        QVERIFY(saveObject(*m_defaults, QList<StartupDelta>{}, key));
        // An empty list is stored as such and does not remove the key. Loading then gives an
        // optional that holds an empty list, unlike an absent key, which gives no value.
        QCOMPARE(reopened()->dataValue(key).value(), QByteArray("[]"));
        const std::optional<QList<StartupDelta>> deltas = loadObject<QList<StartupDelta>>(*m_defaults, key);
        QVERIFY(deltas);
        QVERIFY(deltas->isEmpty());
    }

    void loadWithoutData_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
        QTest::newRow("absent") << QVariant();
        // The text would decode well as JSON, but it is stored as a string and not as bytes, and
        // the type decides.
        QTest::newRow("a string") << QVariant(QStringLiteral(R"({"args":"","runInApp":true})"));
        QTest::newRow("a number") << QVariant(5);
    }

    // Anything but data counts as no data: one debug line, nothing returned.
    void loadWithoutData()
    {
        QFETCH(QVariant, stored);
        const QString key = ItemRecords::unixExecKey(QUuid::createUuid());
        if (stored.isValid())
            m_defaults->setValue(key, stored);
        // Opened after the value is stored, as the debug lines are compared as a complete list.
        StoreLogCapture log;
        QVERIFY(!loadObject<UnixExec>(*m_defaults, key));
        QCOMPARE(log.messages(StoreLogCapture::Debug), QStringList{QStringLiteral("No data found for key: ") + key});
        QVERIFY(log.messages(StoreLogCapture::Error).isEmpty());
    }

    void loadUndecodable()
    {
        const QString key = ItemRecords::unixExecKey(QUuid::createUuid());
        // Valid JSON that lacks the required runInApp. The field gets no default, and the error
        // has to name it.
        const QByteArray bad(R"({"args":"-x"})");
        m_defaults->setValue(key, bad);
        StoreLogCapture log;
        QVERIFY(!loadObject<UnixExec>(*m_defaults, key));
        const QStringList errors = log.messages(StoreLogCapture::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(QStringLiteral("Failed to decode object for key ") + key + QStringLiteral(": ")),
                 qPrintable(errors.first()));
        QVERIFY(errors.first().contains(QStringLiteral("runInApp")));
        // The bytes stay for the next attempt.
        QCOMPARE(reopened()->dataValue(key).value(), bad);
    }

    void saveUnencodableKeepsOldValue()
    {
        const QString key = ItemRecords::durationsKey(QUuid::createUuid());
        // A good value goes in first, so that the failing save below has something it could
        // destroy.
        QVERIFY(saveObject(*m_defaults, QList<StartupDelta>{{QUuid::createUuid(), 4}}, key));
        const QByteArray before = m_defaults->dataValue(key).value();

        StoreLogCapture log;
        // JSON has no way to write NaN, so encoding fails. It must do so before anything is
        // stored, or the old value would be lost.
        QVERIFY(!saveObject(*m_defaults, QList<StartupDelta>{{QUuid::createUuid(), NAN}}, key));
        QCOMPARE(m_defaults->dataValue(key).value(), before);
        const QStringList errors = log.messages(StoreLogCapture::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.first().startsWith(QStringLiteral("Failed to encode object for key ") + key + QStringLiteral(": ")));
    }

    void removeTwice()
    {
        const QString key = ItemRecords::unixExecKey(QUuid::createUuid());
        QVERIFY(saveObject(*m_defaults, UnixExec{}, key));
        StoreLogCapture log;
        removeCodableObject(*m_defaults, key);
        QVERIFY(!reopened()->contains(key));
        // The key is already gone, yet removing it again is no error and logs the same line, which
        // is why two are expected.
        removeCodableObject(*m_defaults, key);
        const QString line = QStringLiteral("Removed object for key: ") + key;
        QCOMPARE(log.messages(StoreLogCapture::Info).filter(QStringLiteral("Removed object")), (QStringList{line, line}));

        // Whatever the value's type.
        m_defaults->setValue(QStringLiteral("_closeAfterLoginDelay"), 3);
        removeCodableObject(*m_defaults, QStringLiteral("_closeAfterLoginDelay"));
        QVERIFY(!m_defaults->contains(QStringLiteral("_closeAfterLoginDelay")));
    }
};

// The class is declared in a .cpp file, so the moc output has to be included after it for Q_OBJECT
// to work.
VELMORA_TEST_GUILESS_MAIN(TestDefaultsCoding)
#include "tst_defaultscoding.moc"
