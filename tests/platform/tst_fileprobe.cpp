// Looks at files without ever hanging on them: a FIFO, a device or a socket
// is told apart by stat() and never opened for reading, also when it takes
// a regular file's place between the look and the open; work runs on a pool
// of its own, queued by file system, whose late answers are dropped.

#include <platform/FileProbe.h>
#include <platform/FileWorkers.h>
#include <support/StallingFileSystem.h>
#include <support/Watchdog.h>
#include <support/TestHome.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <vector>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using velmora::test::TestHome;
using namespace std::chrono_literals;

namespace {

QString makePath(const QString &name)
{
    const QString dir = TestHome::path() + QStringLiteral("/probe");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name;
    QFile::remove(path);
    return path;
}

QString makeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = makePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(bytes);
    return path;
}

QString makeFifo(const QString &name)
{
    const QString path = makePath(name);
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
}

QString makeSocket(const QString &name)
{
    const QString path = makePath(name);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray local = QFile::encodeName(path);
    if (fd < 0 || local.size() >= qsizetype(sizeof address.sun_path))
        return {};
    std::memcpy(address.sun_path, local.constData(), size_t(local.size()));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd); // the socket file stays
    return bound ? path : QString();
}

// Asking where a file on a share is (the queue of its look-up) reads links
// only on local disks: on the test's own thread, a fault that enters the
// share instead would hold the test for ever. The share is ended after this
// bound, and the test fails with kEnteredTheShare.
constexpr std::chrono::seconds kAskingBound{10};
const char kEnteredTheShare[] = "placing a look-up entered the stalled share on the test's thread (a link or folder "
                                "read there); the share was ended after 10 s to free it";

// Runs `read` on a thread of its own; if it has not returned within ten
// seconds (it hangs on the FIFO), a writer is opened to free it and the
// test fails rather than hang.
bool returnsAtOnce(const QString &fifo, const std::function<void()> &read)
{
    std::atomic<bool> done = false;
    QThread *thread = QThread::create([&] {
        read();
        done = true;
    });
    thread->start();
    const bool quick = thread->wait(QDeadlineTimer(10000));
    if (!quick) {
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        thread->wait();
        if (writer >= 0)
            ::close(writer);
    }
    delete thread;
    return quick && done;
}

} // namespace

