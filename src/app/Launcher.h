#pragma once

#include <QObject>
#include <QString>

class AppDelegate;
class Clock;
class ProcessManager;
class ScriptBridge;
class WindowRegistry;

// Opens the window a start needs: hands the script bridge to the engine, opens
// "login" (login mode) or "editor" (user mode), then looks up to 20 times,
// 50 ms apart, for a window with exactly that title and logs what it found.
// It has no window of its own: nothing closes between the start and the
// target window's show, so the last-window rule cannot quit in between.
class Launcher : public QObject
{
    Q_OBJECT
public:
    Launcher(AppDelegate *delegate, ProcessManager *processManager, ScriptBridge *bridge, WindowRegistry *windows,
             Clock *clock, QObject *parent = nullptr);
    ~Launcher() override;

    // "Login" in login mode, "Editor" in user mode.
    QString targetTitle() const;
    void appear();

    int attempts() const { return m_attempts; }
    bool isDone() const { return m_done; }

Q_SIGNALS:
    // The look-ups are over; `found` tells whether the target window exists.
    void finished(bool found);

private:
    void waitForWindow();
    bool targetExists() const;

    AppDelegate *m_delegate;
    ProcessManager *m_processManager;
    ScriptBridge *m_bridge;
    WindowRegistry *m_windows;
    Clock *m_clock;
    int m_attempts = 0;
    bool m_done = false;
};
