#pragma once

#include <core/LoginModel.h>

#include <QObject>
#include <QPointer>
#include <QUuid>

class AlertPresenter;
class ItemListModel;
class ItemRecords;
class ProcessManager;
class SystemBridge;
class Workspace;
class QMenu;
class QWidget;

// The per-item actions of the item list: the row's context menu and what
// its entries do (start or stop, mount or unmount, open, run, execute,
// arguments, reveal, remove a double entry, skip at login).
class ItemActions : public QObject
{
    Q_OBJECT
public:
    ItemActions(ItemListModel *model, ProcessManager &processes, Workspace &workspace, SystemBridge &system,
                ItemRecords &records, AlertPresenter &alerts, QWidget *window, QObject *parent = nullptr);

    // The menu of an item of the shown set, built from its current state.
    QMenu *buildMenu(const QUuid &itemId, QWidget *parent);

    // "report" of "report.final.pdf"; empty for an empty or dots-only name.
    static QString firstNamePart(const QString &name);
    // A name inside a menu text: "&" is no mnemonic there.
    static QString menuName(const QString &name);

    void startOrStop(const LoginItem &item);
    void mountOrUnmount(const LoginItem &item);
    void reveal(const LoginItem &item);
    void openDocument(const LoginItem &item);
    void editArguments(const LoginItem &item);
    // The double-entry question; "Yes" removes the System Login Item.
    void askRemoveFromSystem(const LoginItem &item);
    void removeFromSystem(const LoginItem &item);

Q_SIGNALS:
    void argumentsSheetOpened(QWidget *sheet);

private:
    ProcessManager &m_processes;
    Workspace &m_workspace;
    SystemBridge &m_system;
    ItemRecords &m_records; // the items' arguments
    AlertPresenter &m_alerts; // lives as long as the application
    QPointer<ItemListModel> m_model;
    QPointer<QWidget> m_window;
};
