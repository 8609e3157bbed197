#include "ItemListModel.h"

#include "DelayPicker.h"
#include "EditorIcons.h"

#include <core/AppInfo.h>
#include <core/Constants.h>
#include <core/ItemRecords.h>
#include <core/LoginsStore.h>
#include <core/Settings.h>
#include <platform/UserDefaults.h>
#include <platform/WindowHider.h>

#include <QApplication>
#include <QCollator>
#include <QDataStream>
#include <QIODevice>
#include <QFont>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPalette>

#include <algorithm>

Q_LOGGING_CATEGORY(lcItemListModel, "velmora.editor.itemlist")

namespace {

// The file manager's order of names: letter case ignored, runs of digits
// compared by their value ("B2" before "b10"), the rest by the locale.
struct NameChunk
{
    bool digits = false;
    QString number; // digits without leading zeros
    std::optional<QCollatorSortKey> text;
};
using NameKey = QList<NameChunk>;

NameKey nameKey(const QCollator &collator, const QString &name)
{
    NameKey key;
    const QString folded = name.toCaseFolded();
    qsizetype i = 0;
    while (i < folded.size()) {
        const bool digits = folded.at(i).isDigit();
        qsizetype j = i;
        while (j < folded.size() && folded.at(j).isDigit() == digits)
            ++j;
        const QString piece = folded.mid(i, j - i);
        NameChunk chunk;
        chunk.digits = digits;
        if (digits) {
            qsizetype zeros = 0;
            while (zeros < piece.size() - 1 && piece.at(zeros) == QLatin1Char('0'))
                ++zeros;
            chunk.number = piece.mid(zeros);
        }
        chunk.text = collator.sortKey(piece);
        key.append(chunk);
        i = j;
    }
    return key;
}

QHash<QUuid, int> indexesOfIds(const QList<LoginItem> &items)
{
    QHash<QUuid, int> indexes;
    indexes.reserve(items.size());
    for (int i = 0; i < items.size(); ++i)
        indexes.insert(items.at(i).id, i);
    return indexes;
}

// Positions (into `values`) of a longest strictly increasing subsequence.
QList<int> longestIncreasingRun(const QList<int> &values)
{
    QList<int> tails;    // position of the smallest tail of each run length
    QList<int> previous(values.size(), -1);
    for (int i = 0; i < values.size(); ++i) {
        const auto place = std::lower_bound(tails.begin(), tails.end(), values.at(i),
                                            [&values](int position, int value) { return values.at(position) < value; });
        const qsizetype length = place - tails.begin();
        if (length > 0)
            previous[i] = tails.at(length - 1);
        if (place == tails.end())
            tails.append(i);
        else
            *place = i;
    }
    QList<int> run;
    for (int i = tails.isEmpty() ? -1 : tails.constLast(); i >= 0; i = previous.at(i))
        run.prepend(i);
    return run;
}

int compareNameKeys(const NameKey &a, const NameKey &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const NameChunk &x = a.at(i);
        const NameChunk &y = b.at(i);
        if (x.digits && y.digits) {
            if (x.number.size() != y.number.size())
                return x.number.size() < y.number.size() ? -1 : 1;
            if (const int c = x.number.compare(y.number))
                return c;
            continue;
        }
        if (const int c = x.text->compare(*y.text))
            return c < 0 ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

} // namespace

ItemListModel::ItemListModel(LoginsStore &store, UserDefaults &defaults, ProcessManager *processes,
                             SystemBridge *systemBridge, Workspace *workspace, QObject *parent)
    : QAbstractTableModel(parent)
    , m_store(store)
    , m_defaults(defaults)
    , m_states(new ItemRowStates([this] { return m_items; }, processes, systemBridge, workspace, this))
{
    connect(m_states, &ItemRowStates::changed, this, &ItemListModel::statesChanged);
    // Only the shown set's changes concern the rows.
    const auto ofShownSet = [this](auto handler) {
        return [this, handler](const QUuid &setId, auto... arguments) {
            if (setId == m_setId && !m_setId.isNull())
                (this->*handler)(arguments...);
        };
    };
    connect(&m_store, &LoginsStore::loginSetsReset, this, &ItemListModel::reloadItems);
    connect(&m_store, &LoginsStore::setRemoved, this, ofShownSet(&ItemListModel::reloadItems));
    connect(&m_store, &LoginsStore::itemsReset, this, ofShownSet(&ItemListModel::reloadItems));
    connect(&m_store, &LoginsStore::itemsInserted, this, ofShownSet(&ItemListModel::insertStoredItems));
    connect(&m_store, &LoginsStore::itemsRemoved, this, ofShownSet(&ItemListModel::removeStoredItems));
    connect(&m_store, &LoginsStore::itemsMoved, this, ofShownSet(&ItemListModel::moveStoredItems));
    connect(&m_store, &LoginsStore::itemChanged, this, ofShownSet(&ItemListModel::changeStoredItem));
    Settings::connectChanged(&m_defaults, Settings::maxWaitingTime, this, [this] {
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0, TitleColumn), index(rowCount() - 1, HideColumn));
    });
    // Options written anywhere (this list, the arguments sheet, an import).
    connect(&m_store.records(), &ItemRecords::unixExecChanged, this, [this](const QUuid &itemId) {
        m_terminal.remove(itemId);
        m_states->terminalChanged(itemId);
    });
}

