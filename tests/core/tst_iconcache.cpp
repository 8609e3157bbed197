#include <support/FifoFile.h>
#include <support/Heartbeat.h>
#include <support/StallingFileSystem.h>
#include <support/TestHome.h>

#include <platform/FileWorkers.h>
#include <core/IconCache.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>

using velmora::test::TestHome;
using namespace std::chrono_literals;

namespace {

QString writeEntry(const QString &name, const QByteArray &icon)
{
    const QString entry = TestHome::path() + QLatin1Char('/') + name;
    QFile file(entry);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write("[Desktop Entry]\nType=Application\nName=App\nExec=app\nIcon=" + icon + "\n");
    return entry;
}

} // namespace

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

        // Asked from a window: nothing now, the icon a moment later, once for
        // every asker, and from the cache after that.
        IconCache windows;
        QObject first, second;
        QList<QIcon> answers;
        QVERIFY(!windows.request(entry, &first, [&](const QIcon &i) { answers << i; }));
        QVERIFY(!windows.request(entry, &second, [&](const QIcon &i) { answers << i; }));
        QTRY_COMPARE(answers.size(), 2);
        QCOMPARE(answers.first().pixmap(32, 32).toImage().pixelColor(5, 5), QColor(Qt::blue));
        QVERIFY(windows.request(entry, &first, [&](const QIcon &i) { answers << i; }).has_value());
        QCOMPARE(answers.size(), 2);
    }

    // An Icon= that names a FIFO, and an item that is one, are never opened:
    // the look-up answers at once, without the icon file's image, and the
    // window's thread is never held up.
    void fifosAreNeverOpenedAsIcons()
    {
        velmora::test::FifoFile icon(TestHome::path() + QStringLiteral("/icons/pipe.png"));
        QVERIFY(icon.isMade());
        const QString entry = writeEntry(QStringLiteral("fifo-icon.desktop"), icon.path().toUtf8());
        velmora::test::FifoFile item(TestHome::path() + QStringLiteral("/pipe.desktop"));
        QVERIFY(item.isMade());

        QElapsedTimer clock;
        clock.start();
        const IconCache::Source source = IconCache::readSource(entry);
        QVERIFY(source.image.isNull());
        QVERIFY(!source.themedNames.isEmpty()); // the entry's content type
        QVERIFY(IconCache::readSource(item.path()).image.isNull());
        QVERIFY(IconCache::readImage(icon.path()).isNull());
        // Not held by the FIFOs, whose writers come after a minute.
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));

        IconCache cache;
        velmora::test::Heartbeat heartbeat;
        heartbeat.start();
        QObject window;
        int answers = 0;
        QVERIFY(!cache.request(entry, &window, [&](const QIcon &) { ++answers; }));
        QVERIFY(!cache.request(item.path(), &window, [&](const QIcon &) { ++answers; }));
        QTRY_COMPARE(answers, 2);
        heartbeat.stop();
        QVERIFY2(heartbeat.longestGap() < velmora::test::kTolerableGuiBlockMs, qPrintable(QString::number(heartbeat.longestGap())));
    }

    // On a share whose look-ups stall, nothing comes before the deadline and
    // the late answer is dropped; asking again while it still hangs starts
    // nothing more.
    void stalledLookUpsAreDropped()
    {
        const QString reason = velmora::test::StallingFileSystem::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        velmora::test::StallingFileSystem share;
        QVERIFY2(share.mount(3000ms), qPrintable(share.why()));
        IconCache cache;
        QObject window;
        int answers = 0;
        velmora::test::Heartbeat heartbeat;
        heartbeat.start();
        const QString path = share.path(QStringLiteral("apps/tool.desktop"));
        bool loopRan = false;
        QTimer::singleShot(0, &window, [&loopRan] { loopRan = true; });
        QVERIFY(!cache.request(path, &window, [&](const QIcon &) { ++answers; }));
        // Not waited for here, in an event loop of its own until the deadline
        // or for the share.
        QVERIFY(!loopRan);
        QCOMPARE(answers, 0);
        QTest::qWait(int(FileWorkers::answerDeadline.count()) + 300);
        QVERIFY(!cache.request(path, &window, [&](const QIcon &) { answers += 10; }));
        QTest::qWait(4000); // the share answers the first look-up meanwhile: dropped
        heartbeat.stop();
        QCOMPARE(answers, 0);
        QVERIFY(!cache.lookup(path).has_value());
        QVERIFY2(heartbeat.longestGap() < velmora::test::kTolerableGuiBlockMs, qPrintable(QString::number(heartbeat.longestGap())));
    }

    // A window gone before the answer hears nothing.
    void answersForAGoneWindowAreDropped()
    {
        const QString entry = writeEntry(QStringLiteral("gone.desktop"), "utilities-terminal");
        IconCache cache;
        int answers = 0;
        {
            QObject window;
            QVERIFY(!cache.request(entry, &window, [&](const QIcon &) { ++answers; }));
        }
        QObject other;
        QVERIFY(!cache.request(entry, &other, [&](const QIcon &) { answers += 10; }));
        QTRY_COMPARE(answers, 10);
    }
};

VELMORA_TEST_MAIN(TestIconCache)
#include "tst_iconcache.moc"
