#pragma once

#include <QtGlobal>

// Window-manager hints that Qt's window flags cannot express.
namespace WindowHints {

// Asks the X11 window manager to offer nothing but moving for the top-level
// X window `window`: no close, minimise, maximise or resize, by title-bar
// button, key or task bar. Qt gives a window without any of those buttons
// every function instead. Window managers read the hint when they map the
// window and again when it changes; a change of the window's Qt flags
// replaces it. False where there is no X display.
bool offerOnlyMove(quint64 window);

// The X window the window manager has given the keyboard to
// (_NET_ACTIVE_WINDOW), 0 where none is, it is not told or there is no X
// display.
quint64 activeWindow();

} // namespace WindowHints
