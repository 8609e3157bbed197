// Every icon the application asks for by its freedesktop name is found: in
// the desktop's theme, in Adwaita (installed with Velmora), or in the
// application's own fallbacks; also in a bare session whose theme is only
// hicolor.

#include <support/TestHome.h>
#include <app/ThemeIcons.h>

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QtTest>

class TestThemeIcons : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        Q_INIT_RESOURCE(app);
        ThemeIcons::install();
    }

    void namedIconsAreFound_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("name");
        // The tray menu, the Login window's status and footer, item kinds.
        const QStringList names{
            QStringLiteral("document-send"),     QStringLiteral("document-edit"),
            QStringLiteral("window-close"),      QStringLiteral("view-list-details"),
            QStringLiteral("preferences-system"), QStringLiteral("application-exit"),
            QStringLiteral("computer"),          QStringLiteral("network-wireless"),
            QStringLiteral("network-wireless-offline"), QStringLiteral("network-wired"),
            QStringLiteral("network-offline"),   QStringLiteral("folder-remote"),
            QStringLiteral("insert-link"),       QStringLiteral("emblem-favorite"),
            QStringLiteral("application-x-executable"), QStringLiteral("text-x-script"),
            QStringLiteral("folder"),            QStringLiteral("fr.dovrekin.velmora")};
        for (const QString &theme : {QString(), QStringLiteral("hicolor")}) {
            for (const QString &name : names)
                QTest::addRow("%s, %s", theme.isEmpty() ? "desktop theme" : qPrintable(theme), qPrintable(name))
                    << theme << name;
        }
    }
    void namedIconsAreFound()
    {
        QFETCH(QString, theme);
        QFETCH(QString, name);
        const QString before = QIcon::themeName();
        auto restore = qScopeGuard([before] { QIcon::setThemeName(before); });
        if (!theme.isEmpty())
            QIcon::setThemeName(theme);
        QIcon icon = QIcon::fromTheme(name);
        if (name == QLatin1String("fr.dovrekin.velmora") && icon.isNull())
            icon = QGuiApplication::windowIcon(); // the build tree's icon is not installed in a theme
        QVERIFY2(!icon.isNull(), qPrintable(name));
        QVERIFY(!icon.pixmap(16, 16).isNull());
    }

    void fallbacksAreImages()
    {
        const QStringList files = QDir(QStringLiteral(":/icons/fallback")).entryList(QDir::Files);
        QVERIFY(!files.isEmpty());
        for (const QString &file : files) {
            QImageReader reader(QStringLiteral(":/icons/fallback/") + file);
            QVERIFY2(!reader.read().isNull(), qPrintable(file + QLatin1Char(' ') + reader.errorString()));
        }
        QVERIFY(!QGuiApplication::windowIcon().isNull());
    }
};

VELMORA_TEST_MAIN(TestThemeIcons)
#include "tst_themeicons.moc"
