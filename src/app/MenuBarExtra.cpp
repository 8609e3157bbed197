/*
 * Runs a tray icon whose menu opens or closes the editor, picks a login set, or ends the session
 * with a set chosen for the next login. The icon is made at first need, if necessary after a wait
 * for the tray service. rebuild() refills the menus when the sets or the editor's state change and
 * leaves the set entries in m_setActions, where labels and tick marks are then updated in place.
 * While the menu is open, a timer and an event filter keep the labels in step with the held
 * modifiers. A click passes through setButtonAction(), and signals hand the further work to the
 * receivers.
 */
#include "MenuBarExtra.h"

#include <core/AppInfo.h>
#include <core/AppState.h>
#include <platform/Clock.h>
#include <core/Log.h>
#include <core/LoginsStore.h>
#include "MnemonicText.h"
#include <platform/UserDefaults.h>

#include <core/Settings.h>
#include <editor/CommandActions.h>
#include <widgets/StandardKeys.h>

#include <QAction>
#include <QActionGroup>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <chrono>

namespace {

// Alt at the click logs out, Ctrl restarts.
bool logOutModifier(Qt::KeyboardModifiers modifiers)
{
    return modifiers.testFlag(Qt::AltModifier);
}

bool restartModifier(Qt::KeyboardModifiers modifiers)
{
    return modifiers.testFlag(Qt::ControlModifier);
}

// The modifier a key press or release changes, if it is one the menu reads.
Qt::KeyboardModifier modifierOfKey(int key)
{
    switch (key) {
    case Qt::Key_Alt:
        return Qt::AltModifier;
    case Qt::Key_Control:
        return Qt::ControlModifier;
    // NoModifier tells eventFilter() to leave the key to the menu, so arrows, Enter and Escape
    // work as usual.
    default:
        return Qt::NoModifier;
    }
}

const QString kTrayHostService = QStringLiteral("org.kde.StatusNotifierWatcher");

// Set names are user text: an "&" must not become a mnemonic.
QString menuText(const QString &text)
{
    return escapeMnemonics(text);
}

} // namespace

MenuBarExtra::MenuBarExtra(AppState *appState, LoginsStore *store, UserDefaults *defaults, Clock *clock,
                           CommandActions *commands, QObject *parent)
    : QObject(parent)
    , m_appState(appState)
    , m_store(store)
    , m_defaults(defaults)
    , m_clock(clock)
    , m_commands(commands)
    , m_openEditor(new QAction(QIcon::fromTheme(QStringLiteral("document-edit")), tr("Open Editor"), this))
    , m_closeEditor(new QAction(QIcon::fromTheme(QStringLiteral("window-close")), tr("Close Editor"), this))
    , m_menu(new QMenu)
    , m_poll(new QTimer(this))
    , m_modifierSource([] { return QGuiApplication::queryKeyboardModifiers(); })
    , m_sessionEndMenu(new QMenu(tr("Log Out or Restart with a Set")))
    , m_trayHostProbe([] {
        // interface() is null without a connection, hence the order of the tests. A failed query
        // yields false, which counts as no tray host.
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kTrayHostService).value();
    })
{
    m_closeEditor->setShortcuts(StandardKeys::close());
    connect(m_openEditor, &QAction::triggered, this, &MenuBarExtra::editorRequested);
    connect(m_closeEditor, &QAction::triggered, this, &MenuBarExtra::closeEditorRequested);
    m_poll->setInterval(100);
    connect(m_poll, &QTimer::timeout, this, &MenuBarExtra::pollModifiers);
    connect(m_menu, &QMenu::aboutToShow, this, &MenuBarExtra::menuAboutToShow);
    connect(m_menu, &QMenu::aboutToHide, this, &MenuBarExtra::menuAboutToHide);
    // Alt alone would close the menu (menus hand it to a menu bar), so the
    // label of what a click does could never show.
    m_menu->installEventFilter(this);
    m_sessionEndMenu->installEventFilter(this);
    m_sessionEndMenu->setIcon(QIcon::fromTheme(QStringLiteral("system-log-out")));
    if (m_appState)
        connect(m_appState, &AppState::isEditorWindowOpenChanged, this, &MenuBarExtra::rebuild);
    if (m_store) {
        connect(m_store, &LoginsStore::loginSetsChanged, this, &MenuBarExtra::rebuild);
        connect(m_store, &LoginsStore::selectedIndexChanged, this, &MenuBarExtra::markSelectedSet);
    }
    // The first fill needs m_commands, which must not be null; the store and the app state may be,
    // and then the menu has no set entries or offers "Open Editor".
    rebuild();
}

