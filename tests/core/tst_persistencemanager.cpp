/*
 * Runs exports and imports of login sets end to end against fake file panels, and checks the
 * written bytes with the openssl tool as an independent second implementation. A typical test
 * builds a set, asks the manager for a panel, answers that panel through FakeFileDialogs, and then
 * looks at the file, the returned set, the alerts or the log. Exports are judged once the save
 * panel is answered; imports finish later on a worker, so the tests wait for the completion or for
 * a visible effect. A journal sink set up before the first test fills two shared lists: one that
 * tests drain as they go, and one that is kept for the pass phrase check near the end.
 */
#include <support/ClockedStore.h>
#include <support/FileSizeLimit.h>
#include <support/FifoFile.h>
#include <support/Heartbeat.h>
#include <support/OpenSsl.h>
#include <support/StallingFileSystem.h>
#include <support/StoreLogCapture.h>
#include <support/TestHome.h>

#include <platform/BuildConfig.h>
#include <core/JsonCoding.h>
#include <core/LoginsStore.h>
#include <core/PersistenceManager.h>
#include <platform/Journal.h>
#include <platform/fake/FakeAlertPresenter.h>
#include <platform/fake/FakeFileDialogs.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QtTest/QtTest>

#include <cmath>
#include <limits>
#include <sys/inotify.h>
#include <unistd.h>

using velmora::test::RealClockStore;

using velmora::test::openSsl;
using velmora::test::TestHome;

