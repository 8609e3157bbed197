/*
 * Exercises AppImage, which supplies the picture and tooltip of a login item, and the
 * FaviconService behind it, using real files, hand-written mount tables, a loopback HTTP server
 * and file systems that stall. The asynchronous tests share one path: icon() hands back a picture
 * at once, a look-up goes on behind it, iconChanged reports the outcome, and a further icon() call
 * reads it. What the AppImage objects share is passed in by pointer: an icon cache, a settings
 * store holding the favicon service address, and the favicon service. Stock symbols are told apart
 * by cacheKey(), fetched or file-based pictures by the colour of a pixel.
 */
#include "EditorTestSupport.h"
#include <core/Settings.h>
#include <support/FifoFile.h>
#include <support/Heartbeat.h>
#include "LoopbackHttpServer.h"
#include <support/StallingFileSystem.h>
#include <support/StoreLogCapture.h>

#include <support/TestHome.h>
#include <core/IconCache.h>
#include <editor/AppImage.h>
#include <editor/DetailView.h>
#include <editor/ItemListModel.h>
#include <editor/FaviconService.h>
#include <platform/FileWorkers.h>
#include <platform/UserDefaults.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Encodes a 16 by 16 square of a single colour in memory. As the colour is uniform, one sampled
// pixel is enough to tell later which picture reached a row.
QByteArray png(QColor colour)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    // The buffer writes through its pointer into bytes, so whatever save() produces is already in
    // the array that is returned.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Sets only the three fields the look-ups here depend on; the rest keep LoginItem's defaults. The
// name matters where a test reads the log, because the messages quote it: an item named Gone gives
// "No image found for Gone".
LoginItem item(LoginItemKind kind, const QString &path, const QString &name = QStringLiteral("Item"))
{
    LoginItem result;
    result.kind = kind;
    result.path = path;
    result.name = name;
    return result;
}

// Samples the middle of the 16 by 16 rendering. pixel() includes alpha and QColor::rgb() reports
// full opacity, so comparing the two also demands an opaque pixel. QIcon may return a smaller
// pixmap than asked for, so the icon needs at least 9 by 9 pixels for (8, 8) to exist.
QRgb centre(const QIcon &icon)
{
    return icon.pixmap(16, 16).toImage().pixel(8, 8);
}

} // namespace

// Qt Test runs every private slot of one instance, with init() before each test and before each
// data row. Members that init() does not replace therefore carry over from test to test.
class TestAppImage : public QObject
{
    Q_OBJECT

private:
    // Both pointers are handed raw to the AppImage objects, which are locals of the tests and so
    // are gone before init() replaces what they point to.
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<FaviconService> m_favicons;
    // Not renewed by init(): an icon stored by one test is still there in the next. Tests that
    // expect a look-up must use a path no earlier test has cached.
    IconCache m_cache;

private Q_SLOTS:
    void init()
    {
        // The counter gives each run a settings file of its own (icons-1.conf, icons-2.conf and so
        // on), so a service address stored by one test is not read by the next.
        static int n = 0;
        m_defaults = std::make_unique<UserDefaults>(velmora::test::TestHome::path() + QStringLiteral("/icons-%1.conf").arg(++n));
        // A new service also drops the retry pause and network state that an earlier test may have
        // set on the old one.
        m_favicons = std::make_unique<FaviconService>();
    }

    // Asks for two items with the same path before the event loop has run, so the second request
    // arrives while the first is still unanswered. Each item must get its own iconChanged.
    void fileIconsArriveLaterAndAreCached()
    {
        const QString path = velmora::test::TestHome::writeFile(QStringLiteral("files/a.pdf"), "%PDF-1.4\n");
        AppImage images(&m_cache, m_defaults.get(), m_favicons.get());
        QSignalSpy changed(&images, &AppImage::iconChanged);
        const LoginItem first = item(LoginItemKind::Document, path);
        const LoginItem second = item(LoginItemKind::Document, path);
        const QIcon placeholder = images.icon(first);
        QVERIFY(!placeholder.isNull());
        images.icon(second);
        // wait() returns at the first signal; the retrying comparison after it leaves time for the
        // second one.
        QVERIFY(changed.wait(5000));
        QTRY_COMPARE(changed.size(), 2); // both rows hear of it, from one look-up
        QVERIFY(m_cache.lookup(path).has_value());
        QVERIFY(!images.icon(first).isNull());
        QVERIFY(images.toolTip(first).isEmpty());
        // Here the wait is meant to run out: reading an icon that is already cached must not
        // announce another change.
        QVERIFY(!changed.wait(100));
    }

