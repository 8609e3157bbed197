#include "AppShell.h"
#include "KeyboardContextMenu.h"
#include "StartTrace.h"
#include "ThemeIcons.h"

#include <widgets/ReadableColor.h>

#include <QApplication>

int main(int argc, char *argv[])
{
    startTrace("main");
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

    AppShell shell;
    startTrace("shell created");
    if (!shell.start())
        return 0;
    return QApplication::exec();
}
