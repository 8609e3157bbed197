#pragma once

#include <QString>

class QMenu;
class QWidget;

// What a window may do about itself depends on the display server. On
// Wayland the compositor alone places, stacks and focuses windows: a window
// cannot move, raise or keep itself on top, and a maximised or fullscreen
// configure must be obeyed at the size it names (a surface of another size
// is a protocol error that ends the program). Qt's own title bar there draws
// minimise, maximise and close whatever the window flags say.
namespace WaylandWindows {

// The application's windows are Wayland surfaces (Qt's "wayland" platform).
bool active();

// Settings of Qt's Wayland client that the user has not made, before the
// application object is made. Qt takes a window whose last frame the
// compositor has not called back within 100 ms for hidden, and a configure
// it applies meanwhile can send a frame the compositor calls a protocol
// error, which ends the program: a compositor busy for a moment (taking a
// screenshot, opening another window) is not a hidden window.
void setEnvironmentDefaults();

// Keeps `menu` within its window's width on Wayland, where a menu is placed
// against its window and the window does not know where it lies on the
// screen: a menu that would reach past the window's right edge ends at that
// edge instead, so it is on screen where the window is. Does nothing on other
// platforms, whose menus keep themselves on screen.
void keepMenuWithinWindow(QMenu *menu);

// Gives `window` back the size it had once it is no longer maximised or
// full-screen: at twice the scale Qt's Wayland client gave it back a pixel
// larger each way with each restore. Does nothing on other platforms.
void keepNormalSize(QWidget *window);

enum class Drag { MovesWindow, None };

// No title bar of Qt's own on Wayland, so none of its buttons; with
// Drag::MovesWindow dragging the window's background (where no child takes
// the press) moves the window. Does nothing on other platforms. Call before
// the window is shown.
void makeFrameless(QWidget *window, Drag drag = Drag::MovesWindow);

enum class Forward {
    Shown,     // it was hidden: shown, the compositor places it
    Activated, // X11: raised and asked for the focus
    Remapped,  // Wayland: hidden and shown again, which brings it up in front
};

// Brings `window` up for a request of the user's. On Wayland a window
// cannot raise itself, and is not told whether it is minimised: it is
// mapped anew, which brings it up in front, also from minimised, and with
// the token of the start the user made (xdg-activation) a compositor that
// offers activation also gives it the focus. The token is used once and
// never passed on to the processes started later.
Forward bringForward(QWidget *window, const QString &activationToken = {});

} // namespace WaylandWindows
