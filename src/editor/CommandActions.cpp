/*
 * Creates the QAction behind each command, keeps it in a hash by Command, and connects the
 * commands handled here to the store, the alert flags or the persistence manager. The constructor
 * makes the actions first, then subscribes to the store and calls followStore() once, which fills
 * in the texts and enabled states that depend on the selected set. followStore() uses the
 * looked-up actions without a null check, so the set commands must be made before it first runs.
 */
#include "CommandActions.h"

#include "EditorIcons.h"

#include <core/AlertFlags.h>
#include <core/AppInfo.h>
#include <core/Log.h>
#include <core/LoginsStore.h>
#include <core/PersistenceManager.h>
#include <widgets/StandardKeys.h>

#include <QAction>

namespace {

// Set and application names are user text: "&" must not become a mnemonic.
QString menuText(QString text)
{
    // "R&D" becomes "R&&D", which a menu shows as "R&D" again; a single "&" would vanish and
    // underline the D.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

CommandActions::CommandActions(LoginsStore *store, AlertFlags *flags, PersistenceManager *persistence,
                               QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_flags(flags)
    , m_persistence(persistence)
{
    using EditorIcons::Symbol;
    const QString appName = menuText(AppInfo::appName());

    QAction *about = make(Command::About, QStringLiteral("aboutAction"));
    about->setText(tr("About %1").arg(appName));
    about->setIcon(EditorIcons::icon(Symbol::About));

    QAction *settings = make(Command::Settings, QStringLiteral("settingsAction"));
    settings->setText(tr("Settings…"));
    settings->setIcon(EditorIcons::icon(Symbol::Settings));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));

    QAction *intro = make(Command::ShowIntroduction, QStringLiteral("introAction"));
    intro->setText(tr("Show Introduction"));
    intro->setIcon(EditorIcons::icon(Symbol::Introduction));

    QAction *load = make(Command::LoadSet, QStringLiteral("loadSetAction"));
    load->setIcon(EditorIcons::icon(Symbol::LoadSet));
    load->setShortcuts(StandardKeys::bindings(QKeySequence::Open, QKeySequence(Qt::CTRL | Qt::Key_O)));
    // The store is a guarded pointer and reads as null once it is deleted. m_persistence is a
    // plain pointer, so the manager must live for as long as this action can be triggered.
    connect(load, &QAction::triggered, this, [this] {
        // The set keeps its id, name and lock; only its items are replaced.
        if (m_store && m_persistence)
            m_persistence->importIntoSelectedSet(*m_store);
    });

    QAction *save = make(Command::SaveSet, QStringLiteral("saveSetAction"));
    save->setIcon(EditorIcons::icon(Symbol::SaveSet));
    save->setShortcuts(StandardKeys::bindings(QKeySequence::Save, QKeySequence(Qt::CTRL | Qt::Key_S)));
    connect(save, &QAction::triggered, this, [this] {
        if (m_store && m_persistence)
            m_persistence->exportSelectedSet(*m_store);
    });

    QAction *import = make(Command::ImportItems, QStringLiteral("importAction"));
    import->setText(tr("Import System Login Items into selected set…"));
    import->setIcon(EditorIcons::icon(Symbol::ImportItems));
    // The handler just flips a flag and does no import of its own. A second trigger while the flag
    // is still true sets it back to false.
    connect(import, &QAction::triggered, this, [this] {
        if (m_flags)
            m_flags->setShowImportAlert(!m_flags->showImportAlert());
    });

    QAction *restore = make(Command::RestoreSet, QStringLiteral("restoreAction"));
    restore->setIcon(EditorIcons::icon(Symbol::Restore));
    connect(restore, &QAction::triggered, this, [this] {
        if (m_flags)
            m_flags->setShowRestoreAlert(!m_flags->showRestoreAlert());
    });

    QAction *logs = make(Command::LogsFolder, QStringLiteral("logsAction"));
    logs->setText(tr("Open Logs Folder"));
    logs->setIcon(EditorIcons::icon(Symbol::Logs));

    QAction *uninstall = make(Command::Uninstall, QStringLiteral("uninstallAction"));
    uninstall->setText(tr("Uninstall %1…").arg(appName));
    uninstall->setIcon(EditorIcons::icon(Symbol::Trash));
    connect(uninstall, &QAction::triggered, this, [this] {
        VLOG(Info, QStringLiteral("Uninstall requested"));
        if (m_flags)
            m_flags->setShowUninstallAlert(!m_flags->showUninstallAlert());
    });

    QAction *quit = make(Command::Quit, QStringLiteral("quitAction"));
    quit->setText(tr("Quit %1").arg(appName));
    quit->setIcon(EditorIcons::icon(Symbol::Quit));
    quit->setShortcuts(StandardKeys::quit());

    QAction *updates = make(Command::CheckForUpdates, QStringLiteral("checkForUpdatesAction"));
    updates->setText(tr("Check for Updates…"));

    QAction *help = make(Command::Help, QStringLiteral("helpAction"));
    help->setText(tr("%1 Help").arg(appName));
    help->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));

    // A null store is accepted: nothing is connected then, and followStore() leaves the set
    // commands disabled.
    if (m_store) {
        connect(m_store, &LoginsStore::loginSetsChanged, this, &CommandActions::followStore);
        connect(m_store, &LoginsStore::selectedIndexChanged, this, &CommandActions::followStore);
        connect(m_store, &LoginsStore::selectedSetChanged, this, &CommandActions::followStore);
    }
    followStore();
}

