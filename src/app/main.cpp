#include "AppShell.h"
#include "ThemeIcons.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setOrganizationDomain(QStringLiteral("dovrekin.fr"));
    QApplication::setDesktopFileName(QStringLiteral("fr.dovrekin.velmora"));
    Q_INIT_RESOURCE(app);
    ThemeIcons::install();

    AppShell shell;
    if (!shell.start())
        return 0;
    return QApplication::exec();
}
