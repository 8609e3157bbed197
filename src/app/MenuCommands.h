#pragma once

#include <QObject>
#include <QPointer>

class CommandActions;
class LoginsStore;
class QMenuBar;
class QMenu;
class QWidget;

// The application's menus, made of the shared command actions. A run at
// login offers only About and the update check; a start by the user offers
// the set-file, System Login Items, help and uninstall commands. The File
// menu follows the selected set and ends, in both modes, with Close Window.
class MenuCommands : public QObject
{
    Q_OBJECT
public:
    MenuCommands(bool startedByUser, LoginsStore *store, CommandActions *commands, QObject *parent = nullptr);

    // Fills the bar now and again whenever the selection or the sets change.
    void attach(QMenuBar *bar);
    void rebuild();
    // Fills `menu` with the application menu (the Login window has no menu
    // bar; it offers this menu from a button and its context menu), and
    // makes the shortcuts shown there work in `window`.
    void fillApplicationMenu(QMenu *menu, QWidget *window);

Q_SIGNALS:
    // An application menu opens: whether an update check can run is known
    // only once the updater is made, which waits until someone looks.
    void applicationMenuAboutToShow();

private:
    void buildApplicationMenu(QMenu *menu);
    void buildFileMenu(QMenu *menu);
    void buildHelpMenu(QMenu *menu);
    // The standard Close Window command (Ctrl+W) for the window of the bar.
    void addCloseWindow(QMenu *menu, QWidget *window);

    bool m_startedByUser;
    QPointer<LoginsStore> m_store;
    CommandActions *m_commands;
    QList<QPointer<QMenuBar>> m_bars;
};
