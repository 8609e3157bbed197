#pragma once

#include <platform/Clock.h>

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QSize>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppDelegate;
class GlobalCounter;
class IconCache;
class LoginRun;
class LoginsStore;
class NetworkMonitor;
class ProcessManager;
class UserDefaults;
class Workspace;
class QMenu;
class QToolButton;
class LoginFooterView;
class QLabel;
class QVBoxLayout;
class RunningStartupView;
class StartupLoginView;
class WindowRegistry;

// The Login window's size: 480 wide, 680 when the selected set has more than
// ten items to start; 226 high with fewer than two sets (no choice to show),
// else 290.
QSize loginWindowSize(const LoginsStore &store);

// The Login window of a login-mode start ("Login"): shows the login run, its
// countdown with the set choice, then its progress, then the finish. While
// the run lasts the window floats above the others, cannot be closed,
// minimised or maximised, and keeps pulling itself to the front, also
// whenever the application loses the active state. When the final check is
// over it shows the full bar for 4 s and closes.
class LoginView : public QWidget
{
    Q_OBJECT
public:
    static constexpr double minimumVisibleDuration = 4.0;

    // The delegate answers the tray setting and the activation policy; the
    // registry, when given, holds this window; `counter` may be null.
    LoginView(LoginRun &run, ProcessManager &engine, LoginsStore &store, NetworkMonitor &network,
              UserDefaults &defaults, Clock &clock, Workspace &workspace, AppDelegate &delegate,
              WindowRegistry *windows, GlobalCounter *counter, QWidget *parent = nullptr);
    ~LoginView() override;

    // The window's fixed size, asked again when the sets or the selection
    // change; a visible window keeps its centre.
    void setSizeProvider(std::function<QSize()> provider);
    QToolButton *menuButton() const { return m_menuButton; }
    // The window's menu (the menu button and the context menu), empty until
    // the application fills it with its commands.
    QMenu *menu() const { return m_menu; }

    bool isRunning() const { return m_isRunning; }
    bool finishing() const { return m_finishing; }
    bool isFocusListenerActive() const { return bool(m_listener); }
    StartupLoginView *startView() const { return m_startView; }
    RunningStartupView *runView() const { return m_runView; }
    LoginFooterView *footer() const { return m_footer; }

    // Steps of the window, public for tests.
    void prepareLoginRun();
    void bringToFront();
    void refocus();
    bool userChoseAnotherWindow() const;
    void takeKeyboard();
    void leaveKeyboard();
    // The focus keeping where no window may take the focus (Wayland).
    void refocusOnWayland();

Q_SIGNALS:
    // The window was shown for the first time.
    void firstShown();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void styleMenuButton();
    void configureWindow();
    void releaseWindow();
    void beginRun();
    void startFocusTask();
    void stopFocusTask();
    void runPhaseChanged();
    void setFinishing(bool value);
    void finishRun();
    void finishAfterDelay();
    void showContent();
    void applySize();

    LoginRun &m_run;
    ProcessManager &m_engine;
    LoginsStore &m_store;
    NetworkMonitor &m_network;
    UserDefaults &m_defaults;
    Clock &m_clock;
    AppDelegate &m_delegate;
    WindowRegistry *m_windows;
    GlobalCounter *m_counter;
    std::unique_ptr<IconCache> m_icons;
    std::function<QSize()> m_sizeProvider;
    bool m_isRunning = true;
    bool m_finishing = false;
    bool m_shown = false;
    bool m_runStarted = false;
    bool m_remapping = false;
    bool m_userMovedOn = false; // another window took the keyboard during the run
    QMetaObject::Connection m_listener;

    QVBoxLayout *m_layout;
    QLabel *m_title;
    QToolButton *m_menuButton;
    QMenu *m_menu;
    StartupLoginView *m_startView = nullptr;
    RunningStartupView *m_runView = nullptr;
    LoginFooterView *m_footer;
};
