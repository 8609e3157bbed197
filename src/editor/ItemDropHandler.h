#pragma once

#include <app/AppContext.h>

#include <QObject>
#include <QUuid>

class QMimeData;

// Turns what is dropped on the item list into Login Items and adds them to
// the set the drop was made on, even when it finishes after another set is
// shown.
class ItemDropHandler : public QObject
{
    Q_OBJECT
public:
    explicit ItemDropHandler(const AppContext &context, QObject *parent = nullptr);
    ~ItemDropHandler() override;

    static bool canDecode(const QMimeData *data);
    // row -1 appends at the end of the set.
    void drop(const QMimeData *data, const QUuid &setId, int row);

Q_SIGNALS:
    void itemsInserted(const QUuid &setId, int row, int count);

private:
    AppContext m_context;
};
