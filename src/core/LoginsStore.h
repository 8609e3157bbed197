#pragma once

#include "LoginModel.h"
#include "SetsFiles.h"

#include <platform/MountTable.h>
#include <platform/UserDefaults.h>

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Every Login Set of the user and the selection among them. Edits live in
// memory; only save() (at once) and scheduleSave() (a moment later, written
// off the GUI thread) write them: the sets to a JSON file of their own beside
// the settings file (setsFilePath()), the selection to the user defaults.
// Sets that earlier versions kept in the settings file ("_setsKey") are read
// from there until the first save moves them. A share's password is never
// written: it stays in memory until the keyring has it.
//
// Nothing stored is dropped (the files: SetsFiles). Sets on disk that another
// process changed since this store read them, that cannot be decoded, or that
// an earlier version left in the settings file are copied to a backup file
// before anything replaces them. When the sets file cannot be read or
// written, the sets go to the recovery file beside it, the next start
// continues from there, and problem() tells the user.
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
    Q_PROPERTY(int requestedNavigationIndex READ requestedNavigationIndex WRITE setRequestedNavigationIndex
                   NOTIFY requestedNavigationIndexChanged)
    Q_PROPERTY(bool cancelProcess READ cancelProcess WRITE setCancelProcess NOTIFY cancelProcessChanged)

public:
    // User-defaults keys of the sets and the selection.
    static constexpr QLatin1String SetsKey{"_setsKey"};
    static constexpr QLatin1String SelectedSetIndexKey{"_selectedSetIdx"};
    static constexpr QLatin1String LegacySelectedSetKey{"_selectedSetKey"};
    // Prefix of the keys under which earlier versions kept copies of sets;
    // they move to backup files.
    static constexpr QLatin1String SetsBackupKeyPrefix{"_setsKey.backup-"};

    // Something the user must know about the stored sets.
    struct Problem
    {
        enum class Kind {
            Unreadable,  // the sets file cannot be read; the sets go to keptIn
            Undecodable, // it holds no sets that can be read; a copy is at keptIn
            NotSaved,    // a save failed; the sets went to keptIn
        };
        Kind kind = Kind::NotSaved;
        QString file;      // the file concerned
        QString reason;    // what is wrong, as the system said it
        QString keptIn;    // where the sets are kept instead; empty: unchanged, nothing to keep
        QString keptError; // why they could not be kept there; empty when they are
    };

    // Loads the sets at once (reload()).
    explicit LoginsStore(UserDefaults &defaults, QObject *parent = nullptr);
    ~LoginsStore() override;

    // Published state. Every setter notifies, also when the value is equal.
    QList<LoginSet> loginSets() const { return m_loginSets; }
    void setLoginSets(const QList<LoginSet> &sets);
    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);
    std::optional<LoginSet> selectedSet() const { return m_selectedSet; }
    // Keeps selectedIndex in step: none gives -1; a set gives the index of the
    // stored set with its id, or leaves the index as it is when none has it.
    void setSelectedSet(const std::optional<LoginSet> &set);
    bool usesNetworkLock() const { return m_usesNetworkLock; }
    void setUsesNetworkLock(bool value);
    // -1: no request; 0...count-1: the menu-bar extra asks the Editor to show that set.
    int requestedNavigationIndex() const { return m_requestedNavigationIndex; }
    void setRequestedNavigationIndex(int index);
    // True after a load that left nothing selected: there is nothing to run.
    bool cancelProcess() const { return m_cancelProcess; }
    void setCancelProcess(bool value);

    // While false, save() writes nothing (set by the uninstall flow for good).
    bool allowSave() const { return m_allowSave; }
    // Switching it off also drops a scheduled save and waits for a write in
    // flight, so nothing writes the sets afterwards.
    void setAllowSave(bool value);

    // Computed from selectedIndex and loginSets (not from selectedSet).
    QString selectedSetName() const;
    bool isSelectedSetEmpty() const;
    QString exportToLoginItemsMessage() const;

    // Loading and saving.
    void reload();
    // Writes now (also on quit). True when the sets file holds the sets;
    // false when saving is off or the write failed (the sets are then kept
    // in the recovery file, and problem() says why).
    bool save();
    // Saves a moment after the last call, the file written off the GUI
    // thread: for the Editor, which saves after every edit.
    void scheduleSave();
    bool hasPendingSave() const;
    static constexpr std::chrono::milliseconds kSaveDelay{300};
    // The sets file that belongs to a settings file: velmora.conf ->
    // velmora-sets.json in the same folder.
    static QString setsFilePath(const QString &settingsFile);
    QString setsFilePath() const { return m_setsFilePath; }
    QString recoveryFilePath() const;
    void readSets();
    void readCurrentSet();
    bool writeSets();
    // The sets as the sets file holds them now; nothing when it cannot be
    // read or decoded.
    std::optional<QList<LoginSet>> readStoredSets() const;
    // The backup file that the last read or save kept (or found) a copy of
    // stored sets in; empty when there was nothing to keep.
    QString lastSetsBackup() const { return m_backupPath; }
    // The problem the user has not been told of yet, if any.
    std::optional<Problem> problem() const { return m_problem; }
    // The user has seen it. The same problem is not reported again until a
    // save succeeds.
    void acknowledgeProblem();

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
    void requestedNavigationIndexChanged();
    void cancelProcessChanged();
    // One stored set was changed in place (besides loginSetsChanged()).
    void setChanged(const QUuid &setId);
    // A save begun by scheduleSave() has ended (written, or failed and logged).
    void savedInBackground();
    void problemChanged();

private Q_SLOTS:
    // The scheduled save: encodes here, writes the file on a worker thread.
    void saveInBackground();

private:
    LoginSet *storedSet(const QUuid &setId);
    void setsEdited(const QUuid &setId);
    void loadSets();
    bool readRecoveredSets(const SetsFiles::ReadResult &file);
    void moveLegacyBackupsToFiles();
    void keepLegacySetsBesideTheFile(const SetsFiles::ReadResult &file);
    std::optional<QString> keepSetsCopy(const QVariant &stored, const QString &why, QString *error);
    bool storedSetsAreSafeToReplace(QString *error);
    bool writeSetsFile(QString *error);
    void setsReachedDisk();
    void keepInRecovery(const QString &reason);
    void reportProblem(const Problem &problem);
    void storeSelectedIndex();
    void finishBackgroundWrite();

    struct BackgroundWrite
    {
        QFuture<int> future;
        QByteArray bytes;
        std::shared_ptr<QString> error;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };

    UserDefaults &m_defaults;
    QList<LoginSet> m_loginSets;
    int m_selectedIndex = -1;
    std::optional<LoginSet> m_selectedSet;
    bool m_usesNetworkLock = false;
    int m_requestedNavigationIndex = -1;
    bool m_cancelProcess = false;
    bool m_allowSave = true;
    QString m_mountInfoPath = MountTable::defaultPath();
    QString m_backupPath;
    // The stored bytes last read or written by this store, known to be readable.
    std::optional<QByteArray> m_knownGoodBytes;
    // The sets as the last read found them, encoded as they go to disk.
    std::optional<QByteArray> m_readBytes;
    QString m_setsFilePath;
    // Why the sets file could not be read; it is not replaced while set.
    QString m_unreadableSetsFile;
    // The recovery file holds sets of this store that the sets file lacks.
    bool m_recoveryInUse = false;
    std::optional<Problem> m_problem;
    QString m_lastProblemReason;
    QTimer m_saveTimer;
    std::optional<BackgroundWrite> m_backgroundWrite;
    QFutureWatcher<int> m_backgroundWatcher;
};
