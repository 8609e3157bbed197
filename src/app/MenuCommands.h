#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class AlertFlags;
class LoginsStore;
class QMenuBar;
class QMenu;
class QWidget;

// The application's menus. A run at login offers only About and the update
// check; a start by the user offers the set-file, System Login Items, help
// and uninstall commands. The File menu follows the selected set and ends,
// in both modes, with Close Window.
class MenuCommands : public QObject
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void(const QString &identifier)> openWindow;
        std::function<void()> checkForUpdates;
        std::function<bool()> canCheckForUpdates;
        std::function<void()> loadSet; // import a set file into the selected set
        std::function<void()> saveSet; // export the selected set
        std::function<void()> openHelp;
        std::function<void()> openLogsFolder;
        std::function<void()> quit;
    };

    MenuCommands(bool startedByUser, LoginsStore *store, AlertFlags *alertFlags, Actions actions,
                 QObject *parent = nullptr);

    // Fills the bar now and again whenever the selection or the sets change.
    void attach(QMenuBar *bar);
    void rebuild();
    // Fills `menu` with the application menu as it is now (the Login window
    // has no menu bar; it offers this menu from a button and its context
    // menu and fills it each time it opens).
    void fillApplicationMenu(QMenu *menu);

private:
    void buildApplicationMenu(QMenu *menu);
    void buildFileMenu(QMenu *menu);
    void buildHelpMenu(QMenu *menu);
    // The standard Close Window command (Ctrl+W) for the window of the bar.
    void addCloseWindow(QMenu *menu, QWidget *window);

    bool m_startedByUser;
    QPointer<LoginsStore> m_store;
    QPointer<AlertFlags> m_alertFlags;
    Actions m_actions;
    QList<QPointer<QMenuBar>> m_bars;
};
