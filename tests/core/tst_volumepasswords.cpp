#include <support/ClockedStore.h>
#include <support/StoreLogCapture.h>
#include <support/TestHome.h>

#include <platform/BuildConfig.h>
#include <core/JsonCoding.h>
#include <core/LoginsStore.h>
#include <core/PersistenceManager.h>
#include <core/VolumePasswords.h>
#include <platform/SmbAddress.h>
#include <platform/UserDefaults.h>
#include <platform/fake/FakeSecrets.h>

#include <QCoroTask>
#include <QFile>

using velmora::test::RealClockStore;

namespace {

LoginItem item(LoginItemKind kind, const QString &name, const QString &path)
{
    LoginItem made;
    made.kind = kind;
    made.name = name;
    made.path = path;
    return made;
}

LoginSet sampleSet()
{
    LoginSet set;
    set.name = QStringLiteral("Office");
    set.loginItems = {
        item(LoginItemKind::Volume, QStringLiteral("Media"), QStringLiteral("smb://ann:s3cret@nas/Media/Films")),
        item(LoginItemKind::Volume, QStringLiteral("Archive"), QStringLiteral("//OFFICE;bob:p%40ss@nas:1445/Archive")),
        item(LoginItemKind::Volume, QStringLiteral("Public"), QStringLiteral("smb://nas/Public")),
        // Not a volume: nothing for the keyring; its password is dropped as it is loaded.
        item(LoginItemKind::Url, QStringLiteral("Page"), QStringLiteral("https://ann:pw@example.org/")),
    };
    return set;
}

QStringList paths(const LoginSet &set)
{
    QStringList result;
    for (const LoginItem &each : set.loginItems)
        result << each.path;
    return result;
}

} // namespace

class TestVolumePasswords : public QObject
{
    Q_OBJECT

    std::unique_ptr<UserDefaults> m_defaults;

private Q_SLOTS:
    void init()
    {
        static int n = 0;
        const QString file = velmora::test::TestHome::path() + QStringLiteral("/volumes-%1.conf").arg(++n);
        m_defaults = std::make_unique<UserDefaults>(file);
        m_defaults->setValue(LoginsStore::SetsKey, JsonCoding::encode(QList<LoginSet>{sampleSet()}).value());
        QVERIFY(m_defaults->sync());
    }

