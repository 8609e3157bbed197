#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Opens the application's windows by identifier ("login", "editor", "about",
// "settings") and finds them by their exact title. Each identifier names a
// single window: opening it again raises the existing one.
class WindowRegistry : public QObject
{
    Q_OBJECT
public:
    using Factory = std::function<QWidget *()>;

    explicit WindowRegistry(QObject *parent = nullptr);
    ~WindowRegistry() override;

    void registerWindow(const QString &identifier, Factory factory);

    // Creates the window on first use, shows it and brings it to the front.
    // Returns nullptr for an identifier nobody registered.
    QWidget *open(const QString &identifier);
    // Closes the window of that identifier (as the user would).
    void dismiss(const QString &identifier);
    QWidget *window(const QString &identifier) const;

    // The application's windows: the registered ones in the order they were
    // created, then any other visible top-level window; and the first visible
    // one with exactly that title.
    QList<QWidget *> windows() const;
    QWidget *findByTitle(const QString &title) const;
    QStringList titles() const;
    // The window the user works in: the Editor when it is on screen, else
    // the active window, else the newest visible one (not minimised first).
    // Never a hidden window. nullptr when nothing is on screen.
    QWidget *workWindow() const;
    // Titles as a string array prints: ["Login", "Editor"].
    static QString describeTitles(const QStringList &titles);

Q_SIGNALS:
    void windowOpened(const QString &identifier, QWidget *window);

private:
    QHash<QString, Factory> m_factories;
    QHash<QString, QPointer<QWidget>> m_windows;
    QList<QPointer<QWidget>> m_order;
};
