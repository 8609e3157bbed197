#include "ThemeIcons.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QStandardPaths>

namespace ThemeIcons {

void install()
{
    installLookup();
    installWindowIcon();
}

void installLookup()
{
    // Without a platform theme (offscreen, some bare sessions) Qt searches no
    // theme folder and no theme at all.
    QStringList searchPaths = QIcon::themeSearchPaths();
    QStringList dataIcons{QDir::homePath() + QStringLiteral("/.icons")};
    dataIcons += QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                           QStandardPaths::LocateDirectory);
    bool added = false;
    for (const QString &path : std::as_const(dataIcons)) {
        if (QFileInfo(path).isDir() && !searchPaths.contains(path)) {
            searchPaths.append(path);
            added = true;
        }
    }
    if (added)
        QIcon::setThemeSearchPaths(searchPaths);
    if (QIcon::themeName().isEmpty())
        QIcon::setThemeName(QStringLiteral("hicolor"));
    // A session without a desktop environment, or one whose theme is only
    // hicolor, would find next to nothing; Adwaita is installed with Velmora.
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    QStringList paths = QIcon::fallbackSearchPaths();
    const QString own = QStringLiteral(":/icons/fallback");
    if (!paths.contains(own)) {
        paths.append(own);
        QIcon::setFallbackSearchPaths(paths);
    }
}

void installWindowIcon()
{
    const QString id = QStringLiteral("fr.dovrekin.velmora");
    QGuiApplication::setWindowIcon(QIcon::fromTheme(id, QIcon(QStringLiteral(":/icons/") + id + QStringLiteral(".svg"))));
}

} // namespace ThemeIcons
