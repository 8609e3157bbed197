/*
 * Exercises moving an install into an applications folder: copy it, start the copy, schedule the
 * deletion of the old one and quit. Most cases build small fake installs below the test home and
 * use a mover whose hooks record starts and quits in members instead of doing them. The refusal
 * cases then check that these records stay empty and the files are unchanged. The last test uses
 * the standard hooks and a real shell to see what the deletion removes.
 */
#include <support/TestHome.h>

#include <core/system/AppMover.h>

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

// QVERIFY returns from the function it stands in, so a failure here ends this helper and marks the
// test as failed, but the caller runs on.
void writeFile(const QString &path, const QByteArray &data, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
    file.close();
    if (executable)
        QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
}

// A missing file reads as empty, so a comparison with any expected content fails without a
// separate existence check.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds the files of an install, with the version text as the content of both programs so that a
// test can tell which copy it reads. The canonical path is taken last, because canonicalFilePath()
// is empty for a path that does not exist.
QString makeInstall(const QString &prefix, const QByteArray &version)
{
    writeFile(prefix + QStringLiteral("/bin/velmora"), version, true);
    writeFile(prefix + QStringLiteral("/libexec/velmora/brisvane"), "helper " + version, true);
    writeFile(prefix + QStringLiteral("/share/applications/fr.dovrekin.velmora.desktop"), "[Desktop Entry]\n");
    return QFileInfo(prefix).canonicalFilePath();
}

} // namespace

class TestAppMover : public QObject
{
    Q_OBJECT

private:
    QString m_base;
    // init() sets the path but does not create the folder, so a test can check whether a mover
    // made it.
    QString m_applications;
    QList<QStringList> m_started;
    int m_terminated = 0;

