// Saving and loading the store of sets through the settings file: what the
// Editor pays when it switches sets or closes, and what every start pays.
//
// Goals: 20 sets of 50 items saved and loaded again in under 10 ms, 100 sets
// of 100 items in under 100 ms. BM_StoreScheduledSave shows what the GUI
// thread pays when the Editor saves after an edit (the file is written off it).

#include <core/LoginsStore.h>
#include <platform/Journal.h>
#include <platform/UserDefaults.h>

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <support/ClockedStore.h>
#include <support/TestHome.h>

#include <memory>

using velmora::test::RealClockStore;
using velmora::test::VirtualClockStore;

namespace {

QString s_folder;

QList<LoginSet> makeSets(int setCount, int itemCount)
{
    QList<LoginSet> sets;
    for (int s = 0; s < setCount; ++s) {
        LoginSet set;
        set.name = QStringLiteral("Set %1").arg(s);
        set.lockedTo = s % 2 ? QStringLiteral("weekdays:%1").arg(s % 7) : QString();
        for (int i = 0; i < itemCount; ++i) {
            LoginItem item;
            item.kind = LoginItemKind(i % 9);
            item.name = QStringLiteral("Item %1 | started at login").arg(i);
            item.path = QStringLiteral("/home/someone/.local/share/applications/org.example.App%1.desktop").arg(i);
            item.delay = i % 30;
            item.hide = i % 3 == 0;
            item.networkOnly = i % 5 == 0;
            item.bundleIdentifier = QStringLiteral("org.example.App%1").arg(i);
            set.loginItems.append(item);
        }
        sets.append(set);
    }
    return sets;
}

struct Fixture
{
    Fixture(benchmark::State &state)
        : setCount(int(state.range(0)))
        , itemCount(int(state.range(1)))
        , file(s_folder + QStringLiteral("/bench-%1x%2.conf").arg(setCount).arg(itemCount))
    {
        QFile::remove(file);
        QFile::remove(LoginsStore::setsFilePath(file));
        defaults = std::make_unique<UserDefaults>(file);
        store = std::make_unique<VirtualClockStore>(*defaults);
        const QList<LoginSet> sets = makeSets(setCount, itemCount);
        store->setLoginSets(sets);
        store->setSelectedSet(sets.constFirst());
        store->save();
    }

    // An edit, as the Editor makes before it saves: an unchanged list would
    // not be written again.
    void edit(int round)
    {
        const LoginSet set = store->loginSets().at(round % setCount);
        LoginItem item = set.loginItems.at(round % itemCount);
        item.delay = round % 60;
        item.skip = !item.skip;
        store->updateItem(set.id, item);
    }

    // A fresh copy of the files, so that QSettings parses it from disk as a
    // new start would instead of answering from its per-process cache. The
    // copying is the harness's, not the store's: it is not timed.
    QString copyFiles(int round)
    {
        const QString copy = s_folder + QStringLiteral("/load-%1.conf").arg(round);
        QFile::copy(file, copy);
        QFile::copy(LoginsStore::setsFilePath(file), LoginsStore::setsFilePath(copy));
        return copy;
    }
    static void removeFiles(const QString &copy)
    {
        QFile::remove(copy);
        QFile::remove(LoginsStore::setsFilePath(copy));
    }
    static std::size_t load(const QString &copy)
    {
        UserDefaults reread(copy);
        RealClockStore loaded(reread);
        return std::size_t(loaded.loginSets().size());
    }

    int setCount;
    int itemCount;
    QString file;
    std::unique_ptr<UserDefaults> defaults;
    // Saves only when a bench moves its clock: no timer of its own interferes.
    std::unique_ptr<VirtualClockStore> store;
};

// An edit saved with its write to disk.
void BM_StoreSave(benchmark::State &state)
{
    Fixture f(state);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.edit(++round);
        state.ResumeTiming();
        f.store->save();
    }
    state.counters["bytes"] = double(QFile(LoginsStore::setsFilePath(f.file)).size());
}

// What the GUI thread pays for a save the Editor schedules after an edit: the
// sets are encoded there, the file is written by a worker.
void BM_StoreScheduledSave(benchmark::State &state)
{
    Fixture f(state);
    int round = 0;
    QEventLoop loop;
    QObject::connect(f.store.get(), &LoginsStore::savedInBackground, &loop, &QEventLoop::quit);
    for (auto _ : state) {
        state.PauseTiming();
        f.edit(++round);
        f.store->scheduleSave();
        state.ResumeTiming();
        // The scheduled save's work, without its wait.
        f.store->clock().advance(LoginsStore::kSaveDelay);
        state.PauseTiming();
        if (f.store->hasPendingSave())
            loop.exec();
        state.ResumeTiming();
    }
}

// The sets read back from the settings file, as every start does.
void BM_StoreLoad(benchmark::State &state)
{
    Fixture f(state);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString copy = f.copyFiles(++round);
        state.ResumeTiming();
        const std::size_t count = Fixture::load(copy);
        state.PauseTiming();
        Fixture::removeFiles(copy);
        state.ResumeTiming();
        if (count != std::size_t(f.setCount)) {
            state.SkipWithError("the sets did not load back");
            break;
        }
    }
}

// Both: the figure the goal is about.
void BM_StoreSaveAndLoad(benchmark::State &state)
{
    Fixture f(state);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.edit(++round);
        state.ResumeTiming();
        f.store->save();
        state.PauseTiming();
        const QString copy = f.copyFiles(round);
        state.ResumeTiming();
        const std::size_t count = Fixture::load(copy);
        state.PauseTiming();
        Fixture::removeFiles(copy);
        state.ResumeTiming();
        if (count != std::size_t(f.setCount)) {
            state.SkipWithError("the sets did not load back");
            break;
        }
    }
    state.counters["items"] = f.setCount * f.itemCount;
}

BENCHMARK(BM_StoreSave)->Args({20, 50})->Args({100, 100})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreLoad)->Args({20, 50})->Args({100, 100})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreScheduledSave)->Args({20, 50})->Args({100, 100})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreSaveAndLoad)->Args({20, 50})->Args({100, 100})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Nothing of the benchmark may touch the real home.
    const velmora::test::TestHome home;
    s_folder = velmora::test::TestHome::path();
    // The store logs every save; keep those lines out of the system journal.
    Journal::setSink([](const JournalEntry &) {});

    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
