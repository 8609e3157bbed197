#include <support/TestHome.h>

#include <app/AppDelegate.h>
#include <app/AppShell.h>
#include <app/ProcessEnd.h>
#include <app/WindowRegistry.h>
#include <core/LoginsStore.h>
#include <core/Settings.h>
#include <editor/DetailView.h>
#include <editor/EditorView.h>
#include <platform/UserDefaults.h>

#include <QAction>
#include <QFile>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QtTest/QtTest>

#include <atomic>
#include <thread>

// The tray menu as the shell wires it, in a Velmora started by the user.
class TestShellTray : public QObject
{
    Q_OBJECT

    static QList<LoginSet> threeSets()
    {
        QList<LoginSet> sets;
        for (const QString &name : {QStringLiteral("Home"), QStringLiteral("Work"), QStringLiteral("Travel")}) {
            LoginSet set;
            set.name = name;
            sets.append(set);
        }
        return sets;
    }

    // The tray's menus are windows of their own (no parent).
    static QAction *trayAction(const QString &text)
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *menu = qobject_cast<QMenu *>(widget);
            if (!menu)
                continue;
            for (QAction *action : menu->actions()) {
                if (action->text() == text)
                    return action;
            }
        }
        return nullptr;
    }

    static QMessageBox *shownBox(const QString &text)
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (box && box->isVisible() && box->text() == text)
                return box;
        }
        return nullptr;
    }

    void startWithSets(AppShell &shell, const QList<LoginSet> &sets)
    {
        Settings::setValue(*shell.defaults(), Settings::hasSeenIntro, true);
        shell.loginsStore()->setLoginSets(sets);
        QVERIFY(shell.start());
        QTRY_VERIFY_WITH_TIMEOUT(shell.windows()->shownWindow(WindowId::Editor), 10000);
    }

private Q_SLOTS:
    // A set picked in the tray while the Editor is closed is the one the
    // Editor opens on, not the one it showed when it closed.
    void aSetPickedWithTheEditorClosedIsTheOneItShows()
    {
        AppShell shell;
        const QList<LoginSet> sets = threeSets();
        startWithSets(shell, sets);
        QWidget *editor = shell.windows()->shownWindow(WindowId::Editor);
        auto *view = editor->findChild<EditorView *>();
        QVERIFY(view);
        view->showSet(0);
        QCOMPARE(shell.loginsStore()->selectedIndex(), 0);

        shell.dismissWindow(WindowId::Editor);
        QTRY_VERIFY_WITH_TIMEOUT(!shell.windows()->shownWindow(WindowId::Editor), 10000);
        QAction *travel = trayAction(QStringLiteral("Travel"));
        QVERIFY(travel);
        travel->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(shell.windows()->shownWindow(WindowId::Editor), 10000);
        QCOMPARE(view->selectedIndex(), std::optional<int>(2));
        QCOMPARE(view->detailView()->setId(), sets.at(2).id);
        QCOMPARE(shell.loginsStore()->selectedIndex(), 2);

        // With the Editor open, as before.
        trayAction(QStringLiteral("Work"))->trigger();
        QCOMPARE(view->selectedIndex(), std::optional<int>(1));
        QCOMPARE(view->detailView()->setId(), sets.at(1).id);
    }

    // No session manager takes the log-out: the user is told, and the set
    // forced for it is dropped (the next start is no login it was made for).
    void aLogOutNobodyTakesIsToldAndForcesNothing()
    {
        AppShell shell;
        const QList<LoginSet> sets = threeSets();
        startWithSets(shell, sets);
        QAction *logOut = trayAction(QStringLiteral("Log Out and Run 'Work'"));
        QVERIFY(logOut);
        logOut->trigger();
        QCOMPARE(Settings::value(*shell.defaults(), Settings::forcedSet), uuidText(sets.at(1).id));
        QVERIFY(shell.appDelegate()->isSessionEndRequested());

        // After the pause before the request (the session bus of the test has
        // no session manager, or there is no bus at all).
        QTRY_VERIFY_WITH_TIMEOUT(shownBox(QStringLiteral("Could not log out")), 10000);
        QVERIFY(shownBox(QStringLiteral("Could not log out"))->informativeText().contains(QStringLiteral("\u201cWork\u201d")));
        QVERIFY(!shell.defaults()->contains(QString(Settings::forcedSet.key)));
        const UserDefaults onDisk(shell.defaults()->filePath());
        QVERIFY(!onDisk.contains(QString(Settings::forcedSet.key)));
        // Quitting asks again as usual.
        QVERIFY(!shell.appDelegate()->isSessionEndRequested());
        shownBox(QStringLiteral("Could not log out"))->close();
    }

    // Qt ends the process with _exit() once the Wayland connection broke,
    // right after its warning, said on the window's thread or on Qt's event
    // thread: the edits still due are written before it returns.
    void aBrokenWaylandConnectionWritesTheEditsDue_data()
    {
        QTest::addColumn<bool>("fromAnotherThread");
        QTest::newRow("window's thread") << false;
        QTest::newRow("another thread") << true;
    }
    void aBrokenWaylandConnectionWritesTheEditsDue()
    {
        QFETCH(bool, fromAnotherThread);
        // The end of the process as main makes it, but for its last step.
        std::atomic<int> exitCode{-1};
        ProcessEnd::Steps steps = ProcessEnd::processSteps();
        steps.exit = [&exitCode](int code) { exitCode = code; };
        ProcessEnd end(steps);
        ProcessEnd::install(&end);
        auto uninstall = qScopeGuard([] { ProcessEnd::install(nullptr); });
        AppShell shell(&end);
        const QList<LoginSet> sets = threeSets();
        startWithSets(shell, sets);
        LoginsStore *store = shell.loginsStore();
        QTRY_VERIFY_WITH_TIMEOUT(!store->hasPendingSave(), 10000);
        QVERIFY(store->renameSet(sets.at(1).id, QStringLiteral("Office")));
        QVERIFY(store->hasPendingSave());
        const char *broke = "The Wayland connection broke. Did the Wayland compositor die?";
        QTest::ignoreMessage(QtWarningMsg, broke);
        const QString setsFile = store->setsFilePath();
        const auto written = [setsFile] {
            QFile file(setsFile);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("Office");
        };
        if (fromAnotherThread) {
            // That thread waits for the window's thread to write: the sets
            // are on disk when its warning returns (the process ends then).
            std::atomic<bool> returned{false};
            std::atomic<bool> writtenWhenReturned{false};
            std::thread toolkit([&] {
                qWarning("%s", broke);
                writtenWhenReturned = written();
                returned = true;
            });
            QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 10000);
            toolkit.join();
            QVERIFY(writtenWhenReturned.load());
        } else {
            qWarning("%s", broke);
        }
        QVERIFY(!store->hasPendingSave());
        QVERIFY(written());
        QCOMPARE(exitCode.load(), 1);
    }
};

VELMORA_TEST_MAIN(TestShellTray)
#include "tst_shelltray.moc"
