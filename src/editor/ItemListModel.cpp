/*
 * Shows the items of one login set as an editable four-column table and keeps a local copy of them
 * in step with the store. An edit never touches that copy directly: setData() and the row actions
 * send a changed item or a move to the store, and the store's signals lead back to the handlers
 * that alter m_items and tell the views. Insert and move notices are first compared with the
 * store's own list, and one that does not fit ends in a full reset. The id-to-row index has to
 * match m_items whenever a view is told that a change is complete, so it is rebuilt before the
 * matching end call. Runtime states live in a helper object and reach the views as changes of
 * single roles.
 */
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
#include <QDataStream>
#include <QIODevice>
#include <QFont>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPalette>

#include <algorithm>

Q_LOGGING_CATEGORY(lcItemListModel, "velmora.editor.itemlist")

namespace {

// Should an id occur twice, the later row wins, because QHash::insert() replaces the earlier
// value.
QHash<QUuid, int> indexesOfIds(const QList<LoginItem> &items)
{
    QHash<QUuid, int> indexes;
    indexes.reserve(items.size());
    for (int i = 0; i < items.size(); ++i)
        indexes.insert(items.at(i).id, i);
    return indexes;
}

} // namespace

// The callable given to the state helper reads m_items each time it is called, so the helper works
// on the present rows and not on a list from construction time. m_items is declared before
// m_states and therefore already exists while the helper is being built.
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
        // Makes a slot from a member function: it takes the set id off the front of the signal's
        // arguments and passes on the rest, so one wrapper serves handlers with no argument, two
        // rows or a list of ids. With no set shown m_setId is null, and even a signal that carries
        // a null id is then dropped.
        return [this, handler](const QUuid &setId, auto... arguments) {
            if (setId == m_setId && !m_setId.isNull())
                (this->*handler)(arguments...);
        };
    };
    // Connected without the set filter, since a reset of all sets can concern the shown one too.
    // The handler looks the set up again and leaves the model empty if the store no longer has it.
    connect(&m_store, &LoginsStore::loginSetsReset, this, &ItemListModel::reloadItems);
    connect(&m_store, &LoginsStore::setRemoved, this, ofShownSet(&ItemListModel::reloadItems));
    connect(&m_store, &LoginsStore::itemsReset, this, ofShownSet(&ItemListModel::reloadItems));
    connect(&m_store, &LoginsStore::itemsInserted, this, ofShownSet(&ItemListModel::insertStoredItems));
    connect(&m_store, &LoginsStore::itemsRemoved, this, ofShownSet(&ItemListModel::removeStoredItems));
    connect(&m_store, &LoginsStore::itemsMoved, this, ofShownSet(&ItemListModel::moveStoredItems));
    connect(&m_store, &LoginsStore::itemChanged, this, ofShownSet(&ItemListModel::changeStoredItem));
    // The maximum waiting time decides whether the hide box can be checked and which delays can be
    // chosen, so every row is announced although no item has changed. An empty model is skipped
    // because there is no last row to name.
    Settings::connectChanged(&m_defaults, Settings::maxWaitingTime, this, [this] {
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0, TitleColumn), index(rowCount() - 1, HideColumn));
    });
    // Options written anywhere (this list, the arguments sheet, an import).
    connect(&m_store.records(), &ItemRecords::unixExecChanged, this, [this](const QUuid &itemId) {
        const auto cached = m_terminal.constFind(itemId);
        if (cached == m_terminal.constEnd())
            return; // not read yet: the row asks when it is drawn
        // The old value is copied before the erase, which invalidates the iterator. The entry has
        // to go before runInTerminal() is asked again, or that call would return the cached value
        // and no change would ever be seen.
        const bool before = *cached;
        m_terminal.erase(cached);
        // Records also go with their items: a row on its way out is not redrawn.
        if (m_store.item(m_setId, itemId) && runInTerminal(itemId) != before)
            m_states->terminalChanged(itemId);
    });
}

// Translates state flags into the roles that depend on them. Running and Mounted together, for
// example, give four roles: red name, foreground, mounted look and the accessible description,
// which is added once for both. A new flag needs a branch here, because an empty role list tells
// Qt views that all roles changed.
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
        // An id may have lost its row by the time its state arrives; it is then skipped.
        if (const int row = rowOf(id); row >= 0)
            Q_EMIT dataChanged(index(row, TitleColumn), index(row, TitleColumn), roles);
    }
}

// Runs after the end call of a reset or an insert. applyNetworkKinds() writes to the store, which
// can answer with dataChanged(), and that must not happen while a structural change is still open.
void ItemListModel::itemsArrived()
{
    applyNetworkKinds();
    m_states->refresh(ItemRowStates::AlreadyIn | ItemRowStates::Mounted);
}

