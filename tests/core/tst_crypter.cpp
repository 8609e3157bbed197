/*
 * Tests encryption and decryption with a pass phrase and holds the results against the openssl
 * command-line tool. Valid input goes through Crypter and back, then through the tool in both
 * directions. Other tests pin down how much of the pass phrase is used and which error domain
 * reports which kind of failure. The order of the slots matters: Qt Test runs them as declared,
 * and the check that the library is still unloaded has to come before any other use of Crypter.
 */
#include <support/OpenSsl.h>
#include <support/TestHome.h>

#include <platform/BuildConfig.h>
#include <core/Crypter.h>

#include <QProcess>
#include <QStandardPaths>
#include <QtTest/QtTest>

namespace {

QString setKey()
{
    return QStringLiteral(VELMORA_SET_PASSPHRASE);
}

// Whether the crypto library is mapped into this process.
bool cryptoLibraryLoaded()
{
    // On Linux this file lists what is mapped into the process, with the paths of shared
    // libraries. If it cannot be opened, the answer is false.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libcrypto.so");
}

} // namespace

class TestCrypter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, including tests that do not call the tool.
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            QSKIP("the openssl tool is needed to check compatibility");
    }

    // A process that never encrypts or decrypts does not load the library:
    // it is opened on first use.
    void theLibraryLoadsOnFirstUse()
    {
        // Holds only while no earlier slot has encrypted or decrypted anything, so new tests that
        // use Crypter belong below this one.
        QVERIFY(!cryptoLibraryLoaded());
        QVERIFY(Crypter().encrypt("data", QStringLiteral("0123456789abcdefXYZ")).has_value());
        QVERIFY(cryptoLibraryLoaded());
    }

    void roundTripAndOpenSslAgree_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QString>("passPhrase");
        QTest::newRow("empty") << QByteArray() << setKey();
        QTest::newRow("one byte") << QByteArray("x") << setKey();
        // 15, 16 and 17 bytes lie around the block limit, where the padding goes from one byte to
        // a full block and then to 15.
        QTest::newRow("15 bytes") << QByteArray(15, 'a') << setKey();
        QTest::newRow("one block") << QByteArray(16, 'b') << setKey();
        QTest::newRow("17 bytes") << QByteArray(17, 'c') << setKey();
        QTest::newRow("json") << QByteArray(R"({"build":1,"loginSet":{"id":"x"}})") << setKey();
        // As 7 and 256 share no factor, 1000 steps pass through every byte value, zero included.
        // Code that stops at a zero byte would fail here.
        QByteArray binary;
        for (int i = 0; i < 1000; ++i)
            binary.append(char(i * 7));
        QTest::newRow("binary 1000") << binary << setKey();
        QTest::newRow("legacy key") << QByteArray("[]") << QStringLiteral(VELMORA_LEGACY_PASSPHRASE);
        // Eight two-byte characters: exactly 16 key bytes, counted in UTF-8.
        QTest::newRow("non-ASCII key") << QByteArray("hello") << QStringLiteral("éééééééé");
    }

    void roundTripAndOpenSslAgree()
    {
        QFETCH(QByteArray, plain);
        QFETCH(QString, passPhrase);

        CrypterError error;
        const std::optional<QByteArray> cipher = Crypter().encrypt(plain, passPhrase, &error);
        QVERIFY2(cipher, qPrintable(error.description));
        // PKCS#7 always pads: one to sixteen bytes.
        QCOMPARE(cipher->size(), (plain.size() / 16 + 1) * 16);

        const std::optional<QByteArray> back = Crypter().decrypt(*cipher, passPhrase, &error);
        QVERIFY2(back, qPrintable(error.description));
        QCOMPARE(*back, plain);

        // Byte-identical to openssl enc in both directions.
        const std::optional<QByteArray> byOpenSsl = velmora::test::openSsl(passPhrase, plain, false);
        // The last argument selects the direction: false encrypts, true decrypts. Equal bytes are
        // possible only because the output depends on nothing but key and text; a random salt or
        // initial value would break this comparison.
        QVERIFY(byOpenSsl);
        QCOMPARE(*byOpenSsl, *cipher);
        const std::optional<QByteArray> decryptedByOpenSsl = velmora::test::openSsl(passPhrase, *cipher, true);
        QVERIFY(decryptedByOpenSsl);
        QCOMPARE(*decryptedByOpenSsl, plain);
    }

    void onlyTheFirstSixteenBytesAreKey()
    {
        const QByteArray plain("same key, different tails");
        // The first two phrases differ only after byte 16 and must give the same output. The third
        // is exactly 16 bytes long and differs in the last of them.
        const auto a = Crypter().encrypt(plain, QStringLiteral("0123456789abcdefXXXX"));
        const auto b = Crypter().encrypt(plain, QStringLiteral("0123456789abcdefYY"));
        const auto c = Crypter().encrypt(plain, QStringLiteral("0123456789abcdeZ"));
        QVERIFY(a && b && c);
        QCOMPARE(*a, *b);
        QVERIFY(*a != *c);
    }

    void decryptFailures_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("passPhrase");
        QTest::addColumn<QString>("domain");

        // Two blocks: 18 bytes of text are padded to 32. The first and the last two rows of this
        // table fail for other reasons than this content.
        const QByteArray good = *Crypter().encrypt(QByteArray("some set file text"), setKey());
        QTest::newRow("empty input") << QByteArray() << setKey() << QStringLiteral("DecryptionError");
        // 31 bytes, which cannot be whole blocks.
        QTest::newRow("length not a multiple of 16") << good.left(good.size() - 1) << setKey()
                                                     << QStringLiteral("DecryptionError");
        // Text and keys are fixed and encryption is deterministic, so this row gives the same
        // result on each run.
        QTest::newRow("other pass phrase") << good << QStringLiteral(VELMORA_LEGACY_PASSPHRASE)
                                           << QStringLiteral("DecryptionError");
        // 15 bytes, one short of the least accepted length. Problems with the key have their own
        // domain, apart from problems with the data.
        QTest::newRow("key too short") << good << QStringLiteral("fifteen bytes!!") << QStringLiteral("CrypterError");
        QTest::newRow("empty key") << good << QString() << QStringLiteral("CrypterError");
    }

    void decryptFailures()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, passPhrase);
        QFETCH(QString, domain);

        CrypterError error;
        QVERIFY(!Crypter().decrypt(data, passPhrase, &error));
        QCOMPARE(error.domain, domain);
        QVERIFY(error.code != 0);
        // The size condition further down is needed because contains() is true for an empty
        // string, so the row with the empty key would fail.
        QVERIFY(!error.description.isEmpty());
        // The pass phrase never shows in an error.
        if (passPhrase.size() >= 16)
            QVERIFY(!error.description.contains(passPhrase.left(16)));
    }

    void encryptRefusesAShortKey()
    {
        CrypterError error;
        // Encryption has the same lower limit as decryption and reports it in the same domain.
        QVERIFY(!Crypter().encrypt(QByteArray("x"), QStringLiteral("short"), &error));
        QCOMPARE(error.domain, QStringLiteral("CrypterError"));
    }
};

VELMORA_TEST_GUILESS_MAIN(TestCrypter)
#include "tst_crypter.moc"
