#pragma once

#include <functional>

class QNetworkReply;

// A deadline of a network reply that counts from the moment its request
// leaves, not from the moment it was made: Qt holds back requests beyond a
// few per host, and a wait in that queue says nothing about the site. While
// it waits there, a bound of its own applies.
namespace ReplyDeadline {

// `expired` is called at most once: `sentMs` after the request began to
// connect or was sent, or `queuedMs` after now when it never was. The
// deadline ends with the reply.
void arm(QNetworkReply *reply, int sentMs, int queuedMs, std::function<void()> expired);

} // namespace ReplyDeadline