namespace {

QString setKey()
{
    return QStringLiteral(VELMORA_SET_PASSPHRASE);
}

QString legacyKey()
{
    return QStringLiteral(VELMORA_LEGACY_PASSPHRASE);
}

// Trims the fixture, so a line break at the end of the file is not encrypted with the JSON. A
// missing fixture ends the whole program through qFatal, because QVERIFY would merely return from
// this helper.
QByteArray readFixture(const QString &name)
{
    QFile file(TestHome::fixture(QStringLiteral("setfiles/") + name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll().trimmed();
}

// Truncates whatever an earlier test or run left under the name, and treats a short write as
// fatal. The file is closed when the function returns, so the path can be handed straight to the
// manager.
QString writeFile(const QString &name, const QByteArray &data)
{
    const QString path = QDir(TestHome::path()).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// A set file made by the openssl tool from one of the JSON fixtures.
QString opensslFile(const QString &fixture, const QString &passPhrase)
{
    // The last argument picks the direction: false encrypts, as here, and true decrypts, as in the
    // export test.
    const std::optional<QByteArray> cipher = openSsl(passPhrase, readFixture(fixture), false);
    if (!cipher)
        qFatal("openssl failed");
    // The name comes from the fixture alone, not from the pass phrase. The same fixture encrypted
    // with another key overwrites the earlier file, so two data rows of one test must not use one
    // fixture with different keys.
    return writeFile(fixture + QStringLiteral(".bin"), *cipher);
}

LoginItem makeItem(LoginItemKind kind, const QString &name, const QString &path, double delay = 0)
{
    LoginItem item;
    item.kind = kind;
    item.name = name;
    item.path = path;
    item.delay = delay;
    return item;
}

// Covers the awkward values on purpose: the second name has non-ASCII letters, quotes and a bar,
// its path has a blank, and its delay has a fraction. The third item keeps the default flags and a
// delay of 0. Tests index into the list, so keep at least two items and keep the name "Work",
// which the export test expects in the proposed file name.
LoginSet sampleSet()
{
    LoginSet set;
    set.name = QStringLiteral("Work");
    set.lockedTo = QStringLiteral("weekdays:1,5");
    LoginItem app = makeItem(LoginItemKind::Application, QStringLiteral("Files"),
                             QStringLiteral("/usr/share/applications/org.gnome.Nautilus.desktop"), 2);
    app.hide = true;
    app.bundleIdentifier = QStringLiteral("org.gnome.Nautilus");
    LoginItem script = makeItem(LoginItemKind::Script, QStringLiteral("ünïcode \"quoted\" | name"),
                                QStringLiteral("/home/user/bin/start it.sh"), 7.25);
    script.networkOnly = true;
    script.skip = true;
    set.loginItems = {app, script, makeItem(LoginItemKind::Url, QStringLiteral("Web"), QStringLiteral("https://x.org"))};
    return set;
}

// Every field but the ids.
void compareItemContent(const LoginItem &actual, const LoginItem &expected)
{
    // A failing QCOMPARE returns from this helper, not from the test that called it. The test is
    // still marked as failed, but its remaining lines run.
    QCOMPARE(actual.kind, expected.kind);
    QCOMPARE(actual.name, expected.name);
    QCOMPARE(actual.path, expected.path);
    QCOMPARE(actual.delay, expected.delay);
    QCOMPARE(actual.hide, expected.hide);
    QCOMPARE(actual.networkOnly, expected.networkOnly);
    QCOMPARE(actual.bundleIdentifier, expected.bundleIdentifier);
    QCOMPARE(actual.skip, expected.skip);
}

// Every log line of the test process.
QList<JournalEntry> s_log;
// Never emptied, unlike s_log, so the pass phrase check can look at lines that other tests have
// already taken.
QList<JournalEntry> s_allLog;

// Hands over the lines and leaves the list empty in one step, so two calls in a row split the log:
// the second sees just what was logged after the first.
QList<JournalEntry> takeLog()
{
    return std::exchange(s_log, {});
}

// The priority must match exactly while the text may stand anywhere in the message, so the right
// words at the wrong level do not count.
bool logHas(const QList<JournalEntry> &log, int priority, const QString &text)
{
    for (const JournalEntry &entry : log) {
        if (entry.priority == priority && entry.message.contains(text))
            return true;
    }
    return false;
}

// These follow the syslog scale, where a lower number is more severe: 3 is an error and 6 is
// information.
constexpr int kErrorPriority = 3;
constexpr int kInfoPriority = 6;

// A set forgets order and duplicates, which suits the callers: they ask whether two lists share an
// id at all.
QSet<QUuid> itemIds(const QList<LoginItem> &items)
{
    QSet<QUuid> ids;
    for (const LoginItem &item : items)
        ids.insert(item.id);
    return ids;
}

// Runs importSet through the fake panel, answering with `path`.
std::optional<LoginSet> importThroughPanel(PersistenceManager &manager, FakeFileDialogs &dialogs,
                                           const LoginSet &target, const QString &path, bool *called = nullptr)
{
    // Starts the import first, since the panel must be open before it can be answered. The result
    // stays empty both when the completion reported nothing and when it never came; a test that
    // has to tell these apart passes `called`.
    std::optional<LoginSet> result;
    bool wasCalled = false;
    manager.importSet(target, [&](const std::optional<LoginSet> &set) {
        wasCalled = true;
        result = set;
    });
    // An empty path stands for a cancelled panel and is answered with an empty list. No wait
    // follows in that case, so a cancelled import has to call back before answerOpen returns for
    // `called` to be true.
    dialogs.answerOpen(path.isEmpty() ? QStringList() : QStringList{path});
    // The file is read on a worker: the answer comes a moment later; the
    // caller sees through `called` whether it came.
    if (!path.isEmpty())
        (void)QTest::qWaitFor([&wasCalled] { return wasCalled; }, 15000);
    if (called)
        *called = wasCalled;
    return result;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and the pass phrase check relies on that.
// A new test that logs belongs above it, or its lines go unchecked.
class TestPersistenceManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Skipping in initTestCase skips the whole class. Most set files here are made or checked
        // with the tool, so single tests could not do without it.
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            QSKIP("the openssl tool is needed to check the file format");
        // The sink feeds both lists: s_log for the test that is running, s_allLog for the check at
        // the end.
        Journal::setSink([](const JournalEntry &entry) {
            s_log.append(entry);
            s_allLog.append(entry);
        });
    }

    void cleanupTestCase()
    {
        // Takes the capturing sink out again, so lines logged after the last test are no longer
        // appended to the two lists.
        Journal::setSink({});
    }

    // Failures leave a clear line at error level; the pass phrases never
    // reach the log.
    void failuresAreLoggedWithoutSecrets()
    {
        // Drops what earlier code logged, so the following checks cannot be met by old lines.
        takeLog();
        FakeFileDialogs dialogs;
        PersistenceManager manager(dialogs);
        QVERIFY(logHas(takeLog(), kInfoPriority, QStringLiteral("Initializing PersistenceManager")));

        // The folder "none" does not exist, so the write fails for a reason outside the set
        // itself.
        QVERIFY(!manager.writeToFile(sampleSet(), QDir(TestHome::path()).filePath(QStringLiteral("none/x.velmora"))));
        QVERIFY(logHas(takeLog(), kErrorPriority, QStringLiteral("Error saving file: ")));

        const QString missing = QDir(TestHome::path()).filePath(QStringLiteral("missing.velmora"));
        QVERIFY(!importThroughPanel(manager, dialogs, sampleSet(), missing));
        QList<JournalEntry> log = takeLog();
        QVERIFY(logHas(log, kErrorPriority, QStringLiteral("Error reading file: ")));
        QVERIFY(logHas(log, kErrorPriority, QStringLiteral("Could not import")));

        // 48 bytes are three whole blocks of 16, so the length is acceptable and the failure has
        // to come from the decryption.
        const QString junk = writeFile(QStringLiteral("junk-log.bin"), QByteArray(48, 'z'));
        QVERIFY(!importThroughPanel(manager, dialogs, sampleSet(), junk));
        log = takeLog();
        QVERIFY(logHas(log, kErrorPriority, QStringLiteral("Error decrypting data")));
        QVERIFY(logHas(log, kErrorPriority, QStringLiteral("Could not import")));

        // A lone brace, properly encrypted with the current key, gets past the decryption and
        // fails as JSON. That stage logs at information level, while the import as a whole still
        // ends with an error line.
        const QString notJson = writeFile(QStringLiteral("notjson-log.bin"), *openSsl(setKey(), QByteArray("{"), false));
        QVERIFY(!importThroughPanel(manager, dialogs, sampleSet(), notJson));
        log = takeLog();
        QVERIFY(logHas(log, kInfoPriority, QStringLiteral("Set file holds no Velmora set: ")));
        QVERIFY(logHas(log, kErrorPriority, QStringLiteral("Could not import")));

        LoginSet broken = sampleSet();
        // JSON has no form for infinity, so the set fails while being encoded, and the log names
        // that stage instead of the file.
        broken.loginItems[1].delay = std::numeric_limits<double>::infinity();
        QVERIFY(!manager.writeToFile(broken, QDir(TestHome::path()).filePath(QStringLiteral("inf.velmora"))));
        QVERIFY(logHas(takeLog(), kErrorPriority, QStringLiteral("Error encoding set")));
    }

    void proposedFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("Work") << QStringLiteral("2025-03-14_Work.velmora");
        QTest::newRow("blank") << QStringLiteral("My set") << QStringLiteral("2025-03-14_My set.velmora");
        // Left as it is, the slash would turn "2025-03-14_a/b.velmora" into a file b.velmora
        // inside a folder 2025-03-14_a.
        QTest::newRow("slash cannot be in a file name") << QStringLiteral("a/b") << QStringLiteral("2025-03-14_a-b.velmora");
    }

    void proposedFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        LoginSet set;
        set.name = name;
        // The date is passed in, so the expected names hold on whatever day the test runs.
        QCOMPARE(PersistenceManager::proposedFileName(set, QDate(2025, 3, 14)), expected);
    }

    // Export through the save sheet; the file is plain openssl-compatible
    // AES-128-CBC around the exact compact JSON, and imports back.
    void exportWritesTheFileFormatAndImportsBack()
    {
        FakeFileDialogs dialogs;
        PersistenceManager manager(dialogs);
        LoginSet set = sampleSet();
        manager.exportSet(set);
        // exportSet just puts up the save sheet. The file is written when the sheet is answered,
        // which leaves room below to change the set in between.
        QCOMPARE(dialogs.saveRequests().size(), 1);
        const FileDialogs::SaveRequest request = dialogs.saveRequests().first();
        QCOMPARE(request.proposedFileName,
                 QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("_Work.velmora"));
        QCOMPARE(request.allowedTypes.size(), 1);
        QCOMPARE(request.allowedTypes.first().mimeType, QStringLiteral("application/x-velmora-set"));
        QCOMPARE(request.allowedTypes.first().suffix(), QStringLiteral("velmora"));

        // Edits after the export began do not reach the file.
        const LoginSet atExport = set;
        set.loginItems.clear();

        const QString path = QDir(TestHome::path()).filePath(QStringLiteral("export.velmora"));
        QVERIFY(dialogs.answerSave(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray cipher = file.readAll();
        // CBC with padding fills the last block, so the output is a whole number of 16-byte
        // blocks.
        QCOMPARE(cipher.size() % 16, 0);

        // Decrypts with the tool and not with the manager, so a mistake made alike in the
        // manager's writing and reading would still show.
        const std::optional<QByteArray> plain = openSsl(setKey(), cipher, true);
        QVERIFY(plain);
        // The wrapper is spelled out by hand and compared byte for byte. Key order and the lack of
        // blanks are therefore part of the check, and a change that merely reformats the JSON
        // fails here.
        const QByteArray expectedJson = QByteArray(R"({"build":1,"loginSet":)")
            + QJsonDocument(atExport.toJson()).toJson(QJsonDocument::Compact) + '}';
        QCOMPARE(*plain, expectedJson);

        bool called = false;
        // The target is a blank set, so the id, name and lock compared below can only have come
        // from the file.
        const std::optional<LoginSet> imported = importThroughPanel(manager, dialogs, LoginSet{}, path, &called);
        QVERIFY(called);
        QVERIFY(imported);
        QCOMPARE(imported->id, atExport.id);
        QCOMPARE(imported->name, atExport.name);
        QCOMPARE(imported->lockedTo, atExport.lockedTo);
        QCOMPARE(imported->loginItems.size(), atExport.loginItems.size());
        // The sizes are compared just before, so at(i) stays within both lists.
        for (qsizetype i = 0; i < atExport.loginItems.size(); ++i)
            compareItemContent(imported->loginItems.at(i), atExport.loginItems.at(i));
        // Items from a file always get fresh ids.
        QVERIFY(!itemIds(imported->loginItems).intersects(itemIds(atExport.loginItems)));
    }

    void emptySetRoundTrips()
    {
        FakeFileDialogs dialogs;
        PersistenceManager manager(dialogs);
        LoginSet set;
        set.name = QStringLiteral("Empty");
        const QString path = QDir(TestHome::path()).filePath(QStringLiteral("empty.velmora"));
        QVERIFY(manager.writeToFile(set, path));
        // Rounds the size up to the next multiple of 16 and expects no change. A size of 80 gives
        // 16 * (95 / 16) = 80 and passes, while 81 gives 16 * (96 / 16) = 96 and fails.
        QCOMPARE(QFileInfo(path).size(), 16 * ((QFileInfo(path).size() + 15) / 16));
        const std::optional<LoginSet> imported = importThroughPanel(manager, dialogs, LoginSet{}, path);
        QVERIFY(imported);
        // The sets can be compared whole because there are no items, whose fresh ids would make
        // them differ.
        QCOMPARE(*imported, set);
        QVERIFY(imported->loginItems.isEmpty());
    }

    // An export that cannot be written is shown, with the file and the
    // system's reason, as the startup times' export is.
    void aFailedExportIsShown()
    {
        FakeFileDialogs dialogs;
        FakeAlertPresenter alerts;
        PersistenceManager manager(dialogs);
        manager.setAlerts(&alerts);
        manager.exportSet(sampleSet());
        const QString path = QDir(TestHome::path()).filePath(QStringLiteral("no-such-folder/set.velmora"));
        // True here says that a panel was open and got its answer, not that the write worked: the
        // next line finds no file.
        QVERIFY(dialogs.answerSave(path));
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(alerts.shown.size(), 1);
        QCOMPARE(alerts.shown.first().title, QStringLiteral("The set could not be exported"));
        // Checks the start of the message alone, since the reason after the colon is the system's
        // own wording.
        QVERIFY2(alerts.shown.first().message.startsWith(QStringLiteral("Writing “%1” failed: ").arg(path)),
                 qPrintable(alerts.shown.first().message));
        QVERIFY(alerts.shown.first().warning);

        // A written export shows nothing.
        manager.exportSet(sampleSet());
        QVERIFY(dialogs.answerSave(QDir(TestHome::path()).filePath(QStringLiteral("shown-nothing.velmora"))));
        // Still 1, the alert from the failed export above; a second one would mean that a success
        // was reported too.
        QCOMPARE(alerts.shown.size(), 1);
    }

    // A full disk: the export is shown as failed with the system's reason,
    // and an earlier export under that name stays whole.
    void aFullDiskExportIsShownWithItsReason_data()
    {
        QTest::addColumn<bool>("earlierExport");
        QTest::newRow("new file") << false;
        QTest::newRow("over an earlier export") << true;
    }
    void aFullDiskExportIsShownWithItsReason()
    {
        QFETCH(bool, earlierExport);
        FakeFileDialogs dialogs;
        FakeAlertPresenter alerts;
        PersistenceManager manager(dialogs);
        manager.setAlerts(&alerts);
        const QString folder = QDir(TestHome::path()).filePath(QStringLiteral("full-export"));
        // Clears what the previous row or run left, so the file count at the end belongs to this
        // row.
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/set.velmora");
        QByteArray earlier;
        // The earlier export is written before the limit applies, and its bytes are kept so the
        // end of the test can show that they did not change.
        if (earlierExport) {
            QVERIFY(manager.writeToFile(sampleSet(), path));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            earlier = file.readAll();
        }
        manager.exportSet(sampleSet());
        {
            // The block keeps the limit away from the checks that follow. The alert is awaited
            // inside it, so the export cannot finish its writing after the limit is gone.
            FileSizeLimit full(64);
            QVERIFY(full.active());
            QVERIFY(dialogs.answerSave(path));
            QTRY_COMPARE(alerts.shown.size(), 1);
        }
        QCOMPARE(alerts.shown.first().title, QStringLiteral("The set could not be exported"));
        QCOMPARE(alerts.shown.first().message, QStringLiteral("Writing “%1” failed: %2").arg(path, FileSizeLimit::reason()));
        if (earlierExport) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), earlier);
        } else {
            QVERIFY(!QFileInfo::exists(path));
        }
        // Hidden files are counted as well, so a temporary file left by the failed write shows up.
        // One file is right if there was an earlier export, none otherwise.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), earlierExport ? 1 : 0);
    }

