#include "EditorAlerts.h"

#include "AlertFlags.h"
#include "AlertPresenter.h"
#include "AppDelegate.h"
#include "AppInfo.h"
#include "Clock.h"
#include "Log.h"
#include "LoginsStore.h"

#include <QTimer>

#include <chrono>

using namespace std::chrono_literals;

EditorAlerts::EditorAlerts(AppDelegate *delegate, AlertFlags *flags, LoginsStore *store, AlertPresenter *presenter,
                           Clock *clock, EditorAlertServices *services, QObject *parent)
    : QObject(parent)
    , m_delegate(delegate)
    , m_flags(flags)
    , m_store(store)
    , m_presenter(presenter)
    , m_clock(clock)
    , m_services(services)
{
    // Queued, so that a flag raised inside a menu action is shown after it.
    const auto later = [this] { QTimer::singleShot(0, this, &EditorAlerts::evaluate); };
    if (m_delegate) {
        connect(m_delegate, &AppDelegate::loginItemNeedsApprovalChanged, this, later);
        connect(m_delegate, &AppDelegate::needsMoveToApplicationsChanged, this, later);
    }
    if (m_flags) {
        connect(m_flags, &AlertFlags::showUninstallAlertChanged, this, later);
        connect(m_flags, &AlertFlags::showImportAlertChanged, this, later);
        connect(m_flags, &AlertFlags::showInLoginItemsAlertChanged, this, later);
        connect(m_flags, &AlertFlags::showRestoreAlertChanged, this, later);
        connect(m_flags, &AlertFlags::showIntroChanged, this, later);
    }
}

void EditorAlerts::setEditorOpen(bool open)
{
    m_editorOpen = open;
    if (open)
        QTimer::singleShot(0, this, &EditorAlerts::evaluate);
}

void EditorAlerts::show(const AlertRequest &request, std::function<void(int)> done)
{
    m_showing = true;
    m_presenter->present(request, [this, done](int choice) {
        m_showing = false;
        done(choice);
        QTimer::singleShot(0, this, &EditorAlerts::evaluate);
    });
}

