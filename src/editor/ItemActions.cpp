/*
 * Builds the context menu of a list item and carries out its entries, mostly by handing the item
 * to the process manager, the workspace or the system bridge. Each entry keeps its own copy of the
 * item as it was when the menu was built, while running and mount states go through the model.
 * Slow work runs in coroutines that can outlive the call that starts them: they hold the model by
 * a guarded pointer and test it after waiting, but use the services through plain pointers, which
 * must stay valid until the work ends.
 */
#include "ItemActions.h"

#include "ArgumentsSheet.h"
#include "EditorIcons.h"
#include "ItemListModel.h"

#include <core/HandOff.h>
#include <core/LoginsStore.h>
#include <core/Log.h>
#include <core/system/SystemBridge.h>
#include <engine/ProcessManager.h>
#include <engine/VolumeManager.h>
#include <platform/AlertPresenter.h>
#include <platform/Workspace.h>

#include <QMenu>

namespace {

// The task runs on after startOrStop() has dropped it, so the item comes by value and the model is
// tested again after the wait. A launch that fails leaves the running mark as it was.
QCoro::Task<> launchAndMark(QPointer<ItemListModel> model, ProcessManager *manager, LoginItem item)
{
    QCoro::Task<bool> launching = manager->launchApplication(item, true);
    const bool ok = co_await launching;
    if (ok && model)
        model->setRunningState(item.id, true);
}

QCoro::Task<> toggleMount(QPointer<ItemListModel> model, ProcessManager *manager, LoginItem item)
{
    // The mount state is asked for afresh, so the choice made here does not depend on the text the
    // menu entry had.
    QCoro::Task<bool> asking = manager->isVolumeMounted(VolumeManager::volumeName(item));
    const bool mounted = co_await asking;
    if (mounted) {
        // stop() unmounts a mounted volume item; a skipped one too, here.
        item.skip = false;
        QList<LoginItem> items;
        items.append(item);
        QCoro::Task<> stopping = manager->stop(items);
        co_await stopping;
    } else {
        manager->mountVolume(item, 3);
    }
    if (model)
        model->refreshMountStates();
}

QCoro::Task<> removeEntry(SystemBridge *bridge, LoginItem item)
{
    QCoro::Task<> removing = bridge->removeFromSystem(item);
    co_await removing;
}

} // namespace

ItemActions::ItemActions(ItemListModel *model, ProcessManager &processes, Workspace &workspace, SystemBridge &system,
                         ItemRecords &records, AlertPresenter &alerts, QWidget *window, QObject *parent)
    : QObject(parent)
    , m_processes(processes)
    , m_workspace(workspace)
    , m_system(system)
    , m_records(records)
    , m_alerts(alerts)
    , m_model(model)
    , m_window(window)
{
}

QString ItemActions::firstNamePart(const QString &name)
{
    // Empty parts are skipped, so ".bashrc" gives "bashrc" and "..." gives no piece at all.
    const QStringList pieces = name.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.first();
}

QString ItemActions::menuName(const QString &name)
{
    // Qt shows "&&" as one ampersand: "R&D" becomes "R&&D" here and reads "R&D" in the menu.
    QString escaped = name;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QMenu *ItemActions::buildMenu(const QUuid &itemId, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("itemContextMenu"));
    // The menu deletes itself when closed, so a caller must not keep a plain pointer to it.
    // Without a model it comes back empty rather than null.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (!m_model)
        return menu;
    const LoginItem item = m_model->itemAt(m_model->rowOf(itemId));
    const QString name = menuName(item.name);
    ProcessManager *pm = &m_processes;
    using EditorIcons::Symbol;
    const auto add = [menu](Symbol symbol, const QString &text, auto slot) {
        QAction *action = menu->addAction(EditorIcons::icon(symbol), text);
        QObject::connect(action, &QAction::triggered, menu, slot);
        return action;
    };

    if (m_model->isAlreadyIn(item.id))
        add(Symbol::Eraser, tr("Remove %1 from System Login Items").arg(name), [this, item] { removeFromSystem(item); });

    switch (item.kind) {
    case LoginItemKind::Application: {
        const bool running = m_model->isRunning(item.id);
        // Both values go into one arg() call, which fills the places in a single pass: a name
        // containing "%1" stays as it is. The running flag only picks the text and symbol, since
        // startOrStop() looks for running instances itself.
        add(running ? Symbol::Stop : Symbol::Play, tr("%1 %2").arg(running ? QStringLiteral("Stop") : QStringLiteral("Start"), name),
            [this, item] { startOrStop(item); });
        add(Symbol::Reveal, tr("Show %1 in File Manager").arg(name), [this, item] { reveal(item); });
        break;
    }
    case LoginItemKind::Volume: {
        const bool mounted = m_model->isMounted(item.id);
        add(mounted ? Symbol::Unmount : Symbol::Mount,
            tr("%1 %2").arg(mounted ? QStringLiteral("Unmount") : QStringLiteral("Mount"), name),
            [this, item] { mountOrUnmount(item); });
        break;
    }
    case LoginItemKind::Url:
        add(Symbol::Globe, tr("Open %1 in browser").arg(name), [pm, item] {
            pm->openURL(item);
        });
        break;
    // A folder gets no entry of its own kind, just the common ones before and after the switch.
    case LoginItemKind::Folder:
        break;
    case LoginItemKind::Script:
        menu->addAction(tr("Run %1").arg(name), menu, [pm, item] {
            pm->runScript(item);
        });
        break;
    case LoginItemKind::AppleScript:
        menu->addAction(tr("Run %1").arg(name), menu, [pm, item] {
            pm->runAppleScript(item);
        });
        break;
    case LoginItemKind::UnixExecutable: {
        QAction *execute = add(Symbol::Play, tr("Execute %1").arg(name), [pm, item] {
            pm->executeUnixCommand(item);
        });
        // Read once while building: a run that ends with the menu open does not enable the entry.
        execute->setEnabled(!pm->userStartedUnixExecRunning().contains(item.id));
        add(Symbol::TerminalFill, tr("Execute %1 in Terminal").arg(name), [pm, item] {
            pm->runInTerminal(item, std::nullopt);
        });
        menu->addSeparator();
        QAction *arguments = add(Symbol::EditArguments, tr("Edit arguments…"), [this, item] { editArguments(item); });
        // The theme's icon for it may be a dark symbol that vanishes in a
        // dark menu: drawn in the menu's own text colour instead.
        arguments->setIcon(EditorIcons::tinted(Symbol::EditArguments, menu->palette().color(QPalette::Text)));
        const bool terminal = m_model->runInTerminal(item.id);
        // The slot writes the opposite of the value captured above, not the action's check mark,
        // which Qt has already flipped when triggered is sent.
        QAction *useTerminal = add(terminal ? Symbol::TerminalFill : Symbol::Terminal, tr("Use Terminal at launch"),
                                   [this, item, terminal] {
                                       if (m_model)
                                           m_model->setRunInTerminal(item.id, !terminal);
                                   });
        useTerminal->setCheckable(true);
        useTerminal->setChecked(terminal);
        add(Symbol::Reveal, tr("Show %1 in File Manager").arg(name), [this, item] { reveal(item); });
        break;
    }
    case LoginItemKind::Document:
    case LoginItemKind::Unknown:
        add(Symbol::Open, tr("Open %1").arg(menuName(firstNamePart(item.name))), [this, item] { openDocument(item); });
        break;
    }

    menu->addSeparator();
    // The text names what a click will do, so a skipped item offers "Execute" and the others
    // "Skip".
    add(item.skip ? Symbol::Include : Symbol::Skip,
        tr("%1 %2 at login").arg(item.skip ? QStringLiteral("Execute") : QStringLiteral("Skip"), name),
        [this, item] {
            if (m_model)
                m_model->toggleSkip(item.id);
        });
    return menu;
}

