#include <support/ClockedStore.h>
#include <support/FifoReaderWatch.h>
#include "LoopbackHttpServer.h"
#include <support/StoreLogCapture.h>

#include <support/TestHome.h>
#include <core/LoginsStore.h>
#include <editor/ItemDropHandler.h>
#include <editor/PageTitleFetcher.h>
#include <platform/UserDefaults.h>

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using velmora::test::RealClockStore;

namespace {

// A drop target as a list shows it: accepts what the handler can decode and
// hands the drop to it for one set, at a fixed row.
class DropTarget : public QWidget
{
public:
    DropTarget(ItemDropHandler *handler, QUuid setId, int row) : m_handler(handler), m_setId(setId), m_row(row)
    {
        setAcceptDrops(true);
        resize(200, 200);
    }
    bool entered = false;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        entered = ItemDropHandler::canDecode(event->mimeData());
        if (entered)
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void dropEvent(QDropEvent *event) override
    {
        m_handler->drop(event->mimeData(), m_setId, m_row);
        event->acceptProposedAction();
    }

private:
    ItemDropHandler *m_handler;
    QUuid m_setId;
    int m_row;
};

QString home()
{
    return velmora::test::TestHome::path();
}

QString writeFile(const QString &relative, const QByteArray &content, bool executable = false)
{
    const QString path = home() + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(content);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

QString makeDir(const QString &relative)
{
    const QString path = home() + QLatin1Char('/') + relative;
    QDir().mkpath(path);
    return path;
}

QByteArray weblocFor(const QByteArray &url)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict><key>URL</key><string>"
        + url + "</string></dict></plist>\n";
}

// The smallest binary property list of an internet location: {"URL": url}.
QByteArray binaryWeblocFor(const QByteArray &url)
{
    QByteArray bytes = "bplist00";
    const char dict[] = {char(0xD1), 1, 2};
    bytes.append(dict, 3);
    bytes.append(char(0x53)).append("URL");
    bytes.append(char(0x5F)).append(char(0x10)).append(char(url.size())).append(url); // under 256 bytes
    const QByteArray offsets{"\x08\x0b\x0f", 3};
    const qsizetype table = bytes.size();
    bytes += offsets;
    bytes += QByteArray(6, '\0');
    bytes.append(char(1)).append(char(1));
    bytes += QByteArray(7, '\0') + char(3);
    bytes += QByteArray(8, '\0');
    bytes += QByteArray(7, '\0') + char(table);
    return bytes;
}

QMimeData *uriList(const QList<QUrl> &urls)
{
    auto *data = new QMimeData;
    QByteArray text;
    for (const QUrl &url : urls)
        text += url.toEncoded() + "\r\n";
    data->setData(QStringLiteral("text/uri-list"), text);
    return data;
}

QStringList names(const LoginSet &set)
{
    QStringList result;
    for (const LoginItem &item : set.loginItems)
        result << item.name;
    return result;
}

LoginItem plainItem(const QString &name)
{
    LoginItem item;
    item.kind = LoginItemKind::Document;
    item.name = name;
    item.path = QStringLiteral("/nowhere/") + name;
    return item;
}

} // namespace

class TestItemDropHandler : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<LoginsStore> m_store;
    std::unique_ptr<ItemDropHandler> m_handler;
    LoginSet m_setA;
    LoginSet m_setB;
    QString m_mountInfo;

    // Drops and waits until everything of the drop has been handled.
    bool dropAndWait(QMimeData *data, const QUuid &setId, int row = -1)
    {
        std::unique_ptr<QMimeData> owned(data);
        QSignalSpy finished(m_handler.get(), &ItemDropHandler::dropFinished);
        QSignalSpy refused(m_handler.get(), &ItemDropHandler::dropRefused);
        m_handler->drop(data, setId, row);
        return refused.size() > 0 || finished.wait(5000) || finished.size() > 0;
    }

    LoginSet stored(const QUuid &id) const { return m_store->set(id).value_or(LoginSet()); }