void EditorAlerts::evaluate()
{
    if (!m_editorOpen || m_showing || !m_presenter || !m_delegate || !m_flags || !m_store)
        return;
    const QString appName = AppInfo::appName();

    if (m_delegate->loginItemNeedsApproval() && !m_flags->showIntro()) {
        AlertRequest alert;
        alert.title = tr("%1 needs approval to start at login").arg(appName);
        alert.message = tr("Your desktop has turned off %1's entry in the autostart folder. Enable it again in your "
                           "session's startup applications so %1 can launch automatically at login.")
                            .arg(appName);
        alert.buttons = {{tr("Open Autostart Folder"), AlertButton::Role::Default}, {tr("Later")}};
        show(alert, [this](int choice) {
            m_delegate->setLoginItemNeedsApproval(false);
            if (choice == 0)
                Q_EMIT startupAppsSettingsRequested();
        });
        return;
    }
    if (m_delegate->needsMoveToApplications()) {
        AlertRequest alert;
        alert.title = tr("Application not in Applications folder");
        alert.message = tr("%1 can't reliably start at login while it runs from the Downloads folder, a temporary "
                           "folder or a read-only volume. Please move it to your Applications folder (~/Applications) "
                           "and relaunch.")
                            .arg(appName);
        alert.buttons = {{tr("Move to Applications"), AlertButton::Role::Default}, {tr("Quit")}};
        show(alert, [this](int choice) {
            m_delegate->setNeedsMoveToApplications(false);
            if (choice == 0)
                Q_EMIT moveToApplicationsRequested();
            else if (choice == 1)
                Q_EMIT quitRequested();
        });
        return;
    }
    if (m_flags->showInLoginItemsAlert()) {
        AlertRequest alert;
        alert.title = tr("Velmora (Korvel) is in the System Login Items. This prevents the proper functioning of Velmora");
        alert.message = tr("Shall I remove it from the System Login Items?");
        alert.buttons = {{tr("Yes"), AlertButton::Role::Default}, {tr("No")}};
        show(alert, [this](int choice) {
            m_flags->setShowInLoginItemsAlert(false);
            if (choice == 0 && m_services)
                m_services->removeOwnSystemLoginItems();
        });
        return;
    }
    if (m_flags->showUninstallAlert()) {
        const bool empty = m_store->isSelectedSetEmpty();
        AlertRequest alert;
        alert.title = tr("Completely remove %1 from your computer?").arg(appName);
        alert.message = empty ? tr("This action also removes all your settings.")
                              : tr("This action also removes all your settings. Do you want to put the items of set "
                                   "\"%1\" back into the System Login Items first?")
                                    .arg(m_store->selectedSetName());
        if (!empty)
            alert.buttons.append({tr("Restore & Uninstall")});
        alert.buttons.append({tr("Uninstall Only"), AlertButton::Role::Destructive});
        alert.buttons.append({tr("Cancel"), AlertButton::Role::Cancel});
        show(alert, [this, empty](int choice) {
            m_flags->setShowUninstallAlert(false);
            const int offset = empty ? 1 : 0;
            if (!empty && choice == 0) {
                const int index = m_store->selectedIndex();
                const QList<LoginSet> sets = m_store->loginSets();
                const QList<LoginItem> items = index >= 0 && index < sets.size() ? sets.at(index).loginItems
                                                                                 : QList<LoginItem>();
                [](EditorAlerts *self, QList<LoginItem> items) -> QCoro::Task<> {
                    QPointer<EditorAlerts> guard(self);
                    const bool exported = self->m_services && co_await self->m_services->exportToSystem(items);
                    if (!guard)
                        co_return;
                    if (!exported) {
                        // Uninstalling now would leave the set's items without
                        // anything to start them at the next login.
                        VLOG(Error, QStringLiteral("Restore before uninstall failed; nothing was uninstalled"));
                        AlertRequest failed;
                        failed.title = tr("Uninstall cancelled");
                        failed.message = tr("Not all items of the set could be put into the System Login Items, so "
                                            "nothing was removed.");
                        failed.warning = true;
                        guard->m_presenter->runModal(failed);
                        co_return;
                    }
                    co_await guard->performUninstall();
                }(this, items);
            } else if (choice + offset == 1) {
                performUninstall();
            }
        });
        return;
    }
    if (m_flags->showImportAlert()) {
        AlertRequest alert;
        alert.title = tr("Are you sure you want to import all System Login Items?");
        alert.message = tr("All System Login Items will be removed after this action.");
        alert.buttons = {{tr("OK"), AlertButton::Role::Default}, {tr("Cancel"), AlertButton::Role::Cancel}};
        show(alert, [this](int choice) {
            m_flags->setShowImportAlert(false);
            if (choice == 0 && m_services)
                m_services->importSystemItems();
        });
        return;
    }
    if (m_flags->showRestoreAlert()) {
        AlertRequest alert;
        alert.title = m_store->exportToLoginItemsMessage();
        alert.message = tr("Not all items might be restored correctly.");
        alert.buttons = {{tr("OK"), AlertButton::Role::Default}, {tr("Cancel"), AlertButton::Role::Cancel}};
        show(alert, [this](int choice) {
            m_flags->setShowRestoreAlert(false);
            if (choice != 0)
                return;
            const int index = m_store->selectedIndex();
            const QList<LoginSet> sets = m_store->loginSets();
            if (index < 0 || index >= sets.size() || !m_services)
                return;
            m_services->exportToSystem(sets.at(index).loginItems);
        });
        return;
    }
}

QCoro::Task<> EditorAlerts::performUninstall()
{
    QPointer<EditorAlerts> self(this);
    UninstallResult result;
    if (m_services)
        result = co_await m_services->uninstall();
    if (!self)
        co_return;
    if (m_store)
        m_store->setAllowSave(false);
    if (m_delegate)
        m_delegate->allowSave = false;
    if (result.ok) {
        if (m_clock)
            co_await m_clock->sleep(1500ms);
    } else {
        VLOG(Error, QStringLiteral("Uninstall failed: ") + result.error.value_or(QString()));
        AlertRequest alert;
        alert.title = tr("Uninstall incomplete");
        alert.message = tr("%1. Please move %2 to the Trash manually.")
                            .arg(result.error.value_or(tr("Unknown error")), AppInfo::appName());
        alert.warning = true;
        if (m_presenter)
            m_presenter->runModal(alert);
    }
    if (!self || !m_delegate)
        co_return;
    m_delegate->isUninstalling = true;
    m_delegate->requestQuit(QuitOrigin::internal(QStringLiteral("uninstall")));
}
