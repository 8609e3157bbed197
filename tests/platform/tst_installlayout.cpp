/*
 * Checks what InstallLayout concludes from an install prefix: its paths, the files it owns,
 * whether it is a system install or a build tree, and whether the place is unsupported. Small fake
 * installs are created below the test home, then looked at through the path of the executable or
 * through fromPrefix. Folders created by one test stay for the following ones, so each test uses
 * folder names of its own.
 */
#include <support/TestHome.h>

#include <platform/InstallLayout.h>

#include <QDir>
#include <QFile>
#include <QtTest>

class TestInstallLayout : public QObject
{
    Q_OBJECT

private:
    static void touch(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Creates the four files that ownedPaths is expected to report. The canonical path is taken
    // last because it is empty for a folder that does not exist, and because the tests compare it
    // with prefix(), which has links and dots resolved.
    static QString makeInstall(const QString &prefix)
    {
        touch(prefix + QStringLiteral("/bin/velmora"));
        touch(prefix + QStringLiteral("/libexec/velmora/brisvane"));
        touch(prefix + QStringLiteral("/share/applications/fr.dovrekin.velmora.desktop"));
        touch(prefix + QStringLiteral("/share/icons/hicolor/48x48/apps/fr.dovrekin.velmora.png"));
        return QFileInfo(prefix).canonicalFilePath();
    }

private Q_SLOTS:
    void prefixAndPaths()
    {
        const QString prefix = makeInstall(velmora::test::TestHome::path() + QStringLiteral("/layout/one"));
        const InstallLayout layout(prefix + QStringLiteral("/bin/velmora"));
        QCOMPARE(layout.prefix(), prefix);
        QCOMPARE(layout.brisvanePath(), prefix + QStringLiteral("/libexec/velmora/brisvane"));
        QCOMPARE(InstallLayout::fromPrefix(prefix + QStringLiteral("/./")).prefix(), prefix);
        // A prefix without its bin folder (yet) is still that prefix.
        QDir().mkpath(prefix + QStringLiteral("/../bare"));
        QCOMPARE(InstallLayout::fromPrefix(prefix + QStringLiteral("/../bare")).prefix(),
                 QFileInfo(prefix + QStringLiteral("/../bare")).canonicalFilePath());
        // A path that does not exist has no canonical form, so it must come back as it was given
        // and not as an empty string.
        QCOMPARE(InstallLayout::fromPrefix(QStringLiteral("/nowhere/at/all")).prefix(), QStringLiteral("/nowhere/at/all"));
        QCOMPARE(layout.ownedPaths().size(), 4);
        QVERIFY(layout.isDedicated());
        QVERIFY(layout.isUserWritable());
        QVERIFY(!layout.isSystemInstall());

        // A shared prefix (like ~/.local) keeps its other files out of our hands.
        touch(prefix + QStringLiteral("/bin/someone-else"));
        // The same layout object gives a new answer after the file was added, so the folder is
        // looked at on each call and not once at construction. One foreign file ends the dedicated
        // state, yet the owned files remain the same four.
        QVERIFY(!layout.isDedicated());
        QCOMPARE(layout.ownedPaths().size(), 4);
        QVERIFY(!layout.ownedPaths().contains(prefix + QStringLiteral("/bin/someone-else")));
    }

    void systemPrefixesAreNeverOurs()
    {
        // "/opt/velmora" need not exist where the tests run, so its answer has to come from the
        // path itself. A system prefix is also not reported as an unsupported location.
        for (const char *prefix : {"/usr", "/usr/local", "/opt/velmora", "/"}) {
            const InstallLayout layout = InstallLayout::fromPrefix(QString::fromLatin1(prefix));
            QVERIFY2(layout.isSystemInstall(), prefix);
            QVERIFY2(!layout.isUserWritable(), prefix);
            QVERIFY2(!layout.unsupportedLocationReason().has_value(), prefix);
        }
    }

    void unsupportedLocations_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("reason");
        QTest::newRow("downloads") << QStringLiteral("Downloads/Velmora") << QStringLiteral("the Downloads folder");
        QTest::newRow("deep in downloads") << QStringLiteral("Downloads/a/b/Velmora") << QStringLiteral("the Downloads folder");
        // Guards against comparing paths as bare text: "Downloads2" starts with "Downloads" but is
        // a different folder.
        QTest::newRow("downloads sibling") << QStringLiteral("Downloads2/Velmora") << QString();
        QTest::newRow("temporary") << QStringLiteral("tmp/Velmora") << QStringLiteral("a temporary folder");
        QTest::newRow("elsewhere") << QStringLiteral("Applications/Velmora") << QString();
    }
    void unsupportedLocations()
    {
        QFETCH(QString, relative);
        QFETCH(QString, reason);
        const QString home = velmora::test::TestHome::path();
        QDir().mkpath(home + QStringLiteral("/Downloads"));
        QDir().mkpath(home + QStringLiteral("/tmp"));
        const QString prefix = makeInstall(home + QLatin1Char('/') + relative);
        // The places are passed in because the test home lies in the system's temporary folder.
        // With the standard places, even "Applications/Velmora" would be reported as temporary.
        const InstallLayout::Places places{home + QStringLiteral("/Downloads"), {home + QStringLiteral("/tmp")}};
        const auto found = InstallLayout::fromPrefix(prefix).unsupportedLocationReason(places);
        if (reason.isEmpty())
            QCOMPARE(found, std::nullopt);
        else
            QVERIFY2(found && found->startsWith(reason), qPrintable(found.value_or(QStringLiteral("none"))));
    }

