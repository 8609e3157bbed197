/*
 * Converts both kinds of set-file content between JSON and structs. Reading takes every key
 * through a JsonReader and asks it once, at the end, whether all went well, so values read before
 * that check must not be relied on. A KorvelItem becomes usable to the rest of the program through
 * toLoginItem.
 */
#include "SetFileFormat.h"

#include "JsonReader.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

QJsonObject SetFilePackage::toJson() const
{
    return QJsonObject{
        {QStringLiteral("build"), build},
        {QStringLiteral("loginSet"), loginSet.toJson()},
    };
}

std::optional<SetFilePackage> SetFilePackage::fromJson(const QJsonValue &value, QString *error)
{
    JsonReader r(value, QStringLiteral("Package"));
    const double build = r.number("build");
    const QJsonObject set = r.object("loginSet");
    if (!r.ok(error))
        return std::nullopt;
    // JSON numbers arrive as doubles. The range is tested before the cast below, since converting
    // an out-of-range double to int is undefined. 2.0 passes as 2, while 2.5 is refused.
    if (!std::isfinite(build) || std::trunc(build) != build || build < std::numeric_limits<int>::min()
        || build > std::numeric_limits<int>::max()) {
        r.reject(QStringLiteral("key \"build\" is not a whole number"), error);
        return std::nullopt;
    }
    QString inner;
    // The inner reason goes to its own string so that it can be reported with the "loginSet: "
    // prefix.
    std::optional<LoginSet> loginSet = LoginSet::fromJson(set, &inner);
    if (!loginSet) {
        r.reject(QStringLiteral("loginSet: ") + inner, error);
        return std::nullopt;
    }
    return SetFilePackage{int(build), std::move(*loginSet)};
}

LoginItem KorvelItem::toLoginItem() const
{
    LoginItem item;
    item.id = id;
    // An unrecognised kind does not fail the item.
    item.kind = kindFromString(kind).value_or(LoginItemKind::Unknown);
    item.name = name;
    item.path = path;
    item.delay = delay;
    item.hide = hide;
    item.networkOnly = networkOnly;
    item.bundleIdentifier = bundleIdentifier;
    item.skip = false;
    return item;
}

QJsonObject KorvelItem::toJson() const
{
    // A login item's record without "skip", with the kind as this item holds it.
    QJsonObject object = toLoginItem().toJson();
    object.remove(QStringLiteral("skip"));
    // toLoginItem may have turned the text into Unknown; putting the original back keeps it
    // intact.
    object.insert(QStringLiteral("kind"), kind);
    return object;
}

bool KorvelItem::isEncodable() const
{
    // `delay` is the only floating-point field, and JSON has no form for NaN or infinity.
    return std::isfinite(delay);
}

std::optional<KorvelItem> KorvelItem::fromJson(const QJsonValue &value, QString *error)
{
    JsonReader r(value, QStringLiteral("Item"));
    KorvelItem item;
    // The id's form is checked once every key is known to be there.
    const QString id = r.string("id");
    item.kind = r.string("kind");
    item.name = r.string("name");
    item.path = r.string("path");
    item.delay = r.number("delay");
    item.hide = r.boolean("hide");
    item.networkOnly = r.boolean("networkOnly");
    item.bundleIdentifier = r.string("bundleIdentifier");
    item.id = r.uuid("id", id);
    if (!r.ok(error))
        return std::nullopt;
    return item;
}
