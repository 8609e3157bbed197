#include "WindowRegistry.h"

#include <QApplication>
#include <QWidget>

WindowRegistry::WindowRegistry(QObject *parent)
    : QObject(parent)
{
}

WindowRegistry::~WindowRegistry()
{
    for (const QPointer<QWidget> &window : std::as_const(m_windows))
        delete window.data();
}

void WindowRegistry::registerWindow(const QString &identifier, Factory factory)
{
    m_factories.insert(identifier, std::move(factory));
}

QWidget *WindowRegistry::open(const QString &identifier)
{
    QPointer<QWidget> &slot = m_windows[identifier];
    const bool created = slot.isNull();
    if (created) {
        const auto factory = m_factories.constFind(identifier);
        if (factory == m_factories.cend() || !*factory) {
            m_windows.remove(identifier);
            return nullptr;
        }
        slot = (*factory)();
        if (!slot) {
            m_windows.remove(identifier);
            return nullptr;
        }
        m_order.removeAll(nullptr);
        m_order.append(slot);
    }
    QWidget *window = slot.data();
    window->show();
    window->raise();
    window->activateWindow();
    if (created)
        Q_EMIT windowOpened(identifier, window);
    return window;
}

void WindowRegistry::dismiss(const QString &identifier)
{
    if (QWidget *w = window(identifier))
        w->close();
}

QWidget *WindowRegistry::window(const QString &identifier) const
{
    return m_windows.value(identifier).data();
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

QWidget *WindowRegistry::findByTitle(const QString &title) const
{
    const QList<QWidget *> all = windows();
    for (QWidget *w : all) {
        if (w->isVisible() && w->windowTitle() == title)
            return w;
    }
    return nullptr;
}

QWidget *WindowRegistry::workWindow() const
{
    if (QWidget *editor = findByTitle(QStringLiteral("Editor")))
        return editor;
    const QList<QWidget *> all = windows();
    if (QWidget *active = QApplication::activeWindow(); active && active->isVisible() && !active->isMinimized() && all.contains(active))
        return active;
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
        title.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        quoted.append(QLatin1Char('"') + title + QLatin1Char('"'));
    }
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}
