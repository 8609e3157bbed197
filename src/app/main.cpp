#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setOrganizationDomain(QStringLiteral("dovrekin.fr"));
    QApplication::setDesktopFileName(QStringLiteral("fr.dovrekin.velmora"));
    QLabel placeholder(QStringLiteral("Velmora"));
    placeholder.setWindowTitle(QStringLiteral("Editor"));
    placeholder.resize(480, 290);
    placeholder.show();
    return app.exec();
}
