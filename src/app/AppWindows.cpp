#include "AppWindows.h"

#include <core/AppInfo.h>
#include <widgets/FontScale.h>
#include <widgets/StandardKeys.h>
#include <widgets/WaylandWindows.h>
#include <widgets/WindowFit.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <mutex>

namespace {

// The Editor's least and usual sizes, and its greatest, at the usual font.
constexpr QSize kEditorLeast(480, 500);
constexpr QSize kEditorUsual(600, 700);
constexpr QSize kEditorCap(800, 900);

// Plain top-level widgets are no "window" to assistive technologies by
// default; these two are.
QAccessibleInterface *windowAccessible(const QString &className, QObject *object)
{
    if (object && object->isWidgetType()
        && (className == QLatin1String("SettingsWindow") || className == QLatin1String("AboutWindow")))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    return nullptr;
}

void installWindowAccessibility()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(windowAccessible); });
}

// Ctrl+W closes these windows as it closes the Editor; Escape too, as it
// does a dialog.
void addCloseShortcut(QWidget *window)
{
    auto *close = new QShortcut(window);
    close->setKeys(StandardKeys::close());
    QObject::connect(close, &QShortcut::activated, window, &QWidget::close);
    new QShortcut(QKeySequence(Qt::Key_Escape), window, window, &QWidget::close);
}

QVBoxLayout *contentLayout(QWidget *window)
{
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

} // namespace

EditorWindow::EditorWindow(QWidget *parent)
    // No maximise button: the size is capped, so maximising would only leave
    // the window in a corner of the screen. A window manager that maximises
    // it anyway is obeyed.
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                              | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Editor"));
    setObjectName(QStringLiteral("editor"));
    // Qt's Wayland title bar offers maximise whatever the flags say, and a
    // maximised surface must take the compositor's size: no cap there. The
    // cap is for the usual font; a larger one widens it alike, so that the
    // columns' texts still fit.
    if (!WaylandWindows::active())
        setMaximumSize((QSizeF(kEditorCap) * FontScale::of(this)).toSize());
    // Opens within the screen's free area, at 2x on a small screen too; the
    // item list scrolls.
    WindowFit::setLeastSize(this, kEditorLeast);
    resize(kEditorUsual.boundedTo(WindowFit::room(this)).expandedTo(minimumSize()));
    setCentralWidget(new QWidget(this));
    // Where the window manager would put it is often a corner; the
    // introduction opens over the Editor, so it follows.
    centreOnScreen(this);
}

void EditorWindow::fitToContent()
{
    // Its usual size, or what its content asks for in the user's font when
    // that is more, within the screen's free area; followLayout() lifts the
    // cap, which stays.
    const QSize cap = maximumSize();
    WindowFit::followLayout(this, kEditorLeast, kEditorUsual);
    setMaximumSize(cap);
}

void EditorWindow::showEvent(QShowEvent *event)
{
    // Sent before the window is mapped: it opens at this size, where its
    // content is by now (the set shown, the columns set up).
    if (!m_fitted && !event->spontaneous()) {
        m_fitted = true;
        fitToContent();
        centreOnScreen(this);
        // Its frame is not known yet, so the room kept back for the title
        // bar is a guess, more than most window managers take: on a small
        // screen at twice the scale a third of the item list. Fitted again
        // within the room the real frame leaves once there is one.
        if (!WindowFit::frameKnown(this))
            WindowFit::whenFramed(this, this, [this] { refitInFrame(); });
    }
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        Q_EMIT appeared();
}

void EditorWindow::refitInFrame()
{
    // A window manager that maximised it has given it its size.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    const QSize before = size();
    fitToContent();
    // Centred anew by its real frame; unchanged, it stays where it is.
    if (size() != before)
        centreOnScreen(this);
}

void EditorWindow::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    if (!event->spontaneous())
        Q_EMIT disappeared();
}

void EditorWindow::closeEvent(QCloseEvent *event)
{
    Q_EMIT closing();
    QMainWindow::closeEvent(event);
}

SettingsWindow::SettingsWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    installWindowAccessibility();
    setWindowTitle(QStringLiteral("Settings"));
    setObjectName(QStringLiteral("settings"));
    setAccessibleName(QStringLiteral("Settings"));
    addCloseShortcut(this);
    // The window follows its content: each pane has its own size. On Wayland
    // Qt's title bar offers maximise, and a maximised surface must take the
    // compositor's size: there the window takes each pane's size (event()),
    // but a compositor or the user may give it another, and its least size
    // stays within the screen.
    contentLayout(this)->setSizeConstraint(WaylandWindows::active() ? QLayout::SetNoConstraint
                                                                   : QLayout::SetFixedSize);
}

