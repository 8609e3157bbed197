/*
 * Runs an X server of the test's own and acts on it as an ordinary X client. start() launches the
 * server, reads the display number from its standard output and opens the connection in m_x, which
 * the window methods share; without a connection they return an empty result or false. windowsOf()
 * finds the visible windows of a process, and the ids it yields go to press() and ask(), which
 * send events, and to stateOf() and placementOf(), which read back what became of them. run()
 * needs the display name alone and hands it to a child program. stop(), also called on
 * destruction, closes the connection before it ends the server.
 */
#include "PrivateDisplay.h"

#include "TestHome.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

// Xlib last: its macros (None, Bool, KeyPress...) clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace velmora::test {

namespace {

// A window may go between listing and reading it: that is no failure.
int ignoreErrors(Display *, XErrorEvent *)
{
    // Xlib ignores this value. What counts is that the handler returns: the default one ends the
    // process, while here the failed call reports its failure to the caller, which checks for it.
    return 0;
}

// None when the window is gone, has no such property, or holds something other than a single
// 32-bit cardinal.
std::optional<qint64> windowPid(Display *display, ::Window window, Atom pidAtom)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    // Success alone is not enough: a missing property is also a Success, but leaves data null.
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
            != Success
        || !data)
        return std::nullopt;
    std::optional<qint64> pid;
    // Xlib hands out format 32 items as an array of long, 8 bytes each on 64-bit Linux, so the
    // value is read as unsigned long and not as a 32-bit type.
    if (type == XA_CARDINAL && format == 32 && count == 1)
        pid = qint64(*reinterpret_cast<unsigned long *>(data));
    XFree(data);
    return pid;
}

// Prefers the UTF-8 title and falls back to the older WM_NAME when that is missing, empty or of
// another type.
QString windowTitle(Display *display, ::Window window, Atom nameAtom, Atom utf8Atom)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    // The length counts 32-bit units, so 1024 reads at most 4096 bytes of title.
    if (XGetWindowProperty(display, window, nameAtom, 0, 1024, False, utf8Atom, &type, &format, &count, &after, &data)
            == Success
        && data) {
        const QString title = type == utf8Atom && format == 8
            ? QString::fromUtf8(reinterpret_cast<const char *>(data), int(count))
            : QString();
        XFree(data);
        if (!title.isEmpty())
            return title;
    }
    char *name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        const QString title = QString::fromLocal8Bit(name);
        XFree(name);
        return title;
    }
    return {};
}

// The 32-bit items of a window's property (atoms, windows, cardinals).
QList<unsigned long> longsOf(Display *display, ::Window window, Atom property, Atom type)
{
    // The list stays empty alike for a vanished window, a missing property and one of another type
    // or format, so callers need no separate error path. At most 4096 items are read.
    QList<unsigned long> values;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actual, &format, &count, &after, &data)
            != Success
        || !data)
        return values;
    if (actual == type && format == 32) {
        // As in windowPid(), the items lie in memory as longs, whatever the "32" of the format
        // suggests.
        const auto *items = reinterpret_cast<unsigned long *>(data);
        for (unsigned long i = 0; i < count; ++i)
            values.append(items[i]);
    }
    XFree(data);
    return values;
}

} // namespace

struct PrivateDisplay::Connection
{
    Display *display = nullptr;
    // The display is null while start() still tries to connect, and stays so when it gives up.
    ~Connection()
    {
        if (display)
            XCloseDisplay(display);
    }
};

PrivateDisplay::PrivateDisplay() = default;

PrivateDisplay::~PrivateDisplay()
{
    stop();
}

