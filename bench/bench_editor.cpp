// The Editor with one set of 1,000 items: showing it, sorting it, renaming
// one item and taking a drop of 100 files, each beside the time Qt's own
// QListView takes to show the same 1,000 names.
//
// Goal: each under 50 ms on the development machine; the ratio to QListView
// is the figure that travels between machines.

#include <editor/CommandActions.h>
#include <editor/DetailView.h>
#include <editor/EditorView.h>
#include <editor/ItemListModel.h>
#include <editor/ItemListView.h>

#include <core/AlertFlags.h>
#include <core/AppState.h>
#include <core/IconCache.h>
#include <core/LoginsStore.h>
#include <core/PersistenceManager.h>
#include <core/system/SystemBridge.h>
#include <engine/NetworkMonitor.h>
#include <engine/ProcessManager.h>
#include <platform/Journal.h>
#include <platform/UserDefaults.h>

#include <platform/fake/FakeAlertPresenter.h>
#include <platform/fake/FakeFileDialogs.h>
#include <platform/fake/FakeWorkspace.h>
#include <support/EditorWorld.h>
#include <support/TestHome.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QListView>
#include <QMainWindow>
#include <QMimeData>
#include <QStringListModel>

#include <algorithm>
#include <memory>

namespace {

// Names are built modulo this count, so it must share no factor with 7919 if each item is to keep
// a name of its own; the four-digit padding covers counts up to 10,000.
constexpr int itemCount = 1000;
constexpr int dropCount = 100;
const QSize windowSize(900, 700);

QString s_home;

// Creates the file, or empties an existing one, and writes a short PDF header. The path comes back
// even when the file could not be opened, so a caller cannot tell from the result. The folder must
// already exist.
QString touch(const QString &path)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("%PDF-1.4\n");
    return path;
}

// Multiplying the index by 7919 and keeping the remainder scatters the names without repeating
// one: item 0 is "Report 0000.pdf", item 1 is "Report 0919.pdf" and item 2 is "Report 0838.pdf".
// The order is the same on each run, so figures stay comparable. Each item gets a real file under
// s_home, which must be set before this is called.
QList<LoginItem> makeItems()
{
    const QString folder = s_home + QStringLiteral("/Documents");
    QDir().mkpath(folder);
    QList<LoginItem> items;
    for (int i = 0; i < itemCount; ++i) {
        LoginItem item;
        item.kind = LoginItemKind::Document;
        // Names out of order, so that sorting has work to do.
        item.name = QStringLiteral("Report %1.pdf").arg((i * 7919) % itemCount, 4, 10, QLatin1Char('0'));
        item.path = touch(folder + QLatin1Char('/') + item.name);
        // Delays cycle through 0 to 29, so the rows do not all carry the same value.
        item.delay = i % 30;
        items.append(item);
    }
    return items;
}

QStringList namesOf(const QList<LoginItem> &items)
{
    QStringList names;
    for (const LoginItem &item : items)
        names << item.name;
    return names;
}

// The second pass picks up work that handling the first pass may have queued, such as layout or
// paint requests after a window is shown.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The Editor window with many items, as the application gives it.
struct Editor : velmora::test::EditorWorld
{
    Editor()
        : EditorWorld(s_home + QStringLiteral("/bench-editor.conf"))
    {
        LoginSet set;
        set.name = QStringLiteral("Everything");
        set.loginItems = makeItems();
        // This copy stays unchanged while the benchmarks edit the store. It supplies the names for
        // the QListView yardstick, the item to rename and the state restored before each drop.
        original = set.loginItems;
        setId = set.id;
        store.setLoginSets({set});
        store.setSelectedIndex(0);
        store.setAllowSave(false); // no saves inside the figures

        const QString dropFolder = s_home + QStringLiteral("/Dropped");
        QDir().mkpath(dropFolder);
        // The files to drop are created here, once, so that making them never counts towards the
        // time of a drop.
        for (int i = 0; i < dropCount; ++i)
            dropped.append(QUrl::fromLocalFile(touch(dropFolder + QStringLiteral("/dropped %1.pdf").arg(i))));
    }

    // A window with the Editor, shown and painted once.
    std::unique_ptr<QMainWindow> show()
    {
        store.setSelectedSet(store.set(setId));
        auto window = std::make_unique<QMainWindow>();
        window->setWindowTitle(QStringLiteral("Editor"));
        // The window is the parent and deletes the view with itself, so `view` may be used only
        // while the window returned from here is alive. Each call points it at the newest view.
        view = new EditorView(services, &commands, window.get());
        window->setCentralWidget(view);
        window->resize(windowSize);
        window->show();
        settle();
        // repaint() paints at once instead of queueing a request, so the painting falls inside the
        // caller's measured time.
        window->repaint();
        return window;
    }

    // Counts the rows of the model behind the list, not those that fit on screen, and gives 0
    // while there is no view or no detail view.
    int shownRows() const
    {
        DetailView *detail = view ? view->detailView() : nullptr;
        return detail ? detail->model()->rowCount() : 0;
    }

    CommandActions commands{&store, &flags, &persistence};
    EditorView *view = nullptr;
    QUuid setId;
    QList<LoginItem> original;
    QList<QUrl> dropped;
};

Editor *s_editor = nullptr;