// Switching sets drops the runtime states and the cached Terminal choices, as both belong to the
// rows shown before. An id that the store does not know leaves an empty model. The new id is set
// before itemsArrived(), whose writes go to m_setId.
void ItemListModel::setSetId(const QUuid &setId)
{
    beginResetModel();
    m_setId = setId;
    m_items.clear();
    m_states->clear();
    m_terminal.clear();
    if (const std::optional<LoginSet> set = m_store.set(setId))
        m_items = set->loginItems;
    rebuildRowIndex();
    endResetModel();
    itemsArrived();
}

void ItemListModel::applyNetworkKinds()
{
    // Volumes and web links always need the network.
    const QList<LoginItem> items = m_items; // updateItem() changes ours
    for (LoginItem item : items) {
        // Items that already carry the flag are not written, so repeating this after each arrival
        // causes no further store changes.
        if (isNetworkKind(item.kind) && !item.networkOnly) {
            item.networkOnly = true;
            m_store.updateItem(m_setId, item);
        }
    }
}

// Built anew as a whole, because one insert, removal or move can shift the rows of many other
// items.
void ItemListModel::rebuildRowIndex()
{
    m_rowOfId = indexesOfIds(m_items);
}

// Unlike setSetId(), this keeps the runtime states and the Terminal choices, since the shown set
// is still the same one.
void ItemListModel::reloadItems()
{
    const std::optional<LoginSet> set = m_store.set(m_setId);
    beginResetModel();
    m_items = set ? set->loginItems : QList<LoginItem>();
    rebuildRowIndex();
    endResetModel();
    itemsArrived();
}

void ItemListModel::insertStoredItems(int first, int last)
{
    const std::optional<LoginSet> set = m_store.set(m_setId);
    // Both ends are included: first 2 and last 4 make 3 items.
    const qsizetype count = qsizetype(last) - first + 1;
    // The notice fits only if the store's list is longer than ours by exactly the inserted count.
    // With 5 rows here and 3 inserted, the store must hold 8; any other size means that the row
    // numbers cannot be relied on.
    if (!set || first < 0 || first > m_items.size() || count <= 0
        || set->loginItems.size() != m_items.size() + count) {
        qCWarning(lcItemListModel) << "Items inserted out of step with the store; the list is read again";
        reloadItems();
        return;
    }
    beginInsertRows({}, first, last);
    // Default items open the gap and are then overwritten from the store's list. With 5 rows,
    // first 2 and last 4, the old rows 2 to 4 become 5 to 7 and the new items fill 2 to 4.
    m_items.insert(first, count, LoginItem());
    for (qsizetype i = first; i <= last; ++i)
        m_items[i] = set->loginItems.at(i);
    rebuildRowIndex();
    endInsertRows();
    itemsArrived();
}

