#include <support/TestHome.h>
#include <core/Settings.h>

#include <core/AlertFlags.h>
#include <app/AppDelegate.h>
#include <app/AppShell.h>
#include <app/WindowRegistry.h>

#include <platform/UserDefaults.h>
#include <settings/AboutView.h>
#include <settings/GeneralSettingsView.h>
#include <settings/IntroSheet.h>
#include <settings/SettingsView.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QLabel>
#include <QtTest/QtTest>

// The shell's wiring of the Settings and About windows and the introduction.
class TestShellInfoWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowsAndIntroduction()
    {
        qputenv("velmora", "true");
        AppShell shell;
        shell.defaults()->setValue(QStringLiteral("_showMenuBarExtra"), false);
        QVERIFY(shell.start());

        shell.openWindow(WindowId::Settings);
        QWidget *settings = shell.windows()->window(WindowId::Settings);
        QVERIFY(settings && settings->isVisible());
        auto *general = settings->findChild<GeneralSettingsView *>();
        QVERIFY(general);
        // The shell tells the pane whether this desktop shows tray icons.
        const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
        QCOMPARE(general->menuBarToggle()->isEnabled(), tray);
        QCOMPARE(general->noTrayNote()->isVisible(), !tray);
        const auto turn = [&](bool on) {
            if (tray)
                general->menuBarToggle()->click();
            else // as another part of the program would write it
                shell.defaults()->setValue(QString(Settings::showMenuBarExtra.key), on);
        };
        turn(true);
        QCOMPARE(shell.appDelegate()->activationPolicy(), AppDelegate::ActivationPolicy::Accessory);
        turn(false);
        QCOMPARE(shell.appDelegate()->activationPolicy(), AppDelegate::ActivationPolicy::Regular);

        shell.openWindow(WindowId::About);
        QWidget *about = shell.windows()->window(WindowId::About);
        QVERIFY(about && about->findChild<AboutView *>());

        shell.showIntroduction();
        shell.showIntroduction(); // one sheet, however often it is asked for
        QVERIFY(shell.alertFlags()->showIntro()); // the Editor's other alerts wait
        QList<IntroSheet *> sheets;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *sheet = qobject_cast<IntroSheet *>(w); sheet && sheet->isVisible())
                sheets << sheet;
        QCOMPARE(sheets.size(), 1);
        // Hidden without being answered (its Editor closed under it): asking
        // again brings the same sheet back.
        sheets.first()->hide();
        shell.showIntroduction();
        QVERIFY(sheets.first()->isVisible());
        sheets.first()->skipButton()->click();
        QVERIFY(!shell.alertFlags()->showIntro());
        QCOMPARE(shell.defaults()->boolValue(QString(Settings::hasSeenIntro.key)), true);
        qunsetenv("velmora");
    }

    // An introduction left open at quit goes with the shell: its hooks call
    // into the shell.
    void openIntroductionEndsWithTheShell()
    {
        qputenv("velmora", "true");
        QPointer<IntroSheet> sheet;
        {
            AppShell shell;
            QVERIFY(shell.start());
            shell.showIntroduction();
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *found = qobject_cast<IntroSheet *>(w); found && found->isVisible())
                    sheet = found;
            QVERIFY(sheet);
            sheet->setPageIndex(3); // with the status box and its poll
        }
        QVERIFY(!sheet);
        qunsetenv("velmora");
    }
};

VELMORA_TEST_MAIN(TestShellInfoWindows)
#include "tst_shellinfowindows.moc"