// Returns an empty string on success, otherwise the reason with the server's log. After a failure
// the server may still be running; stop() ends it.
QString PrivateDisplay::start(const QString &xvfb, const QString &screen)
{
    // Counts over all objects of the process, so that a second server writes xvfb-2.log and leaves
    // the first one's log alone.
    static int count = 0;
    const QString log = TestHome::path() + QStringLiteral("/xvfb-%1.log").arg(++count);
    m_server.setProgram(xvfb);
    // -displayfd: the server takes the first number no other server holds
    // and writes it to our pipe once it accepts clients.
    m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                           QStringLiteral("0"), screen, QStringLiteral("-nolisten"),
                           QStringLiteral("tcp"),
                           // No reset when the last client goes: the next one would find no server.
                           QStringLiteral("-noreset")});
    // Standard error goes to a file, apart from the display number on standard output, and why()
    // can quote it later.
    m_server.setStandardErrorFile(log);
    // A test that crashes takes its server with it.
    m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // The death signal set above is tied to the thread that starts the server, not to the whole
    // process: the server gets SIGTERM as soon as that thread ends.
    m_server.start();
    if (!m_server.waitForStarted(30000))
        return QStringLiteral("Xvfb cannot start: ") + m_server.errorString();
    const auto why = [&log](const QString &what) {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? what + QStringLiteral(":\n") + QString::fromLocal8Bit(file.readAll())
                                              : what;
    };
    // One limit for both waits below: time spent on the display number is no longer there for the
    // connection.
    const QDeadlineTimer deadline(60000);
    // Waits for the whole line: of "12" and a newline, the "1" could arrive first and would pass
    // for a display number.
    while (!m_server.canReadLine()) {
        if (m_server.state() == QProcess::NotRunning)
            return why(QStringLiteral("Xvfb ended before it named its display"));
        if (deadline.hasExpired())
            return why(QStringLiteral("Xvfb named no display within 60 s"));
        // Returns after a second at the latest, so that the checks for an ended server and the
        // deadline run again.
        m_server.waitForReadyRead(1000);
    }
    bool ok = false;
    const int number = m_server.readLine().trimmed().toInt(&ok);
    if (!ok)
        return why(QStringLiteral("Xvfb named no display number"));
    // A line "99" becomes the display name ":99".
    m_name = QStringLiteral(":%1").arg(number);

    // The handler holds for the whole process, so errors on other Xlib connections are ignored
    // from here on too.
    XSetErrorHandler(ignoreErrors);
    // Made before the connection exists, so m_x may be set while its display is null; that is why
    // the methods below test both.
    m_x = std::make_unique<Connection>();
    while (!(m_x->display = XOpenDisplay(m_name.toLocal8Bit().constData()))) {
        if (deadline.hasExpired())
            return why(QStringLiteral("Xvfb on %1 accepts no client").arg(m_name));
        QThread::msleep(50);
    }
    return {};
}

