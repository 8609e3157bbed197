// How long the GUI thread is kept from its event loop by files that stall:
// a FIFO named as an icon, a document or a set file, a share whose every
// look-up takes 5 s (a FUSE file system of the benchmark's own), and a drop
// of 20,000 files. A 5 ms timer on the GUI thread notes the longest gap
// between two of its ticks while the Editor, the Login window, the login run
// and File › Load set work on those files, and while the first listing of
// mounted volumes waits for a GVfs volume monitor that never answers.
//
// Goal: every case under 50 ms. Beside each figure, the one measured on the
// code before the file look-ups moved to workers (same machine, same
// program): there a FIFO held the thread until the benchmark's own writer
// freed it after 3 s (at a real login: for ever), and a stalled share held
// it for every look-up of every paint.

#include <app/login/StartupIconView.h>
#include <editor/DetailView.h>
#include <editor/EditorView.h>
#include <editor/ItemListModel.h>

#include <core/AlertFlags.h>
#include <core/AppState.h>
#include <core/IconCache.h>
#include <core/LoginsStore.h>
#include <core/PersistenceManager.h>
#include <core/system/SystemBridge.h>
#include <engine/GlobalCounter.h>
#include <engine/NetworkMonitor.h>
#include <engine/ProcessManager.h>
#include <platform/Clock.h>
#include <platform/GioVolumeMounter.h>
#include <platform/Journal.h>
#include <platform/UserDefaults.h>

#include <platform/fake/FakeAlertPresenter.h>
#include <platform/fake/FakeFileDialogs.h>
#include <platform/fake/FakeWorkspace.h>

#include <support/FifoFile.h>
#include <support/Heartbeat.h>
#include <support/PrivateSessionBus.h>
#include <support/StallingFileSystem.h>
#include <support/EditorWorld.h>
#include <support/TestHome.h>

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QMimeData>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

using velmora::test::FifoFile;
using velmora::test::Heartbeat;
using velmora::test::StallingFileSystem;
using namespace std::chrono_literals;

namespace {

constexpr int dropCount = 20000;
constexpr auto shareStall = 5000ms;
constexpr auto fifoRelease = 3000ms;

QString s_home;
StallingFileSystem *s_share = nullptr;
bool s_stalledMonitorBus = false;

// Longest block on the code before (ms), measured with this program.
struct Before
{
    const char *figure;
    const char *note;
};

QString touch(const QString &path, const QByteArray &content = "%PDF-1.4\n")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return path;
}

LoginItem item(LoginItemKind kind, const QString &name, const QString &path)
{
    LoginItem result;
    result.kind = kind;
    result.name = name;
    result.path = path;
    return result;
}

// A desktop entry whose Icon= names `icon`.
QString entryWithIcon(const QString &name, const QString &icon)
{
    return touch(s_home + QStringLiteral("/.local/share/applications/") + name + QStringLiteral(".desktop"),
                 "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=true\nIcon=" + icon.toUtf8()
                     + "\n");
}

void pump(int ms)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
}

// Runs the event loop until `done` or `limit`, hovering and painting
// through `touchRows` as a user's pointer would.
void runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit,
              const std::function<void()> &touchRows = {})
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limit.count()) {
        if (touchRows)
            touchRows();
        pump(10);
    }
}

// The Editor window showing one set, as the application gives it.
struct Editor : velmora::test::EditorWorld
{
    explicit Editor(const QString &name, const QList<LoginItem> &items)
        : EditorWorld(s_home + QStringLiteral("/bench-") + name + QStringLiteral(".conf"))
    {
        LoginSet set;
        set.name = name;
        set.loginItems = items;
        setId = set.id;
        store.setLoginSets({set});
        store.setSelectedIndex(0);
        store.setAllowSave(false);
    }

    void show()
    {
        store.setSelectedSet(store.set(setId));
        window = std::make_unique<QMainWindow>();
        window->setWindowTitle(QStringLiteral("Editor"));
        view = new EditorView(services, nullptr, window.get());
        window->setCentralWidget(view);
        window->resize(900, 700);
        window->show();
    }

    ItemListModel *model() const { return view->detailView()->model(); }

    // A paint and a hover of every row, as the pointer moving over the list:
    // each one event of its own, so a block is that of one paint or hover.
    void touchRows()
    {
        if (m_pendingTouches > 0)
            return; // the last round is not through yet
        const auto post = [this](std::function<void()> touch) {
            ++m_pendingTouches;
            QTimer::singleShot(0, window.get(), [this, touch] {
                --m_pendingTouches;
                touch();
            });
        };
        post([this] { window->repaint(); });
        ItemListModel *rows = model();
        for (int row = 0; row < std::min(rows->rowCount(), 40); ++row) {
            post([rows, row] {
                const QModelIndex title = rows->index(row, ItemListModel::TitleColumn);
                title.data(Qt::ToolTipRole);
                title.data(Qt::DecorationRole);
                title.data(ItemListModel::MissingOnDiskRole);
                rows->flags(title);
            });
        }
    }
    int m_pendingTouches = 0;