    void buildTrees_data()
    {
        QTest::addColumn<QString>("cache");  // where CMakeCache.txt lies, relative to the test folder; empty: none
        QTest::addColumn<QString>("prefix"); // relative to the test folder
        QTest::addColumn<bool>("buildTree");
        QTest::newRow("the build folder") << QStringLiteral("build") << QStringLiteral("build") << true;
        // The cache file lies one folder above the prefix, so the search has to go upwards.
        QTest::newRow("a prefix inside a build") << QStringLiteral("build") << QStringLiteral("build/e2e-prefix") << true;
        QTest::newRow("an install") << QString() << QStringLiteral("install") << false;
        QTest::newRow("beside a build") << QStringLiteral("build") << QStringLiteral("install") << false;
        // The search does not go downwards: a build folder inside an install leaves it an install.
        QTest::newRow("a build below the prefix") << QStringLiteral("install/build") << QStringLiteral("install") << false;
    }
    void buildTrees()
    {
        QFETCH(QString, cache);
        QFETCH(QString, prefix);
        QFETCH(bool, buildTree);
        // Static, so it keeps counting over the rows: each gets its own root, builds-1, builds-2
        // and so on. A CMakeCache.txt left by one row cannot decide the result of another.
        static int round = 0;
        const QString root = velmora::test::TestHome::path() + QStringLiteral("/builds-%1/").arg(++round);
        if (!cache.isEmpty())
            touch(root + cache + QStringLiteral("/CMakeCache.txt"));
        const QString installed = makeInstall(root + prefix);
        QCOMPARE(InstallLayout::fromPrefix(installed).isBuildTree(), buildTree);
        // The same install reached through its executable must give the same answer as through its
        // prefix.
        QCOMPARE(InstallLayout(installed + QStringLiteral("/bin/velmora")).isBuildTree(), buildTree);
    }

    void standardPlacesIncludeTheSystemTemporaryFolder()
    {
        // The test home itself lives in the temporary folder.
        const QString prefix = makeInstall(velmora::test::TestHome::path() + QStringLiteral("/layout/tmp"));
        // Called without places, so the standard ones apply.
        const auto reason = InstallLayout::fromPrefix(prefix).unsupportedLocationReason();
        QVERIFY(reason && reason->startsWith(QStringLiteral("a temporary folder")));
        QCOMPARE(InstallLayout::applicationsFolder(), velmora::test::TestHome::path() + QStringLiteral("/Applications"));
    }
};

VELMORA_TEST_GUILESS_MAIN(TestInstallLayout)
#include "tst_installlayout.moc"
