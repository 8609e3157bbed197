// Cold start of a login: from Brisvane's exec to the Login window on screen,
// under Xvfb, next to a bare Qt Widgets window (a label and a button) shown
// from its exec, and the ratio of the two; and Velmora's resident memory
// during a run and idle in the tray. Each iteration starts the real programs
// of this build in a home of its own.
//
// Run: bench/coldstart.sh (builds it and prints the figures).

#include <core/JsonCoding.h>
#include <core/LoginModel.h>
#include <platform/UserDefaults.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

QString g_display;
QString g_buildDir;
QList<double> g_loginTimes;
QList<double> g_bareTimes;

double median(QList<double> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2.0;
}

QString makeHome(const QTemporaryDir &root, int run, bool menuBarExtra)
{
    const QString home = root.path() + QStringLiteral("/home-%1").arg(run);
    QDir().mkpath(home + QStringLiteral("/.config/dovrekin"));
    QList<LoginSet> sets;
    for (int s = 0; s < 2; ++s) {
        LoginSet set;
        set.name = QStringLiteral("Set %1").arg(s + 1);
        for (int i = 0; i < 12; ++i) {
            LoginItem item;
            item.kind = LoginItemKind::UnixExecutable;
            item.name = QStringLiteral("true %1").arg(i);
            item.path = QStringLiteral("/bin/true");
            set.loginItems.append(item);
        }
        sets.append(set);
    }
    UserDefaults defaults(home + QStringLiteral("/.config/dovrekin/velmora.conf"));
    defaults.setValue(QStringLiteral("_setsKey"), *JsonCoding::encode(sets));
    defaults.setValue(QStringLiteral("_selectedSetIdx"), 1);
    defaults.setValue(QStringLiteral("_initialDelay"), 2);
    defaults.setValue(QStringLiteral("_loginSpeed"), 20);
    defaults.setValue(QStringLiteral("_showMenuBarExtra"), menuBarExtra);
    defaults.setValue(QStringLiteral("_showShellOutputInEditor"), false);
    defaults.sync();
    return home;
}

