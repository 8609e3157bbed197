// Where a password in an address may come in: a drop, a sets file an earlier
// version wrote, an autostart entry, a set file. Where it must never go: an
// item's name, a web link kept in memory, and every file Velmora writes (the
// sets file, its backups, the recovery file, set files, autostart entries,
// the startup-times CSV, the settings file) or its log. A share's address
// alone keeps its password, in memory, until the keyring has it.

#include <support/ClockedStore.h>
#include <support/StoreLogCapture.h>
#include <support/TestHome.h>

#include <core/Crypter.h>
#include <core/JsonCoding.h>
#include <core/LoginsStore.h>
#include <core/PersistenceManager.h>
#include <core/SetsFiles.h>
#include <core/system/SystemBridge.h>
#include <editor/ItemDropHandler.h>
#include <editor/StartupTimes.h>
#include <platform/BuildConfig.h>
#include <platform/UserDefaults.h>
#include <platform/XdgAutostartEntries.h>
#include <platform/fake/FakeFileDialogs.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>

using velmora::test::RealClockStore;

using velmora::test::TestHome;

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

int mode(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

LoginSet namedSet(const QString &name, const QList<LoginItem> &items = {})
{
    LoginSet set;
    set.id = QUuid::createUuid();
    set.name = name;
    set.loginItems = items;
    return set;
}

} // namespace

