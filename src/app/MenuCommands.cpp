#include "MenuCommands.h"

#include "AlertFlags.h"
#include "AppInfo.h"
#include "Log.h"
#include "LoginsStore.h"
#include "MnemonicText.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {

// Set and application names are user text: "&" must not become a mnemonic.
QString menuText(const QString &text)
{
    return escapeMnemonics(text);
}

} // namespace

MenuCommands::MenuCommands(bool startedByUser, LoginsStore *store, AlertFlags *alertFlags, Actions actions,
                           QObject *parent)
    : QObject(parent)
    , m_startedByUser(startedByUser)
    , m_store(store)
    , m_alertFlags(alertFlags)
    , m_actions(std::move(actions))
{
    if (m_store) {
        connect(m_store, &LoginsStore::loginSetsChanged, this, &MenuCommands::rebuild);
        connect(m_store, &LoginsStore::selectedIndexChanged, this, &MenuCommands::rebuild);
        connect(m_store, &LoginsStore::selectedSetChanged, this, &MenuCommands::rebuild);
    }
}

void MenuCommands::attach(QMenuBar *bar)
{
    m_bars.append(bar);
    rebuild();
}

void MenuCommands::rebuild()
{
    m_bars.removeAll(nullptr);
    for (const QPointer<QMenuBar> &bar : std::as_const(m_bars)) {
        bar->clear();
        buildApplicationMenu(bar->addMenu(menuText(AppInfo::appName())));
        QMenu *file = bar->addMenu(tr("&File"));
        if (m_startedByUser) {
            buildFileMenu(file);
            file->addSeparator();
        }
        addCloseWindow(file, bar->window());
        if (m_startedByUser)
            buildHelpMenu(bar->addMenu(tr("&Help")));
    }
}

void MenuCommands::fillApplicationMenu(QMenu *menu)
{
    buildApplicationMenu(menu);
}

void MenuCommands::buildApplicationMenu(QMenu *menu)
{
    const QString name = AppInfo::appName();
    QAction *about = menu->addAction(menuText(tr("About %1").arg(name)));
    connect(about, &QAction::triggered, this, [this] {
        if (m_actions.openWindow)
            m_actions.openWindow(QStringLiteral("about"));
    });
    if (m_startedByUser) {
        QAction *uninstall = menu->addAction(menuText(tr("Uninstall %1…").arg(name)));
        connect(uninstall, &QAction::triggered, this, [this] {
            VLOG(Info, QStringLiteral("Uninstall requested"));
            if (m_alertFlags)
                m_alertFlags->setShowUninstallAlert(!m_alertFlags->showUninstallAlert());
        });
        // Here, not only in a set's commands menu: Ctrl+, also works with no
        // set selected.
        QAction *settings = menu->addAction(tr("Settings…"));
        settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
        connect(settings, &QAction::triggered, this, [this] {
            if (m_actions.openWindow)
                m_actions.openWindow(QStringLiteral("settings"));
        });
        menu->addSeparator();
    }
    QAction *updates = menu->addAction(tr("Check for Updates…"));
    updates->setEnabled(!m_actions.canCheckForUpdates || m_actions.canCheckForUpdates());
    connect(updates, &QAction::triggered, this, [this] {
        if (m_actions.checkForUpdates)
            m_actions.checkForUpdates();
    });
    menu->addSeparator();
    QAction *quit = menu->addAction(menuText(tr("Quit %1").arg(name)));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, [this] {
        if (m_actions.quit)
            m_actions.quit();
    });
}

void MenuCommands::buildFileMenu(QMenu *menu)
{
    const int index = m_store ? m_store->selectedIndex() : -1;
    const int count = m_store ? int(m_store->loginSets().size()) : 0;
    if (index < 0 || index >= count) {
        menu->addAction(tr("No set selected yet"))->setEnabled(false);
        return;
    }
    const QString setName = m_store->selectedSetName();
    if (m_store->selectedSet()) {
        QAction *load = menu->addAction(menuText(tr("Load set into %1…").arg(setName)));
        load->setShortcut(QKeySequence::Open);
        connect(load, &QAction::triggered, this, [this] {
            if (m_actions.loadSet)
                m_actions.loadSet();
        });
    }
    QAction *save = menu->addAction(menuText(tr("Save set %1…").arg(setName)));
    save->setShortcut(QKeySequence::Save);
    save->setEnabled(!m_store->isSelectedSetEmpty());
    connect(save, &QAction::triggered, this, [this] {
        if (m_actions.saveSet)
            m_actions.saveSet();
    });
    menu->addSeparator();
    QAction *import = menu->addAction(tr("Import System Login Items into selected set…"));
    connect(import, &QAction::triggered, this, [this] {
        if (m_alertFlags)
            m_alertFlags->setShowImportAlert(!m_alertFlags->showImportAlert());
    });
    QAction *restore = menu->addAction(menuText(tr("Restore set %1 to the System Login Items…").arg(setName)));
    restore->setToolTip(tr("Export all items from %1 to the autostart entries of your session").arg(setName));
    menu->setToolTipsVisible(true);
    connect(restore, &QAction::triggered, this, [this] {
        if (m_alertFlags)
            m_alertFlags->setShowRestoreAlert(!m_alertFlags->showRestoreAlert());
    });
}

void MenuCommands::addCloseWindow(QMenu *menu, QWidget *window)
{
    QAction *close = menu->addAction(tr("Close Window"));
    close->setShortcut(QKeySequence::Close);
    close->setShortcutContext(Qt::WindowShortcut);
    QPointer<QWidget> target(window);
    connect(close, &QAction::triggered, this, [target] {
        if (target)
            target->close();
    });
}

void MenuCommands::buildHelpMenu(QMenu *menu)
{
    QAction *help = menu->addAction(menuText(tr("%1 Help").arg(AppInfo::appName())));
    help->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
    connect(help, &QAction::triggered, this, [this] {
        if (m_actions.openHelp)
            m_actions.openHelp();
    });
    QAction *intro = menu->addAction(tr("Show Introduction"));
    connect(intro, &QAction::triggered, this, [this] {
        if (m_actions.openWindow)
            m_actions.openWindow(QStringLiteral("editor"));
        if (m_alertFlags)
            m_alertFlags->setShowIntro(true);
    });
    menu->addSeparator();
    QAction *logs = menu->addAction(tr("Open Logs Folder"));
    connect(logs, &QAction::triggered, this, [this] {
        if (m_actions.openLogsFolder)
            m_actions.openLogsFolder();
    });
}
