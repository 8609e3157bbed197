#pragma once

#include "LoginModel.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

// The content of a current set file: {"build":1,"loginSet":{…}}.
struct SetFilePackage
{
    static constexpr int currentBuild = 1;

    int build = currentBuild;
    LoginSet loginSet;

    QJsonObject toJson() const;
    bool isEncodable() const { return loginSet.isEncodable(); }
    // Both keys required; "build" must be a whole number (any value: the
    // importer decides which builds it takes).
    static std::optional<SetFilePackage> fromJson(const QJsonValue &value, QString *error = nullptr);
};

// One item of a Korvel (earlier edition) set file. Korvel items have no skip
// flag, and their kind is kept as the text the file holds.
struct KorvelItem
{
    QUuid id;
    QString kind;
    QString name;
    QString path;
    double delay = 0;
    bool hide = false;
    bool networkOnly = false;
    QString bundleIdentifier;

    friend bool operator==(const KorvelItem &a, const KorvelItem &b) { return a.id == b.id; }

    // Same fields, skip false, the kind whose string value equals the text
    // exactly (unknown otherwise).
    LoginItem toLoginItem() const;

    QJsonObject toJson() const;
    bool isEncodable() const;
    static std::optional<KorvelItem> fromJson(const QJsonValue &value, QString *error = nullptr);
};

// The two set-file types as the desktop knows them (packaging/velmora.xml).
namespace SetFileTypes {
inline constexpr char velmoraMimeType[] = "application/x-velmora-set";
inline constexpr char velmoraSuffix[] = "velmora";
inline constexpr char korvelMimeType[] = "application/x-korvel-set";
inline constexpr char korvelSuffix[] = "korvel";
} // namespace SetFileTypes