    void passwordAndAddressAreSplit_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("without");
        QTest::newRow("url") << QStringLiteral("smb://ann:s3cret@nas/Media") << QStringLiteral("s3cret")
                             << QStringLiteral("smb://ann@nas/Media");
        QTest::newRow("mount table form, domain, port, encoded")
            << QStringLiteral("//OFFICE;bob:p%40ss@nas:1445/Archive") << QStringLiteral("p@ss")
            << QStringLiteral("//OFFICE;bob@nas:1445/Archive");
        QTest::newRow("user only") << QStringLiteral("smb://ann@nas/x") << QString() << QStringLiteral("smb://ann@nas/x");
        QTest::newRow("port, no user") << QStringLiteral("smb://nas:1445/x") << QString()
                                       << QStringLiteral("smb://nas:1445/x");
        QTest::newRow("at sign in the path") << QStringLiteral("smb://nas/a:b@c") << QString()
                                             << QStringLiteral("smb://nas/a:b@c");
        QTest::newRow("empty password") << QStringLiteral("smb://ann:@nas/x") << QString()
                                        << QStringLiteral("smb://ann@nas/x");
        QTest::newRow("no address") << QStringLiteral("Media") << QString() << QStringLiteral("Media");
    }
    void passwordAndAddressAreSplit()
    {
        QFETCH(QString, address);
        QFETCH(QString, password);
        QFETCH(QString, without);
        QCOMPARE(SmbAddress::password(address), password);
        QCOMPARE(SmbAddress::withoutPassword(address), without);
    }

    void storedPasswordsMoveIntoTheKeyring()
    {
        StoreLogCapture log;
        RealClockStore store(*m_defaults);
        auto secrets = std::make_shared<FakeSecretStore>();
        QCOMPARE(QCoro::waitFor(moveVolumePasswordsToKeyring(&store, secrets)), 2);

        const QStringList expected{QStringLiteral("smb://ann@nas/Media/Films"),
                                   QStringLiteral("//OFFICE;bob@nas:1445/Archive"), QStringLiteral("smb://nas/Public"),
                                   QStringLiteral("https://ann@example.org/")};
        QCOMPARE(paths(store.loginSets().first()), expected);
        QCOMPARE(secrets->entries.size(), 2);
        QCOMPARE(secrets->entries.at(0).first, (SmbShareKey{QStringLiteral("nas"), -1, QStringLiteral("Media"), QStringLiteral("ann")}));
        QCOMPARE(secrets->entries.at(0).second, (SmbCredentials{QStringLiteral("ann"), QString(), QStringLiteral("s3cret")}));
        QCOMPARE(secrets->entries.at(1).first, (SmbShareKey{QStringLiteral("nas"), 1445, QStringLiteral("Archive"), QStringLiteral("bob")}));
        QCOMPARE(secrets->entries.at(1).second,
                 (SmbCredentials{QStringLiteral("bob"), QStringLiteral("OFFICE"), QStringLiteral("p@ss")}));

        // Nothing is written for it (a login run writes nothing)...
        QVERIFY(!store.hasPendingSave());
        // ...and the Editor's first save leaves both passwords out of every file.
        store.chooseSet(store.loginSets().first());
        QVERIFY(store.save());
        for (const QString &path : {m_defaults->filePath(), store.setsFilePath()}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            QVERIFY(!bytes.contains("s3cret"));
            QVERIFY(!bytes.contains("p%40ss") && !bytes.contains("p@ss"));
        }
        for (const QString &line : log.messages())
            QVERIFY2(!line.contains(QStringLiteral("s3cret")), qPrintable(line));

        // Nothing left to move the next time.
        QCOMPARE(QCoro::waitFor(moveVolumePasswordsToKeyring(&store, secrets)), 0);
    }

    // With no keyring to take it, a share's password lives on in memory for
    // the session, so this session's mounts still have it; no file gets it,
    // and the user is told which share will ask for it at the next mount.
    void aPasswordTheKeyringRefusesStaysInMemoryOnly()
    {
        StoreLogCapture log;
        RealClockStore store(*m_defaults);
        auto secrets = std::make_shared<FakeSecretStore>();
        secrets->refuseStores = true;
        // Answers come later, as over D-Bus: a second move begun meanwhile
        // (by an edit) neither asks again nor tells twice.
        secrets->storeAnswerAfter = std::chrono::milliseconds(50);
        QStringList told;
        const auto tell = [&told](const QString &name) { told.append(name); };
        QCoro::Task<int> first = moveVolumePasswordsToKeyring(&store, secrets, tell);
        QCoro::Task<int> second = moveVolumePasswordsToKeyring(&store, secrets, tell);
        QCOMPARE(QCoro::waitFor(std::move(second)), 0);
        QCOMPARE(QCoro::waitFor(std::move(first)), 0);
        const QStringList inMemory{QStringLiteral("smb://ann:s3cret@nas/Media/Films"),
                                   QStringLiteral("//OFFICE;bob:p%40ss@nas:1445/Archive"),
                                   QStringLiteral("smb://nas/Public"), QStringLiteral("https://ann@example.org/")};
        QCOMPARE(paths(store.loginSets().first()), inMemory);
        QCOMPARE(told, (QStringList{QStringLiteral("Media"), QStringLiteral("Archive")}));

        // Asked once per process: the next edit neither asks nor tells again.
        QCOMPARE(QCoro::waitFor(moveVolumePasswordsToKeyring(&store, secrets, tell)), 0);
        QCOMPARE(told.size(), 2);
        QCOMPARE(paths(store.loginSets().first()), inMemory);

        // Saved: neither the sets file nor the settings file holds it.
        QVERIFY(store.save());
        for (const QString &path : {store.setsFilePath(), m_defaults->filePath()}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            QVERIFY2(!bytes.contains("s3cret") && !bytes.contains("p%40ss") && !bytes.contains("p@ss"),
                     bytes.constData());
        }
        const QStringList errors = log.messages(StoreLogCapture::Error);
        QCOMPARE(errors.size(), 2);
        for (const QString &line : errors) {
            QVERIFY2(!line.contains(QStringLiteral("s3cret")) && !line.contains(QStringLiteral("p%40ss")), qPrintable(line));
            QVERIFY2(line.contains(QStringLiteral("kept in memory for this session only")), qPrintable(line));
        }
    }

    void aSetFileCarriesAddressesWithoutPasswords()
    {
        const QString key = QStringLiteral(VELMORA_SET_PASSPHRASE);
        const std::optional<QByteArray> data = PersistenceManager::encodeSetFile(sampleSet(), key);
        QVERIFY(data);
        const std::optional<SetFilePackage> package = PersistenceManager::packageFromFileData(*data, key);
        QVERIFY(package);
        QCOMPARE(paths(package->loginSet), paths(withoutPasswords(sampleSet())));
        QCOMPARE(paths(package->loginSet).first(), QStringLiteral("smb://ann@nas/Media/Films"));
        QCOMPARE(paths(package->loginSet).last(), QStringLiteral("https://ann@example.org/"));
    }
};

VELMORA_TEST_GUILESS_MAIN(TestVolumePasswords)
#include "tst_volumepasswords.moc"
