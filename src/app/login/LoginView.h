#pragma once

#include <engine/AppContext.h>

#include <QMetaObject>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>

class AppDelegate;
class GlobalCounter;
class IconCache;
class LoginsStore;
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

// The Login window of a login-mode start ("Login"): the countdown with the
// set choice, then the run, then the finish. While the run lasts the window
// floats above the others, cannot be closed, minimised or maximised, and
// keeps pulling itself to the front, also whenever the application loses the
// active state. With no set selected it reloads the store five times and
// quits. At done it schedules the quit (unless the tray icon is on); when the
// final check is over it shows the full bar for 4 s and closes.
class LoginView : public QWidget
{
    Q_OBJECT
public:
    static constexpr double minimumVisibleDuration = 4.0;

    // The delegate answers quit requests and the tray setting; the registry
    // holds this window.
    LoginView(const AppContext &context, AppDelegate *delegate, WindowRegistry *windows,
              GlobalCounter *counter, QWidget *parent = nullptr);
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
    int reloadCount() const { return m_retryCount; }
    StartupLoginView *startView() const { return m_startView; }
    RunningStartupView *runView() const { return m_runView; }
    LoginFooterView *footer() const { return m_footer; }

    // Steps of the window, public for tests.
    void prepareLoginRun();
    void bringToFront();
    void refocus();
    // The focus keeping where no window may take the focus (Wayland).
    void refocusOnWayland();

Q_SIGNALS:
    // The window was shown for the first time.
    void firstShown();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void configureWindow();
    void releaseWindow();
    void reloadStep();
    void beginRun();
    void startFocusTask();
    void stopFocusTask();
    void processStateChanged();
    void setFinishing(bool value);
    void finishRun();
    void finishAfterDelay();
    void showContent();
    void applySize();
    bool menuBarExtraOn() const;

    AppContext m_context;
    AppDelegate *m_delegate;
    WindowRegistry *m_windows;
    GlobalCounter *m_counter;
    std::unique_ptr<IconCache> m_icons;
    std::function<QSize()> m_sizeProvider;
    bool m_isRunning = true;
    bool m_finishing = false;
    bool m_shown = false;
    bool m_runStarted = false;
    bool m_quitScheduled = false;
    bool m_remapping = false;
    int m_retryCount = 0;
    QMetaObject::Connection m_listener;

    QVBoxLayout *m_layout;
    QLabel *m_title;
    QToolButton *m_menuButton;
    QMenu *m_menu;
    StartupLoginView *m_startView = nullptr;
    RunningStartupView *m_runView = nullptr;
    LoginFooterView *m_footer;
};
