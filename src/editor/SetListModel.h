#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QUuid>

class LoginsStore;

// The Login Sets of the store, in their stored order, for the sidebar. Names
// are edited in place; rows are dragged to reorder the sets. Rows follow the
// store's set-level signals (a set inserted, removed or moved).
class SetListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { SetIdRole = Qt::UserRole + 1, LockTextRole, LockSymbolRole };

    explicit SetListModel(LoginsStore *store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

    // "calendar" for a weekday lock, "lock.open" for none, else "lock".
    enum class LockSymbol { Calendar, Open, Wifi };
    static LockSymbol lockSymbol(const QString &lockText);

    static inline const QString rowMimeType = QStringLiteral("application/x-velmora-set-row");

private:
    void storeChanged();

    QPointer<LoginsStore> m_store;
    QList<QUuid> m_ids;
};
