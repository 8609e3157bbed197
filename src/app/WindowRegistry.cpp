/*
 * Creates, finds and lists the application's windows. open() looks up the pointer kept for an id,
 * runs the registered factory when there is none, and brings the window forward. m_windows finds a
 * window by its id, while m_order keeps the order of creation for windows(), on which workWindow()
 * and titles() build. Both hold QPointers, so a window deleted elsewhere reads as null and the
 * next open() builds a new one.
 */
#include "WindowRegistry.h"

#include <QApplication>
#include <QWidget>

#include <widgets/WaylandWindows.h>

WindowRegistry::WindowRegistry(QObject *parent)
    : QObject(parent)
{
}

WindowRegistry::~WindowRegistry()
{
    // A window already destroyed has a null pointer here, and deleting null does nothing.
    for (const QPointer<QWidget> &window : std::as_const(m_windows))
        delete window.data();
}

void WindowRegistry::registerWindow(WindowId id, Factory factory)
{
    m_factories.insert(id, std::move(factory));
}

QWidget *WindowRegistry::open(WindowId id)
{
    QPointer<QWidget> &slot = m_windows[id];
    const bool created = slot.isNull();
    if (created) {
        const auto factory = m_factories.constFind(id);
        if (factory == m_factories.cend() || !*factory) {
            // The lookup above has inserted an empty entry; it goes again when no window comes of
            // it.
            m_windows.remove(id);
            return nullptr;
        }
        slot = (*factory)();
        if (!slot) {
            m_windows.remove(id);
            return nullptr;
        }
        // Entries of destroyed windows are dropped first, so reopening does not make the list
        // grow.
        m_order.removeAll(nullptr);
        m_order.append(slot);
    }
    QWidget *window = slot.data();
    WaylandWindows::bringForward(window);
    if (created)
        Q_EMIT windowOpened(id, window);
    return window;
}

void WindowRegistry::dismiss(WindowId id)
{
    if (QWidget *w = window(id))
        w->close();
}

QWidget *WindowRegistry::window(WindowId id) const
{
    return m_windows.value(id).data();
}

QWidget *WindowRegistry::shownWindow(WindowId id) const
{
    QWidget *w = window(id);
    return w && w->isVisible() ? w : nullptr;
}

QList<QWidget *> WindowRegistry::windows() const
{
    QList<QWidget *> result;
    for (const QPointer<QWidget> &w : m_order) {
        if (w)
            result.append(w.data());
    }
    // Windows opened outside the registry (dialogs, message boxes) follow.
    // A window that bypasses the window manager is none of the user's: the
    // tray icon on an X11 panel is one.
    const QWidgetList all = QApplication::topLevelWidgets();
    for (QWidget *w : all) {
        if (w->isWindow() && w->isVisible() && !result.contains(w) && !(w->windowType() == Qt::Popup)
            && w->windowType() != Qt::ToolTip && !w->windowFlags().testFlag(Qt::BypassWindowManagerHint))
            result.append(w);
    }
    return result;
}

QWidget *WindowRegistry::workWindow() const
{
    if (QWidget *editor = shownWindow(WindowId::Editor))
        return editor;
    const QList<QWidget *> all = windows();
    // The list check keeps out an active popup or tooltip that windows() left out.
    if (QWidget *active = QApplication::activeWindow(); active && active->isVisible() && !active->isMinimized() && all.contains(active))
        return active;
    // Two passes from the newest back: with Login visible and a newer Settings minimised, the
    // first returns Login; with both minimised, the second returns Settings.
    for (bool minimisedToo : {false, true}) {
        for (auto it = all.crbegin(); it != all.crend(); ++it) {
            if ((*it)->isVisible() && (minimisedToo || !(*it)->isMinimized()))
                return *it;
        }
    }
    return nullptr;
}

QStringList WindowRegistry::titles() const
{
    QStringList result;
    const QList<QWidget *> all = windows();
    for (QWidget *w : all) {
        if (w->isVisible())
            result.append(w->windowTitle());
    }
    return result;
}

QString WindowRegistry::describeTitles(const QStringList &titles)
{
    QStringList quoted;
    for (QString title : titles) {
        // Backslashes first: the other way round, the one put before a quote would be doubled too.
        title.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        quoted.append(QLatin1Char('"') + title + QLatin1Char('"'));
    }
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}