    void noMainWindowExportsNothing()
    {
        FakeFileDialogs dialogs;
        // Set before the export, because without a main window the manager must not even ask for a
        // save sheet.
        dialogs.setHasMainWindow(false);
        PersistenceManager manager(dialogs);
        manager.exportSet(sampleSet());
        QVERIFY(dialogs.saveRequests().isEmpty());
    }

    void cancelledPanels()
    {
        FakeFileDialogs dialogs;
        PersistenceManager manager(dialogs);
        manager.exportSet(sampleSet());
        // Counted while the save sheet is open, so a file created before the user confirms would
        // already be in the number; what this pins down is that cancelling adds none.
        const int filesBefore = int(QDir(TestHome::path()).entryList(QDir::Files).size());
        QVERIFY(dialogs.answerSave(QString()));
        QCOMPARE(int(QDir(TestHome::path()).entryList(QDir::Files).size()), filesBefore);

        bool called = false;
        QVERIFY(!importThroughPanel(manager, dialogs, sampleSet(), QString(), &called));
        // Cancelling still calls the completion, with nothing in it, so a caller waiting for an
        // answer gets one.
        QVERIFY(called);
        const FileDialogs::OpenRequest request = dialogs.openRequests().first();
        QCOMPARE(request.title, QStringLiteral("Choose a file"));
        QVERIFY(request.canChooseFiles && !request.canChooseDirectories && !request.allowsMultipleSelection);
        // Both formats are offered in one panel, the current one first. Which one a file has is
        // found out by reading it, as importSet is not told the type.
        QCOMPARE(request.allowedTypes.size(), 2);
        QCOMPARE(request.allowedTypes.at(0).mimeType, QStringLiteral("application/x-velmora-set"));
        QCOMPARE(request.allowedTypes.at(1).mimeType, QStringLiteral("application/x-korvel-set"));
    }

