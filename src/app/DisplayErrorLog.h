#pragma once

#include <QString>

// Qt ends the process at once when the display server drops the connection
// (on Wayland, a protocol error of the program's own): it says why on
// standard error only, which a start at login sends nowhere one looks. This
// puts that message into the log as well, and waits until it is written.
namespace DisplayErrorLog {

// Whether a message of Qt's tells that the connection to the Wayland
// compositor is lost.
bool isConnectionLoss(const QString &message);

// Installs the message handler; the one before it still gets every message.
void install();

} // namespace DisplayErrorLog
