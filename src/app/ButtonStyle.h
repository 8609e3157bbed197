#pragma once

class QWidget;

// The buttons' shared look. Linux desktops have no glass styles: an ordinary
// button is a bordered push button, a prominent one is the window's default
// button (drawn highlighted by the style, answering Return in dialogs).
// Applied to a container, it styles every push or tool button inside it.
// Returns the widget given, for chaining.
QWidget *modernButtonStyle(QWidget *widget, bool prominent = false);
