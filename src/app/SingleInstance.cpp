#include "SingleInstance.h"

#include <core/Log.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <platform/PrivateFolder.h>
#include <platform/XdgPaths.h>

#include <chrono>

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::lockFilePath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return QDir::cleanPath(runtime) + QStringLiteral("/velmora/instance.lock");
    return XdgPaths::configHome() + QStringLiteral("/dovrekin/velmora.instance.lock");
}

bool SingleInstance::claimLockFile()
{
    const QString path = lockFilePath();
    QString why;
    if (!PrivateFolder::ensure(QFileInfo(path).absolutePath(), &why)) {
        VLOG(Error, QStringLiteral("Cannot tell whether Velmora already runs: ") + why);
        return true;
    }
    auto lock = std::make_unique<QLockFile>(path);
    // Held for the life of the process: only a lock whose process is gone is
    // stale, however old it is.
    lock->setStaleLockTime(std::chrono::hours(24 * 365));
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        return true;
    }
    if (lock->error() == QLockFile::LockFailedError) {
        m_heldElsewhere = true;
        return false;
    }
    VLOG(Error, QStringLiteral("Cannot tell whether Velmora already runs: cannot create %1").arg(path));
    return true;
}

bool SingleInstance::claim()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        VLOG(Info, QStringLiteral("No session bus: a lock file tells whether Velmora already runs"));
        return claimLockFile();
    }
    if (!bus.registerService(QString::fromLatin1(serviceName)))
        return false;
    bus.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportScriptableSlots);
    return true;
}

bool SingleInstance::askRunningInstanceToReopen(const QString &activationToken)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const auto ask = [&bus](const QString &method, const QVariantList &arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(serviceName),
                                                           QString::fromLatin1(objectPath),
                                                           QStringLiteral("fr.dovrekin.velmora.Application"), method);
        call.setArguments(arguments);
        return bus.call(call, QDBus::Block, 5000);
    };
    // A token is a short printable text; anything else is no token.
    if (!activationToken.isEmpty() && activationToken.size() <= 1024) {
        const QDBusMessage reply = ask(QStringLiteral("ReopenWithActivationToken"), {activationToken});
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
        // A running Velmora of an earlier version knows only Reopen.
        if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
            return false;
    }
    return ask(QStringLiteral("Reopen"), {}).type() == QDBusMessage::ReplyMessage;
}

void SingleInstance::Reopen()
{
    Q_EMIT reopenRequested(QString());
}

void SingleInstance::ReopenWithActivationToken(const QString &token)
{
    Q_EMIT reopenRequested(token.size() <= 1024 ? token : QString());
}
