#pragma once

#include "ItemRecords.h"
#include "LoginModel.h"
#include "SetsStorage.h"

#include <platform/Clock.h>
#include <platform/MountTable.h>
#include <platform/UserDefaults.h>

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <optional>

// Every Login Set of the user and the selection among them. Edits live in
// memory, and the store saves itself a moment after each edit (kSaveDelay
// on its clock; a burst of edits is one write, the file written off the
// GUI thread): the sets through SetsStorage, which keeps them in a JSON file
// of their own and loses nothing stored, the selection to the user
// defaults. Whoever edits never saves; the shell flushes a save still due
// once, on its quit route. A share's password is never written: it stays in
// memory until the keyring has it. No item here holds a password in its
// name or in a web link's address: each is taken out as the item comes in.
//
// Each edit says what it changed: loginSetsChanged() for views of the whole
// list, and before it an item-level signal (itemsInserted(), itemChanged(),
// ...) for views of one set's items.
//
// Views keep set and item ids and read and write through the methods below
// (set(), item(), updateItem(), renameSet(), setLockedTo(), setItems()), so no
// view holds a reference into loginSets. Used on the GUI thread only.
class LoginsStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<LoginSet> loginSets READ loginSets WRITE setLoginSets NOTIFY loginSetsChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(std::optional<LoginSet> selectedSet READ selectedSet WRITE setSelectedSet NOTIFY selectedSetChanged)
    Q_PROPERTY(bool usesNetworkLock READ usesNetworkLock WRITE setUsesNetworkLock NOTIFY usesNetworkLockChanged)
    Q_PROPERTY(bool cancelProcess READ cancelProcess WRITE setCancelProcess NOTIFY cancelProcessChanged)