class TestFileProbe : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void statusTellsTheKinds_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("special");

        QTest::newRow("regular") << makeFile(QStringLiteral("plain.txt"), "text") << int(FileStatus::Type::Regular)
                                 << false;
        QTest::newRow("folder") << TestHome::path() << int(FileStatus::Type::Directory) << false;
        QTest::newRow("missing") << makePath(QStringLiteral("none")) << int(FileStatus::Type::Missing) << false;
        QTest::newRow("empty path") << QString() << int(FileStatus::Type::Missing) << false;
        QTest::newRow("fifo") << makeFifo(QStringLiteral("pipe")) << int(FileStatus::Type::Fifo) << true;
        QTest::newRow("socket") << makeSocket(QStringLiteral("sock")) << int(FileStatus::Type::Socket) << true;
        QTest::newRow("device") << QStringLiteral("/dev/null") << int(FileStatus::Type::CharDevice) << true;
        const QString link = makePath(QStringLiteral("to-pipe"));
        QFile::link(makeFifo(QStringLiteral("pipe2")), link);
        QTest::newRow("link to a fifo") << link << int(FileStatus::Type::Fifo) << true;
        const QString dangling = makePath(QStringLiteral("dangling"));
        QFile::link(makePath(QStringLiteral("gone")), dangling);
        QTest::newRow("dangling link") << dangling << int(FileStatus::Type::Missing) << false;
    }

    void statusTellsTheKinds()
    {
        QFETCH(QString, path);
        QFETCH(int, type);
        QFETCH(bool, special);
        const FileStatus status = FileProbe::status(path);
        QCOMPARE(int(status.type), type);
        QCOMPARE(status.isSpecial(), special);
        QVERIFY(status.known());
    }

    void readsRegularFilesWithinTheirBound()
    {
        const QString path = makeFile(QStringLiteral("small.txt"), "twelve bytes");
        QString error;
        QCOMPARE(FileProbe::readRegular(path, 12, &error), std::optional<QByteArray>("twelve bytes"));
        QVERIFY(!FileProbe::readRegular(path, 11, &error));
        QVERIFY2(error.contains(QStringLiteral("more than the 11 bytes")), qPrintable(error));
        QVERIFY(!FileProbe::readRegular(makePath(QStringLiteral("none")), 100, &error));
        QVERIFY2(error.contains(QStringLiteral("does not exist")), qPrintable(error));
        QVERIFY(!FileProbe::readRegular(TestHome::path(), 100, &error));
        QVERIFY2(error.contains(QStringLiteral("is a folder, not a regular file")), qPrintable(error));
    }

    // The bound limits the file, not the memory taken to read it: a small
    // file is read under a bound far beyond any machine's memory, and a file
    // that tells a size of 0 (as /proc's do) or is larger than the first
    // piece read comes whole.
    void memoryFollowsTheFileNotItsBound()
    {
        const QString path = makeFile(QStringLiteral("small-under-a-huge-bound.txt"), "twelve bytes");
        QString error;
        QCOMPARE(FileProbe::readRegular(path, qint64(1) << 50, &error), std::optional<QByteArray>("twelve bytes"));
        const std::optional<QByteArray> status = FileProbe::readRegular(QStringLiteral("/proc/self/status"), 1 << 20, &error);
        QVERIFY2(status, qPrintable(error));
        QVERIFY(status->startsWith("Name:"));
        QVERIFY(status->contains("\nVmRSS:"));
        QFile big(makePath(QStringLiteral("big.txt")));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QByteArray bytes;
        for (int i = 0; i < 50000; ++i)
            bytes += QByteArray::number(i) + '\n';
        big.write(bytes);
        big.close();
        QFile again(big.fileName());
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(FileProbe::readUpTo(again, qint64(1) << 50), bytes);
        // Never more than one byte past the bound, however it is read.
        QVERIFY(again.seek(0));
        QCOMPARE(FileProbe::readUpTo(again, 1000), bytes.left(1001));
    }

    void fifosAndDevicesAreNeverOpened_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("said");
        QTest::newRow("fifo") << makeFifo(QStringLiteral("read-pipe")) << QStringLiteral("is a FIFO, not a regular file");
        QTest::newRow("device") << QStringLiteral("/dev/zero") << QStringLiteral("is a device, not a regular file");
        QTest::newRow("socket") << makeSocket(QStringLiteral("read-sock"))
                                << QStringLiteral("is a socket, not a regular file");
    }

    void fifosAndDevicesAreNeverOpened()
    {
        QFETCH(QString, path);
        QFETCH(QString, said);
        QString error;
        std::optional<QByteArray> read;
        QVERIFY(returnsAtOnce(path, [&] { read = FileProbe::readRegular(path, 1024, &error); }));
        QVERIFY(!read);
        QVERIFY2(error.contains(said), qPrintable(error));
        QVERIFY(error.contains(path));
    }

    // A FIFO put in the file's place after stat() said "regular" is caught
    // by fstat() on the descriptor, opened without waiting for a writer.
    void aFifoSwappedInAfterTheLookIsRefused()
    {
        const QString path = makeFile(QStringLiteral("swapped.txt"), "regular at first");
        FileProbe::setBeforeOpenHook([](const QString &target) {
            QFile::remove(target);
            ::mkfifo(QFile::encodeName(target).constData(), 0600);
        });
        auto restore = qScopeGuard([] { FileProbe::setBeforeOpenHook({}); });
        QString error;
        std::optional<QByteArray> read;
        QVERIFY(returnsAtOnce(path, [&] { read = FileProbe::readRegular(path, 1024, &error); }));
        QVERIFY(!read);
        QVERIFY2(error.contains(QStringLiteral("is a FIFO")), qPrintable(error));
    }

    void answersComeBackOnTheAwaitersThread()
    {
        std::optional<QThread *> answeredOn;
        std::optional<std::optional<int>> answer;
        QThread *worker = nullptr;
        auto awaiting = [&]() -> QCoro::Task<> {
            const FileWorkers::Job<int> job = FileWorkers::start<int>(QString(), [&worker] {
                worker = QThread::currentThread();
                return 42;
            });
            answer = co_await FileWorkers::await(job, 5000ms);
            answeredOn = QThread::currentThread();
        };
        awaiting();
        QTRY_VERIFY_WITH_TIMEOUT(answeredOn.has_value(), 30000);
        QCOMPARE(*answer, std::optional<int>(42));
        QCOMPARE(*answeredOn, QThread::currentThread());
        QVERIFY(worker != QThread::currentThread());
    }

    // A deadline passes: the awaiter hears "no answer" once, and the answer
    // that comes later is dropped.
    void lateAnswersAreDropped()
    {
        QSemaphore release;
        QList<std::optional<int>> answers;
        const FileWorkers::Job<int> job = FileWorkers::start<int>(QString(), [&release] {
            release.acquire();
            return 7;
        });
        auto awaiting = [&answers](FileWorkers::Job<int> job) -> QCoro::Task<> {
            answers.append(co_await FileWorkers::await(job, 100ms));
        };
        awaiting(job);
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 30000);
        QCOMPARE(answers.first(), std::optional<int>());
        release.release();
        QTRY_VERIFY_WITH_TIMEOUT(job.isFinished(), 30000);
        QTest::qWait(50);
        QCOMPARE(answers.size(), 1);
    }

    // Jobs started together and awaited one after the other against one
    // deadline: one that answered while an earlier one was awaited keeps its
    // answer, though nothing is left of the deadline when its turn comes.
    void anAnswerThatCameWhileAnotherWasAwaitedIsKept()
    {
        QSemaphore release;
        auto freed = qScopeGuard([&release] { release.release(); });
        const FileWorkers::Job<int> slow = FileWorkers::start<int>(QString(), [&release] {
            release.acquire();
            return 1;
        });
        const FileWorkers::Job<int> quick = FileWorkers::start<int>(QString(), [] { return 2; });
        QTRY_VERIFY_WITH_TIMEOUT(quick.isFinished(), 30000);
        std::optional<std::optional<int>> first;
        std::optional<std::optional<int>> second;
        auto awaiting = [&first, &second](FileWorkers::Job<int> a, FileWorkers::Job<int> b) -> QCoro::Task<> {
            first = co_await FileWorkers::await(a, 100ms);
            second = co_await FileWorkers::await(b, b.left(100ms));
        };
        awaiting(slow, quick);
        QTRY_VERIFY_WITH_TIMEOUT(second.has_value(), 30000);
        QCOMPARE(*first, std::optional<int>());
        QCOMPARE(*second, std::optional<int>(2));
        release.release();
        freed.dismiss();
        QTRY_VERIFY_WITH_TIMEOUT(slow.isFinished(), 30000);
    }

    // The idiom's guard: an object gone while its work was under way is not
    // touched by the answer.
    void nothingIsTouchedOnceTheAwaiterIsGone()
    {
        QSemaphore release;
        bool touched = false;
        const FileWorkers::Job<int> job = FileWorkers::start<int>(QString(), [&release] {
            release.acquire();
            return 1;
        });
        auto awaiting = [&touched](QObject *owner, FileWorkers::Job<int> job) -> QCoro::Task<> {
            const QPointer<QObject> alive(owner);
            co_await FileWorkers::await(job, 30000ms);
            if (alive)
                touched = true;
        };
        {
            QObject owner;
            awaiting(&owner, job);
        }
        release.release();
        QTRY_VERIFY_WITH_TIMEOUT(job.isFinished(), 30000);
        QTest::qWait(50);
        QVERIFY(!touched);
    }

    // Asking about a path whose look-up still hangs joins it: a stalled share
    // takes one worker, not one per question.
    void lookUpsOfOnePathAreShared()
    {
        const QString reason = velmora::test::StallingFileSystem::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        velmora::test::StallingFileSystem share;
        QVERIFY2(share.mount(5000ms), qPrintable(share.why()));
        const QString path = share.path(QStringLiteral("docs/letter.txt"));
        const FileWorkers::Job<FileStatus> first = FileWorkers::status(path);
        const FileWorkers::Job<FileStatus> second = FileWorkers::status(path);
        QVERIFY(first == second);
        QTest::qWait(50);
        QVERIFY(!first.isFinished());

        // A coroutine's wait ends at its deadline, while the share still
        // stalls...
        std::optional<std::optional<FileStatus>> awaited;
        bool shareAnsweredFirst = true;
        auto waiting = [](FileWorkers::Job<FileStatus> job, std::optional<std::optional<FileStatus>> *out,
                          bool *answeredFirst) -> QCoro::Task<> {
            QCoro::Task<std::optional<FileStatus>> task = FileWorkers::await(job, 200ms);
            *out = co_await task;
            *answeredFirst = job.isFinished();
        };
        waiting(first, &awaited, &shareAnsweredFirst);
        QTRY_VERIFY_WITH_TIMEOUT(awaited.has_value(), 10000);
        QVERIFY(!awaited->has_value());
        QVERIFY(!shareAnsweredFirst);

        // ... and the look-up itself still ends with the right answer.
        QTRY_VERIFY_WITH_TIMEOUT(first.isFinished(), 30000);
        QCOMPARE(first.future.result().type, FileStatus::Type::Regular);
        QVERIFY(FileWorkers::status(path) != first);
    }

    // Work waits in the queue of the mount that holds its path, as the
    // mount table names it; each volume GVfs shows below its one FUSE
    // mount has a queue of its own.
    void workIsQueuedByItsFileSystem_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fileSystem");
        QTest::newRow("root") << QStringLiteral("/etc/hosts") << QStringLiteral("/");
        QTest::newRow("home") << QStringLiteral("/home/ann/notes.txt") << QStringLiteral("/home");
        QTest::newRow("the mount point") << QStringLiteral("/home") << QStringLiteral("/home");
        QTest::newRow("beside a mount") << QStringLiteral("/homework/a") << QStringLiteral("/");
        QTest::newRow("share") << QStringLiteral("/mnt/nas/docs/a.txt") << QStringLiteral("/mnt/nas");
        QTest::newRow("dots") << QStringLiteral("/mnt/nas/../nas2/a") << QStringLiteral("/");
        QTest::newRow("gvfs volume") << QStringLiteral("/run/user/1000/gvfs/smb-share:server=nas,share=media/a.mkv")
                                     << QStringLiteral("/run/user/1000/gvfs/smb-share:server=nas,share=media");
        QTest::newRow("another gvfs volume") << QStringLiteral("/run/user/1000/gvfs/sftp:host=box/home/a")
                                             << QStringLiteral("/run/user/1000/gvfs/sftp:host=box");
        QTest::newRow("gvfs itself") << QStringLiteral("/run/user/1000/gvfs") << QStringLiteral("/run/user/1000/gvfs");
        QTest::newRow("relative") << QStringLiteral("docs/a.txt") << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void workIsQueuedByItsFileSystem()
    {
        QFETCH(QString, path);
        QFETCH(QString, fileSystem);
        const QList<MountEntry> mounts = MountTable::parse(
            "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
            "22 21 8:2 / /home rw - ext4 /dev/sda2 rw\n"
            "23 21 0:40 / /mnt/nas rw - cifs //nas/docs rw\n"
            "24 21 0:41 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n");
        QCOMPARE(FileWorkers::fileSystemOf(path, mounts), fileSystem);
    }

    // Look-ups on a share that never answers, then one of a local file: the
    // local one is answered however many hang before it, and the share
    // holds a bounded number of workers, not one per question.
    void aLocalFileNeverWaitsBehindAStalledShare_data()
    {
        QTest::addColumn<int>("stalled");
        QTest::newRow("15 stalled") << 15;
        QTest::newRow("16 stalled") << 16;
        QTest::newRow("40 stalled") << 40;
    }

    void aLocalFileNeverWaitsBehindAStalledShare()
    {
        QFETCH(int, stalled);
        const QString reason = velmora::test::StallingFileSystem::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        velmora::test::StallingFileSystem share;
        QVERIFY2(share.mount(-1ms, QStringLiteral("never-%1").arg(stalled)), qPrintable(share.why()));
        QList<FileWorkers::Job<FileStatus>> hanging;
        velmora::test::Watchdog asking(kAskingBound, [&share] { share.release(); });
        for (int i = 0; i < stalled; ++i)
            hanging.append(FileWorkers::status(share.path(QStringLiteral("docs/letter-%1.txt").arg(i))));
        QVERIFY2(!asking.end(), kEnteredTheShare);
        // Every worker the share gets is in its look-up before the local one is asked.
        QTRY_VERIFY_WITH_TIMEOUT(FileWorkers::pool()->activeThreadCount() >= std::min(stalled, FileWorkers::perFileSystem),
                                 30000);
        const QString local = makeFile(QStringLiteral("local-%1.txt").arg(stalled), "here");
        const FileWorkers::Job<FileStatus> answer = FileWorkers::status(local);
        QTRY_VERIFY_WITH_TIMEOUT(answer.isFinished(), 30000);
        QCOMPARE(answer.future.result().type, FileStatus::Type::Regular);
        for (const auto &job : std::as_const(hanging))
            QVERIFY(!job.isFinished());
        // The local worker is back in the pool a moment after its answer.
        QTRY_VERIFY2_WITH_TIMEOUT(FileWorkers::pool()->activeThreadCount() <= FileWorkers::perFileSystem,
                                  qPrintable(QString::number(FileWorkers::pool()->activeThreadCount())), 30000);

        // Once the share is gone, what waited for it is answered too.
        share.unmount();
        for (const auto &job : std::as_const(hanging))
            QTRY_VERIFY_WITH_TIMEOUT(job.isFinished(), 30000);
    }

    // The queue is that of the file system a look-up really enters: links
    // on local disks are followed, each read where it lies; nothing below a
    // share's mount is read, not even a link there.
    void linksAreFollowedOnLocalDisksOnly_data()
    {
        QTest::addColumn<QString>("path");     // below the test's folder
        QTest::addColumn<QString>("resolved"); // below the test's folder
        QTest::addColumn<QString>("fileSystem"); // below the test's folder; "/" as it stands
        QTest::addColumn<bool>("local");
        QTest::newRow("no link") << "home/plain/a.txt" << "home/plain/a.txt" << "/" << true;
        QTest::newRow("a link into a share") << "home/nas/docs/a.txt" << "share/docs/a.txt" << "share" << false;
        QTest::newRow("a relative link") << "home/rel/a.txt" << "share/docs/a.txt" << "share" << false;
        QTest::newRow("a link to a link") << "home/chain/a.txt" << "share/a.txt" << "share" << false;
        QTest::newRow("the link itself") << "home/nas" << "share" << "share" << false;
        QTest::newRow("a link within the share is not read")
            << "share/inside/x" << "share/inside/x" << "share" << false;
        QTest::newRow("a link to a local folder") << "home/local/a.txt" << "home/plain/a.txt" << "/" << true;
        QTest::newRow("dots after a link") << "home/nas/../home/plain/a" << "home/plain/a" << "/" << true;
        QTest::newRow("a gvfs volume")
            << "home/media/a.mkv" << "gvfs/smb-share:server=nas,share=media/a.mkv"
            << "gvfs/smb-share:server=nas,share=media" << false;
        QTest::newRow("a loop of links ends") << "home/loop1/a" << QString() << "/" << true;
    }

    void linksAreFollowedOnLocalDisksOnly()
    {
        QFETCH(QString, path);
        QFETCH(QString, resolved);
        QFETCH(QString, fileSystem);
        QFETCH(bool, local);
        const QString made = TestHome::path() + QStringLiteral("/links");
        QDir().mkpath(made);
        // The mount table's paths hold no link.
        const QString base = QDir(made).canonicalPath();
        const auto at = [&base](const QString &relative) { return base + QLatin1Char('/') + relative; };
        for (const QString &folder : {QStringLiteral("home/plain"), QStringLiteral("share/docs"), QStringLiteral("gvfs")})
            QDir().mkpath(at(folder));
        const QList<std::pair<QString, QString>> links{
            {QStringLiteral("home/nas"), at(QStringLiteral("share"))},
            {QStringLiteral("home/rel"), QStringLiteral("../share/docs")},
            {QStringLiteral("home/chain"), QStringLiteral("nas")},
            {QStringLiteral("home/local"), QStringLiteral("plain")},
            {QStringLiteral("home/media"), at(QStringLiteral("gvfs/smb-share:server=nas,share=media"))},
            {QStringLiteral("home/loop1"), QStringLiteral("loop2")},
            {QStringLiteral("home/loop2"), QStringLiteral("loop1")},
            {QStringLiteral("share/inside"), QStringLiteral("/etc")},
        };
        for (const auto &[link, target] : links) {
            if (!QFileInfo(at(link)).isSymLink())
                QVERIFY(QFile::link(target, at(link)));
        }
        const QList<MountEntry> mounts = MountTable::parse(
            "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
            + QFile::encodeName(QStringLiteral("22 21 0:40 / %1 rw - cifs //nas/docs rw\n").arg(at(QStringLiteral("share"))))
            + QFile::encodeName(QStringLiteral("23 21 0:41 / %1 rw - fuse.gvfsd-fuse gvfsd-fuse rw\n").arg(at(QStringLiteral("gvfs")))));
        QCOMPARE(mounts.size(), 3);

        const QString answer = FileWorkers::resolvedPath(at(path), mounts);
        if (!resolved.isEmpty())
            QCOMPARE(answer, at(resolved));
        const FileWorkers::Place place = FileWorkers::placeOf(at(path), mounts);
        QCOMPARE(place.fileSystem, fileSystem == QLatin1String("/") ? fileSystem : at(fileSystem));
        QCOMPARE(place.local, local);
    }

    // Look-ups that never end on shares reached through links in the home,
    // or on eight shares at once with eight each (every worker shares get):
    // a local file is still answered, and so is a write of Velmora's own
    // files.
    void localWorkNeverWaitsBehindStalledShares_data()
    {
        QTest::addColumn<int>("shares");
        QTest::addColumn<int>("each");
        QTest::addColumn<bool>("throughALink");
        QTest::newRow("7 through a link") << 1 << 7 << true;
        QTest::newRow("8 through a link") << 1 << 8 << true;
        QTest::newRow("20 through a link") << 1 << 20 << true;
        QTest::newRow("8 shares of 8") << 8 << 8 << false;
        QTest::newRow("8 shares of 8 through links") << 8 << 8 << true;
    }

    void localWorkNeverWaitsBehindStalledShares()
    {
        QFETCH(int, shares);
        QFETCH(int, each);
        QFETCH(bool, throughALink);
        const QString reason = velmora::test::StallingFileSystem::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        const QString name = QStringLiteral("%1x%2-%3").arg(shares).arg(each).arg(throughALink);
        std::vector<std::unique_ptr<velmora::test::StallingFileSystem>> mounted;
        QList<FileWorkers::Job<FileStatus>> hanging;
        for (int s = 0; s < shares; ++s) {
            auto share = std::make_unique<velmora::test::StallingFileSystem>();
            QVERIFY2(share->mount(-1ms, QStringLiteral("wait-%1-%2").arg(name).arg(s)), qPrintable(share->why()));
            QString root = share->mountPoint();
            velmora::test::Watchdog asking(kAskingBound, [stalling = share.get()] { stalling->release(); });
            QString place;
            if (throughALink) {
                root = makePath(QStringLiteral("nas-%1-%2").arg(name).arg(s));
                QVERIFY(QFile::link(share->mountPoint(), root));
                place = FileWorkers::placeOf(root + QStringLiteral("/docs/a.txt")).fileSystem;
            }
            for (int i = 0; i < each; ++i)
                hanging.append(FileWorkers::status(root + QStringLiteral("/docs/letter-%1.txt").arg(i)));
            QVERIFY2(!asking.end(), kEnteredTheShare);
            if (throughALink)
                QCOMPARE(place, share->mountPoint());
            mounted.push_back(std::move(share));
        }
        // The shares' workers are in their look-ups.
        const int stuck = shares * std::min(each, FileWorkers::perFileSystem);
        QTRY_VERIFY_WITH_TIMEOUT(FileWorkers::pool()->activeThreadCount() >= std::min(stuck, FileWorkers::maxThreads),
                                 30000);

        const QString local = makeFile(QStringLiteral("local-%1.txt").arg(name), "here");
        const FileWorkers::Job<FileStatus> answer = FileWorkers::status(local);
        QTRY_VERIFY2_WITH_TIMEOUT(answer.isFinished(), "a local look-up waits behind the stalled shares", 10000);
        QCOMPARE(answer.future.result().type, FileStatus::Type::Regular);
        const FileWorkers::Job<int> own = FileWorkers::startOnOwnFiles<int>([] { return 7; });
        QTRY_VERIFY2_WITH_TIMEOUT(own.isFinished(), "work on Velmora's own files waits behind the stalled shares", 10000);
        for (const auto &job : std::as_const(hanging))
            QVERIFY(!job.isFinished());

        // Once the shares are gone, what waited for them is answered too.
        mounted.clear();
        for (const auto &job : std::as_const(hanging))
            QTRY_VERIFY_WITH_TIMEOUT(job.isFinished(), 30000);
    }
};

VELMORA_TEST_GUILESS_MAIN(TestFileProbe)
#include "tst_fileprobe.moc"
