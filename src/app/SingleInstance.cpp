/*
 * Decides whether this process serves the user's graphical session or leaves that to a Velmora
 * already running. claim() comes first: it takes a name on the session bus, or a lock file when
 * there is no bus. If it fails on the bus, it leaves in m_handOverTo the name that
 * askRunningInstanceToReopen() then calls. In the running process that call arrives at one of the
 * two Reopen slots and leaves as reopenRequested(). The object has to live as long as the claim
 * should hold, since it owns the lock.
 */
#include "SingleInstance.h"

#include <core/Log.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QCryptographicHash>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <platform/PrivateFolder.h>
#include <platform/ProcScanner.h>
#include <platform/XdgPaths.h>

#include <chrono>

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
{
}

// Defined here because the header only forward-declares QLockFile, and unique_ptr needs the whole
// type to delete it. Deleting the lock releases the file.
SingleInstance::~SingleInstance() = default;

QString SingleInstance::lockFilePath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A relative path or a folder that does not exist counts as no runtime folder.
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
        // Without the folder nothing can be known about another instance, so the start goes ahead,
        // with no lock held.
        return true;
    }
    auto lock = std::make_unique<QLockFile>(path);
    // Held for the life of the process: only a lock whose process is gone is
    // stale, however old it is.
    lock->setStaleLockTime(std::chrono::hours(24 * 365));
    // Zero means no waiting: a held lock is reported at once.
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        return true;
    }
    // Only this error means that another process has the lock; for others, such as a missing
    // permission, the start goes ahead.
    if (lock->error() == QLockFile::LockFailedError) {
        m_heldElsewhere = true;
        return false;
    }
    VLOG(Error, QStringLiteral("Cannot tell whether Velmora already runs: cannot create %1").arg(path));
    return true;
}

QString SingleInstance::sessionServiceName()
{
    const SessionMarks marks = SessionMarks::ofThisProcess();
    // The line feeds keep the parts apart, so that "a" and "bc" do not give the same key as "ab"
    // and "c".
    const QByteArray key = (marks.display + QLatin1Char('\n') + marks.waylandDisplay + QLatin1Char('\n') + marks.sessionId)
                               .toUtf8();
    // Equal marks give equal names, which is how a later start finds this one. "Session_" also
    // keeps the last element from starting with a digit, which D-Bus forbids.
    return QString::fromLatin1(serviceName) + QStringLiteral(".Session_")
        + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
}

bool SingleInstance::registerOn(const QString &name)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerService(name))
        return false;
    bus.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportScriptableSlots);
    return true;
}

bool SingleInstance::claim()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        VLOG(Info, QStringLiteral("No session bus: a lock file tells whether Velmora already runs"));
        return claimLockFile();
    }
    const QString plain = QString::fromLatin1(serviceName);
    const QString ofSession = sessionServiceName();
    // A Velmora that came after another session's already holds this
    // session's name, even once the plain one is free again.
    if (bus.interface()->isServiceRegistered(ofSession).value()) {
        m_handOverTo = ofSession;
        return false;
    }
    if (registerOn(plain))
        return true;
    const uint owner = bus.interface()->servicePid(plain).value();
    // Process id 0 means the owner could not be determined; it is then treated as one of this
    // session.
    if (owner == 0 || ProcScanner().inSession(qint64(owner), SessionMarks::ofThisProcess())) {
        m_handOverTo = plain;
        return false;
    }
    if (registerOn(ofSession)) {
        VLOG(Info, QStringLiteral("The Velmora of process %1 runs in another graphical session; this one serves this session")
                       .arg(owner));
        return true;
    }
    // Another start took the session's name since the check above, so that one is asked to reopen.
    m_handOverTo = ofSession;
    return false;
}

bool SingleInstance::askRunningInstanceToReopen(const QString &activationToken) const
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const auto ask = [this, &bus](const QString &method, const QVariantList &arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(m_handOverTo,
                                                           QString::fromLatin1(objectPath),
                                                           QStringLiteral("fr.dovrekin.velmora.Application"), method);
        call.setArguments(arguments);
        return bus.call(call, QDBus::Block, 5000);
    };
    // A token is a short printable text; anything else is no token.
    if (!activationToken.isEmpty() && activationToken.size() <= 1024) {
        // A time-out after 5 s ends the attempt here; the plain Reopen is tried only if the method
        // is unknown.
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
    // The length is checked again because other programs can call this slot too. A token of 1025
    // characters is dropped, but the window is still asked for.
    Q_EMIT reopenRequested(token.size() <= 1024 ? token : QString());
}
