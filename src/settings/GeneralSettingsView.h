#pragma once

#include <core/Settings.h>

#include "SettingsPane.h"

#include <QUrl>

#include <functional>

class QCheckBox;
class SettingsLabel;
class QLabel;
class SettingsLinkRow;
class SettingsSection;
class UserDefaults;
class Workspace;

// The first pane: the Wi-Fi check of the set choice at login, the tray
// icon, and a row that starts a bug-report mail.
class GeneralSettingsView : public SettingsPane
{
    Q_OBJECT
public:
    // The shortest countdown while Wi-Fi locks take part in the set choice.
    static constexpr Settings::Seconds minimumDelayWithWifi{5};

    GeneralSettingsView(UserDefaults *defaults, Workspace *workspace, QWidget *parent = nullptr);

    int paneHeight() const override { return 251; }

    // Whether the desktop shows tray icons; unset means it does. Without a
    // tray the switch is off limits and the pane says why.
    void setTrayCheck(std::function<bool()> trayAvailable);

    QCheckBox *wifiToggle() const { return m_wifi; }
    QCheckBox *menuBarToggle() const { return m_menuBar; }
    QLabel *noTrayNote() const { return m_noTray; }
    SettingsLinkRow *bugReportRow() const { return m_bugReport; }
    SettingsSection *togglesSection() const { return m_toggles; }

    // The stored support address when it is one plain address, else the build's.
    static QString supportMailAddress(UserDefaults *defaults);
    // The "mailto" link of a bug report to `address`; invalid when the
    // address cannot form one.
    static QUrl bugReportUrl(const QString &address);

Q_SIGNALS:
    // The menu-bar (tray) icon setting, when the pane first appears and after
    // each change of it: true keeps the application in the background.
    void menuBarIconChanged(bool on);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void wifiChanged(bool on);
    void menuBarChanged(bool on);
    void refreshTray();

    UserDefaults *m_defaults;
    Workspace *m_workspace;
    std::function<bool()> m_trayAvailable;
    QCheckBox *m_wifi;
    QCheckBox *m_menuBar;
    SettingsLabel *m_menuBarLabel = nullptr;
    QLabel *m_noTray;
    SettingsLinkRow *m_bugReport;
    SettingsSection *m_toggles;
    bool m_appeared = false;
};
