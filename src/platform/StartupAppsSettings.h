#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The desktop's own place for the programs that start at login: the startup
// applications tool of the running desktop when one is installed, else the
// user's autostart folder in the file manager.
class StartupAppsSettings
{
public:
    struct Command
    {
        QString program; // absolute path found on PATH
        QStringList arguments;
        QString title;   // what users know the tool as ("Startup Applications")
        friend bool operator==(const Command &, const Command &) = default;
    };

    struct Hooks
    {
        // The value of XDG_CURRENT_DESKTOP (colon-separated names).
        QString currentDesktop;
        // Absolute path of a program found on PATH, or empty.
        std::function<QString(const QString &name)> findExecutable;
        // Starts the program detached; false when it could not be started.
        std::function<bool(const Command &)> startDetached;
        // Shows the folder in the file manager; false when nothing could.
        std::function<bool(const QString &folder, QString *error)> showFolder;
        QString autostartDir;

        // The running session: its desktop, PATH, QProcess and GIO's default
        // handler for folders.
        static Hooks standard();
    };

    explicit StartupAppsSettings(Hooks hooks = Hooks::standard());

    // The tool of the current desktop that is installed, if any.
    std::optional<Command> desktopTool() const;
    // Opens the tool, or the autostart folder without one. False with `error`
    // set when neither could be shown.
    bool open(QString *error = nullptr) const;
    // What open() shows, as a button names it: the tool's title, or
    // "Autostart Folder".
    QString placeName() const;

private:
    Hooks m_hooks;
};
