/*
 * Holds the flags and a list of names, and emits the matching signal after each write. The member
 * is set before the signal goes out, so a directly connected slot reads the new state; a slot that
 * calls the same setter unconditionally would recurse without end.
 */
#include "AlertFlags.h"

AlertFlags::AlertFlags(QObject *parent)
    : QObject(parent)
{
}

// Every assignment notifies, also when the value does not change.

void AlertFlags::setShowUninstallAlert(bool value)
{
    m_showUninstallAlert = value;
    Q_EMIT showUninstallAlertChanged();
}

void AlertFlags::setShowImportAlert(bool value)
{
    m_showImportAlert = value;
    Q_EMIT showImportAlertChanged();
}

void AlertFlags::setShowInLoginItemsAlert(bool value)
{
    m_showInLoginItemsAlert = value;
    Q_EMIT showInLoginItemsAlertChanged();
}

void AlertFlags::setShowRestoreAlert(bool value)
{
    m_showRestoreAlert = value;
    Q_EMIT showRestoreAlertChanged();
}

void AlertFlags::setShowIntro(bool value)
{
    m_showIntro = value;
    Q_EMIT showIntroChanged();
}

void AlertFlags::addPasswordNotStored(const QString &volumeName)
{
    // Appended without a search, so a name added twice is listed twice.
    m_passwordsNotStored.append(volumeName);
    Q_EMIT passwordsNotStoredChanged();
}

void AlertFlags::clearPasswordsNotStored()
{
    m_passwordsNotStored.clear();
    Q_EMIT passwordsNotStoredChanged();
}
