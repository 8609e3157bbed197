#include "SessionBusNames.h"

#include "Journal.h"

#include <QDBusError>
#include <QSet>

namespace {

const QString kDaemon = QStringLiteral("org.freedesktop.DBus");

} // namespace

SessionBusNames::SessionBusNames() = default;

SessionBusNames::SessionBusNames(QDBusConnection bus, std::chrono::milliseconds timeout,
                                 std::chrono::milliseconds pause)
    : m_bus(std::move(bus))
    , m_timeout(timeout)
    , m_pause(pause)
{
}

QDBusConnection SessionBusNames::bus()
{
    if (!m_bus)
        m_bus = QDBusConnection::sessionBus();
    return *m_bus;
}

QDBusMessage SessionBusNames::ask(const QString &method, const QVariantList &arguments)
{
    if (!m_quietUntil.hasExpired())
        return QDBusMessage::createError(QDBusError::NoReply, QStringLiteral("not asked: the bus did not answer"));
    const QDBusConnection connection = bus();
    if (!connection.isConnected())
        return QDBusMessage::createError(QDBusError::Disconnected, QStringLiteral("no session bus"));
    QDBusMessage call =
        QDBusMessage::createMethodCall(kDaemon, QStringLiteral("/org/freedesktop/DBus"), kDaemon, method);
    call.setArguments(arguments);
    // The daemon answers these itself, at once: no service is started.
    call.setAutoStartService(false);
    const QDBusMessage answer = connection.call(call, QDBus::Block, int(m_timeout.count()));
    if (answer.type() == QDBusMessage::ErrorMessage) {
        const QDBusError::ErrorType error = QDBusError(answer).type();
        if (error == QDBusError::NoReply || error == QDBusError::Timeout) {
            m_quietUntil.setRemainingTime(m_pause);
            Journal::writeLine(QStringLiteral("App"), 4,
                               QStringLiteral("The session bus did not answer within %1 ms; applications it started "
                                              "are not looked for on it for %2 s")
                                   .arg(m_timeout.count())
                                   .arg(std::chrono::duration_cast<std::chrono::seconds>(m_pause).count()));
        }
        return answer;
    }
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return QDBusMessage::createError(QDBusError::InvalidSignature, QStringLiteral("an answer without a value"));
    return answer;
}

QHash<QString, qint64> SessionBusNames::owners(const QStringList &names)
{
    QStringList asked;
    for (const QString &name : names) {
        if (isWellKnownName(name) && !asked.contains(name))
            asked.append(name);
    }
    QHash<QString, qint64> result;
    if (asked.isEmpty())
        return result;
    const auto answered = [](const QDBusMessage &answer) { return answer.type() == QDBusMessage::ReplyMessage; };
    QStringList owned;
    if (asked.size() == 1) {
        const QDBusMessage answer = ask(QStringLiteral("NameHasOwner"), {asked.first()});
        if (answered(answer) && answer.arguments().first().toBool())
            owned = asked;
    } else {
        // One look at every name rather than one call per entry.
        const QDBusMessage answer = ask(QStringLiteral("ListNames"), {});
        if (answered(answer)) {
            const QStringList listed = answer.arguments().first().toStringList();
            const QSet<QString> present(listed.cbegin(), listed.cend());
            for (const QString &name : std::as_const(asked)) {
                if (present.contains(name))
                    owned.append(name);
            }
        }
    }
    for (const QString &name : std::as_const(owned)) {
        const QDBusMessage answer = ask(QStringLiteral("GetConnectionUnixProcessID"), {name});
        if (answered(answer))
            result.insert(name, qint64(answer.arguments().first().toUInt()));
        // Let go of meanwhile: not running after all. Any other failure
        // leaves it owned, by a process the bus did not name.
        else if (answer.errorName() != QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
            result.insert(name, 0);
    }
    return result;
}
