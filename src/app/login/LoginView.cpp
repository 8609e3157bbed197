#include "LoginView.h"

#include <core/Settings.h>

#include <app/AppDelegate.h>
#include <core/AppInfo.h>
#include <platform/Clock.h>
#include <core/IconCache.h>
#include <core/Log.h>
#include "LoginFooterView.h"
#include "LoginWidgets.h"
#include <core/LoginsStore.h>
#include <engine/LoginRun.h>
#include <engine/ProcessManager.h>
#include "RunningStartupView.h"
#include "StartupLoginView.h"
#include <app/StartTrace.h>
#include <platform/UserDefaults.h>
#include <platform/WindowHints.h>
#include <app/WindowRegistry.h>
#include <widgets/ReadableColor.h>
#include <widgets/WaylandWindows.h>
#include <widgets/WindowFit.h>

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

#include <chrono>

using namespace std::chrono_literals;

namespace {

constexpr Qt::WindowFlags kLockedFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
    | Qt::WindowStaysOnTopHint;
constexpr Qt::WindowFlags kReleasedFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
    | Qt::WindowCloseButtonHint;

} // namespace

QSize loginWindowSize(const LoginsStore &store)
{
    int width = 480;
    if (const std::optional<LoginSet> selected = store.selectedSet()) {
        qsizetype active = 0;
        for (const LoginItem &item : selected->loginItems) {
            if (!item.skip)
                ++active;
        }
        if (active > 10)
            width = 680;
    }
    return QSize(width, store.loginSets().size() < 2 ? 226 : 290);
}

LoginView::LoginView(LoginRun &run, ProcessManager &engine, LoginsStore &store, NetworkMonitor &network,
                     UserDefaults &defaults, Clock &clock, Workspace &workspace, AppDelegate &delegate,
                     WindowRegistry *windows, GlobalCounter *counter, QWidget *parent)
    : QWidget(parent, kLockedFlags)
    , m_run(run)
    , m_engine(engine)
    , m_store(store)
    , m_network(network)
    , m_defaults(defaults)
    , m_clock(clock)
    , m_delegate(delegate)
    , m_windows(windows)
    , m_counter(counter)
    , m_icons(std::make_unique<IconCache>())
    , m_layout(new QVBoxLayout(this))
    , m_title(new QLabel(AppInfo::appName(), this))
    , m_menuButton(new QToolButton(this))
    , m_menu(new QMenu(this))
    , m_footer(new LoginFooterView(&workspace, &defaults, this))
{
    installLoginAccessibility();
    setWindowTitle(QStringLiteral("Login"));
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignCenter);

    // The application's menu: the window has no menu bar, so a small menu
    // button in the corner and the context menu offer it.
    // A glyph, not a theme icon: the first icon lookup costs the start
    // several milliseconds.
    m_menuButton->setText(QStringLiteral("☰"));
    m_menuButton->setAutoRaise(true);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setMenu(m_menu);
    m_menuButton->setFocusPolicy(Qt::StrongFocus);
    m_menuButton->setAccessibleName(tr("Menu"));
    m_menuButton->setToolTip(tr("Menu"));
    styleMenuButton();

    // The title stays centred: an empty space on the left as wide as the
    // menu button on the right.
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    const int corner = m_menuButton->sizeHint().width();
    titleRow->addSpacing(corner);
    titleRow->addWidget(m_title, 1);
    titleRow->addWidget(m_menuButton, 0, Qt::AlignTop);

    m_layout->setContentsMargins(8, 4, 8, 0);
    m_layout->setSpacing(4);
    m_layout->setAlignment(Qt::AlignTop);
    m_layout->addLayout(titleRow);
    m_layout->addStretch(1);
    m_layout->addWidget(m_footer);
    m_footer->setContentsMargins(5, 0, 5, 2);

    connect(&m_run, &LoginRun::phaseChanged, this, &LoginView::runPhaseChanged);
    connect(&m_run, &LoginRun::ready, this, &LoginView::beginRun);
    connect(&m_run, &LoginRun::finished, this, [this] { setFinishing(!m_finishing); });
    connect(&m_store, &LoginsStore::loginSetsChanged, this, &LoginView::applySize);
    connect(&m_store, &LoginsStore::selectedSetChanged, this, &LoginView::applySize);
    connect(&m_store, &LoginsStore::selectedIndexChanged, this, &LoginView::applySize);
    showContent();
    configureWindow();
}

LoginView::~LoginView()
{
    stopFocusTask();
}

void LoginView::setSizeProvider(std::function<QSize()> provider)
{
    m_sizeProvider = std::move(provider);
    applySize();
}

