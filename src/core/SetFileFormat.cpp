#include "SetFileFormat.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

// Required key of the expected JSON type; sets *error on the first failure.
bool takeKey(const QJsonObject &object, const char *key, QJsonValue::Type type, QJsonValue *out, QString *error)
{
    const QString name = QString::fromLatin1(key);
    if (!object.contains(name)) {
        if (error)
            *error = QStringLiteral("key \"%1\" not found").arg(name);
        return false;
    }
    const QJsonValue value = object.value(name);
    if (value.type() != type) {
        if (error)
            *error = QStringLiteral("key \"%1\" has the wrong type").arg(name);
        return false;
    }
    *out = value;
    return true;
}

} // namespace

QJsonObject SetFilePackage::toJson() const
{
    return QJsonObject{
        {QStringLiteral("build"), build},
        {QStringLiteral("loginSet"), loginSet.toJson()},
    };
}

std::optional<SetFilePackage> SetFilePackage::fromJson(const QJsonValue &value, QString *error)
{
    if (!value.isObject()) {
        if (error)
            *error = QStringLiteral("Package: expected an object");
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    QJsonValue build;
    QJsonValue set;
    QString inner;
    if (!takeKey(object, "build", QJsonValue::Double, &build, &inner)
        || !takeKey(object, "loginSet", QJsonValue::Object,
                    &set, &inner)) {
        if (error)
            *error = QStringLiteral("Package: ") + inner;
        return std::nullopt;
    }
    const double number = build.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max()) {
        if (error)
            *error = QStringLiteral("Package: key \"build\" is not a whole number");
        return std::nullopt;
    }
    std::optional<LoginSet> loginSet = LoginSet::fromJson(set, &inner);
    if (!loginSet) {
        if (error)
            *error = QStringLiteral("Package: loginSet: ") + inner;
        return std::nullopt;
    }
    return SetFilePackage{int(number), std::move(*loginSet)};
}

LoginItem KorvelItem::toLoginItem() const
{
    LoginItem item;
    item.id = id;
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
    return QJsonObject{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("kind"), kind},
        {QStringLiteral("name"), name},
        {QStringLiteral("path"), path},
        {QStringLiteral("delay"), delay},
        {QStringLiteral("hide"), hide},
        {QStringLiteral("networkOnly"), networkOnly},
        {QStringLiteral("bundleIdentifier"), bundleIdentifier},
    };
}

bool KorvelItem::isEncodable() const
{
    return std::isfinite(delay);
}

std::optional<KorvelItem> KorvelItem::fromJson(const QJsonValue &value, QString *error)
{
    const auto fail = [error](const QString &message) -> std::optional<KorvelItem> {
        if (error)
            *error = QStringLiteral("Item: ") + message;
        return std::nullopt;
    };
    if (!value.isObject())
        return fail(QStringLiteral("expected an object"));
    const QJsonObject object = value.toObject();
    QJsonValue id, kind, name, path, delay, hide, networkOnly, bundleIdentifier;
    QString inner;
    if (!takeKey(object, "id", QJsonValue::String, &id, &inner)
        || !takeKey(object, "kind", QJsonValue::String, &kind, &inner)
        || !takeKey(object, "name", QJsonValue::String, &name, &inner)
        || !takeKey(object, "path", QJsonValue::String, &path, &inner)
        || !takeKey(object, "delay", QJsonValue::Double, &delay, &inner)
        || !takeKey(object, "hide", QJsonValue::Bool, &hide, &inner)
        || !takeKey(object, "networkOnly", QJsonValue::Bool, &networkOnly, &inner)
        || !takeKey(object, "bundleIdentifier", QJsonValue::String, &bundleIdentifier, &inner))
        return fail(inner);
    const std::optional<QUuid> uuid = uuidFromText(id.toString());
    if (!uuid)
        return fail(QStringLiteral("key \"id\" is not a valid UUID"));
    KorvelItem item;
    item.id = *uuid;
    item.kind = kind.toString();
    item.name = name.toString();
    item.path = path.toString();
    item.delay = delay.toDouble();
    item.hide = hide.toBool();
    item.networkOnly = networkOnly.toBool();
    item.bundleIdentifier = bundleIdentifier.toString();
    return item;
}