CommandActions::~CommandActions() = default;

// The action is a child of this object, which deletes it; the hash merely borrows the pointer.
// Call it once per command: a second call would replace the hash entry while the first action
// lived on unreachable through action().
QAction *CommandActions::make(Command command, const QString &objectName)
{
    auto *action = new QAction(this);
    action->setObjectName(objectName);
    m_actions.insert(command, action);
    return action;
}

// Gives null for a command that has no action. The constructor makes one for every value of the
// enum, so a new value needs a make() call there too.
QAction *CommandActions::action(Command command) const
{
    return m_actions.value(command);
}

// Keeps the order of the given list, which becomes the order of the entries in a menu.
QList<QAction *> CommandActions::actions(std::initializer_list<Command> commands) const
{
    QList<QAction *> result;
    for (Command command : commands)
        result.append(action(command));
    return result;
}

// Works everything out again from the store's present state, so it does not matter which of the
// three signals called it, or in what order they came.
void CommandActions::followStore()
{
    const int index = m_store ? m_store->selectedIndex() : -1;
    // The index is compared with the list as well as with 0: an index of 2 while there are two
    // sets counts as no selection, just like -1.
    const bool selected = m_store && index >= 0 && index < m_store->loginSets().size();
    const QString name = selected ? m_store->selectedSetName() : QString();
    // Two forms of the name are needed: the escaped one for action texts, the plain one for the
    // tooltip, where "&" has no special meaning.
    const QString shown = menuText(name);
    action(Command::LoadSet)->setText(tr("Load set into %1…").arg(shown));
    action(Command::SaveSet)->setText(tr("Save set %1…").arg(shown));
    action(Command::RestoreSet)->setText(tr("Restore set %1 to the System Login Items…").arg(shown));
    action(Command::RestoreSet)
        ->setToolTip(EditorIcons::plainToolTip(tr("Export all items from %1 to the autostart folder").arg(name)));
    // Without a set their shortcuts must do nothing.
    action(Command::LoadSet)->setEnabled(selected && m_store->selectedSet());
    action(Command::ImportItems)->setEnabled(selected);
    action(Command::RestoreSet)->setEnabled(selected);
    // An empty set can be loaded into but not saved. `selected` comes first because it is false
    // for a null store, which keeps the call behind it from being reached.
    action(Command::SaveSet)->setEnabled(selected && !m_store->isSelectedSetEmpty());
}