    std::unique_ptr<QMainWindow> window;
    EditorView *view = nullptr;
    QUuid setId;
};

qint64 editorWithFifos()
{
    FifoFile icon(s_home + QStringLiteral("/fifo/icon.png"), fifoRelease);
    FifoFile document(s_home + QStringLiteral("/fifo/letter.txt"), fifoRelease);
    Editor editor(QStringLiteral("fifos"), {item(LoginItemKind::Application, QStringLiteral("Pipe"),
                                                 entryWithIcon(QStringLiteral("Pipe"), icon.path())),
                                            item(LoginItemKind::Document, QStringLiteral("Letter"), document.path())});
    editor.show();
    Heartbeat heartbeat;
    heartbeat.start();
    runUntil([] { return false; }, 4000ms, [&] { editor.touchRows(); });
    heartbeat.stop();
    return heartbeat.longestGap();
}

qint64 editorOnStalledShare()
{
    Editor editor(QStringLiteral("share"),
                  {item(LoginItemKind::Application, QStringLiteral("Tool"), s_share->path(QStringLiteral("apps/tool.desktop"))),
                   item(LoginItemKind::Folder, QStringLiteral("Projects"), s_share->path(QStringLiteral("projects"))),
                   item(LoginItemKind::Script, QStringLiteral("Sync"), s_share->path(QStringLiteral("bin/sync.sh"))),
                   item(LoginItemKind::Document, QStringLiteral("Report"), s_share->path(QStringLiteral("docs/report.txt")))});
    editor.show();
    Heartbeat heartbeat;
    heartbeat.start();
    bool refreshing = false;
    runUntil([] { return false; }, 8000ms, [&] {
        editor.touchRows();
        // The running states, read every 3 s while the list is shown.
        if (!refreshing) {
            refreshing = true;
            QTimer::singleShot(0, editor.window.get(), [&] {
                editor.model()->refreshRunningStates();
                refreshing = false;
            });
        }
    });
    heartbeat.stop();
    return heartbeat.longestGap();
}

qint64 loginTileWithFifoIcon()
{
    FifoFile icon(s_home + QStringLiteral("/fifo/tile.png"), fifoRelease);
    IconCache icons;
    MonotonicClock clock;
    GlobalCounter counter(&clock);
    LoginItem app = item(LoginItemKind::Application, QStringLiteral("Tile"), entryWithIcon(QStringLiteral("Tile"), icon.path()));
    std::unique_ptr<StartupIconView> tile;
    Heartbeat heartbeat;
    heartbeat.start();
    QTimer::singleShot(0, [&] {
        tile = std::make_unique<StartupIconView>(ProcessInfoContainer::forItem(app), &icons, &counter, nullptr);
        tile->show();
    });
    runUntil([] { return false; }, 4000ms);
    heartbeat.stop();
    return heartbeat.longestGap();
}

QCoro::Task<> runSet(ProcessManager *manager, LoginSet set, bool *finished)
{
    std::function<bool()> connected = [] { return true; };
    co_await manager->processItems(set, std::move(connected));
    *finished = true;
}

