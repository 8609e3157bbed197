/*
 * Stores the Editor's state and emits a signal after each write, even when the new value equals
 * the old one.
 */
#include "AppState.h"

#include "Log.h"

AppState::AppState(QObject *parent)
    : QObject(parent)
{
    VLOG(Info, QStringLiteral("Initializing AppState"));
}

void AppState::setSelectedItemIDs(const QSet<QUuid> &ids)
{
    m_selectedItemIDs = ids;
    Q_EMIT selectedItemIDsChanged();
}

void AppState::setEditorWindowOpen(bool open)
{
    m_isEditorWindowOpen = open;
    Q_EMIT isEditorWindowOpenChanged();
}
