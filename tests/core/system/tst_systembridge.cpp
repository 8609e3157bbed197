#include <core/system/AppleScriptQueue.h>
#include <platform/fake/FakeAutostartEntries.h>
#include <support/ClockedStore.h>
#include <support/FileSizeLimit.h>
#include <platform/Journal.h>
#include <platform/fake/FakeProcessRunner.h>
#include <platform/fake/FakeSessionManager.h>
#include <platform/fake/VirtualClock.h>
#include <platform/LinuxProcessRunner.h>
#include <platform/LinuxWorkspace.h>
#include <core/LoginsStore.h>
#include <core/system/LoginsStoreImportTarget.h>
#include <platform/SmbAddress.h>
#include <core/system/SystemBridge.h>
#include <support/StoreLogCapture.h>
#include <support/TestHome.h>
#include <platform/UserDefaults.h>
#include <platform/XdgAutostartEntries.h>
#include <platform/XdgPaths.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>

#include <gio/gdesktopappinfo.h>

#include <atomic>

#include <signal.h>

#include <QCoroTask>

using velmora::test::RealClockStore;

using namespace std::chrono_literals;

namespace {

// An import target in memory: what the set holds after adding, or a failure.
class MemoryTarget : public LoginItemsImportTarget
{
public:
    bool hasSelectedSet() const override { return selected; }
    QCoro::Task<std::optional<QStringList>> addAndSave(QList<ImportedLoginItem> items) override
    {
        received = items;
        if (failSave)
            co_return std::nullopt;
        QStringList paths = existing;
        for (const ImportedLoginItem &item : items) {
            if (!refused.contains(item.item.path) && !paths.contains(item.item.path))
                paths.append(item.item.path);
        }
        co_return paths;
    }

    bool selected = true;
    bool failSave = false;
    QStringList existing;
    QStringList refused; // paths the set does not take
    QList<ImportedLoginItem> received;
};

void writeExecutable(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

LoginItem item(LoginItemKind kind, const QString &name, const QString &path)
{
    LoginItem result;
    result.kind = kind;
    result.name = name;
    result.path = path;
    return result;
}

// What a task threw, if anything (QCoro::waitFor does not pass exceptions on).
// The log lines written while it lives: (priority, text ending).
class LogLines
{
public:
    LogLines()
    {
        Journal::setSink([this](const JournalEntry &entry) { m_lines.append({entry.priority, entry.message}); });
    }
    ~LogLines() { Journal::setSink({}); }
    bool has(int priority, const QString &text) const
    {
        for (const auto &[p, message] : m_lines) {
            if (p == priority && message.endsWith(text))
                return true;
        }
        return false;
    }

private:
    QList<std::pair<int, QString>> m_lines;
};

struct Thrown
{
    std::exception_ptr error;
};

template<typename T>
std::exception_ptr thrownBy(QCoro::Task<T> task)
{
    return QCoro::waitFor([](QCoro::Task<T> inner) -> QCoro::Task<Thrown> {
        try {
            co_await inner;
        } catch (...) {
            co_return Thrown{std::current_exception()};
        }
        co_return Thrown{};
    }(std::move(task))).error;
}

} // namespace

class TestSystemBridge : public QObject
{
    Q_OBJECT

    FakeAutostartEntries m_autostart;
    FakeProcessRunner m_fakeRunner;
    LinuxProcessRunner m_realRunner;
    FakeSessionManager m_session;
    std::unique_ptr<VirtualClock> m_clock;
    std::unique_ptr<AppleScriptQueue> m_queue;
    QList<QStringList> m_started;
    QString m_osascript;

    // The real runner beside the given entries, as the program has them.
    SystemBridge::Services realServices(AutostartEntries &entries)
    {
        // The test keeps the entries past the bridge.
        return realServices(std::shared_ptr<AutostartEntries>(std::shared_ptr<void>(), &entries));
    }
    SystemBridge::Services realServices(std::shared_ptr<AutostartEntries> entries)
    {
        m_queue = std::make_unique<AppleScriptQueue>(m_realRunner);
        SystemBridge::Services services;
        services.autostart = std::move(entries);
        services.runner = &m_realRunner;
        services.session = &m_session;
        services.appleScriptQueue = m_queue.get();
        return services;
    }

    std::unique_ptr<SystemBridge> makeBridge(bool realRunner = false)
    {
        m_queue = std::make_unique<AppleScriptQueue>(realRunner ? static_cast<ProcessRunner &>(m_realRunner)
                                                                : static_cast<ProcessRunner &>(m_fakeRunner));
        SystemBridge::Services services;
        services.autostart = std::shared_ptr<AutostartEntries>(std::shared_ptr<void>(), &m_autostart);
        services.runner = realRunner ? static_cast<ProcessRunner *>(&m_realRunner) : &m_fakeRunner;
        services.session = &m_session;
        services.appleScriptQueue = m_queue.get();
        services.clock = m_clock.get();
        services.startDetached = [this](const QString &program, const QStringList &arguments) {
            m_started.append(QStringList{program} + arguments);
            return true;
        };
        services.findExecutable = [this](const QString &name) {
            if (name == QLatin1String("osascript"))
                return m_osascript;
            return QStandardPaths::findExecutable(name);
        };
        return std::make_unique<SystemBridge>(services);
    }

private Q_SLOTS:
    void init()
    {
        m_autostart = FakeAutostartEntries();
        m_fakeRunner = FakeProcessRunner();
        m_session = FakeSessionManager();
        m_clock = std::make_unique<VirtualClock>();
        m_started.clear();
        m_osascript.clear();
    }

    // ---- import ----

    void importNeedsASelectedSet()
    {
        m_autostart.entries = {FakeAutostartEntries::entry(QStringLiteral("a.desktop"), QStringLiteral("A"), QStringLiteral("/bin/a"))};
        auto bridge = makeBridge();
        MemoryTarget target;
        target.selected = false;
        const SystemImportResult result = QCoro::waitFor(bridge->importIntoSelectedSet(target));
        QCOMPARE(result.status, SystemImportResult::Status::NoSetSelected);
        QVERIFY(m_autostart.removed.isEmpty());
        QVERIFY(target.received.isEmpty());
    }

    void aFailedReadOrSaveRemovesNothing_data()
    {
        QTest::addColumn<bool>("failRead");
        QTest::addColumn<bool>("failSave");
        QTest::addColumn<int>("status");
        QTest::newRow("read fails") << true << false << int(SystemImportResult::Status::ReadFailed);
        QTest::newRow("save fails") << false << true << int(SystemImportResult::Status::SaveFailed);
    }
    void aFailedReadOrSaveRemovesNothing()
    {
        QFETCH(bool, failRead);
        QFETCH(bool, failSave);
        QFETCH(int, status);
        m_autostart.entries = {FakeAutostartEntries::entry(QStringLiteral("a.desktop"), QStringLiteral("A"), QStringLiteral("/bin/a"))};
        m_autostart.failRead = failRead;
        auto bridge = makeBridge();
        bridge->setSystemItemPaths({QStringLiteral("/bin/a")});
        MemoryTarget target;
        target.failSave = failSave;
        const SystemImportResult result = QCoro::waitFor(bridge->importIntoSelectedSet(target));
        QCOMPARE(int(result.status), status);
        QVERIFY(m_autostart.removed.isEmpty());
        QCOMPARE(m_autostart.entries.size(), 1);
        QCOMPARE(bridge->systemItemPaths(), QStringList{QStringLiteral("/bin/a")});
    }