void LoginView::applySize()
{
    if (!m_sizeProvider)
        return;
    // Larger than planned when the content needs it (a larger font).
    const QSize size = m_sizeProvider().expandedTo(minimumSizeHint());
    if (size == this->size() && minimumSize() == size && maximumSize() == size)
        return;
    // Grow or shrink around the centre, so a window that widens stays
    // centred on the screen.
    const QPoint centre = geometry().center();
    const QPoint frameOffset = pos() - geometry().topLeft();
    const bool placed = testAttribute(Qt::WA_Moved) || isVisible();
    if (WaylandWindows::active()) {
        // A compositor may maximise even a window without the button
        // (weston's Super+Shift+M); the surface must then take its size, so
        // no upper bound. Nothing else resizes a window without a frame.
        WindowFit::setLeastSize(this, size);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        if (!isMaximized() && !isFullScreen())
            resize(size);
        return;
    }
    setFixedSize(size);
    if (placed)
        move(centre - QPoint((size.width() - 1) / 2, (size.height() - 1) / 2) + frameOffset);
}

void LoginView::contextMenuEvent(QContextMenuEvent *event)
{
    // The button's menu.
    m_menu->popup(event->globalPos());
    event->accept();
}

void LoginView::showContent()
{
    const bool choosing = m_run.phase() < LoginRun::Phase::Running;
    if (choosing && !m_startView && !m_runView) {
        m_startView = new StartupLoginView(m_run, m_store, m_network, m_defaults, this);
        m_layout->insertWidget(1, m_startView);
    } else if (!choosing && !m_runView) {
        if (m_startView) {
            m_startView->hide();
            m_startView->deleteLater();
            m_startView = nullptr;
        }
        m_runView = new RunningStartupView(m_run, m_engine, m_store, m_network, m_defaults, m_clock, m_icons.get(),
                                           m_counter, this);
        m_layout->insertWidget(1, m_runView, 1);
        // The run view spreads over the spare height (the spacer before the
        // footer gives its share up).
        m_layout->setStretch(m_layout->count() - 2, 0);
        if (isVisible()) {
            m_runView->show();
            // The focused "Continue" went with the start view.
            m_runView->setFocus(Qt::OtherFocusReason);
        } else {
            m_runView->appear();
        }
    }
}

void LoginView::configureWindow()
{
    // Floating, and no close, minimise or maximise button while the run lasts.
    setWindowFlags(kLockedFlags);
    // Qt's Wayland title bar would draw all three whatever the flags say.
    WaylandWindows::makeFrameless(this);
}

void LoginView::releaseWindow()
{
    // New flags unmap the window; one that was on screen comes back where it was.
    const bool visible = isVisible();
    const QPoint position = pos();
    setWindowFlags(kReleasedFlags);
    WaylandWindows::makeFrameless(this);
    if (visible) {
        move(position);
        show();
    }
}

void LoginView::styleMenuButton()
{
    // No arrow beside the glyph; where the keyboard focus is, a ring in the
    // accent colour in a shade that stands out on the window.
    const QColor ring = ReadableColor::on(palette().color(QPalette::Highlight), palette().color(QPalette::Window), 3.0);
    const QString sheet = QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"
                                         " QToolButton { background: transparent; border: 2px solid transparent;"
                                         " border-radius: 4px; }"
                                         " QToolButton:focus { border-color: %1; }")
                              .arg(ring.name());
    if (m_menuButton->styleSheet() != sheet)
        m_menuButton->setStyleSheet(sheet);
}

bool LoginView::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // The content grew (the run view's tiles, taller with a larger font):
    // the window follows rather than squeeze the tiles under the bar. A
    // state the window manager chose is kept.
    if (event->type() == QEvent::LayoutRequest
        && !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        applySize();
    return handled;
}

void LoginView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        styleMenuButton();
    // An X11 window manager may minimise the window during the run although
    // its hints offer only moving: it comes back. Never on Wayland, where the
    // compositor's state is the window's, and never a maximise (a fixed-size
    // window is not offered one).
    if (event->type() == QEvent::WindowStateChange && m_isRunning && (windowState() & Qt::WindowMinimized)
        && QGuiApplication::platformName() == QLatin1String("xcb")) {
        QMetaObject::invokeMethod(this, [this] {
            if (m_isRunning && (windowState() & Qt::WindowMinimized))
                setWindowState(windowState() & ~Qt::WindowMinimized);
        }, Qt::QueuedConnection);
    }
}

void LoginView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Sent before the window is mapped, where the window manager reads its
    // hints. Without any of the three buttons Qt's flags would leave the
    // window manager offering them all.
    if (m_isRunning && QGuiApplication::platformName() == QLatin1String("xcb"))
        WindowHints::offerOnlyMove(winId());
    if (m_shown)
        return;
    m_shown = true;
    startTrace("Login window shown");
    VLOG(Default, QStringLiteral("Login window shown at %1").arg(QDateTime::currentMSecsSinceEpoch()));
    if (WaylandWindows::active())
        VLOG(Info, QStringLiteral("On Wayland the compositor places and stacks the Login window: it is not centred "
                                  "or kept above other windows"));
    bringToFront();
    // Before firstShown(), whose listener lets the log write the settings
    // file from its own thread: the run's login date is in the file first.
    prepareLoginRun();
    Q_EMIT firstShown();
}

