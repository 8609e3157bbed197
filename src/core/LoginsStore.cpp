#include "LoginsStore.h"

#include "JsonCoding.h"
#include "LockText.h"
#include "Log.h"
#include "VolumePasswords.h"

#include <platform/FileWorkers.h>

#include <QPointer>

#include <algorithm>

namespace {

// Text equality as users see it: canonically equivalent forms are equal.
bool sameText(const QString &a, const QString &b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// A background write is awaited to its end: a deadline would drop the
// outcome of a write that did happen, or a failure that must be reported.
constexpr std::chrono::milliseconds noDeadline{-1};

} // namespace

LoginsStore::LoginsStore(UserDefaults &defaults, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_clock(clock)
    , m_records(defaults)
    , m_storage(defaults)
{
    VLOG(Info, QStringLiteral("Initializing LoginsStore"));
    connect(&m_storage, &SetsStorage::writtenInBackground, this, &LoginsStore::savedInBackground);
    connect(&m_storage, &SetsStorage::problemChanged, this, &LoginsStore::problemChanged);
    reload();
}

LoginsStore::~LoginsStore()
{
    // A save still due is made now: edits are never lost to a timer, nor
    // to a disk that did not answer in time.
    if (!m_finishedForQuit)
        finishForQuit();
}

// --- published state ---------------------------------------------------------

// No item in memory holds a password in its name or in a web link, however
// it came: loaded, dropped, imported or edited.
namespace {

QList<LoginSet> withoutNameOrLinkPasswords(QList<LoginSet> sets)
{
    for (LoginSet &set : sets) {
        QList<LoginItem> items = ::withoutNameOrLinkPasswords(set.loginItems);
        if (!items.isSharedWith(set.loginItems))
            set.loginItems = std::move(items);
    }
    return sets;
}

} // namespace

void LoginsStore::setLoginSets(const QList<LoginSet> &sets)
{
    assignSets(sets);
    scheduleSave();
}

void LoginsStore::assignSets(const QList<LoginSet> &sets)
{
    m_loginSets = withoutNameOrLinkPasswords(sets);
    Q_EMIT loginSetsReset();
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

void LoginsStore::chooseSet(const LoginSet &set)
{
    setSelectedSet(set);
    // Also when the index is the same: the Editor's first show moves sets
    // an earlier version kept in the settings file to their own file.
    scheduleSave();
}

void LoginsStore::setUsesNetworkLock(bool value)
{
    m_usesNetworkLock = value;
    Q_EMIT usesNetworkLockChanged();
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
    if (!value) {
        cancelScheduledSave();
        m_saveAfterWrite = false;
    }
    m_storage.setAllowSave(value);
}

void LoginsStore::reload()
{
    // What was edited and is due to be saved is saved first: a reload reads
    // the disk, and must find the edits there. While they cannot be (a write
    // that does not end), the sets in memory are the newest and stay.
    if (flush())
        readSets();
    else
        VLOG(Error, QStringLiteral("The sets are not read again: a write of them has not ended, and the sets in "
                                   "memory are newer"));
    readCurrentSet();
    if (!m_selectedSet) {
        setCancelProcess(true);
        return;
    }
    setCancelProcess(false);
    updateLockMode();
}

void LoginsStore::readSets()
{
    // What the read wants written again (passwords to take out, sets from
    // the recovery file) goes with the next save: the Editor's first show
    // of a set, or an edit. A login run writes nothing.
    const SetsStorage::ReadResult read = m_storage.read();
    assignSets(read.sets);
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
    LoginSet selected = *set;
    selected.loginItems = ::withoutNameOrLinkPasswords(selected.loginItems);
    setSelectedSet(selected);
}

bool LoginsStore::save()
{
    if (!allowSave())
        return false;
    cancelScheduledSave();
    // A write that has not ended in its bound is in a disk that does not
    // answer: no second writer goes beside it, and the window goes on. The
    // save stays due and is made once that write has ended.
    bool written = false;
    if (m_storage.finishBackgroundWrite(m_loginSets)) {
        m_saveAfterWrite = false;
        written = m_storage.write(m_loginSets);
    } else {
        m_saveAfterWrite = true;
        VLOG(Error, QStringLiteral("The sets are not saved yet: the write under way has not ended; they are saved "
                                   "once it has"));
    }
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
    if (set && holdsPassword({*set})) {
        if (const std::optional<QByteArray> stripped = JsonCoding::encode(withoutPasswords(*set)))
            m_defaults.setValue(LegacySelectedSetKey, *stripped);
    }
}

void LoginsStore::scheduleSave()
{
    if (!allowSave())
        return;
    cancelScheduledSave();
    m_saveTimer = m_clock.singleShot(kSaveDelay, this, [this] {
        m_saveTimer = 0;
        saveInBackground();
    });
}

void LoginsStore::cancelScheduledSave()
{
    if (m_saveTimer == 0)
        return;
    m_clock.cancelTimer(m_saveTimer);
    m_saveTimer = 0;
}

bool LoginsStore::hasPendingSave() const
{
    return m_saveTimer != 0 || m_saveAfterWrite || m_storage.isWritingInBackground();
}

bool LoginsStore::flush()
{
    if (m_saveTimer != 0 || m_saveAfterWrite)
        save();
    else
        m_storage.finishBackgroundWrite(m_loginSets);
    return !allowSave() || !hasPendingSave();
}

bool LoginsStore::finishForQuit()
{
    m_finishedForQuit = true;
    if (flush())
        return true;
    // The process ends now: what the write under way, or the save after
    // it, would have written goes where the next start looks.
    m_storage.keepUnwrittenForNextStart(m_loginSets);
    return false;
}

void LoginsStore::saveInBackground()
{
    if (!allowSave())
        return;
    if (m_storage.isWritingInBackground()) {
        m_saveAfterWrite = true; // made once the write in flight has ended
        return;
    }
    m_saveAfterWrite = false;
    storeSelectedIndex();
    if (!m_storage.writeInBackground(m_loginSets)) {
        save();
        return;
    }
    if (const std::optional<FileWorkers::Job<int>> job = m_storage.backgroundJob())
        settleBackgroundWrite(*job);
}

QCoro::Task<> LoginsStore::settleBackgroundWrite(FileWorkers::Job<int> job)
{
    QPointer<LoginsStore> self(this);
    QCoro::Task<std::optional<int>> ending = FileWorkers::await(job, noDeadline);
    co_await ending;
    if (!self)
        co_return;
    // Settled already (a save or a reload waited for it) when another write,
    // or none, is under way now.
    const std::optional<FileWorkers::Job<int>> current = m_storage.backgroundJob();
    if (!current || *current != job)
        co_return;
    m_storage.finishBackgroundWrite(m_loginSets);
    // A save that fell due meanwhile, or gave up waiting for this write,
    // is made now, with no further edit.
    if (m_saveAfterWrite && !m_storage.isWritingInBackground() && m_saveTimer == 0)
        saveInBackground();
}

// --- set edits ---------------------------------------------------------------

void LoginsStore::addSet()
{
    LoginSet set;
    set.id = QUuid::createUuid();
    set.name = QStringLiteral("Default_") + QString::number(m_loginSets.size());
    m_loginSets.append(set);
    Q_EMIT setInserted(int(m_loginSets.size()) - 1);
    Q_EMIT loginSetsChanged();
    setSelectedSet(set);
    scheduleSave();
}

void LoginsStore::deleteSet(const LoginSet &set)
{
    const std::optional<int> index = indexOfSet(set.id);
    if (index) {
        // The stored set's items count, not those of the caller's copy.
        const QList<LoginItem> items = m_loginSets.at(*index).loginItems;
        for (const LoginItem &item : items)
            m_records.removeUnixExec(item.id);
    }
    m_loginSets.removeIf([&set](const LoginSet &s) { return s.id == set.id; });
    if (index)
        Q_EMIT setRemoved(set.id);
    Q_EMIT loginSetsChanged();
    if (m_loginSets.isEmpty())
        setSelectedSet(std::nullopt);
    m_records.removeLastRun(set.id);
    scheduleSave();
}

void LoginsStore::clearLocks(const QUuid &exceptId)
{
    for (LoginSet &set : m_loginSets) {
        if (set.id != exceptId)
            set.lockedTo.clear();
    }
    Q_EMIT loginSetsChanged();
    scheduleSave();
}

void LoginsStore::updateSet(const LoginSet &given)
{
    const std::optional<int> index = indexOfSet(given.id);
    if (!index)
        return;
    LoginSet set = given;
    if (QList<LoginItem> items = ::withoutNameOrLinkPasswords(set.loginItems); !items.isSharedWith(set.loginItems))
        set.loginItems = std::move(items);
    // Shared with the stored list: the caller changed the set, not its items.
    const bool itemsReplaced = !set.loginItems.isSharedWith(m_loginSets.at(*index).loginItems);
    m_loginSets[*index] = set;
    if (itemsReplaced)
        Q_EMIT itemsReset(set.id);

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
    scheduleSave();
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
        LoginItem item = withoutNameOrLinkPassword(items.at(i));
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
        const QUuid setId = set->id;
        const int row = int(set->loginItems.size()) - 1;
        Q_EMIT itemsInserted(setId, row, row);
        setsEdited(setId);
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
        m_records.removeUnixExec(id);
    QList<QUuid> removed;
    set->loginItems.removeIf([&ids, &removed](const LoginItem &item) {
        if (!ids.contains(item.id))
            return false;
        removed.append(item.id);
        return true;
    });
    const QUuid setId = set->id;
    if (!removed.isEmpty())
        Q_EMIT itemsRemoved(setId, removed);
    setsEdited(setId);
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

LoginItem *LoginsStore::storedItem(const QUuid &setId, const QUuid &itemId)
{
    LoginSet *set = storedSet(setId);
    if (!set)
        return nullptr;
    for (LoginItem &stored : set->loginItems) {
        if (stored.id == itemId)
            return &stored;
    }
    return nullptr;
}

bool LoginsStore::updateItem(const QUuid &setId, const LoginItem &edited)
{
    const LoginItem item = withoutNameOrLinkPassword(edited);
    LoginItem *stored = storedItem(setId, item.id);
    if (!stored)
        return false;
    *stored = item;
    Q_EMIT itemChanged(setId, item.id);
    setsEdited(setId);
    return true;
}

bool LoginsStore::takePasswordOut(const QUuid &setId, const LoginItem &item)
{
    LoginItem *stored = storedItem(setId, item.id);
    if (!stored)
        return false;
    *stored = item;
    Q_EMIT itemChanged(setId, item.id);
    Q_EMIT loginSetsChanged();
    Q_EMIT setChanged(setId);
    return true;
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
    set->loginItems = ::withoutNameOrLinkPasswords(items);
    Q_EMIT itemsReset(setId);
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
    scheduleSave();
}

// --- volume address ------------------------------------------------------------

QCoro::Task<std::optional<QString>> LoginsStore::findNetworkAddress(QUrl volume, QString mountInfoPath)
{
    if (!volume.isLocalFile())
        co_return std::nullopt;
    const QString path = volume.toLocalFile();
    // The mount table is a file of the kernel's; it always answers.
    const FileWorkers::Job<QString> job = FileWorkers::start<QString>(mountInfoPath, [path, mountInfoPath] {
        return MountTable::networkAddressForPath(path, MountTable::read(mountInfoPath));
    });
    QCoro::Task<std::optional<QString>> lookUp = FileWorkers::await(job, noDeadline);
    const std::optional<QString> address = co_await lookUp;
    if (!address || address->isEmpty())
        co_return std::nullopt;
    co_return *address;
}

// --- editor additions ----------------------------------------------------------

int LoginsStore::insertItems(const QUuid &setId, int row, const QList<LoginItem> &given)
{
    const QList<LoginItem> items = ::withoutNameOrLinkPasswords(given);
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
    Q_EMIT itemsInserted(setId, int(at), int(at + kept.size()) - 1);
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
    for (const LoginItem &item : ::withoutNameOrLinkPasswords(loaded)) {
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
            m_records.removeUnixExec(item.id);
    }
    m_records.keepLastRunOf(setId, kept);
    set->loginItems = items;
    Q_EMIT itemsReset(setId);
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
        Q_EMIT setMoved(from, to);
        // The selection stays with its set, not with its row: the next
        // login runs the set the user chose.
        if (m_selectedSet) {
            if (const std::optional<int> index = indexOfSet(m_selectedSet->id))
                setSelectedIndex(*index);
        }
        Q_EMIT loginSetsChanged();
        scheduleSave();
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
    QList<QUuid> movedIds;
    movedIds.reserve(moved.size());
    for (const LoginItem &item : std::as_const(moved))
        movedIds.append(item.id);
    Q_EMIT itemsMoved(setId, movedIds);
    setsEdited(setId);
    return true;
}
