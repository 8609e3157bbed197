/*
 * Runs XdgAutostartEntries against real desktop files in a test home with one user folder and two
 * system folders. The cases write entries, read them back either merged through read() or singly
 * through readEntryFile(), and then add, remove or copy them and look at the disk again. The
 * folders are shared by the cases, so init() empties them before each one, while the environment
 * and the installed applications are set up once in initTestCase(). Backups and start copies are
 * checked too, since removing or replacing an entry must not lose its text.
 */
#include <platform/DesktopEntryWriter.h>
#include <support/TestHome.h>
#include <platform/XdgAutostartEntries.h>
#include <platform/XdgPaths.h>

#include <QDir>
#include <QFile>
#include <QSettings>

namespace {

QString userDir()
{
    return XdgPaths::autostartDir();
}

// Folder n matches the /etc1 and /etc2 that initTestCase() lists in XDG_CONFIG_DIRS, with the
// autostart subfolder added: systemDir(2) ends in /etc2/autostart.
QString systemDir(int n)
{
    return velmora::test::TestHome::path() + QStringLiteral("/etc%1/autostart").arg(n);
}

// Creates missing parent folders first, since init() removes them. Returns void because QVERIFY
// needs that; a failure there leaves this helper only, though the running test is still marked as
// failed.
void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// exec goes in unescaped, so callers write quotes and field codes such as %U in desktop entry
// syntax themselves. extra lands in the same group after Exec, and each of its lines must bring
// its own line break.
QByteArray entryText(const QByteArray &name, const QByteArray &exec, const QByteArray &extra = {})
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra;
}

// Matches the bare file name, the key by which read() merges folders, so its list holds a single
// candidate. The result is a copy and stays valid after a temporary list is gone.
std::optional<AutostartEntry> find(const QList<AutostartEntry> &entries, const QString &fileName)
{
    for (const AutostartEntry &entry : entries) {
        if (entry.fileName == fileName)
            return entry;
    }
    return std::nullopt;
}

// Looks exactly one level down, because copies lie in subfolders of the backup folder. Only the
// bare file names are returned, so callers need not know the subfolder names. With no backup
// folder yet the list is empty.
QStringList backupFiles(const XdgAutostartEntries &entries)
{
    QStringList files;
    QDir root(entries.backupFolder());
    for (const QString &sub : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString &file : QDir(root.filePath(sub)).entryList(QDir::Files))
            files.append(file);
    return files;
}

} // namespace

