/*
 * Shows the store's Login Sets as a flat list that keeps only their ids; names and locks are read
 * from the store when asked for. Edits and drops are handed to the store, and the rows follow when
 * its signals come back. Once built, the model changes m_ids only between the matching begin and
 * end calls, so views stay in step with it.
 */
#include "SetListModel.h"

#include <core/LockText.h>
#include <core/LoginsStore.h>

#include <QLoggingCategory>
#include <QMimeData>

Q_LOGGING_CATEGORY(lcSetListModel, "velmora.editor.setlist")

namespace {

QList<QUuid> idsOf(const QList<LoginSet> &sets)
{
    QList<QUuid> ids;
    ids.reserve(sets.size());
    for (const LoginSet &set : sets)
        ids.append(set.id);
    return ids;
}

} // namespace

SetListModel::SetListModel(LoginsStore *store, QObject *parent)
    : QAbstractListModel(parent)
    , m_store(store)
{
    if (!m_store)
        return;
    m_ids = idsOf(m_store->loginSets());
    connect(m_store, &LoginsStore::loginSetsReset, this, [this] {
        beginResetModel();
        m_ids = idsOf(m_store->loginSets());
        endResetModel();
    });
    connect(m_store, &LoginsStore::setInserted, this, [this](int row) {
        // The signal brings only the row, so the id is read from the store, which already has the
        // new set. A row that does not fit is skipped; storeChanged() reads the list again if the
        // ids then differ.
        const QList<LoginSet> sets = m_store->loginSets();
        if (row < 0 || row > m_ids.size() || row >= sets.size())
            return;
        beginInsertRows({}, row, row);
        m_ids.insert(row, sets.at(row).id);
        endInsertRows();
    });
    connect(m_store, &LoginsStore::setRemoved, this, [this](const QUuid &setId) {
        const int row = int(m_ids.indexOf(setId));
        if (row < 0)
            return;
        beginRemoveRows({}, row, row);
        m_ids.removeAt(row);
        endRemoveRows();
    });
    connect(m_store, &LoginsStore::setMoved, this, [this](int from, int to) {
        const int count = int(m_ids.size());
        if (from < 0 || from >= count || to < 0 || to >= count || from == to)
            return;
        // Qt counts the destination before the row is taken out.
        beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
        // QList::move() takes the final position: a move from 1 to 3 is (1, 3) here, while
        // beginMoveRows() was given 4.
        m_ids.move(from, to);
        endMoveRows();
    });
    connect(m_store, &LoginsStore::loginSetsChanged, this, &SetListModel::storeChanged);
}

// Names and locks may have changed, of one set or several (a new weekday
// lock takes the days from the others).
void SetListModel::storeChanged()
{
    const QList<QUuid> ids = idsOf(m_store->loginSets());
    if (ids != m_ids) {
        qCWarning(lcSetListModel) << "Sets changed out of step with the store; the list is read again";
        beginResetModel();
        m_ids = ids;
        endResetModel();
        return;
    }
    // An empty list has no first and last index to report.
    if (!ids.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(ids.size()) - 1));
}

int SetListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

// The weekday test and the empty text come first, as any other text is taken for a network's name.
// LockPopover::load() reads locks by the same rule.
SetListModel::LockSymbol SetListModel::lockSymbol(const QString &lockText)
{
    if (LockText::isWeekdayLock(lockText))
        return LockSymbol::Calendar;
    if (lockText.isEmpty())
        return LockSymbol::Open;
    return LockSymbol::Wifi;
}

QVariant SetListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_store || index.row() >= m_ids.size())
        return {};
    // By id: while rows come and go the store is a step ahead of them.
    const std::optional<LoginSet> found = m_store->set(m_ids.at(index.row()));
    if (!found)
        return {};
    const LoginSet &set = *found;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return set.name;
    case Qt::ToolTipRole:
        return QStringLiteral("You can change the Set name");
    case Qt::AccessibleDescriptionRole:
        switch (lockSymbol(set.lockedTo)) {
        case LockSymbol::Open:
            return tr("not locked");
        case LockSymbol::Calendar:
            return tr("locked to weekdays");
        case LockSymbol::Wifi:
            return tr("locked to the Wi-Fi network %1").arg(set.lockedTo);
        }
        return {};
    case SetIdRole:
        return set.id;
    case LockTextRole:
        return set.lockedTo;
    case LockSymbolRole:
        return int(lockSymbol(set.lockedTo));
    default:
        return {};
    }
}

// Emits no dataChanged itself; that follows from storeChanged() when the store reports the change.
bool SetListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !m_store || index.row() >= m_ids.size())
        return false;
    return m_store->renameSet(m_ids.at(index.row()), value.toString());
}

// Rows do not accept drops, only the list around them does, so a set is dropped between others and
// not onto one.
Qt::ItemFlags SetListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
}

Qt::DropActions SetListModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

QStringList SetListModel::mimeTypes() const
{
    return {rowMimeType};
}

QMimeData *SetListModel::mimeData(const QModelIndexList &indexes) const
{
    if (indexes.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    // Carries the row and not the id, so it holds only as long as the order does not change during
    // the drag.
    data->setData(rowMimeType, QByteArray::number(indexes.first().row()));
    return data;
}

bool SetListModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                const QModelIndex &parent)
{
    Q_UNUSED(action)
    Q_UNUSED(column)
    if (!data || !data->hasFormat(rowMimeType) || !m_store)
        return false;
    bool ok = false;
    const int from = data->data(rowMimeType).toInt(&ok);
    if (!ok)
        return false;
    // A drop that names no gap goes to the row it hit, or to the end of the list.
    if (row < 0)
        row = parent.isValid() ? parent.row() : int(m_ids.size());
    // The standard move of offsets: the destination counts positions before
    // the row is taken out.
    int to = row > from ? row - 1 : row;
    // With four sets, row 1 dropped in gap 3 goes to 2 and in gap 4 to 3, while row 3 dropped in
    // gap 1 goes to 1. The clamp keeps the target on an existing row, and the inner max keeps its
    // bounds in order for an empty list.
    to = std::clamp(to, 0, std::max(0, int(m_ids.size()) - 1));
    m_store->moveSet(from, to);
    // The store moved it; the view must not remove the source row.
    return false;
}
