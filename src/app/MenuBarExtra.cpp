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

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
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
{
    m_closeEditor->setShortcut(QKeySequence::Close);
    connect(m_openEditor, &QAction::triggered, this, &MenuBarExtra::editorRequested);
    connect(m_closeEditor, &QAction::triggered, this, &MenuBarExtra::closeEditorRequested);
    m_poll->setInterval(100);
    connect(m_poll, &QTimer::timeout, this, &MenuBarExtra::pollModifiers);
    connect(m_menu, &QMenu::aboutToShow, this, &MenuBarExtra::menuAboutToShow);
    connect(m_menu, &QMenu::aboutToHide, this, &MenuBarExtra::menuAboutToHide);
    if (m_appState)
        connect(m_appState, &AppState::isEditorWindowOpenChanged, this, &MenuBarExtra::rebuild);
    if (m_store)
        connect(m_store, &LoginsStore::loginSetsChanged, this, &MenuBarExtra::rebuild);
    rebuild();
}

MenuBarExtra::~MenuBarExtra()
{
    delete m_tray;
    delete m_menu;
}

void MenuBarExtra::setIconVisible(bool visible)
{
    if (visible && !m_tray) {
        QIcon icon = QIcon::fromTheme(QStringLiteral("document-send"), QIcon(QStringLiteral(":/icons/paperplane.svg")));
        m_tray = new QSystemTrayIcon(icon);
        m_tray->setToolTip(AppInfo::appName());
        m_tray->setContextMenu(m_menu);
        // A left click opens the menu too, as a menu-bar item would.
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                m_menu->popup(QCursor::pos());
        });
    }
    if (m_tray)
        m_tray->setVisible(visible);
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
    if (logOutModifier(modifiers))
        return tr("%1 (Log Out)").arg(name);
    if (restartModifier(modifiers))
        return tr("%1 (Restart)").arg(name);
    return name;
}

void MenuBarExtra::rebuild()
{
    m_menu->clear();
    m_setActions.clear();
    const bool editorOpen = m_appState && m_appState->isEditorWindowOpen();
    m_menu->addAction(editorOpen ? m_closeEditor : m_openEditor);

    const QList<LoginSet> sets = m_store ? m_store->loginSets() : QList<LoginSet>();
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
        for (const LoginSet &set : sets) {
            QAction *action = m_menu->addAction(QIcon::fromTheme(QStringLiteral("view-list-details")),
                                                menuText(setLabel(set.name, m_currentModifiers)));
            action->setData(uuidText(set.id));
            connect(action, &QAction::triggered, this, [this, set] { setButtonAction(set); });
            m_setActions.append({action, set});
        }
        m_menu->addSeparator();
    }

    m_menu->addAction(m_commands->action(CommandActions::Command::Settings));
    m_menu->addSeparator();
    m_menu->addAction(m_commands->action(CommandActions::Command::Quit));
}

bool MenuBarExtra::isPollingModifiers() const
{
    return m_poll->isActive();
}

void MenuBarExtra::menuAboutToShow()
{
    if (!m_setActions.isEmpty())
        m_poll->start();
}

void MenuBarExtra::menuAboutToHide()
{
    m_poll->stop();
    if (m_currentModifiers != Qt::NoModifier) {
        m_currentModifiers = Qt::NoModifier;
        updateSetLabels();
    }
}

void MenuBarExtra::updateSetLabels()
{
    for (auto &[action, set] : m_setActions)
        action->setText(menuText(setLabel(set.name, m_currentModifiers)));
}

void MenuBarExtra::pollModifiers()
{
    const Qt::KeyboardModifiers now = m_modifierSource();
    if (now == m_currentModifiers)
        return;
    m_currentModifiers = now;
    updateSetLabels();
}

void MenuBarExtra::setButtonAction(const LoginSet &set)
{
    const Qt::KeyboardModifiers modifiers = m_modifierSource();
    if (logOutModifier(modifiers) || restartModifier(modifiers)) {
        const bool logOut = logOutModifier(modifiers);
        const QString id = uuidText(set.id);
        Settings::setValue(*m_defaults, Settings::forcedSet, id);
        m_defaults->sync();
        VLOG(Info, QStringLiteral("Set '%1' forced for the next login; %2").arg(set.name,
                       logOut ? QStringLiteral("logging out") : QStringLiteral("restarting")));
        // The choice holds until a login run uses it, also when this log-out
        // or restart does not happen: the next login is the one it was made for.
        Q_EMIT sessionEndRequested(logOut ? SessionEnd::LogOut : SessionEnd::Restart);
        return;
    }
    if (!m_appState || !m_appState->isEditorWindowOpen()) {
        if (m_store)
            m_store->setSelectedSet(set);
        Q_EMIT editorRequested();
        return;
    }
    navigateToSet(set);
}

void MenuBarExtra::navigateToSet(const LoginSet &set)
{
    if (m_store) {
        if (const std::optional<int> index = m_store->indexOfSet(set.id))
            m_store->setRequestedNavigationIndex(*index);
    }
    Q_EMIT activationRequested();
}

bool MenuBarExtra::dropForcedSetOfNoSet(UserDefaults *defaults, const QList<LoginSet> &sets)
{
    if (!defaults || !Settings::contains(*defaults, Settings::forcedSet))
        return false;
    const QString id = Settings::value(*defaults, Settings::forcedSet);
    const bool named = std::any_of(sets.cbegin(), sets.cend(), [&id](const LoginSet &set) { return uuidText(set.id) == id; });
    if (named)
        return false;
    Settings::remove(*defaults, Settings::forcedSet);
    defaults->sync();
    VLOG(Default, QStringLiteral("Forced set %1 no longer exists; the next login chooses as usual").arg(id));
    return true;
}