    // The panel may outlive the manager: the completion is then never called.
    void managerGoneBeforeThePanelEnds()
    {
        FakeFileDialogs dialogs;
        const QString path = QDir(TestHome::path()).filePath(QStringLiteral("gone.velmora"));
        bool called = false;
        {
            PersistenceManager manager(dialogs);
            // The file is a good one, so a completion that stays silent cannot be put down to a
            // failed read.
            QVERIFY(manager.writeToFile(sampleSet(), path));
            manager.importSet(sampleSet(), [&called](const std::optional<LoginSet> &) { called = true; });
        }
        QVERIFY(dialogs.answerOpen({path}));
        QVERIFY(!called);

        // A confirmed export is still written.
        const QString exported = QDir(TestHome::path()).filePath(QStringLiteral("gone-export.velmora"));
        {
            // Unlike an import, a confirmed export must finish without the manager. Whatever the
            // save callback needs, the set included, has to be held by the callback and not
            // reached through the manager.
            PersistenceManager manager(dialogs);
            manager.exportSet(sampleSet());
        }
        QVERIFY(dialogs.answerSave(exported));
        QVERIFY(QFileInfo::exists(exported));
    }

    // A file made by the openssl tool from JSON text imports.
    void opensslMadeFileImports()
    {
        FakeFileDialogs dialogs;
        PersistenceManager manager(dialogs);
        const QString path = opensslFile(QStringLiteral("velmora-set.json"), setKey());

        // Reads the package directly, without a panel, and so shows the file's own content,
        // including its ids and build number, before importSet changes anything.
        const std::optional<SetFilePackage> package = manager.readFromFile(path);
        QVERIFY(package);
        QCOMPARE(package->build, 1);
        QCOMPARE(uuidText(package->loginSet.id), QStringLiteral("6C0AD0BA-6F1C-4F62-9D43-0A4D3C1E2B7F"));
        QCOMPARE(package->loginSet.name, QStringLiteral("Work"));
        QCOMPARE(package->loginSet.lockedTo, QStringLiteral("weekdays:1,2,3"));
        QCOMPARE(package->loginSet.loginItems.size(), 3);
        const LoginItem unix = package->loginSet.loginItems.at(1);
        QCOMPARE(unix.kind, LoginItemKind::UnixExecutable);
        QCOMPARE(unix.delay, 12.5);
        QVERIFY(unix.networkOnly && unix.skip && !unix.hide);
        QCOMPARE(package->loginSet.loginItems.at(0).delay, 5.0);

        const std::optional<LoginSet> imported = importThroughPanel(manager, dialogs, LoginSet{}, path);
        QVERIFY(imported);
        QCOMPARE(imported->loginItems.size(), 3);
        // The direct read keeps the ids from the file; importSet is the step that replaces them.
        // Without that, loading one file into two sets would give both the same item ids.
        QVERIFY(!itemIds(imported->loginItems).intersects(itemIds(package->loginSet.loginItems)));
    }

