#pragma once

#include <QDebug>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// What a Login Item is. The string values are part of the stored JSON.
enum class LoginItemKind {
    Application,
    Volume,
    Url,
    Folder,
    Script,
    AppleScript,
    UnixExecutable,
    Document,
    Unknown,
};

QString kindString(LoginItemKind kind);
// Exact match of one of the nine string values, else nothing.
std::optional<LoginItemKind> kindFromString(const QString &text);
QDebug operator<<(QDebug debug, LoginItemKind kind);

// Canonical upper-case UUID text; reading accepts either case but no braces.
QString uuidText(const QUuid &id);
std::optional<QUuid> uuidFromText(const QString &text);

struct LoginItem
{
    QUuid id = QUuid::createUuid();
    LoginItemKind kind = LoginItemKind::Unknown;
    QString name;
    QString path;
    double delay = 0;
    bool hide = false;
    bool networkOnly = false;
    QString bundleIdentifier;
    bool skip = false;

    // Identity only: two items with the same id are the same item.
    friend bool operator==(const LoginItem &a, const LoginItem &b) { return a.id == b.id; }

    QJsonObject toJson() const;
    bool isEncodable() const;
    static std::optional<LoginItem> fromJson(const QJsonValue &value, QString *error = nullptr);
};

struct LoginSet
{
    QUuid id = QUuid::createUuid();
    QString name;
    QString lockedTo;
    QList<LoginItem> loginItems;

    // Same id, name and lock, and items with the same ids in the same order.
    friend bool operator==(const LoginSet &a, const LoginSet &b);

    QJsonObject toJson() const;
    bool isEncodable() const;
    static std::optional<LoginSet> fromJson(const QJsonValue &value, QString *error = nullptr);
};

struct UnixExec
{
    QString args;
    bool runInApp = true;

    QJsonObject toJson() const;
    bool isEncodable() const { return true; }
    static std::optional<UnixExec> fromJson(const QJsonValue &value, QString *error = nullptr);
};

struct StartupDelta
{
    QUuid id;
    double duration = 0; // milliseconds

    QJsonObject toJson() const;
    bool isEncodable() const;
    static std::optional<StartupDelta> fromJson(const QJsonValue &value, QString *error = nullptr);
};

// An item of a login run that could not be started, and why. Kept apart from
// the durations: a failed start has no time to show.
struct StartupFailure
{
    QUuid id;
    QString reason;

    friend bool operator==(const StartupFailure &, const StartupFailure &) = default;
    QJsonObject toJson() const;
    bool isEncodable() const { return true; }
    static std::optional<StartupFailure> fromJson(const QJsonValue &value, QString *error = nullptr);
};

QDebug operator<<(QDebug debug, const LoginItem &item);
QDebug operator<<(QDebug debug, const LoginSet &set);
QDebug operator<<(QDebug debug, const UnixExec &exec);
QDebug operator<<(QDebug debug, const StartupDelta &delta);
QDebug operator<<(QDebug debug, const StartupFailure &failure);
