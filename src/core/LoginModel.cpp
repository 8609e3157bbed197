/*
 * Turns login items, login sets and the records of a login run into JSON objects and back, and
 * prints them for debugging. Writing is a plain copy of the fields. Reading goes through a
 * JsonReader that is asked for the fields first and for its verdict afterwards, so a caller gets
 * either a complete value or nothing plus an error text. Sets build on items in both directions.
 * Values holding a floating-point number have an isEncodable() check, which belongs before
 * toJson(), because toJson() itself does not test the number.
 */
#include "LoginModel.h"

#include "JsonReader.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <array>
#include <cmath>
#include <utility>

namespace {

// Serves both directions of the conversion, so writing and reading cannot drift apart. Changing a
// string here makes items already stored under the old one load as Unknown. A new kind needs its
// own row and a larger array size.
constexpr std::array<std::pair<LoginItemKind, const char *>, 9> kKindNames{{
    {LoginItemKind::Application, "application"},
    {LoginItemKind::Volume, "volume"},
    {LoginItemKind::Url, "url"},
    {LoginItemKind::Folder, "folder"},
    {LoginItemKind::Script, "script"},
    {LoginItemKind::AppleScript, "applescript"},
    {LoginItemKind::UnixExecutable, "Unix executable"},
    {LoginItemKind::Document, "document"},
    {LoginItemKind::Unknown, "unknown"},
}};

} // namespace

QString kindString(LoginItemKind kind)
{
    for (const auto &[k, name] : kKindNames) {
        if (k == kind)
            return QString::fromLatin1(name);
    }
    // Reached only by a kind without a row in the table. Such an item would be stored as "unknown"
    // and lose its kind at the next load.
    return QStringLiteral("unknown");
}

std::optional<LoginItemKind> kindFromString(const QString &text)
{
    for (const auto &[kind, name] : kKindNames) {
        if (text == QLatin1String(name))
            return kind;
    }
    return std::nullopt;
}

QDebug operator<<(QDebug debug, LoginItemKind kind)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << kindString(kind);
    return debug;
}

// QUuid writes its digits in lower case, so the upper case of the stored form has to be made here.
QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFromText(const QString &text)
{
    // QUuid::fromString also takes braces, so the pattern decides first. \A and \z tie it to the
    // whole text, and even a trailing line break is refused. The all-zero UUID does fit: the
    // answer then holds a null QUuid, which is not the same as nullopt.
    static const QRegularExpression pattern(QStringLiteral(
        "\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

QJsonObject LoginItem::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("kind"), kindString(kind)},
        {QStringLiteral("name"), name},
        {QStringLiteral("path"), path},
        {QStringLiteral("delay"), delay},
        {QStringLiteral("hide"), hide},
        {QStringLiteral("networkOnly"), networkOnly},
        {QStringLiteral("bundleIdentifier"), bundleIdentifier},
        {QStringLiteral("skip"), skip},
    };
}

bool LoginItem::isEncodable() const
{
    // JSON has no form for NaN or infinity; Qt would write null in their place, and the delay
    // would be lost.
    return std::isfinite(delay);
}

std::optional<LoginItem> LoginItem::fromJson(const QJsonValue &value, QString *error)
{
    JsonReader r(value, QStringLiteral("LoginItem"));
    LoginItem item;
    // Replaces the random id the new item was given, so an item keeps its identity across saving
    // and loading.
    item.id = r.uuid("id");
    // A kind text that is not in the table does not fail the item. It loads as Unknown, and saving
    // it again writes "unknown" over the original text.
    item.kind = kindFromString(r.string("kind")).value_or(LoginItemKind::Unknown);
    item.name = r.string("name");
    item.path = r.string("path");
    item.delay = r.number("delay");
    item.hide = r.boolean("hide");
    item.networkOnly = r.boolean("networkOnly");
    item.bundleIdentifier = r.string("bundleIdentifier");
    item.skip = r.boolean("skip");
    if (!r.ok(error))
        return std::nullopt;
    return item;
}

// Items are compared by id alone, so two sets still count as equal after an item's path or delay
// was edited in one of them. Use it to tell sets and their order apart, not to detect item edits.
bool operator==(const LoginSet &a, const LoginSet &b)
{
    // The equal sizes checked here keep the index into b valid in the loop below.
    if (a.id != b.id || a.name != b.name || a.lockedTo != b.lockedTo || a.loginItems.size() != b.loginItems.size())
        return false;
    for (qsizetype i = 0; i < a.loginItems.size(); ++i) {
        if (a.loginItems.at(i).id != b.loginItems.at(i).id)
            return false;
    }
    return true;
}

