#include "LoopbackHttpServer.h"
#include "StoreLogCapture.h"

#include <TestHome.h>
#include <core/IconCache.h>
#include <editor/AppImage.h>
#include <editor/FaviconService.h>
#include <platform/UserDefaults.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

QString writeFile(const QString &relative, const QByteArray &content)
{
    const QString path = velmora::test::TestHome::path() + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(content);
    return path;
}

QByteArray png(QColor colour)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

LoginItem item(LoginItemKind kind, const QString &path, const QString &name = QStringLiteral("Item"))
{
    LoginItem result;
    result.kind = kind;
    result.path = path;
    result.name = name;
    return result;
}

QRgb centre(const QIcon &icon)
{
    return icon.pixmap(16, 16).toImage().pixel(8, 8);
}

} // namespace

class TestAppImage : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<UserDefaults> m_defaults;
    IconCache m_cache;

private Q_SLOTS:
    void init()
    {
        static int n = 0;
        m_defaults = std::make_unique<UserDefaults>(velmora::test::TestHome::path() + QStringLiteral("/icons-%1.conf").arg(++n));
        FaviconService::shared()->clear();
    }

    void fileIconsArriveLaterAndAreCached()
    {
        const QString path = writeFile(QStringLiteral("files/a.pdf"), "%PDF-1.4\n");
        AppImage images(&m_cache, m_defaults.get());
        QSignalSpy changed(&images, &AppImage::iconChanged);
        const LoginItem first = item(LoginItemKind::Document, path);
        const LoginItem second = item(LoginItemKind::Document, path);
        const QIcon placeholder = images.icon(first);
        QVERIFY(!placeholder.isNull());
        images.icon(second);
        QVERIFY(changed.wait(5000));
        QTRY_COMPARE(changed.size(), 2); // both rows hear of it, from one look-up
        QVERIFY(m_cache.lookup(path).has_value());
        QVERIFY(!images.icon(first).isNull());
        QVERIFY(images.toolTip(first).isEmpty());
        QVERIFY(!changed.wait(100));
    }

    void applicationIconsComeFromTheirEntry()
    {
        const QString iconFile = writeFile(QStringLiteral("icons/app.png"), png(Qt::red));
        const QString entry = writeFile(QStringLiteral(".local/share/applications/org.example.Red.desktop"),
                                        "[Desktop Entry]\nType=Application\nName=Red\nExec=true\nIcon=" + iconFile.toUtf8() + "\n");
        AppImage images(&m_cache, m_defaults.get());
        QSignalSpy changed(&images, &AppImage::iconChanged);
        LoginItem app = item(LoginItemKind::Application, entry, QStringLiteral("Red"));
        images.icon(app);
        QVERIFY(changed.wait(5000));
        QCOMPARE(centre(images.icon(app)), QColor(Qt::red).rgb());
    }

    void missingFilesShowACrossAndLogOnce()
    {
        StoreLogCapture capture;
        AppImage images(&m_cache, m_defaults.get());
        QSignalSpy changed(&images, &AppImage::iconChanged);
        const LoginItem gone = item(LoginItemKind::Application, QStringLiteral("/no/such/app.desktop"), QStringLiteral("Gone"));
        images.icon(gone);
        QVERIFY(changed.wait(5000));
        QCOMPARE(images.icon(gone).cacheKey(), AppImage::missingIcon().cacheKey());
        QCOMPARE(images.toolTip(gone), QStringLiteral("This item is not available on this computer."));
        for (int i = 0; i < 5; ++i)
            images.icon(gone); // rows painted again
        QTest::qWait(50);
        QCOMPARE(capture.messages().count(QStringLiteral("No image found for Gone")), 1);
        QVERIFY(!m_cache.lookup(gone.path).has_value());
    }

    // A program removed after its icon was cached shows the cross and "not
    // available" once its file is looked for again (off the GUI thread).
    void aFileRemovedAfterItsIconWasCachedShowsTheCross()
    {
        StoreLogCapture capture;
        const QString path = writeFile(QStringLiteral("programs/removed.sh"), "#!/bin/sh\n");
        AppImage images(&m_cache, m_defaults.get());
        images.setRecheckInterval(200);
        QSignalSpy changed(&images, &AppImage::iconChanged);
        const LoginItem program = item(LoginItemKind::Script, path, QStringLiteral("Removed"));
        images.icon(program);
        QVERIFY(changed.wait(5000));
        const QIcon cached = images.icon(program);
        QVERIFY(m_cache.lookup(path).has_value());
        QCOMPARE(cached.cacheKey(), m_cache.lookup(path)->cacheKey());
        QVERIFY(images.toolTip(program).isEmpty());

        QVERIFY(QFile::remove(path));
        // Rows painted again show the cross once the file was looked for.
        QTRY_COMPARE(images.icon(program).cacheKey(), AppImage::missingIcon().cacheKey());
        QCOMPARE(images.toolTip(program), QStringLiteral("This item is not available on this computer."));
        QCOMPARE(capture.messages().count(QStringLiteral("No image found for Removed")), 1);
        QVERIFY(!changed.isEmpty());

        // A view that finds the icon cached by another looks for the file too.
        AppImage other(&m_cache, m_defaults.get());
        QSignalSpy otherChanged(&other, &AppImage::iconChanged);
        QCOMPARE(other.icon(program).cacheKey(), cached.cacheKey());
        QVERIFY(otherChanged.wait(5000));
        QCOMPARE(other.icon(program).cacheKey(), AppImage::missingIcon().cacheKey());

        // Put back, it gets its icon again.
        writeFile(QStringLiteral("programs/removed.sh"), "#!/bin/sh\n");
        QTRY_VERIFY(images.icon(program).cacheKey() != AppImage::missingIcon().cacheKey());
        QVERIFY(images.toolTip(program).isEmpty());
    }

    // A cached icon whose file is still there is shown as it is: checking
    // it again changes nothing and tells no row.
    void aCachedIconIsCheckedQuietly()
    {
        const QString path = writeFile(QStringLiteral("programs/kept.sh"), "#!/bin/sh\n");
        AppImage images(&m_cache, m_defaults.get());
        images.setRecheckInterval(50);
        QSignalSpy changed(&images, &AppImage::iconChanged);
        const LoginItem program = item(LoginItemKind::Script, path);
        images.icon(program);
        QVERIFY(changed.wait(5000));
        changed.clear();
        for (int i = 0; i < 5; ++i) {
            QTest::qWait(60);
            QVERIFY(images.icon(program).cacheKey() != AppImage::missingIcon().cacheKey());
        }
        QTest::qWait(200);
        QVERIFY(changed.isEmpty());
    }

    void volumesShowTheirMountPoint()
    {
        const QString share = velmora::test::TestHome::path() + QStringLiteral("/mnt/Media");
        QDir().mkpath(share);
        const QString table = writeFile(QStringLiteral("mountinfo-volumes"),
                                        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n40 22 0:50 / " + share.toUtf8()
                                            + " rw - cifs //ann@nas/Media rw\n");
        AppImage images(&m_cache, m_defaults.get());
        images.setMountInfoPath(table);
        QCOMPARE(images.mountPointFor(QStringLiteral("smb://nas/Media")), share);
        QCOMPARE(images.mountPointFor(QStringLiteral("smb://NAS/Media/")), share);
        QVERIFY(images.mountPointFor(QStringLiteral("smb://nas/Other")).isEmpty());
        QVERIFY(images.mountPointFor(QStringLiteral("/Volumes/Media")).isEmpty());

        QSignalSpy changed(&images, &AppImage::iconChanged);
        const LoginItem mounted = item(LoginItemKind::Volume, QStringLiteral("smb://nas/Media"));
        images.icon(mounted);
        QVERIFY(changed.wait(5000));
        QVERIFY(m_cache.lookup(share).has_value());

        const LoginItem unmounted = item(LoginItemKind::Volume, QStringLiteral("smb://nas/Other"));
        QCOMPARE(images.icon(unmounted).cacheKey(), AppImage::volumeIcon().cacheKey());
        const LoginItem empty = item(LoginItemKind::Volume, QStringLiteral("@@"));
        QCOMPARE(images.icon(empty).cacheKey(), AppImage::unknownVolumeIcon().cacheKey());
        QVERIFY(images.toolTip(unmounted).isEmpty());
    }

    void faviconRequests_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("host"); // "": nothing is requested

        QTest::newRow("host") << QStringLiteral("https://Example.org/page?x=1") << QStringLiteral("example.org");
        QTest::newRow("not a url") << QStringLiteral("not a link") << QString();
        QTest::newRow("file url") << QStringLiteral("file:///etc/passwd") << QString();
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << QString();
    }

    void faviconRequests()
    {
        QFETCH(QString, link);
        QFETCH(QString, host);
        QCOMPARE(FaviconService::hostOf(link), host);
    }

    void faviconRequestIsEncoded()
    {
        FaviconService service;
        service.setBaseAddress(QStringLiteral("https://icons.example/base/"));
        const QUrl url = service.requestUrl(QStringLiteral("a.example&domain_url=evil"));
        QCOMPARE(url.path(), QStringLiteral("/base/s2/favicons"));
        QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("domain_url"), QUrl::FullyDecoded),
                 QStringLiteral("a.example&domain_url=evil"));
        QCOMPARE(QUrlQuery(url).allQueryItemValues(QStringLiteral("domain_url")).size(), 1);

        service.setBaseAddress(QStringLiteral("ftp://icons.example"));
        QVERIFY(service.requestUrl(QStringLiteral("a.example")).isEmpty());
    }

    void faviconsOnePerHostCachedForTheProcess()
    {
        LoopbackHttpServer server;
        server.answer(QStringLiteral("/s2/favicons"), {200, "image/png", png(Qt::blue)});
        m_defaults->setValue(QString::fromLatin1(FaviconService::baseAddressKey), server.url(QString()).toString());

        AppImage images(&m_cache, m_defaults.get());
        QSignalSpy changed(&images, &AppImage::iconChanged);
        const LoginItem a = item(LoginItemKind::Url, QStringLiteral("https://site.example/a"));
        const LoginItem b = item(LoginItemKind::Url, QStringLiteral("https://site.example/b"));
        QCOMPARE(images.icon(a).cacheKey(), AppImage::loadingIcon().cacheKey()); // while it loads
        images.icon(b);
        QTRY_COMPARE(changed.size(), 2);
        QCOMPARE(centre(images.icon(a)), QColor(Qt::blue).rgb());
        QCOMPARE(centre(images.icon(b)), QColor(Qt::blue).rgb());
        QCOMPARE(server.requests, QStringList{QStringLiteral("GET /s2/favicons?domain_url=site.example")});

        // Another view of the same process asks nobody.
        AppImage other(&m_cache, m_defaults.get());
        QCOMPARE(centre(other.icon(a)), QColor(Qt::blue).rgb());
        QCOMPARE(server.requests.size(), 1);
    }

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
        LoopbackHttpServer::Answer answer{status, "image/png", body};
        answer.endlessBytes = endless;
        server.answer(QStringLiteral("/s2/favicons"), answer);
        m_defaults->setValue(QString::fromLatin1(FaviconService::baseAddressKey), server.url(QString()).toString());

        AppImage images(&m_cache, m_defaults.get());
        QSignalSpy changed(&images, &AppImage::iconChanged);
        const LoginItem link = item(LoginItemKind::Url, QStringLiteral("https://broken.example/"));
        images.icon(link);
        QVERIFY(changed.wait(5000));
        QCOMPARE(images.icon(link).cacheKey(), AppImage::linkIcon().cacheKey());
        images.icon(link);
        QTest::qWait(50);
        QCOMPARE(server.requests.size(), 1); // a failure is remembered too
    }
};

VELMORA_TEST_MAIN(TestAppImage)
#include "tst_appimage.moc"
