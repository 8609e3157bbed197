#pragma once

#include <string>

// Brisvane lives in <prefix>/libexec/velmora/ and Velmora in <prefix>/bin/.
// Returns <prefix>/bin/velmora for the canonical directory Brisvane runs from.
std::string velmoraPathFrom(const std::string &brisvaneDirectory);

// The canonical directory of the running executable, or "" when unknown.
std::string ownExecutableDirectory();