    void importRemovesOnlyWhatTheSetNowHolds()
    {
        AutostartEntry portal = FakeAutostartEntries::entry(QStringLiteral("flat.desktop"), QStringLiteral("Flat"), QStringLiteral("/usr/bin/flatpak"));
        portal.portalManaged = true;
        AutostartEntry disabled = FakeAutostartEntries::entry(QStringLiteral("off.desktop"), QStringLiteral("Off"), QStringLiteral("/bin/off"));
        disabled.enabled = false;
        AutostartEntry session = FakeAutostartEntries::entry(QStringLiteral("bus.desktop"), QStringLiteral("Bus"), QStringLiteral("/usr/libexec/bus"));
        session.sessionPart = QStringLiteral("NoDisplay=true");
        session.userEntry = false;
        AutostartEntry stuck = FakeAutostartEntries::entry(QStringLiteral("stuck.desktop"), QStringLiteral("Stuck"), QStringLiteral("/bin/stuck"));
        AutostartEntry withArgs = FakeAutostartEntries::entry(QStringLiteral("org.example.Sync.desktop"), QStringLiteral("Sync"), QStringLiteral("/usr/bin/sync-client"));
        withArgs.arguments = {QStringLiteral("--background")};
        withArgs.applicationFile = QStringLiteral("/usr/share/applications/org.example.Sync.desktop");
        AutostartEntry uncopied = FakeAutostartEntries::entry(QStringLiteral("nocopy.desktop"), QStringLiteral("NoCopy"), QStringLiteral("/bin/nocopy"));
        m_autostart.entries = {
            FakeAutostartEntries::entry(QStringLiteral("a.desktop"), QStringLiteral("A"), QStringLiteral("/bin/a")),
            FakeAutostartEntries::entry(QStringLiteral("refused.desktop"), QStringLiteral("R"), QStringLiteral("/bin/refused")),
            FakeAutostartEntries::entry(QStringLiteral("dup.desktop"), QStringLiteral("D"), QStringLiteral("/bin/dup")),
            portal, disabled, session, stuck, withArgs, uncopied};
        m_autostart.failRemove = {QStringLiteral("stuck.desktop")};
        m_autostart.failCopy = {QStringLiteral("nocopy.desktop")};
        const QString copies = AutostartEntries::startCopyFolder() + QLatin1Char('/');
        LogLines log;
        auto bridge = makeBridge();
        QSignalSpy published(bridge.get(), &SystemBridge::systemItemPathsChanged);
        MemoryTarget target;
        target.refused = {copies + QStringLiteral("refused.desktop")};
        target.existing = {copies + QStringLiteral("dup.desktop")}; // already in the set
        const SystemImportResult result = QCoro::waitFor(bridge->importIntoSelectedSet(target));

        QCOMPARE(result.status, SystemImportResult::Status::Imported);
        QCOMPARE(result.read, 5);
        QCOMPARE(target.received.size(), 5);
        // Neither the session's own part nor an entry without its copy is touched.
        QCOMPARE(m_autostart.removed, (QStringList{QStringLiteral("a.desktop"), QStringLiteral("dup.desktop"),
                                                   QStringLiteral("org.example.Sync.desktop")}));
        QCOMPARE(result.keptPaths, (QStringList{copies + QStringLiteral("refused.desktop"), copies + QStringLiteral("stuck.desktop")}));
        QVERIFY(log.has(6, QStringLiteral("Failed to remove all System Login Items")));
        QVERIFY(log.has(3, QStringLiteral("Cannot keep a copy of the System Login Item nocopy.desktop: fake copy failure")));
        // An entry with arguments starts from its own copy through GIO, as an
        // application: not a Unix executable under the script time-out.
        const LoginItem sync = target.received.last().item;
        QCOMPARE(sync.kind, LoginItemKind::Application);
        QCOMPARE(sync.path, copies + QStringLiteral("org.example.Sync.desktop"));
        QCOMPARE(sync.bundleIdentifier, QStringLiteral("org.example.Sync"));
        QVERIFY(target.received.last().arguments.isEmpty());
        QVERIFY(AutostartEntries::isStartCopy(sync.path));
        // Refreshed from what is left.
        QVERIFY(published.count() >= 1);
        QCOMPARE(bridge->systemItemPaths(),
                 (QStringList{QStringLiteral("/bin/refused"), QStringLiteral("/usr/bin/flatpak"), QStringLiteral("/bin/stuck"),
                              QStringLiteral("/bin/nocopy")}));
    }

    // The entries of the user's an import leaves where they are are named,
    // with why; a system entry the user switched off is not theirs to hear of.
    void importSaysWhichEntriesItLeaves()
    {
        qputenv("XDG_CURRENT_DESKTOP", "XFCE");
        const QString autostart = XdgPaths::autostartDir();
        QDir(autostart).removeRecursively();
        const QString system = velmora::test::TestHome::path() + QStringLiteral("/xdg-system/autostart");
        QDir(system).removeRecursively();
        writeExecutable(autostart + QStringLiteral("/site.desktop"),
                        "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org/\n");
        writeExecutable(autostart + QStringLiteral("/off.desktop"),
                        "[Desktop Entry]\nType=Application\nName=Switched Off\nExec=true\nHidden=true\n");
        writeExecutable(autostart + QStringLiteral("/kde.desktop"),
                        "[Desktop Entry]\nType=Application\nName=Plasma Only\nExec=true\nOnlyShowIn=KDE;\n");
        writeExecutable(system + QStringLiteral("/sys.desktop"), "[Desktop Entry]\nType=Application\nName=Sys\nExec=true\n");
        writeExecutable(autostart + QStringLiteral("/sys.desktop"),
                        "[Desktop Entry]\nType=Application\nName=Sys\nExec=true\nHidden=true\n");
        XdgAutostartEntries entries(autostart, {system}, XdgPaths::dataHome() + QStringLiteral("/Velmora/autostart-backup"));
        UserDefaults defaults(velmora::test::TestHome::path() + QStringLiteral("/import-left.conf"));
        RealClockStore store(defaults);
        store.addSet();
        SystemBridge bridge(realServices(entries));
        LoginsStoreImportTarget target(store, defaults);

        const SystemImportResult result = QCoro::waitFor(bridge.importIntoSelectedSet(target));
        qunsetenv("XDG_CURRENT_DESKTOP");
        QCOMPARE(result.status, SystemImportResult::Status::Imported);
        QCOMPARE(result.removedPaths.size(), 1);
        QCOMPARE(result.leftInPlace,
                 (QStringList{QStringLiteral("Plasma Only (for another desktop only (OnlyShowIn or NotShowIn))"),
                              QStringLiteral("Switched Off (switched off: Hidden=true)")}));
        QVERIFY(QFile::exists(autostart + QStringLiteral("/off.desktop")));
        QVERIFY(QFile::exists(autostart + QStringLiteral("/kde.desktop")));
    }

    void importIntoTheRealStore()
    {
        // Real entries in the temporary home, the real store of sets.
        const QString autostart = XdgPaths::autostartDir();
        QDir(autostart).removeRecursively();
        // A long-running program with arguments, as a sync client's entry is.
        writeExecutable(autostart + QStringLiteral("/tool.desktop"),
                        "[Desktop Entry]\nType=Application\nName=Tool\n"
                        "Exec=sh -c 'touch \"$HOME/import-ran\"; exec sleep 30' --background\n");
        writeExecutable(autostart + QStringLiteral("/site.desktop"),
                        "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org/\n");
        XdgAutostartEntries entries(autostart, {}, XdgPaths::dataHome() + QStringLiteral("/Velmora/autostart-backup"));
        UserDefaults defaults(velmora::test::TestHome::path() + QStringLiteral("/import.conf"));
        RealClockStore store(defaults);
        store.addSet();
        SystemBridge bridge(realServices(entries));
        LoginsStoreImportTarget target(store, defaults);

        const SystemImportResult result = QCoro::waitFor(bridge.importIntoSelectedSet(target));
        QCOMPARE(result.status, SystemImportResult::Status::Imported);
        QCOMPARE(result.removedPaths.size(), 2);
        QVERIFY(QDir(autostart).entryList(QDir::Files).isEmpty());
        QVERIFY(!QDir(XdgPaths::dataHome() + QStringLiteral("/Velmora/autostart-backup")).isEmpty());
        // Saved: a fresh store reads the two items back.
        RealClockStore reloaded(defaults);
        QCOMPARE(reloaded.loginSets().size(), 1);
        QCOMPARE(reloaded.loginSets().first().loginItems.size(), 2);
        QVERIFY(bridge.systemItemPaths().isEmpty());

        // The entry is gone; its item starts from the copy in our data
        // folder, as the session would start it, and keeps running.
        std::optional<LoginItem> tool;
        const QList<LoginSet> sets = reloaded.loginSets();
        for (const LoginItem &loaded : sets.first().loginItems) {
            if (loaded.name == QLatin1String("Tool"))
                tool = loaded;
        }
        QVERIFY(tool);
        QCOMPARE(tool->kind, LoginItemKind::Application);
        QCOMPARE(tool->path, XdgPaths::dataHome() + QStringLiteral("/dovrekin/velmora/login-entries/tool.desktop"));
        const QString marker = velmora::test::TestHome::path() + QStringLiteral("/import-ran");
        QFile::remove(marker);
        LinuxWorkspace workspace;
        const LaunchResult launched = workspace.launchApplication(tool->path);
        QVERIFY2(launched.ok, qPrintable(launched.error));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 5000);
        QVERIFY(launched.pid > 0);
        QVERIFY(::kill(pid_t(launched.pid), 0) == 0);
        ::kill(pid_t(launched.pid), SIGTERM);
    }

