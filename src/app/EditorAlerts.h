#pragma once

#include <core/LoginModel.h>
#include <core/LoginsStore.h>
#include <platform/AlertPresenter.h>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class AlertFlags;
class AlertPresenter;
class AppDelegate;
class Clock;
class EditorAlertServices;
class LoginsStore;

// The alerts of the Editor window: approval of the login item, passwords no
// keyring took, move out of an unsupported location, stale own autostart
// entries, uninstall, import from and restore to the System Login Items. An
// alert shows while its flag is up and the Editor window is open; any button
// lowers the flag.
class EditorAlerts : public QObject
{
    Q_OBJECT
public:
    struct UninstallResult
    {
        bool ok = false;
        std::optional<QString> error;
    };
    EditorAlerts(AppDelegate *delegate, AlertFlags *flags, LoginsStore *store, AlertPresenter *presenter,
                 Clock *clock, EditorAlertServices *services, QObject *parent = nullptr);

    // Whether the Editor window is open; alerts wait for it.
    void setEditorOpen(bool open);
    // Shows the first alert whose flag is up, unless one is showing.
    void evaluate();
    bool isShowingAlert() const { return m_showing; }

    QCoro::Task<> performUninstall();

    // What the user is told of a problem of the stored sets: the file, what
    // is wrong, and where the sets (or the ones replaced) are now.
    static AlertRequest storeProblemAlert(const LoginsStore::Problem &problem, const QString &appName);

Q_SIGNALS:
    // The desktop's startup applications, where the user turns the entry on.
    void startupAppsSettingsRequested();
    void moveToApplicationsRequested();
    void quitRequested();

private:
    void show(const AlertRequest &request, std::function<void(AlertAnswer)> done);

    QPointer<AppDelegate> m_delegate;
    QPointer<AlertFlags> m_flags;
    QPointer<LoginsStore> m_store;
    AlertPresenter *m_presenter;
    Clock *m_clock;
    EditorAlertServices *m_services;
    bool m_editorOpen = false;
    bool m_showing = false;
};

// The work on the system that the alerts' answers start; the application
// provides it.
class EditorAlertServices
{
public:
    virtual ~EditorAlertServices() = default;
    virtual QCoro::Task<> removeOwnSystemLoginItems() = 0;
    // True when every item is now a System Login Item.
    virtual QCoro::Task<bool> exportToSystem(QList<LoginItem> items) = 0;
    // Imports the System Login Items into the selected set and removes from
    // the system exactly the entries that were added. Returns the entries of
    // the user's it left where they are, each with why.
    virtual QCoro::Task<QStringList> importSystemItems() = 0;
    virtual QCoro::Task<EditorAlerts::UninstallResult> uninstall() = 0;
    // What startupAppsSettingsRequested shows ("Startup Applications",
    // "Autostart Folder"): the approval alert's button names it.
    virtual QString loginItemsSettingsName() const = 0;
};
