/*
 * Sizes windows from the screen's free area and their layouts. The size functions build on one
 * another: room() takes the frame off the free area, leastCap() takes a share off that,
 * setLeastSize() clamps to the cap, and followLayout() sets the least size before it resizes. As
 * room() only estimates the frame until it is known, whenFramed() lets a caller act once it is,
 * through a watch on the native window that deletes itself.
 */
#include "WindowFit.h"

#include "WaylandWindows.h"

#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace WindowFit {

namespace {

constexpr int kLeastPanel = 48;

// Waits on a shown window for its frame, then runs its action once.
class FrameWatch : public QObject
{
public:
    // Owned by the native window, so the watch goes with it; that handle must exist already, which
    // whenFramed() checks first.
    FrameWatch(QWidget *window, QObject *context, std::function<void()> action)
        : QObject(window->windowHandle())
        , m_window(window)
        , m_context(context)
        , m_action(std::move(action))
    {
        window->windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        // A burst of moves and resizes before the timer fires leads to a single check.
        if (!m_queued && !m_done && (type == QEvent::Expose || type == QEvent::Move || type == QEvent::Resize)) {
            // After the event is handled: the window's geometry is updated by then.
            m_queued = true;
            QTimer::singleShot(0, this, &FrameWatch::check);
        }
        return false;
    }

private:
    void check()
    {
        m_queued = false;
        if (!m_window || !m_context) {
            deleteLater();
            return;
        }
        // A window hidden or not framed yet keeps its watch: the next expose, move or resize
        // queues another check.
        if (m_done || !m_window->isVisible() || !frameKnown(m_window))
            return;
        // Set before the action, which may itself move or resize the window: deleteLater() leaves
        // the filter in place until the event loop runs, and the action must not run twice.
        m_done = true;
        deleteLater();
        m_action();
    }

    QPointer<QWidget> m_window;
    QPointer<QObject> m_context;
    std::function<void()> m_action;
    bool m_queued = false;
    bool m_done = false;
};

} // namespace

bool frameKnown(const QWidget *window)
{
    return window->frameGeometry().size() != window->geometry().size();
}

void whenFramed(QWidget *window, QObject *context, std::function<void()> action)
{
    if (WaylandWindows::active() || !window->windowHandle())
        return;
    if (frameKnown(window)) {
        action();
        return;
    }
    new FrameWatch(window, context, std::move(action));
}

QSize room(const QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    QSize frame = window->frameGeometry().size() - window->geometry().size();
    // A title bar metric of 24 gives max(64, 48) = 64, one of 40 gives 80.
    if (!frameKnown(window))
        frame = QSize(16, std::max(64, 2 * window->style()->pixelMetric(QStyle::PM_TitleBarHeight)));
    return (screen->availableGeometry().size() - frame).expandedTo(QSize(1, 1));
}

QSize leastCap(const QWidget *window)
{
    const QSize space = room(window);
    if (space.width() >= QWIDGETSIZE_MAX)
        return space;
    // What a panel or a dock takes, in the window's own pixels at any scale:
    // an eighth of the room, and no less than a tall panel.
    const auto leave = [](int length) { return std::max(kLeastPanel, length / 8); };
    // A room of 1000 by 300 leaves 125 and 48 (an eighth would be 37), so the cap is 875 by 252.
    return QSize(std::max(1, space.width() - leave(space.width())), std::max(1, space.height() - leave(space.height())));
}

void setLeastSize(QWidget *window, QSize least)
{
    window->setMinimumSize(least.expandedTo(QSize(0, 0)).boundedTo(leastCap(window)));
    if (window->isWindow())
        WaylandWindows::keepNormalSize(window);
}

void fixSize(QWidget *window)
{
    window->setFixedSize(window->size().boundedTo(room(window)));
}

QSize layoutWish(const QWidget *window)
{
    const QLayout *layout = window->layout();
    if (!layout)
        return window->sizeHint();
    QSize wish = layout->totalSizeHint();
    if (layout->hasHeightForWidth())
        wish.setHeight(std::max(wish.height(), layout->totalHeightForWidth(wish.width())));
    return wish;
}

void followLayout(QWidget *window, QSize least, QSize preferred)
{
    const QSize space = room(window);
    QSize minimum = least.expandedTo(QSize(0, 0));
    if (const QLayout *layout = window->layout()) {
        minimum = minimum.expandedTo(layout->totalMinimumSize());
        // Wrapped lines take more rows at the least width than the least
        // size counts: without them the other lines are squeezed and cut.
        if (layout->hasHeightForWidth())
            minimum.setHeight(std::max(minimum.height(), layout->totalHeightForWidth(minimum.width())));
    }
    // Set explicitly, so that the layout does not raise it past the cap.
    setLeastSize(window, minimum);
    // Lifts a greatest size set earlier, as by fixSize(), which would otherwise hold back the
    // resize below.
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QSize size = layoutWish(window).expandedTo(preferred).expandedTo(window->minimumSize());
    // A wide wish cut to the room wraps into more rows: at 1200 wished and 1000 free, the height
    // is asked for at 1000.
    if (const QLayout *layout = window->layout(); layout && layout->hasHeightForWidth())
        size.setHeight(std::max(size.height(), layout->totalHeightForWidth(std::min(size.width(), space.width()))));
    window->resize(size.boundedTo(space));
}

void growToLayout(QWidget *window)
{
    if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    const QSize space = room(window);
    QSize wish = layoutWish(window);
    if (const QLayout *layout = window->layout(); layout && layout->hasHeightForWidth())
        wish.setHeight(std::max(wish.height(),
                                layout->totalHeightForWidth(std::min(std::max(wish.width(), window->width()),
                                                                     space.width()))));
    // Starts from the present size, so the window shrinks only to fit the room; the least size
    // comes last and wins even over the room.
    const QSize size = window->size().expandedTo(wish).boundedTo(space).expandedTo(window->minimumSize());
    if (size != window->size())
        window->resize(size);
}

void keepFrameWithin(QWidget *window)
{
    if (!window->isVisible() || WaylandWindows::active()
        || (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    // move() places the frame.
    QPoint at = frame.topLeft();
    // Both edges are inclusive pixels, so their difference is the overhang: a frame ending at 1999
    // on an area ending at 1919 moves left by 80.
    if (frame.right() > area.right())
        at.rx() -= frame.right() - area.right();
    if (frame.bottom() > area.bottom())
        at.ry() -= frame.bottom() - area.bottom();
    // Left and top are settled last: a frame larger than the area hangs over on the right and
    // bottom.
    at = QPoint(std::max(at.x(), area.left()), std::max(at.y(), area.top()));
    if (at != frame.topLeft())
        window->move(at);
}

} // namespace WindowFit
