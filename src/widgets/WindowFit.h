#pragma once

#include <QSize>

#include <functional>

class QObject;
class QWidget;

// Windows take their size from their layouts, within the screen's free area.
// A window of a fixed size cuts its text at a larger font, and on Wayland a
// compositor's maximise of it is a protocol error that ends the program; a
// minimum beyond the free area keeps buttons off a small screen.
namespace WindowFit {

// The size the screen's free area leaves a window's content, its title bar
// and borders left out. Until the window has a frame their size is unknown:
// a generous guess, as a window manager's title bar keeps its own size at any
// scale and placement may leave a gap above.
QSize room(const QWidget *window);

// The most a window's least size may be: well within the room. A desktop's
// panels and docks take part of the screen, and Qt on Wayland does not know
// of them; a maximised window there must take the size the compositor names,
// which a larger least size cannot. Below it the content scrolls or gives way.
QSize leastCap(const QWidget *window);

// Sets the window's least size to `least`, within leastCap(). On Wayland
// the window also gets its own size back after a maximise
// (WaylandWindows::keepNormalSize).
void setLeastSize(QWidget *window, QSize least);

// Keeps the window at its present size, within the room: least and
// greatest alike, which tells the window manager it can neither be resized
// nor maximised (so no panel's room need be left). Not for Wayland, where
// the compositor may maximise any window and the surface must then take its
// size.
void fixSize(QWidget *window);

// The window's least size: `least` and its layout's minimum, whichever is
// more, within leastCap(); no greatest size. Then sized to its layout's wish
// (at least `preferred`), within the room. Call once the content is laid in.
void followLayout(QWidget *window, QSize least = {}, QSize preferred = {});

// Grows the window to what its layout now asks for, within the room; a
// maximised or full-screen window keeps the compositor's size.
void growToLayout(QWidget *window);

// Moves a shown window whose frame reaches past an edge of the screen's
// free area back within it, as far as it fits; the title bar stays in reach
// first. Not on Wayland, where a window does not place itself, nor for a
// maximised or full-screen window.
void keepFrameWithin(QWidget *window);

// Whether the window's frame (title bar and borders) is known yet: not
// before the window manager has framed the shown window, nor without one.
bool frameKnown(const QWidget *window);

// Runs `action` once, as soon as the shown window's frame is known: the
// window manager's extents may come after the first expose, so each expose,
// move or resize until then is a chance. Not on Wayland, where a window has
// no frame of the window manager's; at once when the frame is known. Ends
// with `context`.
void whenFramed(QWidget *window, QObject *context, std::function<void()> action);

// What the window's layout asks for: its size hint, as tall as its content
// needs at that width.
QSize layoutWish(const QWidget *window);

} // namespace WindowFit
