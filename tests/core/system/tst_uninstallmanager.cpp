/*
 * Runs UninstallManager against a throwaway install tree and settings file in the test home, then
 * checks what is gone, what is left and what is reported. Each test starts from the tree that
 * init() lays out, adds the files it needs and calls uninstall() with either the real GioTrash or
 * a FakeTrash that records paths and can be told to fail. The login item service is always a fake,
 * so no real registration is touched. A separate table checks OwnedPath, which sorts paths into
 * refused, missing and usable.
 */
#include <support/StoreLogCapture.h>
#include <support/TestHome.h>

#include <platform/fake/FakeLoginItemService.h>
#include <platform/fake/FakeTrash.h>
#include <platform/GioTrash.h>
#include <platform/Journal.h>
#include <core/system/OwnedPath.h>
#include <core/LoginsStore.h>
#include <core/system/UninstallManager.h>
#include <platform/UserDefaults.h>
#include <platform/XdgPaths.h>

#include <core/SetsFiles.h>

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QtTest>

namespace {

// Creates the missing parent folders first, so a test can name a deep path without preparing it.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

} // namespace

class TestUninstallManager : public QObject
{
    Q_OBJECT

private:
    StoreLogCapture m_log;
    QString m_prefix;
    std::unique_ptr<UserDefaults> m_defaults;
    FakeLoginItemService m_service;

    // One entry for each XDG base folder the program writes to besides its settings. The order
    // matters: systemInstallIsNeverTrashed takes the log file by its index, 1.
    QStringList supportFiles() const
    {
        return {
            XdgPaths::autostartDir() + QStringLiteral("/fr.dovrekin.velmora.desktop"),
            XdgPaths::stateHome() + QStringLiteral("/Velmora/velmora.log"),
            XdgPaths::cacheHome() + QStringLiteral("/fr.dovrekin.velmora/icons"),
            XdgPaths::dataHome() + QStringLiteral("/Velmora/old"),
        };
    }
    bool logged(const QString &part) const { return !m_log.matching(part).isEmpty(); }
    // Blocks until the coroutine has finished, running the event loop meanwhile. The manager is a
    // local object, so the wait must end before this function returns.
    UninstallResult uninstall(Trash *trash, const InstallLayout &layout)
    {
        UninstallManager manager(&m_service, trash, layout, m_defaults.get());
        return QCoro::waitFor(manager.uninstall());
    }

private Q_SLOTS:

    // Qt Test calls this before every test function and again for every data row, so no row sees
    // files that an earlier one moved or left in the install folder.
    void init()
    {
        const QString home = velmora::test::TestHome::path();
        m_prefix = home + QStringLiteral("/apps/Velmora");
        QDir(home + QStringLiteral("/apps")).removeRecursively();
        touch(m_prefix + QStringLiteral("/bin/velmora"));
        touch(m_prefix + QStringLiteral("/libexec/velmora/brisvane"));
        touch(m_prefix + QStringLiteral("/share/applications/fr.dovrekin.velmora.desktop"));
        // The counter gives each run its own settings file, velmora-1.conf, then velmora-2.conf
        // and so on, so a file or lock from an earlier run cannot influence the next.
        static int round = 0;
        m_defaults = std::make_unique<UserDefaults>(XdgPaths::configHome()
                                                    + QStringLiteral("/dovrekin/velmora-%1.conf").arg(++round));
        // Both keys are there to be cleared: the tests later require keys() to be empty, which
        // would prove nothing on settings that started out empty.
        m_defaults->setValue(QStringLiteral("_setsKey"), QByteArray("[]"));
        m_defaults->setValue(QStringLiteral("_brisvaneRegisteredPath"), m_prefix);
        m_defaults->sync();
        // Assigning a new fake drops the recorded calls and any unregisterError set by the
        // previous test.
        m_service = FakeLoginItemService();
        m_service.itemStatus = LoginItemStatus::Enabled;
        m_log.clear();
    }