public:
    // User-defaults keys of the sets (as earlier versions kept them) and the selection.
    static constexpr QLatin1String SetsKey = SetsStorage::SetsKey;
    static constexpr QLatin1String SelectedSetIndexKey{"_selectedSetIdx"};
    static constexpr QLatin1String LegacySelectedSetKey{"_selectedSetKey"};
    static constexpr QLatin1String SetsBackupKeyPrefix = SetsStorage::SetsBackupKeyPrefix;

    using Problem = SetsStorage::Problem;

    // Loads the sets at once (reload()). Saves are timed on `clock`, which
    // outlives the store.
    LoginsStore(UserDefaults &defaults, Clock &clock, QObject *parent = nullptr);
    ~LoginsStore() override;

    // The per-item and per-set records beside the sets (an item's options,
    // a set's last run). The store drops those of the items and sets that go.
    ItemRecords &records() { return m_records; }
    const ItemRecords &records() const { return m_records; }

    // Published state. Every setter notifies, also when the value is equal.
    QList<LoginSet> loginSets() const { return m_loginSets; }
    void setLoginSets(const QList<LoginSet> &sets);
    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);
    std::optional<LoginSet> selectedSet() const { return m_selectedSet; }
    // Keeps selectedIndex in step: none gives -1; a set gives the index of the
    // stored set with its id, or leaves the index as it is when none has it.
    // The selection is kept for the next start only when a save writes it
    // (a login run's choice is for that run): see chooseSet().
    void setSelectedSet(const std::optional<LoginSet> &set);
    // The user's choice of a set in the Editor: selected as setSelectedSet()
    // does, and saved with the sets a moment later, so the next start
    // begins with it.
    void chooseSet(const LoginSet &set);
    bool usesNetworkLock() const { return m_usesNetworkLock; }
    void setUsesNetworkLock(bool value);
    // True after a load that left nothing selected: there is nothing to run.
    bool cancelProcess() const { return m_cancelProcess; }
    void setCancelProcess(bool value);

    // While false, nothing writes the sets (set by the uninstall flow for
    // good). The one place that says whether saving is allowed; stored sets
    // that must not be replaced are guarded by SetsStorage itself.
    bool allowSave() const { return m_storage.allowSave(); }
    // Switching it off also drops a scheduled save and waits for a write in
    // flight, so nothing writes the sets afterwards.
    void setAllowSave(bool value);

    // Computed from selectedIndex and loginSets (not from selectedSet).
    QString selectedSetName() const;
    bool isSelectedSetEmpty() const;
    QString exportToLoginItemsMessage() const;

    // Loading and saving.
    void reload();
    // Writes now. True when the sets file holds the sets; false when saving
    // is off or the write failed (the sets are then kept in the recovery
    // file, and problem() says why).
    bool save();
    // Saves kSaveDelay after the last call, the file written off the GUI
    // thread. Every edit calls it.
    void scheduleSave();
    // A save is due or a write is under way.
    bool hasPendingSave() const;
    // What is due is written now (the Editor's close, the session's save),
    // and a write in flight is finished first; nothing is written when
    // nothing is due. A write under way that does not end within its bound
    // (a disk that does not answer) is not waited for longer: what is due
    // stays due, and is written once that write has ended. True when
    // nothing is left to write.
    bool flush();
    // The quit's flush, after which the process ends: what could not be
    // written (the write under way did not end) goes to the recovery file,
    // where the next start finds it, and problem() tells the user. True when
    // everything was written.
    bool finishForQuit();
    // Short, so that an edit is on disk about a second later even if the
    // process is then killed, and an edit made with the Editor closed (the
    // tray, an import) is not left for the quit; long enough that a burst
    // (a name typed, a drag, an import of many items) is one write.
    static constexpr std::chrono::milliseconds kSaveDelay{1000};
    // The sets file that belongs to a settings file: velmora.conf ->
    // velmora-sets.json in the same folder.
    static QString setsFilePath(const QString &settingsFile) { return SetsStorage::setsFilePath(settingsFile); }
    QString setsFilePath() const { return m_storage.setsFilePath(); }
    QString recoveryFilePath() const { return m_storage.recoveryFilePath(); }
    void readSets();
    void readCurrentSet();
    bool writeSets() { return m_storage.write(m_loginSets); }
    // The sets as the sets file holds them now; nothing when it cannot be
    // read or decoded.
    std::optional<QList<LoginSet>> readStoredSets() const { return m_storage.readStoredSets(); }
    // The backup file that the last read or save kept (or found) a copy of
    // stored sets in; empty when there was nothing to keep.
    QString lastSetsBackup() const { return m_storage.lastBackup(); }
    // The problem the user has not been told of yet, if any.
    std::optional<Problem> problem() const { return m_storage.problem(); }
    // The user has seen it. The same problem is not reported again until a
    // save succeeds.
    void acknowledgeProblem() { m_storage.acknowledgeProblem(); }

    // Set edits (in memory).
    void addSet();
    void deleteSet(const LoginSet &set);
    void clearLocks(const QUuid &exceptId);
    // Replaces the stored set with the same id; the days of its weekday lock
    // are taken from the other sets' weekday locks, and the other sets'
    // network locks become empty (the lock popup's weekday choice).
    void updateSet(const LoginSet &set);
    void updateLockMode();
    std::optional<int> indexOfSet(const QUuid &id) const;

    // Item edits of the selected set (in memory).
    QCoro::Task<> addItems(QList<LoginItem> items);
    void removeItems(const QSet<QUuid> &ids);

    // Id-based access for views. The mutators return false when the set (or
    // item) is not stored; they change nothing else and write nothing.
    std::optional<LoginSet> set(const QUuid &setId) const;
    std::optional<LoginItem> item(const QUuid &setId, const QUuid &itemId) const;
    bool updateItem(const QUuid &setId, const LoginItem &item);
    // The item as it is, but for a password the keyring has taken from its
    // address: no file ever held it for this process (each write leaves it
    // out), so nothing is saved for it.
    bool takePasswordOut(const QUuid &setId, const LoginItem &item);
    bool renameSet(const QUuid &setId, const QString &name);
    bool setLockedTo(const QUuid &setId, const QString &lockedTo);
    // Replaces the whole item list, e.g. after a reorder by drag and drop.
    bool setItems(const QUuid &setId, const QList<LoginItem> &items);

    // The network address ("smb://host/share") of the SMB volume that a file
    // URL lies on (a kernel cifs mount or a GVfs share), or nothing. The mount
    // table is read off the GUI thread.
    static QCoro::Task<std::optional<QString>> findNetworkAddress(QUrl volume,
                                                                  QString mountInfoPath = MountTable::defaultPath());
    // The mount table addItems() consults (tests give a file of their own).
    void setMountInfoPath(const QString &path) { m_mountInfoPath = path; }

    // Inserts items into the set before `row` (-1 or past the end: appended),
    // leaving out those whose path the set already holds (and repeats within
    // `items`). Returns how many were inserted, 0 when the set is not stored.
    int insertItems(const QUuid &setId, int row, const QList<LoginItem> &items);

    // --- Editor edits -----------------------------------------------------
    // Replaces the items of a set with items loaded from a set file. The
    // per-item records of the items that go (their "_args." options and
    // their entries in the set's startup durations) go with them, so nothing
    // stored is left behind for ids that no longer exist. A path (or id)
    // that comes again is left out. False when the set is not stored.
    bool replaceItems(const QUuid &setId, const QList<LoginItem> &items);
    // Moves the set at `from` so that it ends up at position `to` (both in
    // 0...count-1). False when a position is out of range.
    bool moveSet(int from, int to);
    // Moves the items with `ids` (in their stored order) before the item that
    // is at `destination` now (count: to the end). False when the set is not
    // stored.
    bool moveItems(const QUuid &setId, const QList<QUuid> &ids, int destination);