MenuBarExtra::~MenuBarExtra()
{
    // None of these three has a parent, so they are deleted here. The icon goes first because it
    // refers to m_menu as its context menu without owning it.
    delete m_tray;
    delete m_menu;
    delete m_sessionEndMenu;
}

void MenuBarExtra::setIconVisible(bool visible)
{
    // Kept even when no icon can be made yet: the end of the wait reads it, so a hide request
    // during the wait means that no icon appears then.
    m_iconWanted = visible;
    if (visible && !m_tray) {
        // Once a wait is over the probe is not asked again, and the icon is made whether or not a
        // tray host answered.
        if (!m_trayWaitOver && !m_trayHostProbe()) {
            waitForTrayHost();
            return;
        }
        makeIcon();
    }
    // Hiding keeps the icon object, so a later show needs neither a probe nor a new icon.
    if (m_tray)
        m_tray->setVisible(visible);
}

// The resource lives in a static library: it must be registered by hand.
static void initAppResources()
{
    // The macro cannot be used inside a namespace, so this function stands outside the unnamed one
    // above.
    Q_INIT_RESOURCE(app);
}

QIcon MenuBarExtra::trayIcon()
{
    static std::once_flag once;
    std::call_once(once, initAppResources);
    // Velmora's own, not a theme's: a theme's symbol may be drawn for dark
    // panels only and vanish on a light one.
    return QIcon(QStringLiteral(":/icons/tray.svg"));
}

void MenuBarExtra::makeIcon()
{
    m_tray = new QSystemTrayIcon(trayIcon());
    m_tray->setToolTip(AppInfo::appName());
    m_tray->setContextMenu(m_menu);
    // A left click opens the menu too, as a menu-bar item would.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Trigger is the plain click. The context click is served by setContextMenu(), so reacting
        // to it here would open the menu twice.
        if (reason == QSystemTrayIcon::Trigger)
            m_menu->popup(QCursor::pos());
    });
}

void MenuBarExtra::waitForTrayHost()
{
    // Repeated show requests share one wait; without this each would add a watcher and a timer.
    if (m_waitingForTrayHost)
        return;
    m_waitingForTrayHost = true;
    VLOG(Default, QStringLiteral("No system tray on the session bus yet; the tray icon waits up to %1 s for one")
                      .arg(trayWaitSeconds));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        auto *watcher = new QDBusServiceWatcher(kTrayHostService, bus, QDBusServiceWatcher::WatchForRegistration, this);
        connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &MenuBarExtra::trayHostAppeared);
    }
    // The timer starts even without a session bus, so the wait ends in that case too. Timer and
    // watcher race: the first to fire clears m_waitingForTrayHost, and the other then finds it
    // false and does nothing.
    m_clock->singleShot(std::chrono::seconds(trayWaitSeconds), this, [this] {
        if (!m_waitingForTrayHost)
            return;
        m_waitingForTrayHost = false;
        // Must be set before setIconVisible(), which would otherwise probe again, find no host and
        // begin another wait.
        m_trayWaitOver = true;
        VLOG(Default, QStringLiteral("No status-notifier tray appeared within %1 s; the tray icon shows in any "
                                     "system tray there is or comes")
                          .arg(trayWaitSeconds));
        if (m_iconWanted)
            setIconVisible(true);
    });
}