    // An entry is imported only where a drop of its address would make an
    // item: a web link from http or https, a volume from smb, each with a
    // host. Anything else is left where it is, with a log line. A web link's
    // password is dropped on the way, the user name kept; a share's goes on
    // to the keyring (in memory only until then).
    void importsFollowTheDropsSchemeRules_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("imported");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("path");
        const auto link = [](const char *url) {
            return QByteArray("[Desktop Entry]\nType=Link\nName=Entry\nURL=") + url + '\n';
        };
        const int url = int(LoginItemKind::Url);
        const int volume = int(LoginItemKind::Volume);
        QTest::newRow("https") << link("https://example.org/a") << true << url << QStringLiteral("https://example.org/a");
        QTest::newRow("https with a password")
            << link("https://ann:Zq7pw@example.org/a") << true << url << QStringLiteral("https://ann@example.org/a");
        QTest::newRow("smb share") << link("smb://nas/Media") << true << volume << QStringLiteral("smb://nas/Media");
        QTest::newRow("javascript") << link("javascript:alert(document.cookie)") << false << url << QString();
        QTest::newRow("data") << link("data:text/html,<script>alert(1)</script>") << false << url << QString();
        QTest::newRow("ftp") << link("ftp://example.org/file") << false << url << QString();
        QTest::newRow("file") << link("file:///etc/passwd") << false << url << QString();
        QTest::newRow("http without a host") << link("http:/nowhere") << false << url << QString();
        QTest::newRow("written as a web link by Velmora, javascript")
            << QByteArray("[Desktop Entry]\nType=Application\nName=Entry\nExec=gio open x\n"
                          "X-Velmora-Kind=url\nX-Velmora-Path=javascript:alert(1)\n")
            << false << url << QString();
        QTest::newRow("written as a volume by Velmora, no share address")
            << QByteArray("[Desktop Entry]\nType=Application\nName=Entry\nExec=gio open x\n"
                          "X-Velmora-Kind=volume\nX-Velmora-Path=javascript:alert(1)\n")
            << false << volume << QString();
    }
    void importsFollowTheDropsSchemeRules()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, imported);
        QFETCH(int, kind);
        QFETCH(QString, path);
        const QString autostart = XdgPaths::autostartDir();
        QDir(autostart).removeRecursively();
        const QString file = autostart + QStringLiteral("/entry.desktop");
        writeExecutable(file, entry);
        XdgAutostartEntries entries(autostart, {}, XdgPaths::dataHome() + QStringLiteral("/Velmora/autostart-backup"));
        static int n = 0;
        UserDefaults defaults(velmora::test::TestHome::path() + QStringLiteral("/schemes-%1.conf").arg(++n));
        RealClockStore store(defaults);
        store.addSet();
        SystemBridge bridge(realServices(entries));
        LoginsStoreImportTarget target(store, defaults);
        StoreLogCapture log;

        const SystemImportResult result = QCoro::waitFor(bridge.importIntoSelectedSet(target));
        const QList<LoginItem> items = store.loginSets().first().loginItems;
        if (!imported) {
            QCOMPARE(result.status, SystemImportResult::Status::NothingToImport);
            QVERIFY(items.isEmpty());
            QVERIFY(QFileInfo::exists(file));
            const QStringList errors = log.messages(StoreLogCapture::Error);
            QVERIFY2(errors.size() == 1 && errors.first().contains(QStringLiteral("entry.desktop"))
                         && errors.first().contains(QStringLiteral("no web address (http or https) or share (smb)")),
                     qPrintable(errors.join(QLatin1Char('\n'))));
            return;
        }
        QCOMPARE(result.status, SystemImportResult::Status::Imported);
        QCOMPARE(items.size(), 1);
        QCOMPARE(int(items.first().kind), kind);
        QCOMPARE(items.first().path, path);
        QCOMPARE(items.first().name, QStringLiteral("Entry"));
        QVERIFY(!QFileInfo::exists(file));
        QFile sets(store.setsFilePath());
        QVERIFY(sets.open(QIODevice::ReadOnly));
        QVERIFY(!sets.readAll().contains("Zq7pw"));
    }

    // The real target with a sets file that cannot take the items: the
    // import reports a failed save, every entry stays where it was, and the
    // set as it was before the import.
    void aFailedSaveOfTheRealStoreRemovesNothing_data()
    {
        QTest::addColumn<QString>("breakage");
        QTest::newRow("lock held by another writer") << QStringLiteral("lock");
        QTest::newRow("sets file is a directory") << QStringLiteral("directory");
        QTest::newRow("sets file over the size cap") << QStringLiteral("size");
    }
    void aFailedSaveOfTheRealStoreRemovesNothing()
    {
        QFETCH(QString, breakage);
        const QString autostart = XdgPaths::autostartDir();
        QDir(autostart).removeRecursively();
        QVERIFY(QDir().mkpath(autostart));
        const QString entry = autostart + QStringLiteral("/tool.desktop");
        writeExecutable(entry, "[Desktop Entry]\nType=Application\nName=Tool\nExec=/bin/true --flag\n");
        XdgAutostartEntries entries(autostart, {}, XdgPaths::dataHome() + QStringLiteral("/Velmora/autostart-backup"));
        const QString folder = velmora::test::TestHome::path() + QStringLiteral("/failed-import-") + QTest::currentDataTag();
        QVERIFY(QDir().mkpath(folder));
        UserDefaults defaults(folder + QStringLiteral("/velmora.conf"));
        RealClockStore store(defaults);
        store.addSet();
        QVERIFY(store.save());
        const QString setsFile = store.setsFilePath();
        const QByteArray before = [&] {
            QFile file(setsFile);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();

        QLockFile held(setsFile + QStringLiteral(".lock"));
        if (breakage == QLatin1String("lock")) {
            QVERIFY(held.tryLock(0));
        } else if (breakage == QLatin1String("directory")) {
            QVERIFY(QFile::remove(setsFile));
            QVERIFY(QDir().mkpath(setsFile));
        } else {
            QFile file(setsFile);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.resize(64 * 1024 * 1024 + 1)); // sparse
        }

        SystemBridge bridge(realServices(entries));
        LoginsStoreImportTarget target(store, defaults);
        const SystemImportResult result = QCoro::waitFor(bridge.importIntoSelectedSet(target));
        QCOMPARE(result.status, SystemImportResult::Status::SaveFailed);
        QVERIFY(result.removedPaths.isEmpty());
        QVERIFY(QFileInfo::exists(entry));
        if (breakage == QLatin1String("lock")) {
            QFile file(setsFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), before);
        }
        QVERIFY(store.problem());
        // The entry stays, so the set stays as it was: neither memory, nor
        // the recovery file, nor the settings hold the item or its
        // arguments, and the next good save does not write it (the program
        // would start twice at login).
        QVERIFY(store.loginSets().first().loginItems.isEmpty());
        QFile recovery(store.recoveryFilePath());
        if (recovery.open(QIODevice::ReadOnly))
            QVERIFY(!recovery.readAll().contains("\"name\":\"Tool\""));
        for (const QString &key : UserDefaults(defaults.filePath()).keys())
            QVERIFY2(!key.startsWith(QLatin1String("_args.")), qPrintable(key));
        held.unlock();
        if (breakage == QLatin1String("directory"))
            QVERIFY(QDir(setsFile).removeRecursively());
        else if (breakage == QLatin1String("size"))
            QVERIFY(QFile::remove(setsFile));
        QVERIFY(store.save());
        QFile saved(setsFile);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(!saved.readAll().contains("\"name\":\"Tool\""));
    }

    void anImportedEntryGoesBackAsItWas()
    {
        // Imported, then exported again (restore, uninstall): the user's
        // entry comes back with its own Exec line, not as a pointer into our
        // data folder, and a new import copies it afresh.
        const QString autostart = XdgPaths::autostartDir();
        QDir(autostart).removeRecursively();
        QDir(AutostartEntries::startCopyFolder()).removeRecursively();
        const QByteArray exec = "Exec=sh -c 'exec sleep 1' --background %U\n";
        writeExecutable(autostart + QStringLiteral("/sync.desktop"),
                        "[Desktop Entry]\nType=Application\nName=Sync\n" + exec + "X-GNOME-Autostart-enabled=true\n");
        XdgAutostartEntries entries(autostart, {}, XdgPaths::dataHome() + QStringLiteral("/Velmora/autostart-backup"));
        SystemBridge bridge(realServices(entries));
        MemoryTarget target;
        QCOMPARE(QCoro::waitFor(bridge.importIntoSelectedSet(target)).status, SystemImportResult::Status::Imported);
        QCOMPARE(target.received.size(), 1);
        const LoginItem imported = target.received.first().item;
        QVERIFY(AutostartEntries::isStartCopy(imported.path));
        QVERIFY(QDir(autostart).entryList(QDir::Files).isEmpty());

        const SystemExportResult result = QCoro::waitFor(bridge.exportToSystem({imported}));
        QVERIFY2(result.ok(), qPrintable(result.failures.join(QLatin1Char('\n'))));
        QCOMPARE(result.writtenFiles, QStringList{autostart + QStringLiteral("/sync.desktop")});
        QFile file(result.writtenFiles.first());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        QVERIFY2(written.contains(exec), written.constData());

        // The copy it was made from may go (uninstall): a new import does not need it.
        QDir(AutostartEntries::startCopyFolder()).removeRecursively();
        MemoryTarget again;
        QCOMPARE(QCoro::waitFor(bridge.importIntoSelectedSet(again)).status, SystemImportResult::Status::Imported);
        QCOMPARE(again.received.size(), 1);
        const LoginItem back = again.received.first().item;
        QCOMPARE(back.kind, LoginItemKind::Application);
        QCOMPARE(back.name, QStringLiteral("Sync"));
        QVERIFY(AutostartEntries::isStartCopy(back.path));
        QVERIFY(QFileInfo(back.path).isFile());
    }

    // ---- reading, removing, exporting ----

    void publishesTheEnabledEntriesOnly()
    {
        AutostartEntry disabled = FakeAutostartEntries::entry(QStringLiteral("off.desktop"), QStringLiteral("Off"), QStringLiteral("/bin/off"));
        disabled.enabled = false;
        AutostartEntry own = FakeAutostartEntries::entry(QStringLiteral("fr.dovrekin.velmora.Brisvane.desktop"), QStringLiteral("Brisvane"), QStringLiteral("/x/brisvane"));
        own.ownEntry = true;
        AutostartEntry app = FakeAutostartEntries::entry(QStringLiteral("org.example.Mail.desktop"), QStringLiteral("Mail"), QStringLiteral("/usr/bin/mail"));
        app.applicationFile = QStringLiteral("/usr/share/applications/org.example.Mail.desktop");
        app.sameAsApplication = true;
        m_autostart.entries = {disabled, own, app};
        auto bridge = makeBridge();
        QCoro::waitFor(bridge->getAllFromSystem());
        QCOMPARE(bridge->systemItemPaths(), (QStringList{app.path, app.applicationFile}));
        const QList<LoginItem> items = QCoro::waitFor(bridge->importFromInlogItems());
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().kind, LoginItemKind::Application);
        QCOMPARE(items.first().path, app.applicationFile);
        QCOMPARE(items.first().bundleIdentifier, QStringLiteral("org.example.Mail"));

        m_autostart.failRead = true;
        QSignalSpy published(bridge.get(), &SystemBridge::systemItemPathsChanged);
        QCoro::waitFor(bridge->getAllFromSystem());
        QVERIFY(bridge->systemItemPaths().isEmpty());
        QCOMPARE(published.count(), 1);
        QVERIFY(QCoro::waitFor(bridge->importFromInlogItems()).isEmpty());
        QVERIFY(!QCoro::waitFor(bridge->readSystemLoginItems()).has_value());
    }

    void removeFromSystemTakesTheEntryWithThatPath()
    {
        const QString odd = QStringLiteral("/opt/it's \"odd\"\\/run");
        m_autostart.entries = {FakeAutostartEntries::entry(QStringLiteral("a.desktop"), QStringLiteral("A"), QStringLiteral("/bin/a")),
                               FakeAutostartEntries::entry(QStringLiteral("odd.desktop"), QStringLiteral("Odd"), odd)};
        auto bridge = makeBridge();
        QCoro::waitFor(bridge->removeFromSystem(item(LoginItemKind::UnixExecutable, QStringLiteral("Odd"), odd)));
        QCOMPARE(m_autostart.removed, QStringList{QStringLiteral("odd.desktop")});
        QCOMPARE(bridge->systemItemPaths(), QStringList{QStringLiteral("/bin/a")});
    }

    // The autostart folder is read on a worker; a bridge closed meanwhile
    // (the Editor's services going at quit) is not touched when the answer
    // comes: nothing is removed on its behalf.
    void aReadThatEndsAfterTheBridgeIsGoneDoesNothing()
    {
        struct HeldEntries : FakeAutostartEntries
        {
            QSemaphore gate;
            std::optional<QList<AutostartEntry>> read(QString *error) override
            {
                gate.acquire();
                return FakeAutostartEntries::read(error);
            }
        } held;
        held.entries = {FakeAutostartEntries::entry(QStringLiteral("a.desktop"), QStringLiteral("A"), QStringLiteral("/bin/a"))};
        auto bridge = std::make_unique<SystemBridge>(realServices(held));
        bool ended = false;
        QObject context;
        QCoro::connect(bridge->removeFromSystem(item(LoginItemKind::UnixExecutable, QStringLiteral("A"), QStringLiteral("/bin/a"))),
                       &context, [&ended] { ended = true; });
        QVERIFY(!ended);
        bridge.reset();
        held.gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
        QVERIFY(held.removed.isEmpty());
    }

    // The entries go with the shell at quit, and a read may still be under
    // way on a worker: it keeps them until it ends.
    void aReadOutlivesTheOwnerOfTheEntries()
    {
        struct Outcome
        {
            QSemaphore gate;
            std::atomic<bool> destroyed = false;
            std::atomic<bool> readAfterDestroyed = false;
            std::atomic<bool> readEnded = false;
        } outcome;
        struct HeldEntries : FakeAutostartEntries
        {
            explicit HeldEntries(Outcome &o)
                : outcome(o)
            {
            }
            ~HeldEntries() override { outcome.destroyed = true; }
            std::optional<QList<AutostartEntry>> read(QString *) override
            {
                // Nothing of the object after the wait: it may be gone.
                Outcome &o = outcome;
                o.gate.acquire();
                o.readAfterDestroyed = o.destroyed.load();
                o.readEnded = true;
                return QList<AutostartEntry>();
            }
            Outcome &outcome;
        };
        auto entries = std::make_shared<HeldEntries>(outcome);
        auto bridge = std::make_unique<SystemBridge>(realServices(entries));
        QObject context;
        QCoro::connect(bridge->getAllFromSystem(), &context, [] {});
        // The owner goes, then the bridge, as the shell's members do.
        entries.reset();
        bridge.reset();
        QVERIFY(!outcome.destroyed);
        outcome.gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(outcome.destroyed, 30000);
        QVERIFY(outcome.readEnded);
        QVERIFY(!outcome.readAfterDestroyed);
    }

    void removeOwnTakesOnlyEntriesNamedAfterTheApp()
    {
        AutostartEntry brisvane = FakeAutostartEntries::entry(QStringLiteral("fr.dovrekin.velmora.Brisvane.desktop"), QStringLiteral("Velmora"), QStringLiteral("/x/brisvane"));
        brisvane.ownEntry = true;
        m_autostart.entries = {FakeAutostartEntries::entry(QStringLiteral("v.desktop"), QStringLiteral("Velmora"), QStringLiteral("/x/velmora")),
                               FakeAutostartEntries::entry(QStringLiteral("k.desktop"), QStringLiteral("Korvel"), QStringLiteral("/x/korvel")),
                               FakeAutostartEntries::entry(QStringLiteral("m.desktop"), QStringLiteral("Mail"), QStringLiteral("/x/mail")),
                               brisvane};
        auto bridge = makeBridge();
        QCoro::waitFor(bridge->removeOwnSystemLoginItems());
        QCOMPARE(m_autostart.removed, (QStringList{QStringLiteral("v.desktop"), QStringLiteral("k.desktop")}));
    }

    void deleteAllReportsFailures()
    {
        m_autostart.entries = {FakeAutostartEntries::entry(QStringLiteral("a.desktop"), QStringLiteral("A"), QStringLiteral("/bin/a")),
                               FakeAutostartEntries::entry(QStringLiteral("b.desktop"), QStringLiteral("B"), QStringLiteral("/bin/b"))};
        auto bridge = makeBridge();
        m_autostart.failRemove = {QStringLiteral("b.desktop")};
        QVERIFY(!QCoro::waitFor(bridge->deleteAllSystemLoginItems()));
        QCOMPARE(bridge->systemItemPaths(), QStringList{QStringLiteral("/bin/b")}); // what is left
        m_autostart.failRemove.clear();
        QVERIFY(QCoro::waitFor(bridge->deleteAllSystemLoginItems()));
        QVERIFY(m_autostart.entries.isEmpty());
        QVERIFY(bridge->systemItemPaths().isEmpty());
        m_autostart.failRead = true;
        QVERIFY(!QCoro::waitFor(bridge->deleteAllSystemLoginItems()));
    }

    void entriesForEachKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("exec");
        const QString app = velmora::test::TestHome::path() + QStringLiteral("/apps/a.desktop");
        QTest::newRow("application") << int(LoginItemKind::Application) << app
                                     << QStringList{QStringLiteral("gio"), QStringLiteral("launch"), QStringLiteral("--"), app};
        QTest::newRow("script") << int(LoginItemKind::Script) << QStringLiteral("/home/u/run me.sh")
                                << QStringList{QStringLiteral("/home/u/run me.sh")};
        QTest::newRow("unix") << int(LoginItemKind::UnixExecutable) << QStringLiteral("/opt/tool")
                              << QStringList{QStringLiteral("/opt/tool")};
        QTest::newRow("url") << int(LoginItemKind::Url) << QStringLiteral("https://example.org/?a=1&b=$(x)")
                             << QStringList{QStringLiteral("gio"), QStringLiteral("open"), QStringLiteral("--"), QStringLiteral("https://example.org/?a=1&b=$(x)")};
        QTest::newRow("volume") << int(LoginItemKind::Volume) << QStringLiteral("smb://nas/share")
                                << QStringList{QStringLiteral("gio"), QStringLiteral("open"), QStringLiteral("--"), QStringLiteral("smb://nas/share")};
        QTest::newRow("volume with a password") << int(LoginItemKind::Volume) << QStringLiteral("smb://ann:s3cret@nas/share")
                                                << QStringList{QStringLiteral("gio"), QStringLiteral("open"), QStringLiteral("--"), QStringLiteral("smb://ann@nas/share")};
        QTest::newRow("url with a password") << int(LoginItemKind::Url) << QStringLiteral("https://ann:s3cret@example.org/x")
                                             << QStringList{QStringLiteral("gio"), QStringLiteral("open"), QStringLiteral("--"), QStringLiteral("https://ann@example.org/x")};
        QTest::newRow("document") << int(LoginItemKind::Document) << QStringLiteral("/home/u/a b#1.txt")
                                  << QStringList{QStringLiteral("gio"), QStringLiteral("open"), QStringLiteral("--"), QStringLiteral("file:///home/u/a%20b%231.txt")};
        QTest::newRow("applescript, no osascript") << int(LoginItemKind::AppleScript) << QStringLiteral("/a.scpt") << QStringList{};
    }
    void entriesForEachKind()
    {
        QFETCH(int, kind);
        QFETCH(QString, path);
        QFETCH(QStringList, exec);
        const LoginItem loginItem = item(LoginItemKind(kind), QStringLiteral("Name \"quoted\""), path);
        if (path.endsWith(QLatin1String(".desktop")))
            writeExecutable(path, "[Desktop Entry]\nType=Application\nName=A\nExec=true\n");
        QString why;
        const auto fields = SystemBridge::entryForItem(loginItem, [](const QString &) { return QString(); }, &why);
        if (exec.isEmpty()) {
            QVERIFY(!fields);
            QCOMPARE(why, QStringLiteral("AppleScript is not available on this system"));
            return;
        }
        QVERIFY(fields);
        QCOMPARE(fields->exec, exec);
        QCOMPARE(fields->name, loginItem.name);
        // The item comes back as it went out.
        AutostartEntry entry = FakeAutostartEntries::entry(QStringLiteral("x.desktop"), fields->name, fields->exec.first());
        for (const auto &[key, value] : fields->extraKeys) {
            if (key == QLatin1String("X-Velmora-Path"))
                entry.path = value;
            if (key == QLatin1String("X-Velmora-Kind"))
                entry.kindText = value;
        }
        const ImportedLoginItem back = SystemBridge::itemForEntry(entry);
        QCOMPARE(back.item.kind, loginItem.kind);
        // Without a share's or link's password, which no entry file carries.
        QCOMPARE(back.item.path, SmbAddress::withoutPassword(loginItem.path));
        for (const QString &text : fields->exec + QStringList{entry.path})
            QVERIFY2(!text.contains(QStringLiteral("s3cret")), qPrintable(text));
    }

    void exportRefusesWhatTheRunRefuses_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("why");
        QTest::newRow("javascript link") << int(LoginItemKind::Url) << QStringLiteral("javascript:alert(1)")
                                         << QStringLiteral("Not a web link: javascript:alert(1)");
        QTest::newRow("file link to a host") << int(LoginItemKind::Url) << QStringLiteral("file://server/share/x")
                                             << QStringLiteral("Not a web link: file://server/share/x");
        QTest::newRow("option as a document") << int(LoginItemKind::Document) << QStringLiteral("-h")
                                              << QStringLiteral("Not an absolute path: -h");
        QTest::newRow("option as a folder") << int(LoginItemKind::Folder) << QStringLiteral("--help")
                                            << QStringLiteral("Not an absolute path: --help");
        QTest::newRow("program from PATH") << int(LoginItemKind::Application) << QStringLiteral("dumper")
                                           << QStringLiteral("not an absolute program path: dumper");
        QTest::newRow("executable from PATH") << int(LoginItemKind::UnixExecutable) << QStringLiteral("dumper")
                                              << QStringLiteral("not an absolute program path: dumper");
        QTest::newRow("relative script") << int(LoginItemKind::Script) << QStringLiteral("bin/run.sh")
                                         << QStringLiteral("not an absolute program path: bin/run.sh");
        QTest::newRow("relative desktop entry") << int(LoginItemKind::Application) << QStringLiteral("a.desktop")
                                                << QStringLiteral("No desktop entry at a.desktop");
        QTest::newRow("not a volume") << int(LoginItemKind::Volume) << QStringLiteral("smb://")
                                      << QStringLiteral("not a volume address: smb://");
    }
    void exportRefusesWhatTheRunRefuses()
    {
        QFETCH(int, kind);
        QFETCH(QString, path);
        QFETCH(QString, why);
        QString error;
        QVERIFY(!SystemBridge::entryForItem(item(LoginItemKind(kind), QStringLiteral("X"), path),
                                            [](const QString &) { return QString(); }, &error));
        QCOMPARE(error, why);
        // And nothing is written for it.
        auto bridge = makeBridge();
        const SystemExportResult result = QCoro::waitFor(bridge->exportToSystem({item(LoginItemKind(kind), QStringLiteral("X"), path)}));
        QVERIFY(m_autostart.added.isEmpty());
        QCOMPARE(result.failures, QStringList{QStringLiteral("X: ") + why});
    }

    void aProgramPathWithPercentStarts()
    {
        // Written with the real writer, read back with the real reader, and
        // started through GIO as the session starts an autostart entry.
        const QString autostart = XdgPaths::autostartDir();
        QDir(autostart).removeRecursively();
        const QString dir = velmora::test::TestHome::path() + QStringLiteral("/100% sure");
        const QString tool = dir + QStringLiteral("/to%%ol %U");
        const QString marker = velmora::test::TestHome::path() + QStringLiteral("/percent-ran");
        QFile::remove(marker);
        writeExecutable(tool, "#!/bin/sh\necho \"$0\" > \"$HOME/percent-ran\"\n");
        XdgAutostartEntries entries(autostart, {}, XdgPaths::dataHome() + QStringLiteral("/Velmora/export-backup"));
        SystemBridge bridge(realServices(entries));

        const SystemExportResult result = QCoro::waitFor(bridge.exportToSystem({item(LoginItemKind::UnixExecutable, QStringLiteral("Pct"), tool)}));
        QVERIFY2(result.ok(), qPrintable(result.failures.join(QLatin1Char('\n'))));
        QCOMPARE(result.writtenFiles.size(), 1);
        // Every program of the line by its absolute path, env included.
        QFile written(result.writtenFiles.first());
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray execKey = "\nExec=" + QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("env"))) + ' ';
        QVERIFY2(written.readAll().contains(execKey), execKey.constData());
        GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(QFile::encodeName(result.writtenFiles.first()).constData());
        QVERIFY(info);
        GError *error = nullptr;
        const gboolean launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
        g_object_unref(info);
        QVERIFY2(launched, error ? error->message : "");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(marker).size() > 0, 5000);
        QFile file(marker);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()).trimmed(), tool);
    }

    void anEntryThatWouldNotStartIsNotLeftBehind()
    {
        const QString autostart = XdgPaths::autostartDir();
        QDir(autostart).removeRecursively();
        XdgAutostartEntries entries(autostart, {}, XdgPaths::dataHome() + QStringLiteral("/Velmora/export-backup"));
        SystemBridge bridge(realServices(entries));
        const SystemExportResult result = QCoro::waitFor(bridge.exportToSystem(
            {item(LoginItemKind::UnixExecutable, QStringLiteral("Gone"), QStringLiteral("/nonexistent/velmora/gone"))}));
        QVERIFY(!result.ok());
        QVERIFY(result.writtenFiles.isEmpty());
        QVERIFY(result.failures.first().contains(QStringLiteral("would not start at login and was not kept")));
        QVERIFY(QDir(autostart).entryList(QDir::Files).isEmpty());
    }

    void exportWritesOneEntryPerItemAndReportsFailures()
    {
        auto bridge = makeBridge();
        QCOMPARE(QCoro::waitFor(bridge->exportToSystem({})).writtenFiles.size(), 0);
        QVERIFY(m_autostart.added.isEmpty());

        const QList<LoginItem> items{item(LoginItemKind::UnixExecutable, QStringLiteral("Tool"), QStringLiteral("/opt/tool")),
                                     item(LoginItemKind::AppleScript, QStringLiteral("Script"), QStringLiteral("/a.scpt")),
                                     item(LoginItemKind::Folder, QStringLiteral("Docs"), QStringLiteral("/home/u/Docs"))};
        QSignalSpy paths(bridge.get(), &SystemBridge::systemItemPathsChanged);
        SystemExportResult result = QCoro::waitFor(bridge->exportToSystem(items));
        QCOMPARE(result.writtenFiles.size(), 2);
        QCOMPARE(result.failures.size(), 1);
        QVERIFY(!result.ok());
        // What was written is a System Login Item at once (double entries show).
        QVERIFY(paths.size() >= 1);
        QCOMPARE(bridge->systemItemPaths(), (QStringList{QStringLiteral("/opt/tool"), QStringLiteral("/home/u/Docs")}));

        m_autostart.failAdd = true;
        result = QCoro::waitFor(bridge->exportToSystem({items.first()}));
        QVERIFY(!result.ok());
    }

    void exportIsCheckedAgainstTheRealEntries()
    {
        const QString autostart = XdgPaths::autostartDir();
        QDir(autostart).removeRecursively();
        const QString backups = XdgPaths::dataHome() + QStringLiteral("/Velmora/export-backup");
        QDir(backups).removeRecursively();
        const QString tool = velmora::test::TestHome::path() + QStringLiteral("/bin/my tool");
        writeExecutable(tool, "#!/bin/sh\nexit 0\n");
        XdgAutostartEntries entries(autostart, {}, backups);
        SystemBridge bridge(realServices(entries));

        const LoginItem good = item(LoginItemKind::UnixExecutable, QStringLiteral("My \"tool\""), tool);
        const LoginItem missing = item(LoginItemKind::Script, QStringLiteral("Gone"), QStringLiteral("/nonexistent/velmora/gone.sh"));
        SystemExportResult result = QCoro::waitFor(bridge.exportToSystem({good, missing}));
        QCOMPARE(result.writtenFiles.size(), 1);
        QCOMPARE(result.failures.size(), 1);
        QVERIFY(result.failures.first().contains(QStringLiteral("would not start")));

        const auto read = QCoro::waitFor(bridge.readSystemLoginItems());
        QVERIFY(read);
        QCOMPARE(read->size(), 1);
        QCOMPARE(read->first().item.kind, LoginItemKind::UnixExecutable);
        QCOMPARE(read->first().item.path, tool);
        QCOMPARE(read->first().item.name, good.name);

        // Restoring the same item again replaces its entry and keeps a copy.
        result = QCoro::waitFor(bridge.exportToSystem({good}));
        QVERIFY(result.ok());
        QCOMPARE(QDir(autostart).entryList(QDir::Files).size(), 1);
        QCOMPARE(QDir(backups).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    }

    // A skipped item is written back switched off: it reads back as an
    // entry that does not start (an import leaves it, saying so), and a
    // desktop's own startup tool does not start it either; the item beside
    // it that is not skipped does start.
    void aSkippedItemIsExportedSwitchedOff_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("relative"); // in the test's home; empty: a program of its own
        QTest::newRow("an executable") << int(LoginItemKind::UnixExecutable) << QString();
        QTest::newRow("a folder, through gio") << int(LoginItemKind::Folder) << QStringLiteral("Docs");
        QTest::newRow("an entry given back as it was") << int(LoginItemKind::Application) << QStringLiteral("copy");
    }

    void aSkippedItemIsExportedSwitchedOff()
    {
        QFETCH(int, kind);
        QFETCH(QString, relative);
        const QString autostart = XdgPaths::autostartDir();
        QDir(autostart).removeRecursively();
        const QString home = velmora::test::TestHome::path();
        const QString tool = home + QStringLiteral("/bin/skipped tool");
        writeExecutable(tool, "#!/bin/sh\nexit 0\n");
        QString path = tool;
        if (relative == QLatin1String("copy")) {
            path = AutostartEntries::startCopyFolder() + QStringLiteral("/sync.desktop");
            writeExecutable(path, "[Desktop Entry]\nType=Application\nName=Sync\nExec=sh -c true\n"
                                  "X-GNOME-Autostart-enabled=true\n");
        } else if (!relative.isEmpty()) {
            path = home + QLatin1Char('/') + relative;
            QVERIFY(QDir().mkpath(path));
        }
        LoginItem skipped = item(LoginItemKind(kind), QStringLiteral("Skipped"), path);
        skipped.skip = true;
        const QString startsTool = home + QStringLiteral("/bin/starts");
        writeExecutable(startsTool, "#!/bin/sh\nexit 0\n");
        const LoginItem starts = item(LoginItemKind::UnixExecutable, QStringLiteral("Starts"), startsTool);

        XdgAutostartEntries entries(autostart, {}, XdgPaths::dataHome() + QStringLiteral("/Velmora/export-backup"));
        SystemBridge bridge(realServices(entries));
        const SystemExportResult result = QCoro::waitFor(bridge.exportToSystem({skipped, starts}));
        QVERIFY2(result.ok(), qPrintable(result.failures.join(QLatin1Char('\n'))));
        QCOMPARE(result.writtenFiles.size(), 2);
        const QString skippedFile = result.writtenFiles.first();
        const QString startsFile = result.writtenFiles.last();

        // Read back as the import reads it: switched off, not a login item.
        const auto read = entries.read();
        QVERIFY(read);
        bool found = false;
        for (const AutostartEntry &entry : *read) {
            if (entry.filePath != skippedFile)
                continue;
            found = true;
            QVERIFY2(!entry.enabled, qPrintable(entry.disabledReason));
            QVERIFY2(entry.disabledReason == QLatin1String("Hidden=true")
                         || entry.disabledReason == QLatin1String("X-GNOME-Autostart-enabled=false"),
                     qPrintable(entry.disabledReason));
        }
        QVERIFY(found);
        QFile written(skippedFile);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray text = written.readAll();
        // GNOME's own switch, beside Hidden, which the other sessions read.
        QVERIFY2(text.contains("\nX-GNOME-Autostart-enabled=false\n"), text.constData());
        QVERIFY2(text.contains("\nHidden=true\n"), text.constData());
        QCOMPARE(bridge.systemItemPaths(), QStringList{startsTool});
        MemoryTarget target;
        const SystemImportResult imported = QCoro::waitFor(bridge.importIntoSelectedSet(target));
        QCOMPARE(target.received.size(), 1);
        QCOMPARE(target.received.first().item.path, startsTool);
        QCOMPARE(imported.leftInPlace.size(), 1);
        QVERIFY2(imported.leftInPlace.first().contains(QStringLiteral("switched off")),
                 qPrintable(imported.leftInPlace.first()));
        QVERIFY(QFileInfo::exists(skippedFile));

        // systemd's generator of the session's autostart units, as KDE and
        // GNOME sessions under systemd run it at login.
        const QString generator = QStringLiteral("/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator");
        if (!QFileInfo(generator).isExecutable())
            QSKIP("systemd-xdg-autostart-generator is not installed");
        QVERIFY(QCoro::waitFor(bridge.exportToSystem({skipped, starts})).ok()); // the import took "Starts"
        const QString units = home + QStringLiteral("/generated-units");
        QDir(units).removeRecursively();
        QVERIFY(QDir().mkpath(units));
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), XdgPaths::configHome());
        environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), home + QStringLiteral("/no-system-config"));
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(generator, {units, units, units});
        QVERIFY2(run.waitForFinished(30000), "the generator did not end within 30 s");
        QVERIFY2(run.exitCode() == 0, run.readAll().constData());
        QStringList sources;
        QDirIterator it(units, {QStringLiteral("*.service")}, QDir::Files);
        while (it.hasNext()) {
            QFile unit(it.next());
            QVERIFY(unit.open(QIODevice::ReadOnly));
            for (const QByteArray &line : unit.readAll().split('\n')) {
                if (line.startsWith("SourcePath="))
                    sources << QString::fromUtf8(line.mid(11));
            }
        }
        QVERIFY2(sources.contains(startsFile), qPrintable(sources.join(QLatin1Char(' '))));
        QVERIFY2(!sources.contains(skippedFile), "the desktop starts the skipped item at login");
        QDir(units).removeRecursively();
        QDir(autostart).removeRecursively();
    }

    // A full disk while exporting (or restoring over an entry exported
    // before): the item is a failure with the system's reason, and the
    // entry that was there stays as it was, never replaced by one cut short.
    void anExportThatCannotBeWrittenIsAFailure_data()
    {
        QTest::addColumn<bool>("entryThere");
        QTest::newRow("new entry") << false;
        QTest::newRow("over an earlier entry") << true;
    }
    void anExportThatCannotBeWrittenIsAFailure()
    {
        QFETCH(bool, entryThere);
        const QString autostart = XdgPaths::autostartDir();
        QDir(autostart).removeRecursively();
        const QString backups = XdgPaths::dataHome() + QStringLiteral("/Velmora/export-backup");
        QDir(backups).removeRecursively();
        const QString tool = velmora::test::TestHome::path() + QStringLiteral("/bin/full tool");
        writeExecutable(tool, "#!/bin/sh\nexit 0\n");
        XdgAutostartEntries entries(autostart, {}, backups);
        SystemBridge bridge(realServices(entries));
        const LoginItem tooled = item(LoginItemKind::UnixExecutable, QStringLiteral("Full"), tool);
        QString earlierPath;
        QByteArray earlier;
        if (entryThere) {
            const SystemExportResult first = QCoro::waitFor(bridge.exportToSystem({tooled}));
            QVERIFY2(first.ok(), qPrintable(first.failures.join(QLatin1Char('\n'))));
            earlierPath = first.writtenFiles.value(0);
            QFile file(earlierPath);
            QVERIFY(file.open(QIODevice::ReadOnly));
            earlier = file.readAll();
            QVERIFY(earlier.size() > 64);
        }

        SystemExportResult result;
        {
            FileSizeLimit full(64);
            QVERIFY(full.active());
            result = QCoro::waitFor(bridge.exportToSystem({tooled}));
        }
        QVERIFY(!result.ok());
        QVERIFY(result.writtenFiles.isEmpty());
        QCOMPARE(result.failures.size(), 1);
        QVERIFY2(result.failures.first().contains(FileSizeLimit::reason()), qPrintable(result.failures.first()));
        if (entryThere) {
            QCOMPARE(QDir(autostart).entryList(QDir::Files), QStringList{QFileInfo(earlierPath).fileName()});
            QFile file(earlierPath);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), earlier);
        } else {
            QVERIFY(QDir(autostart).entryList(QDir::Files).isEmpty());
        }
    }

    // ---- terminal ----

    void terminalCommandKeepsThePathExact()
    {
        const QString dir = velmora::test::TestHome::path() + QStringLiteral("/it's \"odd\" $HOME");
        const QString path = dir + QStringLiteral("/tool");
        const QString marker = velmora::test::TestHome::path() + QStringLiteral("/terminal-ran");
        writeExecutable(path, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$MARKER\"\n");
        QCOMPARE(SystemBridge::terminalCommand(path, QString()), QStringLiteral("'") + QString(path).replace(QStringLiteral("'"), QStringLiteral("'\\''")) + QStringLiteral("' "));

        // Run what the terminal would run, with a shell that ends at once.
        QStringList argv = SystemBridge::terminalArgv(QString(), SystemBridge::terminalCommand(path, QStringLiteral("-a  'b c'")));
        QCOMPARE(argv.mid(0, 2), (QStringList{QStringLiteral("x-terminal-emulator"), QStringLiteral("-e")}));
        argv = argv.mid(2);
        ProcessRequest request;
        request.program = argv.takeFirst();
        request.arguments = argv;
        request.timeout = 10s;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/true"));
        env.insert(QStringLiteral("MARKER"), marker);
        request.environment = env;
        const ProcessResult result = QCoro::waitFor(m_realRunner.run(request));
        QCOMPARE(result.outcome, ProcessOutcome::Exited);
        QFile file(marker);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("-a|b c|"));
    }

    void runInTerminalUsesTheUsersTerminal()
    {
        auto bridge = makeBridge();
        qputenv("TERMINAL", "sh --login");
        QCoro::waitFor(bridge->runInTerminal(QStringLiteral("/opt/tool"), QString()));
        QCOMPARE(m_started.size(), 1);
        QCOMPARE(m_started.first().first(), QStandardPaths::findExecutable(QStringLiteral("sh")));
        QCOMPARE(m_started.first().mid(1, 2), (QStringList{QStringLiteral("--login"), QStringLiteral("-e")}));
        QCOMPARE(m_started.first().last(), QStringLiteral("'/opt/tool' "));

        qputenv("TERMINAL", "no-such-terminal-velmora");
        QCoro::waitFor(bridge->runInTerminal(QStringLiteral("/opt/tool"), QString()));
        QCOMPARE(m_started.size(), 1);
        qunsetenv("TERMINAL");
    }

    // ---- shell command ----

    void shellCommandReturnsOutputWhateverTheStatus()
    {
        auto bridge = makeBridge(true);
        const auto [out, err] = QCoro::waitFor(bridge->runShellCommandWithTimeout(QStringLiteral("echo out; echo err >&2; exit 4"), 5));
        QCOMPARE(out, QStringLiteral("out\n"));
        QCOMPARE(err, QStringLiteral("err\n"));
    }

    void shellCommandTimesOut()
    {
        auto bridge = makeBridge(true);
        const std::exception_ptr error = thrownBy(bridge->runShellCommandWithTimeout(QStringLiteral("sleep 20"), 0.2));
        QVERIFY(error);
        QVERIFY_THROWS_EXCEPTION(ShellCommandError, std::rethrow_exception(error));
    }

    void shellCommandLaunchFailureIsItsOwnError()
    {
        ProcessResult failed;
        failed.outcome = ProcessOutcome::FailedToStart;
        failed.errorString = QStringLiteral("No such file");
        m_fakeRunner.queuedResults = {failed};
        auto bridge = makeBridge();
        const std::exception_ptr error = thrownBy(bridge->runShellCommandWithTimeout(QStringLiteral("true"), 1));
        QVERIFY(error);
        QVERIFY_THROWS_EXCEPTION(ProcessLaunchError, std::rethrow_exception(error));
        QCOMPARE(m_fakeRunner.requests.first().program, QStringLiteral("/bin/bash"));
        QCOMPARE(m_fakeRunner.requests.first().arguments, (QStringList{QStringLiteral("-c"), QStringLiteral("true")}));
    }

    // ---- AppleScript ----

    void withoutOsascriptNothingRuns()
    {
        LogLines log;
        auto bridge = makeBridge();
        QVERIFY(log.has(6, QStringLiteral("Initializing SystemBridge")));
        QVERIFY(!QCoro::waitFor(bridge->runScript(QStringLiteral("return 1"))).has_value());
        const QString script = velmora::test::TestHome::path() + QStringLiteral("/x.scpt");
        writeExecutable(script, "return 1");
        // Not run, and said why: a failed start, never a success.
        const ProcessResult noOsascript = QCoro::waitFor(bridge->runAppleScriptFile(script));
        QVERIFY(!noOsascript.started());
        QCOMPARE(noOsascript.errorString, QStringLiteral("AppleScript is not available"));
        const ProcessResult missing = QCoro::waitFor(bridge->runAppleScriptFile(script + QStringLiteral(".missing")));
        QVERIFY(!missing.started());
        QCOMPARE(missing.errorString, QStringLiteral("file not found"));
        QVERIFY(m_fakeRunner.requests.isEmpty());
        QVERIFY(log.has(3, QStringLiteral("AppleScript Error: AppleScript is not available on this system")));
        QVERIFY(log.has(3, QStringLiteral("Failed to create NSAppleScript instance: AppleScript is not available on this system")));
        QVERIFY(log.has(6, QStringLiteral("File does not exist at path: ") + script + QStringLiteral(".missing")));
    }

    void runScriptGoesThroughOsascript()
    {
        m_osascript = velmora::test::TestHome::path() + QStringLiteral("/bin/osascript");
        // Echoes its script; fails on a script that says "error".
        writeExecutable(m_osascript, "#!/bin/sh\ns=$(cat)\ncase \"$s\" in error*) echo 'syntax error' >&2; exit 1;; esac\necho \"$s\"\n");
        auto bridge = makeBridge(true);
        QCOMPARE(QCoro::waitFor(bridge->runScript(QStringLiteral("return \"x\""))), std::optional<QString>(QStringLiteral("return \"x\"")));
        QVERIFY(!QCoro::waitFor(bridge->runScript(QStringLiteral("error here"))).has_value());
    }

    void aHungAppleScriptIsStoppedAtItsTimeout()
    {
        m_osascript = velmora::test::TestHome::path() + QStringLiteral("/bin/osascript");
        writeExecutable(m_osascript, "#!/bin/sh\nexec sleep 120\n");
        const QString script = velmora::test::TestHome::path() + QStringLiteral("/hang.scpt");
        writeExecutable(script, "delay 30");
        LogLines log;
        auto bridge = makeBridge(true);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(QCoro::waitFor(bridge->runAppleScriptFile(script, std::chrono::duration<double>(0.3))).timedOut());
        // Far below the script's two minutes.
        QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(log.has(3, QStringLiteral("AppleScript timed out and was stopped: ") + script));
    }

    void appleScriptsRunOneAtATimeInOrder()
    {
        const QString log = velmora::test::TestHome::path() + QStringLiteral("/queue.log");
        QFile::remove(log);
        AppleScriptQueue queue(m_realRunner);
        QCOMPARE(AppleScriptQueue::Label, QLatin1String("fr.dovrekin.velmora.applescript"));
        auto job = [&](int n) {
            ProcessRequest request;
            request.program = QStringLiteral("/bin/sh");
            request.arguments = {QStringLiteral("-c"), QStringLiteral("echo start %1 >> '%2'; sleep 0.1; echo end %1 >> '%2'").arg(n).arg(log)};
            return queue.run(request);
        };
        auto first = job(1);
        auto second = job(2);
        auto third = job(3);
        QCOMPARE(queue.pending(), 3);
        QCoro::waitFor(third);
        QCoro::waitFor(first);
        QCoro::waitFor(second);
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()),
                 QStringLiteral("start 1\nend 1\nstart 2\nend 2\nstart 3\nend 3\n"));
        QCOMPARE(queue.pending(), 0);
    }

    // ---- session ----

    void sessionRequests()
    {
        auto bridge = makeBridge();
        m_clock->setAutoAdvance(true);
        bridge->quitAllApplications();
        QVERIFY(QCoro::waitFor(bridge->logOut()));
        QVERIFY(QCoro::waitFor(bridge->restart()));
        QVERIFY(QCoro::waitFor(bridge->restartWithoutReopeningWindows()));
        QCOMPARE(m_session.requests, (QList<SessionAction>{SessionAction::LogOut, SessionAction::Restart, SessionAction::Restart}));
        m_session.answer = SessionRequestResult{false, {}, {QStringLiteral("no session manager is running")}};
        // Logged, not thrown; the caller hears that nothing will end.
        QVERIFY(!QCoro::waitFor(bridge->logOut()));
        QVERIFY(!QCoro::waitFor(bridge->restartWithoutReopeningWindows()));
        QCOMPARE(m_session.requests.size(), 5);
    }

    // The applications asked to quit get their moment before the session
    // manager hears of the log-out or restart.
    void sessionEndWaitsItsPause_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("log out") << false;
        QTest::newRow("restart") << true;
    }
    void sessionEndWaitsItsPause()
    {
        QFETCH(bool, restart);
        auto bridge = makeBridge();
        QCoro::Task<bool> request = restart ? bridge->restartWithoutReopeningWindows() : bridge->logOut();
        using namespace std::chrono_literals;
        m_clock->advance(SystemBridge::sessionEndPause - 1ms);
        QVERIFY(m_session.requests.isEmpty());
        m_clock->advance(1ms);
        QVERIFY(QCoro::waitFor(std::move(request)));
        QCOMPARE(m_session.requests, QList<SessionAction>{restart ? SessionAction::Restart : SessionAction::LogOut});
    }
};

VELMORA_TEST_GUILESS_MAIN(TestSystemBridge)
#include "tst_systembridge.moc"
