#pragma once

#include "LoginModel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class AlertFlags;
class AlertPresenter;
class AppDelegate;
class Clock;
class LoginsStore;

// The alerts of the Editor window: approval of the login item, move out of
// an unsupported location, stale own autostart entries, uninstall, import
// from and restore to the System Login Items. An alert shows while its flag
// is up and the Editor window is open; any button lowers the flag.
class EditorAlerts : public QObject
{
    Q_OBJECT
public:
    struct UninstallResult
    {
        bool ok = false;
        std::optional<QString> error;
    };
    struct Actions
    {
        std::function<void()> openLoginItemsSettings;
        // What openLoginItemsSettings shows ("Startup Applications", "Autostart Folder").
        std::function<QString()> loginItemsSettingsName;
        std::function<void()> moveToApplications;
        std::function<QCoro::Task<>()> removeOwnSystemLoginItems;
        // True when every item is now a System Login Item.
        std::function<QCoro::Task<bool>(QList<LoginItem>)> exportToSystem;
        // Imports the System Login Items into the selected set and removes
        // from the system exactly the entries that were added.
        std::function<QCoro::Task<>()> importSystemItems;
        std::function<QCoro::Task<UninstallResult>()> uninstall;
        std::function<void()> quit;
    };

    EditorAlerts(AppDelegate *delegate, AlertFlags *flags, LoginsStore *store, AlertPresenter *presenter,
                 Clock *clock, Actions actions, QObject *parent = nullptr);

    // Whether the Editor window is open; alerts wait for it.
    void setEditorOpen(bool open);
    // Shows the first alert whose flag is up, unless one is showing.
    void evaluate();
    bool isShowingAlert() const { return m_showing; }

    QCoro::Task<> performUninstall();

private:
    void show(const struct AlertRequest &request, std::function<void(int)> done);

    QPointer<AppDelegate> m_delegate;
    QPointer<AlertFlags> m_flags;
    QPointer<LoginsStore> m_store;
    AlertPresenter *m_presenter;
    Clock *m_clock;
    Actions m_actions;
    bool m_editorOpen = false;
    bool m_showing = false;
};
