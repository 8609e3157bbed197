#include "SetListModel.h"

#include <core/LockText.h>
#include <core/LoginsStore.h>

#include <QMimeData>

SetListModel::SetListModel(LoginsStore *store, QObject *parent)
    : QAbstractListModel(parent)
    , m_store(store)
{
    if (m_store) {
        for (const LoginSet &set : m_store->loginSets())
            m_ids.append(set.id);
        connect(m_store, &LoginsStore::loginSetsChanged, this, &SetListModel::storeChanged);
    }
}

void SetListModel::storeChanged()
{
    QList<QUuid> ids;
    for (const LoginSet &set : m_store->loginSets())
        ids.append(set.id);
    if (ids == m_ids) {
        if (!ids.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(ids.size()) - 1));
        return;
    }
    beginResetModel();
    m_ids = ids;
    endResetModel();
}

int SetListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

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
    const QList<LoginSet> sets = m_store->loginSets();
    if (index.row() >= sets.size())
        return {};
    const LoginSet &set = sets.at(index.row());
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

bool SetListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !m_store || index.row() >= m_ids.size())
        return false;
    return m_store->renameSet(m_ids.at(index.row()), value.toString());
}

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
    if (row < 0)
        row = parent.isValid() ? parent.row() : int(m_ids.size());
    // The standard move of offsets: the destination counts positions before
    // the row is taken out.
    int to = row > from ? row - 1 : row;
    to = std::clamp(to, 0, std::max(0, int(m_ids.size()) - 1));
    m_store->moveSet(from, to);
    // The store moved it; the view must not remove the source row.
    return false;
}