    // The older format uses its own pass phrase and holds a bare list of items, not a set.
    // importSet therefore has to build a set around the list, taking the name from the target.
    void korvelFileImports()
    {
        FakeFileDialogs dialogs;
        PersistenceManager manager(dialogs);
        const QString path = opensslFile(QStringLiteral("korvel-items.json"), legacyKey());

        const std::optional<QList<LoginItem>> items = manager.readFromFileKorvel(path);
        QVERIFY(items);
        QCOMPARE(items->size(), 3);
        // As with the current format, the direct read leaves the item ids as they stand in the
        // file.
        QCOMPARE(uuidText(items->at(1).id), QStringLiteral("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"));
        QCOMPARE(items->at(0).kind, LoginItemKind::UnixExecutable);
        QCOMPARE(items->at(1).kind, LoginItemKind::Unknown); // "Application": case counts
        QCOMPARE(items->at(2).kind, LoginItemKind::Volume);
        QCOMPARE(items->at(1).delay, 0.5);
        QVERIFY(items->at(1).hide);
        QCOMPARE(items->at(1).bundleIdentifier, QStringLiteral("org.gnome.TextEditor"));
        // Items read from this format must come out as not skipped, so they are active after an
        // import.
        for (const LoginItem &item : *items)
            QVERIFY(!item.skip);

        LoginSet target = sampleSet();
        target.name = QStringLiteral("Selected");
        const std::optional<LoginSet> imported = importThroughPanel(manager, dialogs, target, path);
        QVERIFY(imported);
        // The id is neither the target's nor null: the items arrive in a newly made set, and a
        // caller must not look it up by the target's id.
        QVERIFY(imported->id != target.id);
        QVERIFY(!imported->id.isNull());
        QCOMPARE(imported->name, QStringLiteral("Selected"));
        // The target is locked to "weekdays:1,5", so an empty value shows that the lock is not
        // carried over along with the name.
        QCOMPARE(imported->lockedTo, QString());
        QCOMPARE(imported->loginItems.size(), 3);
        for (qsizetype i = 0; i < items->size(); ++i)
            compareItemContent(imported->loginItems.at(i), items->at(i));
        QVERIFY(!itemIds(imported->loginItems).intersects(itemIds(*items)));
    }

    // Whatever is wrong with the file, the import yields nothing.
    void unreadableFilesImportNothing_data()
    {
        QTest::addColumn<QString>("path");
        // One valid file serves as the starting point, so the rows derived from it differ from a
        // good file in a single respect.
        const QByteArray good = *PersistenceManager::encodeSetFile(sampleSet(), setKey());
        QTest::newRow("missing file") << QDir(TestHome::path()).filePath(QStringLiteral("no-such-file.velmora"));
        QTest::newRow("a folder") << TestHome::path();
        QTest::newRow("empty file") << writeFile(QStringLiteral("empty.bin"), QByteArray());
        QTest::newRow("length not a multiple of 16") << writeFile(QStringLiteral("short.bin"), good.chopped(1));
        // Exclusive-or with a non-zero value is sure to change the byte, while the length stays a
        // multiple of 16. The changed block decrypts to noise, so the failure comes from the
        // content and not from the length check.
        QTest::newRow("damaged last block") << writeFile(QStringLiteral("damaged.bin"),
                                                         good.left(good.size() - 1) + char(good.back() ^ 0x5a));
        QTest::newRow("another pass phrase")
            << writeFile(QStringLiteral("otherkey.bin"),
                         *PersistenceManager::encodeSetFile(sampleSet(), QStringLiteral("another_pass_phr_42")));
        QTest::newRow("not JSON") << writeFile(QStringLiteral("notjson.bin"),
                                               *openSsl(setKey(), QByteArray("hello, world"), false));
        // This one decrypts and parses; the import turns it down because of its build number, as
        // buildTwoIsReadButNotImported shows from the other side.
        QTest::newRow("build 2") << opensslFile(QStringLiteral("velmora-build2.json"), setKey());
        QTest::newRow("item without skip") << opensslFile(QStringLiteral("velmora-missing-skip.json"), setKey());
        QTest::newRow("Korvel item without networkOnly")
            << opensslFile(QStringLiteral("korvel-missing-key.json"), legacyKey());
        // Key and format have to belong together. The current key opens this file but finds no
        // package in it, and the older key, which goes with this JSON, cannot decrypt it.
        QTest::newRow("Korvel JSON under the current key") << opensslFile(QStringLiteral("korvel-items.json"), setKey());
    }

