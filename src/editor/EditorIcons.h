#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// The Editor's symbols as freedesktop icon names. A theme that lacks a name
// gets a small drawn stand-in, so no button ends up blank.
namespace EditorIcons {

enum class Symbol {
    Lock,
    LockOpen,
    Calendar,
    Wifi,
    WifiOff,
    Plus,
    Minus,
    Terminal,
    TerminalFill,
    Eraser,
    Info,
    LoginItems,
    Play,
    Stop,
    Menu,
    About,
    Settings,
    Introduction,
    LoadSet,
    SaveSet,
    ImportItems,
    Restore,
    Logs,
    Timer,
    Trash,
    Quit,
    Reveal,
    Globe,
    Mount,
    Unmount,
    Skip,
    Include,
    EditArguments,
    EmptyTray,
    ChevronUp,
    Open,
    Spinner,
    Update,
};

// The freedesktop names tried in order for a symbol.
QStringList themeNames(Symbol symbol);
// The theme's icon, or the drawn stand-in.
QIcon icon(Symbol symbol);
// The same icon drawn in one colour (used for the red and white variants).
QIcon tinted(Symbol symbol, const QColor &color, int size = 16);
// Whether a symbol has a drawn stand-in.
bool hasDrawing(Symbol symbol);
// The drawn stand-in alone (tests and themes without the name).
QIcon fallback(Symbol symbol, const QColor &color = QColor());

// Outside text (names, paths) for a tooltip: PlainText::toolTip, under the
// name the item list's callers know.
QString plainToolTip(const QString &text);

} // namespace EditorIcons
