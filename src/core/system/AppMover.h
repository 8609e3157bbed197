#pragma once

#include <platform/InstallLayout.h>

#include <QString>
#include <QStringList>

#include <functional>

// Copies the running install into ~/Applications/<name of its folder>, starts
// the copy, arranges for the old install to be deleted once we are gone and
// quits. A system install and a build folder are never moved; the old copy is
// only deleted when the user owns it.
class AppMover
{
public:
    // The process seams, so tests start nothing they did not ask for.
    struct Hooks
    {
        // Starts a program detached with an argv list; false with `error` set.
        std::function<bool(const QString &program, const QStringList &arguments, QString *error)> startDetached;
        // Ends the application (through its quit rules).
        std::function<void()> terminate;
        int deletionDelaySeconds = 2;
        // A detached start through QProcess, and a quit of the application.
        static Hooks standard();
    };

    AppMover(const InstallLayout &layout, const QString &applicationsFolder, Hooks hooks);

    // Whether moving the install at `layout` into `applicationsFolder` can
    // help at all: never for a system install or a build folder, nor for a
    // copy that already lies in that folder (a move would only start it again).
    static bool canMove(const InstallLayout &layout, const QString &applicationsFolder);

    // True when the copy was made and the application asked to quit.
    bool moveToApplicationsFolder();
    // Deletes the install at `originalPath` a moment after we have quit;
    // false (logged) when it was refused or could not be started.
    bool scheduleSelfDeletion(const QString &originalPath);

    QString destinationPath() const;

private:
    bool copyInstall(const QString &destination, QString *error) const;

    InstallLayout m_layout;
    QString m_applicationsFolder;
    Hooks m_hooks;
};
