#include "ItemDropHandler.h"

#include <QMimeData>

ItemDropHandler::ItemDropHandler(const AppContext &context, QObject *parent)
    : QObject(parent), m_context(context)
{
}

ItemDropHandler::~ItemDropHandler() = default;

bool ItemDropHandler::canDecode(const QMimeData *data)
{
    return data && data->hasUrls();
}

void ItemDropHandler::drop(const QMimeData *data, const QUuid &setId, int row)
{
    Q_UNUSED(data);
    Q_UNUSED(setId);
    Q_UNUSED(row);
}
