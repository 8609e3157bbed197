#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The application's own windows. Each names a single window.
enum class WindowId { Login, Editor, Settings, About };

// Opens the application's windows by their WindowId; opening a window again
// raises the existing one.
class WindowRegistry : public QObject
{
    Q_OBJECT
public:
    using Factory = std::function<QWidget *()>;

    explicit WindowRegistry(QObject *parent = nullptr);
    ~WindowRegistry() override;

    void registerWindow(WindowId id, Factory factory);

    // Creates the window on first use, shows it and brings it to the front
    // (on Wayland an open window is mapped anew: see WaylandWindows).
    // Returns nullptr for a window nobody registered.
    QWidget *open(WindowId id);
    // Closes the window (as the user would).
    void dismiss(WindowId id);
    // The window once created (shown or not), else nullptr.
    QWidget *window(WindowId id) const;
    // The window while it is on screen, else nullptr.
    QWidget *shownWindow(WindowId id) const;

    // The application's windows: the registered ones in the order they were
    // created, then any other visible top-level window.
    QList<QWidget *> windows() const;
    QStringList titles() const;
    // The window the user works in: the Editor when it is on screen, else
    // the active window, else the newest visible one (not minimised first).
    // Never a hidden window. nullptr when nothing is on screen.
    QWidget *workWindow() const;
    // Titles as a string array prints: ["Login", "Editor"].
    static QString describeTitles(const QStringList &titles);

Q_SIGNALS:
    void windowOpened(WindowId id, QWidget *window);

private:
    QHash<WindowId, Factory> m_factories;
    QHash<WindowId, QPointer<QWidget>> m_windows;
    QList<QPointer<QWidget>> m_order;
};
