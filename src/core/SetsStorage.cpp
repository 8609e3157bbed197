#include "SetsStorage.h"

#include "AppInfo.h"
#include "JsonCoding.h"
#include "Log.h"
#include "SetsCoding.h"
#include "VolumePasswords.h"

#include <platform/CredentialMask.h>

#include <QFile>
#include <QFileInfo>
#include <QLockFile>

namespace {

// The sets as they go to disk. A share's password stays in memory until the
// keyring has taken it; no file of ours ever holds it.
std::optional<QByteArray> encodeForDisk(const QList<LoginSet> &sets, QString *error)
{
    if (!holdsPassword(sets))
        return SetsCoding::encode(sets, error);
    QList<LoginSet> stripped;
    stripped.reserve(sets.size());
    for (const LoginSet &set : sets)
        stripped.append(withoutPasswords(set));
    return SetsCoding::encode(stripped, error);
}

// What a backup keeps of a stored value: the sets without passwords, or the
// text of a value that does not decode with every address's password masked.
QByteArray privateCopy(const QVariant &stored)
{
    if (stored.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = stored.toByteArray();
        if (const std::optional<QList<LoginSet>> sets = JsonCoding::decode<QList<LoginSet>>(bytes)) {
            if (!holdsPassword(*sets))
                return bytes;
            if (const std::optional<QByteArray> encoded = encodeForDisk(*sets, nullptr))
                return *encoded;
        }
        // Latin-1 keeps every byte of text that may not even be UTF-8.
        return CredentialMask::masked(QString::fromLatin1(bytes)).toLatin1();
    }
    const QString text = stored.typeId() == QMetaType::QStringList ? stored.toStringList().join(QStringLiteral(", "))
                                                                   : stored.toString();
    return CredentialMask::masked(text).toUtf8();
}

QString whyReplaced(const std::optional<QByteArray> &bytes)
{
    QString error = QStringLiteral("the stored value is not data");
    if (bytes && JsonCoding::decode<QList<LoginSet>>(*bytes, &error))
        return QStringLiteral("changed on disk since they were read");
    return QStringLiteral("could not be read (%1)").arg(error);
}

// Each item whose stored name or address holds a password, named with its
// address as the log shows it.
QStringList itemsHoldingPasswords(const QList<LoginSet> &sets)
{
    QStringList items;
    for (const LoginSet &set : sets) {
        for (const LoginItem &item : set.loginItems) {
            LoginSet alone;
            alone.loginItems = {item};
            if (holdsPassword({alone}))
                items.append(QStringLiteral("%1 (%2)").arg(CredentialMask::masked(item.name),
                                                          CredentialMask::masked(item.path)));
        }
    }
    return items;
}

// The sets as stored, each password replaced by a mark: the copy shows
// where a password was without holding it.
std::optional<QByteArray> withPasswordsMasked(const QByteArray &stored)
{
    std::optional<QList<LoginSet>> sets = JsonCoding::decode<QList<LoginSet>>(stored);
    if (!sets)
        return std::nullopt;
    for (LoginSet &set : *sets) {
        for (LoginItem &item : set.loginItems) {
            item.name = CredentialMask::masked(item.name);
            item.path = CredentialMask::masked(item.path);
        }
    }
    return SetsCoding::encode(*sets, nullptr);
}

enum class BackgroundOutcome { Written, ChangedOnDisk, Failed, Cancelled };

// How long the quit waits for the recovery file, which may lie on the disk
// that does not answer.
constexpr std::chrono::milliseconds kRecoveryWriteBound{3000};

// How long a save or the quit waits for a write on the worker: it waits up
// to 5 s for another writer's lock; a write not done well after that is in
// a disk that does not answer, and the window's thread goes on without it.
constexpr std::chrono::milliseconds kBackgroundWriteBound{10000};

// Off the GUI thread: replaces the file only while it still holds what this
// store last read or wrote; anything else is left to the careful path. A
// write that was called off (saving switched off) writes nothing.
BackgroundOutcome writeIfUnchanged(const QString &path, const QByteArray &expected, const QByteArray &bytes,
                                   const std::atomic<bool> &cancelled, QString *error)
{
    const std::unique_ptr<QLockFile> lock = SetsFiles::lock(path, error);
    if (!lock)
        return BackgroundOutcome::Failed;
    if (cancelled)
        return BackgroundOutcome::Cancelled;
    const SetsFiles::ReadResult current = SetsFiles::read(path);
    if (!current.bytes || *current.bytes != expected)
        return BackgroundOutcome::ChangedOnDisk;
    if (cancelled)
        return BackgroundOutcome::Cancelled;
    if (!SetsFiles::write(path, bytes, error)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, *error);
        return BackgroundOutcome::Failed;
    }
    return BackgroundOutcome::Written;
}

} // namespace

