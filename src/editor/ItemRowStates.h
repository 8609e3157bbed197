#pragma once

#include <core/LoginModel.h>
#include <platform/FileWorkers.h>

#include <QFlags>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <functional>

class FileStates;
class ProcessManager;
class SystemBridge;
class Workspace;

// What the rows of the item list show beside the items themselves: which
// applications run, which volumes are mounted, which paths are among the
// System Login Items, which Unix executables run in Terminal or have an
// in-app run under way, which files are missing, and later icons. Kept
// apart from the model that holds the items; every change reaches the rows
// one way, through changed(), naming the items and what changed of them.
class ItemRowStates : public QObject
{
    Q_OBJECT
public:
    enum State {
        Running = 0x01,
        Mounted = 0x02,
        AlreadyIn = 0x04,
        Terminal = 0x08,   // run in Terminal, or an in-app run under way
        FileMissing = 0x10,
        Icon = 0x20,
    };
    Q_DECLARE_FLAGS(States, State)

    // The items shown now (the model's, in any order).
    using Items = std::function<QList<LoginItem>()>;

    ItemRowStates(Items items, ProcessManager *processes, SystemBridge *systemBridge, Workspace *workspace,
                  QObject *parent = nullptr);

    // Another set is shown: nothing is known to run or to be mounted yet.
    void clear();
    // Items no longer shown.
    void forget(const QList<QUuid> &ids);
    // Asks again: Running reads the running applications, Mounted the volume
    // manager (by each volume's share), AlreadyIn the System Login Items.
    void refresh(States which);

    bool isRunning(const QUuid &id) const { return m_running.contains(id); }
    bool isMounted(const QUuid &id) const { return m_mounted.contains(id); }
    bool isAlreadyIn(const QUuid &id) const { return m_alreadyIn.contains(id); }
    void setRunning(const QUuid &id, bool running);
    void setMounted(const QUuid &id, bool mounted);

    // A run started from the Editor is under way.
    bool isRunningInApp(const QUuid &id) const;

    // An application, folder or script whose file a worker found missing;
    // false while that is not known yet (never asked on this thread).
    bool isMissingOnDisk(const LoginItem &item) const;
    FileStates *fileStates() const { return m_fileStates; }

    // A later icon for an item (a favicon, a GIO look-up), or another
    // choice of where a Unix executable runs: told as the others are.
    void iconChanged(const QUuid &id);
    void terminalChanged(const QUuid &id);

Q_SIGNALS:
    void changed(const QList<QUuid> &ids, ItemRowStates::States which);

private:
    void refreshRunning();
    void refreshMounted();
    void refreshAlreadyIn();
    QCoro::Task<> findDesktopIds(QStringList paths);
    QCoro::Task<> askMounted(QUuid id, QString share, quint64 asked);
    void tell(const QUuid &id, States which);
    // Items of this kind, or with this path.
    QList<QUuid> idsWhere(const std::function<bool(const LoginItem &)> &test) const;

    Items m_items;
    ProcessManager *m_processes;
    SystemBridge *m_systemBridge;
    Workspace *m_workspace;

    QSet<QUuid> m_running;
    QSet<QUuid> m_mounted;
    QSet<QUuid> m_alreadyIn;
    FileStates *m_fileStates;
    QHash<QString, QString> m_desktopIds; // entry path -> its desktop file ID, found by a worker
    FileWorkers::Job<QHash<QString, QString>> m_desktopIdJob;
    quint64 m_mountGeneration = 0;
    QTimer m_mountRefresh;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ItemRowStates::States)
