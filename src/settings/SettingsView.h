#pragma once

#include <QList>
#include <QWidget>

#include <optional>

class DonationView;
class LoginsStore;
class UpdaterModel;
class UserDefaults;
class Workspace;
class GeneralSettingsView;
class QTabWidget;
class SettingsPane;
class StartupSettingsView;
class UpdateView;

// The panes of the Settings window, in this order.
enum class SettingsTab { General, Startup, Update, Donation };

// "general", "startup", "update", "donation" and back; any other text
// (other case included) is no tab.
QString settingsTabRawValue(SettingsTab tab);
std::optional<SettingsTab> settingsTabFromRawValue(const QString &raw);

// The content of the Settings window: four tabs. Its size is the size of the
// pane shown, so the window follows the tab, up to the room a window has on the
// screen; a taller pane scrolls.
class SettingsView : public QWidget
{
    Q_OBJECT
public:
    SettingsView(UserDefaults &defaults, LoginsStore &store, Workspace &workspace, UpdaterModel &updates,
                 QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }
    GeneralSettingsView *generalPane() const { return m_general; }
    StartupSettingsView *startupPane() const { return m_startup; }
    UpdateView *updatePane() const { return m_update; }
    DonationView *donationPane() const { return m_donation; }
    SettingsPane *currentPane() const;
    void showTab(SettingsTab tab);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The height of the tallest pane's view, where the window is placed so
    // that every pane fits.
    int tallestHeight() const;
    // What the tab bar needs to show every tab's title whole.
    int tabsWidth() const;

Q_SIGNALS:
    // The menu-bar (tray) icon setting: true keeps the application in the
    // background; sent when the General pane appears and on each change.
    void menuBarIconChanged(bool on);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    static constexpr int kMaxFrameExtra = 16;
    QTabWidget *m_tabs;
    int m_frameExtra = 0; // the style's frame round a page, beyond the 2 px Fusion's takes
    GeneralSettingsView *m_general;
    StartupSettingsView *m_startup;
    UpdateView *m_update;
    DonationView *m_donation;
    // In tab order; each tab shows its pane in a scroll area.
    QList<SettingsPane *> m_panes;
};
