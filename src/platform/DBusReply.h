#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>

// The reply of a D-Bus call, awaited in a coroutine: an error message when
// the call failed or timed out. Awaits the watcher's signal, so the program
// need not load QCoro's D-Bus library at start.
inline QCoro::Task<QDBusMessage> dbusReply(QDBusPendingCall call)
{
    if (!call.isFinished()) {
        QDBusPendingCallWatcher watcher(call);
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    }
    co_return call.reply();
}
