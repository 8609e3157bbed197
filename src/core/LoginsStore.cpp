#include "LoginsStore.h"

#include "DefaultsCoding.h"
#include "JsonCoding.h"
#include "LockText.h"
#include "Log.h"
#include "SetsCoding.h"
#include "VolumePasswords.h"

#include <platform/CredentialMask.h>
#include <platform/SmbAddress.h>

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

// Text equality as users see it: canonically equivalent forms are equal.
bool sameText(const QString &a, const QString &b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

} // namespace

LoginsStore::LoginsStore(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_setsFilePath(setsFilePath(defaults.filePath()))
{
    VLOG(Info, QStringLiteral("Initializing LoginsStore"));
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kSaveDelay);
    connect(&m_saveTimer, &QTimer::timeout, this, &LoginsStore::saveInBackground);
    connect(&m_backgroundWatcher, &QFutureWatcher<int>::finished, this, &LoginsStore::finishBackgroundWrite);
    reload();
}

LoginsStore::~LoginsStore()
{
    // A save still due is made now: edits are never lost to a timer.
    if (m_saveTimer.isActive())
        save();
    else
        finishBackgroundWrite();
}

// --- published state ---------------------------------------------------------

void LoginsStore::setLoginSets(const QList<LoginSet> &sets)
{
    m_loginSets = sets;
    Q_EMIT loginSetsChanged();
}

void LoginsStore::setSelectedIndex(int index)
{
    m_selectedIndex = index;
    Q_EMIT selectedIndexChanged();
}

void LoginsStore::setSelectedSet(const std::optional<LoginSet> &set)
{
    m_selectedSet = set;
    Q_EMIT selectedSetChanged();
    if (!set) {
        setSelectedIndex(-1);
        VLOG(Info, QStringLiteral("No set selected"));
        return;
    }
    if (const std::optional<int> index = indexOfSet(set->id))
        setSelectedIndex(*index);
}

void LoginsStore::setUsesNetworkLock(bool value)
{
    m_usesNetworkLock = value;
    Q_EMIT usesNetworkLockChanged();
}

void LoginsStore::setRequestedNavigationIndex(int index)
{
    m_requestedNavigationIndex = index;
    Q_EMIT requestedNavigationIndexChanged();
}

void LoginsStore::setCancelProcess(bool value)
{
    m_cancelProcess = value;
    Q_EMIT cancelProcessChanged();
}

QString LoginsStore::selectedSetName() const
{
    if (m_selectedIndex >= 0 && m_selectedIndex < m_loginSets.size())
        return m_loginSets.at(m_selectedIndex).name;
    return {};
}

bool LoginsStore::isSelectedSetEmpty() const
{
    if (m_selectedIndex >= 0 && m_selectedIndex < m_loginSets.size())
        return m_loginSets.at(m_selectedIndex).loginItems.isEmpty();
    return true;
}

QString LoginsStore::exportToLoginItemsMessage() const
{
    if (m_selectedIndex >= 0 && m_selectedIndex < m_loginSets.size()) {
        return QStringLiteral("You are going to put all items from set ") + m_loginSets.at(m_selectedIndex).name
            + QStringLiteral(" into System Login Items");
    }
    return QStringLiteral("Please create a set first.");
}

// --- loading and saving ------------------------------------------------------

