#include "LoginsStore.h"

#include "DefaultsCoding.h"
#include "FileInfo.h"
#include "JsonCoding.h"
#include "Log.h"

#include <platform/FileDialogs.h>

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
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
{
    VLOG(Info, QStringLiteral("Initializing LoginsStore"));
    reload();
}

LoginsStore::~LoginsStore() = default;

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

void LoginsStore::reload()
{
    readSets();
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
    VLOG(Info, QStringLiteral("Try reading sets"));
    m_backupKey.clear();
    m_knownGoodBytes.reset();

    const std::optional<QByteArray> bytes = m_defaults.dataValue(SetsKey);
    if (!bytes) {
        VLOG(Info, QStringLiteral("No sets available yet..."));
        // A value of another type (a hand-edited file, say) is not ours to drop.
        const QVariant stored = m_defaults.value(SetsKey);
        if (stored.isValid())
            keepUnreadableSets(stored, QStringLiteral("the stored value is not data"));
        setLoginSets({});
        return;
    }

    QString error;
    std::optional<QList<LoginSet>> sets = JsonCoding::decode<QList<LoginSet>>(*bytes, &error);
    if (!sets) {
        VLOG(Error, error);
        // Keep the bytes before any later save can replace them: one bad item
        // must not cost the user every set.
        keepUnreadableSets(*bytes, error);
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
    writeSets();
    if (m_selectedIndex != -1 && m_defaults.integerValue(SelectedSetIndexKey, 0) != qint64(m_selectedIndex) + 1)
        m_defaults.setValue(SelectedSetIndexKey, qint64(m_selectedIndex) + 1);
    if (!m_defaults.sync())
        VLOG(Error, QStringLiteral("Could not write the settings file %1").arg(m_defaults.filePath()));
}

void LoginsStore::writeSets()
{
    VLOG(Info, QStringLiteral("Saving %1 sets").arg(m_loginSets.size()));
    if (!storedSetsAreSafeToReplace()) {
        VLOG(Error, QStringLiteral("Sets not saved: the stored sets could not be read and no copy of them could be kept"));
        return;
    }

    if (m_loginSets.isEmpty()) {
        m_defaults.remove(SetsKey);
        m_knownGoodBytes.reset();
        return;
    }
    QString error;
    const std::optional<QByteArray> bytes = JsonCoding::encode(m_loginSets, &error);
    if (!bytes) {
        VLOG(Error, QStringLiteral("Sets not saved, the stored sets stay as they were: ") + error);
        return;
    }
    // The Editor saves on every switch of sets, mostly without an edit; the
    // same bytes need no rewrite of the settings file.
    if (m_knownGoodBytes == bytes && m_defaults.dataValue(SetsKey) == bytes)
        return;
    m_defaults.setValue(SetsKey, *bytes);
    m_knownGoodBytes = *bytes;
}

// Copies a stored value of "_setsKey" that could not be read to a backup key,
// once per distinct value. True when a copy is known to be on disk.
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
        VLOG(Error, QStringLiteral("The stored sets could not be read (%1) and could not be copied to %2; "
                                   "they will not be replaced")
                        .arg(why, key));
        return false;
    }
    m_backupKey = key;
    VLOG(Error, QStringLiteral("The stored sets could not be read (%1); a copy of them is kept under the key %2")
                    .arg(why, key));
    return true;
}

// Whether the stored "_setsKey" may be overwritten or removed: it is absent,
// known to be readable, or an unreadable value that now has a backup copy.
bool LoginsStore::storedSetsAreSafeToReplace()
{
    const QVariant stored = m_defaults.value(SetsKey);
    if (!stored.isValid())
        return true;
    const std::optional<QByteArray> bytes = m_defaults.dataValue(SetsKey);
    if (bytes && m_knownGoodBytes && *bytes == *m_knownGoodBytes)
        return true;
    if (bytes && JsonCoding::decode<QList<LoginSet>>(*bytes))
        return true;
    QString why = QStringLiteral("the stored value is not data");
    if (bytes)
        JsonCoding::decode<QList<LoginSet>>(*bytes, &why);
    return keepUnreadableSets(stored, why);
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
    QList<LoginItem> fresh;
    fresh.reserve(items.size());
    const auto holds = [](const QList<LoginItem> &list, const QString &path) {
        return std::any_of(list.cbegin(), list.cend(),
                           [&path](const LoginItem &other) { return sameText(other.path, path); });
    };
    for (const LoginItem &item : items) {
        if (!holds(set->loginItems, item.path) && !holds(fresh, item.path))
            fresh.append(item);
    }
    if (fresh.isEmpty())
        return 0;
    const qsizetype at = row < 0 || row > set->loginItems.size() ? set->loginItems.size() : row;
    set->loginItems.insert(at, fresh.size(), LoginItem());
    std::copy(fresh.cbegin(), fresh.cend(), set->loginItems.begin() + at);
    setsEdited(setId);
    return int(fresh.size());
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