// Runs of adjacent rows go from the bottom up, so that the rows of the runs
// still to go stay where they are.
void ItemListModel::removeStoredItems(const QList<QUuid> &itemIds)
{
    QList<int> rows;
    // Ids without a row here are passed over, so a removal that is already reflected does nothing.
    for (const QUuid &id : itemIds) {
        if (const int row = rowOf(id); row >= 0)
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    while (!rows.isEmpty()) {
        // Takes the lowest remaining run from the end of the sorted rows. Rows 1, 2 and 5 give two
        // removals: first 5 alone, then 1 to 2 together.
        const int last = rows.takeLast();
        int first = last;
        while (!rows.isEmpty() && rows.constLast() == first - 1)
            first = rows.takeLast();
        // The ids are collected before the removal because m_items can no longer supply them
        // afterwards, and the state helper and the Terminal cache are both cleared by id.
        QList<QUuid> going;
        for (int row = first; row <= last; ++row)
            going.append(m_items.at(row).id);
        beginRemoveRows({}, first, last);
        m_items.remove(first, last - first + 1);
        rebuildRowIndex();
        endRemoveRows();
        m_states->forget(going);
        for (const QUuid &id : std::as_const(going))
            m_terminal.remove(id);
    }
}

// The store holds the items in their new order: the items it names moved,
// the others kept their order among each other. Each named item moves, in
// the new order, to just below the row that comes before it.
void ItemListModel::moveStoredItems(const QList<QUuid> &itemIds)
{
    const std::optional<LoginSet> set = m_store.set(m_setId);
    const QSet<QUuid> named(itemIds.cbegin(), itemIds.cend());
    QList<QUuid> after;
    bool inStep = set && set->loginItems.size() == m_items.size();
    if (inStep) {
        // The same items, each once, and those not named in the order they had.
        QList<QUuid> staying;
        for (const LoginItem &item : std::as_const(m_items)) {
            if (!named.contains(item.id))
                staying.append(item.id);
        }
        // Equal sizes, known ids and no repeats together show that both lists hold the same items.
        QSet<QUuid> seen;
        qsizetype next = 0;
        for (const LoginItem &stored : set->loginItems) {
            const QUuid &id = stored.id;
            // The position in staying advances only for items that were not named, as the
            // contains() test before it ends the expression for the others. Going from A B C D to
            // A D B C with D named, staying is A B C and each is met in turn. Were only A named, C
            // would be expected where D stands in staying order, no: B, C, D follow in turn after
            // D fails the first comparison, and the list is read again.
            if (!m_rowOfId.contains(id) || seen.contains(id)
                || (!named.contains(id) && (next >= staying.size() || staying.at(next++) != id))) {
                inStep = false;
                break;
            }
            seen.insert(id);
            after.append(id);
        }
    }
    if (!inStep) {
        qCWarning(lcItemListModel) << "Items moved out of step with the store; the list is read again";
        reloadItems();
        return;
    }
    // Works from the top of the new order down, so the item before the current one already has its
    // place. From A B C D to A D B C, D is reached at i = 1: it moves from row 3 to just below A,
    // row 1. The index is rebuilt after each move because the next step asks rowOf() again.
    for (qsizetype i = 0; i < after.size(); ++i) {
        if (!named.contains(after.at(i)))
            continue;
        const int from = rowOf(after.at(i));
        const int to = i == 0 ? 0 : rowOf(after.at(i - 1)) + 1;
        // Both cases mean that the row already stands where it should. Qt's beginMoveRows()
        // refuses such a move, and endMoveRows() must not follow a refused begin.
        if (from == to || from + 1 == to)
            continue;
        beginMoveRows({}, from, from, {}, to);
        // Qt counts the destination before the row is taken out, whereas QList::move() wants the
        // final index. Moving row 1 to before row 3 is therefore move(1, 2); upward moves need no
        // correction.
        m_items.move(from, from < to ? to - 1 : to);
        rebuildRowIndex();
        endMoveRows();
    }
}

// The item keeps its id and row, so the index stays valid. The whole row is announced since one
// field can affect several cells: a new delay changes the delay text and may also lock the hide
// box. An item missing on either side is ignored.
void ItemListModel::changeStoredItem(const QUuid &itemId)
{
    const int row = rowOf(itemId);
    const std::optional<LoginItem> item = m_store.item(m_setId, itemId);
    if (row < 0 || !item)
        return;
    m_items[row] = *item;
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

int ItemListModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a cell has no children, which Qt expects to be answered with 0 for a
    // valid parent.
    return parent.isValid() ? 0 : int(m_items.size());
}

int ItemListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// A row outside the list gives a default item. The row actions pass rowOf()'s -1 straight in and
// recognise an unknown item by its null id.
LoginItem ItemListModel::itemAt(int row) const
{
    if (row < 0 || row >= m_items.size())
        return {};
    return m_items.at(row);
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
    // A delay equal to the maximum still allows hiding: with a maximum of 30 seconds, 30 is
    // accepted and 31 is not.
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

// The model's own roles are answered before the column is looked at, so they can be asked through
// any cell of the row. MissingOnDiskRole is the exception: it is true only in the title column.
QVariant ItemListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const LoginItem &item = m_items.at(index.row());
    switch (role) {
    case ItemIdRole: return item.id;
    case KindRole: return int(item.kind);
    case SkipRole: return item.skip;
    // Only a volume can look unmounted; every other kind answers true.
    case ShowsAsMountedRole: return item.kind != LoginItemKind::Volume || isMounted(item.id);
    case NameColorIsRedRole: return item.kind == LoginItemKind::Application && !isRunning(item.id);
    case UnixIndicatorRole: {
        if (item.kind != LoginItemKind::UnixExecutable)
            return 0;
        // A run under way in the app takes precedence over the stored choice, so 3 is returned
        // whether that choice would give 1 or 2.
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
        // An empty value leaves the colour to the view's palette; the same holds for the font of
        // an item that is not skipped.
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
        // Puts into words what the cell otherwise shows only by colour, strike-through or symbol.
        // A skipped application that is not running gives its kind, "skipped at login" and "not
        // running", separated by commas.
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
            // An application can be refused here only because of its delay, so the kind alone is
            // enough to pick the reason shown.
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
    // Only the space outside the cells accepts drops. Cells lack the drop flag, so views offer
    // places between rows and not on top of an item.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
    const LoginItem item = itemAt(index.row());
    if (index.column() == TitleColumn && !isMissingOnDisk(item))
        f |= Qt::ItemIsEditable;
    if (index.column() == HideColumn && !isHideDisabled(item))
        f |= Qt::ItemIsUserCheckable;
    return f;
}

// Repeats the conditions of flags(), because code can call this without asking for the flags
// first. m_items is not changed here: the edit goes to the store, whose change signal updates the
// row and announces it. The result is the store's answer.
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
        // The value has to be a Qt::CheckState. A plain true converts to 1, which is not
        // Qt::Checked (2), and would clear the box.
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

void ItemListModel::toggleNetwork(const QUuid &id)
{
    LoginItem item = itemAt(rowOf(id));
    // Volumes and web links keep their network flag; applyNetworkKinds() would set it again
    // anyway.
    if (item.id.isNull() || isNetworkKind(item.kind))
        return;
    item.networkOnly = !item.networkOnly;
    m_store.updateItem(m_setId, item);
}

void ItemListModel::stepDelay(const QUuid &id, bool up)
{
    LoginItem item = itemAt(rowOf(id));
    if (item.id.isNull())
        return;
    // The steps are worked out for each call, as they depend on the item's kind and on the present
    // maximum waiting time.
    const QList<double> values = delayValuesFor(item);
    item.delay = up ? DelayPicker::stepUp(values, item.delay) : DelayPicker::stepDown(values, item.delay);
    m_store.updateItem(m_setId, item);
}

void ItemListModel::toggleHide(const QUuid &id)
{
    const int row = rowOf(id);
    const QModelIndex cell = index(row, HideColumn);
    // Asking flags() applies the same conditions as a click on the box. An unknown id has row -1,
    // which gives an invalid cell without the checkable flag, so it ends here as well.
    if (!(flags(cell) & Qt::ItemIsUserCheckable))
        return;
    setData(cell, itemAt(row).hide ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

void ItemListModel::toggleSkip(const QUuid &id)
{
    LoginItem item = itemAt(rowOf(id));
    if (item.id.isNull())
        return;
    item.skip = !item.skip;
    m_store.updateItem(m_setId, item);
}

bool ItemListModel::moveItemsBy(const QSet<QUuid> &ids, int step)
{
    if (ids.isEmpty() || (step != -1 && step != 1))
        return false;
    QList<QUuid> moving;
    int first = -1;
    int last = -1;
    // Walks the rows and not the ids, because a QSet has no order; the block thus keeps its stored
    // order.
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
    // The destination is counted in the list as it is before the move. With 5 items and a block at
    // rows 1 and 2, up gives 0 and down gives 4, which lets row 3 pass above the block. A block
    // that touches the edge gives -1 or 6 and is refused. Scattered rows are gathered: rows 1 and
    // 3 moved up both go before row 0.
    if (destination < 0 || destination > m_items.size())
        return false;
    return m_store.moveItems(m_setId, moving, destination);
}

// data() asks this while drawing, so the record is read once per item and the answer kept, which
// is why the cache is mutable. An item without a record counts as run in the app. The entry is
// dropped when the record changes, the item is removed or another set is shown.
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
    runInTerminal(id); // known before, so that the records' change notice tells the row
    // Starts from the stored record so that its other fields survive the write.
    UnixExec exec = m_store.records().unixExec(id).value_or(UnixExec{});
    exec.runInApp = !terminal;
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
    // A selected row arrives as one index per cell, so repeated rows are dropped; otherwise an id
    // would be written several times.
    for (const QModelIndex &index : indexes) {
        if (index.isValid() && !rows.contains(index.row()))
            rows.append(index.row());
    }
    // Sorted so that the ids travel in stored order, whatever order the rows were selected in.
    std::sort(rows.begin(), rows.end());
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The layout is the set id followed by the item ids, with no count. dropMimeData() reads in
    // the same order until the data ends, so both have to change together.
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
    // The list's own format is accepted without the outside check; whether it comes from the shown
    // set is decided in dropMimeData(). Without a check installed, all other data is refused.
    if (data->hasFormat(itemIdsMimeType))
        return true;
    return m_externalDropCheck && m_externalDropCheck(data);
}

bool ItemListModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                 const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent) || m_setId.isNull())
        return false;
    // A drop onto a cell has row -1 and the cell as parent; it then counts as a drop before that
    // row.
    if (row < 0 && parent.isValid())
        row = parent.row();
    // A drop without a place, or below the last row, goes to the end: with 5 items, row -1 under
    // no parent becomes 5.
    const int storedRow = row < 0 || row >= m_items.size() ? int(m_items.size()) : row;

    if (data->hasFormat(itemIdsMimeType)) {
        QByteArray bytes = data->data(itemIdsMimeType);
        QDataStream stream(&bytes, QIODevice::ReadOnly);
        QUuid fromSet;
        stream >> fromSet;
        // Ids from another set have no place in this one, so such a drag changes nothing.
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
    // The drop position is not passed on; storedRow serves only moves within the list. Qt owns the
    // data of a drop, so receivers should read it during the signal and not keep the pointer.
    Q_EMIT externalDrop(data);
    return true;
}
