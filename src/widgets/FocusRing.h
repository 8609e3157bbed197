#pragma once

#include <QColor>

class QPalette;
class QWidget;

// A ring that stands out (3:1) where the keyboard focus is, drawn over a
// control's own look. Styles draw a default button alike with and without
// the focus (both in the accent), and Fusion's focused check box or slider
// turns its edge into the accent, fainter than before on a dark panel.
namespace FocusRing {

// Gives `widget` (a push button, check box or slider) the ring; the rest of
// its look stays its style's, also while focused.
void install(QWidget *widget);

// The ring's colour: the accent in a shade that stands out on the window,
// the fields and the buttons of `palette`.
QColor colour(const QPalette &palette);

} // namespace FocusRing