void MenuBarExtra::trayHostAppeared()
{
    // The watcher lives on after the wait, so a tray host that restarts later also ends up here
    // and is ignored.
    if (!m_waitingForTrayHost)
        return;
    m_waitingForTrayHost = false;
    m_trayWaitOver = true;
    VLOG(Default, QStringLiteral("A system tray appeared%1").arg(m_iconWanted ? QStringLiteral("; showing the tray icon")
                                                                             : QString()));
    if (m_iconWanted)
        setIconVisible(true);
}

bool MenuBarExtra::isTrayAvailable() const
{
    // During the wait the answer is no, without asking Qt.
    if (m_waitingForTrayHost)
        return false;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void MenuBarExtra::setTrayHostProbe(std::function<bool()> probe)
{
    m_trayHostProbe = std::move(probe);
}

bool MenuBarExtra::isIconVisible() const
{
    return m_tray && m_tray->isVisible();
}

void MenuBarExtra::setModifierSource(std::function<Qt::KeyboardModifiers()> source)
{
    m_modifierSource = std::move(source);
}

QString MenuBarExtra::setLabel(const QString &name, Qt::KeyboardModifiers modifiers)
{
    // Alt is tested first and wins when both are held. For a set "Work", Alt or Ctrl+Alt gives
    // "Work (Log Out)", Ctrl alone "Work (Restart)", and no modifier or Shift plain "Work".
    if (logOutModifier(modifiers))
        return tr("%1 (Log Out)").arg(name);
    if (restartModifier(modifiers))
        return tr("%1 (Restart)").arg(name);
    return name;
}

void MenuBarExtra::rebuild()
{
    // clear() deletes the actions the menu itself owns, so the pointers in m_setActions are
    // dropped along with them. The open, close, settings and quit actions belong to other objects
    // and survive to be added again.
    m_menu->clear();
    m_sessionEndMenu->clear();
    m_setActions.clear();
    const bool editorOpen = m_appState && m_appState->isEditorWindowOpen();
    m_menu->addAction(editorOpen ? m_closeEditor : m_openEditor);

    const QList<LoginSet> sets = m_store ? m_store->loginSets() : QList<LoginSet>();
    // With fewer than two sets there is nothing to choose. m_setActions then stays empty, which
    // also keeps the modifier poll and the label updates off.
    if (sets.size() >= 2) {
        m_menu->addSeparator();
        QAction *hint1 = m_menu->addAction(tr("Keep Ctrl or Alt pressed to logout or restart"));
        QAction *hint2 = m_menu->addAction(tr("with the selected Set"));
        for (QAction *hint : {hint1, hint2}) {
            hint->setEnabled(false);
            QFont font = hint->font();
            font.setPointSizeF(font.pointSizeF() * 0.9);
            hint->setFont(font);
        }
        // The selected set is marked, as a choice among the sets.
        auto *choice = new QActionGroup(m_menu);
        for (const LoginSet &set : sets) {
            // The current modifiers are used, so a rebuild while the menu is open with Alt held
            // keeps the "(Log Out)" labels. Escaping comes last and covers the whole finished
            // label.
            QAction *action = m_menu->addAction(menuText(setLabel(set.name, m_currentModifiers)));
            action->setCheckable(true);
            action->setActionGroup(choice);
            action->setData(uuidText(set.id));
            // The set is captured by value because the list it comes from ends with this call.
            connect(action, &QAction::triggered, this, [this, set] {
                setButtonAction(set);
                // A click ticks the item; the mark shows the selection still.
                markSelectedSet();
            });
            m_setActions.append({action, set});
        }
        // The submenu offers the same session ends without a held key: three sets give three
        // log-out entries, a separator and three restart entries.
        for (const LoginSet &set : sets) {
            QAction *logOut = m_sessionEndMenu->addAction(menuText(tr("Log Out and Run '%1'").arg(set.name)));
            connect(logOut, &QAction::triggered, this, [this, set] { forceSetAndEndSession(set, SessionEnd::LogOut); });
        }
        m_sessionEndMenu->addSeparator();
        for (const LoginSet &set : sets) {
            QAction *restart = m_sessionEndMenu->addAction(menuText(tr("Restart and Run '%1'").arg(set.name)));
            connect(restart, &QAction::triggered, this, [this, set] { forceSetAndEndSession(set, SessionEnd::Restart); });
        }
        // Clearing m_menu took out the submenu's entry but not the submenu, which is its own
        // object and is added again here.
        m_menu->addMenu(m_sessionEndMenu);
        m_menu->addSeparator();
        markSelectedSet();
    }

    m_menu->addAction(m_commands->action(CommandActions::Command::Settings));
    m_menu->addSeparator();
    m_menu->addAction(m_commands->action(CommandActions::Command::Quit));
}

void MenuBarExtra::markSelectedSet()
{
    const int selected = m_store ? m_store->selectedIndex() : -1;
    const QList<LoginSet> sets = m_store ? m_store->loginSets() : QList<LoginSet>();
    // An index of -1 or one past the end, such as 2 with two sets, gives a null id, and the loop
    // below then unticks all entries.
    const QUuid selectedId = selected >= 0 && selected < sets.size() ? sets.at(selected).id : QUuid();
    // setChecked() does not emit triggered, so this can run from an entry's own click handler
    // without starting the action again.
    for (const auto &[action, set] : std::as_const(m_setActions))
        action->setChecked(!selectedId.isNull() && set.id == selectedId);
}

bool MenuBarExtra::isPollingModifiers() const
{
    return m_poll->isActive();
}

void MenuBarExtra::menuAboutToShow()
{
    // Key events may not reach the menu, so the modifiers are also polled every 100 ms, but only
    // if there are set labels to change.
    if (!m_setActions.isEmpty())
        m_poll->start();
}

void MenuBarExtra::menuAboutToHide()
{
    m_poll->stop();
    // The labels go back to plain names, so the next opening does not start with the modifiers of
    // the last one.
    if (m_currentModifiers != Qt::NoModifier) {
        m_currentModifiers = Qt::NoModifier;
        updateSetLabels();
    }
}

void MenuBarExtra::updateSetLabels()
{
    // Only the texts change. A rebuild would delete the entries of a menu that may be open under
    // the pointer.
    for (auto &[action, set] : m_setActions)
        action->setText(menuText(setLabel(set.name, m_currentModifiers)));
}

void MenuBarExtra::pollModifiers()
{
    const Qt::KeyboardModifiers now = m_modifierSource();
    // Most ticks end here. Any modifier counts as a change, Shift included, though for Shift the
    // labels come out the same.
    if (now == m_currentModifiers)
        return;
    m_currentModifiers = now;
    updateSetLabels();
}

void MenuBarExtra::setButtonAction(const LoginSet &set)
{
    // Asked afresh at the click: m_currentModifiers can be one poll interval old, and
    // menuAboutToHide() resets it when the menu closes.
    const Qt::KeyboardModifiers modifiers = m_modifierSource();
    if (logOutModifier(modifiers) || restartModifier(modifiers)) {
        // With both keys held Alt wins, as in setLabel(), so the click does what the label said.
        forceSetAndEndSession(set, logOutModifier(modifiers) ? SessionEnd::LogOut : SessionEnd::Restart);
        return;
    }
    // With no editor open, the selection is written to the store first, so the editor requested
    // next finds it. An open editor is asked to move to the set instead, and the store is not
    // changed here.
    if (!m_appState || !m_appState->isEditorWindowOpen()) {
        if (m_store)
            m_store->setSelectedSet(set);
        Q_EMIT editorRequested();
        return;
    }
    navigateToSet(set);
}

void MenuBarExtra::forceSetAndEndSession(const LoginSet &set, SessionEnd end)
{
    const bool logOut = end == SessionEnd::LogOut;
    const QString id = uuidText(set.id);
    // Stored and synced before the signal, since the process may not outlive the session end. The
    // id is written with uuidText(), the form dropForcedSetOfNoSet() compares with.
    Settings::setValue(*m_defaults, Settings::forcedSet, id);
    if (!m_defaults->sync()) {
        // Ending the session now would start the next login with another
        // set than the one asked for; nor may the choice reach the file
        // later, with a session that did not end.
        Settings::remove(*m_defaults, Settings::forcedSet);
        VLOG(Error, QStringLiteral("Set '%1' could not be kept for the next login (the settings file could not be "
                                   "written); not %2")
                        .arg(set.name, logOut ? QStringLiteral("logging out") : QStringLiteral("restarting")));
        Q_EMIT forcedSetNotStored(set.name, end);
        return;
    }
    VLOG(Info, QStringLiteral("Set '%1' forced for the next login; %2").arg(set.name,
                   logOut ? QStringLiteral("logging out") : QStringLiteral("restarting")));
    // The choice holds until a login run uses it, also when this log-out
    // or restart is cancelled: the next login is the one it was made for.
    Q_EMIT sessionEndRequested(end, set.id, set.name);
}

bool MenuBarExtra::eventFilter(QObject *watched, QEvent *event)
{
    const bool menu = watched == m_menu || watched == m_sessionEndMenu;
    if (menu && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifier modifier = modifierOfKey(key->key());
        if (modifier != Qt::NoModifier) {
            // The event's own modifiers may or may not count the key itself.
            Qt::KeyboardModifiers now = key->modifiers();
            // The changed key is set or cleared by hand. Pressing Alt gives Alt even if the event
            // reports no modifier; releasing Ctrl while Alt is held leaves Alt, and the labels
            // read "(Log Out)".
            now.setFlag(modifier, event->type() == QEvent::KeyPress);
            // Shift and the others are masked out, so they cause no relabelling here.
            now &= Qt::AltModifier | Qt::ControlModifier;
            if (!m_setActions.isEmpty() && now != m_currentModifiers) {
                m_currentModifiers = now;
                updateSetLabels();
            }
            // Press and release are both swallowed, also when there are no set entries, so the
            // menu never acts on Alt or Ctrl alone.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void MenuBarExtra::navigateToSet(const LoginSet &set)
{
    if (m_store) {
        // The index is looked up at the click because the entry holds a copy of the set, whose
        // position may have changed. If the store no longer has the id, the activation request
        // still goes out.
        if (const std::optional<int> index = m_store->indexOfSet(set.id))
            Q_EMIT setRequested(*index);
    }
    Q_EMIT activationRequested();
}

bool MenuBarExtra::dropForcedSetOfNoSet(UserDefaults *defaults, const QList<LoginSet> &sets)
{
    // False means nothing was dropped: either no choice is stored or, below, it names an existing
    // set.
    if (!defaults || !Settings::contains(*defaults, Settings::forcedSet))
        return false;
    const QString id = Settings::value(*defaults, Settings::forcedSet);
    // Compared as text, so a stored value that is not a valid id simply matches no set. An empty
    // list matches nothing either and drops any stored choice, so the sets must be loaded before
    // this is called.
    const bool named = std::any_of(sets.cbegin(), sets.cend(), [&id](const LoginSet &set) { return uuidText(set.id) == id; });
    if (named)
        return false;
    Settings::remove(*defaults, Settings::forcedSet);
    defaults->sync();
    VLOG(Default, QStringLiteral("Forced set %1 no longer exists; the next login chooses as usual").arg(id));
    return true;
}
