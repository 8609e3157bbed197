#pragma once

#include <app/AppContext.h>

#include <QWidget>

#include <functional>
#include <optional>

class DonationPane;
class GeneralSettingsPane;
class QTabWidget;
class SettingsPane;
class StartupSettingsPane;
class UpdateSettingsPane;

// The panes of the Settings window, in this order.
enum class SettingsTab { General, Startup, Update, Donation };

// "general", "startup", "update", "donation" and back; any other text
// (other case included) is no tab.
QString settingsTabRawValue(SettingsTab tab);
std::optional<SettingsTab> settingsTabFromRawValue(const QString &raw);

// What the Settings window needs from the application shell.
struct SettingsHooks
{
    // The menu-bar (tray) icon setting: true keeps the application in the
    // background; called when the General pane appears and on each change.
    std::function<void(bool menuBarIcon)> applyActivationPolicy;
    // Whether the desktop shows tray icons; unset means it does.
    std::function<bool()> trayAvailable;
};

// The content of the Settings window: four tabs. Its size is the size of the
// pane shown, so the window follows the tab.
class SettingsView : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsView(const AppContext &context, SettingsHooks hooks = {}, QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }
    GeneralSettingsPane *generalPane() const { return m_general; }
    StartupSettingsPane *startupPane() const { return m_startup; }
    UpdateSettingsPane *updatePane() const { return m_update; }
    DonationPane *donationPane() const { return m_donation; }
    SettingsPane *currentPane() const;
    void showTab(SettingsTab tab);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    AppContext m_context;
    QTabWidget *m_tabs;
    GeneralSettingsPane *m_general;
    StartupSettingsPane *m_startup;
    UpdateSettingsPane *m_update;
    DonationPane *m_donation;
};