Q_SIGNALS:
    void loginSetsChanged();
    void selectedIndexChanged();
    void selectedSetChanged();
    void usesNetworkLockChanged();
    void cancelProcessChanged();
    // One stored set was changed in place (besides loginSetsChanged()).
    void setChanged(const QUuid &setId);
    // The whole list of sets was replaced (read again, or set at once).
    void loginSetsReset();
    // A new set is at this row.
    void setInserted(int row);
    void setRemoved(const QUuid &setId);
    // The set at `from` is now at `to`.
    void setMoved(int from, int to);
    // Item-level changes of one stored set, each sent once the set holds them.
    // Items now at first...last (stored order) were inserted.
    void itemsInserted(const QUuid &setId, int first, int last);
    void itemsRemoved(const QUuid &setId, const QList<QUuid> &itemIds);
    // These items moved; the set holds them in their new order.
    void itemsMoved(const QUuid &setId, const QList<QUuid> &itemIds);
    void itemChanged(const QUuid &setId, const QUuid &itemId);
    // The set's item list was replaced as a whole.
    void itemsReset(const QUuid &setId);
    // A save begun by scheduleSave() has ended (written, or failed and logged).
    void savedInBackground();
    void problemChanged();

private:
    // The scheduled save: encodes here, writes the file on a worker thread.
    void saveInBackground();
    // Settles the background write once its worker has ended.
    QCoro::Task<> settleBackgroundWrite(FileWorkers::Job<int> job);
    void assignSets(const QList<LoginSet> &sets);
    void cancelScheduledSave();
    LoginSet *storedSet(const QUuid &setId);
    // The stored item `itemId` of set `setId`; null when either is gone.
    LoginItem *storedItem(const QUuid &setId, const QUuid &itemId);
    void setsEdited(const QUuid &setId);
    void storeSelectedIndex();

    UserDefaults &m_defaults;
    Clock &m_clock;
    ItemRecords m_records;
    // Before m_storage: a write the storage finishes still finds the sets.
    QList<LoginSet> m_loginSets;
    int m_selectedIndex = -1;
    std::optional<LoginSet> m_selectedSet;
    bool m_usesNetworkLock = false;
    bool m_cancelProcess = false;
    QString m_mountInfoPath = MountTable::defaultPath();
    SetsStorage m_storage;
    int m_saveTimer = 0; // the clock's timer of the save due; 0: none
    // A save fell due, or was asked for, while a write was under way: it is
    // made once that write has ended.
    bool m_saveAfterWrite = false;
    bool m_finishedForQuit = false;

};
