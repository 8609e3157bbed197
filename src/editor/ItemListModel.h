#pragma once

#include "ItemRowStates.h"

#include <core/LoginModel.h>
#include <core/Settings.h>

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QSet>
#include <QUuid>

#include <functional>

class FileStates;
class LoginsStore;
class ProcessManager;
class QMimeData;
class SystemBridge;
class UserDefaults;
class Workspace;

// The items of one Login Set as table rows, in their stored order (the start
// order): title, needs network, delay and hide after launch. The store stays
// the owner of the items; this model keeps a copy of the shown set's list,
// changed as the store's item-level signals tell (rows inserted, removed,
// moved or changed as the items are). ItemSortProxy shows it by name.
//
// Edits go through LoginsStore's id-based methods. Runtime states of the
// rows (running, mounted, among the System Login Items, run in Terminal, an
// in-app run under way, missing files, icons) are kept beside the model by
// ItemRowStates, whose changes become dataChanged() of the roles they touch.
class ItemListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { TitleColumn, NetworkColumn, DelayColumn, HideColumn, ColumnCount };
    enum Role {
        ItemIdRole = Qt::UserRole + 1,
        KindRole,
        SkipRole,
        ShowsAsMountedRole,
        NameColorIsRedRole,
        UnixIndicatorRole, // 0: none, 1: in app, 2: in Terminal, 3: running
        AlreadyInRole,
        NetworkOnlyRole,
        NetworkDisabledRole,
        DelayRole,
        MissingOnDiskRole,
    };

    using IconProvider = std::function<QIcon(const LoginItem &item)>;

    // The process manager, the System Login Items and the workspace are
    // optional: without them no row is running, mounted or among those items.
    ItemListModel(LoginsStore &store, UserDefaults &defaults, ProcessManager *processes, SystemBridge *systemBridge,
                  Workspace *workspace, QObject *parent = nullptr);

    void setIconProvider(IconProvider provider) { m_iconProvider = std::move(provider); }
    // A line that goes first in the name's tooltip (an item that is missing).
    void setToolTipProvider(std::function<QString(const LoginItem &)> provider) { m_toolTipProvider = std::move(provider); }
    // Which outside drops the list takes (file managers, browsers).
    void setExternalDropCheck(std::function<bool(const QMimeData *)> check) { m_externalDropCheck = std::move(check); }
    // A later icon for an item (a favicon, a GIO look-up).
    void iconChanged(const QUuid &itemId) { m_states->iconChanged(itemId); }

    // Shows the set with this id (none: an empty model).
    void setSetId(const QUuid &setId);
    QUuid setId() const { return m_setId; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

    // The item at a row, and the row of an item id (-1: not in the set).
    LoginItem itemAt(int row) const;
    int rowOf(const QUuid &id) const;
    // The name at a row, not copied: the sort compares it often.
    const QString &nameAt(int row) const { return m_items.at(row).name; }
    QList<LoginItem> items() const { return m_items; } // stored order

    // Item actions, each written to the store at once (in memory).
    void toggleNetwork(const QUuid &id);
    void stepDelay(const QUuid &id, bool up);
    void toggleHide(const QUuid &id);
    void toggleSkip(const QUuid &id);
    // Moves the items with `ids`, as one block in their stored order, one
    // place up (step -1) or down (+1): the start order. Asked only while the
    // list shows that order; false when nothing moved.
    bool moveItemsBy(const QSet<QUuid> &ids, int step);

    // Run-in-Terminal choice of a Unix executable; written to its "_args."
    // record at once, keeping the stored arguments.
    bool runInTerminal(const QUuid &id) const;
    void setRunInTerminal(const QUuid &id, bool terminal);

    // Runtime states (see ItemRowStates).
    ItemRowStates &states() { return *m_states; }
    bool isRunning(const QUuid &id) const { return m_states->isRunning(id); }
    bool isMounted(const QUuid &id) const { return m_states->isMounted(id); }
    bool isAlreadyIn(const QUuid &id) const { return m_states->isAlreadyIn(id); }
    void setMounted(const QUuid &id, bool mounted) { m_states->setMounted(id, mounted); }
    void setRunningState(const QUuid &id, bool running) { m_states->setRunning(id, running); }
    // Reads the running applications once and updates every application row.
    void refreshRunningStates() { m_states->refresh(ItemRowStates::Running); }
    // Asks the volume manager about every volume row, by its share; done
    // again whenever the process manager tells of a mount or an unmount.
    void refreshMountStates() { m_states->refresh(ItemRowStates::Mounted); }
    void refreshAlreadyIn() { m_states->refresh(ItemRowStates::AlreadyIn); }

    // The maximum waiting time.
    Settings::Seconds maxWaiting() const;
    QList<double> delayValuesFor(const LoginItem &item) const;

    static QString nameHelpText(const LoginItem &item);
    static bool isNetworkKind(LoginItemKind kind);
    bool isMissingOnDisk(const LoginItem &item) const { return m_states->isMissingOnDisk(item); }
    FileStates *fileStates() const { return m_states->fileStates(); }

    static inline const QString itemIdsMimeType = QStringLiteral("application/x-velmora-item-ids");

Q_SIGNALS:
    // Items were dropped from outside; they join the end of the set.
    void externalDrop(const QMimeData *data);

private:
    // The store's changes of the shown set.
    void reloadItems();
    void insertStoredItems(int first, int last);
    void removeStoredItems(const QList<QUuid> &itemIds);
    void moveStoredItems(const QList<QUuid> &itemIds);
    void changeStoredItem(const QUuid &itemId);
    void rebuildRowIndex();
    bool isHideDisabled(const LoginItem &item) const;
    void applyNetworkKinds();
    // The rows of these items show other states.
    void statesChanged(const QList<QUuid> &ids, ItemRowStates::States which);
    // The shown items were read again or joined by others: their states too.
    void itemsArrived();

    LoginsStore &m_store;
    UserDefaults &m_defaults;
    QUuid m_setId;
    QList<LoginItem> m_items;
    QHash<QUuid, int> m_rowOfId; // id -> row
    IconProvider m_iconProvider;
    std::function<QString(const LoginItem &)> m_toolTipProvider;
    std::function<bool(const QMimeData *)> m_externalDropCheck;
    ItemRowStates *m_states;
    mutable QHash<QUuid, bool> m_terminal; // read from the record once
};