    // The desktop entry names a red PNG by absolute path, so a red centre pixel shows that Icon=
    // was followed and that a generic application picture was not used instead.
    void applicationIconsComeFromTheirEntry()
    {
        const QString iconFile = velmora::test::TestHome::writeFile(QStringLiteral("icons/app.png"), png(Qt::red));
        const QString entry = velmora::test::TestHome::writeFile(QStringLiteral(".local/share/applications/org.example.Red.desktop"),
                                        "[Desktop Entry]\nType=Application\nName=Red\nExec=true\nIcon=" + iconFile.toUtf8() + "\n");
        AppImage images(&m_cache, m_defaults.get(), m_favicons.get());
        QSignalSpy changed(&images, &AppImage::iconChanged);
        LoginItem app = item(LoginItemKind::Application, entry, QStringLiteral("Red"));
        images.icon(app);
        QVERIFY(changed.wait(5000));
        QCOMPARE(centre(images.icon(app)), QColor(Qt::red).rgb());
    }

    void missingFilesShowACrossAndLogOnce()
    {
        // Made before the first look-up, so that its log message is captured too.
        StoreLogCapture capture;
        AppImage images(&m_cache, m_defaults.get(), m_favicons.get());
        QSignalSpy changed(&images, &AppImage::iconChanged);
        const LoginItem gone = item(LoginItemKind::Application, QStringLiteral("/no/such/app.desktop"), QStringLiteral("Gone"));
        images.icon(gone);
        QVERIFY(changed.wait(5000));
        // Equal cache keys mean the same icon, not merely a similar one. This works only as long
        // as missingIcon() hands out one shared QIcon; building a new one on each call would break
        // the comparison.
        QCOMPARE(images.icon(gone).cacheKey(), AppImage::missingIcon().cacheKey());
        QCOMPARE(images.toolTip(gone), QStringLiteral("This item is not available on this computer."));
        for (int i = 0; i < 5; ++i)
            images.icon(gone); // rows painted again
        // Gives any look-up started by the repeated paints time to log before the messages are
        // counted.
        QTest::qWait(50);
        QCOMPARE(capture.messages().count(QStringLiteral("No image found for Gone")), 1);
        // A miss must stay out of the shared cache, where other views would take the cross for the
        // file's own icon.
        QVERIFY(!m_cache.lookup(gone.path).has_value());
    }

    // A program removed after its icon was cached shows the cross and "not
    // available" once its file is looked for again (off the GUI thread).
    void aFileRemovedAfterItsIconWasCachedShowsTheCross()
    {
        StoreLogCapture capture;
        const QString path = velmora::test::TestHome::writeFile(QStringLiteral("programs/removed.sh"), "#!/bin/sh\n");
        AppImage images(&m_cache, m_defaults.get(), m_favicons.get());
        // Short enough for the next check to fall due well within the five seconds a QTRY macro
        // waits by default.
        images.setRecheckInterval(200);
        QSignalSpy changed(&images, &AppImage::iconChanged);
        const LoginItem program = item(LoginItemKind::Script, path, QStringLiteral("Removed"));
        images.icon(program);
        QVERIFY(changed.wait(5000));
        const QIcon cached = images.icon(program);
        QVERIFY(m_cache.lookup(path).has_value());
        // The row shows the very icon held in the cache, which gives the later comparisons a key
        // to tell it from the cross.
        QCOMPARE(cached.cacheKey(), m_cache.lookup(path)->cacheKey());
        QVERIFY(images.toolTip(program).isEmpty());

        // The cache entry outlives the file. Only a new look at the path can reveal the removal,
        // and that look is prompted by the repeated icon() calls of the retrying comparison below.
        QVERIFY(QFile::remove(path));
        // Rows painted again show the cross once the file was looked for.
        QTRY_COMPARE(images.icon(program).cacheKey(), AppImage::missingIcon().cacheKey());
        QCOMPARE(images.toolTip(program), QStringLiteral("This item is not available on this computer."));
        QCOMPARE(capture.messages().count(QStringLiteral("No image found for Removed")), 1);
        QVERIFY(!changed.isEmpty());

        // A view that finds the icon cached by another looks for the file too.
        AppImage other(&m_cache, m_defaults.get(), m_favicons.get());
        // This object has checked nothing yet, so its first answer is the cached icon, although
        // the first object already shows the cross. That first use also starts a check, which is
        // why no shorter recheck interval is set here.
        QSignalSpy otherChanged(&other, &AppImage::iconChanged);
        QCOMPARE(other.icon(program).cacheKey(), cached.cacheKey());
        QVERIFY(otherChanged.wait(5000));
        QCOMPARE(other.icon(program).cacheKey(), AppImage::missingIcon().cacheKey());

        // Put back, it gets its icon again.
        velmora::test::TestHome::writeFile(QStringLiteral("programs/removed.sh"), "#!/bin/sh\n");
        // The first object is asked because it has the short interval: an item found missing is
        // checked again as well, so the cross is not final.
        QTRY_VERIFY(images.icon(program).cacheKey() != AppImage::missingIcon().cacheKey());
        QVERIFY(images.toolTip(program).isEmpty());
    }