void ItemListModel::statesChanged(const QList<QUuid> &ids, ItemRowStates::States which)
{
    // Every state is shown in the name's cell; the roles tell which parts.
    QList<int> roles;
    if (which & ItemRowStates::Running)
        roles << NameColorIsRedRole << Qt::ForegroundRole;
    if (which & ItemRowStates::Mounted)
        roles << ShowsAsMountedRole;
    if (which & ItemRowStates::AlreadyIn)
        roles << AlreadyInRole;
    if (which & (ItemRowStates::Running | ItemRowStates::Mounted | ItemRowStates::AlreadyIn))
        roles << Qt::AccessibleDescriptionRole;
    if (which & ItemRowStates::Terminal)
        roles << UnixIndicatorRole;
    if (which & ItemRowStates::FileMissing)
        roles << MissingOnDiskRole << Qt::ToolTipRole << Qt::DecorationRole;
    if (which & ItemRowStates::Icon)
        roles << Qt::DecorationRole;
    for (const QUuid &id : ids) {
        if (const int row = rowOf(id); row >= 0)
            Q_EMIT dataChanged(index(row, TitleColumn), index(row, TitleColumn), roles);
    }
}

void ItemListModel::itemsArrived()
{
    applyNetworkKinds();
    m_states->refresh(ItemRowStates::AlreadyIn | ItemRowStates::Mounted);
}

void ItemListModel::setSetId(const QUuid &setId)
{
    beginResetModel();
    m_setId = setId;
    m_items.clear();
    m_states->clear();
    m_terminal.clear();
    if (const std::optional<LoginSet> set = m_store.set(setId))
        m_items = set->loginItems;
    rebuildOrder();
    endResetModel();
    itemsArrived();
}

void ItemListModel::applyNetworkKinds()
{
    // Volumes and web links always need the network.
    const QList<LoginItem> items = m_items; // updateItem() changes ours
    for (LoginItem item : items) {
        if (isNetworkKind(item.kind) && !item.networkOnly) {
            item.networkOnly = true;
            m_store.updateItem(m_setId, item);
        }
    }
}

