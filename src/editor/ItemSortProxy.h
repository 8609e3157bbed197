#pragma once

#include <core/LoginModel.h>

#include <QCollator>
#include <QSortFilterProxyModel>
#include <QUuid>

#include <optional>
#include <vector>

class ItemListModel;

// The item list as it is shown: the items in their stored order (the start
// order), or by name as the file manager orders names, equal names keeping
// their stored order. A renamed item moves to its place at once.
//
// In name order the rows show no start order: they cannot be reordered by
// dragging, while what comes from outside is taken in either order.
class ItemSortProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit ItemSortProxy(ItemListModel *items, QObject *parent = nullptr);
    ~ItemSortProxy() override;

    ItemListModel *itemModel() const { return m_items; }

    bool sortAlphabetically() const { return m_sorted; }
    void setSortAlphabetically(bool sorted);

    // The item shown at a row, and the shown index of an item (invalid: not shown).
    LoginItem itemAt(int row) const;
    QModelIndex indexOf(const QUuid &id, int column = 0) const;

    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    struct NameChunk;
    using NameKey = QList<NameChunk>;
    NameKey keyOf(const QString &name) const;
    const NameKey &keyAt(int sourceRow) const;
    static int compareNameKeys(const NameKey &a, const NameKey &b);

    ItemListModel *m_items;
    bool m_sorted = false;
    QCollator m_collator;
    mutable std::vector<std::optional<NameKey>> m_rowKeys; // by source row, made when first compared
};