    // A cached icon whose file is still there is shown as it is: checking
    // it again changes nothing and tells no row.
    void aCachedIconIsCheckedQuietly()
    {
        const QString path = velmora::test::TestHome::writeFile(QStringLiteral("programs/kept.sh"), "#!/bin/sh\n");
        AppImage images(&m_cache, m_defaults.get(), m_favicons.get());
        // Shorter than the 60 ms between the paints below, so a check is due at each of the five
        // paints.
        images.setRecheckInterval(50);
        QSignalSpy changed(&images, &AppImage::iconChanged);
        const LoginItem program = item(LoginItemKind::Script, path);
        images.icon(program);
        QVERIFY(changed.wait(5000));
        // Drops the signal of the first look-up; from here on, any entry in the spy is a failure.
        changed.clear();
        for (int i = 0; i < 5; ++i) {
            QTest::qWait(60);
            QVERIFY(images.icon(program).cacheKey() != AppImage::missingIcon().cacheKey());
        }
        // Lets a check started by the last paint finish before the spy is judged.
        QTest::qWait(200);
        QVERIFY(changed.isEmpty());
    }

    // Covers both halves of the volume path: matching a share's URL against the mount table, then
    // taking the icon of the folder where it is mounted.
    void volumesShowTheirMountPoint()
    {
        const QString share = velmora::test::TestHome::path() + QStringLiteral("/mnt/Media");
        QDir().mkpath(share);
        // Written in the kernel's mountinfo format: the fifth field is the mount point, and after
        // the lone dash come the file system type and the source. The source here carries a user
        // name that the URLs below lack, so matching must ignore it.
        const QString table = velmora::test::TestHome::writeFile(QStringLiteral("mountinfo-volumes"),
                                        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n40 22 0:50 / " + share.toUtf8()
                                            + " rw - cifs //ann@nas/Media rw\n");
        AppImage images(&m_cache, m_defaults.get(), m_favicons.get());
        images.setMountInfoPath(table);
        // Host case and a trailing slash make no difference to the match. An unlisted share and a
        // plain path both give an empty string, not an error.
        QCOMPARE(images.mountPointFor(QStringLiteral("smb://nas/Media")), share);
        QCOMPARE(images.mountPointFor(QStringLiteral("smb://NAS/Media/")), share);
        QVERIFY(images.mountPointFor(QStringLiteral("smb://nas/Other")).isEmpty());
        QVERIFY(images.mountPointFor(QStringLiteral("/Volumes/Media")).isEmpty());

        QSignalSpy changed(&images, &AppImage::iconChanged);
        const LoginItem mounted = item(LoginItemKind::Volume, QStringLiteral("smb://nas/Media"));
        // The mount point is found by a worker (GVfs's listing can stall),
        // then the folder's icon: two changes.
        QCOMPARE(images.icon(mounted).cacheKey(), AppImage::volumeIcon().cacheKey());
        QVERIFY(changed.wait(5000));
        // The first change only says that the mount point is known. This call starts the look-up
        // of the folder's icon, and without it the second signal would not come.
        images.icon(mounted);
        QVERIFY(changed.wait(5000));
        // The cache key is the local mount point, not the smb URL.
        QVERIFY(m_cache.lookup(share).has_value());

        // A valid share that is not mounted keeps the ordinary volume symbol even after a look-up
        // has had time to run, while a path that names no share gets the unknown one. Not being
        // mounted does not count as missing, so the tooltip stays empty.
        const LoginItem unmounted = item(LoginItemKind::Volume, QStringLiteral("smb://nas/Other"));
        QCOMPARE(images.icon(unmounted).cacheKey(), AppImage::volumeIcon().cacheKey());
        QTest::qWait(100);
        QCOMPARE(images.icon(unmounted).cacheKey(), AppImage::volumeIcon().cacheKey());
        const LoginItem empty = item(LoginItemKind::Volume, QStringLiteral("@@"));
        QCOMPARE(images.icon(empty).cacheKey(), AppImage::unknownVolumeIcon().cacheKey());
        QVERIFY(images.toolTip(unmounted).isEmpty());
    }