class TestAutostartEntries : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Order matters: etc1 comes before etc2 and therefore has precedence, which
        // firstFileOfANameWins() relies on. The colon at the end of the first part is the list
        // separator.
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(velmora::test::TestHome::path() + QStringLiteral("/etc1:")
                                                     + velmora::test::TestHome::path() + QStringLiteral("/etc2")));
        const QString apps = XdgPaths::dataHome() + QStringLiteral("/applications");
        // The two applications are written here, before the first test, and init() leaves their
        // folder alone. Same carries %U and Other does not;
        // anEntryIsTheApplicationOnlyWithItsOwnCommand() compares autostart entries with both
        // commands.
        writeFile(apps + QStringLiteral("/org.velmora.test.Same.desktop"), entryText("Same", "sh -c true %U"));
        writeFile(apps + QStringLiteral("/org.velmora.test.Other.desktop"), entryText("Other", "sh -c true"));
    }

    void init()
    {
        QDir(userDir()).removeRecursively();
        QDir(systemDir(1)).removeRecursively();
        QDir(systemDir(2)).removeRecursively();
        // Holds the start copies and the backups. Left in place, an old sleeper.desktop could
        // change the number given to the next copy, and old backups would show up in
        // backupFiles().
        QDir(XdgPaths::dataHome() + QStringLiteral("/dovrekin/velmora")).removeRecursively();
    }

    void firstFileOfANameWins()
    {
        writeFile(systemDir(1) + QStringLiteral("/shared.desktop"), entryText("From etc1", "true"));
        writeFile(systemDir(2) + QStringLiteral("/shared.desktop"), entryText("From etc2", "true"));
        writeFile(systemDir(2) + QStringLiteral("/masked.desktop"), entryText("System", "true"));
        writeFile(userDir() + QStringLiteral("/masked.desktop"), entryText("User", "true", "Hidden=true\n"));

        XdgAutostartEntries entries;
        const auto list = entries.read();
        QVERIFY(list);
        // Four files but two names, so two entries: shared.desktop comes from etc1, and
        // masked.desktop from the user's folder.
        QCOMPARE(list->size(), 2);
        const auto shared = find(*list, QStringLiteral("shared.desktop"));
        QCOMPARE(shared->name, QStringLiteral("From etc1"));
        QVERIFY(!shared->userEntry);
        QVERIFY(shared->isLoginItem());
        const auto masked = find(*list, QStringLiteral("masked.desktop"));
        QVERIFY(masked->userEntry);
        // The user's file wins and its Hidden=true disables the entry, yet the merged entry still
        // remembers that a system file of the same name lies beneath it.
        QVERIFY(masked->hasSystemEntry);
        QVERIFY(!masked->enabled);
    }

    // Each row changes one thing against a command that can run. The OnlyShowIn and NotShowIn rows
    // name a desktop that is not running, so the first excludes this session and the second does
    // not. A link has no Exec line and still counts as enabled.
    void whatDisablesAnEntry_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("plain") << entryText("A", "sh -c true") << true;
        QTest::newRow("hidden") << entryText("A", "sh", "Hidden=true\n") << false;
        QTest::newRow("gnome disabled") << entryText("A", "sh", "X-GNOME-Autostart-enabled=false\n") << false;
        QTest::newRow("gnome enabled") << entryText("A", "sh", "X-GNOME-Autostart-enabled=true\n") << true;
        QTest::newRow("tryexec missing") << entryText("A", "sh", "TryExec=/nonexistent/velmora-test\n") << false;
        QTest::newRow("program missing") << entryText("A", "/nonexistent/velmora-test") << false;
        QTest::newRow("only other desktop") << entryText("A", "sh", "OnlyShowIn=NoSuchDesktop;\n") << false;
        QTest::newRow("not in other desktop") << entryText("A", "sh", "NotShowIn=NoSuchDesktop;\n") << true;
        QTest::newRow("link") << QByteArray("[Desktop Entry]\nType=Link\nName=L\nURL=https://example.org/\n") << true;
        QTest::newRow("not an entry") << QByteArray("garbage without group\n") << false;
    }
    void whatDisablesAnEntry()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, enabled);
        writeFile(userDir() + QStringLiteral("/case.desktop"), text);
        const AutostartEntry entry = XdgAutostartEntries::readEntryFile(userDir() + QStringLiteral("/case.desktop"));
        QCOMPARE(entry.enabled, enabled);
        // Ties the two fields together: a disabled entry must give a reason, and an enabled one
        // must give none.
        QCOMPARE(entry.disabledReason.isEmpty(), enabled);
    }

    void pathIsTheExecProgramOrTheUrl()
    {
        // The bare sh must come back as an absolute path, and the quoted words as one argument
        // without their quotes. %U is a field code rather than an argument, so just -c and echo hi
        // remain.
        writeFile(userDir() + QStringLiteral("/app.desktop"), entryText("App", "sh -c \"echo hi\" %U"));
        writeFile(userDir() + QStringLiteral("/link.desktop"),
                  "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org/x\n");
        // X-Velmora-Path takes precedence over the command: Exec would give gio as the program,
        // but the entry stands for the document /tmp/a.
        writeFile(userDir() + QStringLiteral("/ours.desktop"),
                  entryText("Doc", "gio open /tmp/a", "X-Velmora-Path=/tmp/a\nX-Velmora-Kind=document\n"));
        const auto list = XdgAutostartEntries().read();
        QVERIFY(list);
        const auto app = find(*list, QStringLiteral("app.desktop"));
        QVERIFY(app->path.endsWith(QStringLiteral("/sh")));
        QVERIFY(QFileInfo(app->path).isAbsolute());
        QCOMPARE(app->arguments, (QStringList{QStringLiteral("-c"), QStringLiteral("echo hi")}));
        QCOMPARE(find(*list, QStringLiteral("link.desktop"))->path, QStringLiteral("https://example.org/x"));
        const auto ours = find(*list, QStringLiteral("ours.desktop"));
        QCOMPARE(ours->path, QStringLiteral("/tmp/a"));
        QCOMPARE(ours->kindText, QStringLiteral("document"));
    }

    void onlyWhatTheUserAddedIsALoginItem()
    {
        // System entries from a fixture folder: the desktop's own session
        // parts beside an ordinary application and a link, which only the
        // user's own folder may add.
        writeFile(userDir() + QStringLiteral("/mine.desktop"), entryText("Mine", "sh -c \"exec sleep 1\" --background"));
        writeFile(userDir() + QStringLiteral("/my-helper.desktop"), entryText("Helper", "true", "NoDisplay=true\n"));
        writeFile(userDir() + QStringLiteral("/my-link.desktop"), "[Desktop Entry]\nType=Link\nName=Mine\nURL=https://example.org/\n");
        // Passing the folders explicitly replaces the system folders from XDG_CONFIG_DIRS with the
        // fixture, so the lists below do not depend on etc1 or etc2.
        XdgAutostartEntries entries(userDir(), {velmora::test::TestHome::fixture(QStringLiteral("autostart-session"))},
                                    XdgPaths::dataHome() + QStringLiteral("/Velmora/autostart-backup"));
        const auto list = entries.read();
        QVERIFY(list);
        QStringList items;
        QStringList sessionParts;
        for (const AutostartEntry &entry : *list) {
            if (entry.isLoginItem())
                items.append(entry.fileName);
            if (!entry.sessionPart.isEmpty())
                sessionParts.append(entry.fileName);
        }
        // A plain application from the system folder counts as a login item as well as the user's
        // own entries. my-helper.desktop does not, although it lies in the user's folder, because
        // NoDisplay=true makes it a session part.
        QCOMPARE(items, (QStringList{QStringLiteral("mine.desktop"), QStringLiteral("my-link.desktop"),
                                     QStringLiteral("plain-app.desktop")}));
        // The order is checked too and runs by file name across both folders: the user's
        // my-helper.desktop stands between keyring-like.desktop and web-page.desktop.
        QCOMPARE(sessionParts, (QStringList{QStringLiteral("at-spi-like.desktop"), QStringLiteral("dbus-service.desktop"),
                                            QStringLiteral("desktop-only.desktop"), QStringLiteral("gnome-condition.desktop"),
                                            QStringLiteral("gnome-phase.desktop"), QStringLiteral("hidden-helper.desktop"),
                                            QStringLiteral("kde-condition.desktop"), QStringLiteral("kde-phase.desktop"),
                                            QStringLiteral("keyring-like.desktop"), QStringLiteral("my-helper.desktop"),
                                            QStringLiteral("web-page.desktop")}));
    }

    void anEntryIsTheApplicationOnlyWithItsOwnCommand()
    {
        // Installed applications (written before GLib first reads them), and
        // autostart entries of the same IDs.
        const QString apps = XdgPaths::dataHome() + QStringLiteral("/applications");
        writeFile(userDir() + QStringLiteral("/org.velmora.test.Same.desktop"), entryText("Same", "sh -c true"));
        writeFile(userDir() + QStringLiteral("/org.velmora.test.Other.desktop"), entryText("Other", "sh -c true --background"));
        const AutostartEntry same = XdgAutostartEntries::readEntryFile(userDir() + QStringLiteral("/org.velmora.test.Same.desktop"));
        const AutostartEntry other = XdgAutostartEntries::readEntryFile(userDir() + QStringLiteral("/org.velmora.test.Other.desktop"));
        QCOMPARE(same.applicationFile, apps + QStringLiteral("/org.velmora.test.Same.desktop"));
        // The installed command is sh -c true %U and the entry has sh -c true. They count as
        // equal, so the field code plays no part in the comparison.
        QVERIFY(same.sameAsApplication);
        QCOMPARE(other.applicationFile, apps + QStringLiteral("/org.velmora.test.Other.desktop"));
        // The ID alone still finds the application file, but the added --background makes this a
        // different command, so the entry must not be taken for a plain start of the application.
        QVERIFY(!other.sameAsApplication);
    }

    void aStartCopyIsKeptInOurDataFolder()
    {
        const QByteArray text = entryText("Sleeper", "sh -c \"exec sleep 1\"");
        writeFile(userDir() + QStringLiteral("/sleeper.desktop"), text);
        XdgAutostartEntries entries;
        const AutostartEntry entry = XdgAutostartEntries::readEntryFile(userDir() + QStringLiteral("/sleeper.desktop"));
        QString error;
        const auto copy = entries.keepStartCopy(entry, &error);
        QVERIFY2(copy, qPrintable(error));
        QCOMPARE(*copy, XdgPaths::dataHome() + QStringLiteral("/dovrekin/velmora/login-entries/sleeper.desktop"));
        QVERIFY(AutostartEntries::isStartCopy(*copy));
        QVERIFY(!AutostartEntries::isStartCopy(entry.filePath));
        QFile file(*copy);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), text);
        file.close();
        // The same entry again reuses its copy; another of that name gets its own.
        QCOMPARE(entries.keepStartCopy(entry), copy);
        // Same file name, different text: the first copy must keep its contents, so the new one is
        // numbered and becomes sleeper-2.desktop.
        writeFile(userDir() + QStringLiteral("/sleeper.desktop"), entryText("Sleeper 2", "true"));
        const auto second = entries.keepStartCopy(XdgAutostartEntries::readEntryFile(userDir() + QStringLiteral("/sleeper.desktop")));
        QCOMPARE(*second, XdgPaths::dataHome() + QStringLiteral("/dovrekin/velmora/login-entries/sleeper-2.desktop"));
        // Removing the entry leaves the copy to start from.
        QVERIFY(entries.remove(entry));
        QVERIFY(QFileInfo::exists(*copy));
        QVERIFY(XdgAutostartEntries::readEntryFile(*copy).enabled);
    }

    void portalAndOwnEntriesAreMarked()
    {
        // X-Flatpak is enough to mark the entry as managed by the portal. The other entry is an
        // ordinary sh command with no special key, yet it must be recognised as the program's own
        // and kept out of the login items.
        writeFile(userDir() + QStringLiteral("/org.example.Flat.desktop"),
                  entryText("Flat", "sh", "X-Flatpak=org.example.Flat\n"));
        writeFile(userDir() + QStringLiteral("/fr.dovrekin.velmora.Brisvane.desktop"), entryText("Brisvane", "sh"));
        const auto list = XdgAutostartEntries().read();
        QVERIFY(list);
        QVERIFY(find(*list, QStringLiteral("org.example.Flat.desktop"))->portalManaged);
        const auto own = find(*list, QStringLiteral("fr.dovrekin.velmora.Brisvane.desktop"));
        QVERIFY(own->ownEntry);
        QVERIFY(!own->isLoginItem());
    }

    void aFailedReadIsNotAnEmptyList()
    {
        QDir().mkpath(QFileInfo(userDir()).absolutePath());
        // A plain file where the folder should be makes the listing fail. read() must then return
        // no value plus an error, so that a caller cannot mistake the failure for having no
        // entries.
        writeFile(userDir(), "not a folder");
        QString error;
        QVERIFY(!XdgAutostartEntries().read(&error).has_value());
        QVERIFY(!error.isEmpty());
        // Needed for the later tests as well: removeRecursively() in init() acts on folders, so it
        // would leave this plain file blocking the path.
        QFile::remove(userDir());
        // A missing folder is simply empty.
        const auto list = XdgAutostartEntries().read();
        QVERIFY(list);
        QVERIFY(list->isEmpty());
    }

    void removingAUserEntryDeletesItAndKeepsACopy()
    {
        writeFile(userDir() + QStringLiteral("/mine.desktop"), entryText("Mine", "sh"));
        XdgAutostartEntries entries;
        const auto entry = find(*entries.read(), QStringLiteral("mine.desktop"));
        QVERIFY(entries.remove(*entry));
        QVERIFY(!QFile::exists(userDir() + QStringLiteral("/mine.desktop")));
        QCOMPARE(backupFiles(entries), QStringList{QStringLiteral("mine.desktop")});
        // Outside $XDG_DATA_HOME/Velmora, where the old logs were cleaned up.
        QVERIFY(entries.backupFolder().startsWith(XdgPaths::dataHome() + QStringLiteral("/dovrekin/velmora/")));
    }

    void removingASystemEntryHidesItForTheUser_data()
    {
        QTest::addColumn<bool>("userCopyFirst");
        QTest::newRow("system only") << false;
        QTest::newRow("user copy over system") << true;
    }
    // Deleting the user's file is not enough here, because the system entry of that name would
    // show through again. In both rows remove() must leave a disabled user entry on top, with the
    // system file unchanged byte for byte.
    void removingASystemEntryHidesItForTheUser()
    {
        QFETCH(bool, userCopyFirst);
        const QByteArray systemText = entryText("Sys", "sh");
        writeFile(systemDir(1) + QStringLiteral("/sys.desktop"), systemText);
        if (userCopyFirst)
            writeFile(userDir() + QStringLiteral("/sys.desktop"), entryText("Sys user", "sh"));
        XdgAutostartEntries entries;
        QVERIFY(entries.remove(*find(*entries.read(), QStringLiteral("sys.desktop"))));
        const auto after = find(*entries.read(), QStringLiteral("sys.desktop"));
        QVERIFY(after->userEntry);
        QVERIFY(!after->enabled);
        QFile system(systemDir(1) + QStringLiteral("/sys.desktop"));
        QVERIFY(system.open(QIODevice::ReadOnly));
        QCOMPARE(system.readAll(), systemText);
    }

    void portalEntriesAreLeftAlone()
    {
        const QString path = userDir() + QStringLiteral("/org.example.Flat.desktop");
        // Uses X-XDP-Autostart, a different key from the X-Flatpak of the marking test; either one
        // makes the entry the portal's. remove() has to refuse and leave the file in place.
        writeFile(path, entryText("Flat", "sh", "X-XDP-Autostart=org.example.Flat\n"));
        XdgAutostartEntries entries;
        QString error;
        QVERIFY(!entries.remove(*find(*entries.read(), QStringLiteral("org.example.Flat.desktop")), &error));
        QVERIFY(QFile::exists(path));
    }

    void addedEntriesReadBackExactly_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("plain") << QStringLiteral("/bin/echo") << QStringList{QStringLiteral("a")};
        // The empty last argument must survive as an argument of its own, so it has to be written
        // as an empty pair of quotes rather than as nothing.
        QTest::newRow("blanks and quotes")
            << QStringLiteral("/bin/echo")
            << QStringList{QStringLiteral("two words"), QStringLiteral("it's \"quoted\""), QStringLiteral("")};
        QTest::newRow("shell characters")
            << QStringLiteral("/bin/echo")
            << QStringList{QStringLiteral("$(rm -rf ~)"), QStringLiteral("`id`;|&<>*?#~"), QStringLiteral("back\\slash")};
        // Here %U is literal text. Unless its percent sign is escaped on writing, reading would
        // drop it as a field code, as happens in pathIsTheExecProgramOrTheUrl().
        QTest::newRow("percent and equals") << QStringLiteral("/bin/echo")
                                            << QStringList{QStringLiteral("100%"), QStringLiteral("%U"), QStringLiteral("a=b")};
        QTest::newRow("line break") << QStringLiteral("/bin/echo") << QStringList{QStringLiteral("one\ntwo")};
    }
    void addedEntriesReadBackExactly()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        DesktopEntryFields fields;
        fields.name = QStringLiteral("Round trip");
        // The first element is the program and the rest are its arguments; path and arguments of
        // the entry read back must split at the same place.
        fields.exec = QStringList{program} + arguments;
        XdgAutostartEntries entries;
        const auto written = entries.add(QStringLiteral("round trip"), fields);
        QVERIFY(written);
        QCOMPARE(QFileInfo(*written).fileName(), QStringLiteral("round_trip.desktop"));
        const AutostartEntry entry = XdgAutostartEntries::readEntryFile(*written);
        // Holds only while /bin/echo exists, since a missing program disables an entry.
        QVERIFY(entry.enabled);
        QCOMPARE(entry.path, program);
        QCOMPARE(entry.arguments, arguments);
    }

    void addNeverTakesAnotherEntrysName()
    {
        const QString foreign = userDir() + QStringLiteral("/Editor.desktop");
        writeFile(foreign, entryText("Someone else's", "sh"));
        // A system entry also occupies its name, because a user file called Editor-2.desktop would
        // mask it. With Editor.desktop taken in the user's folder, the first free name is
        // Editor-3.desktop.
        writeFile(systemDir(2) + QStringLiteral("/Editor-2.desktop"), entryText("System", "sh"));
        DesktopEntryFields fields;
        fields.name = QStringLiteral("Editor");
        fields.exec = {QStringLiteral("/bin/true")};
        fields.extraKeys = {{QStringLiteral("X-Velmora-Path"), QStringLiteral("/opt/editor")}};
        XdgAutostartEntries entries;
        const auto first = entries.add(QStringLiteral("Editor"), fields);
        QCOMPARE(QFileInfo(*first).fileName(), QStringLiteral("Editor-3.desktop"));
        QVERIFY(XdgAutostartEntries::readEntryFile(foreign).name == QStringLiteral("Someone else's"));
        // The new entry went to a free name and replaced nothing, so no backup may exist yet. The
        // second add() below reuses that name and leaves exactly one.
        QVERIFY(backupFiles(entries).isEmpty());
        // Writing the same item again replaces Velmora's own earlier entry, after a copy.
        const auto second = entries.add(QStringLiteral("Editor"), fields);
        QCOMPARE(*second, *first);
        QCOMPARE(backupFiles(entries), QStringList{QStringLiteral("Editor-3.desktop")});
    }

    void safeFileStems_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stem");
        QTest::newRow("plain") << QStringLiteral("Mail") << QStringLiteral("Mail");
        // Leading dots go and each slash becomes an underscore: ../../etc/passwd loses its first
        // two dots, and the rest turns into _.._etc_passwd. Without slashes the stem cannot lead
        // out of the folder.
        QTest::newRow("path") << QStringLiteral("../../etc/passwd") << QStringLiteral("_.._etc_passwd");
        QTest::newRow("hidden") << QStringLiteral(".bashrc") << QStringLiteral("bashrc");
        QTest::newRow("empty") << QString() << QStringLiteral("item");
        // Replacing characters alone would leave nothing but filler here, so a text without usable
        // characters falls back to item, just as an empty one does.
        QTest::newRow("only punctuation") << QStringLiteral("/// ..") << QStringLiteral("item");
        QTest::newRow("unicode") << QStringLiteral("Café") << QStringLiteral("Caf_");
    }
    void safeFileStems()
    {
        QFETCH(QString, text);
        QFETCH(QString, stem);
        QCOMPARE(DesktopEntryWriter::safeFileStem(text), stem);
        // Long titles must be cut: 300 letters may give at most 100, which leaves room for a
        // number and .desktop within the usual limit of 255 bytes for a file name.
        QVERIFY(DesktopEntryWriter::safeFileStem(QString(300, QLatin1Char('a'))).size() <= 100);
    }
};

VELMORA_TEST_GUILESS_MAIN(TestAutostartEntries)
#include "tst_autostartentries.moc"
