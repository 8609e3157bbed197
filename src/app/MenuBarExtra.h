#pragma once

#include <core/LoginModel.h>

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>

class AppState;
class Clock;
class CommandActions;
class LoginsStore;
class QAction;
class QIcon;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class UserDefaults;

// The tray icon and its menu: open or close the Editor, one entry per set
// (a plain click shows the set; with Alt or Ctrl held it forces the set for
// the next login and logs out or restarts), the same log-out and restart
// in a submenu that needs no held key (for desktops that keep Alt or the
// click with it to themselves), Settings and Quit. The menu is built even
// where no tray is available, so it can be driven in tests. What only the
// application can do, it asks for with a signal.
class MenuBarExtra : public QObject
{
    Q_OBJECT
public:
    enum class SessionEnd { LogOut, Restart };
    Q_ENUM(SessionEnd)

    MenuBarExtra(AppState *appState, LoginsStore *store, UserDefaults *defaults, Clock *clock,
                 CommandActions *commands, QObject *parent = nullptr);
    ~MenuBarExtra() override;

    QMenu *menu() const { return m_menu; }
    // Shows or hides the tray icon (the "_showMenuBarExtra" setting). A
    // panel often starts after Velmora at login: with no status-notifier
    // tray on the session bus yet, the icon waits up to trayWaitSeconds for
    // one (the toolkit settles on the kind of tray when the first icon is
    // made), then is made for whatever tray there is or comes.
    void setIconVisible(bool visible);
    bool isIconVisible() const;
    // Whether a tray can show the icon; false while waiting for one.
    bool isTrayAvailable() const;
    // The status-notifier tray came onto the session bus.
    void trayHostAppeared();
    static constexpr int trayWaitSeconds = 10;
    // Whether the status-notifier tray is on the session bus; tests replace it.
    void setTrayHostProbe(std::function<bool()> probe);

    // Modifier keys as read at a click and by the label poll; tests replace it.
    void setModifierSource(std::function<Qt::KeyboardModifiers()> source);

    void rebuild();
    void setButtonAction(const LoginSet &set);
    // Forces `set` for the next login and, once that is stored, asks for the
    // session's end.
    void forceSetAndEndSession(const LoginSet &set, MenuBarExtra::SessionEnd end);
    void navigateToSet(const LoginSet &set);
    // The label poll runs while the menu shows two or more sets.
    bool isPollingModifiers() const;
    void pollModifiers();
    static QString setLabel(const QString &name, Qt::KeyboardModifiers modifiers);
    // The tray's icon, Velmora's own: it stands out on light and dark panels.
    static QIcon trayIcon();

    // The set forced for the next login ("_forcedSetKey") stays until a login
    // run uses it; this drops it when no set of `sets` has its identifier any
    // more. True when it was dropped.
    static bool dropForcedSetOfNoSet(UserDefaults *defaults, const QList<LoginSet> &sets);

Q_SIGNALS:
    // The Editor opens (on the selected set) and comes to the front.
    void editorRequested();
    void closeEditorRequested();
    // The open Editor is to show the set at `index` in the store's list.
    void setRequested(int index);
    // The window the user works in comes to the front (the Editor, which has
    // been asked to show another set).
    void activationRequested();
    // The set `setId` is forced for the next login (it is in the settings
    // file): save, quit the applications and end the session this way.
    void sessionEndRequested(MenuBarExtra::SessionEnd end, const QUuid &setId, const QString &setName);
    // The choice of `setName` could not be written: nothing is forced and
    // the session goes on.
    void forcedSetNotStored(const QString &setName, MenuBarExtra::SessionEnd end);

protected:
    // Modifier keys pressed and released while the menu is open.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void menuAboutToShow();
    void menuAboutToHide();
    void makeIcon();
    void markSelectedSet();
    void waitForTrayHost();
    void updateSetLabels();

    QPointer<AppState> m_appState;
    QPointer<LoginsStore> m_store;
    UserDefaults *m_defaults;
    Clock *m_clock;
    CommandActions *m_commands;
    QAction *m_openEditor;
    QAction *m_closeEditor;
    QMenu *m_menu;
    QSystemTrayIcon *m_tray = nullptr;
    QTimer *m_poll;
    Qt::KeyboardModifiers m_currentModifiers;
    std::function<Qt::KeyboardModifiers()> m_modifierSource;
    QList<QPair<QAction *, LoginSet>> m_setActions;
    QMenu *m_sessionEndMenu = nullptr;
    std::function<bool()> m_trayHostProbe;
    bool m_iconWanted = false;
    bool m_waitingForTrayHost = false;
    bool m_trayWaitOver = false;
};