void PrivateDisplay::stop()
{
    // The client goes first: Xlib ends the process when it finds that the server of an open
    // connection has gone.
    m_x.reset();
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    // A server that ignores SIGTERM for 5 s is killed. A second stop() finds it not running and
    // returns above.
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

// Gathers candidates from two places, then keeps those that are visible and carry `pid`. A
// minimised window is usually unmapped and so not among them.
QList<PrivateDisplay::Window> PrivateDisplay::windowsOf(qint64 pid) const
{
    QList<Window> found;
    if (!m_x || !m_x->display)
        return found;
    Display *display = m_x->display;
    // False creates the atom when nobody has used the name yet, so the look-ups below have a valid
    // atom even on a fresh server.
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const Atom nameAtom = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8Atom = XInternAtom(display, "UTF8_STRING", False);
    ::Window root = 0;
    ::Window parent = 0;
    ::Window *children = nullptr;
    unsigned int count = 0;
    // Without a window manager the top-level windows are the root's
    // children; a window manager frames them and lists them on the root.
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return found;
    QList<unsigned long> candidates;
    for (unsigned int i = 0; i < count; ++i)
        candidates.append(children[i]);
    // Null when the root has no children.
    if (children)
        XFree(children);
    for (const unsigned long client : longsOf(display, DefaultRootWindow(display),
                                              XInternAtom(display, "_NET_CLIENT_LIST", False), XA_WINDOW)) {
        // A window manager that adds no frame leaves its clients as children of the root, so the
        // same window can come from both lists.
        if (!candidates.contains(client))
            candidates.append(client);
    }
    for (const unsigned long candidate : std::as_const(candidates)) {
        XWindowAttributes attributes{};
        // IsViewable means that the window and its ancestors are mapped. The call fails for a
        // window that went away since the listing.
        if (!XGetWindowAttributes(display, candidate, &attributes) || attributes.map_state != IsViewable)
            continue;
        // A window without a process id yields none, which is unequal to every pid; frames and
        // helper windows drop out this way.
        if (windowPid(display, candidate, pidAtom) != pid)
            continue;
        found.append({quint32(candidate), windowTitle(display, candidate, nameAtom, utf8Atom)});
    }
    return found;
}

QList<quint32> PrivateDisplay::windowsTitled(qint64 pid, const QString &title) const
{
    QList<quint32> found;
    for (const Window &window : windowsOf(pid)) {
        // The whole title must match, including case.
        if (window.title == title)
            found.append(window.id);
    }
    return found;
}

std::optional<quint32> PrivateDisplay::windowOf(qint64 pid, const QString &title) const
{
    const QList<quint32> found = windowsTitled(pid, title);
    // When several windows share the title, the first in the order of windowsOf() is taken; the
    // root's children come bottom-most first.
    return found.isEmpty() ? std::nullopt : std::optional<quint32>(found.first());
}

QString PrivateDisplay::describeWindowsOf(qint64 pid) const
{
    QStringList titles;
    // The quotes keep a window with an empty title visible in the list, as "".
    for (const Window &window : windowsOf(pid))
        titles << QLatin1Char('"') + window.title + QLatin1Char('"');
    return QStringLiteral("windows on screen: ") + (titles.isEmpty() ? QStringLiteral("none") : titles.join(u", "));
}

// Sends each entry of `keys`, such as "ctrl+shift+s", as a press and a release. An entry it cannot
// read ends the call with false, but the keys before it have been sent by then.
bool PrivateDisplay::press(quint32 window, const QStringList &keys) const
{
    if (!m_x || !m_x->display || !window)
        return false;
    Display *display = m_x->display;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    // The server refuses the focus to a window that is not viewable, hence the check above.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    for (const QString &key : keys) {
        // "ctrl+Return" splits into "ctrl" and "Return"; the last part is the key, the rest are
        // modifiers. Key names are X keysym names and case matters. The plus key has to be written
        // "plus", as a bare "+" splits into empty parts.
        QStringList parts = key.split(QLatin1Char('+'));
        const KeySym symbol = XStringToKeysym(parts.takeLast().toLatin1().constData());
        const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
        // Zero for an unknown name, and also for a known key that the server's keyboard map lacks.
        if (!code)
            return false;
        unsigned int state = 0;
        for (const QString &modifier : std::as_const(parts)) {
            if (modifier == QLatin1String("ctrl"))
                state |= ControlMask;
            else if (modifier == QLatin1String("shift"))
                state |= ShiftMask;
            else if (modifier == QLatin1String("alt"))
                state |= Mod1Mask;
            else
                return false;
        }
        // Modifiers travel in the state field alone, with no key events of their own. An
        // upper-case letter does not add Shift: it has to be asked for with "shift+".
        XKeyEvent event{};
        event.display = display;
        event.window = window;
        event.root = DefaultRootWindow(display);
        event.subwindow = 0;
        event.time = CurrentTime;
        event.x = event.y = event.x_root = event.y_root = 1;
        event.same_screen = True;
        event.state = state;
        event.keycode = code;
        event.type = KeyPress;
        XSendEvent(display, window, True, KeyPressMask, reinterpret_cast<XEvent *>(&event));
        event.type = KeyRelease;
        XSendEvent(display, window, True, KeyReleaseMask, reinterpret_cast<XEvent *>(&event));
    }
    // Flushes the events and waits until the server has taken them. The program may still be
    // handling them when this returns true.
    XSync(display, False);
    return true;
}

