#pragma once

#include "LoginModel.h"
#include "SetsFiles.h"

#include <platform/UserDefaults.h>

#include <platform/FileWorkers.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSemaphore>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

// The sets on disk for one LoginsStore: the JSON sets file beside the
// settings file (setsFilePath()), written under its lock, and what keeps
// stored sets from being lost. Sets on disk that another process changed
// since they were read, that cannot be decoded, or that an earlier version
// left in the settings file ("_setsKey") are copied to a backup file before
// anything replaces them. When the sets file cannot be read or written, the
// sets go to the recovery file beside it, the next read continues from
// there (unless the sets file was written after it: the newer one wins, and
// the other is kept as a backup), and problem() tells the user. Stored sets
// that cannot be decoded are not replaced until the user edits the sets. A
// share's password is never written.
//
// It writes the sets it is handed; it holds none of its own. A background
// write that another writer overtook is written again with the sets the
// owner hands in when it settles the write. Used on the GUI thread; only the
// background write's file work runs on a worker (FileWorkers, on the pool
// of Velmora's own files).
class SetsStorage : public QObject
{
    Q_OBJECT

public:
    // User-defaults key under which earlier versions kept the sets.
    static constexpr QLatin1String SetsKey{"_setsKey"};
    // Prefix of the keys under which earlier versions kept copies of sets;
    // they move to backup files.
    static constexpr QLatin1String SetsBackupKeyPrefix{"_setsKey.backup-"};

    // Something the user must know about the stored sets.
    struct Problem
    {
        enum class Kind {
            Unreadable,  // the sets file cannot be read; the sets go to keptIn
            Undecodable, // it holds no sets that can be read; a copy is at keptIn
            NotSaved,    // a save failed, or a quit came before a write could end; the sets went to keptIn
            Replaced,    // another writer's sets (another session's Editor) were replaced; they are kept at keptIn
            PasswordsRemoved, // stored names or addresses held passwords (items); the file no longer does,
                              // and the sets as they were, passwords masked, are kept at keptIn
        };
        Kind kind = Kind::NotSaved;
        QString file;      // the file concerned
        QString reason;    // what is wrong, as the system said it
        QString keptIn;    // where the sets are kept instead; empty: unchanged, nothing to keep
        QString keptError; // why they could not be kept there; empty when they are
        QStringList items; // PasswordsRemoved: the items, each named with its address, password masked
    };

    explicit SetsStorage(UserDefaults &defaults, QObject *parent = nullptr);
    ~SetsStorage() override;

    // The sets file that belongs to a settings file: velmora.conf ->
    // velmora-sets.json in the same folder.
    static QString setsFilePath(const QString &settingsFile);
    QString setsFilePath() const { return m_setsFilePath; }
    QString recoveryFilePath() const;

    // While false, nothing is written (set by the uninstall flow for good).
    bool allowSave() const { return m_allowSave; }
    // Switching it off also calls off a write in flight and waits for it.
    void setAllowSave(bool value);

    // The sets as the owner holds them now: what each write below writes.
    using Sets = QList<LoginSet>;

    struct ReadResult
    {
        QList<LoginSet> sets;
        // They should be written again (passwords to drop, sets taken from
        // the recovery file): with the next save, which a read never makes
        // itself (a login run writes nothing).
        bool saveSoon = false;
    };
    // The stored sets, migrating what earlier versions kept in the settings
    // file; none when there are none or they cannot be read (problem() says).
    ReadResult read();
    // The sets as the sets file holds them now; nothing when it cannot be
    // read or decoded.
    std::optional<QList<LoginSet>> readStoredSets() const;

    // Writes `sets` at once, under the lock. True when the sets file holds
    // them; false when saving is off or the write failed (the sets are then
    // kept in the recovery file, and problem() says why).
    bool write(const Sets &sets);
    // Writes `sets` on a worker when the file only needs new bytes; false
    // when the careful write() is needed instead. True also when there is
    // nothing to write.
    bool writeInBackground(const Sets &sets);
    bool isWritingInBackground() const { return m_backgroundWrite.has_value(); }
    // The worker's part of the background write under way (none: none is).
    // Its owner awaits it and then calls finishBackgroundWrite().
    std::optional<FileWorkers::Job<int>> backgroundJob() const;
    // Waits for a background write and deals with its outcome; `current`
    // is what the owner holds now (written again when another writer came
    // first, kept in the recovery file when the write failed). The wait
    // blocks only when the worker has not ended yet: a save or a quit that
    // must find the file written; and for 10 s at most, once for each
    // write: false when the write has not ended by then (the disk does not
    // answer), and it stays under way.
    bool finishBackgroundWrite(const Sets &current);
    // The quit must end with `sets` not written: the write under way has
    // not ended. They go to the recovery file, where the next start finds
    // them, when it can be written within a bound (the disk may be the one
    // that does not answer); problem() says what became of them.
    void keepUnwrittenForNextStart(const Sets &sets);

    // The backup file that the last read or write kept (or found) a copy of
    // stored sets in; empty when there was nothing to keep.
    QString lastBackup() const { return m_backupPath; }
    // The problem the user has not been told of yet, if any (the oldest
    // first).
    std::optional<Problem> problem() const;
    // The user has seen it. The same problem is not reported again until a
    // write succeeds.
    void acknowledgeProblem();

Q_SIGNALS:
    // A write begun by writeInBackground() has ended (written, or failed and logged).
    void writtenInBackground();
    void problemChanged();

private:
    std::optional<QList<LoginSet>> readSetsFile();
    std::optional<QList<LoginSet>> readRecoveredSets(const SetsFiles::ReadResult &file);
    void moveLegacyBackupsToFiles();
    void keepLegacySetsBesideTheFile(const SetsFiles::ReadResult &file);
    std::optional<QString> keepSetsCopy(const QVariant &stored, const QString &why, QString *error);
    bool storedSetsAreSafeToReplace(QString *error);
    bool writeSetsFile(const Sets &sets, QString *error);
    void setsReachedDisk();
    void keepInRecovery(const Sets &sets, const QString &reason);
    void reportProblem(const Problem &problem);
    bool waitForBackgroundWrite();
    bool keepCopyWithPasswordsMasked(const QByteArray &stored, QString *error);

    struct BackgroundWrite
    {
        FileWorkers::Job<int> job;
        QByteArray bytes;
        std::shared_ptr<QString> error;
        std::shared_ptr<std::atomic<bool>> cancelled;
        std::shared_ptr<QSemaphore> ended; // released once the work has returned
        bool waitedOut = false;            // a wait for it ran out of time
    };

    UserDefaults &m_defaults;
    QString m_setsFilePath;
    bool m_allowSave = true;
    bool m_saveSoon = false;
    QString m_backupPath;
    // The stored bytes last read or written here, known to be readable.
    std::optional<QByteArray> m_knownGoodBytes;
    // The sets as the last read found them, encoded as they go to disk.
    std::optional<QByteArray> m_readBytes;
    // Why the sets file could not be read; it is not replaced while set.
    QString m_unreadableSetsFile;
    // The stored sets could not be decoded; they are not replaced or removed
    // while the sets are as that read left them.
    bool m_undecodedStoredSets = false;
    // The recovery file holds sets of the store that the sets file lacks.
    bool m_recoveryInUse = false;
    QList<Problem> m_problems;
    QString m_lastProblemReason;
    // Items whose stored name or address holds a password, as the last read
    // found them; the next write removes the passwords and tells the user.
    QStringList m_storedPasswordItems;
    // The backup that the write under way keeps of another writer's sets.
    QString m_replacedBackup;
    std::optional<BackgroundWrite> m_backgroundWrite;
};
