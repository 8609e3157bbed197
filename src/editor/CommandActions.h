#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

#include <initializer_list>

class AlertFlags;
class LoginsStore;
class PersistenceManager;
class QAction;
class QWidget;

// The application's commands. Each is one QAction, made once here with its
// text, shortcut, icon and enabled state, and added to every menu that shows
// it: the Editor's menu bar and commands menu, the tray menu, the Login
// window's menu. A menu only adds the action; each action has one handler.
//
// The commands on the selected set, the introduction and the uninstall are
// carried out here, on the objects given; the application shell connects the
// others (About, Settings, Quit, Check for Updates, Help, Open Logs Folder).
// Texts that name the selected set, and whether a set command can run,
// follow the store.
class CommandActions : public QObject
{
    Q_OBJECT
public:
    enum class Command {
        About,
        Settings,
        ShowIntroduction,
        LoadSet,
        SaveSet,
        ImportItems,
        RestoreSet,
        LogsFolder,
        Uninstall,
        Quit,
        CheckForUpdates,
        Help,
    };
    Q_ENUM(Command)

    CommandActions(LoginsStore *store, AlertFlags *flags, PersistenceManager *persistence, QObject *parent = nullptr);
    ~CommandActions() override;

    QAction *action(Command command) const;
    QList<QAction *> actions(std::initializer_list<Command> commands) const;

private:
    QAction *make(Command command, const QString &objectName);
    void followStore();

    QPointer<LoginsStore> m_store;
    QPointer<AlertFlags> m_flags;
    PersistenceManager *m_persistence;
    QHash<Command, QAction *> m_actions;
};
