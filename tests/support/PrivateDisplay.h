#pragma once

#include <QList>
#include <QProcess>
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

    // Empty once the server accepts clients, else why it does not.
    QString start(const QString &xvfb);
    void stop();

    // ":<number>", for DISPLAY.
    QString name() const { return m_name; }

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

private:
    struct Connection;
    QProcess m_server;
    QString m_name;
    std::unique_ptr<Connection> m_x;
};

} // namespace velmora::test
