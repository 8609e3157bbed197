#pragma once

#include <QString>

// Icons are looked up by their freedesktop names: in the desktop's icon
// theme, then in Adwaita and hicolor (installed with Velmora), then in the
// few fallbacks the application carries for names those themes lack or offer
// only as symbolic variants.
namespace ThemeIcons {

// Sets up the lookup and the application's window icon. Call once, after
// the application object exists.
void install();

// The two halves of install(). The window icon is a theme lookup that costs
// the first window several milliseconds: a login sets it once the Login
// window is on screen.
void installLookup();
void installWindowIcon();

} // namespace ThemeIcons
