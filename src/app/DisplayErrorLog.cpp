#include "DisplayErrorLog.h"

#include <core/Log.h>
#include <core/LogManager.h>

#include <QtGlobal>

#include <atomic>

namespace DisplayErrorLog {

namespace {

QtMessageHandler g_previous = nullptr;
std::atomic<bool> g_installed{false};

void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (isConnectionLoss(message)) {
        VLOG(Fault, QStringLiteral("The display server connection ended, and Qt ends the program: ") + message);
        // Qt leaves the process right after this message, without exit().
        LogManager::shared().waitForIdle(2000);
    }
    if (g_previous)
        g_previous(type, context, message);
}

} // namespace

bool isConnectionLoss(const QString &message)
{
    // Qt's Wayland plugin: "The Wayland connection broke. Did the Wayland
    // compositor die?" and "The Wayland connection experienced a fatal
    // error: ...".
    return message.startsWith(QLatin1String("The Wayland connection"));
}

void install()
{
    if (g_installed.exchange(true))
        return;
    g_previous = qInstallMessageHandler(handle);
}

} // namespace DisplayErrorLog