    // A table that names a GVfs mount whose share does not answer: the
    // volume rows keep the volume image, the window never waits, and the
    // share's listing is not asked for again while it hangs.
    void aDeadGvfsShareNeverHoldsTheWindow()
    {
        // The stalling file system cannot be set up everywhere; where it cannot, the test is
        // skipped with the reason given.
        const QString reason = velmora::test::StallingFileSystem::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        velmora::test::StallingFileSystem gvfs;
        QVERIFY2(gvfs.mountAsGvfs(std::chrono::milliseconds(60000)), qPrintable(gvfs.why()));
        // The type fuse.gvfsd-fuse marks the mount as one whose shares must be found by listing
        // its folder, and that listing is what stalls.
        const QString table = velmora::test::TestHome::writeFile(QStringLiteral("mountinfo-dead-gvfs"),
                                        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n70 22 0:60 / " + gvfs.mountPoint().toUtf8()
                                            + " rw,nosuid,nodev - fuse.gvfsd-fuse gvfsd-fuse rw\n");
        AppImage images(&m_cache, m_defaults.get(), m_favicons.get());
        images.setMountInfoPath(table);
        QSignalSpy changed(&images, &AppImage::iconChanged);
        const LoginItem dead = item(LoginItemKind::Volume, QStringLiteral("smb://nas/dead"));
        // Records the longest gap between its beats, so a single blocking call shows up even if
        // all the other paints were quick.
        velmora::test::Heartbeat heartbeat;
        heartbeat.start();
        QElapsedTimer clock;
        clock.start();
        // Runs 1.5 seconds past the worker's deadline, so the paints cover the time before the
        // look-up is given up, that moment, and the time after it, when a repeat could wrongly
        // start.
        while (clock.elapsed() < FileWorkers::answerDeadline.count() + 1500) {
            QCOMPARE(images.icon(dead).cacheKey(), AppImage::volumeIcon().cacheKey());
            QTest::qWait(100);
        }
        heartbeat.stop();
        QVERIFY2(heartbeat.longestGap() < velmora::test::kTolerableGuiBlockMs, qPrintable(QString::number(heartbeat.longestGap())));
        // Giving up is not news for the row: the picture is the same as before, so no change is
        // announced.
        QCOMPARE(changed.size(), 0);
        // One worker in the dead share, not one per paint.
        QTRY_COMPARE_WITH_TIMEOUT(FileWorkers::pool()->activeThreadCount(), 1, 10000);
    }

    // Each row pairs a link with the host that may be sent to the favicon service. An empty host
    // covers both links that have none to offer and hosts that must stay private.
    void faviconRequests_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("host"); // "": nothing is requested

