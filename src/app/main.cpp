#include "AppShell.h"
#include "DisplayErrorLog.h"
#include "KeyboardContextMenu.h"
#include "StartTrace.h"
#include "ThemeIcons.h"

#include <core/LogManager.h>
#include <platform/FileWorkers.h>
#include <widgets/ReadableColor.h>
#include <widgets/WaylandWindows.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// How long the end of the process may take once the event loop has ended;
// longer under the address sanitizer, whose leak check at exit must not be
// cut short.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::chrono::seconds kEndBound{20};
#else
constexpr std::chrono::seconds kEndBound{5};
#endif

// Once the event loop has ended the sets and settings are on disk; what is
// left is teardown: the shell's objects, then Qt's and the libraries' own.
// Some of it waits for work that may never end: a name look-up whose server
// went with the network (Qt waits for its look-ups), a call to a bus peer
// that does not answer, a share. None of it may keep a quitting Velmora
// alive: past the bound the process ends without the rest.
void boundTheEnd(int code)
{
    std::thread([code] {
        std::this_thread::sleep_for(kEndBound);
        // Not through the log: its objects may be in their teardown by now.
        std::fprintf(stderr, "Velmora: ending took over %lld s (something waited for does not answer): ending now\n",
                     static_cast<long long>(kEndBound.count()));
        LogManager::shared().waitForIdle(1000);
        std::fflush(nullptr);
        std::_Exit(code);
    }).detach();
}

} // namespace

int main(int argc, char *argv[])
{
    startTrace("main");
    DisplayErrorLog::install();
    WaylandWindows::setEnvironmentDefaults();
    QApplication app(argc, argv);
    startTrace("application object");
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setOrganizationDomain(QStringLiteral("dovrekin.fr"));
    QApplication::setDesktopFileName(QStringLiteral("fr.dovrekin.velmora"));
    Q_INIT_RESOURCE(app);
    ThemeIcons::installLookup();
    KeyboardContextMenu::install();
    ReadableColor::keepPlaceholderReadable(&app);
    startTrace("icon lookup");

    int code = 0;
    {
        AppShell shell;
        startTrace("shell created");
        if (shell.start())
            code = QApplication::exec();
        boundTheEnd(code);
    }
    // A worker may still be in a file system call that does not answer (an
    // unreachable share). It must not hold the quit, nor run into the
    // teardown of the process's globals, which it still uses: the quick ones
    // get a moment, then the process ends without that teardown (the sets
    // and settings are written by now; the log is waited for).
    if (!FileWorkers::waitForIdle(std::chrono::milliseconds(1500))) {
        LogManager::shared().waitForIdle(2000);
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
