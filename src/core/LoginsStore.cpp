#include "LoginsStore.h"

#include "DefaultsCoding.h"
#include "FileInfo.h"
#include "JsonCoding.h"
#include "Log.h"
#include "SetsCoding.h"

#include <platform/FileDialogs.h>

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QPointer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>

namespace {

// Text equality as users see it: canonically equivalent forms are equal.
bool sameText(const QString &a, const QString &b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool isHorizontalBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QStringView trimmedBlanks(QStringView text)
{
    while (!text.isEmpty() && isHorizontalBlank(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && isHorizontalBlank(text.back()))
        text.chop(1);
    return text;
}

// An optional sign and ASCII digits only, within the range of qint64.
std::optional<qint64> parseDayNumber(QStringView text)
{
    qsizetype digitsFrom = 0;
    if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-')))
        digitsFrom = 1;
    if (digitsFrom >= text.size())
        return std::nullopt;
    for (qsizetype i = digitsFrom; i < text.size(); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// The panel's answer as an awaitable: the chosen paths, empty when cancelled.
QCoro::Task<QStringList> openPanel(FileDialogs &dialogs, FileDialogs::OpenRequest request)
{
    auto promise = std::make_shared<QPromise<void>>();
    auto chosen = std::make_shared<QStringList>();
    QFuture<void> answered = promise->future();
    promise->start();
    dialogs.beginOpenPanel(request, [promise, chosen](const QStringList &paths) {
        *chosen = paths;
        promise->finish();
    });
    // A panel that goes away unanswered cancels the future: nothing chosen.
    co_await answered;
    co_return *chosen;
}

// A new item for a chosen file, with what its kind detection tells.
LoginItem newItem(const QString &path)
{
    const FileInfo info = FileInfo::fromUrl(QUrl::fromLocalFile(path));
    LoginItem item;
    item.id = QUuid::createUuid();
    item.kind = info.kind;
    item.name = info.name;
    item.path = info.path;
    item.bundleIdentifier = info.bundleIdentifier;
    return item;
}

QString backupTimestamp()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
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

void LoginsStore::setAllowSave(bool value)
{
    m_allowSave = value;
    if (!value) {
        m_saveTimer.stop();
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

namespace {

// Larger than any real list of sets by far; a bigger file is not read whole.
constexpr qint64 kMaxSetsFileSize = 64 * 1024 * 1024;

struct SetsFile
{
    bool exists = false;
    std::optional<QByteArray> bytes; // none: it exists but could not be read
    QString error;
};

SetsFile readSetsFile(const QString &path)
{
    SetsFile result;
    QFile file(path);
    if (!file.exists())
        return result;
    result.exists = true;
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return result;
    }
    if (file.size() > kMaxSetsFileSize) {
        result.error = QStringLiteral("%1 is %2 bytes, larger than any list of sets").arg(path).arg(file.size());
        return result;
    }
    QByteArray bytes = file.read(kMaxSetsFileSize + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > kMaxSetsFileSize) {
        result.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return result;
    }
    result.bytes = std::move(bytes);
    return result;
}

bool writeSetsFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// Writers of the sets file, in this process or another, take turns.
std::unique_ptr<QLockFile> lockSetsFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    lock->setStaleLockTime(30000);
    if (!lock->tryLock(5000))
        return nullptr;
    return lock;
}

enum class BackgroundOutcome { Written, ChangedOnDisk, Failed };

// Off the GUI thread: replaces the file only while it still holds what this
// store last read or wrote; anything else is left to the careful path.
BackgroundOutcome writeIfUnchanged(const QString &path, const QByteArray &expected, const QByteArray &bytes,
                                   QString *error)
{
    const std::unique_ptr<QLockFile> lock = lockSetsFile(path);
    if (!lock) {
        *error = QStringLiteral("%1 is locked by another writer").arg(path);
        return BackgroundOutcome::Failed;
    }
    const SetsFile current = readSetsFile(path);
    if (!current.bytes || *current.bytes != expected)
        return BackgroundOutcome::ChangedOnDisk;
    return writeSetsFile(path, bytes, error) ? BackgroundOutcome::Written : BackgroundOutcome::Failed;
}

} // namespace

QString LoginsStore::setsFilePath(const QString &settingsFile)
{
    const QFileInfo info(settingsFile);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("-sets.json");
}

void LoginsStore::readSets()
{
    VLOG(Info, QStringLiteral("Try reading sets"));
    m_backupKey.clear();
    m_knownGoodBytes.reset();
    m_unreadableSetsFile.clear();

    // The sets file once it exists; before, the sets as earlier versions
    // stored them, in the settings file.
    const SetsFile file = readSetsFile(m_setsFilePath);
    if (file.exists && !file.bytes) {
        VLOG(Error, QStringLiteral("The stored sets could not be read (%1); they will not be replaced").arg(file.error));
        m_unreadableSetsFile = file.error;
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
            if (stored.isValid())
                keepUnreadableSets(stored, QStringLiteral("could not be read (the stored value is not data)"));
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
        keepUnreadableSets(*bytes, QStringLiteral("could not be read (%1)").arg(error));
        setLoginSets({});
        return;
    }
    m_knownGoodBytes = *bytes;
    setLoginSets(*sets);
    VLOG(Info, QStringLiteral("Read in existing sets"));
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

void LoginsStore::save()
{
    if (!m_allowSave)
        return;
    m_saveTimer.stop();
    finishBackgroundWrite();
    writeSets();
    storeSelectedIndex();
    if (!m_defaults.sync())
        VLOG(Error, QStringLiteral("Could not write the settings file %1").arg(m_defaults.filePath()));
}

void LoginsStore::storeSelectedIndex()
{
    if (m_selectedIndex != -1 && m_defaults.integerValue(SelectedSetIndexKey, 0) != qint64(m_selectedIndex) + 1)
        m_defaults.setValue(SelectedSetIndexKey, qint64(m_selectedIndex) + 1);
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
    std::optional<QByteArray> bytes = SetsCoding::encode(m_loginSets, &error);
    if (bytes && m_knownGoodBytes == bytes)
        return;
    // The plain case goes to a worker: a file of ours that only needs new
    // bytes. Everything else (the first write, no sets left, sets to keep a
    // copy of) takes the careful path here.
    if (!bytes || !m_knownGoodBytes || m_loginSets.isEmpty() || !m_unreadableSetsFile.isEmpty()
        || !QFileInfo::exists(m_setsFilePath)) {
        save();
        return;
    }
    VLOG(Info, QStringLiteral("Saving %1 sets").arg(m_loginSets.size()));
    auto outcomeError = std::make_shared<QString>();
    BackgroundWrite write;
    write.bytes = *bytes;
    write.error = outcomeError;
    write.future = QtConcurrent::run([path = m_setsFilePath, expected = *m_knownGoodBytes, bytes = *bytes,
                                      outcomeError] { return int(writeIfUnchanged(path, expected, bytes, outcomeError.get())); });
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
        break;
    case BackgroundOutcome::ChangedOnDisk:
        // Another writer came first: the careful path keeps a copy of theirs.
        writeSets();
        break;
    case BackgroundOutcome::Failed:
        VLOG(Error, QStringLiteral("Sets not saved: ") + *write.error);
        break;
    }
    Q_EMIT savedInBackground();
}

void LoginsStore::writeSets()
{
    VLOG(Info, QStringLiteral("Saving %1 sets").arg(m_loginSets.size()));
    const std::unique_ptr<QLockFile> lock = lockSetsFile(m_setsFilePath);
    if (!lock) {
        VLOG(Error, QStringLiteral("Sets not saved: %1 is locked by another writer").arg(m_setsFilePath));
        return;
    }
    if (!storedSetsAreSafeToReplace()) {
        VLOG(Error, QStringLiteral("Sets not saved: the stored sets could not be read and no copy of them could be kept"));
        return;
    }

    if (m_loginSets.isEmpty()) {
        if (QFileInfo::exists(m_setsFilePath) && !QFile::remove(m_setsFilePath)) {
            VLOG(Error, QStringLiteral("Sets not removed: cannot delete %1").arg(m_setsFilePath));
            return;
        }
        m_defaults.remove(SetsKey);
        m_knownGoodBytes.reset();
        return;
    }
    QString error;
    const std::optional<QByteArray> bytes = SetsCoding::encode(m_loginSets, &error);
    if (!bytes) {
        VLOG(Error, QStringLiteral("Sets not saved, the stored sets stay as they were: ") + error);
        return;
    }
    // The Editor saves on every switch of sets, mostly without an edit; the
    // same bytes need no rewrite.
    const bool legacyStored = m_defaults.contains(SetsKey);
    if (m_knownGoodBytes == bytes && !legacyStored && readSetsFile(m_setsFilePath).bytes == bytes)
        return;
    if (!writeSetsFile(m_setsFilePath, *bytes, &error)) {
        VLOG(Error, QStringLiteral("Sets not saved, the stored sets stay as they were: cannot write %1: %2")
                        .arg(m_setsFilePath, error));
        return;
    }
    m_knownGoodBytes = *bytes;
    m_unreadableSetsFile.clear();
    // The sets have moved to their own file; the settings file keeps the rest.
    if (legacyStored)
        m_defaults.remove(SetsKey);
}

// Copies a stored value of the sets that could not be read, or that another
// writer changed since it was read, to a backup key, once per distinct value.
// True when a copy is known to be on disk.
bool LoginsStore::keepUnreadableSets(const QVariant &stored, const QString &why)
{
    const QStringList keys = m_defaults.keys();
    for (const QString &key : keys) {
        if (key.startsWith(SetsBackupKeyPrefix) && m_defaults.value(key) == stored) {
            m_backupKey = key;
            return true;
        }
    }

    const QString base = SetsBackupKeyPrefix + backupTimestamp();
    QString key = base;
    for (int n = 2; m_defaults.contains(key); ++n)
        key = base + QLatin1Char('-') + QString::number(n);

    m_defaults.setValue(key, stored);
    const bool kept = m_defaults.sync() && m_defaults.value(key) == stored;
    if (!kept) {
        VLOG(Error, QStringLiteral("The stored sets %1 and could not be copied to %2; they will not be replaced")
                        .arg(why, key));
        return false;
    }
    m_backupKey = key;
    VLOG(Error, QStringLiteral("The stored sets %1; a copy of them is kept under the key %2").arg(why, key));
    return true;
}

// Whether the stored sets may be overwritten or removed: there are none, they
// are what this store last read or wrote, or a copy of them now exists.
bool LoginsStore::storedSetsAreSafeToReplace()
{
    const SetsFile file = readSetsFile(m_setsFilePath);
    if (file.exists && !file.bytes) {
        VLOG(Error, QStringLiteral("The stored sets could not be read (%1); they will not be replaced").arg(file.error));
        return false;
    }
    const QVariant stored = file.exists ? QVariant(*file.bytes) : m_defaults.value(SetsKey);
    if (!stored.isValid())
        return true;
    const std::optional<QByteArray> bytes = file.exists ? file.bytes : m_defaults.dataValue(SetsKey);
    if (bytes && m_knownGoodBytes && *bytes == *m_knownGoodBytes)
        return true;
    QString error = QStringLiteral("the stored value is not data");
    if (bytes && JsonCoding::decode<QList<LoginSet>>(*bytes, &error))
        return keepUnreadableSets(stored, QStringLiteral("changed on disk since they were read"));
    return keepUnreadableSets(stored, QStringLiteral("could not be read (%1)").arg(error));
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
    if (isWeekdayLock(set.lockedTo)) {
        const QList<qint64> days = weekdays(set.lockedTo);
        taken = QSet<qint64>(days.begin(), days.end());
    }

    // Only weekday locks are rebuilt: a network lock is no list of days, even
    // when its name is made of digits, and days beyond 0...6 are no weekdays.
    const qsizetype count = m_loginSets.size();
    for (qsizetype j = 0; j < count; ++j) {
        if (j == *index || !isWeekdayLock(m_loginSets.at(j).lockedTo))
            continue;
        QList<qint64> kept;
        for (qint64 day : weekdays(m_loginSets.at(j).lockedTo)) {
            if (day >= 0 && day <= 6 && !taken.contains(day))
                kept.append(day);
        }
        m_loginSets[j].lockedTo = lockString(kept);
    }
    Q_EMIT loginSetsChanged();
}

void LoginsStore::updateLockMode()
{
    setUsesNetworkLock(true);
    const bool anyWeekdayLock = std::any_of(m_loginSets.cbegin(), m_loginSets.cend(),
                                            [](const LoginSet &set) { return isWeekdayLock(set.lockedTo); });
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

QCoro::Task<> LoginsStore::chooseItems(bool showPackageContents)
{
    Q_UNUSED(showPackageContents)
    if (!m_fileDialogs) {
        VLOG(Error, QStringLiteral("No file panel is available to choose items with"));
        co_return;
    }
    FileDialogs::OpenRequest request;
    request.message = QStringLiteral("Choose process(es) or .smb volume(s)");
    request.canChooseFiles = true;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = true;
    // The folder of the installed applications' desktop entries.
    request.directory = QStringLiteral("/usr/share/applications");
    if (!QFileInfo(request.directory).isDir())
        request.directory = QDir::homePath();

    QPointer<LoginsStore> self(this);
    const QStringList paths = co_await openPanel(*m_fileDialogs, request);
    if (!self || paths.isEmpty())
        co_return; // cancelled

    QList<LoginItem> items;
    items.reserve(paths.size());
    for (const QString &path : paths)
        items.append(newItem(path));
    co_await addItems(items);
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

// --- lock text -----------------------------------------------------------------

QList<qint64> LoginsStore::weekdays(const QString &lockText)
{
    QString text = lockText;
    text.remove(QStringLiteral("weekdays:"));
    QList<qint64> days;
    const QList<QStringView> pieces = QStringView(text).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QStringView piece : pieces) {
        if (const std::optional<qint64> day = parseDayNumber(trimmedBlanks(piece)))
            days.append(*day);
    }
    return days;
}

QString LoginsStore::lockString(const QList<qint64> &days)
{
    if (days.isEmpty())
        return {};
    QStringList texts;
    texts.reserve(days.size());
    for (qint64 day : days)
        texts.append(QString::number(day));
    return QStringLiteral("weekdays:") + texts.join(QLatin1Char(','));
}

bool LoginsStore::isWeekdayLock(const QString &lockText)
{
    return lockText.startsWith(QStringLiteral("weekdays:"));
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

bool LoginsStore::replaceItems(const QUuid &setId, const QList<LoginItem> &items)
{
    LoginSet *set = storedSet(setId);
    if (!set)
        return false;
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
