#pragma once

#include <QObject>
#include <QSet>
#include <QUuid>

// Editor state that other windows read: the rows selected in the Editor's item
// list and whether the Editor window is open (the menu-bar extra asks). Never
// stored; every start begins empty and closed.
class AppState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QSet<QUuid> selectedItemIDs READ selectedItemIDs WRITE setSelectedItemIDs NOTIFY
                   selectedItemIDsChanged)
    Q_PROPERTY(bool isEditorWindowOpen READ isEditorWindowOpen WRITE setEditorWindowOpen NOTIFY
                   isEditorWindowOpenChanged)

public:
    explicit AppState(QObject *parent = nullptr);

    QSet<QUuid> selectedItemIDs() const { return m_selectedItemIDs; }
    void setSelectedItemIDs(const QSet<QUuid> &ids);
    bool isEditorWindowOpen() const { return m_isEditorWindowOpen; }
    void setEditorWindowOpen(bool open);

Q_SIGNALS:
    void selectedItemIDsChanged();
    void isEditorWindowOpenChanged();

private:
    QSet<QUuid> m_selectedItemIDs;
    bool m_isEditorWindowOpen = false;
};
