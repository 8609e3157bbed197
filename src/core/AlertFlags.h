#pragma once

#include <QObject>
#include <QStringList>

// One flag per alert or sheet of the Editor window, so that a command in one
// view can raise an alert that another view presents. The presenting view
// clears its flag when the alert closes; nothing here resets a flag, and
// nothing is stored.
class AlertFlags : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool showUninstallAlert READ showUninstallAlert WRITE setShowUninstallAlert NOTIFY
                   showUninstallAlertChanged)
    Q_PROPERTY(bool showImportAlert READ showImportAlert WRITE setShowImportAlert NOTIFY showImportAlertChanged)
    Q_PROPERTY(bool showInLoginItemsAlert READ showInLoginItemsAlert WRITE setShowInLoginItemsAlert NOTIFY
                   showInLoginItemsAlertChanged)
    Q_PROPERTY(bool showRestoreAlert READ showRestoreAlert WRITE setShowRestoreAlert NOTIFY showRestoreAlertChanged)
    Q_PROPERTY(bool showIntro READ showIntro WRITE setShowIntro NOTIFY showIntroChanged)

public:
    explicit AlertFlags(QObject *parent = nullptr);

    // Remove the application completely.
    bool showUninstallAlert() const { return m_showUninstallAlert; }
    void setShowUninstallAlert(bool value);
    // Import all System Login Items into the selected set.
    bool showImportAlert() const { return m_showImportAlert; }
    void setShowImportAlert(bool value);
    // An earlier entry of the application stands among the System Login Items.
    bool showInLoginItemsAlert() const { return m_showInLoginItemsAlert; }
    void setShowInLoginItemsAlert(bool value);
    // Put the selected set's items into the System Login Items.
    bool showRestoreAlert() const { return m_showRestoreAlert; }
    void setShowRestoreAlert(bool value);
    // The introduction sheet is up (the application shows it).
    bool showIntro() const { return m_showIntro; }
    void setShowIntro(bool value);
    // The volumes (item names) whose password the keyring did not take: it
    // is kept for this session only. The Editor tells once and empties it.
    QStringList passwordsNotStored() const { return m_passwordsNotStored; }
    void addPasswordNotStored(const QString &volumeName);
    void clearPasswordsNotStored();

Q_SIGNALS:
    void showUninstallAlertChanged();
    void showImportAlertChanged();
    void showInLoginItemsAlertChanged();
    void showRestoreAlertChanged();
    void showIntroChanged();
    void passwordsNotStoredChanged();

private:
    bool m_showUninstallAlert = false;
    bool m_showImportAlert = false;
    bool m_showInLoginItemsAlert = false;
    bool m_showRestoreAlert = false;
    bool m_showIntro = false;
    QStringList m_passwordsNotStored;
};
