#include "AppShell.h"
#include "DisplayErrorLog.h"
#include "KeyboardContextMenu.h"
#include "StartTrace.h"
#include "ThemeIcons.h"

#include <core/LogManager.h>
#include <platform/FileWorkers.h>
#include <widgets/ReadableColor.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    startTrace("main");
    DisplayErrorLog::install();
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