void ItemActions::startOrStop(const LoginItem &item)
{
    // An item without an identifier cannot be looked up, so it counts as not running and is
    // launched.
    const QString identifier = ProcessManager::runningIdentifier(item);
    const QList<RunningApplication> running = identifier.isEmpty() ? QList<RunningApplication>()
                                                                   : m_workspace.runningInstances(identifier);
    if (!running.isEmpty()) {
        if (m_workspace.forceTerminateApplication(running.first()) && m_model)
            m_model->setRunningState(item.id, false);
        return;
    }
    launchAndMark(m_model, &m_processes, item);
}

void ItemActions::mountOrUnmount(const LoginItem &item)
{
    toggleMount(m_model, &m_processes, item);
}

void ItemActions::reveal(const LoginItem &item)
{
    const QString path = item.path;
    const QString what = tr("the file manager for “%1”").arg(item.name);
    // The presenter lives as long as the application; this menu's owner may not.
    m_workspace.showItem(path, [alerts = &m_alerts, what, path](const OpenResult &result) {
        if (!result.ok)
            HandOff::report(alerts, what, path, result.error);
    });
}

void ItemActions::openDocument(const LoginItem &item)
{
    // The lambda must capture nothing: its closure is gone at the end of this statement, while the
    // coroutine may still be waiting. Parameters are copied into the coroutine frame and last as
    // long as it does.
    [](AlertPresenter *alerts, ProcessManager *pm, LoginItem item) -> QCoro::Task<> {
        const OpenResult opened = co_await pm->openDocument(item.path);
        if (!opened.ok)
            HandOff::report(alerts, tr("“%1”").arg(item.name), item.path, opened.error);
    }(&m_alerts, &m_processes, item);
}

void ItemActions::editArguments(const LoginItem &item)
{
    auto *sheet = new ArgumentsSheet(item, &m_records, m_window);
    sheet->open();
    Q_EMIT argumentsSheetOpened(sheet);
}

void ItemActions::askRemoveFromSystem(const LoginItem &item)
{
    AlertRequest alert;
    alert.caption = tr("System Login Items");
    alert.title = tr("System Login items");
    alert.message = tr("Double entry: remove '%1' from the System Login Items?").arg(item.name);
    alert.warning = true;
    alert.buttons = {{tr("Yes"), AlertAnswer::Yes, AlertButton::Role::Destructive},
                     {tr("Cancel"), AlertAnswer::Cancel, AlertButton::Role::Cancel}};
    // The answer may come after this object is gone, so the guard is tested before any member is
    // used.
    m_alerts.present(alert, [this, guard = QPointer<ItemActions>(this), item](AlertAnswer answer) {
        if (guard && answer == AlertAnswer::Yes)
            removeFromSystem(item);
    });
}

void ItemActions::removeFromSystem(const LoginItem &item)
{
    // Nothing is asked here: the menu entry comes straight to this method, while
    // askRemoveFromSystem() calls it after a "Yes".
    removeEntry(&m_system, item);
}
