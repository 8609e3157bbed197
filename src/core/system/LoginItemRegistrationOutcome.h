#pragma once

#include <QDebug>
#include <QString>

#include <optional>

// Why a registration of Brisvane failed: the service refused it (its own error
// text), or it left a status that we did not expect.
struct LoginItemRegistrationError
{
    enum class Code {
        UnexpectedStatus, // `text` is the status text, e.g. "unknown(7)"
        ServiceError,     // `text` is the service's description of its error
    };
    Code code = Code::ServiceError;
    QString text;

    static LoginItemRegistrationError unexpectedStatus(const QString &statusText)
    {
        return {Code::UnexpectedStatus, statusText};
    }
    static LoginItemRegistrationError serviceError(const QString &description)
    {
        return {Code::ServiceError, description};
    }
    // The error as it reads in a log line.
    QString description() const
    {
        return code == Code::UnexpectedStatus ? QStringLiteral("unexpectedStatus(\"%1\")").arg(text) : text;
    }
    friend bool operator==(const LoginItemRegistrationError &, const LoginItemRegistrationError &) = default;
};

// What a registration request ended with.
struct LoginItemRegistrationOutcome
{
    enum class Kind { Registered, RequiresApproval, UnsupportedLocation, Failed };
    Kind kind = Kind::Failed;
    std::optional<LoginItemRegistrationError> error; // set exactly when Failed

    static LoginItemRegistrationOutcome registered() { return {Kind::Registered, std::nullopt}; }
    static LoginItemRegistrationOutcome requiresApproval() { return {Kind::RequiresApproval, std::nullopt}; }
    static LoginItemRegistrationOutcome unsupportedLocation() { return {Kind::UnsupportedLocation, std::nullopt}; }
    static LoginItemRegistrationOutcome failed(const LoginItemRegistrationError &error) { return {Kind::Failed, error}; }

    friend bool operator==(const LoginItemRegistrationOutcome &, const LoginItemRegistrationOutcome &) = default;
};

inline QDebug operator<<(QDebug debug, const LoginItemRegistrationOutcome &outcome)
{
    static const char *const names[] = {"registered", "requiresApproval", "unsupportedLocation", "failed"};
    QDebugStateSaver saver(debug);
    debug.nospace() << names[int(outcome.kind)];
    if (outcome.error)
        debug << '(' << outcome.error->description() << ')';
    return debug;
}
