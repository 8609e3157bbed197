// Shows one Settings pane, the About window or one page of the introduction
// on the real display, for screenshots (scripts/settings-screenshots.sh).
// Runs in a temporary home like the tests: nothing of the user's is read or
// written. Prints the window's frame geometry, then stays until killed.
#include <support/ClockedStore.h>
#include <support/TestHome.h>

#include <app/AppWindows.h>

#include <core/LoginsStore.h>
#include <core/system/SoftwareUpdater.h>
#include <core/system/UpdaterModel.h>
#include <platform/fake/FakeUpdateFeed.h>
#include <platform/fake/FakeWorkspace.h>
#include <platform/AutostartLoginItemService.h>
#include <platform/UserDefaults.h>
#include <settings/AboutView.h>
#include <settings/IntroSheet.h>
#include <settings/SettingsView.h>

#include <QApplication>
#include <QFont>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <cstdio>

using velmora::test::RealClockStore;

int main(int argc, char **argv)
{
    velmora::test::TestHome home;
    QApplication app(argc, argv);
    // VELMORA_SHOT_POINTS=16: the windows as at a 16 pt interface font.
    if (const double points = qEnvironmentVariable("VELMORA_SHOT_POINTS").toDouble(); points > 0) {
        QFont font = QApplication::font();
        font.setPointSizeF(points);
        QApplication::setFont(font);
    }
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    const QString screen = app.arguments().value(1, QStringLiteral("general"));

    UserDefaults defaults(UserDefaults::standardFilePath());
    FakeWorkspace workspace;
    RealClockStore store(defaults);
    store.addSet();
    if (screen != QLatin1String("startup-one"))
        store.addSet();
    UpdaterModel::Options options;
    options.feed = std::make_unique<FakeUpdateFeed>();
    options.defaults = &defaults;
    options.feedUrl = screen == QLatin1String("update-nofeed") ? QString() : QStringLiteral("https://example.org/appcast.xml");
    options.loginLaunch = false;
    if (screen == QLatin1String("update-custom"))
        defaults.setValue(QStringLiteral("_updaterCheckInterval"), 7200);
    UpdaterModel updater(std::move(options));


    QWidget *window = nullptr;
    if (screen == QLatin1String("about")) {
        auto *about = new AboutWindow;
        about->setContent(new AboutView(&workspace, &defaults));
        window = about;
    } else if (screen.startsWith(QLatin1String("intro"))) {
        // A Brisvane of its own in the temporary home, and its autostart entry
        // per the page's variant: intro4 not set up, intro4-on, intro4-off, intro4-missing.
        const QString brisvane = QDir(velmora::test::TestHome::path()).filePath(QStringLiteral("brisvane"));
        if (!screen.endsWith(QLatin1String("missing"))) {
            QFile file(brisvane);
            file.open(QIODevice::WriteOnly);
            file.write("#!/bin/sh\n");
            file.close();
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        LoginItemHooks hooks;
        auto service = std::make_shared<AutostartLoginItemService>(
            brisvane, QDir(velmora::test::TestHome::path()).filePath(QStringLiteral("autostart")));
        if (screen.endsWith(QLatin1String("-on")) || screen.endsWith(QLatin1String("-off")))
            service->registerItem();
        if (screen.endsWith(QLatin1String("-off"))) {
            QFile entry(service->entryPath());
            entry.open(QIODevice::Append);
            entry.write("Hidden=true\n");
        }
        hooks.service = service;
        auto *sheet = new IntroSheet(&defaults, hooks);
        sheet->setPageIndex(screen.mid(5, 1).toInt() - 1);
        window = sheet;
    } else {
        auto *settings = new SettingsWindow;
        auto *view = new SettingsView(defaults, store, workspace, updater);
        settings->setContent(view);
        const QString tab = screen.section(QLatin1Char('-'), 0, 0);
        view->showTab(settingsTabFromRawValue(tab).value_or(SettingsTab::General));
        window = settings;
    }
    window->show();
    centreOnScreen(window);
    QTimer::singleShot(700, [window] {
        const QRect frame = window->frameGeometry();
        std::printf("%dx%d+%d+%d\n", frame.width(), frame.height(), frame.x(), frame.y());
        std::fflush(stdout);
    });
    return app.exec();
}