    void removesEverythingToTheRealTrash()
    {
        for (const QString &file : supportFiles())
            touch(file);
        const QString setsFile = LoginsStore::setsFilePath(m_defaults->filePath());
        touch(setsFile);
        // Sets kept after a failed save and backups of sets go with them.
        touch(SetsFiles::recoveryPath(setsFile));
        // The backup count is checked before the uninstall as well, so that the empty list
        // afterwards shows a removal and not a backup that was never made.
        QVERIFY(SetsFiles::keepBackup(setsFile, QByteArray("[]"), nullptr));
        QCOMPARE(SetsFiles::backups(setsFile).size(), 1);
        GioTrash trash;
        const UninstallResult result = uninstall(&trash, InstallLayout::fromPrefix(m_prefix));
        QVERIFY2(result.success, qPrintable(result.failures.join(QLatin1Char('\n'))));
        QCOMPARE(result.error, std::nullopt);
        // The whole prefix goes here because it holds nothing but the program's own files;
        // sharedPrefixKeepsOtherFiles covers the other case.
        QVERIFY(!QFileInfo::exists(m_prefix));
        for (const QString &file : supportFiles())
            QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
        QVERIFY(!QFileInfo::exists(m_defaults->filePath()));
        QVERIFY(!QFileInfo::exists(UserDefaults::lockFilePath(m_defaults->filePath())));
        QVERIFY(!QFileInfo::exists(LoginsStore::setsFilePath(m_defaults->filePath())));
        QVERIFY(!QFileInfo::exists(SetsFiles::recoveryPath(setsFile)));
        QVERIFY(SetsFiles::backups(setsFile).isEmpty());
        QVERIFY(m_defaults->keys().isEmpty());
        // Compares the full list, so an extra call, a missing one or a different order fails.
        QCOMPARE(m_service.calls, QStringList({QStringLiteral("unregister"), QStringLiteral("unregisterMainApp")}));
        // Restorable: the freedesktop trash holds the install folder.
        QVERIFY(QFileInfo(XdgPaths::dataHome() + QStringLiteral("/Trash/files/Velmora")).isDir());
        QVERIFY(QFileInfo::exists(XdgPaths::dataHome() + QStringLiteral("/Trash/files/")
                                  + QFileInfo(LoginsStore::setsFilePath(m_defaults->filePath())).fileName()));
    }

    void nothingButTheProgramStillClearsTheSettings()
    {
        FakeTrash trash;
        // Resolved before the uninstall, because canonicalFilePath() returns an empty string once
        // the folder is gone. The list also fixes the order: the program first, the settings file
        // after it. No support files are created, and none may show up as trashed.
        const QStringList expected = {QFileInfo(m_prefix).canonicalFilePath(), m_defaults->filePath()};
        const UninstallResult result = uninstall(&trash, InstallLayout::fromPrefix(m_prefix));
        QVERIFY(result.success);
        QCOMPARE(result.error, std::nullopt);
        QCOMPARE(trash.trashed, expected);
        QVERIFY(m_defaults->keys().isEmpty());
    }

    void failuresAreReportedAndTheRestGoesOn_data()
    {
        QTest::addColumn<bool>("program");
        QTest::newRow("the program") << true;
        QTest::newRow("the log folder") << false;
    }
    void failuresAreReportedAndTheRestGoesOn()
    {
        QFETCH(bool, program);
        for (const QString &file : supportFiles())
            touch(file);
        FakeTrash trash;
        // This path is the key under which the fake looks up its failure, so it must be the
        // canonical one and must be taken while the item still exists.
        const QString failing = program ? QFileInfo(m_prefix).canonicalFilePath()
                                        : QFileInfo(XdgPaths::stateHome() + QStringLiteral("/Velmora")).canonicalFilePath();
        trash.failures.insert(failing, QStringLiteral("Read-only file system"));

        const UninstallResult result = uninstall(&trash, InstallLayout::fromPrefix(m_prefix));
        QVERIFY(!result.success);
        // The optional is tested first, so a missing error fails the check instead of being
        // dereferenced.
        QVERIFY(result.error && result.error->contains(QStringLiteral("Read-only file system")));
        QVERIFY(logged(QStringLiteral("Error trashing ") + QFileInfo(failing).fileName()
                       + QStringLiteral(": Read-only file system")));
        // Every other item was still handled.
        QCOMPARE(trash.trashed.size(), 6);
        // The count of 6 above is the install folder and the settings file, as in
        // nothingButTheProgramStillClearsTheSettings, plus one item for each of the four support
        // files. The failing item is part of that number, yet must still be on disk.
        QCOMPARE(QFileInfo::exists(failing), true);
        // The support file was Velmora/old, but the whole Velmora folder above it has to go.
        QVERIFY(!QFileInfo::exists(XdgPaths::dataHome() + QStringLiteral("/Velmora")));
        QVERIFY(m_defaults->keys().isEmpty());
    }

    void aLoginItemThatStaysIsAFailure()
    {
        // Only the login item fails here; the trash accepts everything, so the failed result can
        // come from nowhere else.
        m_service.unregisterError = QStringLiteral("permission denied");
        FakeTrash trash;
        const UninstallResult result = uninstall(&trash, InstallLayout::fromPrefix(m_prefix));
        QVERIFY(!result.success);
        QVERIFY(result.error->contains(QStringLiteral("Brisvane")));
    }

