// Export plus import of a set file with 1,000 items (goal: under 20 ms).
#include <core/PersistenceManager.h>
#include <platform/fake/FakeFileDialogs.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <support/TestHome.h>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Two benchmarks send one generated set through PersistenceManager and back, once through a file
// in this folder and once in memory, so the gap between their times is roughly the cost of the
// file. main() fills the folder in before it runs them, since the file benchmark builds its path
// from it.
QString s_workDir;

LoginSet makeSet(int itemCount)
{
    LoginSet set;
    set.name = QStringLiteral("Benchmark");
    set.lockedTo = QStringLiteral("weekdays:1,2,3,4,5");
    // The fields cycle with different periods, so the items vary but are the same on every run:
    // item 7 is a UnixExecutable with delay 7 and both flags off, item 30 an Application with
    // delay 0 and both flags on.
    for (int i = 0; i < itemCount; ++i) {
        LoginItem item;
        item.kind = i % 3 == 0 ? LoginItemKind::Application : LoginItemKind::UnixExecutable;
        item.name = QStringLiteral("Item %1 | started at login").arg(i);
        item.path = QStringLiteral("/usr/share/applications/org.example.Program%1.desktop").arg(i);
        item.delay = i % 30;
        item.hide = i % 2 == 0;
        item.networkOnly = i % 5 == 0;
        item.bundleIdentifier = QStringLiteral("org.example.Program%1").arg(i);
        set.loginItems.append(item);
    }
    return set;
}

void BM_ExportImportFile(benchmark::State &state)
{
    FakeFileDialogs dialogs;
    PersistenceManager manager(dialogs);
    const LoginSet set = makeSet(int(state.range(0)));
    const QString path = QDir(s_workDir).filePath(QStringLiteral("bench.velmora"));
    // The set and the manager are made before the loop and stay out of the timing. Every pass
    // writes to the same path, so from the second on the file already exists.
    for (auto _ : state) {
        if (!manager.writeToFile(set, path)) {
            // SkipWithError() does not leave the loop by itself, hence the break.
            state.SkipWithError("export failed");
            break;
        }
        const std::optional<SetFilePackage> package = manager.readFromFile(path);
        // Only the number of items is compared, not their fields.
        if (!package || package->loginSet.loginItems.size() != set.loginItems.size()) {
            state.SkipWithError("import failed");
            break;
        }
        benchmark::DoNotOptimize(package);
    }
    // An item counts once per round trip, though it is both written and read: 10 passes over 1,000
    // items give 10,000.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExportImportFile)->Arg(1000)->Unit(benchmark::kMillisecond);

// The same without the file system: JSON coding and the cipher alone.
void BM_EncodeDecodeInMemory(benchmark::State &state)
{
    const LoginSet set = makeSet(int(state.range(0)));
    FakeFileDialogs dialogs;
    const QString key = PersistenceManager(dialogs).key();
    for (auto _ : state) {
        const std::optional<QByteArray> data = PersistenceManager::encodeSetFile(set, key);
        // A failed encoding becomes an empty package, so the one test below catches both halves.
        const std::optional<SetFilePackage> package =
            data ? PersistenceManager::packageFromFileData(*data, key) : std::nullopt;
        if (!package) {
            state.SkipWithError("round trip failed");
            break;
        }
        benchmark::DoNotOptimize(package);
    }
}
BENCHMARK(BM_EncodeDecodeInMemory)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Never touch the real home: every base folder points into a temporary one.
    const velmora::test::TestHome home;
    s_workDir = velmora::test::TestHome::path();

    QCoreApplication app(argc, argv);
    // Takes the library's own flags out of argv, so whatever the next check still finds there is
    // unknown and ends the run with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
