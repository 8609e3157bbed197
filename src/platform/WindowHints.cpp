/*
 * Talks to the X server through Xlib, over a connection that each call opens and closes for
 * itself, either to write one window's Motif hints or to read which window the root window names
 * as active. While it works, a handler that ignores X errors is installed, and the previous one is
 * put back before the connection is closed. Without VELMORA_HAVE_X11 both functions only report
 * failure.
 */
#include "WindowHints.h"

#ifdef VELMORA_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace {

#ifdef VELMORA_HAVE_X11
// A window gone meanwhile is no reason to end the program.
int ignoreXError(Display *, XErrorEvent *)
{
    return 0;
}
#endif

} // namespace

namespace WindowHints {

bool offerOnlyMove(quint64 window)
{
#ifdef VELMORA_HAVE_X11
    if (!window || qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    // _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
    constexpr long kFunctions = 1L << 0;
    constexpr long kDecorations = 1L << 1;
    constexpr long kMove = 1L << 2;
    constexpr long kBorder = 1L << 1;
    constexpr long kTitle = 1L << 3;
    // With both flags set, the lists are complete: move is the one function left, border and title
    // the only decorations. The array is of long because Xlib takes format 32 data as longs, even
    // where a long has 64 bits.
    long hints[5] = {kFunctions | kDecorations, kMove, kBorder | kTitle, 0, 0};
    // Xlib has one error handler for the whole process, not one per display, so the old one must
    // be restored.
    const auto previousHandler = XSetErrorHandler(ignoreXError);
    const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(display, ::Window(window), motif, motif, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(hints), 5);
    // XChangeProperty only queues its request. The sync waits for the server, so that an error
    // about a vanished window arrives while ignoreXError is still installed.
    XSync(display, False);
    XSetErrorHandler(previousHandler);
    XCloseDisplay(display);
    return true;
#else
    Q_UNUSED(window)
    return false;
#endif
}

quint64 activeWindow()
{
#ifdef VELMORA_HAVE_X11
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return 0;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    const auto previousHandler = XSetErrorHandler(ignoreXError);
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    quint64 window = 0;
    // Success alone proves nothing: an absent property also gives Success, with type None and no
    // data. Type, format and count are therefore checked before the value is read.
    if (XGetWindowProperty(display, DefaultRootWindow(display), active, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data)
            == Success
        && type == XA_WINDOW && format == 32 && count == 1 && data)
        window = quint64(*reinterpret_cast<::Window *>(data));
    if (data)
        XFree(data);
    XSetErrorHandler(previousHandler);
    XCloseDisplay(display);
    return window;
#else
    return 0;
#endif
}

} // namespace WindowHints
