#pragma once

#include <QKeySequence>
#include <QList>

// The keys of a standard command whatever the platform theme's key scheme:
// a theme may list other bindings first (Ctrl+F4 for Close) or none at all
// (no Quit in the Windows scheme, which qt6ct and the offscreen platform
// use), so the binding users expect on this desktop is always added.
namespace StandardKeys {

// `always` first (the one a menu shows), then every binding of `key` in the
// theme's scheme that differs from it.
QList<QKeySequence> bindings(QKeySequence::StandardKey key, const QKeySequence &always);

// Quit: Ctrl+Q and the scheme's Quit keys.
QList<QKeySequence> quit();

// Close a window: Ctrl+W and the scheme's Close keys.
QList<QKeySequence> close();

} // namespace StandardKeys
