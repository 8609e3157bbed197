// Cold start of a login as a user sees it: from Brisvane's exec to the Login
// window on screen, next to a bare Qt Widgets window (a label and a button)
// from its exec to its window on screen, and the ratio of the two medians;
// and Velmora's resident memory during a run and idle in the tray.
//
// Both programs are measured alike: started by posix_spawn from here, each
// in a fresh home, on the same session bus and the same Xvfb, one after the
// other in alternating order, round after round. "On screen" is seen from
// outside: the X server's MapNotify for a top-level window whose _NET_WM_PID
// is a process of that run's home. The first round of each only warms the
// disk cache and is not counted.
//
// Run: bench/coldstart.sh (builds it and prints the figures).

#include <core/JsonCoding.h>
#include <core/LoginModel.h>
#include <platform/UserDefaults.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

QString makeHome(const QString &root, int run, bool menuBarExtra)
{
    const QString home = root + QStringLiteral("/home-%1").arg(run);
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

// The environment of a login session whose home is `home`: the same for
// both programs.
std::vector<std::string> environmentFor(const QString &home)
{
    const QByteArray h = QFile::encodeName(home);
    std::vector<std::string> env;
    for (char **entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        if (name == "velmora" || name == "WAYLAND_DISPLAY" || name == "HOME" || name == "DISPLAY"
            || name == "QT_QPA_PLATFORM" || name == "XDG_CONFIG_HOME" || name == "XDG_STATE_HOME"
            || name == "XDG_DATA_HOME" || name == "XDG_CACHE_HOME")
            continue;
        env.push_back(text);
    }
    env.push_back("HOME=" + h.toStdString());
    env.push_back("XDG_CONFIG_HOME=" + h.toStdString() + "/.config");
    env.push_back("XDG_STATE_HOME=" + h.toStdString() + "/.local/state");
    env.push_back("XDG_DATA_HOME=" + h.toStdString() + "/.local/share");
    env.push_back("XDG_CACHE_HOME=" + h.toStdString() + "/.cache");
    env.push_back("DISPLAY=" + g_display.toStdString());
    env.push_back("QT_QPA_PLATFORM=xcb");
    return env;
}

double nowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

bool processHasHome(pid_t pid, const QString &home)
{
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    return environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains("HOME=" + home.toLocal8Bit());
}

// Watches the X server for top-level windows being mapped.
class ScreenWatch
{
public:
    bool connect()
    {
        m_connection = xcb_connect(g_display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return false;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr);
        if (!atom)
            return false;
        m_pidAtom = atom->atom;
        std::free(atom);
        xcb_flush(m_connection);
        return true;
    }

    ~ScreenWatch()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    // Forgets what was mapped before a start.
    void drain()
    {
        sync();
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
            std::free(event);
    }

    // Waits for a top-level window of a process with `home` to be mapped;
    // its time on the monotonic clock and the process, or -1.
    std::pair<double, pid_t> waitForWindow(const QString &home, double deadline)
    {
        while (nowMs() < deadline) {
            xcb_generic_event_t *event = xcb_poll_for_event(m_connection);
            if (!event) {
                if (xcb_connection_has_error(m_connection))
                    return {-1, 0};
                pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
                ::poll(&fd, 1, 50);
                continue;
            }
            const double at = nowMs();
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
            const xcb_window_t window = mapped && map->event == m_root && !map->override_redirect ? map->window : 0;
            std::free(event);
            if (!window)
                continue;
            const pid_t pid = windowPid(window);
            if (pid > 0 && processHasHome(pid, home))
                return {at, pid};
        }
        return {-1, 0};
    }

private:
    void sync()
    {
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    pid_t windowPid(xcb_window_t window)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        pid_t pid = 0;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = pid_t(*static_cast<uint32_t *>(xcb_get_property_value(reply)));
        std::free(reply);
        return pid;
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pidAtom = 0;
};

ScreenWatch *g_watch = nullptr;

pid_t spawn(const QString &program, const QString &home)
{
    std::vector<std::string> environment = environmentFor(home);
    std::vector<char *> envp;
    for (std::string &variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string path = QFile::encodeName(program).toStdString();
    char *argv[] = {path.data(), nullptr};
    const std::string output = QFile::encodeName(home).toStdString() + "/output.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int result = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : -1;
}

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    // Our child is reaped; Velmora, Brisvane's child, is waited for.
    ::waitpid(pid, nullptr, WNOHANG);
    for (int i = 0; i < 400 && QFile::exists(QStringLiteral("/proc/%1/exe").arg(pid)); ++i) {
        QThread::msleep(5);
        ::waitpid(pid, nullptr, WNOHANG);
    }
}

struct Start
{
    double ms = -1;  // exec to the window's map
    pid_t window = 0; // the process that mapped it
};

// Starts `program` in `home` and waits for its window on screen. Brisvane
// exits at once; the process that shows the window is found by its home.
Start startAndWaitForWindow(const QString &program, const QString &home)
{
    g_watch->drain();
    const double begin = nowMs();
    const pid_t child = spawn(program, home);
    if (child < 0)
        return {};
    const auto [at, pid] = g_watch->waitForWindow(home, begin + 30000);
    if (at < 0) {
        // Killed, not waited for: the bare window never exits on its own.
        stop(child);
        return {};
    }
    if (pid != child)
        ::waitpid(child, nullptr, 0); // Brisvane, which exits once Velmora runs
    return {at - begin, pid};
}

QString brisvane()
{
    return g_buildDir + QStringLiteral("/libexec/velmora/brisvane");
}

QString bareWindow()
{
    return g_buildDir + QStringLiteral("/bench/coldstart_bare");
}

// One round: Velmora's login and the bare window, first one then the other,
// the order swapped from round to round.
void BM_ColdStart(benchmark::State &state)
{
    QTemporaryDir root;
    int run = 0;
    bool loginFirst = true;
    for (auto _ : state) {
        double login = -1;
        double bare = -1;
        for (int which = 0; which < 2; ++which) {
            const bool isLogin = (which == 0) == loginFirst;
            const QString home = makeHome(root.path(), ++run, false);
            const Start start = startAndWaitForWindow(isLogin ? brisvane() : bareWindow(), home);
            stop(start.window);
            (isLogin ? login : bare) = start.ms;
        }
        loginFirst = !loginFirst;
        if (login < 0 || bare < 0) {
            state.SkipWithError(login < 0 ? "the Login window was not shown" : "the bare window was not shown");
            break;
        }
        g_loginTimes.append(login);
        g_bareTimes.append(bare);
        state.SetIterationTime(login / 1000.0);
        state.counters["login_ms"] = login;
        state.counters["bare_ms"] = bare;
    }
}
// VELMORA_COLDSTART_ROUNDS sets the number of rounds (21 by default): a busy
// machine needs more.
BENCHMARK(BM_ColdStart)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qEnvironmentVariableIntValue("VELMORA_COLDSTART_ROUNDS") > 0
                     ? qEnvironmentVariableIntValue("VELMORA_COLDSTART_ROUNDS")
                     : 21);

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

void BM_ResidentMemory(benchmark::State &state)
{
    QTemporaryDir root;
    int run = 0;
    for (auto _ : state) {
        const QString home = makeHome(root.path(), ++run, true);
        const Start start = startAndWaitForWindow(brisvane(), home);
        if (start.window <= 0) {
            state.SkipWithError("Velmora did not start");
            break;
        }
        // During the countdown and the run, sampled every 100 ms; then idle in
        // the tray once the window has gone (done + final check + 4 s).
        double peak = 0;
        for (int i = 0; i < 40; ++i) {
            peak = std::max(peak, residentMB(start.window));
            QThread::msleep(100);
        }
        QThread::msleep(6000);
        const double idle = residentMB(start.window);
        stop(start.window);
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
    // A display of its own.
    int number = 500 + int(::getpid() % 400);
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))
           || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
        ++number;
    g_display = QStringLiteral(":%1").arg(number);
    const pid_t server = ::fork();
    if (server == 0) {
        const std::string path = xvfb.toStdString();
        const std::string display = g_display.toStdString();
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(path.c_str(), path.c_str(), display.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                static_cast<char *>(nullptr));
        ::_exit(127);
    }
    for (int i = 0; i < 500 && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)); ++i)
        QThread::msleep(10);

    int result = 0;
    {
        ScreenWatch watch;
        g_watch = &watch;
        if (!watch.connect()) {
            std::fprintf(stderr, "Cannot reach the X server at %s\n", qPrintable(g_display));
            result = 1;
        } else {
            // Warms the disk cache for both programs; not counted.
            QTemporaryDir warm;
            stop(startAndWaitForWindow(brisvane(), makeHome(warm.path(), 0, false)).window);
            stop(startAndWaitForWindow(bareWindow(), makeHome(warm.path(), 1, false)).window);

            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }
        g_watch = nullptr;
    }
    if (!g_loginTimes.isEmpty() && !g_bareTimes.isEmpty()) {
        const double login = median(g_loginTimes);
        const double bare = median(g_bareTimes);
        std::printf("\nExec to window on screen (X MapNotify), median of %lld alternating rounds:\n"
                    "  Brisvane to the Login window %.1f ms, bare Qt Widgets window %.1f ms, ratio %.2f\n",
                    static_cast<long long>(g_loginTimes.size()), login, bare, bare > 0 ? login / bare : 0.0);
    }
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    return result;
}