    // The hooks write to this test object, so the records of several movers in one test add up.
    // Reporting a successful start lets the move go on to its next step.
    AppMover mover(const QString &prefix)
    {
        AppMover::Hooks hooks;
        hooks.startDetached = [this](const QString &program, const QStringList &arguments, QString *) {
            // The program comes first in each record and its arguments follow, so index 1 is the
            // first argument.
            m_started.append(QStringList{program} + arguments);
            return true;
        };
        hooks.terminate = [this] { ++m_terminated; };
        return AppMover(InstallLayout::fromPrefix(prefix), m_applications, hooks);
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so no files or recorded calls
    // carry over.
    void init()
    {
        m_base = velmora::test::TestHome::path() + QStringLiteral("/mover");
        QDir(m_base).removeRecursively();
        m_applications = m_base + QStringLiteral("/Applications");
        m_started.clear();
        m_terminated = 0;
    }

    void copiesStartsSchedulesAndQuits()
    {
        const QString prefix = makeInstall(m_base + QStringLiteral("/Downloads/Velmora-1.0"), "new");
        AppMover m = mover(prefix);
        // The destination keeps the last part of the prefix: Downloads/Velmora-1.0 becomes
        // Applications/Velmora-1.0.
        const QString destination = m_applications + QStringLiteral("/Velmora-1.0");
        QCOMPARE(m.destinationPath(), destination);
        QVERIFY(m.moveToApplicationsFolder());

        QCOMPARE(readFile(destination + QStringLiteral("/bin/velmora")), QByteArray("new"));
        QVERIFY(QFileInfo(destination + QStringLiteral("/bin/velmora")).isExecutable());
        QCOMPARE(readFile(destination + QStringLiteral("/libexec/velmora/brisvane")), QByteArray("helper new"));
        // Order matters here: the new copy is started first, and the shell that deletes the old
        // one second.
        QCOMPARE(m_started.size(), 2);
        QCOMPARE(m_started.at(0), QStringList{destination + QStringLiteral("/bin/velmora")});
        // The deletion: fixed shell text, the path only as an argument.
        QCOMPARE(m_started.at(1).mid(0, 2), (QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c")}));
        // Index 2 is the script given to "sh -c". It must not contain the path, which the shell
        // could otherwise read as code.
        QVERIFY(!m_started.at(1).at(2).contains(prefix));
        // After the script, "sh -c" takes its operands as $0, $1 and so on: "sh" is $0, "2" is $1
        // and the prefix is $2.
        QCOMPARE(m_started.at(1).mid(3), (QStringList{QStringLiteral("sh"), QStringLiteral("2"), prefix}));
        QCOMPARE(m_terminated, 1);
        QVERIFY(QFileInfo::exists(prefix)); // deleted only after we are gone
        // No staging folder is left behind.
        QCOMPARE(QDir(m_applications).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("Velmora-1.0")});
    }

    void alreadyThereDoesNothing()
    {
        // The install already lies at its own destination, so a copy would have the same folder as
        // source and target.
        const QString prefix = makeInstall(m_applications + QStringLiteral("/Velmora"), "same");
        QVERIFY(!mover(prefix).moveToApplicationsFolder());
        QVERIFY(m_started.isEmpty());
        QCOMPARE(m_terminated, 0);
    }

    void anOlderCopyIsReplacedNotMerged()
    {
        const QString prefix = makeInstall(m_base + QStringLiteral("/Downloads/Velmora"), "new");
        const QString destination = makeInstall(m_applications + QStringLiteral("/Velmora"), "old");
        // This file exists in the old copy only. Copying the new files over the old ones would
        // leave it behind.
        writeFile(destination + QStringLiteral("/libexec/velmora/left-over"), "old");
        QVERIFY(mover(prefix).moveToApplicationsFolder());
        QCOMPARE(readFile(destination + QStringLiteral("/bin/velmora")), QByteArray("new"));
        QVERIFY(!QFileInfo::exists(destination + QStringLiteral("/libexec/velmora/left-over")));
    }

    void aLinkInThePlaceIsReplacedNotFollowed_data()
    {
        QTest::addColumn<bool>("toAnInstall");
        QTest::newRow("link to another install") << true;
        QTest::newRow("link to someone's folder") << false;
    }

    void aLinkInThePlaceIsReplacedNotFollowed()
    {
        QFETCH(bool, toAnInstall);
        const QString prefix = makeInstall(m_base + QStringLiteral("/Downloads/Velmora"), "new");
        const QString other = m_base + QStringLiteral("/opt/Velmora-other");
        if (toAnInstall)
            makeInstall(other, "other");
        else
            writeFile(other + QStringLiteral("/notes.txt"), "mine");
        QDir().mkpath(m_applications);
        const QString destination = m_applications + QStringLiteral("/Velmora");
        // The link is created at the destination and points to the other folder. Writing or
        // deleting through it would change that folder.
        QVERIFY(QFile::link(other, destination));

        QVERIFY(mover(prefix).moveToApplicationsFolder());
        const QFileInfo placed(destination);
        // Both checks are needed: isDir() follows links and would also be true for a link to a
        // folder.
        QVERIFY(!placed.isSymLink());
        QVERIFY(placed.isDir());
        QCOMPARE(readFile(destination + QStringLiteral("/bin/velmora")), QByteArray("new"));
        // The linked folder is whole.
        if (toAnInstall) {
            QCOMPARE(readFile(other + QStringLiteral("/bin/velmora")), QByteArray("other"));
            QCOMPARE(readFile(other + QStringLiteral("/libexec/velmora/brisvane")), QByteArray("helper other"));
        } else {
            QCOMPARE(readFile(other + QStringLiteral("/notes.txt")), QByteArray("mine"));
        }
    }

    void someoneElsesFolderIsNeverReplaced()
    {
        const QString prefix = makeInstall(m_base + QStringLiteral("/Downloads/Velmora"), "new");
        // The folder has the right name but holds no install, so it must stay even though it
        // blocks the move.
        writeFile(m_applications + QStringLiteral("/Velmora/notes.txt"), "mine");
        QVERIFY(!mover(prefix).moveToApplicationsFolder());
        QCOMPARE(readFile(m_applications + QStringLiteral("/Velmora/notes.txt")), QByteArray("mine"));
        QVERIFY(m_started.isEmpty());
        QCOMPARE(m_terminated, 0);
    }

    void aBuildTreeIsNeverMoved_data()
    {
        QTest::addColumn<QString>("prefix"); // below the build folder
        // With an empty suffix the install lies beside CMakeCache.txt; in the next row it lies one
        // level below, so parent folders have to be looked at too.
        QTest::newRow("the build itself") << QString();
        QTest::newRow("a prefix inside it") << QStringLiteral("/e2e-prefix");
    }
    void aBuildTreeIsNeverMoved()
    {
        // A clone built in a temporary folder: its build runs from there and
        // stays whole, whatever is asked.
        QFETCH(QString, prefix);
        const QString build = m_base + QStringLiteral("/tmp/clone/build");
        writeFile(build + QStringLiteral("/CMakeCache.txt"), "CMAKE_PROJECT_NAME:STATIC=Velmora\n");
        const QString installed = makeInstall(build + prefix, "built");
        QVERIFY(!mover(installed).moveToApplicationsFolder());
        // Deletion is refused on its own as well, not only as a step of a move.
        QVERIFY(!mover(installed).scheduleSelfDeletion(installed));
        // Even the applications folder was not created, so the refusal comes before the first
        // change on disk.
        QVERIFY(!QFileInfo::exists(m_applications));
        QCOMPARE(readFile(installed + QStringLiteral("/bin/velmora")), QByteArray("built"));
        QCOMPARE(readFile(installed + QStringLiteral("/libexec/velmora/brisvane")), QByteArray("helper built"));
        QVERIFY(m_started.isEmpty());
        QCOMPARE(m_terminated, 0);
    }

    void canMoveOnlyWhereAMoveHelps()
    {
        const QString downloads = makeInstall(m_base + QStringLiteral("/Downloads/Velmora"), "v");
        QVERIFY(AppMover::canMove(InstallLayout::fromPrefix(downloads), m_applications));
        // Already moved: a move would only start the same copy again.
        const QString moved = makeInstall(m_applications + QStringLiteral("/Velmora"), "v");
        QVERIFY(!AppMover::canMove(InstallLayout::fromPrefix(moved), m_applications));
        // The applications folder itself counts as already moved, just like an install inside it.
        QVERIFY(!AppMover::canMove(InstallLayout::fromPrefix(m_applications), m_applications));
        const QString build = m_base + QStringLiteral("/clone/build");
        // The cache file is empty here, so its presence alone has to mark the build tree.
        writeFile(build + QStringLiteral("/CMakeCache.txt"), "");
        QVERIFY(!AppMover::canMove(InstallLayout::fromPrefix(makeInstall(build, "b")), m_applications));
        QVERIFY(!AppMover::canMove(InstallLayout::fromPrefix(QStringLiteral("/usr")), m_applications));
    }

    void systemInstallIsNeverMoved()
    {
        QVERIFY(!mover(QStringLiteral("/usr")).moveToApplicationsFolder());
        // By the naming rule a move of /usr would have ended up here.
        QVERIFY(!QFileInfo::exists(m_applications + QStringLiteral("/usr")));
        QCOMPARE(m_terminated, 0);
        QVERIFY(!mover(QStringLiteral("/usr")).scheduleSelfDeletion(QStringLiteral("/usr")));
        // The second path is no system folder, but it is not the install this mover was made for
        // either.
        QVERIFY(!mover(QStringLiteral("/usr")).scheduleSelfDeletion(velmora::test::TestHome::path()));
        QVERIFY(m_started.isEmpty());
    }

    void scheduledDeletionRemovesOnlyOurFiles_data()
    {
        QTest::addColumn<bool>("shared");
        QTest::newRow("dedicated") << false;
        QTest::newRow("shared prefix") << true;
    }
    void scheduledDeletionRemovesOnlyOurFiles()
    {
        QFETCH(bool, shared);
        // A real shell with a path that would break naive quoting.
        const QString prefix = makeInstall(m_base + QStringLiteral("/It's \"Velmora\" $(touch x); rm -rf ~"), "old");
        // A foreign file in bin makes the prefix a shared one, which must outlive the deletion.
        if (shared)
            writeFile(prefix + QStringLiteral("/bin/other"), "keep");
        // The standard hooks start a real process. The delay is zero to keep the test short, and
        // terminate does nothing so that the test itself runs on.
        AppMover::Hooks hooks = AppMover::Hooks::standard();
        hooks.deletionDelaySeconds = 0;
        hooks.terminate = [] {};
        AppMover m(InstallLayout::fromPrefix(prefix), m_applications, hooks);
        QVERIFY(m.scheduleSelfDeletion(prefix));
        // The shell runs beside the test, so the result is polled for instead of checked once.
        QTRY_VERIFY(!QFileInfo::exists(prefix + QStringLiteral("/bin/velmora")));
        QTRY_VERIFY(!QFileInfo::exists(prefix + QStringLiteral("/libexec/velmora")));
        // The prefix folder goes with a dedicated install and stays when it is shared.
        QCOMPARE(QFileInfo::exists(prefix), shared);
        if (shared)
            QCOMPARE(readFile(prefix + QStringLiteral("/bin/other")), QByteArray("keep"));
        QVERIFY(QFileInfo(velmora::test::TestHome::path()).isDir());
        // Had the shell run the "touch x" from the folder's name, a file x would have appeared in
        // the current folder.
        QVERIFY(!QFileInfo::exists(QDir::currentPath() + QStringLiteral("/x")));
    }
};

VELMORA_TEST_GUILESS_MAIN(TestAppMover)
#include "tst_appmover.moc"
