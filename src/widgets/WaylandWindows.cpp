#include "WaylandWindows.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace {

// Starts the compositor's move when a press on the background reaches the
// window itself (children that take the press keep it).
class BackgroundDrag : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::MouseButtonPress)
            return false;
        auto *window = static_cast<QWidget *>(watched);
        if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton || !window->windowHandle())
            return false;
        return window->windowHandle()->startSystemMove();
    }
};

// Moves a menu left, as it is shown, so that it ends at its window's right
// edge rather than past it.
class MenuWithinWindow : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto *menu = static_cast<QMenu *>(watched);
        // The window it opens over: its parent's, else the one with the focus.
        const QWidget *window = menu->parentWidget() ? menu->parentWidget()->window() : QApplication::activeWindow();
        if (!window || window == menu)
            return false;
        const int left = window->mapToGlobal(QPoint(0, 0)).x();
        const int right = left + window->width();
        const QRect at = menu->geometry();
        if (at.x() + at.width() > right)
            menu->move(std::max(left, right - at.width()), at.y());
        return false;
    }
};

// Remembers the window's size while it is neither maximised nor full-screen,
// and gives it back at the first resize after it leaves those states.
class NormalSize : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = static_cast<QWidget *>(watched);
        const Qt::WindowStates large = Qt::WindowMaximized | Qt::WindowFullScreen;
        if (event->type() == QEvent::WindowStateChange) {
            const Qt::WindowStates before = static_cast<QWindowStateChangeEvent *>(event)->oldState();
            m_restoring = (before & large) && !(window->windowState() & large) && m_normal.isValid();
        } else if (event->type() == QEvent::Resize && !(window->windowState() & large)) {
            if (m_restoring) {
                m_restoring = false;
                if (window->size() != m_normal) {
                    window->resize(m_normal);
                    return false;
                }
            }
            m_normal = window->size();
        }
        return false;
    }

private:
    QSize m_normal;
    bool m_restoring = false;
};

} // namespace

namespace WaylandWindows {

void keepNormalSize(QWidget *window)
{
    if (!window || !active())
        return;
    const QString name = QStringLiteral("waylandNormalSize");
    if (window->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return;
    // Named before it is a child: the window hears of its new child.
    auto *filter = new NormalSize;
    filter->setObjectName(name);
    filter->setParent(window);
    window->installEventFilter(filter);
}

void setEnvironmentDefaults()
{
    // Generous: a compositor that stalls comes back within it; a window
    // hidden for longer is still taken for hidden then.
    if (!qEnvironmentVariableIsSet("QT_WAYLAND_FRAME_CALLBACK_TIMEOUT"))
        qputenv("QT_WAYLAND_FRAME_CALLBACK_TIMEOUT", "60000");
}

void keepMenuWithinWindow(QMenu *menu)
{
    if (!menu || !active())
        return;
    const QString name = QStringLiteral("waylandMenuWithinWindow");
    if (menu->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return;
    // Named before it is a child: the window hears of its new child.
    auto *filter = new MenuWithinWindow;
    filter->setObjectName(name);
    filter->setParent(menu);
    menu->installEventFilter(filter);
}

bool active()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void makeFrameless(QWidget *window, Drag drag)
{
    if (!window || !active())
        return;
    // Qt drops the frameless hint from a window that asks for buttons.
    window->setWindowFlags((window->windowFlags()
                            & ~(Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint
                                | Qt::WindowContextHelpButtonHint | Qt::WindowSystemMenuHint))
                           | Qt::FramelessWindowHint);
    // Found by name: without a meta-object of its own, a search by type
    // would take any child for it.
    const QString name = QStringLiteral("waylandBackgroundDrag");
    if (drag == Drag::MovesWindow && !window->findChild<QObject *>(name, Qt::FindDirectChildrenOnly)) {
        auto *filter = new BackgroundDrag(window);
        filter->setObjectName(name);
        window->installEventFilter(filter);
    }
}

Forward bringForward(QWidget *window, const QString &activationToken)
{
    if (!window->isVisible()) {
        window->show();
        window->raise();
        window->activateWindow();
        return Forward::Shown;
    }
    if (!active()) {
        if (window->isMinimized())
            window->showNormal();
        window->raise();
        window->activateWindow();
        return Forward::Activated;
    }
    if (window->isActiveWindow() && !window->isMinimized())
        return Forward::Activated;
    // Minimised or behind others: Wayland tells the window neither, and
    // lets it ask for nothing but a new map, which the compositor shows in
    // front. With the user's token the compositor may also give it the
    // focus; Qt's Wayland plugin reads the token when the window asks for
    // it, and it must not stay behind for the processes started later.
    if (!activationToken.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    window->hide();
    window->show();
    window->activateWindow();
    if (!activationToken.isEmpty())
        qunsetenv("XDG_ACTIVATION_TOKEN");
    return Forward::Remapped;
}

} // namespace WaylandWindows