private Q_SLOTS:
    void init()
    {
        static int n = 0;
        m_defaults = std::make_unique<UserDefaults>(home() + QStringLiteral("/drops-%1.conf").arg(++n));
        m_store = std::make_unique<RealClockStore>(*m_defaults);
        m_setA = LoginSet();
        m_setA.name = QStringLiteral("A");
        m_setA.loginItems = {plainItem(QStringLiteral("x")), plainItem(QStringLiteral("y"))};
        m_setB = LoginSet();
        m_setB.name = QStringLiteral("B");
        m_store->setLoginSets({m_setA, m_setB});
        m_store->setSelectedIndex(0);
        m_handler = std::make_unique<ItemDropHandler>(*m_store);
        m_mountInfo = writeFile(QStringLiteral("mountinfo-%1").arg(n), QByteArray());
        m_handler->setMountInfoPath(m_mountInfo);
    }

    void cleanup()
    {
        m_handler.reset();
        m_store.reset();
        m_defaults.reset();
    }

    void acceptsLinuxDragFormats_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("uri list") << QStringLiteral("text/uri-list") << QByteArray("file:///tmp\r\n") << true;
        QTest::newRow("moz url") << QStringLiteral("text/x-moz-url") << QByteArray("h\0t\0", 4) << true;
        QTest::newRow("netscape url") << QStringLiteral("_NETSCAPE_URL") << QByteArray("https://a.b\nA") << true;
        QTest::newRow("plain text") << QStringLiteral("text/plain") << QByteArray("https://a.b") << false;
        QTest::newRow("html") << QStringLiteral("text/html") << QByteArray("<a href=x>") << false;
    }

    void acceptsLinuxDragFormats()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        QMimeData data;
        data.setData(format, bytes);
        QCOMPARE(ItemDropHandler::canDecode(&data), accepted);
        QVERIFY(!ItemDropHandler::canDecode(nullptr));
    }

    void readsBrowserLinkFormats_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("urls");

        const QString link = QStringLiteral("https://example.org/a?b=c");
        QByteArray utf16;
        const QString pair = link + QStringLiteral("\nExample page");
        utf16.append(reinterpret_cast<const char *>(pair.utf16()), pair.size() * 2);
        QTest::newRow("moz url, utf-16") << QStringLiteral("text/x-moz-url") << utf16 << QStringList{link};
        QTest::newRow("moz url, utf-8") << QStringLiteral("text/x-moz-url") << pair.toUtf8() << QStringList{link};
        QTest::newRow("moz url, two links")
            << QStringLiteral("text/x-moz-url")
            << QByteArray("https://a.example/\nA\nhttps://b.example/\nB") << QStringList{QStringLiteral("https://a.example/"), QStringLiteral("https://b.example/")};
        QTest::newRow("netscape") << QStringLiteral("_NETSCAPE_URL") << pair.toUtf8() << QStringList{link};
        QTest::newRow("uri list with comment")
            << QStringLiteral("text/uri-list") << QByteArray("# from a file manager\r\nfile:///a%20b\r\n\r\nfile:///c\r\n")
            << QStringList{QStringLiteral("file:///a%20b"), QStringLiteral("file:///c")};
    }

    void readsBrowserLinkFormats()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, urls);
        QMimeData data;
        data.setData(format, bytes);
        QStringList found;
        for (const QUrl &url : ItemDropHandler::urlsOf(&data))
            found << QString::fromLatin1(url.toEncoded());
        QCOMPARE(found, urls);
    }

    void filesBecomeItems_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("bundleIdentifier");

        QTest::newRow("application entry")
            << QStringLiteral(".local/share/applications/org.example.Mail.desktop")
            << QByteArray("[Desktop Entry]\nType=Application\nName=Example Mail\nExec=true\n") << false
            << int(LoginItemKind::Application) << QStringLiteral("Example Mail") << QStringLiteral("org.example.Mail");
        QTest::newRow("shell script") << QStringLiteral("bin/backup.sh") << QByteArray("#!/bin/sh\necho hi\n") << true
                                      << int(LoginItemKind::Script) << QStringLiteral("backup.sh") << QString();
        QTest::newRow("pdf") << QStringLiteral("Documents/report.pdf") << QByteArray("%PDF-1.4\n%%EOF\n") << false
                             << int(LoginItemKind::Document) << QStringLiteral("report.pdf") << QString();
        QTest::newRow("folder named Volumes") << QStringLiteral("Old Volumes/notes/") << QByteArray() << false
                                              << int(LoginItemKind::Folder) << QStringLiteral("notes") << QString();
    }

    void filesBecomeItems()
    {
        QFETCH(QString, relative);
        QFETCH(QByteArray, content);
        QFETCH(bool, executable);
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(QString, bundleIdentifier);

        QString path;
        if (relative.endsWith(QLatin1Char('/'))) {
            path = makeDir(relative);
            path.chop(1);
        } else {
            path = writeFile(relative, content, executable);
        }
        QVERIFY(dropAndWait(uriList({QUrl::fromLocalFile(path)}), m_setA.id));
        const LoginSet set = stored(m_setA.id);
        QCOMPARE(set.loginItems.size(), 3);
        const LoginItem item = set.loginItems.last();
        QCOMPARE(int(item.kind), kind);
        QCOMPARE(item.name, name);
        QCOMPARE(item.path, path);
        QCOMPARE(item.bundleIdentifier, bundleIdentifier);
        QCOMPARE(item.delay, 0.0);
        QVERIFY(!item.hide && !item.networkOnly && !item.skip);
    }

    // A file already in the set is left out whichever Unicode normal form
    // the set and the drop name it in (file managers and older sets differ).
    void filesAlreadyInTheSetInAnotherNormalFormAreLeftOut_data()
    {
        QTest::addColumn<int>("heldForm");
        QTest::addColumn<int>("droppedForm");
        QTest::newRow("held decomposed, dropped composed") << int(QString::NormalizationForm_D) << int(QString::NormalizationForm_C);
        QTest::newRow("held composed, dropped decomposed") << int(QString::NormalizationForm_C) << int(QString::NormalizationForm_D);
    }

    void filesAlreadyInTheSetInAnotherNormalFormAreLeftOut()
    {
        QFETCH(int, heldForm);
        QFETCH(int, droppedForm);
        const QString relative = QStringLiteral("Caf\u00e9 %1%2/R\u00e9sum\u00e9.pdf").arg(heldForm).arg(droppedForm);
        const QString dropped = writeFile(relative.normalized(QString::NormalizationForm(droppedForm)), "%PDF-1.4\n");
        const QString fresh = writeFile(QStringLiteral("Caf\u00e9 %1%2/new.pdf").arg(heldForm).arg(droppedForm), "%PDF-1.4\n");
        QVERIFY(!dropped.isEmpty() && !fresh.isEmpty());
        LoginItem held = plainItem(QStringLiteral("R\u00e9sum\u00e9.pdf"));
        held.path = dropped.normalized(QString::NormalizationForm(heldForm));
        QVERIFY(held.path != dropped);
        LoginSet set = stored(m_setA.id);
        set.loginItems = {held};
        m_store->setLoginSets({set, stored(m_setB.id)});

        QVERIFY(dropAndWait(uriList({QUrl::fromLocalFile(dropped), QUrl::fromLocalFile(fresh)}), m_setA.id));
        const LoginSet after = stored(m_setA.id);
        QCOMPARE(after.loginItems.size(), 2);
        QCOMPARE(after.loginItems.first().path, held.path);
        QCOMPARE(after.loginItems.last().path, fresh);
    }

    void browserLinksKeepTheirText()
    {
        auto *data = new QMimeData;
        data->setData(QStringLiteral("_NETSCAPE_URL"), "https://example.org/news\nNews");
        QVERIFY(dropAndWait(data, m_setA.id));
        const LoginItem item = stored(m_setA.id).loginItems.last();
        QCOMPARE(item.kind, LoginItemKind::Url);
        QCOMPARE(item.path, QStringLiteral("https://example.org/news"));
        QCOMPARE(item.name, QStringLiteral("https://example.org/news"));
    }

    void unsupportedDropsAreRefused_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("log");

        QTest::newRow("plain text only") << QStringLiteral("text/plain") << QByteArray("https://example.org")
                                         << QStringLiteral("Unknown type identifier: text/plain");
        QTest::newRow("javascript link") << QStringLiteral("_NETSCAPE_URL") << QByteArray("javascript:alert(1)\nx")
                                         << QStringLiteral("Unknown type identifier: javascript");
        QTest::newRow("missing file") << QStringLiteral("text/uri-list") << QByteArray("file:///no/such/file\r\n")
                                      << QStringLiteral("Error getting volume information: no file at /no/such/file");
    }

    void unsupportedDropsAreRefused()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, log);
        StoreLogCapture capture;
        QSignalSpy refused(m_handler.get(), &ItemDropHandler::dropRefused);
        auto *data = new QMimeData;
        data->setData(format, bytes);
        dropAndWait(data, m_setA.id);
        QTRY_COMPARE(refused.size(), 1);
        QCOMPARE(stored(m_setA.id).loginItems.size(), 2);
        QVERIFY2(capture.messages().contains(log), qPrintable(capture.messages().join(QLatin1Char('\n'))));
    }

    // A link file that names an SMB share is that volume, whether it is
    // dropped or chosen with Choose Files (as its imported entry would be).
    void linkFilesToAShareAreVolumes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("chosen");
        const QByteArray desktop("[Desktop Entry]\nType=Link\nName=NAS\nURL=smb://nas/share\n");
        const QByteArray shortcut("[InternetShortcut]\r\nURL=smb://nas/share\r\n");
        QTest::newRow("Link entry, chosen") << QStringLiteral("nas.desktop") << desktop << true;
        QTest::newRow("Link entry, dropped") << QStringLiteral("nas.desktop") << desktop << false;
        QTest::newRow("url file, chosen") << QStringLiteral("nas.url") << shortcut << true;
    }
    void linkFilesToAShareAreVolumes()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(bool, chosen);
        const QString path = writeFile(QStringLiteral("share-links/") + file, content);
        QSignalSpy problems(m_handler.get(), &ItemDropHandler::dropProblems);
        QSignalSpy finished(m_handler.get(), &ItemDropHandler::dropFinished);
        if (chosen) {
            m_handler->add({QUrl::fromLocalFile(path)}, m_setA.id);
            QVERIFY(finished.wait(5000) || finished.size() > 0);
        } else {
            QVERIFY(dropAndWait(uriList({QUrl::fromLocalFile(path)}), m_setA.id));
        }
        QVERIFY2(problems.isEmpty(), problems.isEmpty() ? "" : qPrintable(problems.first().first().toStringList().join(u'|')));
        const QList<LoginItem> items = stored(m_setA.id).loginItems;
        QCOMPARE(items.size(), 3);
        QCOMPARE(items.last().kind, LoginItemKind::Volume);
        QCOMPARE(items.last().path, QStringLiteral("smb://nas/share"));
        QCOMPARE(items.last().name, QStringLiteral("share"));
    }

    void smbMountPointIsAVolume()
    {
        const QString share = makeDir(QStringLiteral("mnt/media"));
        const QString inside = writeFile(QStringLiteral("mnt/media/film.pdf"), "%PDF-1.4\n");
        const QString usb = makeDir(QStringLiteral("media/usb"));
        QFile table(m_mountInfo);
        QVERIFY(table.open(QIODevice::WriteOnly));
        table.write("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
        table.write("40 22 0:50 / " + share.toUtf8() + " rw,relatime - cifs //ann@nas/media rw,vers=3.0\n");
        table.write("41 22 8:17 / " + usb.toUtf8() + " rw,relatime - vfat /dev/sdb1 rw\n");
        table.close();

        StoreLogCapture capture;
        QVERIFY(dropAndWait(uriList({QUrl::fromLocalFile(share), QUrl::fromLocalFile(inside), QUrl::fromLocalFile(usb)}),
                            m_setA.id));
        const QList<LoginItem> items = stored(m_setA.id).loginItems;
        QCOMPARE(items.size(), 5);
        QCOMPARE(items.at(2).kind, LoginItemKind::Volume);
        QCOMPARE(items.at(2).path, QStringLiteral("smb://nas/media"));
        QCOMPARE(items.at(2).name, QStringLiteral("media"));
        // A file on the share is a file; a mounted disk that is not SMB is a folder.
        QCOMPARE(items.at(3).kind, LoginItemKind::Document);
        QCOMPARE(items.at(3).path, inside);
        QCOMPARE(items.at(4).kind, LoginItemKind::Folder);
        QVERIFY(capture.messages().contains(QStringLiteral("File is from an SMB mounted volume: ") + share));
    }

    void dropsGoWhereTheyWereMade()
    {
        const QString first = writeFile(QStringLiteral("at/first.pdf"), "%PDF-1.4\n");
        const QString second = writeFile(QStringLiteral("at/second.pdf"), "%PDF-1.4\n");
        QSignalSpy inserted(m_handler.get(), &ItemDropHandler::itemsInserted);
        QVERIFY(dropAndWait(uriList({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}), m_setA.id, 1));
        QCOMPARE(names(stored(m_setA.id)),
                 (QStringList{QStringLiteral("x"), QStringLiteral("first.pdf"), QStringLiteral("second.pdf"), QStringLiteral("y")}));
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.at(0).at(0).toUuid(), m_setA.id);
        QCOMPARE(inserted.at(0).at(1).toInt(), 1);
        QCOMPARE(inserted.at(0).at(2).toInt(), 2);

        // The same files again add nothing; a row past the end appends.
        const QString third = writeFile(QStringLiteral("at/third.pdf"), "%PDF-1.4\n");
        QVERIFY(dropAndWait(uriList({QUrl::fromLocalFile(first), QUrl::fromLocalFile(third), QUrl::fromLocalFile(third)}),
                            m_setA.id, 99));
        QCOMPARE(names(stored(m_setA.id)).size(), 5);
        QCOMPARE(names(stored(m_setA.id)).last(), QStringLiteral("third.pdf"));
    }

    void lateTitleGoesToTheSetOfTheDrop()
    {
        LoopbackHttpServer server;
        LoopbackHttpServer::Answer slow{200, "text/html", "<html><head><title>  Home  </title></head></html>"};
        slow.chunkDelayMs = 10;
        slow.chunkSize = 8;
        server.answer(QStringLiteral("/home"), slow);
        const QString webloc = writeFile(QStringLiteral("links/Start.webloc"), weblocFor(server.url(QStringLiteral("/home")).toEncoded()));
        const QString before = writeFile(QStringLiteral("links/before.pdf"), "%PDF-1.4\n");
        const QString after = writeFile(QStringLiteral("links/after.pdf"), "%PDF-1.4\n");

        std::unique_ptr<QMimeData> data(uriList({QUrl::fromLocalFile(before), QUrl::fromLocalFile(webloc), QUrl::fromLocalFile(after)}));
        QSignalSpy finished(m_handler.get(), &ItemDropHandler::dropFinished);
        m_handler->drop(data.get(), m_setA.id, 1);
        // The user moves on to set B while the page loads.
        QTRY_COMPARE(stored(m_setA.id).loginItems.size(), 4);
        m_store->setSelectedIndex(1);
        QVERIFY(finished.wait(5000));

        QCOMPARE(names(stored(m_setA.id)), (QStringList{QStringLiteral("x"), QStringLiteral("before.pdf"), QStringLiteral("Home"),
                                                        QStringLiteral("after.pdf"), QStringLiteral("y")}));
        QVERIFY(stored(m_setB.id).loginItems.isEmpty());
        const LoginItem link = stored(m_setA.id).loginItems.at(2);
        QCOMPARE(link.kind, LoginItemKind::Url);
        QCOMPARE(link.path, server.url(QStringLiteral("/home")).toString());
    }

    void linkFilesAreNamedByTheirPage_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content"); // %1: the page address
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("name");

        QTest::newRow("webloc") << QStringLiteral("Site.webloc") << weblocFor("%1") << QStringLiteral("/titled")
                                << QStringLiteral("Titled page");
        QTest::newRow("url file") << QStringLiteral("Site.url") << QByteArray("[InternetShortcut]\r\nURL=%1\r\n")
                                  << QStringLiteral("/titled") << QStringLiteral("Titled page");
        QTest::newRow("link entry") << QStringLiteral("Site.desktop")
                                    << QByteArray("[Desktop Entry]\nType=Link\nName=My Site\nURL=%1\n")
                                    << QStringLiteral("/titled") << QStringLiteral("Titled page");
        QTest::newRow("binary webloc") << QStringLiteral("Binary.webloc") << QByteArray("<binary>")
                                       << QStringLiteral("/titled") << QStringLiteral("Titled page");
        QTest::newRow("url file with a byte-order mark")
            << QStringLiteral("Marked.url") << QByteArray("\xEF\xBB\xBF[InternetShortcut]\r\nURL=%1\r\n")
            << QStringLiteral("/titled") << QStringLiteral("Titled page");
        // A page may name an address with its password in its title: the
        // item's name keeps the address, never the password.
        QTest::newRow("a password in the title") << QStringLiteral("Secret.url")
                                                 << QByteArray("[InternetShortcut]\r\nURL=%1\r\n")
                                                 << QStringLiteral("/password") << QStringLiteral("Sign in to smb://ann@nas/media");
        QTest::newRow("no title keeps the name") << QStringLiteral("Plain.webloc") << weblocFor("%1")
                                                 << QStringLiteral("/untitled") << QStringLiteral("Plain");
        QTest::newRow("download failure keeps the name") << QStringLiteral("Down.url")
                                                         << QByteArray("[InternetShortcut]\r\nURL=%1\r\n")
                                                         << QStringLiteral("/loop") << QStringLiteral("Down");
    }

    void linkFilesAreNamedByTheirPage()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, page);
        QFETCH(QString, name);

        LoopbackHttpServer server;
        server.answer(QStringLiteral("/titled"), {200, "text/html", "<title>Titled page</title>"});
        server.answer(QStringLiteral("/untitled"), {200, "text/html", "<p>nothing</p>"});
        server.answer(QStringLiteral("/password"), {200, "text/html", "<title>Sign in to smb://ann:hunter2@nas/media</title>"});
        LoopbackHttpServer::Answer loop;
        loop.status = 302;
        loop.location = "/loop";
        server.answer(QStringLiteral("/loop"), loop);
        const QByteArray address = server.url(page).toEncoded();
        const QByteArray bytes = content == "<binary>" ? binaryWeblocFor(address) : QByteArray(content).replace("%1", address);
        const QString path = writeFile(QStringLiteral("named/") + file, bytes);

        QVERIFY(dropAndWait(uriList({QUrl::fromLocalFile(path)}), m_setA.id));
        const LoginItem item = stored(m_setA.id).loginItems.last();
        QCOMPARE(item.kind, LoginItemKind::Url);
        QCOMPARE(item.path, QString::fromLatin1(address));
        QCOMPARE(item.name, name);
    }

    void brokenLinkFilesAddNothing_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("log");

        QTest::addColumn<QString>("problem");

        const QString noAddress = QStringLiteral("\u201c%1\u201d holds no web address (http or https).");
        QTest::newRow("webloc not a property list") << QStringLiteral("Bad.webloc") << QByteArray("not xml at all")
                                                   << QStringLiteral("Error adding item: ")
                                                   << QStringLiteral("\u201cBad.webloc\u201d cannot be read: Start tag expected.");
        QTest::newRow("damaged binary webloc") << QStringLiteral("Cut.webloc") << binaryWeblocFor("https://a.example").left(50)
                                              << QStringLiteral("Error adding item: ")
                                              << QStringLiteral("\u201cCut.webloc\u201d cannot be read: damaged binary "
                                                                "property list: unknown sizes of offsets or references.");
        QTest::newRow("webloc without URL") << QStringLiteral("Empty.webloc")
                                           << QByteArray("<?xml version=\"1.0\"?><plist><dict></dict></plist>")
                                           << QStringLiteral("Failed to extract URL from Internet Location data")
                                           << noAddress.arg(QStringLiteral("Empty.webloc"));
        QTest::newRow("url file with a file address") << QStringLiteral("Local.url")
                                                     << QByteArray("[InternetShortcut]\r\nURL=file:///etc/passwd\r\n")
                                                     << QStringLiteral("Failed to extract URL from Internet Location data")
                                                     << noAddress.arg(QStringLiteral("Local.url"));
        QTest::newRow("url file that is no key file") << QStringLiteral("Noise.url") << QByteArray("\x01\x02 just noise")
                                                     << QStringLiteral("Error adding item: ")
                                                     << QStringLiteral("\u201cNoise.url\u201d cannot be read: it is no valid key file.");
        QTest::newRow("url file too large") << QStringLiteral("Huge.url")
                                           << QByteArray("[InternetShortcut]\r\nURL=https://a.example/\r\n") + QByteArray(2 * 1024 * 1024, ' ')
                                           << QStringLiteral("Error adding item: ")
                                           << QStringLiteral("\u201cHuge.url\u201d cannot be read: it is larger than 1048576 bytes.");
    }

    // A FIFO, a device or a socket is no item and is never opened.
    void specialFilesAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo as a link file") << QStringLiteral("pipe.webloc") << QStringLiteral("a FIFO");
        QTest::newRow("fifo") << QStringLiteral("pipe") << QStringLiteral("a FIFO");
        QTest::newRow("device") << QStringLiteral("null.url") << QStringLiteral("a device");
        QTest::newRow("socket") << QStringLiteral("socket.url") << QStringLiteral("a socket");
    }
    void specialFilesAreRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        const QString path = home() + QStringLiteral("/special/") + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::remove(path);
        const QByteArray native = QFile::encodeName(path);
        int listener = -1;
        std::optional<FifoReaderWatch> watch;
        if (kind == QLatin1String("a FIFO")) {
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
            watch.emplace(path);
        } else if (kind == QLatin1String("a device")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
        } else {
            listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            QVERIFY(size_t(native.size()) < sizeof(address.sun_path));
            std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
            QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        }
        QSignalSpy problems(m_handler.get(), &ItemDropHandler::dropProblems);
        QVERIFY(dropAndWait(uriList({QUrl::fromLocalFile(path)}), m_setA.id));
        QCOMPARE(stored(m_setA.id).loginItems.size(), 2);
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems.first().first().toStringList(),
                 QStringList{QStringLiteral("\u201c%1\u201d is %2, not a regular file.").arg(name, kind)});
        // Nothing opened the FIFO, not even for a moment.
        if (watch)
            QVERIFY(!watch->readerCame());
        if (listener >= 0)
            ::close(listener);
        QFile::remove(path);
    }

    void brokenLinkFilesAddNothing()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, log);
        QFETCH(QString, problem);
        StoreLogCapture capture;
        QSignalSpy problems(m_handler.get(), &ItemDropHandler::dropProblems);
        const QString path = writeFile(QStringLiteral("broken/") + file, content);
        QVERIFY(dropAndWait(uriList({QUrl::fromLocalFile(path)}), m_setA.id));
        QCOMPARE(stored(m_setA.id).loginItems.size(), 2);
        // The user is told which file and why.
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems.first().first().toStringList(), QStringList{problem});
        bool logged = false;
        for (const QString &line : capture.messages())
            logged = logged || line.startsWith(log);
        QVERIFY2(logged, qPrintable(capture.messages().join(QLatin1Char('\n'))));
    }

    void dropOnARemovedSetAddsNothing()
    {
        LoopbackHttpServer server;
        LoopbackHttpServer::Answer slow{200, "text/html", "<title>Late</title>"};
        slow.chunkDelayMs = 20;
        server.answer(QStringLiteral("/late"), slow);
        const QString webloc = writeFile(QStringLiteral("gone/Late.webloc"), weblocFor(server.url(QStringLiteral("/late")).toEncoded()));
        std::unique_ptr<QMimeData> data(uriList({QUrl::fromLocalFile(webloc)}));
        QSignalSpy finished(m_handler.get(), &ItemDropHandler::dropFinished);
        m_handler->drop(data.get(), m_setB.id, -1);
        m_store->setLoginSets({stored(m_setA.id)});
        QVERIFY(finished.wait(5000));
        QCOMPARE(m_store->loginSets().size(), 1);
        QCOMPARE(stored(m_setA.id).loginItems.size(), 2);
    }

    void realDropEvents()
    {
        const QString file = writeFile(QStringLiteral("events/dropped.pdf"), "%PDF-1.4\n");
        DropTarget target(m_handler.get(), m_setB.id, 0);
        target.show();

        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), QUrl::fromLocalFile(file).toEncoded() + "\r\n");
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &enter);
        QVERIFY(target.entered);
        QVERIFY(enter.isAccepted());

        QSignalSpy finished(m_handler.get(), &ItemDropHandler::dropFinished);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &drop);
        QVERIFY(drop.isAccepted());
        QVERIFY(finished.wait(5000));
        QCOMPARE(names(stored(m_setB.id)), QStringList{QStringLiteral("dropped.pdf")});

        QMimeData text;
        text.setText(QStringLiteral("just words"));
        QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &refused);
        QVERIFY(!target.entered);
    }
};

VELMORA_TEST_MAIN(TestItemDropHandler)
#include "tst_itemdrophandler.moc"