QJsonObject LoginSet::toJson() const
{
    QJsonArray items;
    for (const LoginItem &item : loginItems)
        items.append(item.toJson());
    return QJsonObject{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("lockedTo"), lockedTo},
        {QStringLiteral("loginItems"), items},
    };
}

// One item with a delay that is not finite makes the whole set not encodable; a set without items
// passes.
bool LoginSet::isEncodable() const
{
    for (const LoginItem &item : loginItems) {
        if (!item.isEncodable())
            return false;
    }
    return true;
}

std::optional<LoginSet> LoginSet::fromJson(const QJsonValue &value, QString *error)
{
    JsonReader r(value, QStringLiteral("LoginSet"));
    LoginSet set;
    set.id = r.uuid("id");
    set.name = r.string("name");
    set.lockedTo = r.string("lockedTo");
    const QJsonArray items = r.array("loginItems");
    // The set's own fields are settled before any item is parsed, so their error is reported ahead
    // of an item's.
    if (!r.ok(error))
        return std::nullopt;
    set.loginItems.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        QString inner;
        std::optional<LoginItem> item = LoginItem::fromJson(items.at(i), &inner);
        if (!item) {
            // One bad item fails the whole set instead of being left out. The index counts from
            // zero: a fault in the third item reads "item 2: " followed by that item's own error.
            r.reject(QStringLiteral("item %1: %2").arg(i).arg(inner), error);
            return std::nullopt;
        }
        set.loginItems.append(std::move(*item));
    }
    return set;
}

QJsonObject UnixExec::toJson() const
{
    return QJsonObject{
        {QStringLiteral("args"), args},
        {QStringLiteral("runInApp"), runInApp},
    };
}

std::optional<UnixExec> UnixExec::fromJson(const QJsonValue &value, QString *error)
{
    JsonReader r(value, QStringLiteral("UnixExec"));
    UnixExec exec;
    exec.args = r.string("args");
    exec.runInApp = r.boolean("runInApp");
    if (!r.ok(error))
        return std::nullopt;
    return exec;
}

QJsonObject StartupDelta::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("duration"), duration},
    };
}

bool StartupDelta::isEncodable() const
{
    return std::isfinite(duration);
}

std::optional<StartupDelta> StartupDelta::fromJson(const QJsonValue &value, QString *error)
{
    JsonReader r(value, QStringLiteral("StartupDelta"));
    StartupDelta delta;
    delta.id = r.uuid("id");
    delta.duration = r.number("duration");
    if (!r.ok(error))
        return std::nullopt;
    return delta;
}

QJsonObject StartupFailure::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("reason"), reason},
    };
}

std::optional<StartupFailure> StartupFailure::fromJson(const QJsonValue &value, QString *error)
{
    JsonReader r(value, QStringLiteral("StartupFailure"));
    StartupFailure failure;
    failure.id = r.uuid("id");
    failure.reason = r.string("reason");
    if (!r.ok(error))
        return std::nullopt;
    return failure;
}

QDebug operator<<(QDebug debug, const LoginItem &item)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "LoginItem(" << uuidText(item.id) << ", " << item.kind << ", " << item.name << ", "
                    << item.path << ", delay " << item.delay << (item.hide ? ", hide" : "")
                    << (item.networkOnly ? ", networkOnly" : "") << (item.skip ? ", skip" : "") << ')';
    return debug;
}

QDebug operator<<(QDebug debug, const LoginSet &set)
{
    // The saver puts the stream's spacing back on return, so nospace() does not leak into what the
    // caller prints next.
    QDebugStateSaver saver(debug);
    debug.nospace() << "LoginSet(" << uuidText(set.id) << ", " << set.name << ", lock " << set.lockedTo << ", "
                    << set.loginItems.size() << " items)";
    return debug;
}

QDebug operator<<(QDebug debug, const UnixExec &exec)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "UnixExec(" << exec.args << ", runInApp " << exec.runInApp << ')';
    return debug;
}

QDebug operator<<(QDebug debug, const StartupDelta &delta)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "StartupDelta(" << uuidText(delta.id) << ", " << delta.duration << " ms)";
    return debug;
}

QDebug operator<<(QDebug debug, const StartupFailure &failure)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "StartupFailure(" << uuidText(failure.id) << ", " << failure.reason << ')';
    return debug;
}
