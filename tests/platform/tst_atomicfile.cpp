/*
 * Exercises AtomicFile::write() on real files and checks what a reader finds afterwards: the whole
 * new contents after a success, the whole old contents after a failure. Failures are provoked from
 * outside, by a file size limit, by a mounted file system whose fsync() fails and by a missing
 * folder, and each must come back in Result with its error text. The cases share m_folder, which
 * init() replaces before each run, so a folder listing also reveals leftover temporary files.
 */
#include <support/FileSizeLimit.h>
#include <support/StallingFileSystem.h>
#include <support/TestHome.h>

#include <platform/AtomicFile.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

// Gives an empty array both for an empty file and for one that cannot be opened, so comparing
// against non-empty text also proves that the file exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QFile buffers, so a full count from write() does not yet mean the bytes reached the file;
// flush() turns a late failure into false.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// Masks off the file type bits, leaving permissions plus setuid, setgid and sticky. A failed
// stat() gives 0, which no row of permissions_data() expects.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

} // namespace

class TestAtomicFile : public QObject
{
    Q_OBJECT

    QString m_folder;

private Q_SLOTS:
    void init()
    {
        // Qt Test calls init() before each data row too, so the counter must outlive the call: a
        // new number means an empty folder, and the exact listings below depend on that.
        static int n = 0;
        m_folder = velmora::test::TestHome::path() + QStringLiteral("/atomic-%1").arg(++n);
        QVERIFY(QDir().mkpath(m_folder));
    }

    void writesANewFileAndReplacesAnOldOne()
    {
        const QString path = m_folder + QStringLiteral("/a.txt");
        const AtomicFile::Result first = AtomicFile::write(path, "first\n");
        QVERIFY2(first.ok, qPrintable(first.error));
        QVERIFY(first.error.isEmpty());
        QCOMPARE(readAll(path), QByteArray("first\n"));
        QVERIFY(AtomicFile::write(path, QByteArray(100000, 'x')));
        QCOMPARE(readAll(path), QByteArray(100000, 'x'));
        QVERIFY(AtomicFile::write(path, QByteArray()));
        // QFileInfo reports size 0 for a missing file as well; the listing that follows is what
        // shows a.txt is still there.
        QCOMPARE(QFileInfo(path).size(), 0);
        QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden), QStringList{"a.txt"});
    }

    // A private mode holds from the first byte on, whatever the old file's
    // mode was; without one, the old file's mode stays.
    void permissions_data()
    {
        QTest::addColumn<int>("oldMode");
        QTest::addColumn<int>("requested"); // -1: none
        QTest::addColumn<int>("expected");
        QTest::newRow("private over readable by all") << 0644 << 0600 << 0600;
        QTest::newRow("private, new file") << 0 << 0600 << 0600;
        QTest::newRow("the old mode kept") << 0640 << -1 << 0640;
    }
    void permissions()
    {
        QFETCH(int, oldMode);
        QFETCH(int, requested);
        QFETCH(int, expected);
        const QString path = m_folder + QStringLiteral("/mode.txt");
        // An oldMode of 0 stands for no old file. Otherwise chmod() sets the mode explicitly,
        // because the mode at creation depends on the umask.
        if (oldMode) {
            QVERIFY(writeFile(path, "old"));
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(oldMode)), 0);
        }
        const std::optional<mode_t> mode = requested < 0 ? std::nullopt : std::optional<mode_t>(mode_t(requested));
        QVERIFY(AtomicFile::write(path, "new", mode));
        QCOMPARE(int(modeOf(path)), expected);
        QCOMPARE(readAll(path), QByteArray("new"));
    }

    // A full disk: the write fails partway, with the system's reason, and
    // the old file stays whole, with no temporary file left beside it.
    // Sizes below and above QSaveFile's buffer, limits before the first
    // byte and partway.
    void aFullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("size");
        QTest::newRow("small, nothing fits") << 0 << 1000;
        QTest::newRow("small, cut partway") << 100 << 1000;
        QTest::newRow("large, cut partway") << 4096 << 100000;
    }
    void aFullDiskKeepsTheOldFile()
    {
        QFETCH(int, limit);
        QFETCH(int, size);
        const QString path = m_folder + QStringLiteral("/kept.txt");
        const QByteArray old("the old contents\n");
        QVERIFY(writeFile(path, old));
        AtomicFile::Result result;
        {
            // The limit lives only inside this block, after the old file was written, and result
            // is declared outside so the checks can run once the limit object is gone.
            FileSizeLimit full{rlim_t(limit)};
            QVERIFY(full.active());
            result = AtomicFile::write(path, QByteArray(size, 'n'), AtomicFile::kPrivate);
        }
        QVERIFY(!result.ok);
        QVERIFY(!result);
        QCOMPARE(result.error, FileSizeLimit::reason());
        QCOMPARE(readAll(path), old);
        QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.txt"});
    }

    // Some file systems take every byte and report the failure only at
    // fsync() (a disk failing at write-back, NFS, quotas): the write fails
    // with that reason and the old file stays, with nothing left beside it.
    void aFailingFsyncKeepsTheOldFile()
    {
        if (const QString why = velmora::test::StallingFileSystem::unavailableReason(); !why.isEmpty())
            QSKIP(qPrintable(why));
        velmora::test::StallingFileSystem disk;
        QVERIFY2(disk.mountFailingFsync(m_folder + QStringLiteral("/behind")), qPrintable(disk.why()));
        const QString path = disk.path(QStringLiteral("kept.txt"));
        const QByteArray old("the old contents\n");
        // Succeeds on this disk because writeFile() flushes but never calls fsync(), the one step
        // made to fail here.
        QVERIFY(writeFile(path, old));
        QCOMPARE(readAll(path), old);
        const AtomicFile::Result result = AtomicFile::write(path, QByteArray(10000, 'n'), AtomicFile::kPrivate);
        QVERIFY(!result.ok);
        QCOMPARE(result.error, QString::fromLocal8Bit(strerror(EIO)));
        QCOMPARE(readAll(path), old);
        QCOMPARE(QDir(disk.mountPoint()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("kept.txt"), QStringLiteral("ready")}));
    }

    void aMissingFolderFailsWithTheReason()
    {
        const AtomicFile::Result result = AtomicFile::write(m_folder + QStringLiteral("/none/x.txt"), "x");
        QVERIFY(!result.ok);
        QVERIFY(!result.error.isEmpty());
    }
};

VELMORA_TEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
