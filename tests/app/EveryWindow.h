/*
 * Holds one prepared world of fakes and makes real windows on it by kind. The constructor fills
 * the store with a set of four items and records a failure for the first; open() has build() make
 * the requested window, shows it if it is not visible yet and keeps a guarded pointer to it. The
 * windows share the world, the commands and the alert presenter, so the destructor deletes them
 * before those members go.
 */
#pragma once

// Every kind of Velmora window, built as the application builds it, on the
// test's fakes: for the tests of how windows take their size and what a
// compositor may do with them.

#include <support/EditorWorld.h>

#include <app/AppWindows.h>
#include <app/WidgetAlertPresenter.h>
#include <app/WidgetCredentialPrompt.h>
#include <core/DefaultsCoding.h>
#include <core/ItemRecords.h>
#include <editor/AddItemsSheet.h>
#include <editor/ArgumentsSheet.h>
#include <editor/CommandActions.h>
#include <editor/EditorView.h>
#include <editor/StartupTimesSheet.h>
#include <settings/AboutView.h>
#include <settings/IntroSheet.h>
#include <settings/SettingsView.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThreadPool>

#include <memory>
#include <vector>

namespace velmora::test {

// Settings and SettingsStartup are the same window class; build() only switches the second to
// another tab.
enum class WindowKind {
    Editor,
    AddItems,
    Settings,
    SettingsStartup,
    About,
    Introduction,
    Arguments,
    StartupTimes,
    Alert,
    CredentialPrompt
};

// Pairs each kind with a readable label. The list is kept by hand: a kind added to the enum is
// missed by a loop over this list until it has a row here.
inline QList<QPair<const char *, WindowKind>> everyWindowKind()
{
    return {{"Editor", WindowKind::Editor},
            {"Add Login Items", WindowKind::AddItems},
            {"Settings", WindowKind::Settings},
            // The tallest pane.
            {"Settings, Startup", WindowKind::SettingsStartup},
            {"About", WindowKind::About},
            {"introduction", WindowKind::Introduction},
            {"Edit arguments", WindowKind::Arguments},
            {"Startup Times", WindowKind::StartupTimes},
            {"alert", WindowKind::Alert},
            {"Connect to Share", WindowKind::CredentialPrompt}};
}

class EveryWindow
{
public:
    explicit EveryWindow(const QString &settingsFile)
        : world(settingsFile)
        , commands(&world.store, &world.flags, &world.persistence)
    {
        LoginSet set;
        set.name = QStringLiteral("Work");
        LoginItem item;
        item.kind = LoginItemKind::UnixExecutable;
        item.name = QStringLiteral("backup-before-the-working-day-starts.sh");
        item.path = QStringLiteral("/usr/bin/true");
        set.loginItems.append(item);
        // A few more, so that the Editor shows its list, its header and its
        // count line as a user with a set sees them.
        for (const QString &name : {QStringLiteral("Mail"), QStringLiteral("Notes"), QStringLiteral("Terminal")}) {
            LoginItem more;
            more.kind = LoginItemKind::UnixExecutable;
            more.name = name;
            more.path = QStringLiteral("/usr/bin/true");
            set.loginItems.append(more);
        }
        world.store.setLoginSets({set});
        // Read back from the store rather than copied from `set`, so the failure key below and the
        // sheets built later use the set as the store holds it.
        m_set = world.store.loginSets().first();
        world.store.setSelectedSet(m_set);
        // The last login's failure, for Startup Times.
        DefaultsCoding::saveObject(world.defaults,
                                   QList<StartupFailure>{{item.id, QStringLiteral("The file is not executable: "
                                                                                  "permission denied for this user")}},
                                   ItemRecords::failuresKey(m_set.id));
    }

    ~EveryWindow()
    {
        // A window already deleted elsewhere has left a null pointer here, and deleting null does
        // nothing.
        for (const QPointer<QWidget> &window : m_windows)
            delete window.data();
        // Reads still running on workers end while the world they report to
        // is there.
        for (int round = 0; round < 2; ++round) {
            // Handling the results of the first round may start further reads; the second round
            // waits for those and delivers their results too.
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
    }

    // Built and shown, as the application shows it; owned here.
    QWidget *open(WindowKind kind)
    {
        QWidget *window = build(kind);
        // The Startup pane's window is already shown by build(), and an alert whose box was not
        // found comes back null.
        if (window && !window->isVisible())
            window->show();
        m_windows.append(window);
        return window;
    }

    // Declared before `commands`, which is built from the addresses of its members: members are
    // made in this order and destroyed in reverse.
    EditorWorld world;
    CommandActions commands;
    WidgetAlertPresenter alerts{nullptr};

private:
    QWidget *build(WindowKind kind)
    {
        switch (kind) {
        case WindowKind::Editor: {
            auto *window = new EditorWindow;
            window->setCentralWidget(new EditorView(world.services, &commands, window));
            return window;
        }
        case WindowKind::Settings:
        case WindowKind::SettingsStartup: {
            auto *window = new SettingsWindow;
            auto *view = new SettingsView(world.defaults, world.store, world.workspace, world.updates);
            window->setContent(view, view->tallestHeight());
            if (kind == WindowKind::SettingsStartup) {
                // As the user gets there.
                window->show();
                view->showTab(SettingsTab::Startup);
            }
            return window;
        }
        case WindowKind::AddItems:
            // Alone, not over an Editor: it fits the screen by itself.
            return new AddItemsSheet(nullptr, {});
        case WindowKind::About: {
            auto *window = new AboutWindow;
            window->setContent(new AboutView(&world.workspace, &world.defaults));
            return window;
        }
        case WindowKind::Introduction:
            return new IntroSheet(&world.defaults, {});
        case WindowKind::Arguments:
            // The first item is the one with the long file name, not one of the three short ones.
            return new ArgumentsSheet(m_set.loginItems.first(), &world.store.records());
        case WindowKind::StartupTimes:
            // The constructor stored the failure under this same set id.
            return new StartupTimesSheet(world.store, world.defaults, world.icons, world.dialogs, world.alerts,
                                         nullptr, m_set.id, nullptr);
        case WindowKind::Alert: {
            AlertRequest request;
            request.title = QStringLiteral("Delete the Set \u201cWork\u201d?");
            request.message = QStringLiteral("Its items are removed with it. This cannot be undone.");
            request.warning = true;
            request.buttons = {{QStringLiteral("Delete"), AlertAnswer::Delete, AlertButton::Role::Destructive},
                               {QStringLiteral("Cancel"), AlertAnswer::Cancel, AlertButton::Role::Cancel}};
            alerts.present(request, {});
            // The box is not handed back by the call above, so it is looked for among the
            // top-level widgets. Boxes already in m_windows are skipped: a second alert opened
            // while the first still exists gives the new box, not the first again.
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (auto *box = qobject_cast<QMessageBox *>(top); box && !m_windows.contains(box))
                    return box;
            }
            return nullptr;
        }
        case WindowKind::CredentialPrompt: {
            CredentialRequest request;
            request.server = QStringLiteral("files.example.org");
            request.share = QStringLiteral("projects");
            return new CredentialDialog(request);
        }
        }
        // Every case above returns, so only a value outside the enum gets here.
        return nullptr;
    }

    LoginSet m_set;
    QList<QPointer<QWidget>> m_windows;
};

} // namespace velmora::test
