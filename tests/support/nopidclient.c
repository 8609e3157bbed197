/* A small X11 client that sets WM_CLASS but no _NET_WM_PID, as many older
 * clients do: the window hider must find its window by class. It writes its
 * pid to the file named by its first argument and waits until it is killed.
 * The second argument, when given, is its class; a third "with-pid" makes it
 * set _NET_WM_PID after all, as most clients do. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    Display *display = XOpenDisplay(NULL);
    if (!display)
        return 1;
    const int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 40, 40, 240, 160, 1,
                                        BlackPixel(display, screen), WhitePixel(display, screen));
    XClassHint hint;
    hint.res_name = (char *)"velmora-nopid-viewer";
    hint.res_class = (char *)(argc > 2 ? argv[2] : "VelmoraNoPidViewer");
    XSetClassHint(display, window, &hint);
    XStoreName(display, window, "No PID Viewer");
    if (argc > 3 && strcmp(argv[3], "with-pid") == 0) {
        const unsigned long pid = (unsigned long)getpid();
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, (const unsigned char *)&pid, 1);
    }
    XMapWindow(display, window);
    XFlush(display);
    if (argc > 1) {
        FILE *file = fopen(argv[1], "w");
        if (file) {
            fprintf(file, "%ld\n", (long)getpid());
            fclose(file);
        }
    }
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
    }
    return 0;
}
