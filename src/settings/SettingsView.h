#pragma once

#include <engine/AppContext.h>

#include <QList>
#include <QWidget>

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

// The content of the Settings window: four tabs. Its size is the size of the
// pane shown, so the window follows the tab, up to the screen's free height.
class SettingsView : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsView(const AppContext &context, QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }
    GeneralSettingsPane *generalPane() const { return m_general; }
    StartupSettingsPane *startupPane() const { return m_startup; }
    UpdateSettingsPane *updatePane() const { return m_update; }
    DonationPane *donationPane() const { return m_donation; }
    SettingsPane *currentPane() const;
    void showTab(SettingsTab tab);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The height of the tallest pane's view, where the window is placed so
    // that every pane fits.
    int tallestHeight() const;

Q_SIGNALS:
    // The menu-bar (tray) icon setting: true keeps the application in the
    // background; sent when the General pane appears and on each change.
    void menuBarIconChanged(bool on);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    AppContext m_context;
    QTabWidget *m_tabs;
    GeneralSettingsPane *m_general;
    StartupSettingsPane *m_startup;
    UpdateSettingsPane *m_update;
    DonationPane *m_donation;
    // In tab order; each tab shows its pane in a scroll area.
    QList<SettingsPane *> m_panes;
};
