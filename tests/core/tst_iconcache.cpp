#include <support/TestHome.h>

#include <core/IconCache.h>

#include <QDir>
#include <QFile>
#include <QImage>

using velmora::test::TestHome;

class TestIconCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void providerIsAskedOncePerPath()
    {
        QImage red(16, 16, QImage::Format_ARGB32);
        red.fill(Qt::red);
        int calls = 0;
        IconCache cache([&](const QString &) {
            ++calls;
            return QIcon(QPixmap::fromImage(red));
        });
        QVERIFY(!cache.lookup(QStringLiteral("/a")).has_value());
        QVERIFY(!cache.icon(QStringLiteral("/a")).isNull());
        QVERIFY(!cache.icon(QStringLiteral("/a")).isNull());
        QCOMPARE(calls, 1);
        QVERIFY(cache.lookup(QStringLiteral("/a")).has_value());
        cache.icon(QStringLiteral("/b"));
        QCOMPARE(calls, 2);
        QCOMPARE(cache.count(), 2);

        cache.insert(QStringLiteral("/c"), QIcon());
        cache.icon(QStringLiteral("/c"));
        QCOMPARE(calls, 2);
    }

    void desktopEntryIconFromItsFile()
    {
        const QString iconPath = TestHome::path() + QStringLiteral("/icons/app.png");
        QDir().mkpath(QFileInfo(iconPath).absolutePath());
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(iconPath));

        const QString entry = TestHome::path() + QStringLiteral("/app.desktop");
        QFile file(entry);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=App\nExec=app\nIcon=" + iconPath.toUtf8() + "\n");
        file.close();

        IconCache cache;
        const QIcon icon = cache.icon(entry);
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.pixmap(32, 32).toImage().pixelColor(5, 5), QColor(Qt::blue));
    }
};

VELMORA_TEST_MAIN(TestIconCache)
#include "tst_iconcache.moc"
