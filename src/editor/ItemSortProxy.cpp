#include "ItemSortProxy.h"

#include "ItemListModel.h"

#include <QMimeData>

#include <optional>

// A name cut into runs of digits and of the rest, compared as the file
// manager orders names: letter case ignored, runs of digits by their value
// ("B2" before "b10"), the rest by the locale.
struct ItemSortProxy::NameChunk
{
    bool digits = false;
    QString number; // digits without leading zeros
    std::optional<QCollatorSortKey> text;
};

int ItemSortProxy::compareNameKeys(const NameKey &a, const NameKey &b)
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

ItemSortProxy::ItemSortProxy(ItemListModel *items, QObject *parent)
    : QSortFilterProxyModel(parent)
    , m_items(items)
{
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    setDynamicSortFilter(true);
    // The keys are kept by row. These handlers are connected before the
    // proxy's own, so a change of rows or of a name drops them before the
    // proxy places rows again.
    const auto forgetAll = [this] { m_rowKeys.clear(); };
    connect(items, &QAbstractItemModel::rowsInserted, this, forgetAll);
    connect(items, &QAbstractItemModel::rowsRemoved, this, forgetAll);
    connect(items, &QAbstractItemModel::rowsMoved, this, forgetAll);
    connect(items, &QAbstractItemModel::modelReset, this, forgetAll);
    connect(items, &QAbstractItemModel::layoutChanged, this, forgetAll);
    connect(items, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
        for (int row = topLeft.row(); row <= bottomRight.row() && row < int(m_rowKeys.size()); ++row)
            m_rowKeys[std::size_t(row)].reset();
    });
    setSourceModel(items);
}

ItemSortProxy::~ItemSortProxy() = default;

void ItemSortProxy::setSortAlphabetically(bool sorted)
{
    if (sorted == m_sorted)
        return;
    m_sorted = sorted;
    // Column -1 is the source's own order.
    sort(sorted ? ItemListModel::TitleColumn : -1, Qt::AscendingOrder);
    Q_EMIT headerDataChanged(Qt::Horizontal, ItemListModel::TitleColumn, ItemListModel::TitleColumn);
}

LoginItem ItemSortProxy::itemAt(int row) const
{
    return m_items->itemAt(mapToSource(index(row, ItemListModel::TitleColumn)).row());
}

QModelIndex ItemSortProxy::indexOf(const QUuid &id, int column) const
{
    const int row = m_items->rowOf(id);
    return row < 0 ? QModelIndex() : mapFromSource(m_items->index(row, column));
}

ItemSortProxy::NameKey ItemSortProxy::keyOf(const QString &name) const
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
        chunk.text = m_collator.sortKey(piece);
        key.append(chunk);
        i = j;
    }
    return key;
}

const ItemSortProxy::NameKey &ItemSortProxy::keyAt(int row) const
{
    if (m_rowKeys.size() != std::size_t(m_items->rowCount()))
        m_rowKeys.assign(std::size_t(m_items->rowCount()), std::nullopt);
    std::optional<NameKey> &key = m_rowKeys[std::size_t(row)];
    if (!key)
        key = keyOf(m_items->nameAt(row));
    return *key;
}

bool ItemSortProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    // Only the first call can size the cache, so both references hold.
    const NameKey &leftKey = keyAt(left.row());
    const NameKey &rightKey = keyAt(right.row());
    const int byName = compareNameKeys(leftKey, rightKey);
    if (byName != 0)
        return byName < 0;
    // Equal names keep their stored order, also for a row that arrives
    // later, so that a subset of the items keeps the order it has among all.
    return left.row() < right.row();
}

Qt::ItemFlags ItemSortProxy::flags(const QModelIndex &index) const
{
    const Qt::ItemFlags f = QSortFilterProxyModel::flags(index);
    return m_sorted ? f & ~Qt::ItemIsDragEnabled : f;
}

QVariant ItemSortProxy::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section == ItemListModel::TitleColumn && role == Qt::ToolTipRole)
        return m_sorted ? QStringLiteral("Sorted alphabetically – click to show your own order")
                        : QStringLiteral("Click to sort alphabetically");
    return QSortFilterProxyModel::headerData(section, orientation, role);
}

bool ItemSortProxy::canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                   const QModelIndex &parent) const
{
    // Rows are dropped between rows only where that is a place in the start order.
    if (m_sorted && data && data->hasFormat(ItemListModel::itemIdsMimeType))
        return false;
    return QSortFilterProxyModel::canDropMimeData(data, action, row, column, parent);
}

bool ItemSortProxy::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                 const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    return QSortFilterProxyModel::dropMimeData(data, action, row, column, parent);
}