void ItemListModel::setSortAlphabetically(bool sorted)
{
    if (sorted == m_sorted)
        return;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QList<QPair<QUuid, int>> where;
    where.reserve(before.size());
    for (const QModelIndex &index : before)
        where.append({itemAt(index.row()).id, index.column()});
    m_sorted = sorted;
    rebuildOrder();
    QModelIndexList after;
    after.reserve(before.size());
    for (const auto &[id, column] : where) {
        const int row = rowOf(id);
        after.append(row < 0 ? QModelIndex() : index(row, column));
    }
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QList<int> ItemListModel::orderFor(const QList<LoginItem> &items) const
{
    QList<int> order(items.size());
    for (int i = 0; i < items.size(); ++i)
        order[i] = i;
    if (m_sorted) {
        QList<NameKey> keys;
        keys.reserve(items.size());
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        for (const LoginItem &item : items)
            keys.append(nameKey(collator, item.name));
        // Stable: equal names keep their stored order, so that a subset of
        // the items keeps the order it has among all of them.
        std::stable_sort(order.begin(), order.end(),
                         [&keys](int a, int b) { return compareNameKeys(keys.at(a), keys.at(b)) < 0; });
    }
    return order;
}

void ItemListModel::rebuildOrder()
{
    m_order = orderFor(m_items);
    rebuildRowIndex();
}

void ItemListModel::rebuildRowIndex()
{
    m_rowOfId.clear();
    m_rowOfId.reserve(m_items.size());
    for (int row = 0; row < m_order.size(); ++row)
        m_rowOfId.insert(m_items.at(m_order.at(row)).id, row);
}

void ItemListModel::reloadItems()
{
    const std::optional<LoginSet> set = m_store.set(m_setId);
    beginResetModel();
    m_items = set ? set->loginItems : QList<LoginItem>();
    rebuildOrder();
    endResetModel();
    itemsArrived();
}

// The store holds new items at first...last. In name order they may land on
// rows apart from each other: each run of adjacent rows is inserted in turn,
// from the top, so that every row above a run is already in its place.
void ItemListModel::insertStoredItems(int first, int last)
{
    const std::optional<LoginSet> set = m_store.set(m_setId);
    const qsizetype count = qsizetype(last) - first + 1;
    if (!set || first < 0 || count <= 0 || set->loginItems.size() != m_items.size() + count) {
        qCWarning(lcItemListModel) << "Items inserted out of step with the store; the list is read again";
        reloadItems();
        return;
    }
    QList<LoginItem> after = m_items;
    after.insert(first, count, LoginItem());
    for (qsizetype i = first; i <= last; ++i)
        after[i] = set->loginItems.at(i);
    const QList<int> finalOrder = orderFor(after);
    QList<bool> present(after.size(), true);
    for (qsizetype i = first; i <= last; ++i)
        present[i] = false;
    int row = 0;
    while (row < finalOrder.size()) {
        if (present.at(finalOrder.at(row))) {
            ++row;
            continue;
        }
        int end = row;
        while (end + 1 < finalOrder.size() && !present.at(finalOrder.at(end + 1)))
            ++end;
        beginInsertRows({}, row, end);
        for (int r = row; r <= end; ++r)
            present[finalOrder.at(r)] = true;
        m_items.clear();
        for (qsizetype i = 0; i < after.size(); ++i) {
            if (present.at(i))
                m_items.append(after.at(i));
        }
        rebuildOrder();
        endInsertRows();
        row = end + 1;
    }
    itemsArrived();
}

// Runs of adjacent rows go from the bottom up, so that the rows of the runs
// still to go stay where they are.
void ItemListModel::removeStoredItems(const QList<QUuid> &itemIds)
{
    QList<int> rows;
    for (const QUuid &id : itemIds) {
        if (const int row = rowOf(id); row >= 0)
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    while (!rows.isEmpty()) {
        const int last = rows.takeLast();
        int first = last;
        while (!rows.isEmpty() && rows.constLast() == first - 1)
            first = rows.takeLast();
        QSet<QUuid> going;
        for (int row = first; row <= last; ++row)
            going.insert(itemAt(row).id);
        beginRemoveRows({}, first, last);
        m_items.removeIf([&going](const LoginItem &item) { return going.contains(item.id); });
        rebuildOrder();
        endRemoveRows();
        m_states->forget(going.values());
        for (const QUuid &id : std::as_const(going))
            m_terminal.remove(id);
    }
}

// The store holds the items in their new order. The rows that keep their
// order among each other stay (the longest such run, preferring the items
// that the store did not name as moved); each other row moves, in the new
// order, to just below the row that comes before it.
void ItemListModel::moveStoredItems(const QList<QUuid> &itemIds)
{
    const std::optional<LoginSet> set = m_store.set(m_setId);
    const QHash<QUuid, int> indexOfId = indexesOfIds(m_items);
    QList<LoginItem> after;
    after.reserve(m_items.size());
    if (set && set->loginItems.size() == m_items.size()) {
        for (const LoginItem &stored : set->loginItems) {
            const auto known = indexOfId.constFind(stored.id);
            if (known == indexOfId.constEnd())
                break;
            after.append(m_items.at(*known));
        }
    }
    if (after.size() != m_items.size()) {
        qCWarning(lcItemListModel) << "Items moved out of step with the store; the list is read again";
        reloadItems();
        return;
    }
    // Our items in their new stored order; the rows still show the old one.
    const QHash<QUuid, int> indexInAfter = indexesOfIds(after);
    QList<int> shown;
    shown.reserve(m_order.size());
    for (const int index : std::as_const(m_order))
        shown.append(indexInAfter.value(m_items.at(index).id));
    m_items = after;
    m_order = shown;

    const QList<int> target = orderFor(m_items);
    const QSet<QUuid> named(itemIds.cbegin(), itemIds.cend());
    QList<int> candidates; // positions in `target` of the items that may stay
    QList<int> currentRows;
    for (int i = 0; i < target.size(); ++i) {
        if (named.contains(m_items.at(target.at(i)).id))
            continue;
        candidates.append(i);
        currentRows.append(int(m_order.indexOf(target.at(i))));
    }
    QList<bool> staying(target.size(), false);
    for (const int k : longestIncreasingRun(currentRows))
        staying[candidates.at(k)] = true;
    for (int i = 0; i < target.size(); ++i) {
        if (staying.at(i))
            continue;
        const int from = int(m_order.indexOf(target.at(i)));
        const int to = i == 0 ? 0 : int(m_order.indexOf(target.at(i - 1))) + 1;
        if (from == to || from + 1 == to)
            continue;
        beginMoveRows({}, from, from, {}, to);
        m_order.move(from, from < to ? to - 1 : to);
        rebuildRowIndex();
        endMoveRows();
    }
}

void ItemListModel::changeStoredItem(const QUuid &itemId)
{
    const int row = rowOf(itemId);
    const std::optional<LoginItem> item = m_store.item(m_setId, itemId);
    if (row < 0 || !item)
        return;
    const int index = m_order.at(row);
    int newRow = row;
    if (m_sorted && item->name != m_items.at(index).name) {
        // A renamed item may move in name order; the others keep theirs.
        QList<LoginItem> after = m_items;
        after[index] = *item;
        const QList<int> order = orderFor(after);
        newRow = int(order.indexOf(index));
        if (newRow != row) {
            beginMoveRows({}, row, row, {}, newRow > row ? newRow + 1 : newRow);
            m_items = after;
            m_order = order;
            rebuildRowIndex();
            endMoveRows();
        }
    }
    m_items[index] = *item;
    Q_EMIT dataChanged(this->index(newRow, 0), this->index(newRow, ColumnCount - 1));
}

int ItemListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_order.size());
}

int ItemListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

LoginItem ItemListModel::itemAt(int row) const
{
    if (row < 0 || row >= m_order.size())
        return {};
    return m_items.at(m_order.at(row));
}

int ItemListModel::rowOf(const QUuid &id) const
{
    return m_rowOfId.value(id, -1);
}

Settings::Seconds ItemListModel::maxWaiting() const
{
    return Settings::value(m_defaults, Settings::maxWaitingTime);
}

QList<double> ItemListModel::delayValuesFor(const LoginItem &item) const
{
    return Constants::delayValues(item.kind, maxWaiting().count());
}

bool ItemListModel::isNetworkKind(LoginItemKind kind)
{
    return kind == LoginItemKind::Volume || kind == LoginItemKind::Url;
}

bool ItemListModel::isHideDisabled(const LoginItem &item) const
{
    if (item.kind != LoginItemKind::Application)
        return true;
    return Settings::Seconds(item.delay) > maxWaiting();
}

QString ItemListModel::nameHelpText(const LoginItem &item)
{
    QString text;
    if (item.kind == LoginItemKind::Url)
        text = item.path + QStringLiteral("\n\n");
    text += QStringLiteral("You can change the name");
    if (item.kind == LoginItemKind::Application) {
        text += QStringLiteral(". When the name is in red, the application is not running (anymore).\nWhen the name "
                               "is striked through, the application is ignored at login.");
    }
    return text;
}