qint64 loginRun()
{
    FifoFile icon(s_home + QStringLiteral("/fifo/run-icon.png"), fifoRelease);
    FifoFile document(s_home + QStringLiteral("/fifo/run-letter.txt"), fifoRelease);
    UserDefaults defaults(s_home + QStringLiteral("/bench-run.conf"));
    defaults.setValue(QStringLiteral("_loginSpeed"), 20);
    defaults.setValue(QStringLiteral("_maxWaitingTime"), 2);
    FakeWorkspace workspace;
    velmora::test::DesktopServices desktop;
    ProcessManager::Dependencies deps = desktop.engine(&workspace, &defaults);
    GlobalCounter &counter = desktop.counter;
    deps.shellOutputDirectory = s_home + QStringLiteral("/shell");
    QDir().mkpath(deps.shellOutputDirectory);
    ProcessManager manager(deps);
    IconCache icons;
    QList<std::shared_ptr<StartupIconView>> tiles;
    // The run view's tiles, one for each item the run starts.
    QObject::connect(&manager, &ProcessManager::processInfoContainersChanged, &manager, [&] {
        const QList<ProcessInfoContainer> containers = manager.processInfoContainers();
        for (qsizetype i = tiles.size(); i < containers.size(); ++i) {
            tiles.append(std::make_shared<StartupIconView>(containers.at(i), &icons, &counter, nullptr));
            tiles.last()->show();
        }
    });
    LoginItem pipe = item(LoginItemKind::Application, QStringLiteral("Pipe"), entryWithIcon(QStringLiteral("RunPipe"), icon.path()));
    pipe.bundleIdentifier = QStringLiteral("org.example.RunPipe");
    workspace.addRunning(pipe.bundleIdentifier);
    LoginSet set;
    set.name = QStringLiteral("Run");
    set.loginItems = {item(LoginItemKind::Document, QStringLiteral("Letter"), document.path()), pipe,
                      item(LoginItemKind::Document, QStringLiteral("Report"), s_share->path(QStringLiteral("docs/run.txt"))),
                      item(LoginItemKind::Application, QStringLiteral("Tool"), s_share->path(QStringLiteral("apps/run.desktop"))),
                      item(LoginItemKind::Document, QStringLiteral("Local"), touch(s_home + QStringLiteral("/local.txt")))};
    bool finished = false;
    Heartbeat heartbeat;
    heartbeat.start();
    QTimer::singleShot(0, [&] { runSet(&manager, set, &finished); });
    runUntil([&] { return finished; }, 60000ms);
    heartbeat.stop();
    if (!finished)
        fprintf(stderr, "the login run did not end within 60 s\n");
    return heartbeat.longestGap();
}

qint64 loadSet(const QString &path)
{
    FakeFileDialogs dialogs;
    PersistenceManager manager(dialogs);
    bool done = false;
    Heartbeat heartbeat;
    heartbeat.start();
    QTimer::singleShot(0, [&] {
        manager.importSet(LoginSet{}, [&done](const std::optional<LoginSet> &) { done = true; });
        dialogs.answerOpen({path});
    });
    runUntil([&] { return done; }, 30000ms);
    pump(50);
    heartbeat.stop();
    return heartbeat.longestGap();
}

qint64 loadFifoSetFile()
{
    FifoFile file(s_home + QStringLiteral("/fifo/set.velmora"), fifoRelease);
    return loadSet(file.path());
}

qint64 loadSetFileOnStalledShare()
{
    return loadSet(s_share->path(QStringLiteral("sets/work.velmora")));
}

// A drop as it comes from another program: the bytes of a URI list, as the
// platform hands them over (QMimeData's own setData() would turn them into
// URLs and back).
class ExternalDrop : public QMimeData
{
public:
    explicit ExternalDrop(QByteArray list)
        : m_list(std::move(list))
    {
    }
    bool hasFormat(const QString &format) const override { return format == QLatin1String("text/uri-list"); }
    QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }

protected:
    QVariant retrieveData(const QString &format, QMetaType) const override
    {
        return format == QLatin1String("text/uri-list") ? QVariant(m_list) : QVariant();
    }

private:
    QByteArray m_list;
};

qint64 dropOfTwentyThousandFiles()
{
    const QString folder = s_home + QStringLiteral("/Dropped");
    QDir().mkpath(folder);
    QList<QUrl> urls;
    for (int i = 0; i < dropCount; ++i)
        urls.append(QUrl::fromLocalFile(touch(folder + QStringLiteral("/dropped %1.pdf").arg(i))));
    Editor editor(QStringLiteral("drop"), {});
    editor.show();
    pump(50);
    // As a file manager's drop arrives: the bytes of a URI list.
    QByteArray list;
    for (const QUrl &url : std::as_const(urls))
        list += url.toEncoded() + "\r\n";
    ExternalDrop data(list);
    Heartbeat heartbeat;
    heartbeat.start();
    QTimer::singleShot(0, [&] { editor.model()->dropMimeData(&data, Qt::CopyAction, 0, 0, {}); });
    runUntil([&] { return editor.store.set(editor.setId)->loginItems.size() >= dropCount; }, 120000ms,
             [&] { editor.touchRows(); });
    pump(50);
    heartbeat.stop();
    if (editor.store.set(editor.setId)->loginItems.size() < dropCount)
        fprintf(stderr, "the drop was not added within 120 s\n");
    return heartbeat.longestGap();
}

// The first listing of mounted volumes, as the login run and the Editor ask
// for it, while a GVfs volume monitor never answers (the session bus starts
// a program for it that never takes its name): making GIO's volume monitor
// waits until the bus gives up.
qint64 firstVolumeListing()
{
    GioVolumeMounter mounter;
    Heartbeat heartbeat;
    heartbeat.start();
    bool listed = false;
    QCoro::connect(mounter.listVolumes(), qApp, [&](const VolumeListing &) { listed = true; });
    runUntil([&] { return listed; }, 60000ms);
    pump(50);
    heartbeat.stop();
    return heartbeat.longestGap();
}