QProcessEnvironment environmentFor(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("velmora"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("DISPLAY"), g_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

// Velmora logs "Login window shown at <ms since epoch>" when the window is
// first on screen.
qint64 shownAt(const QString &home)
{
    QFile log(home + QStringLiteral("/.local/state/Velmora/velmora.log"));
    if (!log.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression line(QStringLiteral("Login window shown at (\\d+)"));
    const auto match = line.match(QString::fromUtf8(log.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

pid_t velmoraPid(const QString &home)
{
    const QString target = QFileInfo(g_buildDir + QStringLiteral("/bin/velmora")).canonicalFilePath();
    const QByteArray homeEntry = "HOME=" + home.toLocal8Bit();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const pid_t pid = entry.toInt(&ok);
        if (!ok || QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget() != target)
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(homeEntry))
            return pid;
    }
    return 0;
}

double residentMB(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Starts Brisvane and returns Velmora's pid and the milliseconds to the window.
std::pair<pid_t, double> startLogin(const QString &home)
{
    QProcess brisvane;
    brisvane.setProcessEnvironment(environmentFor(home));
    brisvane.setStandardOutputFile(home + QStringLiteral("/output.txt"));
    brisvane.setStandardErrorFile(home + QStringLiteral("/output.txt"), QIODevice::Append);
    brisvane.setProgram(g_buildDir + QStringLiteral("/libexec/velmora/brisvane"));
    const qint64 begin = QDateTime::currentMSecsSinceEpoch();
    brisvane.start();
    brisvane.waitForFinished(10000);
    QElapsedTimer waited;
    waited.start();
    qint64 shown = -1;
    while ((shown = shownAt(home)) < 0 && waited.elapsed() < 10000)
        QThread::msleep(5);
    return {velmoraPid(home), shown < 0 ? -1.0 : double(shown - begin)};
}

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    for (int i = 0; i < 200 && QFile::exists(QStringLiteral("/proc/%1").arg(pid)); ++i)
        QThread::msleep(5);
}

void BM_ColdStartToLoginWindow(benchmark::State &state)
{
    QTemporaryDir root;
    int run = 0;
    for (auto _ : state) {
        const QString home = makeHome(root, ++run, false);
        const auto [pid, ms] = startLogin(home);
        stop(pid);
        if (ms < 0) {
            state.SkipWithError("the Login window was not shown");
            break;
        }
        g_loginTimes.append(ms);
        state.SetIterationTime(ms / 1000.0);
    }
}
BENCHMARK(BM_ColdStartToLoginWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The same measure for a bare Qt Widgets window, started directly.
void BM_BareQtWindow(benchmark::State &state)
{
    QTemporaryDir root;
    int run = 0;
    for (auto _ : state) {
        const QString home = makeHome(root, ++run, false);
        QProcess bare;
        bare.setProcessEnvironment(environmentFor(home));
        bare.setProgram(g_buildDir + QStringLiteral("/bench/coldstart_bare"));
        const qint64 begin = QDateTime::currentMSecsSinceEpoch();
        bare.start();
        QByteArray output;
        QElapsedTimer waited;
        waited.start();
        while (!output.contains('\n') && waited.elapsed() < 10000) {
            bare.waitForReadyRead(100);
            output += bare.readAllStandardOutput();
        }
        bare.kill();
        bare.waitForFinished(2000);
        static const QRegularExpression line(QStringLiteral("shown at (\\d+)"));
        const auto match = line.match(QString::fromUtf8(output));
        if (!match.hasMatch()) {
            state.SkipWithError("the bare window was not shown");
            break;
        }
        const double ms = double(match.captured(1).toLongLong() - begin);
        g_bareTimes.append(ms);
        state.SetIterationTime(ms / 1000.0);
    }
}
BENCHMARK(BM_BareQtWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ResidentMemory(benchmark::State &state)
{
    QTemporaryDir root;
    int run = 0;
    for (auto _ : state) {
        const QString home = makeHome(root, ++run, true);
        const auto [pid, ms] = startLogin(home);
        Q_UNUSED(ms);
        if (pid <= 0) {
            state.SkipWithError("Velmora did not start");
            break;
        }
        // During the countdown and the run, sampled every 100 ms; then idle in
        // the tray once the window has gone (done + final check + 4 s).
        double peak = 0;
        for (int i = 0; i < 40; ++i) {
            peak = std::max(peak, residentMB(pid));
            QThread::msleep(100);
        }
        QThread::msleep(6000);
        const double idle = residentMB(pid);
        stop(pid);
        state.counters["run_peak_MB"] = peak;
        state.counters["tray_idle_MB"] = idle;
        state.SetIterationTime(0.001);
    }
}
BENCHMARK(BM_ResidentMemory)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    g_buildDir = QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).canonicalFilePath();
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        std::fprintf(stderr, "Xvfb is not installed\n");
        return 0;
    }
    int number = 500 + int(::getpid() % 400);
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
        ++number;
    g_display = QStringLiteral(":%1").arg(number);
    QProcess server;
    server.start(xvfb, {g_display, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24"),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    for (int i = 0; i < 200 && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)); ++i)
        QThread::msleep(10);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_loginTimes.isEmpty() && !g_bareTimes.isEmpty()) {
        const double login = median(g_loginTimes);
        const double bare = median(g_bareTimes);
        std::printf("\nMedian of %lld runs: Brisvane exec to Login window %.1f ms, bare Qt window %.1f ms, ratio %.2f\n",
                    static_cast<long long>(g_loginTimes.size()), login, bare, bare > 0 ? login / bare : 0.0);
    }
    server.terminate();
    server.waitForFinished(3000);
    return 0;
}