QVariant ItemListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_order.size())
        return {};
    const LoginItem &item = m_items.at(m_order.at(index.row()));
    switch (role) {
    case ItemIdRole: return item.id;
    case KindRole: return int(item.kind);
    case SkipRole: return item.skip;
    case ShowsAsMountedRole: return item.kind != LoginItemKind::Volume || isMounted(item.id);
    case NameColorIsRedRole: return item.kind == LoginItemKind::Application && !isRunning(item.id);
    case UnixIndicatorRole: {
        if (item.kind != LoginItemKind::UnixExecutable)
            return 0;
        if (m_states->isRunningInApp(item.id))
            return 3;
        return runInTerminal(item.id) ? 2 : 1;
    }
    case AlreadyInRole: return isAlreadyIn(item.id);
    case NetworkOnlyRole: return item.networkOnly;
    case NetworkDisabledRole: return isNetworkKind(item.kind);
    case DelayRole: return item.delay;
    case MissingOnDiskRole: return index.column() == TitleColumn ? isMissingOnDisk(item) : false;
    default: break;
    }

    switch (index.column()) {
    case TitleColumn:
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return item.name;
        case Qt::DecorationRole:
            return m_iconProvider ? m_iconProvider(item) : QIcon();
        case Qt::ToolTipRole: {
            const QString first = m_toolTipProvider ? m_toolTipProvider(item) : QString();
            return EditorIcons::plainToolTip(first.isEmpty() ? nameHelpText(item)
                                                             : first + QStringLiteral("\n\n") + nameHelpText(item));
        }
        case Qt::ForegroundRole:
            if (item.kind == LoginItemKind::Application && !isRunning(item.id))
                return QColor(Qt::red);
            return {};
        case Qt::FontRole:
            if (item.skip) {
                QFont font = QApplication::font();
                font.setStrikeOut(true);
                return font;
            }
            return {};
        case Qt::AccessibleDescriptionRole: {
            QStringList states{kindString(item.kind)};
            if (item.skip)
                states << tr("skipped at login");
            if (item.kind == LoginItemKind::Application && !isRunning(item.id))
                states << tr("not running");
            if (item.kind == LoginItemKind::Volume && !isMounted(item.id))
                states << tr("not mounted");
            if (isAlreadyIn(item.id))
                states << tr("also a System Login Item");
            return states.join(QStringLiteral(", "));
        }
        default:
            return {};
        }
    case NetworkColumn:
        switch (role) {
        case Qt::DecorationRole:
            return item.networkOnly
                ? EditorIcons::tinted(EditorIcons::Symbol::Wifi, QApplication::palette().color(QPalette::Highlight))
                : EditorIcons::tinted(EditorIcons::Symbol::WifiOff, QColor(Qt::gray));
        case Qt::ToolTipRole:
            return item.networkOnly ? QStringLiteral("Process needs network access")
                                    : QStringLiteral("No network access needed");
        case Qt::AccessibleTextRole:
            return item.networkOnly ? tr("Needs network") : tr("No network needed");
        default:
            return {};
        }
    case DelayColumn:
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return DelayPicker::delayText(item.delay);
        case Qt::ToolTipRole:
            return tr("Delay before start (+ and - step it)");
        default:
            return {};
        }
    case HideColumn:
        switch (role) {
        case Qt::CheckStateRole:
            return item.hide ? Qt::Checked : Qt::Unchecked;
        case Qt::ToolTipRole:
            if (isHideDisabled(item)) {
                return item.kind == LoginItemKind::Application
                    ? QStringLiteral("Cannot hide because delay is longer than the Monitoring Timeout Setting")
                    : QStringLiteral("Can only hide applications");
            }
            if (WindowHider::isWaylandSession())
                return QStringLiteral("Check to hide after login") + QLatin1Char('\n') + WindowHider::waylandNotice();
            return QStringLiteral("Check to hide after login");
        case Qt::AccessibleTextRole:
            return item.hide ? tr("Hidden after launch") : tr("Not hidden after launch");
        default:
            return {};
        }
    default:
        return {};
    }
}

