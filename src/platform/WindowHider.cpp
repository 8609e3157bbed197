/*
 * Asks the X window manager to iconify an application's windows, found by process id or, for
 * windows that are new since a snapshot, by window class or running instance. windowsOnScreen
 * gives a sorted list of window ids that can serve as that snapshot, and hideWindows skips
 * whatever the snapshot holds. Both refuse a Wayland session first, then open an XConnection of
 * their own for the length of the call. Failures come back as false or nullopt, with the reason in
 * the optional error string.
 */
#include "WindowHider.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <algorithm>

#ifdef VELMORA_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace {

// Callers may pass null when they do not want the reason.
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
        // A property of another type still makes the call succeed, with the real type in
        // actualType and no items, so type and format are checked before the data is read as
        // longs.
        if (actualType == type && format == 32) {
            const auto *items = reinterpret_cast<const unsigned long *>(data);
            values = QList<unsigned long>(items, items + count);
        }
        // Xlib allocates the buffer even when it holds no items, so it is freed whatever the check
        // above said.
        XFree(data);
    }
    return values;
}

QList<Window> windowListProperty(Display *display, Window root, Atom property)
{
    const QList<unsigned long> ids = longsProperty(display, root, property, XA_WINDOW, 65536);
    return QList<Window>(ids.cbegin(), ids.cend());
}

// Children of the root window: frames under a reparenting window manager,
// the windows themselves without one. `mappedOnly`: the viewable ones only.
QList<Window> rootChildren(Display *display, Window root, bool mappedOnly)
{
    QList<Window> windows;
    Window rootReturn = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) && children) {
        for (unsigned int i = 0; i < count; ++i) {
            // A child that closed after XQueryTree makes XGetWindowAttributes return zero, so in
            // mappedOnly mode it is left out like an unmapped one.
            XWindowAttributes attributes {};
            if (!mappedOnly
                || (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable))
                windows.append(children[i]);
        }
        XFree(children);
    }
    return windows;
}

// Returns 0 when the property is absent or of another type; callers take 0 as "names no process".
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

// Either WM_CLASS string may match, ignoring case: "Foo" wanted matches an instance named "foo".
// Empty wanted names are skipped, since they would match a window whose class string is empty.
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

// One connection to the session's X display, with an error handler that
// outlives no call.
class XConnection
{
public:
    // On failure the display stays null and the error is set. Check display() before calling
    // root() or clients(), which use the pointer unchecked.
    explicit XConnection(QString *error)
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            setError(error, QStringLiteral("Hiding applications is not possible without an X display"));
            return;
        }
        m_display = XOpenDisplay(nullptr);
        if (!m_display) {
            setError(error, QStringLiteral("Hiding applications is not possible: cannot open the X display %1")
                                .arg(qEnvironmentVariable("DISPLAY")));
            return;
        }
        // The handler is global to the process, so the previous one is kept for the destructor to
        // put back.
        m_previousHandler = XSetErrorHandler(countXError);
        s_xErrors = 0;
    }
    ~XConnection()
    {
        if (!m_display)
            return;
        // X errors arrive asynchronously. The sync sends what is still queued, such as iconify
        // requests, and collects their errors while countXError is installed; restored earlier,
        // the previous handler would get them.
        XSync(m_display, False);
        XSetErrorHandler(m_previousHandler);
        XCloseDisplay(m_display);
    }
    XConnection(const XConnection &) = delete;
    XConnection &operator=(const XConnection &) = delete;

    Display *display() const { return m_display; }
    Window root() const { return RootWindow(m_display, DefaultScreen(m_display)); }

    // The managed clients (EWMH); without a window manager, the mapped
    // children of the root.
    QList<Window> clients() const
    {
        const QList<Window> listed =
            windowListProperty(m_display, root(), XInternAtom(m_display, "_NET_CLIENT_LIST", False));
        // An empty client list counts as no window manager, too.
        return listed.isEmpty() ? rootChildren(m_display, root(), true) : listed;
    }

private:
    Display *m_display = nullptr;
    XErrorHandler m_previousHandler = nullptr;
};

// A QSet has no fixed order; sorting keeps the message the same for the same processes.
QString pidsText(const QSet<qint64> &pids)
{
    QList<qint64> sorted(pids.cbegin(), pids.cend());
    std::sort(sorted.begin(), sorted.end());
    QStringList texts;
    for (qint64 pid : std::as_const(sorted))
        texts.append(QString::number(pid));
    return texts.join(QStringLiteral(", "));
}

