#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Iconifies the top-level windows of one launch on an X11 desktop, through
// WM_CHANGE_STATE as ICCCM and EWMH ask. Wayland gives no client a way to
// hide another one's windows.
class WindowHider
{
public:
    // What one launch may have put on screen.
    struct Target
    {
        // The launched process and its children, known by _NET_WM_PID; none
        // when it has ended.
        QSet<qint64> processes;
        // The application's other processes: a launcher that ended may have
        // handed its window over to one that already ran.
        QSet<qint64> instances;
        // What a window that names no process may carry as WM_CLASS (name
        // or class, without case).
        QStringList wmClasses;
        // The top-level windows on screen before the launch; none of them is
        // ever touched. Unknown: only windows of `processes` are.
        std::optional<QList<quint64>> windowsBefore;
    };

    // True when at least one window was asked to iconify; false with
    // `error` set otherwise. The windows of `processes` are taken; when
    // there is none, the windows that appeared since the launch and name no
    // process but carry one of `wmClasses`, or, with no process left, name
    // one of `instances`. A window from before the launch, or one that names
    // any other process, is never taken.
    static bool hideWindows(const Target &target, QString *error = nullptr);

    // The top-level windows on screen now (managed clients and children of
    // the root window, mapped or not); nothing when there is no X display to
    // ask, or on Wayland.
    static std::optional<QList<quint64>> windowsOnScreen(QString *error = nullptr);

    // The session is a Wayland one (WAYLAND_DISPLAY set or XDG_SESSION_TYPE
    // "wayland"), where hiding is not possible even for XWayland clients.
    static bool isWaylandSession();
    // What a Wayland session does not allow, for the places that offer
    // hiding.
    static QString waylandNotice();
};