SetsStorage::SetsStorage(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_setsFilePath(setsFilePath(defaults.filePath()))
{
    // A write cut off (the process killed while the disk did not answer)
    // leaves its temporary file; nothing else would ever remove it.
    QStringList removed;
    SetsFiles::removeInterruptedWrites(m_setsFilePath, &removed);
    for (const QString &path : std::as_const(removed))
        VLOG(Info, QStringLiteral("Removed %1, left by a write of the sets that was cut off").arg(path));
}

SetsStorage::~SetsStorage()
{
    // Its owner finishes the write first. The worker holds all it uses, so
    // one whose disk does not answer may outlive this object.
    if (m_backgroundWrite && !waitForBackgroundWrite())
        VLOG(Error, QStringLiteral("The sets file %1 did not answer within %2 ms; its write is left to end on its own")
                        .arg(m_setsFilePath)
                        .arg(kBackgroundWriteBound.count()));
}

bool SetsStorage::waitForBackgroundWrite()
{
    if (!m_backgroundWrite)
        return true;
    // Bounded: the sets file's disk may be one that stopped answering. Once
    // a wait has run out, the next ones (the quit after a save) do not wait
    // again.
    const int bound = m_backgroundWrite->waitedOut ? 0 : int(kBackgroundWriteBound.count());
    if (!m_backgroundWrite->ended->tryAcquire(1, bound)) {
        m_backgroundWrite->waitedOut = true;
        return false;
    }
    // The work has returned; only its answer is still being handed over.
    m_backgroundWrite->job.future.waitForFinished();
    return true;
}

void SetsStorage::setAllowSave(bool value)
{
    m_allowSave = value;
    if (!value && m_backgroundWrite) {
        *m_backgroundWrite->cancelled = true;
        // Called off: nothing of the outcome is written again or kept.
        finishBackgroundWrite({});
    }
}

std::optional<FileWorkers::Job<int>> SetsStorage::backgroundJob() const
{
    if (!m_backgroundWrite)
        return std::nullopt;
    return m_backgroundWrite->job;
}

bool SetsStorage::writeInBackground(const Sets &sets)
{
    if (!m_allowSave)
        return true;
    QString error;
    std::optional<QByteArray> bytes = encodeForDisk(sets, &error);
    // Unchanged bytes still move from where an earlier version kept them.
    if (bytes && m_knownGoodBytes == bytes && !m_recoveryInUse && !m_defaults.contains(SetsKey))
        return true;
    // The plain case goes to a worker: a file of ours that only needs new
    // bytes. Everything else (the first write, no sets left, sets to keep a
    // copy of, sets kept in the recovery file or in the settings file) takes
    // the careful path.
    if (!bytes || !m_knownGoodBytes || sets.isEmpty() || !m_unreadableSetsFile.isEmpty() || m_recoveryInUse
        || !m_storedPasswordItems.isEmpty() || m_defaults.contains(SetsKey) || !QFileInfo::exists(m_setsFilePath))
        return false;
    VLOG(Info, QStringLiteral("Saving %1 sets").arg(sets.size()));
    BackgroundWrite started;
    started.bytes = *bytes;
    started.error = std::make_shared<QString>();
    started.cancelled = std::make_shared<std::atomic<bool>>(false);
    started.ended = std::make_shared<QSemaphore>();
    // Our own file: on the pool of our files, never behind look-ups of items
    // that a share holds.
    started.job = FileWorkers::startOnOwnFiles<int>([path = m_setsFilePath, expected = *m_knownGoodBytes,
                                                           bytes = *bytes, outcomeError = started.error,
                                                           cancelled = started.cancelled, ended = started.ended] {
        const int outcome = int(writeIfUnchanged(path, expected, bytes, *cancelled, outcomeError.get()));
        ended->release();
        return outcome;
    });
    m_backgroundWrite = std::move(started);
    return true;
}


QString SetsStorage::setsFilePath(const QString &settingsFile)
{
    const QFileInfo info(settingsFile);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("-sets.json");
}

QString SetsStorage::recoveryFilePath() const
{
    return SetsFiles::recoveryPath(m_setsFilePath);
}

SetsStorage::ReadResult SetsStorage::read()
{
    m_saveSoon = false;
    ReadResult result;
    result.sets = readSetsFile().value_or(QList<LoginSet>());
    result.saveSoon = m_saveSoon && m_allowSave;
    // What is unchanged since this read needs no recovery file when a save fails.
    m_readBytes = encodeForDisk(result.sets, nullptr);
    return result;
}

std::optional<QList<LoginSet>> SetsStorage::readSetsFile()
{
    VLOG(Info, QStringLiteral("Try reading sets"));
    m_backupPath.clear();
    m_knownGoodBytes.reset();
    m_unreadableSetsFile.clear();
    m_undecodedStoredSets = false;
    m_recoveryInUse = false;
    m_storedPasswordItems.clear();
    moveLegacyBackupsToFiles();

    // The sets file once it exists; before, the sets as earlier versions
    // stored them, in the settings file.
    const SetsFiles::ReadResult file = SetsFiles::read(m_setsFilePath);
    if (file.exists)
        keepLegacySetsBesideTheFile(file);
    if (std::optional<QList<LoginSet>> recovered = readRecoveredSets(file))
        return recovered;
    if (file.exists && !file.bytes) {
        VLOG(Error, QStringLiteral("The stored sets could not be read (%1); they will not be replaced, and the sets "
                                   "of this session are kept in %2")
                        .arg(file.error, recoveryFilePath()));
        m_unreadableSetsFile = file.error;
        reportProblem({Problem::Kind::Unreadable, m_setsFilePath, file.error, recoveryFilePath(), {}, {}});
        return std::nullopt;
    }
    std::optional<QByteArray> bytes = file.bytes;
    if (!file.exists) {
        bytes = m_defaults.dataValue(SetsKey);
        if (!bytes) {
            VLOG(Info, QStringLiteral("No sets available yet..."));
            // A value of another type (a hand-edited file, say) is not ours to drop.
            const QVariant stored = m_defaults.value(SetsKey);
            if (stored.isValid()) {
                m_undecodedStoredSets = true;
                const QString reason = QStringLiteral("the stored value is not data");
                QString keepError;
                const std::optional<QString> kept =
                    keepSetsCopy(stored, QStringLiteral("could not be read (%1)").arg(reason), &keepError);
                reportProblem({Problem::Kind::Undecodable, m_defaults.filePath(), reason, kept.value_or(QString()),
                               keepError, {}});
            }
            return std::nullopt;
        }
    }

    QString error;
    std::optional<QList<LoginSet>> sets = JsonCoding::decode<QList<LoginSet>>(*bytes, &error);
    if (!sets) {
        VLOG(Error, error);
        m_undecodedStoredSets = true;
        // Keep the bytes before any later save can replace them: one bad item
        // must not cost the user every set.
        QString keepError;
        const std::optional<QString> kept =
            keepSetsCopy(*bytes, QStringLiteral("could not be read (%1)").arg(error), &keepError);
        reportProblem({Problem::Kind::Undecodable, file.exists ? m_setsFilePath : m_defaults.filePath(), error,
                       kept.value_or(QString()), keepError, {}});
        return std::nullopt;
    }
    m_knownGoodBytes = *bytes;
    VLOG(Info, QStringLiteral("Read in existing sets"));
    m_storedPasswordItems.clear();
    if (holdsPassword(*sets) && m_allowSave) {
        // Written by an earlier version or by hand: the next save writes the
        // file without them (never a login run: it writes nothing), keeps a
        // copy, and tells the user; the keyring is asked to take a share's
        // password from memory meanwhile.
        m_storedPasswordItems = itemsHoldingPasswords(*sets);
        VLOG(Info, QStringLiteral("The stored sets hold passwords in addresses or names (%1); the next save writes them "
                                  "without them")
                       .arg(m_storedPasswordItems.join(QStringLiteral(", "))));
        m_saveSoon = true;
    }
    return sets;
}

// Sets that a session could not write to the sets file are the newest the
// user has seen: they are used, and go to the sets file at the next save.
std::optional<QList<LoginSet>> SetsStorage::readRecoveredSets(const SetsFiles::ReadResult &file)
{
    const QString path = recoveryFilePath();
    const SetsFiles::ReadResult recovery = SetsFiles::read(path);
    if (!recovery.exists)
        return std::nullopt;
    QString error = recovery.error;
    const std::optional<QList<LoginSet>> sets =
        recovery.bytes ? JsonCoding::decode<QList<LoginSet>>(*recovery.bytes, &error) : std::nullopt;
    if (!sets) {
        VLOG(Error, QStringLiteral("The sets kept in %1 could not be read (%2); the file is left as it is").arg(path, error));
        return std::nullopt;
    }
    // The newer of the two wins: a backup the user copied over the sets file
    // after the failed save is what they want now.
    if (file.bytes && *file.bytes != *recovery.bytes && file.modified.isValid() && recovery.modified.isValid()
        && file.modified > recovery.modified && JsonCoding::decode<QList<LoginSet>>(*file.bytes)) {
        VLOG(Info, QStringLiteral("%1 was written after the sets kept in %2; the sets of %1 are used")
                       .arg(m_setsFilePath, path));
        if (m_allowSave
            && keepSetsCopy(*recovery.bytes, QStringLiteral("kept in %1 are older than %2").arg(path, m_setsFilePath),
                            nullptr)) {
            if (!QFile::remove(path))
                VLOG(Error, QStringLiteral("%1 could not be removed; it is kept as it is").arg(path));
        }
        return std::nullopt;
    }
    m_recoveryInUse = true;
    if (file.exists && !file.bytes) {
        VLOG(Error, QStringLiteral("The stored sets could not be read (%1); the sets kept in %2 are used, and the "
                                   "changes of this session are kept there")
                        .arg(file.error, path));
        m_unreadableSetsFile = file.error;
        reportProblem({Problem::Kind::Unreadable, m_setsFilePath, file.error, path, {}, {}});
    } else {
        VLOG(Info, QStringLiteral("Using the sets kept in %1, which could not be written to %2 before (%2 was not "
                                  "written after them, or holds no sets that can be read)")
                       .arg(path, m_setsFilePath));
        // What the sets file holds is older; it is replaced once a copy exists.
        if (file.bytes && (*file.bytes == *recovery.bytes
                           || keepSetsCopy(*file.bytes, QStringLiteral("are older than those kept in %1").arg(path), nullptr)))
            m_knownGoodBytes = *file.bytes;
        m_saveSoon = true;
    }
    return sets;
}

// Backups that earlier versions kept under keys of the settings file move
// to backup files without their passwords.
void SetsStorage::moveLegacyBackupsToFiles()
{
    if (!m_allowSave)
        return;
    QStringList keys;
    const QStringList all = m_defaults.keys();
    for (const QString &key : all) {
        if (key.startsWith(SetsBackupKeyPrefix))
            keys.append(key);
    }
    if (keys.isEmpty())
        return;
    keys.sort(); // oldest first: the newest are kept when there are too many
    int moved = 0;
    for (const QString &key : std::as_const(keys)) {
        QString error;
        if (!SetsFiles::keepBackup(m_setsFilePath, privateCopy(m_defaults.value(key)), &error)) {
            VLOG(Error, QStringLiteral("The copy of sets under the key %1 could not move to a file (%2); it stays in the "
                                       "settings file")
                            .arg(key, error));
            continue;
        }
        m_defaults.remove(key);
        ++moved;
    }
    if (moved == 0)
        return;
    if (!m_defaults.sync())
        VLOG(Error, QStringLiteral("Could not write the settings file %1").arg(m_defaults.filePath()));
    VLOG(Info, QStringLiteral("Moved %1 copies of sets from the settings file to backup files beside %2 (the newest %3 are kept)")
                   .arg(moved)
                   .arg(m_setsFilePath)
                   .arg(SetsFiles::kMaxBackups));
}

// Sets under the settings file's key beside an existing sets file (an older
// version wrote them after the move) are kept as a backup, then removed.
void SetsStorage::keepLegacySetsBesideTheFile(const SetsFiles::ReadResult &file)
{
    const QVariant legacy = m_defaults.value(SetsKey);
    if (!legacy.isValid() || !m_allowSave)
        return;
    const std::optional<QByteArray> bytes = m_defaults.dataValue(SetsKey);
    const bool sameAsFile = bytes && file.bytes && *bytes == *file.bytes;
    if (!sameAsFile
        && !keepSetsCopy(legacy,
                         QStringLiteral("in the settings file %1 were left there by an earlier version beside %2")
                             .arg(m_defaults.filePath(), m_setsFilePath),
                         nullptr))
        return; // they stay where they are until a copy exists
    m_defaults.remove(SetsKey);
    if (!m_defaults.sync())
        VLOG(Error, QStringLiteral("Could not write the settings file %1").arg(m_defaults.filePath()));
}


bool SetsStorage::finishBackgroundWrite(const Sets &current)
{
    if (!m_backgroundWrite)
        return true;
    if (!waitForBackgroundWrite()) {
        VLOG(Error, QStringLiteral("The sets file %1 did not answer within %2 ms; the write goes on without waiting")
                        .arg(m_setsFilePath)
                        .arg(kBackgroundWriteBound.count()));
        return false;
    }
    BackgroundWrite finished = std::move(*m_backgroundWrite);
    m_backgroundWrite.reset();
    switch (BackgroundOutcome(finished.job.future.result())) {
    case BackgroundOutcome::Written:
        m_knownGoodBytes = finished.bytes;
        setsReachedDisk();
        break;
    case BackgroundOutcome::ChangedOnDisk:
        // Another writer came first: the careful path keeps a copy of theirs.
        // Once saving is off (uninstall), the file is not written again.
        if (m_allowSave)
            write(current);
        break;
    case BackgroundOutcome::Failed:
        if (m_allowSave)
            keepInRecovery(current, *finished.error);
        break;
    case BackgroundOutcome::Cancelled:
        break;
    }
    Q_EMIT writtenInBackground();
    return true;
}

void SetsStorage::keepUnwrittenForNextStart(const Sets &sets)
{
    if (!m_allowSave)
        return;
    const QString reason = QStringLiteral("the disk did not end the write under way within %1 s, and %2 had to quit")
                               .arg(kBackgroundWriteBound.count() / 1000)
                               .arg(AppInfo::appName());
    QString error;
    const std::optional<QByteArray> bytes = encodeForDisk(sets, &error);
    if (!bytes) {
        VLOG(Error, QStringLiteral("Sets not saved: %1; they could not be encoded: %2").arg(reason, error));
        reportProblem({Problem::Kind::NotSaved, m_setsFilePath, reason, {}, error, {}});
        return;
    }
    // On a worker: the recovery file lies beside the sets file, maybe on the
    // disk that does not answer.
    struct Outcome
    {
        QSemaphore ended;
        bool written = false;
        QString error;
    };
    auto outcome = std::make_shared<Outcome>();
    FileWorkers::startOnOwnFiles<int>([outcome, path = recoveryFilePath(), setsFile = m_setsFilePath, bytes = *bytes,
                                       replacing = !m_recoveryInUse] {
        // Sets another session left there are kept first, as after any failed save.
        if (replacing) {
            const SetsFiles::ReadResult earlier = SetsFiles::read(path);
            QString ignored;
            if (earlier.bytes && *earlier.bytes != bytes)
                SetsFiles::keepBackup(setsFile, *earlier.bytes, &ignored);
        }
        outcome->written = SetsFiles::write(path, bytes, &outcome->error);
        outcome->ended.release();
        return 0;
    });
    const QString path = recoveryFilePath();
    if (!outcome->ended.tryAcquire(1, int(kRecoveryWriteBound.count()))) {
        const QString why = QStringLiteral("the disk did not answer within %1 s").arg(kRecoveryWriteBound.count() / 1000);
        VLOG(Error, QStringLiteral("Sets not saved: %1; they could not be kept in %2 either: %3").arg(reason, path, why));
        reportProblem({Problem::Kind::NotSaved, m_setsFilePath, reason, path, why, {}});
        return;
    }
    if (!outcome->written) {
        VLOG(Error, QStringLiteral("Sets not saved: %1; they could not be kept in %2 either: %3")
                        .arg(reason, path, outcome->error));
        reportProblem({Problem::Kind::NotSaved, m_setsFilePath, reason, path, outcome->error, {}});
        return;
    }
    m_recoveryInUse = true;
    VLOG(Error, QStringLiteral("Sets not saved: %1; they are kept in %2, where the next start takes them from")
                    .arg(reason, path));
    reportProblem({Problem::Kind::NotSaved, m_setsFilePath, reason, path, {}, {}});
}

bool SetsStorage::write(const Sets &sets)
{
    if (!m_allowSave)
        return false;
    // Never a second writer beside a write that has not ended: its rename
    // could come after this one and put older sets in place.
    if (m_backgroundWrite && !finishBackgroundWrite(sets))
        return false;
    QString error;
    m_replacedBackup.clear();
    if (!writeSetsFile(sets, &error)) {
        keepInRecovery(sets, error);
        return false;
    }
    setsReachedDisk();
    if (!m_replacedBackup.isEmpty()) {
        reportProblem({Problem::Kind::Replaced, m_setsFilePath, QStringLiteral("changed on disk by another writer"),
                       m_replacedBackup, {}, {}});
    }
    return true;
}

// Writes the sets file under its lock. False with the true reason.
bool SetsStorage::writeSetsFile(const Sets &sets, QString *error)
{
    // Stored sets that could not be decoded stay as they are until the user
    // edits the sets: a copy among the backups may be pruned long before
    // the user looks for it.
    if (m_undecodedStoredSets && m_readBytes && encodeForDisk(sets, nullptr) == m_readBytes) {
        VLOG(Info, QStringLiteral("The sets are unchanged; the stored sets that could not be read are left as they are"));
        return true;
    }
    VLOG(Info, QStringLiteral("Saving %1 sets").arg(sets.size()));
    const std::unique_ptr<QLockFile> lock = SetsFiles::lock(m_setsFilePath, error);
    if (!lock)
        return false;
    if (!storedSetsAreSafeToReplace(error))
        return false;
    QString passwordsCopy;
    if (!m_storedPasswordItems.isEmpty()) {
        const SetsFiles::ReadResult stored = SetsFiles::read(m_setsFilePath);
        if (stored.bytes && m_knownGoodBytes == stored.bytes) {
            if (!keepCopyWithPasswordsMasked(*stored.bytes, error))
                return false;
            passwordsCopy = m_backupPath;
        }
    }

    if (sets.isEmpty()) {
        QFile file(m_setsFilePath);
        if (file.exists() && !file.remove()) {
            *error = QStringLiteral("cannot delete %1: %2").arg(m_setsFilePath, file.errorString());
            return false;
        }
        m_defaults.remove(SetsKey);
        m_knownGoodBytes.reset();
        m_undecodedStoredSets = false;
        return true;
    }
    const std::optional<QByteArray> bytes = encodeForDisk(sets, error);
    if (!bytes)
        return false;
    // The Editor saves on every switch of sets, mostly without an edit; the
    // same bytes need no rewrite.
    const bool legacyStored = m_defaults.contains(SetsKey);
    if (m_knownGoodBytes == bytes && !legacyStored && SetsFiles::read(m_setsFilePath).bytes == bytes)
        return true;
    if (!SetsFiles::write(m_setsFilePath, *bytes, error)) {
        *error = QStringLiteral("cannot write %1: %2").arg(m_setsFilePath, *error);
        return false;
    }
    m_knownGoodBytes = *bytes;
    m_unreadableSetsFile.clear();
    m_undecodedStoredSets = false;
    // The sets have moved to their own file; the settings file keeps the rest.
    if (legacyStored)
        m_defaults.remove(SetsKey);
    if (!m_storedPasswordItems.isEmpty()) {
        Problem told{Problem::Kind::PasswordsRemoved, m_setsFilePath, QStringLiteral("passwords removed"), passwordsCopy, {}, {}};
        told.items = m_storedPasswordItems;
        m_storedPasswordItems.clear();
        VLOG(Info, QStringLiteral("%1 is written without the passwords of %2; the sets as they were, passwords masked, "
                                  "are kept at %3")
                       .arg(m_setsFilePath, told.items.join(QStringLiteral(", ")), passwordsCopy));
        reportProblem(told);
    }
    return true;
}

// A copy of the stored sets with every password masked, as a backup, before
// a write takes the passwords out.
bool SetsStorage::keepCopyWithPasswordsMasked(const QByteArray &stored, QString *error)
{
    const std::optional<QByteArray> masked = withPasswordsMasked(stored);
    QString failure = QStringLiteral("the stored sets could not be read again");
    const std::optional<QString> path =
        masked ? SetsFiles::keepBackup(m_setsFilePath, *masked, &failure) : std::optional<QString>();
    if (!path) {
        *error = QStringLiteral("the stored sets hold passwords, and no copy of them could be kept: %1").arg(failure);
        VLOG(Error, *error);
        return false;
    }
    m_backupPath = *path;
    return true;
}

void SetsStorage::setsReachedDisk()
{
    m_lastProblemReason.clear();
    if (!m_recoveryInUse)
        return;
    m_recoveryInUse = false;
    QFile recovery(recoveryFilePath());
    if (recovery.exists() && !recovery.remove()) {
        VLOG(Error, QStringLiteral("The sets are saved in %1, but %2 could not be removed: %3")
                        .arg(m_setsFilePath, recovery.fileName(), recovery.errorString()));
        return;
    }
    VLOG(Info, QStringLiteral("The sets kept in %1 are saved in %2 now").arg(recovery.fileName(), m_setsFilePath));
}

// A save that failed keeps the sets of this session in the recovery file,
// so that neither the failure nor quitting loses them, and tells the user.
void SetsStorage::keepInRecovery(const Sets &sets, const QString &reason)
{
    const QString path = recoveryFilePath();
    QString error;
    const std::optional<QByteArray> bytes = encodeForDisk(sets, &error);
    if (!m_recoveryInUse && bytes && bytes == m_readBytes) {
        // Nothing to keep: a recovery file of unchanged sets would only hide
        // the sets file once it can be read again.
        VLOG(Error, QStringLiteral("Sets not saved: %1; they are unchanged since they were read").arg(reason));
        reportProblem({Problem::Kind::NotSaved, m_setsFilePath, reason, {}, {}, {}});
        return;
    }
    // Sets another session left there and this one did not take up are
    // kept first.
    if (!m_recoveryInUse) {
        const SetsFiles::ReadResult earlier = SetsFiles::read(path);
        if (earlier.bytes)
            keepSetsCopy(*earlier.bytes, QStringLiteral("kept in %1 by an earlier session are replaced").arg(path), nullptr);
    }
    const bool kept = bytes && SetsFiles::write(path, *bytes, &error);
    if (kept) {
        m_recoveryInUse = true;
        VLOG(Error, QStringLiteral("Sets not saved: %1; they are kept in %2 until the sets file can be written").arg(reason, path));
    } else {
        VLOG(Error, QStringLiteral("Sets not saved: %1; they could not be kept in %2 either: %3").arg(reason, path, error));
    }
    reportProblem({Problem::Kind::NotSaved, m_setsFilePath, reason, path, kept ? QString() : error, {}});
}

void SetsStorage::reportProblem(const Problem &problem)
{
    // Told once, not at every save that fails the same way.
    const QString key = problem.reason + problem.keptIn;
    if (key == m_lastProblemReason)
        return;
    m_lastProblemReason = key;
    // Each is told; one the user has not seen yet of the same kind and file
    // gives way to the newer.
    m_problems.removeIf([&problem](const Problem &other) {
        return other.kind == problem.kind && other.file == problem.file && other.kind != Problem::Kind::Replaced;
    });
    m_problems.append(problem);
    Q_EMIT problemChanged();
}

std::optional<SetsStorage::Problem> SetsStorage::problem() const
{
    if (m_problems.isEmpty())
        return std::nullopt;
    return m_problems.first();
}

void SetsStorage::acknowledgeProblem()
{
    if (!m_problems.isEmpty())
        m_problems.removeFirst();
}

std::optional<QList<LoginSet>> SetsStorage::readStoredSets() const
{
    const SetsFiles::ReadResult file = SetsFiles::read(m_setsFilePath);
    if (!file.bytes)
        return std::nullopt;
    return JsonCoding::decode<QList<LoginSet>>(*file.bytes);
}

// Keeps a copy of a stored value of the sets, without passwords, as a
// backup file beside the sets file. Its path, or nothing with the reason.
std::optional<QString> SetsStorage::keepSetsCopy(const QVariant &stored, const QString &why, QString *error)
{
    QString failure = QStringLiteral("saving is off");
    bool existed = false;
    const std::optional<QString> path =
        m_allowSave ? SetsFiles::keepBackup(m_setsFilePath, privateCopy(stored), &failure, &existed) : std::nullopt;
    if (!path) {
        VLOG(Error, QStringLiteral("The stored sets %1 and could not be copied to a backup (%2); they will not be replaced")
                        .arg(why, failure));
        if (error)
            *error = QStringLiteral("the stored sets %1, and no copy of them could be kept: %2").arg(why, failure);
        return std::nullopt;
    }
    m_backupPath = *path;
    if (!existed) {
        VLOG(Error, QStringLiteral("The stored sets %1; a copy of them is kept at %2 (to use it, quit Velmora and copy "
                                   "it over %3)")
                        .arg(why, *path, m_setsFilePath));
    }
    return path;
}

// Whether the stored sets may be overwritten or removed: there are none, they
// are what this store last read or wrote, or a copy of them now exists.
bool SetsStorage::storedSetsAreSafeToReplace(QString *error)
{
    const SetsFiles::ReadResult file = SetsFiles::read(m_setsFilePath);
    if (file.exists && !file.bytes) {
        *error = file.error;
        return false;
    }
    const auto known = [this](const std::optional<QByteArray> &bytes) {
        return bytes && m_knownGoodBytes && *bytes == *m_knownGoodBytes;
    };
    if (file.bytes && !known(file.bytes)) {
        const std::optional<QString> kept = keepSetsCopy(*file.bytes, whyReplaced(file.bytes), error);
        if (!kept)
            return false;
        // Another session's Editor saved them: the user learns where they went.
        if (JsonCoding::decode<QList<LoginSet>>(*file.bytes))
            m_replacedBackup = *kept;
    }
    // The settings file's sets go once the sets file is written.
    const QVariant legacy = m_defaults.value(SetsKey);
    if (legacy.isValid()) {
        const std::optional<QByteArray> bytes = m_defaults.dataValue(SetsKey);
        const QString why = file.exists ? QStringLiteral("in the settings file %1 were left there by an earlier version "
                                                         "beside %2")
                                              .arg(m_defaults.filePath(), m_setsFilePath)
                                        : whyReplaced(bytes);
        if (!known(bytes) && !keepSetsCopy(legacy, why, error))
            return false;
    }
    return true;
}