#endif

} // namespace

bool WindowHider::isWaylandSession()
{
    // Either variable is enough. DISPLAY is not consulted, because XWayland sets it in a Wayland
    // session as well.
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
}

QString WindowHider::waylandNotice()
{
    return QStringLiteral("Wayland does not let one application hide another: on this desktop, apps marked to be "
                          "hidden start but stay visible.");
}

std::optional<QList<quint64>> WindowHider::windowsOnScreen(QString *error)
{
    if (isWaylandSession()) {
        setError(error, QStringLiteral("Hiding other applications is not possible on Wayland"));
        return std::nullopt;
    }
#ifdef VELMORA_HAVE_X11
    const XConnection x(error);
    if (!x.display())
        return std::nullopt;
    // Both lists: a client under a reparenting window manager is no child
    // of the root, and a withdrawn window is no managed client.
    QList<quint64> windows;
    for (Window window : x.clients())
        windows.append(quint64(window));
    for (Window window : rootChildren(x.display(), x.root(), false))
        windows.append(quint64(window));
    // Without a reparenting manager a window can be in both lists. Clients 7, 3 and children 3, 9
    // become 3, 7, 9.
    std::sort(windows.begin(), windows.end());
    windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
    return windows;
#else
    setError(error, QStringLiteral("Hiding applications is not possible: built without X11 support"));
    return std::nullopt;
#endif
}

bool WindowHider::hideWindows(const Target &target, QString *error)
{
    if (isWaylandSession()) {
        setError(error, QStringLiteral("Hiding other applications is not possible on Wayland"));
        return false;
    }
#ifdef VELMORA_HAVE_X11
    // An empty process set is accepted when there is a snapshot, since new windows can then still
    // be matched by instance or class.
    if (target.processes.isEmpty() && !target.windowsBefore) {
        setError(error, QStringLiteral("No process to hide"));
        return false;
    }
    const XConnection x(error);
    if (!x.display())
        return false;
    Display *display = x.display();
    const int screen = DefaultScreen(display);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);

    // Without a snapshot this set is empty, so no client is skipped and only process ids decide.
    const QSet<quint64> before = target.windowsBefore
        ? QSet<quint64>(target.windowsBefore->cbegin(), target.windowsBefore->cend())
        : QSet<quint64>();
    QList<Window> own;
    QList<Window> handedOver;
    for (Window window : x.clients()) {
        // A window in the snapshot is left alone even if it belongs to one of the target
        // processes.
        if (before.contains(quint64(window)))
            continue;
        const qint64 pid = windowPid(display, window, pidAtom);
        if (pid > 0 && target.processes.contains(pid)) {
            own.append(window);
        } else if (target.windowsBefore) {
            // New since the launch: a client that names no process but
            // carries the class, or, once the launched process is gone (a
            // launcher that handed over), a window of a running instance.
            if (pid > 0 ? target.processes.isEmpty() && target.instances.contains(pid)
                        : classMatches(windowClasses(display, window), target.wmClasses))
                handedOver.append(window);
        }
    }
    int iconified = 0;
    // The handed-over windows are used only when no window of the processes themselves was found:
    // with one in own and two in handedOver, just the one is iconified.
    for (Window window : own.isEmpty() ? std::as_const(handedOver) : std::as_const(own)) {
        // A nonzero result means the request was sent, not that the window manager has acted on
        // it.
        if (XIconifyWindow(display, window, screen))
            ++iconified;
    }
    // One request sent is enough for success, even if others failed. The message below is also
    // used when windows were found but no request could be sent.
    if (iconified == 0) {
        QString what = target.processes.isEmpty() ? QStringLiteral("No new window of the application")
                                                  : QStringLiteral("No window of process %1").arg(pidsText(target.processes));
        if (target.windowsBefore && !target.wmClasses.isEmpty())
            what += QStringLiteral(" or new window of class %1").arg(target.wmClasses.join(QStringLiteral(", ")));
        setError(error, what + QStringLiteral(" was found"));
        return false;
    }
    return true;
#else
    Q_UNUSED(target)
    setError(error, QStringLiteral("Hiding applications is not possible: built without X11 support"));
    return false;
#endif
}
