#include "WaylandWindows.h"

#include <QEvent>
#include <QGuiApplication>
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

} // namespace

namespace WaylandWindows {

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
