/*
 * Fills menu bars and stand-alone menus with the shared command actions. attach() remembers a bar
 * and fills it through rebuild(), which later runs again for every remembered bar whenever the
 * store reports a change in its sets or its selection. A menu filled by fillApplicationMenu() is
 * not remembered, so it keeps the entries it got. Whether the user started the program is fixed at
 * construction and decides which commands appear.
 */
#include "MenuCommands.h"

#include <core/AppInfo.h>
#include <core/LoginsStore.h>
#include "MnemonicText.h"

#include <editor/CommandActions.h>
#include <widgets/StandardKeys.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

using Command = CommandActions::Command;

MenuCommands::MenuCommands(bool startedByUser, LoginsStore *store, CommandActions *commands, QObject *parent)
    : QObject(parent)
    , m_startedByUser(startedByUser)
    , m_store(store)
    , m_commands(commands)
{
    if (m_store) {
        connect(m_store, &LoginsStore::loginSetsChanged, this, &MenuCommands::rebuild);
        connect(m_store, &LoginsStore::selectedIndexChanged, this, &MenuCommands::rebuild);
        connect(m_store, &LoginsStore::selectedSetChanged, this, &MenuCommands::rebuild);
    }
}

void MenuCommands::attach(QMenuBar *bar)
{
    m_bars.append(bar);
    rebuild();
}

void MenuCommands::rebuild()
{
    // A destroyed bar leaves a null pointer in the list; these go first, as the loop below uses
    // each bar unchecked.
    m_bars.removeAll(nullptr);
    for (const QPointer<QMenuBar> &bar : std::as_const(m_bars)) {
        // The menus go with their own entries (later: one of them may be
        // the sender); the shared actions stay.
        const QList<QMenu *> old = bar->findChildren<QMenu *>(Qt::FindDirectChildrenOnly);
        bar->clear();
        // `old` was collected before the new menus are added, so only the previous ones are
        // deleted.
        for (QMenu *menu : old)
            menu->deleteLater();
        // The first "&" makes the access key and any in the name is doubled: "A&B" becomes
        // "&A&&B".
        buildApplicationMenu(bar->addMenu(QLatin1Char('&') + escapeMnemonics(AppInfo::appName())));
        QMenu *file = bar->addMenu(tr("&File"));
        if (m_startedByUser) {
            buildFileMenu(file);
            file->addSeparator();
        }
        addCloseWindow(file, bar->window());
        if (m_startedByUser)
            buildHelpMenu(bar->addMenu(tr("&Help")));
    }
}

void MenuCommands::fillApplicationMenu(QMenu *menu, QWidget *window)
{
    buildApplicationMenu(menu);
    // A window that holds the actions itself answers their shortcuts while the menu is closed.
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            window->addAction(action);
    }
}

void MenuCommands::buildApplicationMenu(QMenu *menu)
{
    connect(menu, &QMenu::aboutToShow, this, &MenuCommands::applicationMenuAboutToShow);
    menu->addAction(m_commands->action(Command::About));
    if (m_startedByUser) {
        menu->addAction(m_commands->action(Command::Uninstall));
        // Here, not only in a set's commands menu: Ctrl+, also works with no
        // set selected.
        menu->addAction(m_commands->action(Command::Settings));
        menu->addSeparator();
    }
    menu->addAction(m_commands->action(Command::CheckForUpdates));
    menu->addSeparator();
    menu->addAction(m_commands->action(Command::Quit));
}

void MenuCommands::buildFileMenu(QMenu *menu)
{
    const int index = m_store ? m_store->selectedIndex() : -1;
    const int count = m_store ? int(m_store->loginSets().size()) : 0;
    // Without a store this is -1 of 0. An index past the end, say 2 with two sets, also gets the
    // disabled placeholder instead of commands that need a set.
    if (index < 0 || index >= count) {
        menu->addAction(tr("No set selected yet"))->setEnabled(false);
        return;
    }
    if (m_store->selectedSet())
        menu->addAction(m_commands->action(Command::LoadSet));
    menu->addAction(m_commands->action(Command::SaveSet));
    menu->addSeparator();
    menu->addAction(m_commands->action(Command::ImportItems));
    menu->addAction(m_commands->action(Command::RestoreSet));
    menu->setToolTipsVisible(true);
}

void MenuCommands::addCloseWindow(QMenu *menu, QWidget *window)
{
    QAction *close = menu->addAction(tr("Close Window"));
    close->setShortcuts(StandardKeys::close());
    // Each bar has its own close action, so the shortcut must act only in the window that has the
    // focus.
    close->setShortcutContext(Qt::WindowShortcut);
    // The connection lives as long as this object and the action, not the window, so the window is
    // checked again at the click.
    QPointer<QWidget> target(window);
    connect(close, &QAction::triggered, this, [target] {
        if (target)
            target->close();
    });
}

void MenuCommands::buildHelpMenu(QMenu *menu)
{
    menu->addAction(m_commands->action(Command::Help));
    menu->addAction(m_commands->action(Command::ShowIntroduction));
    menu->addSeparator();
    menu->addAction(m_commands->action(Command::LogsFolder));
}
