#pragma once

#include <QString>

// The check every deletion of ours goes through: the path is taken with its
// folder canonicalised (a last component that is a symbolic link is the link
// itself, never its target) and refused when it is "/", the home folder, a
// folder above it, one of the base folders (~/.config, ~/.local/share, ...,
// ~/Applications) or a system folder, or when its name is empty.
struct OwnedPath
{
    enum class State { Usable, Missing, Refused };
    State state = State::Refused;
    QString path;   // the path to act on (Usable, Missing)
    QString reason; // Refused: why

    static OwnedPath check(const QString &path);
};