Qt::ItemFlags ItemListModel::flags(const QModelIndex &index) const
{
    // Outside drops are welcome in either order; only reordering needs the own order.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (!m_sorted)
        f |= Qt::ItemIsDragEnabled;
    const LoginItem item = itemAt(index.row());
    if (index.column() == TitleColumn && !isMissingOnDisk(item))
        f |= Qt::ItemIsEditable;
    if (index.column() == HideColumn && !isHideDisabled(item))
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool ItemListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid())
        return false;
    LoginItem item = itemAt(index.row());
    if (index.column() == TitleColumn && role == Qt::EditRole) {
        if (isMissingOnDisk(item))
            return false;
        item.name = value.toString();
        return m_store.updateItem(m_setId, item);
    }
    if (index.column() == HideColumn && role == Qt::CheckStateRole) {
        if (isHideDisabled(item))
            return false;
        item.hide = value.toInt() == Qt::Checked;
        return m_store.updateItem(m_setId, item);
    }
    return false;
}

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    switch (section) {
    case TitleColumn:
        if (role == Qt::DisplayRole)
            return QStringLiteral("Title");
        if (role == Qt::ToolTipRole)
            return m_sorted ? QStringLiteral("Sorted alphabetically – click to show your own order")
                            : QStringLiteral("Click to sort alphabetically");
        break;
    case NetworkColumn:
        // In the header's text colour: the theme's grey symbol vanishes on a
        // dark header.
        if (role == Qt::DecorationRole)
            return EditorIcons::tinted(EditorIcons::Symbol::Wifi, QApplication::palette().color(QPalette::ButtonText));
        if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
            return QStringLiteral("Needs network");
        break;
    case DelayColumn:
        if (role == Qt::DisplayRole)
            return QStringLiteral("Delay");
        if (role == Qt::ToolTipRole)
            return QStringLiteral("Delay before start");
        break;
    case HideColumn:
        if (role == Qt::DisplayRole)
            return QStringLiteral("Hide");
        if (role == Qt::ToolTipRole && WindowHider::isWaylandSession())
            return QStringLiteral("Hide the application after Login") + QLatin1Char('\n') + WindowHider::waylandNotice();
        if (role == Qt::ToolTipRole)
            return QStringLiteral("Hide the application after Login");
        break;
    default:
        break;
    }
    return {};
}

// --- row actions -------------------------------------------------------------------

void ItemListModel::toggleNetwork(int row)
{
    LoginItem item = itemAt(row);
    if (item.id.isNull() || isNetworkKind(item.kind))
        return;
    item.networkOnly = !item.networkOnly;
    m_store.updateItem(m_setId, item);
}

void ItemListModel::stepDelay(int row, bool up)
{
    LoginItem item = itemAt(row);
    if (item.id.isNull())
        return;
    const QList<double> values = delayValuesFor(item);
    item.delay = up ? DelayPicker::stepUp(values, item.delay) : DelayPicker::stepDown(values, item.delay);
    m_store.updateItem(m_setId, item);
}