namespace {

bool holdsVolumePassword(const QList<LoginSet> &sets)
{
    for (const LoginSet &set : sets) {
        for (const LoginItem &item : set.loginItems) {
            if (item.kind == LoginItemKind::Volume && !SmbAddress::password(item.path).isEmpty())
                return true;
        }
    }
    return false;
}

// The sets as they go to disk. A share's password stays in memory until the
// keyring has taken it; no file of ours ever holds it.
std::optional<QByteArray> encodeForDisk(const QList<LoginSet> &sets, QString *error)
{
    if (!holdsVolumePassword(sets))
        return SetsCoding::encode(sets, error);
    QList<LoginSet> stripped;
    stripped.reserve(sets.size());
    for (const LoginSet &set : sets)
        stripped.append(withoutVolumePasswords(set));
    return SetsCoding::encode(stripped, error);
}

// What a backup keeps of a stored value: the sets without passwords, or the
// text of a value that does not decode with every address's password masked.
QByteArray privateCopy(const QVariant &stored)
{
    if (stored.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = stored.toByteArray();
        if (const std::optional<QList<LoginSet>> sets = JsonCoding::decode<QList<LoginSet>>(bytes)) {
            if (!holdsVolumePassword(*sets))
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

enum class BackgroundOutcome { Written, ChangedOnDisk, Failed, Cancelled };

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

void LoginsStore::setAllowSave(bool value)
{
    m_allowSave = value;
    if (!value) {
        m_saveTimer.stop();
        if (m_backgroundWrite)
            *m_backgroundWrite->cancelled = true;
        finishBackgroundWrite();
    }
}

void LoginsStore::reload()
{
    // What was edited and is due to be saved is saved first: a reload reads
    // the disk, and must find the edits there.
    if (m_saveTimer.isActive())
        save();
    else
        finishBackgroundWrite();
    readSets();
    readCurrentSet();
    if (!m_selectedSet) {
        setCancelProcess(true);
        return;
    }
    setCancelProcess(false);
    updateLockMode();
}

QString LoginsStore::setsFilePath(const QString &settingsFile)
{
    const QFileInfo info(settingsFile);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("-sets.json");
}

QString LoginsStore::recoveryFilePath() const
{
    return SetsFiles::recoveryPath(m_setsFilePath);
}

void LoginsStore::readSets()
{
    loadSets();
    // What is unchanged since this read needs no recovery file when a save fails.
    m_readBytes = encodeForDisk(m_loginSets, nullptr);
}

void LoginsStore::loadSets()
{
    VLOG(Info, QStringLiteral("Try reading sets"));
    m_backupPath.clear();
    m_knownGoodBytes.reset();
    m_unreadableSetsFile.clear();
    m_recoveryInUse = false;
    moveLegacyBackupsToFiles();

    // The sets file once it exists; before, the sets as earlier versions
    // stored them, in the settings file.
    const SetsFiles::ReadResult file = SetsFiles::read(m_setsFilePath);
    if (file.exists)
        keepLegacySetsBesideTheFile(file);
    if (readRecoveredSets(file))
        return;
    if (file.exists && !file.bytes) {
        VLOG(Error, QStringLiteral("The stored sets could not be read (%1); they will not be replaced, and the sets "
                                   "of this session are kept in %2")
                        .arg(file.error, recoveryFilePath()));
        m_unreadableSetsFile = file.error;
        reportProblem({Problem::Kind::Unreadable, m_setsFilePath, file.error, recoveryFilePath(), {}});
        setLoginSets({});
        return;
    }
    std::optional<QByteArray> bytes = file.bytes;
    if (!file.exists) {
        bytes = m_defaults.dataValue(SetsKey);
        if (!bytes) {
            VLOG(Info, QStringLiteral("No sets available yet..."));
            // A value of another type (a hand-edited file, say) is not ours to drop.
            const QVariant stored = m_defaults.value(SetsKey);
            if (stored.isValid()) {
                const QString reason = QStringLiteral("the stored value is not data");
                QString keepError;
                const std::optional<QString> kept =
                    keepSetsCopy(stored, QStringLiteral("could not be read (%1)").arg(reason), &keepError);
                reportProblem({Problem::Kind::Undecodable, m_defaults.filePath(), reason, kept.value_or(QString()),
                               keepError});
            }
            setLoginSets({});
            return;
        }
    }

    QString error;
    std::optional<QList<LoginSet>> sets = JsonCoding::decode<QList<LoginSet>>(*bytes, &error);
    if (!sets) {
        VLOG(Error, error);
        // Keep the bytes before any later save can replace them: one bad item
        // must not cost the user every set.
        QString keepError;
        const std::optional<QString> kept =
            keepSetsCopy(*bytes, QStringLiteral("could not be read (%1)").arg(error), &keepError);
        reportProblem({Problem::Kind::Undecodable, file.exists ? m_setsFilePath : m_defaults.filePath(), error,
                       kept.value_or(QString()), keepError});
        setLoginSets({});
        return;
    }
    m_knownGoodBytes = *bytes;
    setLoginSets(*sets);
    VLOG(Info, QStringLiteral("Read in existing sets"));
    if (holdsVolumePassword(*sets) && m_allowSave) {
        // Written by an earlier version: the file is rewritten without them,
        // while the keyring is asked to take them from memory.
        VLOG(Info, QStringLiteral("The stored sets hold passwords of volumes; they are written again without them"));
        scheduleSave();
    }
}

// Sets that a session could not write to the sets file are the newest the
// user has seen: they are used, and go to the sets file at the next save.
bool LoginsStore::readRecoveredSets(const SetsFiles::ReadResult &file)
{
    const QString path = recoveryFilePath();
    const SetsFiles::ReadResult recovery = SetsFiles::read(path);
    if (!recovery.exists)
        return false;
    QString error = recovery.error;
    const std::optional<QList<LoginSet>> sets =
        recovery.bytes ? JsonCoding::decode<QList<LoginSet>>(*recovery.bytes, &error) : std::nullopt;
    if (!sets) {
        VLOG(Error, QStringLiteral("The sets kept in %1 could not be read (%2); the file is left as it is").arg(path, error));
        return false;
    }
    m_recoveryInUse = true;
    if (file.exists && !file.bytes) {
        VLOG(Error, QStringLiteral("The stored sets could not be read (%1); the sets kept in %2 are used, and the "
                                   "changes of this session are kept there")
                        .arg(file.error, path));
        m_unreadableSetsFile = file.error;
        reportProblem({Problem::Kind::Unreadable, m_setsFilePath, file.error, path, {}});
    } else {
        VLOG(Info, QStringLiteral("Using the sets kept in %1, which could not be written to %2 before").arg(path, m_setsFilePath));
        // What the sets file holds is older; it is replaced once a copy exists.
        if (file.bytes && (*file.bytes == *recovery.bytes
                           || keepSetsCopy(*file.bytes, QStringLiteral("are older than those kept in %1").arg(path), nullptr)))
            m_knownGoodBytes = *file.bytes;
        if (m_allowSave)
            scheduleSave();
    }
    setLoginSets(*sets);
    return true;
}

// Backups that earlier versions kept under keys of the settings file move
// to backup files without their passwords.
void LoginsStore::moveLegacyBackupsToFiles()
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
void LoginsStore::keepLegacySetsBesideTheFile(const SetsFiles::ReadResult &file)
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

void LoginsStore::readCurrentSet()
{
    qint64 n = m_defaults.integerValue(SelectedSetIndexKey, 0);
    if (n > m_loginSets.size())
        n = m_loginSets.size();

    if (n >= 1) {
        setSelectedSet(m_loginSets.at(n - 1));
        if (m_defaults.dataValue(LegacySelectedSetKey))
            m_defaults.remove(LegacySelectedSetKey);
        return;
    }

    const std::optional<QByteArray> legacy = m_defaults.dataValue(LegacySelectedSetKey);
    if (!legacy)
        return;
    QString error;
    const std::optional<LoginSet> set = JsonCoding::decode<LoginSet>(*legacy, &error);
    if (!set) {
        VLOG(Error, error);
        return;
    }
    setSelectedSet(*set);
}

bool LoginsStore::save()
{
    if (!m_allowSave)
        return false;
    m_saveTimer.stop();
    finishBackgroundWrite();
    const bool written = writeSets();
    storeSelectedIndex();
    if (!m_defaults.sync())
        VLOG(Error, QStringLiteral("Could not write the settings file %1").arg(m_defaults.filePath()));
    return written;
}

void LoginsStore::storeSelectedIndex()
{
    if (m_selectedIndex != -1 && m_defaults.integerValue(SelectedSetIndexKey, 0) != qint64(m_selectedIndex) + 1)
        m_defaults.setValue(SelectedSetIndexKey, qint64(m_selectedIndex) + 1);
    // The selection as earlier versions stored it, a whole set, holds no password either.
    const std::optional<QByteArray> legacy = m_defaults.dataValue(LegacySelectedSetKey);
    if (!legacy)
        return;
    if (m_selectedIndex != -1) {
        m_defaults.remove(LegacySelectedSetKey);
        return;
    }
    const std::optional<LoginSet> set = JsonCoding::decode<LoginSet>(*legacy);
    if (set && holdsVolumePassword({*set})) {
        if (const std::optional<QByteArray> stripped = JsonCoding::encode(withoutVolumePasswords(*set)))
            m_defaults.setValue(LegacySelectedSetKey, *stripped);
    }
}

void LoginsStore::scheduleSave()
{
    if (!m_allowSave)
        return;
    m_saveTimer.start();
}

bool LoginsStore::hasPendingSave() const
{
    return m_saveTimer.isActive() || m_backgroundWrite.has_value();
}

void LoginsStore::saveInBackground()
{
    m_saveTimer.stop();
    if (!m_allowSave)
        return;
    if (m_backgroundWrite) {
        m_saveTimer.start(); // once the write in flight has ended
        return;
    }
    storeSelectedIndex();
    QString error;
    std::optional<QByteArray> bytes = encodeForDisk(m_loginSets, &error);
    if (bytes && m_knownGoodBytes == bytes && !m_recoveryInUse)
        return;
    // The plain case goes to a worker: a file of ours that only needs new
    // bytes. Everything else (the first write, no sets left, sets to keep a
    // copy of, sets kept in the recovery file) takes the careful path here.
    if (!bytes || !m_knownGoodBytes || m_loginSets.isEmpty() || !m_unreadableSetsFile.isEmpty() || m_recoveryInUse
        || !QFileInfo::exists(m_setsFilePath)) {
        save();
        return;
    }
    VLOG(Info, QStringLiteral("Saving %1 sets").arg(m_loginSets.size()));
    BackgroundWrite write;
    write.bytes = *bytes;
    write.error = std::make_shared<QString>();
    write.cancelled = std::make_shared<std::atomic<bool>>(false);
    write.future = QtConcurrent::run([path = m_setsFilePath, expected = *m_knownGoodBytes, bytes = *bytes,
                                      outcomeError = write.error, cancelled = write.cancelled] {
        return int(writeIfUnchanged(path, expected, bytes, *cancelled, outcomeError.get()));
    });
    m_backgroundWrite = std::move(write);
    m_backgroundWatcher.setFuture(m_backgroundWrite->future);
}

void LoginsStore::finishBackgroundWrite()
{
    if (!m_backgroundWrite)
        return;
    BackgroundWrite write = std::move(*m_backgroundWrite);
    m_backgroundWrite.reset();
    write.future.waitForFinished();
    switch (BackgroundOutcome(write.future.result())) {
    case BackgroundOutcome::Written:
        m_knownGoodBytes = write.bytes;
        setsReachedDisk();
        break;
    case BackgroundOutcome::ChangedOnDisk:
        // Another writer came first: the careful path keeps a copy of theirs.
        // Once saving is off (uninstall), the file is not written again.
        if (m_allowSave)
            writeSets();
        break;
    case BackgroundOutcome::Failed:
        if (m_allowSave)
            keepInRecovery(*write.error);
        break;
    case BackgroundOutcome::Cancelled:
        break;
    }
    Q_EMIT savedInBackground();
}

bool LoginsStore::writeSets()
{
    if (!m_allowSave)
        return false;
    QString error;
    if (!writeSetsFile(&error)) {
        keepInRecovery(error);
        return false;
    }
    setsReachedDisk();
    return true;
}

// Writes the sets file under its lock. False with the true reason.
bool LoginsStore::writeSetsFile(QString *error)
{
    VLOG(Info, QStringLiteral("Saving %1 sets").arg(m_loginSets.size()));
    const std::unique_ptr<QLockFile> lock = SetsFiles::lock(m_setsFilePath, error);
    if (!lock)
        return false;
    if (!storedSetsAreSafeToReplace(error))
        return false;

    if (m_loginSets.isEmpty()) {
        QFile file(m_setsFilePath);
        if (file.exists() && !file.remove()) {
            *error = QStringLiteral("cannot delete %1: %2").arg(m_setsFilePath, file.errorString());
            return false;
        }
        m_defaults.remove(SetsKey);
        m_knownGoodBytes.reset();
        return true;
    }
    const std::optional<QByteArray> bytes = encodeForDisk(m_loginSets, error);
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
    // The sets have moved to their own file; the settings file keeps the rest.
    if (legacyStored)
        m_defaults.remove(SetsKey);
    return true;
}

void LoginsStore::setsReachedDisk()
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
void LoginsStore::keepInRecovery(const QString &reason)
{
    const QString path = recoveryFilePath();
    QString error;
    const std::optional<QByteArray> bytes = encodeForDisk(m_loginSets, &error);
    if (!m_recoveryInUse && bytes && bytes == m_readBytes) {
        // Nothing to keep: a recovery file of unchanged sets would only hide
        // the sets file once it can be read again.
        VLOG(Error, QStringLiteral("Sets not saved: %1; they are unchanged since they were read").arg(reason));
        reportProblem({Problem::Kind::NotSaved, m_setsFilePath, reason, {}, {}});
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
    reportProblem({Problem::Kind::NotSaved, m_setsFilePath, reason, path, kept ? QString() : error});
}

void LoginsStore::reportProblem(const Problem &problem)
{
    // Told once, not at every save that fails the same way.
    if (problem.reason == m_lastProblemReason)
        return;
    m_lastProblemReason = problem.reason;
    m_problem = problem;
    Q_EMIT problemChanged();
}

void LoginsStore::acknowledgeProblem()
{
    m_problem.reset();
}

std::optional<QList<LoginSet>> LoginsStore::readStoredSets() const
{
    const SetsFiles::ReadResult file = SetsFiles::read(m_setsFilePath);
    if (!file.bytes)
        return std::nullopt;
    return JsonCoding::decode<QList<LoginSet>>(*file.bytes);
}

// Keeps a copy of a stored value of the sets, without passwords, as a
// backup file beside the sets file. Its path, or nothing with the reason.
std::optional<QString> LoginsStore::keepSetsCopy(const QVariant &stored, const QString &why, QString *error)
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
bool LoginsStore::storedSetsAreSafeToReplace(QString *error)
{
    const SetsFiles::ReadResult file = SetsFiles::read(m_setsFilePath);
    if (file.exists && !file.bytes) {
        *error = file.error;
        return false;
    }
    const auto known = [this](const std::optional<QByteArray> &bytes) {
        return bytes && m_knownGoodBytes && *bytes == *m_knownGoodBytes;
    };
    if (file.bytes && !known(file.bytes) && !keepSetsCopy(*file.bytes, whyReplaced(file.bytes), error))
        return false;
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

// --- set edits ---------------------------------------------------------------

void LoginsStore::addSet()
{
    LoginSet set;
    set.id = QUuid::createUuid();
    set.name = QStringLiteral("Default_") + QString::number(m_loginSets.size());
    m_loginSets.append(set);
    Q_EMIT loginSetsChanged();
    setSelectedSet(set);
}

void LoginsStore::deleteSet(const LoginSet &set)
{
    if (const std::optional<int> index = indexOfSet(set.id)) {
        // The stored set's items count, not those of the caller's copy.
        const QList<LoginItem> items = m_loginSets.at(*index).loginItems;
        for (const LoginItem &item : items)
            DefaultsCoding::removeCodableObject(m_defaults, DefaultsCoding::unixExecKey(item.id));
    }
    m_loginSets.removeIf([&set](const LoginSet &s) { return s.id == set.id; });
    Q_EMIT loginSetsChanged();
    if (m_loginSets.isEmpty())
        setSelectedSet(std::nullopt);
    DefaultsCoding::removeCodableObject(m_defaults, DefaultsCoding::startupDurationsKey(set.id));
}

void LoginsStore::clearLocks(const QUuid &exceptId)
{
    for (LoginSet &set : m_loginSets) {
        if (set.id != exceptId)
            set.lockedTo.clear();
    }
    Q_EMIT loginSetsChanged();
}

void LoginsStore::updateSet(const LoginSet &set)
{
    const std::optional<int> index = indexOfSet(set.id);
    if (!index)
        return;
    m_loginSets[*index] = set;

    QSet<qint64> taken;
    if (LockText::isWeekdayLock(set.lockedTo)) {
        const QList<qint64> days = LockText::weekdays(set.lockedTo);
        taken = QSet<qint64>(days.begin(), days.end());
    }

    // Weekday locks are rebuilt from their days. Another lock holds no days
    // and becomes empty: once any set has a weekday lock, the choice at login
    // looks at weekday locks only, so a network lock would be shown but never
    // used. A network name made of digits is no list of days either, and days
    // beyond 0...6 are no weekdays.
    const qsizetype count = m_loginSets.size();
    for (qsizetype j = 0; j < count; ++j) {
        if (j == *index)
            continue;
        if (!LockText::isWeekdayLock(m_loginSets.at(j).lockedTo)) {
            m_loginSets[j].lockedTo.clear();
            continue;
        }
        QList<qint64> kept;
        for (qint64 day : LockText::weekdays(m_loginSets.at(j).lockedTo)) {
            if (day >= 0 && day <= 6 && !taken.contains(day))
                kept.append(day);
        }
        m_loginSets[j].lockedTo = LockText::lockString(kept);
    }
    Q_EMIT loginSetsChanged();
}

void LoginsStore::updateLockMode()
{
    setUsesNetworkLock(true);
    const bool anyWeekdayLock = std::any_of(m_loginSets.cbegin(), m_loginSets.cend(),
                                            [](const LoginSet &set) { return LockText::isWeekdayLock(set.lockedTo); });
    if (anyWeekdayLock)
        setUsesNetworkLock(false);
}

std::optional<int> LoginsStore::indexOfSet(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_loginSets.size(); ++i) {
        if (m_loginSets.at(i).id == id)
            return int(i);
    }
    return std::nullopt;
}

// --- item edits ----------------------------------------------------------------

QCoro::Task<> LoginsStore::addItems(QList<LoginItem> items)
{
    QPointer<LoginsStore> self(this);
    // Plain loops and named awaitables: GCC 12 mishandles temporaries that
    // live across a suspension.
    for (qsizetype i = 0; i < items.size(); ++i) {
        LoginItem item = items.at(i);
        if (item.kind == LoginItemKind::Volume) {
            const QUrl url = QUrl::fromLocalFile(item.path);
            QCoro::Task<std::optional<QString>> lookUp = findNetworkAddress(url, m_mountInfoPath);
            const std::optional<QString> address = co_await lookUp;
            if (!self)
                co_return;
            if (address)
                item.path = *address;
        }
        // The store may have changed while the look-up was awaited.
        if (!m_selectedSet)
            continue;
        LoginSet *set = storedSet(m_selectedSet->id);
        if (!set)
            continue;
        const bool known = std::any_of(set->loginItems.cbegin(), set->loginItems.cend(),
                                       [&item](const LoginItem &other) { return sameText(other.path, item.path); });
        if (known)
            continue;
        set->loginItems.append(item);
        setsEdited(set->id);
    }
}

void LoginsStore::removeItems(const QSet<QUuid> &ids)
{
    if (!m_selectedSet)
        return;
    LoginSet *set = storedSet(m_selectedSet->id);
    if (!set)
        return;
    for (const QUuid &id : ids)
        DefaultsCoding::removeCodableObject(m_defaults, DefaultsCoding::unixExecKey(id));
    set->loginItems.removeIf([&ids](const LoginItem &item) { return ids.contains(item.id); });
    setsEdited(set->id);
}

std::optional<LoginSet> LoginsStore::set(const QUuid &setId) const
{
    if (const std::optional<int> index = indexOfSet(setId))
        return m_loginSets.at(*index);
    return std::nullopt;
}

std::optional<LoginItem> LoginsStore::item(const QUuid &setId, const QUuid &itemId) const
{
    const std::optional<int> index = indexOfSet(setId);
    if (!index)
        return std::nullopt;
    for (const LoginItem &item : m_loginSets.at(*index).loginItems) {
        if (item.id == itemId)
            return item;
    }
    return std::nullopt;
}

bool LoginsStore::updateItem(const QUuid &setId, const LoginItem &item)
{
    LoginSet *set = storedSet(setId);
    if (!set)
        return false;
    for (LoginItem &stored : set->loginItems) {
        if (stored.id == item.id) {
            stored = item;
            setsEdited(setId);
            return true;
        }
    }
    return false;
}

bool LoginsStore::renameSet(const QUuid &setId, const QString &name)
{
    LoginSet *set = storedSet(setId);
    if (!set)
        return false;
    set->name = name;
    setsEdited(setId);
    return true;
}

bool LoginsStore::setLockedTo(const QUuid &setId, const QString &lockedTo)
{
    LoginSet *set = storedSet(setId);
    if (!set)
        return false;
    set->lockedTo = lockedTo;
    setsEdited(setId);
    return true;
}

bool LoginsStore::setItems(const QUuid &setId, const QList<LoginItem> &items)
{
    LoginSet *set = storedSet(setId);
    if (!set)
        return false;
    set->loginItems = items;
    setsEdited(setId);
    return true;
}

LoginSet *LoginsStore::storedSet(const QUuid &setId)
{
    const std::optional<int> index = indexOfSet(setId);
    return index ? &m_loginSets[*index] : nullptr;
}

void LoginsStore::setsEdited(const QUuid &setId)
{
    Q_EMIT loginSetsChanged();
    Q_EMIT setChanged(setId);
}

// --- volume address ------------------------------------------------------------

QCoro::Task<std::optional<QString>> LoginsStore::findNetworkAddress(QUrl volume, QString mountInfoPath)
{
    if (!volume.isLocalFile())
        co_return std::nullopt;
    const QString path = volume.toLocalFile();
    QFuture<QString> lookUp = QtConcurrent::run(
        [path, mountInfoPath] { return MountTable::networkAddressForPath(path, MountTable::read(mountInfoPath)); });
    const QString address = co_await lookUp;
    if (address.isEmpty())
        co_return std::nullopt;
    co_return address;
}

// --- editor additions ----------------------------------------------------------

int LoginsStore::insertItems(const QUuid &setId, int row, const QList<LoginItem> &items)
{
    LoginSet *set = storedSet(setId);
    if (!set)
        return 0;
    // One set of the paths in canonical composition: a drop of thousands of
    // items takes one look-up each, not a comparison with every other.
    QSet<QString> held;
    held.reserve(set->loginItems.size() + items.size());
    for (const LoginItem &other : std::as_const(set->loginItems))
        held.insert(other.path.normalized(QString::NormalizationForm_C));
    QList<qsizetype> kept;
    kept.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString key = items.at(i).path.normalized(QString::NormalizationForm_C);
        if (held.contains(key))
            continue;
        held.insert(key);
        kept.append(i);
    }
    if (kept.isEmpty())
        return 0;
    const qsizetype at = row < 0 || row > set->loginItems.size() ? set->loginItems.size() : row;
    if (set->loginItems.isEmpty() && kept.size() == items.size()) {
        // Shared, not copied: a drop of thousands into an empty set.
        set->loginItems = items;
    } else {
        // Built once at its final size: inserting into the list would move
        // every item after the row for each one added.
        QList<LoginItem> merged;
        merged.reserve(set->loginItems.size() + kept.size());
        merged.append(set->loginItems.constBegin(), set->loginItems.constBegin() + at);
        for (const qsizetype i : std::as_const(kept))
            merged.append(items.at(i));
        merged.append(set->loginItems.constBegin() + at, set->loginItems.constEnd());
        set->loginItems = std::move(merged);
    }
    setsEdited(setId);
    return int(kept.size());
}

// --- editor edits ----------------------------------------------------------------

bool LoginsStore::replaceItems(const QUuid &setId, const QList<LoginItem> &loaded)
{
    LoginSet *set = storedSet(setId);
    if (!set)
        return false;
    // A set file may repeat a path (or an id): the repeat goes, as a drop or
    // the add button would leave it out.
    QList<LoginItem> items;
    items.reserve(loaded.size());
    for (const LoginItem &item : loaded) {
        const bool repeat = std::any_of(items.cbegin(), items.cend(), [&item](const LoginItem &other) {
            return other.id == item.id || sameText(other.path, item.path);
        });
        if (!repeat)
            items.append(item);
    }
    QSet<QUuid> kept;
    for (const LoginItem &item : items)
        kept.insert(item.id);
    for (const LoginItem &item : std::as_const(set->loginItems)) {
        if (!kept.contains(item.id))
            DefaultsCoding::removeCodableObject(m_defaults, DefaultsCoding::unixExecKey(item.id));
    }
    const QString durationsKey = DefaultsCoding::startupDurationsKey(setId);
    if (m_defaults.contains(durationsKey)) {
        // Durations that do not decode are left alone: they are not ours to judge.
        if (std::optional<QList<StartupDelta>> deltas = DefaultsCoding::loadObject<QList<StartupDelta>>(m_defaults,
                                                                                                         durationsKey)) {
            const qsizetype before = deltas->size();
            deltas->removeIf([&kept](const StartupDelta &delta) { return !kept.contains(delta.id); });
            if (deltas->isEmpty())
                DefaultsCoding::removeCodableObject(m_defaults, durationsKey);
            else if (deltas->size() != before)
                DefaultsCoding::saveObject(m_defaults, *deltas, durationsKey);
        }
    }
    set->loginItems = items;
    setsEdited(setId);
    return true;
}

bool LoginsStore::moveSet(int from, int to)
{
    const int count = int(m_loginSets.size());
    if (from < 0 || from >= count || to < 0 || to >= count)
        return false;
    if (from != to) {
        m_loginSets.move(from, to);
        Q_EMIT loginSetsChanged();
    }
    return true;
}

bool LoginsStore::moveItems(const QUuid &setId, const QList<QUuid> &ids, int destination)
{
    LoginSet *set = storedSet(setId);
    if (!set)
        return false;
    const QSet<QUuid> moving(ids.cbegin(), ids.cend());
    QList<LoginItem> moved;
    QList<LoginItem> rest;
    int insertAt = 0;
    for (qsizetype i = 0; i < set->loginItems.size(); ++i) {
        const LoginItem &item = set->loginItems.at(i);
        if (moving.contains(item.id)) {
            moved.append(item);
        } else {
            if (i < destination)
                ++insertAt;
            rest.append(item);
        }
    }
    if (moved.isEmpty())
        return true;
    for (qsizetype i = 0; i < moved.size(); ++i)
        rest.insert(insertAt + i, moved.at(i));
    set->loginItems = rest;
    setsEdited(setId);
    return true;
}
