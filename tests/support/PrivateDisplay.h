#pragma once

#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velmora::test {

// An Xvfb server of the test's own, for tests that run the real program in
// real windows. The server picks a free display number itself (-displayfd),
// so tests that ctest runs side by side never share one, and it ends with
// the test process. Windows are found by the pid of the process that shows
// them, never by their title alone, and keys go to a window by its id.
class PrivateDisplay
{
public:
    struct Window
    {
        quint32 id = 0;
        QString title;
    };

    PrivateDisplay();
    PrivateDisplay(const PrivateDisplay &) = delete;
    PrivateDisplay &operator=(const PrivateDisplay &) = delete;
    ~PrivateDisplay();

    // Empty once the server accepts clients, else why it does not. `screen`
    // is Xvfb's WIDTHxHEIGHTxDEPTH.
    QString start(const QString &xvfb, const QString &screen = QStringLiteral("1024x768x24"));
    void stop();

    // ":<number>", for DISPLAY.
    QString name() const { return m_name; }
    // What `program` (an X client such as xdotool) prints on this display;
    // it is killed after `waitMs`.
    QString run(const QString &program, const QStringList &arguments, int waitMs) const;

    // The top-level windows of process `pid` that are on screen.
    QList<Window> windowsOf(qint64 pid) const;
    // Those of them titled `title`, and the one of them so titled.
    QList<quint32> windowsTitled(qint64 pid, const QString &title) const;
    std::optional<quint32> windowOf(qint64 pid, const QString &title) const;
    bool shows(qint64 pid, const QString &title) const { return windowOf(pid, title).has_value(); }
    // For failure messages: the titles of the windows `pid` shows.
    QString describeWindowsOf(qint64 pid) const;

    // Gives `window` the keyboard focus, as a click on it would (Xvfb runs
    // no window manager), and types `keys` into it, each a key name with
    // its modifiers: "ctrl+q", "Escape", "space". False when a key is
    // unknown or the window is gone.
    bool press(quint32 window, const QStringList &keys) const;

    // What a window manager's title-bar buttons, keys or a task bar ask for.
    enum class Request {
        Close,       // _NET_CLOSE_WINDOW to the window manager, which decides
        DeleteWindow, // WM_DELETE_WINDOW straight to the window, as a window
                      // manager that ignores the window's hints sends it
        Minimise,    // WM_CHANGE_STATE (iconic) to the window manager
        Maximise,    // _NET_WM_STATE add both maximised states
    };
    bool ask(quint32 window, Request request) const;

    // What the window manager made of a window: minimised (WM_STATE iconic
    // or _NET_WM_STATE_HIDDEN), maximised in either direction, and the
    // actions it offers (_NET_WM_ALLOWED_ACTIONS, without "_NET_WM_ACTION_");
    // and what the window asked of it.
    struct State
    {
        bool minimised = false;
        bool maximised = false;
        QStringList allowedActions;
        // The functions the window asks for in _MOTIF_WM_HINTS, when it asks.
        std::optional<quint32> motifFunctions;
    };
    State stateOf(quint32 window) const;

    // Where `window` is on the screen: its own rectangle, and that with the
    // frame a window manager put around it (_NET_FRAME_EXTENTS; the same
    // without one). Nothing when the window is gone.
    struct Placement
    {
        QRect client;
        QRect frame;
    };
    std::optional<Placement> placementOf(quint32 window) const;
    // The screen's size.
    QSize screenSize() const;

private:
    struct Connection;
    QProcess m_server;
    QString m_name;
    std::unique_ptr<Connection> m_x;
};

} // namespace velmora::test