void ItemListModel::toggleHide(int row)
{
    const QModelIndex cell = index(row, HideColumn);
    if (!(flags(cell) & Qt::ItemIsUserCheckable))
        return;
    setData(cell, itemAt(row).hide ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

void ItemListModel::toggleSkip(int row)
{
    LoginItem item = itemAt(row);
    if (item.id.isNull())
        return;
    item.skip = !item.skip;
    m_store.updateItem(m_setId, item);
}

bool ItemListModel::moveItemsBy(const QSet<QUuid> &ids, int step)
{
    if (m_sorted || ids.isEmpty() || (step != -1 && step != 1))
        return false;
    QList<QUuid> moving;
    int first = -1;
    int last = -1;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (!ids.contains(m_items.at(i).id))
            continue;
        moving.append(m_items.at(i).id);
        if (first < 0)
            first = int(i);
        last = int(i);
    }
    if (moving.isEmpty())
        return false;
    // Before the item above the block, or before the one two past its end.
    const int destination = step < 0 ? first - 1 : last + 2;
    if (destination < 0 || destination > m_items.size())
        return false;
    return m_store.moveItems(m_setId, moving, destination);
}

bool ItemListModel::runInTerminal(const QUuid &id) const
{
    const auto cached = m_terminal.constFind(id);
    if (cached != m_terminal.constEnd())
        return *cached;
    bool terminal = false;
    if (const std::optional<UnixExec> exec = m_store.records().unixExec(id))
        terminal = !exec->runInApp;
    m_terminal.insert(id, terminal);
    return terminal;
}

void ItemListModel::setRunInTerminal(const QUuid &id, bool terminal)
{
    UnixExec exec = m_store.records().unixExec(id).value_or(UnixExec{});
    exec.runInApp = !terminal;
    // The records' change notice refreshes the row.
    m_store.records().setUnixExec(id, exec);
}

// --- drag and drop -----------------------------------------------------------------

Qt::DropActions ItemListModel::supportedDropActions() const
{
    return Qt::MoveAction | Qt::CopyAction | Qt::LinkAction;
}

Qt::DropActions ItemListModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

QStringList ItemListModel::mimeTypes() const
{
    return {itemIdsMimeType, QStringLiteral("text/uri-list"), QStringLiteral("text/x-moz-url"),
            QStringLiteral("_NETSCAPE_URL"), QStringLiteral("text/plain")};
}

QMimeData *ItemListModel::mimeData(const QModelIndexList &indexes) const
{
    QList<int> rows;
    for (const QModelIndex &index : indexes) {
        if (index.isValid() && !rows.contains(index.row()))
            rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << m_setId;
    for (int row : rows)
        stream << itemAt(row).id;
    auto *data = new QMimeData;
    data->setData(itemIdsMimeType, bytes);
    return data;
}

bool ItemListModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                    const QModelIndex &parent) const
{
    Q_UNUSED(action)
    Q_UNUSED(row)
    Q_UNUSED(column)
    Q_UNUSED(parent)
    if (!data)
        return false;
    if (data->hasFormat(itemIdsMimeType))
        return !m_sorted;
    return m_externalDropCheck && m_externalDropCheck(data);
}

bool ItemListModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                 const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent) || m_setId.isNull())
        return false;
    if (row < 0 && parent.isValid())
        row = parent.row();
    const int storedRow = row < 0 || row >= m_order.size() ? int(m_items.size()) : m_order.at(row);

    if (data->hasFormat(itemIdsMimeType)) {
        QByteArray bytes = data->data(itemIdsMimeType);
        QDataStream stream(&bytes, QIODevice::ReadOnly);
        QUuid fromSet;
        stream >> fromSet;
        if (fromSet != m_setId)
            return false;
        QList<QUuid> ids;
        while (!stream.atEnd()) {
            QUuid id;
            stream >> id;
            ids.append(id);
        }
        m_store.moveItems(m_setId, ids, storedRow);
        // The move is done here; the view must not remove the source rows.
        return false;
    }
    Q_EMIT externalDrop(data);
    return true;
}