    void unreadableFilesImportNothing()
    {
        QFETCH(QString, path);
        FakeFileDialogs dialogs;
        PersistenceManager manager(dialogs);
        bool called = false;
        QVERIFY(!importThroughPanel(manager, dialogs, sampleSet(), path, &called));
        // Failing is not enough: the completion must have been called, or the caller would wait
        // for an answer that never comes.
        QVERIFY(called);
    }

    // A file no real set reaches is refused before it is read whole.
    void oversizedFilesAreRefusedUnread()
    {
        const QString path = QDir(TestHome::path()).filePath(QStringLiteral("huge.velmora"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Sparse: the size counts, not the bytes on disk.
            QVERIFY(file.resize(200 * 1024 * 1024));
        }
        FakeFileDialogs dialogs;
        PersistenceManager manager(dialogs);
        StoreLogCapture log;
        bool called = false;
        QVERIFY(!importThroughPanel(manager, dialogs, sampleSet(), path, &called));
        QVERIFY(called);
        const QStringList errors = log.messages(StoreLogCapture::Error);
        // Exactly one line, so the size is checked once for the file and not again for the second
        // format.
        QCOMPARE(errors.size(), 1);
        // The figure is the size made above: 200 * 1024 * 1024 = 209715200.
        QVERIFY2(errors.first().contains(QStringLiteral("209715200 bytes, larger than any set file")),
                 qPrintable(errors.first()));
        QFile::remove(path);

        // Up to the limit a file is read (and here refused as no set).
        const QString atLimit = writeFile(QStringLiteral("limit.bin"), QByteArray(PersistenceManager::maxSetFileSize, 'x'));
        log.clear();
        QVERIFY(!importThroughPanel(manager, dialogs, sampleSet(), atLimit, &called));
        QVERIFY(log.messages(StoreLogCapture::Error).filter(QStringLiteral("larger than any set file")).isEmpty());
    }

    // Reading and judging are separate steps: readFromFile hands back the build number it found,
    // and the import decides which builds it takes. Refusing in the reader would break this test.
    void buildTwoIsReadButNotImported()
    {
        FakeFileDialogs dialogs;
        PersistenceManager manager(dialogs);
        const std::optional<SetFilePackage> package =
            manager.readFromFile(opensslFile(QStringLiteral("velmora-build2.json"), setKey()));
        QVERIFY(package);
        QCOMPARE(package->build, 2);
    }

    // Through the store: the selected set's items are replaced, nothing else.
    void importReplacesOnlyTheItemsOfTheSelectedSet()
    {
        UserDefaults defaults(QDir(TestHome::path()).filePath(QStringLiteral("store.conf")));
        RealClockStore store(defaults);
        store.addSet();
        store.addSet();
        LoginSet first = store.loginSets().at(0);
        first.lockedTo = QStringLiteral("weekdays:0");
        first.loginItems = {makeItem(LoginItemKind::Folder, QStringLiteral("Old"), QStringLiteral("/tmp"))};
        // `first` is a copy taken from the store, so changing it has no effect until the items and
        // the lock are put back through the setters.
        QVERIFY(store.setItems(first.id, first.loginItems));
        QVERIFY(store.setLockedTo(first.id, first.lockedTo));
        const LoginSet second = store.loginSets().at(1);
        // Selects the set after the changes, taking it afresh from the store so that the selection
        // does not hold the older content.
        store.setSelectedSet(store.set(first.id));

        FakeFileDialogs dialogs;
        PersistenceManager manager(dialogs);
        const QString path = opensslFile(QStringLiteral("velmora-set.json"), setKey());

        manager.importIntoSelectedSet(store);
        QVERIFY(dialogs.answerOpen({path}));
        // The file is read on a worker, so the store changes some time after the panel is
        // answered. The old list had one item and the new one has three, which makes the size a
        // usable signal.
        QTRY_COMPARE(store.set(first.id)->loginItems.size(), 3);
        const LoginSet afterFirst = *store.set(first.id);
        // The file carries the name "Work" and the lock "weekdays:1,2,3". The stored set must keep
        // its own name and "weekdays:0", so of the file just the items are used.
        QCOMPARE(afterFirst.name, first.name);
        QCOMPARE(afterFirst.lockedTo, first.lockedTo);
        QCOMPARE(afterFirst.loginItems.size(), 3);
        QCOMPARE(afterFirst.loginItems.at(0).name, QStringLiteral("Calculator"));
        QCOMPARE(store.set(second.id)->loginItems.size(), 0);

        // The same file into a second set: no item id is shared.
        store.setSelectedSet(store.set(second.id));
        manager.importIntoSelectedSet(store);
        QVERIFY(dialogs.answerOpen({path}));
        QTRY_COMPARE(store.set(second.id)->loginItems.size(), 3);
        const LoginSet afterSecond = *store.set(second.id);
        QCOMPARE(afterSecond.loginItems.size(), 3);
        QVERIFY(!itemIds(afterSecond.loginItems).intersects(itemIds(store.set(first.id)->loginItems)));

        // A bad file changes nothing.
        store.setSelectedSet(store.set(first.id));
        StoreLogCapture log;
        manager.importIntoSelectedSet(store);
        QVERIFY(dialogs.answerOpen({writeFile(QStringLiteral("junk.bin"), QByteArray(64, 'j'))}));
        // A refused import leaves the store as it was, so there is no change to wait for. The
        // error line marks the end, and comparing before it could pass merely because the import
        // was still running.
        QTRY_COMPARE(log.messages(StoreLogCapture::Error).filter(QStringLiteral("Could not import")).size(), 1);
        QCOMPARE(store.set(first.id)->loginItems, afterFirst.loginItems);
        QCOMPARE(store.set(second.id)->loginItems, afterSecond.loginItems);
    }

    void exportOfTheSelectedSetTakesTheStoredItems()
    {
        UserDefaults defaults(QDir(TestHome::path()).filePath(QStringLiteral("store2.conf")));
        RealClockStore store(defaults);
        store.addSet();
        const QUuid id = store.loginSets().at(0).id;
        // Edited after selection: the selection's copy is stale.
        QVERIFY(store.setItems(id, sampleSet().loginItems));

        FakeFileDialogs dialogs;
        PersistenceManager manager(dialogs);
        // The selected set tells which set is meant; its items have to be looked up in the store
        // at this point. Exporting the selection's own copy would write the items from before the
        // edit.
        manager.exportSelectedSet(store);
        const QString path = QDir(TestHome::path()).filePath(QStringLiteral("selected.velmora"));
        QVERIFY(dialogs.answerSave(path));
        const std::optional<SetFilePackage> package = manager.readFromFile(path);
        QVERIFY(package);
        QCOMPARE(package->loginSet.loginItems.size(), 3);
    }

    // Writes replace atomically; a failed write leaves nothing behind.
    void writeFailures()
    {
        FakeFileDialogs dialogs;
        PersistenceManager manager(dialogs);
        const QString path = QDir(TestHome::path()).filePath(QStringLiteral("replace.velmora"));
        QVERIFY(manager.writeToFile(sampleSet(), path));
        LoginSet small;
        small.name = QStringLiteral("Small");
        // A shorter set goes over a longer one. Writing in place without truncating would leave
        // the tail of the old data and spoil the file.
        QVERIFY(manager.writeToFile(small, path));
        QCOMPARE(manager.readFromFile(path)->loginSet.name, QStringLiteral("Small"));

        QVERIFY(!manager.writeToFile(small, QDir(TestHome::path()).filePath(QStringLiteral("no/such/dir/x.velmora"))));
        // The target is an existing folder, which a file cannot replace.
        QVERIFY(!manager.writeToFile(small, TestHome::path()));

        // A delay JSON cannot carry: nothing is written, the old file stays.
        LoginSet broken = sampleSet();
        // NaN has no JSON form, so encoding fails. It must do so before the target is touched, or
        // the good file under that name would be lost.
        broken.loginItems[0].delay = std::numeric_limits<double>::quiet_NaN();
        QVERIFY(!manager.writeToFile(broken, path));
        QCOMPARE(manager.readFromFile(path)->loginSet.name, QStringLiteral("Small"));
        // The pattern also matches names that have something appended to the target's, as
        // temporary files for atomic writes often do. One exact match means that neither the good
        // writes nor the failed one left such a file.
        const QStringList leftovers = QDir(TestHome::path()).entryList({QStringLiteral("replace.velmora*")}, QDir::Files);
        QCOMPARE(leftovers, QStringList{QStringLiteral("replace.velmora")});
    }

    // File › Load set on a FIFO or a device: refused at once with one clear
    // line, never opened, nothing imported.
    void specialFilesAreRefusedUnopened_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << QStringLiteral("a FIFO");
        QTest::newRow("device") << QStringLiteral("a device");
    }