struct Case
{
    const char *name;
    std::function<qint64()> run;
    bool needsShare;
    Before before;
    bool needsStalledMonitor = false;
};

} // namespace

int main(int argc, char **argv)
{
    const QByteArray only = qgetenv("BENCH_FREEZE_ONLY"); // a case's name, to profile it alone
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg && !message.contains(QLatin1String("propagateSizeHints")))
            fprintf(stderr, "%s\n", qPrintable(message));
    });
    // Nothing of the benchmark may touch the real home.
    const velmora::test::TestHome home;
    s_home = velmora::test::TestHome::path();
    Journal::setSink([](const JournalEntry &) {});
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("VELMORA_BUILD_DIR"))
        qputenv("VELMORA_BUILD_DIR", QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/..")));

    // A session bus of the benchmark's own, before anything connects to one,
    // on which GVfs's UDisks2 volume monitor never answers.
    velmora::test::PrivateSessionBus bus;
    {
        const QString service = s_home + QStringLiteral("/org.gtk.vfs.UDisks2VolumeMonitor.service");
        QFile file(service);
        if (file.open(QIODevice::WriteOnly)) {
            const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
            file.write(("[D-BUS Service]\nName=org.gtk.vfs.UDisks2VolumeMonitor\nExec=" + sleep + " 60\n").toUtf8());
            file.close();
        }
        const QString why = bus.start({}, {service});
        s_stalledMonitorBus = why.isEmpty();
        if (!why.isEmpty())
            fprintf(stderr, "no private session bus: %s\n", qPrintable(why));
    }

    StallingFileSystem share;
    const QString unavailable = StallingFileSystem::unavailableReason();
    if (unavailable.isEmpty() && share.mount(shareStall))
        s_share = &share;
    else
        fprintf(stderr, "no stalling share: %s\n", qPrintable(unavailable.isEmpty() ? share.why() : unavailable));

    // The first window of the process loads fonts and styles: not a figure.
    {
        Editor warmUp(QStringLiteral("warm-up"), {item(LoginItemKind::Document, QStringLiteral("Doc"),
                                                       touch(s_home + QStringLiteral("/warm-up.pdf")))});
        warmUp.show();
        runUntil([] { return false; }, 300ms, [&] { warmUp.touchRows(); });
    }

    const QList<Case> cases = {
        {"Editor: FIFO icon and FIFO document", editorWithFifos, false,
         {"3008", "held until the benchmark wrote to the FIFO; at a real login for ever"}},
        {"Editor: share stalling 5 s", editorOnStalledShare, true, {"20016", "every paint and hover waits"}},
        {"Login window: tile icon is a FIFO", loginTileWithFifoIcon, false, {"3003", "held until written to"}},
        {"Login run: FIFOs and a share stalling 5 s", loginRun, true, {"20020", "plus 3 s for the FIFO icon"}},
        {"File > Load set: a FIFO", loadFifoSetFile, false, {"3002", "held until written to"}},
        {"File > Load set: share stalling 5 s", loadSetFileOnStalledShare, true, {"20011", "opened twice"}},
        {"Drop of 20,000 files", dropOfTwentyThousandFiles, false, {"9046", "duplicate test of every pair"}},
        {"First volume listing: a monitor never answers", firstVolumeListing, false,
         {"25114", "the volume monitor made on this thread"}, true},
    };
    printf("Longest time the GUI thread was blocked (goal: under 50 ms)\n\n");
    printf("%-44s %10s %12s  %s\n", "case", "now (ms)", "before (ms)", "before: why");
    bool allUnderGoal = true;
    for (const Case &c : cases) {
        if (!only.isEmpty() && !QByteArray(c.name).contains(only))
            continue;
        if ((c.needsShare && !s_share) || (c.needsStalledMonitor && !s_stalledMonitorBus)) {
            printf("%-44s %10s %12s  %s\n", c.name, "skipped", c.before.figure, c.before.note);
            continue;
        }
        const qint64 longest = c.run();
        allUnderGoal = allUnderGoal && longest < 50;
        printf("%-44s %10lld %12s  %s\n", c.name, longest, c.before.figure, c.before.note);
        fflush(stdout);
        pump(100);
    }
    printf("\n%s\n", allUnderGoal ? "Every case is under the 50 ms goal." : "Some case is over the 50 ms goal.");
    share.unmount();
    return 0;
}
