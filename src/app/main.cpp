#include "AppShell.h"
#include "ProcessEnd.h"
#include "KeyboardContextMenu.h"
#include "StartTrace.h"
#include "ThemeIcons.h"

#include <widgets/ReadableColor.h>
#include <widgets/WaylandWindows.h>

#include <QApplication>

#include <chrono>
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
void boundTheEnd(ProcessEnd &end, int code)
{
    std::thread([&end, code] {
        std::this_thread::sleep_for(kEndBound);
        end.endNow(ProcessEnd::Cause::TeardownTooLong, QStringLiteral("over %1 s").arg(kEndBound.count()), code);
    }).detach();
}

} // namespace

int main(int argc, char *argv[])
{
    startTrace("main");
    // Never destroyed: a thread of a toolkit may enter it to the last moment.
    auto *end = new ProcessEnd(ProcessEnd::processSteps());
    ProcessEnd::install(end);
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
        AppShell shell(end);
        startTrace("shell created");
        if (shell.start())
            code = QApplication::exec();
        end->eventLoopEnded();
        boundTheEnd(*end, code);
    }
    return end->finish(code);
}