    void systemInstallIsNeverTrashed()
    {
        // Index 1 is the log file. It shows that refusing to touch a system install does not stop
        // the user's own files from being removed.
        touch(supportFiles().at(1));
        FakeTrash trash;
        const UninstallResult result = uninstall(&trash, InstallLayout::fromPrefix(QStringLiteral("/usr")));
        QVERIFY(!result.success);
        QVERIFY(result.error->contains(QStringLiteral("package manager")));
        for (const QString &path : std::as_const(trash.trashed))
            QVERIFY2(!path.startsWith(QStringLiteral("/usr")), qPrintable(path));
        QVERIFY(!QFileInfo::exists(supportFiles().at(1)));
    }

    void sharedPrefixKeepsOtherFiles()
    {
        // Foreign files next to ours mean that the prefix cannot be trashed as a whole, so the
        // program's own entries have to be removed one by one.
        touch(m_prefix + QStringLiteral("/bin/other-program"));
        touch(m_prefix + QStringLiteral("/share/applications/other.desktop"));
        GioTrash trash;
        const UninstallResult result = uninstall(&trash, InstallLayout::fromPrefix(m_prefix));
        QVERIFY(result.success);
        QVERIFY(!QFileInfo::exists(m_prefix + QStringLiteral("/bin/velmora")));
        QVERIFY(!QFileInfo::exists(m_prefix + QStringLiteral("/libexec/velmora")));
        QVERIFY(QFileInfo::exists(m_prefix + QStringLiteral("/bin/other-program")));
        QVERIFY(QFileInfo::exists(m_prefix + QStringLiteral("/share/applications/other.desktop")));
    }

    // Qt Test calls this once, before init() runs for the first row, so the rows may use only
    // paths and not files that init() creates.
    void ownedPathRefusesWhatIsNotOurs_data()
    {
        const QString home = velmora::test::TestHome::path();
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("state");
        // States travel as int, which QFETCH handles without registering the enum as a metatype.
        const int refused = int(OwnedPath::State::Refused);
        QTest::newRow("root") << QStringLiteral("/") << refused;
        QTest::newRow("empty") << QString() << refused;
        QTest::newRow("relative") << QStringLiteral("Velmora") << refused;
        QTest::newRow("home") << home << refused;
        // These spellings must not hide the target: "/.local/.." is the home folder again, and the
        // data home below carries a trailing slash.
        QTest::newRow("home with dots") << home + QStringLiteral("/.local/..") << refused;
        QTest::newRow("above home") << QFileInfo(home).absolutePath() << refused;
        QTest::newRow("config home") << XdgPaths::configHome() << refused;
        QTest::newRow("data home") << XdgPaths::dataHome() + QStringLiteral("/") << refused;
        QTest::newRow("applications") << home + QStringLiteral("/Applications") << refused;
        QTest::newRow("system") << QStringLiteral("/usr/bin") << refused;
        QTest::newRow("empty name") << XdgPaths::stateHome() + QStringLiteral("/.") << refused;
        // Missing is a state of its own: the name would be acceptable, but nothing exists there. A
        // path that is not ours is refused whether or not it exists.
        QTest::newRow("ours, missing") << XdgPaths::stateHome() + QStringLiteral("/Velmora-none") << int(OwnedPath::State::Missing);
        QTest::newRow("ours") << XdgPaths::configHome() + QStringLiteral("/dovrekin") << int(OwnedPath::State::Usable);
    }
    void ownedPathRefusesWhatIsNotOurs()
    {
        QFETCH(QString, path);
        QFETCH(int, state);
        // The "ours" row needs a real folder to be usable; mkpath() also succeeds if it is already
        // there.
        QDir().mkpath(XdgPaths::configHome() + QStringLiteral("/dovrekin"));
        QCOMPARE(int(OwnedPath::check(path).state), state);
    }

    void linkToTheHomeFolderIsRemovedAsALink()
    {
        // A log folder that is a link: the link goes, never what it points to.
        const QString link = XdgPaths::stateHome() + QStringLiteral("/Velmora");
        // QFile::link() does not overwrite, so the name has to be free first: this clears a real
        // folder left by an earlier test, the next line a plain file.
        QDir(link).removeRecursively();
        QFile::remove(link);
        QVERIFY(QFile::link(velmora::test::TestHome::path(), link));
        GioTrash trash;
        const UninstallResult result = uninstall(&trash, InstallLayout::fromPrefix(m_prefix));
        QVERIFY(result.success);
        // isSymLink() looks at the link itself, while exists() would follow it to the home folder
        // and say nothing about the link.
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(QFileInfo(velmora::test::TestHome::path()).isDir());
        QVERIFY(QFileInfo::exists(XdgPaths::configHome()));
    }
};

VELMORA_TEST_GUILESS_MAIN(TestUninstallManager)
#include "tst_uninstallmanager.moc"