// Close, Minimise and Maximise are requests to the window manager and do nothing without one;
// DeleteWindow goes to the window's own program.
bool PrivateDisplay::ask(quint32 window, Request request) const
{
    if (!m_x || !m_x->display || !window)
        return false;
    Display *display = m_x->display;
    const ::Window rootWindow = DefaultRootWindow(display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = window;
    event.xclient.format = 32;
    ::Window to = rootWindow;
    // Messages to the root reach the client that selected these events there, which is the window
    // manager.
    long mask = SubstructureRedirectMask | SubstructureNotifyMask;
    switch (request) {
    case Request::Close:
        event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = 2; // from a pager or task bar: the user
        break;
    case Request::DeleteWindow:
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the message to the client that created the
        // window, past the window manager.
        to = window;
        mask = NoEventMask;
        break;
    case Request::Minimise:
        event.xclient.message_type = XInternAtom(display, "WM_CHANGE_STATE", False);
        event.xclient.data.l[0] = IconicState;
        break;
    case Request::Maximise:
        event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
        event.xclient.data.l[0] = 1; // add
        // Both directions go in one message, so the window manager can apply them as a single
        // change.
        event.xclient.data.l[1] = long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
        event.xclient.data.l[2] = long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
        // The same source mark as for Close.
        event.xclient.data.l[3] = 2;
        break;
    }
    // Non-zero says only that the event was sent, not that the request was granted; stateOf()
    // shows its effect.
    const Status sent = XSendEvent(display, to, False, mask, &event);
    XSync(display, False);
    return sent != 0;
}

PrivateDisplay::State PrivateDisplay::stateOf(quint32 window) const
{
    State state;
    if (!m_x || !m_x->display || !window)
        return state;
    Display *display = m_x->display;
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    // The property's type bears the same name as the property, so the atom is passed twice. Its
    // first item is the state.
    const QList<unsigned long> iccc = longsOf(display, window, wmState, wmState);
    state.minimised = !iccc.isEmpty() && iccc.first() == IconicState;
    for (const unsigned long atom : longsOf(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM)) {
        char *name = XGetAtomName(display, atom);
        if (!name)
            continue;
        const QByteArray text(name);
        XFree(name);
        // Either sign is enough for minimised, this one or WM_STATE above. The prefix below
        // matches both directions, so a window maximised only vertically counts as maximised too.
        if (text == "_NET_WM_STATE_HIDDEN")
            state.minimised = true;
        else if (text.startsWith("_NET_WM_STATE_MAXIMIZED_"))
            state.maximised = true;
    }
    for (const unsigned long atom :
         longsOf(display, window, XInternAtom(display, "_NET_WM_ALLOWED_ACTIONS", False), XA_ATOM)) {
        char *name = XGetAtomName(display, atom);
        if (!name)
            continue;
        // "_NET_WM_ACTION_CLOSE" is kept as "CLOSE".
        state.allowedActions.append(QString::fromLatin1(name).remove(QStringLiteral("_NET_WM_ACTION_")));
        XFree(name);
    }
    const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    const QList<unsigned long> hints = longsOf(display, window, motif, motif);
    // The first item holds flags, and bit 0 says that the second, the functions, is valid. Flags
    // of 3 have it set; with flags of 2 motifFunctions keeps its default.
    if (hints.size() >= 2 && (hints.at(0) & 1))
        state.motifFunctions = quint32(hints.at(1));
    return state;
}

std::optional<PrivateDisplay::Placement> PrivateDisplay::placementOf(quint32 window) const
{
    if (!m_x || !m_x->display || !window)
        return std::nullopt;
    Display *display = m_x->display;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes))
        return std::nullopt;
    // Its origin on the root, wherever the window manager reparented it.
    int x = 0;
    int y = 0;
    ::Window child = 0;
    // The x and y in the attributes are relative to the parent, which may be a frame, so the
    // window's corner 0,0 is translated to the root instead.
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
        return std::nullopt;
    Placement placement;
    placement.client = QRect(x, y, attributes.width, attributes.height);
    placement.frame = placement.client;
    // left, right, top, bottom
    const QList<unsigned long> extents =
        longsOf(display, window, XInternAtom(display, "_NET_FRAME_EXTENTS", False), XA_CARDINAL);
    // Example: a client at 100,130 of 400x300 with extents 1, 1, 24, 1 gives a frame at 99,106 of
    // 402x325. Without the property the frame equals the client area.
    if (extents.size() == 4)
        placement.frame.adjust(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
    return placement;
}

QSize PrivateDisplay::screenSize() const
{
    if (!m_x || !m_x->display)
        return {};
    Display *display = m_x->display;
    // Xlib answers from what the server told it on connecting.
    return QSize(DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display)));
}

QString PrivateDisplay::run(const QString &program, const QStringList &arguments, int waitMs) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set for the child alone; the environment of this process stays as it is.
    env.insert(QStringLiteral("DISPLAY"), m_name);
    process.setProcessEnvironment(env);
    process.start(QStandardPaths::findExecutable(program), arguments);
    // A program that is missing or overruns `waitMs` is not reported as such: the caller gets
    // whatever output there was, perhaps none.
    if (!process.waitForFinished(waitMs))
        process.kill();
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace velmora::test