void LoginView::closeEvent(QCloseEvent *event)
{
    // The user cannot close the window during the run; the application's own
    // quit closes every window and must never be refused here.
    if (m_isRunning && !m_delegate.isTerminating()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void LoginView::bringToFront()
{
    raise();
    takeKeyboard();
    // Pulses, each measured from now; nothing cancels them.
    for (const auto delay : {300ms, 800ms, 1500ms, 2500ms})
        m_clock.singleShot(delay, this, [this] { refocus(); });
}

void LoginView::refocus()
{
    if (!m_isRunning)
        return;
    raise();
    takeKeyboard();
}

bool LoginView::userChoseAnotherWindow() const
{
    if (m_userMovedOn)
        return true;
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    // A window the user opened before this one ever had the keyboard.
    const quint64 active = WindowHints::activeWindow();
    if (!active)
        return false;
    const QList<QWindow *> windows = QGuiApplication::allWindows();
    return std::none_of(windows.cbegin(), windows.cend(),
                        [active](QWindow *window) { return window->handle() && window->winId() == active; });
}

void LoginView::takeKeyboard()
{
    // Keys typed into a window the user chose stay there: a space would
    // otherwise press "Continue". The window stays in front all the same.
    if (userChoseAnotherWindow()) {
        leaveKeyboard();
        return;
    }
    activateWindow();
}

void LoginView::leaveKeyboard()
{
    if (!m_userMovedOn)
        VLOG(Info, QStringLiteral("Another window has the keyboard: the Login window stays in front without taking it"));
    m_userMovedOn = true;
    // Shown anew (new flags at the end of the run, back from minimised), it
    // comes up without the keyboard too.
    setAttribute(Qt::WA_ShowWithoutActivating);
}

void LoginView::refocusOnWayland()
{
    // A window cannot take the focus back on Wayland; mapped anew it comes up
    // in front (also from minimised) and the compositor decides the focus.
    // Once, at the first pulse: the window that took the focus is on screen
    // by then, and the new map's own focus changes must not start another.
    if (m_remapping)
        return;
    VLOG(Info, QStringLiteral("App deactivated! Wayland lets no window take the focus back: the Login window will be "
                              "shown anew"));
    m_remapping = true;
    m_clock.singleShot(300ms, this, [this] {
        if (m_isRunning && isVisible() && !isActiveWindow()) {
            WaylandWindows::bringForward(this);
            VLOG(Info, QStringLiteral("Login window shown anew; the compositor decides whether it comes in front"));
        }
        m_clock.singleShot(1s, this, [this] { m_remapping = false; });
    });
}

void LoginView::prepareLoginRun()
{
    if (!m_isRunning || m_runStarted)
        return;
    // The run answers with ready() (beginRun) or noSetToRun().
    m_run.prepare(m_delegate.startedByUser());
}

void LoginView::beginRun()
{
    if (m_runStarted)
        return;
    m_runStarted = true;
    bringToFront();
    startFocusTask();
    // Only now, and not when the start view appears (Qt shows a child before
    // its window): the reloads that wait for a set must come first, or the
    // run would begin on the sets the window opened with, perhaps none.
    m_run.begin();
}

void LoginView::startFocusTask()
{
    if (m_listener)
        return;
    m_listener = connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationInactive)
            return;
        if (WaylandWindows::active()) {
            refocusOnWayland();
            return;
        }
        VLOG(Info, QStringLiteral("App deactivated! Bringing the window back to the front."));
        leaveKeyboard();
        raise();
    });
    VLOG(Info, QStringLiteral("Async listener activated."));
}

void LoginView::stopFocusTask()
{
    if (!m_listener)
        return;
    disconnect(m_listener);
    m_listener = {};
    VLOG(Info, QStringLiteral("Async listener stopped."));
}

void LoginView::runPhaseChanged()
{
    showContent();
    // The engine is done: the window no longer pulls itself to the front.
    if (m_run.phase() >= LoginRun::Phase::FinalCheck)
        stopFocusTask();
}

void LoginView::setFinishing(bool value)
{
    m_finishing = value;
    if (value)
        finishRun();
}

void LoginView::finishRun()
{
    m_clock.singleShot(Clock::fromSeconds(minimumVisibleDuration), this, [this] { finishAfterDelay(); });
}

void LoginView::finishAfterDelay()
{
    m_isRunning = false;
    const bool menuBar = m_delegate.menuBarExtraEnabled();
    m_delegate.setActivationPolicy(menuBar ? AppDelegate::ActivationPolicy::Accessory
                                                       : AppDelegate::ActivationPolicy::Regular);
    // Closed before its flags change: released first, it would be unmapped,
    // mapped again and closed, a flash on screen.
    if (m_windows && m_windows->window(WindowId::Login) == this)
        m_windows->dismiss(WindowId::Login);
    else
        close();
    releaseWindow();
}