        // The host is lower-cased, and the path and query are dropped.
        QTest::newRow("host") << QStringLiteral("https://Example.org/page?x=1") << QStringLiteral("example.org");
        QTest::newRow("not a url") << QStringLiteral("not a link") << QString();
        QTest::newRow("file url") << QStringLiteral("file:///etc/passwd") << QString();
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << QString();
        QTest::newRow("public address") << QStringLiteral("http://93.184.216.34/") << QStringLiteral("93.184.216.34");
        // The private block covers second numbers 16 to 31, so 32 is the first one outside it and
        // must still be requested.
        QTest::newRow("next to a private range") << QStringLiteral("http://172.32.0.1/") << QStringLiteral("172.32.0.1");
        // The root's dot is kept in the result, though it is ignored when deciding whether the
        // host is private.
        QTest::newRow("trailing dot") << QStringLiteral("https://example.org./") << QStringLiteral("example.org.");
        // Hosts that only mean something inside a network are never sent.
        QTest::newRow("private 192.168") << QStringLiteral("http://192.168.1.10/admin") << QString();
        QTest::newRow("private 10") << QStringLiteral("https://10.20.30.40/") << QString();
        QTest::newRow("private 172.16") << QStringLiteral("http://172.16.5.4:8080/") << QString();
        QTest::newRow("shared 100.64") << QStringLiteral("http://100.64.0.1/") << QString();
        QTest::newRow("loopback") << QStringLiteral("http://127.0.0.1:631/") << QString();
        QTest::newRow("loopback, short form") << QStringLiteral("http://127.1/") << QString();
        // An IPv4 address can be written as one number: 127 * 16777216 + 1 = 2130706433, which is
        // the loopback address again.
        QTest::newRow("loopback as a number") << QStringLiteral("http://2130706433/") << QString();
        QTest::newRow("link-local") << QStringLiteral("http://169.254.1.1/") << QString();
        QTest::newRow("unspecified") << QStringLiteral("http://0.0.0.0/") << QString();
        QTest::newRow("ipv6 loopback") << QStringLiteral("http://[::1]/") << QString();
        QTest::newRow("ipv6 link-local") << QStringLiteral("http://[fe80::1]/") << QString();
        QTest::newRow("ipv6 unique local") << QStringLiteral("http://[fd12:3456::1]/") << QString();
        // An IPv4 address mapped into IPv6 is judged by the IPv4 part, here one from a private
        // block.
        QTest::newRow("ipv4 in ipv6") << QStringLiteral("http://[::ffff:10.0.0.1]/") << QString();
        QTest::newRow("single label") << QStringLiteral("http://nas/") << QString();
        QTest::newRow("single label, dot") << QStringLiteral("http://intranet./") << QString();
        QTest::newRow("localhost") << QStringLiteral("http://localhost:8080/") << QString();
        QTest::newRow(".local") << QStringLiteral("http://printer.local/") << QString();
        QTest::newRow(".lan") << QStringLiteral("http://Router.LAN/") << QString();
        QTest::newRow(".internal") << QStringLiteral("https://wiki.corp.internal/page") << QString();
        QTest::newRow(".home.arpa") << QStringLiteral("http://box.home.arpa/") << QString();
        QTest::newRow(".local, dot") << QStringLiteral("http://printer.local./") << QString();
        // The whole of 172.16.0.0/12, and its neighbours outside.
        QTest::newRow("private 172.17") << QStringLiteral("http://172.17.0.2/") << QString();
        QTest::newRow("private 172.31") << QStringLiteral("http://172.31.255.254/") << QString();
        QTest::newRow("below 172.16") << QStringLiteral("http://172.15.255.1/") << QStringLiteral("172.15.255.1");
        // An address with the root's dot is the same address.
        QTest::newRow("private 10, dot") << QStringLiteral("http://10.0.0.1./") << QString();
        QTest::newRow("loopback, dot") << QStringLiteral("http://127.0.0.1./") << QString();
        QTest::newRow("localhost, dot") << QStringLiteral("http://localhost./") << QString();
        QTest::newRow("public address, dot") << QStringLiteral("http://93.184.216.34./") << QStringLiteral("93.184.216.34.");
        // 6to4 reaches the IPv4 host it wraps.
        QTest::newRow("6to4 of 10.0.0.1") << QStringLiteral("http://[2002:a00:1::1]/") << QString();
        // The two groups after 2002 hold the IPv4 address in hexadecimal: c0a8 is 192 and 168,
        // 0101 is 1 and 1.
        QTest::newRow("6to4 of 192.168.1.1") << QStringLiteral("http://[2002:c0a8:101::]/") << QString();
        QTest::newRow("6to4 of 127.0.0.1") << QStringLiteral("http://[2002:7f00:1::1]/") << QString();
        // 5db8:d822 reads as 93, 184, 216 and 34, the public address used above, so this one is
        // let through. The result has no square brackets.
        QTest::newRow("6to4 of a public address") << QStringLiteral("http://[2002:5db8:d822::1]/")
                                                  << QStringLiteral("2002:5db8:d822::1");
        QTest::newRow("public ipv6") << QStringLiteral("http://[2a00:1450:4001::1]/") << QStringLiteral("2a00:1450:4001::1");
        // Names reserved for tests, examples and other name systems.
        QTest::newRow(".test") << QStringLiteral("http://app.test/") << QString();
        QTest::newRow(".example") << QStringLiteral("https://www.Example/") << QString();
        QTest::newRow(".example, dot") << QStringLiteral("https://shop.example./") << QString();
        QTest::newRow(".invalid") << QStringLiteral("https://nowhere.invalid/") << QString();
        QTest::newRow(".alt") << QStringLiteral("http://site.alt/") << QString();
        // Reserved endings are compared as whole labels: "contest" ends in the letters "test" but
        // is not the label "test".
        QTest::newRow("a domain ending in test") << QStringLiteral("https://my.contest/") << QStringLiteral("my.contest");
    }

    // hostOf() is called without a service object and nothing is sent, so the table can name real
    // addresses.
    void faviconRequests()
    {
        QFETCH(QString, link);
        QFETCH(QString, host);
        QCOMPARE(FaviconService::hostOf(link), host);
    }

    // Asks for several private links and then a public one. The public request shows that the
    // server can be reached, so the absence of the others is not simply a broken set-up.
    void intranetHostsAreNeverSent()
    {
        LoopbackHttpServer server;
        server.answer(QStringLiteral("/s2/favicons"), {200, "image/png", png(Qt::blue)});
        // Storing the server's address in the settings sends the favicon requests to the loopback
        // server. The other favicon tests that use a server do the same.
        m_defaults->setValue(QString(Settings::faviconServiceAddress.key), server.url(QString()).toString());
        AppImage images(&m_cache, m_defaults.get(), m_favicons.get());
        for (const QString &link : {QStringLiteral("http://nas/"), QStringLiteral("http://192.168.0.1/"),
                                    QStringLiteral("https://files.lan/"), QStringLiteral("http://[fd00::2]/")}) {
            // The link symbol comes from the very first call, not the loading one: a refused host
            // is settled at once, with nothing to wait for.
            QCOMPARE(images.icon(item(LoginItemKind::Url, link)).cacheKey(), AppImage::linkIcon().cacheKey());
        }
        images.icon(item(LoginItemKind::Url, QStringLiteral("https://public.example.org/")));
        QTRY_COMPARE(server.requests.size(), 1);
        // Leaves time for a late request from one of the private links to turn up.
        QTest::qWait(100);
        // Comparing the whole list checks the count and the content together: one request,
        // carrying the host without the link's scheme or path.
        QCOMPARE(server.requests, QStringList{QStringLiteral("GET /s2/favicons?domain_url=public.example.org")});
    }

    // A failure is asked again after a pause, and as soon as the network
    // is back; the items showing it follow.
    void failedFaviconsAreAskedAgain_data()
    {
        QTest::addColumn<bool>("networkComesBack"); // else: the pause ends
        QTest::newRow("after a pause") << false;
        QTest::newRow("network back") << true;
    }
    void failedFaviconsAreAskedAgain()
    {
        QFETCH(bool, networkComesBack);
        FaviconService *service = m_favicons.get();
        // Each row leaves only one possible cause for the second request. With an hour's pause it
        // can only be the network's return; with 400 ms and the network up throughout, only the
        // end of the pause.
        service->setRetryPause(networkComesBack ? 60 * 60 * 1000 : 400);
        // Starts disconnected in the network row, so that the later call is a real change of
        // state. The first request is expected even so: being marked offline does not hold it
        // back.
        service->setNetworkConnected(!networkComesBack);
        LoopbackHttpServer server;
        server.answer(QStringLiteral("/s2/favicons"), {503, "text/plain", "offline"});
        m_defaults->setValue(QString(Settings::faviconServiceAddress.key), server.url(QString()).toString());

        AppImage images(&m_cache, m_defaults.get(), m_favicons.get());
        const LoginItem link = item(LoginItemKind::Url, QStringLiteral("https://later.example.org/"));
        // A view paints the item again whenever it hears of a change.
        connect(&images, &AppImage::iconChanged, &images, [&images, link] { images.icon(link); });
        images.icon(link);
        QTRY_COMPARE(server.requests.size(), 1);
        // After the failure the row shows the link symbol, no longer the loading one.
        QTRY_COMPARE(images.icon(link).cacheKey(), AppImage::linkIcon().cacheKey());

        // Takes the place of the 503 for the same path, so the next attempt succeeds.
        server.answer(QStringLiteral("/s2/favicons"), {200, "image/png", png(Qt::blue)});
        if (networkComesBack) {
            QTest::qWait(300);
            QCOMPARE(server.requests.size(), 1); // no pause is over
            service->setNetworkConnected(true);
        }
        QTRY_COMPARE_WITH_TIMEOUT(centre(images.icon(link)), QColor(Qt::blue).rgb(), 5000);
        // One failure and one success: the icon() calls repeated by the comparison above must not
        // add requests of their own.
        QCOMPARE(server.requests.size(), 2);
        service->setNetworkConnected(true);
    }

    // The Editor hands the network's comings and goings to the service.
    void theEditorAsksAgainWhenTheNetworkIsBack()
    {
        EditorFixture f(QStringLiteral("favicons-network"));
        LoopbackHttpServer server;
        server.answer(QStringLiteral("/s2/favicons"), {503, "text/plain", "offline"});
        f.defaults->setValue(QString(Settings::faviconServiceAddress.key), server.url(QString()).toString());
        const QUuid set = f.addSet(QStringLiteral("Links"), {makeItem(QStringLiteral("Site"), LoginItemKind::Url,
                                                                      QStringLiteral("https://back.example.org/"))});
        // Begins with both flags off, so that switching the first one on below is a change the
        // Editor has to pass on.
        f.status->setPath({false, false});
        DetailView view(f.services(), nullptr);
        // An hour, so a second request during the test cannot come from the pause running out.
        view.favicons()->setRetryPause(60 * 60 * 1000);
        view.setSetId(set);
        // As a paint of the row asks.
        const auto paint = [&view] { view.model()->index(0, ItemListModel::TitleColumn).data(Qt::DecorationRole); };
        // The view is never shown and so does not paint by itself; reading the decoration role of
        // the title cell takes its place.
        paint();
        QTRY_COMPARE(server.requests.size(), 1);
        QTest::qWait(100);
        paint();
        QCOMPARE(server.requests.size(), 1); // the failure waits for its pause

        server.answer(QStringLiteral("/s2/favicons"), {200, "image/png", png(Qt::blue)});
        f.status->setPath({true, false});
        // The comma expression paints again on each retry, since a request may only follow when a
        // row asks for its icon.
        QTRY_VERIFY((paint(), server.requests.size() == 2));
    }

    // Measures the growth of the pause through the total time until the fourth request, with a
    // server that keeps failing.
    void retryPausesGrow()
    {
        FaviconService *service = m_favicons.get();
        service->setRetryPause(300);
        LoopbackHttpServer server;
        server.answer(QStringLiteral("/s2/favicons"), {503, "text/plain", "down"});
        m_defaults->setValue(QString(Settings::faviconServiceAddress.key), server.url(QString()).toString());
        AppImage images(&m_cache, m_defaults.get(), m_favicons.get());
        const LoginItem link = item(LoginItemKind::Url, QStringLiteral("https://down.example.org/"));
        // Plays the part of a view that repaints on each change, so the item keeps asking without
        // the test's help.
        connect(&images, &AppImage::iconChanged, &images, [&images, link] { images.icon(link); });
        QElapsedTimer clock;
        clock.start();
        images.icon(link);
        // Asked at once, after 300 ms, after 600 ms more, after 1200 ms more.
        QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), 4, 30000);
        // 2100 ms in all (a coarse timer may end up to 5 % early); pauses
        // that did not grow would take 900.
        QVERIFY2(clock.elapsed() >= 1900, qPrintable(QString::number(clock.elapsed())));
        // By the same doubling the next pause would be 2400 ms, so half a second after the fourth
        // request a fifth must not have come.
        QTest::qWait(500);
        QCOMPARE(server.requests.size(), 4);
    }

    // Checks the address built for a request without sending it, so no server or settings are
    // needed.
    void faviconRequestIsEncoded()
    {
        FaviconService service;
        // The base has a path and a trailing slash: the path must be kept in front of the
        // service's own, and the slash must not be doubled.
        service.setBaseAddress(QStringLiteral("https://icons.example/base/"));
        // A host text containing & and = would add a second parameter if it were pasted in raw.
        // Encoded, it stays a single value that decodes to the same text.
        const QUrl url = service.requestUrl(QStringLiteral("a.example&domain_url=evil"));
        QCOMPARE(url.path(), QStringLiteral("/base/s2/favicons"));
        QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("domain_url"), QUrl::FullyDecoded),
                 QStringLiteral("a.example&domain_url=evil"));
        QCOMPARE(QUrlQuery(url).allQueryItemValues(QStringLiteral("domain_url")).size(), 1);

        // A base address with an unsupported scheme gives an empty URL, which callers can take as
        // nothing to request.
        service.setBaseAddress(QStringLiteral("ftp://icons.example"));
        QVERIFY(service.requestUrl(QStringLiteral("a.example")).isEmpty());
    }

    void faviconsOnePerHostCachedForTheProcess()
    {
        LoopbackHttpServer server;
        server.answer(QStringLiteral("/s2/favicons"), {200, "image/png", png(Qt::blue)});
        m_defaults->setValue(QString(Settings::faviconServiceAddress.key), server.url(QString()).toString());

        AppImage images(&m_cache, m_defaults.get(), m_favicons.get());
        QSignalSpy changed(&images, &AppImage::iconChanged);
        const LoginItem a = item(LoginItemKind::Url, QStringLiteral("https://site.example.org/a"));
        const LoginItem b = item(LoginItemKind::Url, QStringLiteral("https://site.example.org/b"));
        QCOMPARE(images.icon(a).cacheKey(), AppImage::loadingIcon().cacheKey()); // while it loads
        // Asked while the request for the first link is still open; having the same host, it joins
        // that request but is still told of the result separately.
        images.icon(b);
        QTRY_COMPARE(changed.size(), 2);
        QCOMPARE(centre(images.icon(a)), QColor(Qt::blue).rgb());
        QCOMPARE(centre(images.icon(b)), QColor(Qt::blue).rgb());
        QCOMPARE(server.requests, QStringList{QStringLiteral("GET /s2/favicons?domain_url=site.example.org")});

        // Another view of the same process asks nobody.
        AppImage other(&m_cache, m_defaults.get(), m_favicons.get());
        // The new object gives the fetched picture on its first call, with no event loop in
        // between, because it shares the cache and the service with the first.
        QCOMPARE(centre(other.icon(a)), QColor(Qt::blue).rgb());
        QCOMPARE(server.requests.size(), 1);
    }

    // The endless column is passed to the server's endlessBytes, with 0 for an ordinary answer.
    // The last row has a valid image as its body, so only its 16 MiB can be the reason for
    // refusing it.
    void faviconFailuresShowTheLinkSymbol_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("endless");

        QTest::newRow("service error") << 500 << QByteArray("oops") << qint64(0);
        QTest::newRow("not an image") << 200 << QByteArray("<html>") << qint64(0);
        QTest::newRow("too big") << 200 << png(Qt::blue) << qint64(16 * 1024 * 1024);
    }

    void faviconFailuresShowTheLinkSymbol()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(qint64, endless);
        LoopbackHttpServer server;
        // The content type says PNG in every row, so the HTML body has to be rejected by failing
        // to decode, not by its header.
        LoopbackHttpServer::Answer answer{status, "image/png", body};
        answer.endlessBytes = endless;
        server.answer(QStringLiteral("/s2/favicons"), answer);
        m_defaults->setValue(QString(Settings::faviconServiceAddress.key), server.url(QString()).toString());

        AppImage images(&m_cache, m_defaults.get(), m_favicons.get());
        QSignalSpy changed(&images, &AppImage::iconChanged);
        const LoginItem link = item(LoginItemKind::Url, QStringLiteral("https://broken.example.org/"));
        images.icon(link);
        // A failure is announced like a success; otherwise the row would go on showing the loading
        // symbol.
        QVERIFY(changed.wait(5000));
        QCOMPARE(images.icon(link).cacheKey(), AppImage::linkIcon().cacheKey());
        images.icon(link);
        QTest::qWait(50);
        QCOMPARE(server.requests.size(), 1); // a failure is remembered too
    }

    // An application whose entry names a FIFO as its Icon=, and a document
    // that is a FIFO: rows show a stand-in at once and their icons come a
    // moment later, without the FIFO ever being opened on any thread that
    // would wait for a writer.
    void fifosAreNeverOpened()
    {
        velmora::test::FifoFile iconFifo(velmora::test::TestHome::path() + QStringLiteral("/icons/fifo.png"));
        velmora::test::FifoFile documentFifo(velmora::test::TestHome::path() + QStringLiteral("/files/fifo.txt"));
        // If the FIFOs could not be made, the rest would pass or fail for the wrong reason.
        QVERIFY(iconFifo.isMade() && documentFifo.isMade());
        // The entry itself is an ordinary file and can be read; only the icon it points to is a
        // FIFO.
        const QString entry = velmora::test::TestHome::writeFile(QStringLiteral(".local/share/applications/org.example.Fifo.desktop"),
                                        "[Desktop Entry]\nType=Application\nName=Fifo\nExec=true\nIcon="
                                            + iconFifo.path().toUtf8() + "\n");
        AppImage images(&m_cache, m_defaults.get(), m_favicons.get());
        QSignalSpy changed(&images, &AppImage::iconChanged);
        velmora::test::Heartbeat heartbeat;
        heartbeat.start();
        const LoginItem app = item(LoginItemKind::Application, entry, QStringLiteral("Fifo"));
        const LoginItem document = item(LoginItemKind::Document, documentFifo.path(), QStringLiteral("Pipe"));
        QVERIFY(!images.icon(app).isNull());
        QVERIFY(!images.icon(document).isNull());
        // Well before the test's own writer would free a reader (a minute).
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 2, 30000);
        heartbeat.stop();
        QVERIFY2(heartbeat.longestGap() < velmora::test::kTolerableGuiBlockMs, qPrintable(QString::number(heartbeat.longestGap())));
        QVERIFY(!images.icon(app).isNull());
        // A FIFO exists even though it offers no content to read, so the document is not reported
        // as unavailable.
        QVERIFY(images.toolTip(document).isEmpty());
    }

    // An item on a share whose look-ups stall: the row keeps its stand-in,
    // the look-up is given up at its deadline and not repeated while it
    // still hangs, and the window's thread is never held up.
    void stalledShareKeepsTheStandIn()
    {
        const QString reason = velmora::test::StallingFileSystem::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        velmora::test::StallingFileSystem share;
        // A minute: a window that waited for it would be held far longer
        // than anything here allows.
        QVERIFY2(share.mount(std::chrono::milliseconds(60000)), qPrintable(share.why()));
        // Set up before the look-up, so that the single message about giving up is captured.
        StoreLogCapture capture;
        AppImage images(&m_cache, m_defaults.get(), m_favicons.get());
        QSignalSpy changed(&images, &AppImage::iconChanged);
        velmora::test::Heartbeat heartbeat;
        heartbeat.start();
        const LoginItem remote = item(LoginItemKind::Application, share.path(QStringLiteral("apps/tool.desktop")),
                                      QStringLiteral("Remote"));
        QElapsedTimer clock;
        clock.start();
        bool loopRan = false;
        // A probe for a nested event loop: a zero timer fires as soon as any loop runs, so loopRan
        // would turn true if icon() spun one while waiting.
        QTimer::singleShot(0, &images, [&loopRan] { loopRan = true; });
        const QIcon standIn = images.icon(remote);
        QVERIFY(!standIn.isNull());
        // Not waited for here, neither in an event loop of its own (until the
        // answer's deadline) nor for the share.
        QVERIFY(!loopRan);
        // The share stalls for 60 seconds, so staying under 20 shows that the call did not wait
        // for it, with ample room for a slow machine.
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        // Rows painted again and again while it hangs.
        while (clock.elapsed() < FileWorkers::answerDeadline.count() + 1500) {
            images.icon(remote);
            QTest::qWait(100);
        }
        heartbeat.stop();
        QVERIFY2(heartbeat.longestGap() < velmora::test::kTolerableGuiBlockMs, qPrintable(QString::number(heartbeat.longestGap())));
        QCOMPARE(changed.size(), 0);
        // Matched by part of the text, and expected once however many paints came after the
        // deadline.
        QCOMPARE(capture.messages().filter(QStringLiteral("No answer about the image of Remote")).size(), 1);
        QVERIFY(images.toolTip(remote).isEmpty()); // not known to be missing
    }
};

// Supplies the program's entry point. The moc output is included after it because a Q_OBJECT class
// defined in a .cpp file needs its meta-object code in the same file, and Qt Test finds the test
// slots through it.
VELMORA_TEST_MAIN(TestAppImage)
#include "tst_appimage.moc"