// Qt's plain list of the same names: the yardstick.
double listViewShowMs()
{
    // Built before any clock starts, so the figure covers the view and its window but not the
    // preparation of the names.
    QStringListModel model(namesOf(s_editor->original));
    std::vector<double> times;
    for (int round = 0; round < 7; ++round) {
        QElapsedTimer clock;
        clock.start();
        {
            QMainWindow window;
            auto *list = new QListView(&window);
            list->setModel(&model);
            window.setCentralWidget(list);
            window.resize(windowSize);
            window.show();
            settle();
            window.repaint();
            // Read while the window still exists; its destruction at the end of this scope and the
            // settling after it stay out of the round's time.
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        settle();
    }
    std::sort(times.begin(), times.end());
    // The median of the seven rounds, index 3 after sorting, so one slow first show does not shift
    // the yardstick.
    return times[times.size() / 2];
}

void reportRatio(benchmark::State &state, double editorMs)
{
    // Measured on the first call only and then shared, so the ratios of one program run all divide
    // by the same figure. The benchmarks call this after their timed loop, which keeps these extra
    // windows out of their times.
    static const double listMs = listViewShowMs();
    state.counters["QListView_ms"] = listMs;
    state.counters["ratio"] = listMs > 0 ? editorMs / listMs : 0;
}

// Turns a nanosecond total into milliseconds per iteration: 250,000,000 ns over 10 iterations
// gives 25. Without iterations it gives 0 rather than dividing by zero.
double perIterationMs(const benchmark::State &state, double totalNs)
{
    return state.iterations() ? totalNs / double(state.iterations()) / 1e6 : 0;
}

void BM_QListViewShow(benchmark::State &state)
{
    QStringListModel model(namesOf(s_editor->original));
    for (auto _ : state) {
        QMainWindow window;
        auto *list = new QListView(&window);
        list->setModel(&model);
        window.setCentralWidget(list);
        window.resize(windowSize);
        window.show();
        settle();
        window.repaint();
        state.PauseTiming();
        window.close();
        state.ResumeTiming();
    }
}

void BM_EditorShow(benchmark::State &state)
{
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<QMainWindow> window = s_editor->show();
        // Added up before the timer is paused and the rows are checked, so the ratio covers just
        // the show.
        total += double(clock.nsecsElapsed());
        state.PauseTiming();
        if (s_editor->shownRows() != itemCount) {
            fprintf(stderr, "rows shown: %d\n", s_editor->shownRows());
            state.SkipWithError("the Editor does not show the set");
            break;
        }
        // Destroys the window and its view with the timer paused, so the next iteration builds
        // both anew.
        window.reset();
        settle();
        state.ResumeTiming();
    }
    reportRatio(state, perIterationMs(state, total));
}

void BM_EditorSort(benchmark::State &state)
{
    std::unique_ptr<QMainWindow> window = s_editor->show();
    QHeaderView *header = s_editor->view->detailView()->list()->header();
    double total = 0;
    // Each iteration is a single click, so the average mixes clicks that sort with clicks that
    // restore the order. The signal is emitted directly and no mouse event is involved.
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // A click on "Title": sorted by name, then back to the user's order.
        Q_EMIT header->sectionClicked(0);
        settle();
        window->repaint();
        total += double(clock.nsecsElapsed());
    }
    reportRatio(state, perIterationMs(state, total));
}

void BM_EditorRename(benchmark::State &state)
{
    std::unique_ptr<QMainWindow> window = s_editor->show();
    LoginItem item = s_editor->original.at(itemCount / 2);
    int round = 0;
    double total = 0;
    for (auto _ : state) {
        // The counter gives each iteration a new name, so the update is a real change every time.
        item.name = QStringLiteral("Renamed %1").arg(++round);
        QElapsedTimer clock;
        clock.start();
        s_editor->store.updateItem(s_editor->setId, item);
        settle();
        window->repaint();
        total += double(clock.nsecsElapsed());
    }
    reportRatio(state, perIterationMs(state, total));
}

void BM_EditorDrop100(benchmark::State &state)
{
    std::unique_ptr<QMainWindow> window = s_editor->show();
    ItemListModel *model = s_editor->view->detailView()->model();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Back to 1,000 items before each drop. Otherwise the wait below would find 1,100 from the
        // previous iteration and end before the new files had arrived.
        s_editor->store.setItems(s_editor->setId, s_editor->original);
        settle();
        QMimeData data;
        data.setUrls(s_editor->dropped);
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        model->dropMimeData(&data, Qt::CopyAction, 0, 0, {});
        // The files are read off the GUI thread; the drop is applied when
        // all of them are in the list.
        while (s_editor->store.set(s_editor->setId)->loginItems.size() < itemCount + dropCount)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        settle();
        window->repaint();
        total += double(clock.nsecsElapsed());
        // The wait looks at the store; this checks that the list's model has followed it.
        if (s_editor->shownRows() != itemCount + dropCount) {
            state.SkipWithError("the drop was not shown");
            break;
        }
    }
    reportRatio(state, perIterationMs(state, total));
}

// The benchmarks share one store, so order matters: the drop leaves 1,100 items behind, while
// BM_EditorShow accepts exactly 1,000 and therefore has to run earlier.
BENCHMARK(BM_QListViewShow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorShow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorRename)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorDrop100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform warns about every window it shows.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg && !message.contains(QLatin1String("propagateSizeHints")))
            fprintf(stderr, "%s\n", qPrintable(message));
    });
    // Nothing of the benchmark may touch the real home.
    const velmora::test::TestHome home;
    s_home = velmora::test::TestHome::path();
    Journal::setSink([](const JournalEntry &) {});
    // A platform chosen in the environment wins. The default has to be in place before
    // QApplication is constructed, because that is when Qt loads its platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Needs s_home for its files and QApplication for its windows, so it comes after both, and as
    // a later local it is destroyed before them.
    Editor editor;
    s_editor = &editor;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    s_editor = nullptr;
    return 0;
}
