#include "WindowHider.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#ifdef VELMORA_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

#ifdef VELMORA_HAVE_X11

// Xlib's default error handler ends the process; a window that closes while
// we look at it must not take us down with it.
int s_xErrors = 0;
int countXError(Display *, XErrorEvent *)
{
    ++s_xErrors;
    return 0;
}

// The 32-bit items of a window property of `type`, at most `maxItems`
// (Xlib hands format-32 data over as longs).
QList<unsigned long> longsProperty(Display *display, Window window, Atom property, Atom type, long maxItems)
{
    QList<unsigned long> values;
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, maxItems, False, type, &actualType, &format, &count,
                           &remaining, &data) == Success
        && data) {
        if (actualType == type && format == 32) {
            const auto *items = reinterpret_cast<const unsigned long *>(data);
            values = QList<unsigned long>(items, items + count);
        }
        XFree(data);
    }
    return values;
}

QList<Window> windowListProperty(Display *display, Window root, Atom property)
{
    const QList<unsigned long> ids = longsProperty(display, root, property, XA_WINDOW, 65536);
    return QList<Window>(ids.cbegin(), ids.cend());
}

// Without a window manager there is no client list: take the mapped
// children of the root window.
QList<Window> mappedTopLevels(Display *display, Window root)
{
    QList<Window> windows;
    Window rootReturn = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) && children) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
                windows.append(children[i]);
        }
        XFree(children);
    }
    return windows;
}

qint64 windowPid(Display *display, Window window, Atom pidAtom)
{
    const QList<unsigned long> pid = longsProperty(display, window, pidAtom, XA_CARDINAL, 1);
    return pid.size() == 1 ? static_cast<qint64>(pid.first()) : 0;
}

// The two strings of WM_CLASS: the instance name and the class.
QStringList windowClasses(Display *display, Window window)
{
    QStringList names;
    XClassHint hint {};
    if (XGetClassHint(display, window, &hint)) {
        if (hint.res_name)
            names.append(QString::fromLocal8Bit(hint.res_name));
        if (hint.res_class)
            names.append(QString::fromLocal8Bit(hint.res_class));
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return names;
}

bool classMatches(const QStringList &names, const QStringList &wanted)
{
    for (const QString &name : names) {
        for (const QString &w : wanted) {
            if (!w.isEmpty() && name.compare(w, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

#endif

} // namespace

bool WindowHider::isWaylandSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
}

QString WindowHider::waylandNotice()
{
    return QStringLiteral("Wayland does not let one application hide another: on this desktop, apps marked to be "
                          "hidden start but stay visible.");
}

bool WindowHider::hideWindowsOf(qint64 pid, const QStringList &wmClasses, QString *error)
{
    if (isWaylandSession()) {
        setError(error, QStringLiteral("Hiding other applications is not possible on Wayland"));
        return false;
    }
#ifdef VELMORA_HAVE_X11
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        setError(error, QStringLiteral("Hiding applications is not possible without an X display"));
        return false;
    }
    if (pid <= 0) {
        setError(error, QStringLiteral("No process to hide"));
        return false;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        setError(error, QStringLiteral("Hiding applications is not possible: cannot open the X display %1")
                            .arg(qEnvironmentVariable("DISPLAY")));
        return false;
    }
    auto previousHandler = XSetErrorHandler(countXError);
    s_xErrors = 0;

    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);

    QList<Window> candidates = windowListProperty(display, root, clientList);
    if (candidates.isEmpty())
        candidates = mappedTopLevels(display, root);

    int iconified = 0;
    for (Window window : std::as_const(candidates)) {
        if (windowPid(display, window, pidAtom) == pid && XIconifyWindow(display, window, screen))
            ++iconified;
    }
    if (iconified == 0 && !wmClasses.isEmpty()) {
        for (Window window : std::as_const(candidates)) {
            if (classMatches(windowClasses(display, window), wmClasses) && XIconifyWindow(display, window, screen)) {
                ++iconified;
            }
        }
    }
    XSync(display, False);
    XSetErrorHandler(previousHandler);
    XCloseDisplay(display);

    if (iconified == 0) {
        setError(error, wmClasses.isEmpty()
                            ? QStringLiteral("No window of process %1 was found").arg(pid)
                            : QStringLiteral("No window of process %1 or of class %2 was found")
                                  .arg(pid)
                                  .arg(wmClasses.join(QStringLiteral(", "))));
        return false;
    }
    return true;
#else
    Q_UNUSED(pid)
    Q_UNUSED(wmClasses)
    setError(error, QStringLiteral("Hiding applications is not possible: built without X11 support"));
    return false;
#endif
}
