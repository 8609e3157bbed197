#pragma once

#include <QString>
#include <QStringList>

// Iconifies the top-level windows of one process on an X11 desktop (windows
// matched by _NET_WM_PID, else by WM_CLASS, minimised through WM_CHANGE_STATE
// as ICCCM and EWMH ask). Wayland gives no client a way to hide another one's
// windows.
class WindowHider
{
public:
    // True when at least one window of `pid` was asked to iconify; false with
    // `error` set otherwise. Many X11 clients set no _NET_WM_PID: when no
    // window carries the pid, the windows whose WM_CLASS name or class equals
    // one of `wmClasses` (case-insensitively) are taken instead.
    static bool hideWindowsOf(qint64 pid, const QStringList &wmClasses, QString *error = nullptr);
    static bool hideWindowsOf(qint64 pid, QString *error = nullptr) { return hideWindowsOf(pid, {}, error); }

    // The session is a Wayland one (WAYLAND_DISPLAY set or XDG_SESSION_TYPE
    // "wayland"), where hiding is not possible even for XWayland clients.
    static bool isWaylandSession();
    // What a Wayland session does not allow, for the places that offer
    // hiding.
    static QString waylandNotice();
};
