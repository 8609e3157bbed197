/*
 * Checks how FileInfo turns a URL, a local file or the bytes of a webloc into a kind, a name, a
 * path and a bundle identifier, and which link files it turns down. A slot whose name ends in
 * _data fills a table, and Qt Test runs the slot of the same name once per row. Fixtures reach the
 * temporary home through place(); programs, folders and special files are made by the tests
 * themselves. A test that checks log output creates a LogLines object before the call, because
 * lines are captured only while that object lives.
 */
#include <support/TestHome.h>

#include <support/FifoReaderWatch.h>
#include <core/FileInfo.h>
#include <platform/Journal.h>
#include <platform/XdgPaths.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using velmora::test::TestHome;

// Info lines of the App category written while it lives.
class LogLines
{
public:
    LogLines()
    {
        // The sink captures this, so it must not outlive the object; the destructor takes it out
        // before the members go.
        Journal::setSink([this](const JournalEntry &entry) {
            // Entries without a category are dropped; every other entry is kept, whatever its
            // category or level.
            if (entry.category.isEmpty())
                return;
            // The lock covers m_lines, which the sink fills and lines() copies out.
            QMutexLocker lock(&m_mutex);
            static const QRegularExpression place(QStringLiteral("\\[\\d+\\] "));
            // Cuts off everything through the first bracketed number, so tests need not know where
            // a line was logged: "File.cpp[42] Not supported" matches up to 13 and leaves "Not
            // supported". Without a match capturedEnd() is -1, and mid(-1) keeps the whole
            // message.
            const QRegularExpressionMatch match = place.match(entry.message);
            m_lines << entry.message.mid(match.capturedEnd());
        });
    }
    ~LogLines() { Journal::setSink({}); }
    QStringList lines()
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    QMutex m_mutex;
    QStringList m_lines;
};

// Copies a fixture into the temporary home and returns the copy's path.
QString place(const QString &fixture, const QString &relative, QFile::Permissions extra = {})
{
    const QString target = TestHome::path() + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(target).absolutePath());
    // QFile::copy() refuses to overwrite, so a copy left by an earlier call has to go first.
    QFile::remove(target);
    // A failed copy gives an empty path, which localFiles() then catches with its check that the
    // file exists.
    if (!QFile::copy(TestHome::fixture(QStringLiteral("filekinds/")) + fixture, target))
        return {};
    // The permissions are set outright instead of being inherited from the fixture. No execute bit
    // is among them by default, so the script rows show that a script is recognised without one.
    QFile(target).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | extra);
    return target;
}

} // namespace

class TestFileInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void localFiles_data()
    {
        // The columns are what localFiles() fetches by name; the file is already in place when its
        // row is added, since place() runs while the table is built.
        QTest::addColumn<QString>("path");
        QTest::addColumn<LoginItemKind>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("itemPath"); // empty: the file path
        QTest::addColumn<QString>("bundleIdentifier");

        const QString apps = XdgPaths::dataHome() + QStringLiteral("/applications/");
        const QString calculator = place(QStringLiteral("org.gnome.Calculator.desktop"),
                                         QStringLiteral(".local/share/applications/org.gnome.Calculator.desktop"));
        QTest::newRow("application") << calculator << LoginItemKind::Application << "Calculator" << QString()
                                     << "org.gnome.Calculator";
        // Below the applications folder the identifier is the relative path with its slashes
        // turned into dashes and the suffix dropped: kde/calc.desktop becomes kde-calc. The
        // displayed name stays Calculator, although the file is called calc.
        const QString nested = place(QStringLiteral("org.gnome.Calculator.desktop"),
                                     QStringLiteral(".local/share/applications/kde/calc.desktop"));
        QTest::newRow("application in a subfolder") << nested << LoginItemKind::Application << "Calculator"
                                                    << QString() << "kde-calc";
        // Outside the data folders there is no base to be relative to, so only the file name
        // counts and Desktop does not show up in the identifier.
        const QString loose = place(QStringLiteral("org.gnome.Calculator.desktop"), QStringLiteral("Desktop/calc.desktop"));
        QTest::newRow("application outside the data folders") << loose << LoginItemKind::Application << "Calculator"
                                                              << QString() << "calc";

        QTest::newRow("shell script") << place(QStringLiteral("run.sh"), QStringLiteral("bin/run.sh"))
                                      << LoginItemKind::Script << "run.sh" << QString() << QString();
        // The file has no suffix to go by, so the kind has to come from its content.
        QTest::newRow("python script by content") << place(QStringLiteral("tool"), QStringLiteral("bin/tool"))
                                                  << LoginItemKind::Script << "tool" << QString() << QString();
        QTest::newRow("applescript") << place(QStringLiteral("hello.applescript"), QStringLiteral("hello.applescript"))
                                     << LoginItemKind::AppleScript << "hello.applescript" << QString() << QString();
        QTest::newRow("pdf") << place(QStringLiteral("report.pdf"), QStringLiteral("Documents/report.pdf"))
                             << LoginItemKind::Document << "report.pdf" << QString() << QString();
        // An unsupported type still keeps its name and path; compare the missing file in
        // addressesWithoutFiles_data(), whose name is empty.
        QTest::newRow("plain text") << place(QStringLiteral("notes.txt"), QStringLiteral("Documents/notes.txt"))
                                    << LoginItemKind::Unknown << "notes.txt" << QString() << QString();

        // For link files the expected path is the address inside the file, not the file's own
        // path. The desktop entry shows a name other than its file name, while the other link rows
        // show the file name without its suffix.
        QTest::newRow("link desktop entry")
            << place(QStringLiteral("project-site.desktop"), QStringLiteral("Desktop/project-site.desktop"))
            << LoginItemKind::Url << "Project site" << "https://example.org/project?a=1" << QString();
        QTest::newRow("url shortcut") << place(QStringLiteral("shortcut.url"), QStringLiteral("Desktop/shortcut.url"))
                                      << LoginItemKind::Url << "shortcut" << "https://example.com/page" << QString();
        QTest::newRow("webloc") << place(QStringLiteral("bookmark.webloc"), QStringLiteral("Desktop/bookmark.webloc"))
                                << LoginItemKind::Url << "bookmark" << "https://example.net/docs/" << QString();
        QTest::newRow("binary webloc")
            << place(QStringLiteral("bookmark-binary.webloc"), QStringLiteral("Desktop/bookmark-binary.webloc"))
            << LoginItemKind::Url << "bookmark-binary" << "https://example.net/docs/binary" << QString();
        QTest::newRow("url shortcut with a byte-order mark")
            << place(QStringLiteral("shortcut-bom.url"), QStringLiteral("Desktop/shortcut-bom.url"))
            << LoginItemKind::Url << "shortcut-bom" << "https://example.com/bom" << QString();

        // The test's own binary serves as a real executable. QFile::copy() makes no folders, so
        // this relies on the script rows above having created bin/ through place().
        const QString program = TestHome::path() + QStringLiteral("/bin/program");
        QFile::copy(QCoreApplication::applicationFilePath(), program);
        // The execute bit matters here: unsupportedTypesAreLogged() copies the same binary without
        // it and expects another result for a position-independent build.
        QFile(program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QTest::newRow("executable") << program << LoginItemKind::UnixExecutable << "program" << QString() << QString();
    }

    void localFiles()
    {
        QFETCH(QString, path);
        QFETCH(LoginItemKind, kind);
        QFETCH(QString, name);
        QFETCH(QString, itemPath);
        QFETCH(QString, bundleIdentifier);
        QVERIFY(QFile::exists(path));

        const FileInfo info = FileInfo::fromUrl(QUrl::fromLocalFile(path));
        QCOMPARE(info.kind, kind);
        QCOMPARE(info.name, name);
        // An empty itemPath in the row stands for the file's own path, as with documents and
        // programs; link files name their address instead.
        QCOMPARE(info.path, itemPath.isEmpty() ? path : itemPath);
        QCOMPARE(info.bundleIdentifier, bundleIdentifier);
    }

    void folderLosesItsTrailingSlash()
    {
        const QString folder = TestHome::path() + QStringLiteral("/Projects/Site");
        QVERIFY(QDir().mkpath(folder));
        // The slash is appended to the URL's text because fromLocalFile(folder) gives none. With
        // it, the part after the last slash is empty, so a name of "Site" shows that the slash was
        // removed before the name was taken.
        const FileInfo info = FileInfo::fromUrl(QUrl(QUrl::fromLocalFile(folder).toString() + QLatin1Char('/')));
        QCOMPARE(info.kind, LoginItemKind::Folder);
        QCOMPARE(info.name, QStringLiteral("Site"));
        QCOMPARE(info.path, folder);
    }

    void unsupportedTypesAreLogged()
    {
        // Has to exist before the first fromUrl() call, or that call's line would be lost.
        LogLines log;
        const QString notes = place(QStringLiteral("notes.txt"), QStringLiteral("Documents/notes2.txt"));
        QCOMPARE(FileInfo::fromUrl(QUrl::fromLocalFile(notes)).kind, LoginItemKind::Unknown);

        // A library is no program: without the execute permission the ELF
        // file reads as a shared library and is not supported.
        const QString library = TestHome::path() + QStringLiteral("/lib/libthing.so");
        QDir().mkpath(QFileInfo(library).absolutePath());
        QFile::copy(QCoreApplication::applicationFilePath(), library);
        // QFile::copy() carries the permissions over, so the execute bit of the test binary must
        // be taken away explicitly.
        QFile(library).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        const FileInfo libraryInfo = FileInfo::fromUrl(QUrl::fromLocalFile(library));

        // The whole list is compared, in order: the text file's line comes first, the library's
        // second if it was refused. Any further captured line would fail the test.
        QStringList expected{QStringLiteral("Not supported text/plain")};
        if (libraryInfo.kind == LoginItemKind::Unknown)
            expected << QStringLiteral("Not supported application/x-sharedlib");
        else
            QCOMPARE(libraryInfo.kind, LoginItemKind::UnixExecutable); // a non-PIE build reads as x-executable
        QCOMPARE(log.lines(), expected);
    }

    void addressesWithoutFiles_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<LoginItemKind>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::newRow("https") << "https://example.org/a?b=c" << LoginItemKind::Url << "https://example.org/a?b=c"
                               << "https://example.org/a?b=c";
        // The name is percent-decoded while the path keeps the address as given: My%20Share shows
        // as "My Share". In the next row the trailing slash leaves the name but stays in the path.
        QTest::newRow("smb share") << "smb://server/My%20Share" << LoginItemKind::Volume << "My Share"
                                   << "smb://server/My%20Share";
        QTest::newRow("smb share with slash") << "smb://server/media/" << LoginItemKind::Volume << "media"
                                              << "smb://server/media/";
        // With no share to name, the volume is still recognised and gets the fixed name "Unknown".
        QTest::newRow("smb without share") << "smb://" << LoginItemKind::Volume << "Unknown" << "smb://";
        QTest::newRow("missing file") << "file:///nowhere/gone.txt" << LoginItemKind::Unknown << "" << "/nowhere/gone.txt";
        QTest::newRow("other scheme") << "ftp://host/file" << LoginItemKind::Unknown << "" << "/file";
    }

    void addressesWithoutFiles()
    {
        QFETCH(QString, url);
        QFETCH(LoginItemKind, kind);
        QFETCH(QString, name);
        QFETCH(QString, path);
        LogLines log;
        const FileInfo info = FileInfo::fromUrl(QUrl(url));
        QCOMPARE(info.kind, kind);
        QCOMPARE(info.name, name);
        QCOMPARE(info.path, path);
        QVERIFY(info.bundleIdentifier.isEmpty());
        if (kind == LoginItemKind::Unknown)
            QCOMPARE(log.lines(), QStringList{QStringLiteral("Cannot retrieve information for ") + QUrl(url).toString(QUrl::FullyEncoded)});
    }

    void weblocData_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("url"); // empty: nothing
        // Tells two empty outcomes apart: a readable plist without a usable address gives no URL
        // and no error, while data that cannot be read as a plist also gives a reason.
        QTest::addColumn<bool>("error");
        const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
        QTest::newRow("url") << head + "<dict><key>URL</key><string>https://a.example/x</string></dict></plist>"
                             << "https://a.example/x" << false;
        // The URL key inside the nested dictionary must be passed over, value and all; only the
        // one at the top level counts. Taking the first match would give "x".
        QTest::newRow("other keys first") << head + "<dict><key>Title</key><dict><key>URL</key><string>x</string></dict>"
                                                    "<key>URL</key><string>https://b.example</string></dict></plist>"
                                          << "https://b.example" << false;
        QTest::newRow("no URL key") << head + "<dict><key>Link</key><string>https://a.example</string></dict></plist>"
                                    << QString() << false;
        QTest::newRow("URL is a number") << head + "<dict><key>URL</key><integer>4</integer></dict></plist>"
                                         << QString() << false;
        QTest::newRow("top level array") << head + "<array><string>https://a.example</string></array></plist>"
                                         << QString() << false;
        // The plist is well formed, but the space in the host makes the address invalid. That
        // counts as no address, not as an error.
        QTest::newRow("invalid URL") << head + "<dict><key>URL</key><string>http://exa mple.com</string></dict></plist>"
                                     << QString() << false;
        QTest::newRow("empty data") << QByteArray() << QString() << true;
        QTest::newRow("not xml") << QByteArray("URL=https://a.example") << QString() << true;
        QTest::newRow("other xml") << QByteArray("<html><body/></html>") << QString() << true;
        // The address is complete before the mismatched closing tag, yet the result must be empty:
        // text already read does not count once the document proves malformed.
        QTest::newRow("broken xml") << head + "<dict><key>URL</key><string>https://a.example</dict>" << QString() << true;
        // Just the eight bytes of the format's header text and three more. A binary file that does
        // give its address is covered by the "binary webloc" row of localFiles_data().
        QTest::newRow("binary plist") << QByteArray("bplist00\xd1\x01\x02", 11) << QString() << true;
    }

    void weblocData()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, url);
        QFETCH(bool, error);
        QString why;
        const std::optional<QUrl> result = FileInfo::urlFromWeblocData(data, &why);
        // The reason is filled exactly when an error is expected, so a plist that merely lacks an
        // address must leave it empty.
        QCOMPARE(!why.isEmpty(), error);
        QCOMPARE(result.has_value(), !url.isEmpty());
        if (result)
            QCOMPARE(result->toString(), url);
    }

    // A FIFO, a device or a socket is refused before it is opened; a file
    // past the bound is not read.
    void linkFilesAreOnlyRegularFiles_data()
    {
        QTest::addColumn<QString>("name");
        // Says how the test makes the file; it is not a LoginItemKind.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("fifo webloc") << "pipe.webloc" << "fifo" << "it is a FIFO, not a regular file";
        QTest::newRow("fifo url") << "pipe.url" << "fifo" << "it is a FIFO, not a regular file";
        QTest::newRow("fifo desktop") << "pipe.desktop" << "fifo" << "it is a FIFO, not a regular file";
        QTest::newRow("device") << "null.url" << "device" << "it is a device, not a regular file";
        QTest::newRow("socket") << "socket.webloc" << "socket" << "it is a socket, not a regular file";
        QTest::newRow("too large") << "huge.url" << "huge" << "it is larger than 1048576 bytes";
    }
    void linkFilesAreOnlyRegularFiles()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, error);
        const QString folder = TestHome::path() + QStringLiteral("/special");
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + name;
        // mkfifo(), link() and bind() all fail when the name is already taken.
        QFile::remove(path);
        const QByteArray native = QFile::encodeName(path);
        int listener = -1;
        std::optional<FifoReaderWatch> watch;
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
            // The watch starts before webAddressInFile() is called, so that a reader during that
            // call can be noticed.
            watch.emplace(path);
        } else if (kind == QLatin1String("device")) {
            // A symbolic link stands in for a device node, which an ordinary user may not create.
            // The expected message says "device", so the link's target is what gets judged.
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
        } else if (kind == QLatin1String("socket")) {
            listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // Strictly smaller leaves room for the closing zero, which the zero-initialised
            // address already holds. A temporary home with a long path fails here instead of
            // writing past sun_path.
            QVERIFY(size_t(native.size()) < sizeof(address.sun_path));
            std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
            // Binding is what creates the socket file at the path; nothing has to listen on it.
            QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        } else {
            // The file object ends with this block, which flushes and closes it before the size is
            // looked at.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[InternetShortcut]\r\nURL=https://example.org/\r\n");
            // The 46 bytes written above come on top of the bound, so the file is that much too
            // long. It starts with a valid address, so reading only its first part would wrongly
            // give a result.
            file.write(QByteArray(FileInfo::maxLinkFileBytes, '\n'));
        }
        QString why;
        QVERIFY(!FileInfo::webAddressInFile(path, &why));
        QCOMPARE(why, error);
        // Nothing opened the FIFO, not even for a moment.
        if (watch)
            QVERIFY(!watch->readerCame());
        if (listener >= 0)
            ::close(listener);
        // Closing a bound socket leaves its file behind, so this clears that one too.
        QFile::remove(path);
    }

    void linkFilesOnlyStartWebAddresses()
    {
        const QString path = TestHome::path() + QStringLiteral("/Desktop/evil.desktop");
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Link\nName=Evil\nURL=file:///etc/passwd\n");
        // Closing flushes the text; otherwise fromUrl() could find an empty file.
        file.close();
        const FileInfo info = FileInfo::fromUrl(QUrl::fromLocalFile(path));
        // The entry is still recognised as a link, but its file: address is not taken over. The
        // path falls back to the address of the .desktop file itself, in encoded form.
        QCOMPARE(info.kind, LoginItemKind::Url);
        QCOMPARE(info.path, QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    }
};

VELMORA_TEST_GUILESS_MAIN(TestFileInfo)
#include "tst_fileinfo.moc"