bool SettingsWindow::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // A wider pane grows the window to the right: it moves back within the
    // screen's free area rather than reach past its edge. A pane changed
    // before the window manager framed the window may have placed the window
    // itself where the frame should be, its title bar then above the screen:
    // checked again once it is on screen.
    if (event->type() == QEvent::Resize && isVisible())
        WindowFit::keepFrameWithin(this);
    if (event->type() == QEvent::Show)
        whenExposed(this, this, [this] { WindowFit::keepFrameWithin(this); });
    const bool normal = !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    // A size the window did not give itself is the user's (through the
    // compositor). Qt's Wayland client at twice the scale may give the
    // window a pixel or two more than it asked for: not the user.
    if (event->type() == QEvent::Resize && !m_resizing && isVisible() && normal && WaylandWindows::active()
        && m_asked.isValid()) {
        const QSize off = size() - m_asked;
        if (std::abs(off.width()) > 2 || std::abs(off.height()) > 2)
            m_userSize = size();
    }
    if (event->type() == QEvent::LayoutRequest && WaylandWindows::active() && layout() && normal) {
        const QSize least = layout()->totalMinimumSize().boundedTo(WindowFit::leastCap(this));
        m_asked = m_userSize.isValid()
            ? m_userSize.expandedTo(least)
            : WindowFit::layoutWish(this).boundedTo(WindowFit::room(this)).expandedTo(least);
        m_resizing = true;
        WindowFit::setLeastSize(this, least);
        if (m_asked != size())
            resize(m_asked);
        m_resizing = false;
    }
    return handled;
}

void SettingsWindow::setContent(QWidget *content, int tallest)
{
    content->setParent(this);
    layout()->addWidget(content);
    // Later panes grow it downwards: placed so that the tallest fits below.
    adjustSize();
    centreOnScreen(this, tallest);
}

AboutWindow::AboutWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    installWindowAccessibility();
    setWindowTitle(tr("About %1").arg(AppInfo::appName()));
    setObjectName(QStringLiteral("about"));
    setAccessibleName(windowTitle());
    // No title bar of Qt's own on Wayland: its minimise and maximise have no
    // use here. A click anywhere, Escape and Ctrl+W close it, so a drag does
    // not move it.
    WaylandWindows::makeFrameless(this, WaylandWindows::Drag::None);
    addCloseShortcut(this);
    contentLayout(this);
    resize(530, 190);
    centreOnScreen(this);
}

void AboutWindow::setContent(QWidget *content)
{
    content->setParent(this);
    layout()->addWidget(content);
    // Its usual size, larger when a larger font needs it.
    WindowFit::followLayout(this, {}, QSize(530, 190));
    // Where the window manager lets it, held at that size: no resizing, no
    // maximise. On Wayland a compositor may maximise any window, and a
    // surface that cannot take its size ends the program.
    if (!WaylandWindows::active())
        WindowFit::fixSize(this);
    centreOnScreen(this);
}

namespace {

// Waits for the first expose of one native window, then runs its action once.
class ExposeWatch : public QObject
{
public:
    ExposeWatch(QWindow *window, QObject *context, std::function<void()> action, int timeoutMs)
        : QObject(window)
        , m_context(context)
        , m_action(std::move(action))
    {
        window->installEventFilter(this);
        QTimer::singleShot(timeoutMs, this, &ExposeWatch::fire);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed())
            // After the expose has been handled: the window is drawn by then.
            QTimer::singleShot(0, this, &ExposeWatch::fire);
        return false;
    }

private:
    void fire()
    {
        if (m_fired)
            return;
        m_fired = true;
        if (m_context && m_action)
            m_action();
        deleteLater();
    }

    QPointer<QObject> m_context;
    std::function<void()> m_action;
    bool m_fired = false;
};

} // namespace

void whenExposed(QWidget *window, QObject *context, std::function<void()> action, int timeoutMs)
{
    QWindow *handle = window ? window->windowHandle() : nullptr;
    if (!handle || handle->isExposed() || !window->isVisible()) {
        action();
        return;
    }
    new ExposeWatch(handle, context, std::move(action), timeoutMs);
}

void centreOnScreen(QWidget *window, int height)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // move() places the frame: centred by the frame's size (the title bar
    // included once the window is on screen), and never above or left of
    // the area, so the title bar stays reachable.
    QSize frame = window->frameGeometry().size();
    if (height > window->height())
        frame.rheight() += std::min(height, area.height()) - window->height();
    const QPoint topLeft = area.center() - QPoint(frame.width() / 2, frame.height() / 2);
    window->move(std::max(topLeft.x(), area.left()), std::max(topLeft.y(), area.top()));
}