    void specialFilesAreRefusedUnopened()
    {
        QFETCH(QString, kind);
        velmora::test::FifoFile fifo(QDir(TestHome::path()).filePath(QStringLiteral("pipe.velmora")));
        QVERIFY(fifo.isMade());
        // Either path would hang a plain reader: opening a FIFO for reading waits for a writer,
        // and /dev/zero never reaches an end.
        const QString path = kind == QLatin1String("a FIFO") ? fifo.path() : QStringLiteral("/dev/zero");
        FakeFileDialogs dialogs;
        PersistenceManager manager(dialogs);
        StoreLogCapture log;
        velmora::test::Heartbeat heartbeat;
        // Started before the import, so the longest gap covers the time from opening the panel to
        // the completion.
        heartbeat.start();
        QElapsedTimer clock;
        clock.start();
        bool called = false;
        QVERIFY(!importThroughPanel(manager, dialogs, sampleSet(), path, &called));
        heartbeat.stop();
        QVERIFY(called);
        // Before the test's own writer would free a reader (a minute).
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(heartbeat.longestGap() < velmora::test::kTolerableGuiBlockMs, qPrintable(QString::number(heartbeat.longestGap())));
        const QStringList errors = log.messages(StoreLogCapture::Error);
        // One line in total: the refusal must not be followed by a second error from trying the
        // other format.
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(QStringLiteral("Could not import \"%1\": it is %2, not a regular file; "
                                                        "nothing changed")
                                             .arg(path, kind)),
                 qPrintable(errors.first()));
    }

    // Tried as both formats, a set file is still opened once.
    void setFilesAreOpenedOnce_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("Velmora") << opensslFile(QStringLiteral("velmora-set.json"), setKey());
        QTest::newRow("Korvel") << opensslFile(QStringLiteral("korvel-items.json"), legacyKey());
        QTest::newRow("neither") << writeFile(QStringLiteral("neither.bin"), QByteArray(64, 'n'));
    }

    // Counts the opens through inotify, from outside the manager, so it does not matter which
    // function does the reading. The rows cover a file that fits the first format, one that fits
    // the second and one that fits neither.
    void setFilesAreOpenedOnce()
    {
        QFETCH(QString, path);
        // Without IN_NONBLOCK the read loop below would hang once the queued events are used up;
        // with it, read returns -1 and the loop ends.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        // QVERIFY returns from the test on failure, so the descriptor is closed by a guard and not
        // by a last line that might be skipped.
        auto closeWatch = qScopeGuard([watch] { ::close(watch); });
        // The watch is added after the data function has written the file and before the import
        // starts, so the opens made while creating it are not counted.
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(path).constData(), IN_OPEN) >= 0);
        FakeFileDialogs dialogs;
        PersistenceManager manager(dialogs);
        bool called = false;
        // The result is ignored because the "neither" row imports nothing; what matters is that
        // the import has ended before the events are read.
        importThroughPanel(manager, dialogs, sampleSet(), path, &called);
        QVERIFY(called);
        int opens = 0;
        // The events are read in place through a cast pointer, so the buffer needs the alignment
        // of inotify_event.
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (char *at = buffer; at < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                opens += (event->mask & IN_OPEN) ? 1 : 0;
                // Events vary in length: a fixed header is followed by `len` bytes of name.
                // Stepping by the header size alone would land inside a name if one is present.
                at += sizeof(inotify_event) + event->len;
            }
        }
        QCOMPARE(opens, 1);
    }

    // A set file on a share whose look-ups stall: the window goes on, and at
    // the deadline the completion says nothing was imported; the late
    // answer is dropped.
    void stalledSetFileEndsAtTheDeadline()
    {
        const QString reason = velmora::test::StallingFileSystem::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        velmora::test::StallingFileSystem share;
        // Far beyond the import's deadline, so that a busy machine cannot
        // bring the two together.
        QVERIFY2(share.mount(std::chrono::milliseconds(8000)), qPrintable(share.why()));
        FakeFileDialogs dialogs;
        PersistenceManager manager(dialogs);
        // Shortened before the import starts, so the 1500 ms end well ahead of the 8000 ms stall
        // and the test does not sit through the normal deadline.
        manager.setImportDeadline(std::chrono::milliseconds(1500));
        StoreLogCapture log;
        velmora::test::Heartbeat heartbeat;
        heartbeat.start();
        int calls = 0;
        // Starts out filled, so finding it empty later proves that the completion really passed
        // nothing.
        std::optional<LoginSet> imported = sampleSet();
        const QString path = share.path(QStringLiteral("sets/work.velmora"));
        manager.importSet(sampleSet(), [&](const std::optional<LoginSet> &set) {
            ++calls;
            imported = set;
        });
        QVERIFY(dialogs.answerOpen({path}));
        QCOMPARE(calls, 0); // not waited for here
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 30000);
        QVERIFY(!imported);
        // Ended by the deadline, not by the share's answer.
        QVERIFY(!log.messages(StoreLogCapture::Error)
                     .filter(QStringLiteral("Could not import \"%1\": the file did not answer within 1500 ms").arg(path))
                     .isEmpty());
        QTest::qWait(10000); // the share answers meanwhile: dropped
        heartbeat.stop();
        // Still one call after the wait: an answer that comes in after the deadline must neither
        // call the completion again nor bring the set back.
        QCOMPARE(calls, 1);
        QVERIFY2(heartbeat.longestGap() < velmora::test::kTolerableGuiBlockMs, qPrintable(QString::number(heartbeat.longestGap())));
    }

    // The manager gone while the file is read: nobody is called.
    void managerGoneWhileTheFileIsRead()
    {
        FakeFileDialogs dialogs;
        const QString path = opensslFile(QStringLiteral("velmora-set.json"), setKey());
        bool called = false;
        {
            // The block ends straight after the panel is answered, so the manager is destroyed
            // while the read may still be under way on the worker.
            PersistenceManager manager(dialogs);
            manager.importSet(sampleSet(), [&called](const std::optional<LoginSet> &) { called = true; });
            QVERIFY(dialogs.answerOpen({path}));
        }
        // Runs the event loop for a while, giving a late result the chance to arrive. Without it
        // the check would pass simply because nothing had been delivered yet.
        QTest::qWait(300);
        QVERIFY(!called);
    }

    // Runs after the others: nothing they logged shows a pass phrase.
    void noPassPhraseInTheLog()
    {
        // With an empty log the loop below would check nothing and still pass, for example if the
        // sink were no longer installed.
        QVERIFY(!s_allLog.isEmpty());
        for (const JournalEntry &entry : std::as_const(s_allLog)) {
            for (const QString &secret : {setKey(), legacyKey()}) {
                // Looks for the first 16 characters, so a message that shows a pass phrase cut to
                // that length is caught as well as one that shows it whole.
                QVERIFY(!entry.message.contains(secret.left(16)));
                // The same 16 bytes as 32 hex digits, in either case, to catch a key that was
                // logged as a byte dump.
                QVERIFY(!entry.message.contains(QString::fromLatin1(secret.toUtf8().left(16).toHex()), Qt::CaseInsensitive));
            }
        }
    }

    void keyIsTheBuildSetting()
    {
        FakeFileDialogs dialogs;
        PersistenceManager manager(dialogs);
        QCOMPARE(manager.key(), setKey());
        // Pins the lengths in UTF-8 bytes. Both exceed 16, the key size of AES-128, so a change to
        // how a pass phrase is fitted to the key would concern both formats.
        QCOMPARE(manager.key().toUtf8().size(), 20);
        QCOMPARE(PersistenceManager::korvelKey().toUtf8().size(), 17);
    }
};

// The macro supplies main. The moc output has to be included below it because a class with
// Q_OBJECT is defined in this source file and not in a header.
VELMORA_TEST_GUILESS_MAIN(TestPersistenceManager)
#include "tst_persistencemanager.moc"
