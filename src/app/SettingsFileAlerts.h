#pragma once

#include <platform/UserDefaults.h>

#include <QObject>
#include <QPointer>
#include <QSet>

class AlertPresenter;

// Tells the user on screen when the settings could not be saved (the lock
// beside the file is no regular file, another process holds it, the disk is
// full...): once for each cause in a process, not at every save that fails
// the same way. The log has every failure.
class SettingsFileAlerts : public QObject
{
    Q_OBJECT
public:
    SettingsFileAlerts(UserDefaults *defaults, AlertPresenter *presenter, QObject *parent = nullptr);

private:
    void tell(UserDefaults::SaveFailure cause, const QString &reason);

    AlertPresenter *m_presenter;
    QSet<int> m_told;
};