class TestItemPasswords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noPasswordReachesANameOrAFile_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("kind");
        // What an earlier version named the item (the name a drop gave it).
        QTest::addColumn<QString>("earlierName");
        // The name and the address the item has now.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        const int url = int(LoginItemKind::Url);
        const int volume = int(LoginItemKind::Volume);
        QTest::newRow("web link") << QStringLiteral("https://ann:Zq7pw@example.org/page") << url
                                  << QStringLiteral("https://ann:Zq7pw@example.org/page")
                                  << QStringLiteral("https://ann@example.org/page")
                                  << QStringLiteral("https://ann@example.org/page");
        QTest::newRow("share") << QStringLiteral("smb://dan:Zq7pw@nas/Media") << volume << QStringLiteral("Media")
                               << QStringLiteral("Media") << QStringLiteral("smb://dan:Zq7pw@nas/Media");
        QTest::newRow("server without a share name")
            << QStringLiteral("smb://dan:Zq7pw@nas") << volume << QStringLiteral("dan:Zq7pw@nas")
            << QStringLiteral("dan@nas") << QStringLiteral("smb://dan:Zq7pw@nas");
        QTest::newRow("domain and user") << QStringLiteral("smb://OFFICE;dan:Zq7pw@nas/Media") << volume
                                         << QStringLiteral("Media") << QStringLiteral("Media")
                                         << QStringLiteral("smb://OFFICE;dan:Zq7pw@nas/Media");
        QTest::newRow("domain and user, no share name")
            << QStringLiteral("smb://OFFICE;dan:Zq7pw@nas") << volume << QStringLiteral("OFFICE;dan:Zq7pw@nas")
            << QStringLiteral("OFFICE;dan@nas") << QStringLiteral("smb://OFFICE;dan:Zq7pw@nas");
    }
    void noPasswordReachesANameOrAFile()
    {
        QFETCH(QString, address);
        QFETCH(int, kind);
        QFETCH(QString, earlierName);
        QFETCH(QString, name);
        QFETCH(QString, path);
        const QByteArray password("Zq7pw");
        StoreLogCapture log;
        static int run = 0;
        const QString folder = TestHome::path() + QStringLiteral("/passwords-%1").arg(++run);
        QVERIFY(QDir().mkpath(folder));
        const QString key = QStringLiteral(VELMORA_SET_PASSPHRASE);

        // Made: a drop of the address.
        const ItemDropHandler::Prepared dropped = ItemDropHandler::prepare(QUrl(address), QList<MountEntry>{});
        QVERIFY(dropped.item);
        QCOMPARE(int(dropped.item->kind), kind);
        QCOMPARE(dropped.item->name, name);
        QCOMPARE(dropped.item->path, path);

        // Loaded: the sets file as an earlier version wrote it.
        LoginItem earlier;
        earlier.kind = LoginItemKind(kind);
        earlier.name = earlierName;
        earlier.path = address;
        const QList<LoginSet> earlierSets{namedSet(QStringLiteral("Loaded"), {earlier})};
        UserDefaults defaults(folder + QStringLiteral("/velmora.conf"));
        const QString setsFile = LoginsStore::setsFilePath(defaults.filePath());
        QVERIFY(writeFile(setsFile, JsonCoding::encode(earlierSets).value()));
        RealClockStore store(defaults);
        QCOMPARE(store.loginSets().size(), 1);

        // Imported: an autostart entry of the address.
        const QString entryFile = folder + QStringLiteral("/entries/imported.desktop");
        QVERIFY(writeFile(entryFile, QStringLiteral("[Desktop Entry]\nType=Link\nName=%1\nURL=%2\n")
                                         .arg(earlierName, address)
                                         .toUtf8()));
        const ImportedLoginItem fromEntry = SystemBridge::itemForEntry(XdgAutostartEntries::readEntryFile(entryFile));
        store.addSet();
        const QUuid entrySet = store.loginSets().last().id;
        QCOMPARE(store.insertItems(entrySet, -1, {fromEntry.item}), 1);

        // Imported: a set file that holds the address (written by hand: an
        // export no longer can).
        const QString setFile = folder + QStringLiteral("/earlier.velmora");
        const SetFilePackage package{SetFilePackage::currentBuild, namedSet(QStringLiteral("File"), {earlier})};
        QVERIFY(writeFile(setFile, Crypter().encrypt(JsonCoding::encode(package).value(), key).value()));
        store.addSet();
        const LoginSet fileSet = store.loginSets().last();
        const std::optional<LoginSet> fromFile = PersistenceManager::importFromFile(setFile, fileSet, key);
        QVERIFY(fromFile);
        QVERIFY(store.replaceItems(fileSet.id, fromFile->loginItems));

        // Dropped into a set of its own.
        store.addSet();
        QCOMPARE(store.insertItems(store.loginSets().last().id, -1, {*dropped.item}), 1);

        // Every item has the password-free name; only a share's address
        // still holds the password, in memory.
        const QList<LoginSet> sets = store.loginSets();
        QCOMPARE(sets.size(), 4);
        QList<LoginItem> items;
        for (const LoginSet &set : sets) {
            QCOMPARE(set.loginItems.size(), 1);
            const LoginItem &item = set.loginItems.first();
            QCOMPARE(int(item.kind), kind);
            QCOMPARE(item.name, name);
            QCOMPARE(item.path, path);
            items.append(item);
        }

        const auto check = [&password](const QString &what, const QString &file, QByteArray bytes = {}) {
            if (bytes.isEmpty())
                bytes = contents(file);
            return bytes.isEmpty() ? QStringLiteral("%1 (%2) is empty or missing").arg(what, file)
                : bytes.contains(password) ? QStringLiteral("%1 (%2) holds the password:\n%3")
                                                 .arg(what, file, QString::fromUtf8(bytes))
                                           : QString();
        };
        const auto verify = [](const QString &problem) { QVERIFY2(problem.isEmpty(), qPrintable(problem)); };

        // The sets file, and the backup of sets on disk that another writer changed.
        QVERIFY(writeFile(setsFile, JsonCoding::encode(earlierSets + earlierSets).value()));
        QVERIFY(store.save());
        verify(check(QStringLiteral("the sets file"), setsFile));
        QVERIFY(!store.lastSetsBackup().isEmpty());
        verify(check(QStringLiteral("a backup"), store.lastSetsBackup()));
        QCOMPARE(JsonCoding::decode<QList<LoginSet>>(contents(store.lastSetsBackup()))->size(), 2);

        // The recovery file, when the sets file cannot be written.
        QVERIFY(QFile::remove(setsFile));
        QVERIFY(QDir().mkpath(setsFile));
        QVERIFY(store.renameSet(sets.first().id, QStringLiteral("Renamed")));
        QVERIFY(!store.save());
        verify(check(QStringLiteral("the recovery file"), store.recoveryFilePath()));
        QVERIFY(QDir(setsFile).removeRecursively());
        QVERIFY(store.save());
        QVERIFY(!QFileInfo::exists(store.recoveryFilePath()));
        verify(check(QStringLiteral("the sets file after the recovery"), setsFile));

        // Set files: without the password inside, and readable by the user only.
        FakeFileDialogs dialogs;
        PersistenceManager persistence(dialogs);
        for (const LoginSet &set : store.loginSets()) {
            const QString exported = folder + QStringLiteral("/export-%1.velmora").arg(set.name);
            QVERIFY(persistence.writeToFile(set, exported));
            QCOMPARE(mode(exported), 0600);
            const std::optional<QByteArray> json = Crypter().decrypt(contents(exported), key);
            QVERIFY(json);
            verify(check(QStringLiteral("a set file"), exported, *json));
        }

        // Autostart entries: neither their text nor their file names.
        XdgAutostartEntries autostart(folder + QStringLiteral("/autostart"), {}, folder + QStringLiteral("/backup"));
        const auto find = [](const QString &program) { return QStandardPaths::findExecutable(program); };
        for (const LoginItem &item : std::as_const(items)) {
            QString why;
            const std::optional<DesktopEntryFields> fields = SystemBridge::entryForItem(item, find, &why);
            QVERIFY2(fields, qPrintable(why));
            const std::optional<QString> entry = autostart.add(fields->name, *fields, &why);
            QVERIFY2(entry, qPrintable(why));
            QVERIFY2(!entry->contains(QString::fromUtf8(password)), qPrintable(*entry));
            verify(check(QStringLiteral("an autostart entry"), *entry));
            QVERIFY2(contents(*entry).contains(QStringLiteral("Name=%1\n").arg(name).toUtf8()), contents(*entry).constData());
        }

        // The startup-times CSV.
        QList<StartupDelta> deltas;
        for (const LoginItem &item : std::as_const(items))
            deltas.append(StartupDelta{item.id, 120});
        const QString csv = StartupTimes::csv(StartupTimes::sorted(deltas, items), items);
        QCOMPARE(csv.count(name), items.size());
        verify(check(QStringLiteral("the startup-times CSV"), {}, csv.toUtf8()));

        // The settings file, and every line logged meanwhile.
        QVERIFY(defaults.sync());
        QVERIFY(!contents(defaults.filePath()).contains(password));
        const QString lines = log.messages().join(QLatin1Char('\n'));
        QVERIFY(!lines.isEmpty());
        verify(check(QStringLiteral("the log"), {}, lines.toUtf8()));
    }
};

VELMORA_TEST_MAIN(TestItemPasswords)
#include "tst_itempasswords.moc"
