#pragma once

#include <QByteArray>
#include <QDebug>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// One release announced by the update feed.
struct AppcastItem
{
    QString title;
    QString version;        // sparkle:version
    // sparkle:shortVersionString, else `version`. This is what is compared
    // with our own release number ("1.2.0"), so a feed may carry build
    // numbers in sparkle:version as long as it states the release number.
    QString displayVersion;
    QUrl link;              // a web page about the release; http(s) only, else empty

    friend bool operator==(const AppcastItem &, const AppcastItem &) = default;
};
QDebug operator<<(QDebug debug, const AppcastItem &item);

// Reads an RSS appcast: <item> elements with the version either on the
// <enclosure> (sparkle:version, sparkle:shortVersionString attributes) or in
// <sparkle:version> / <sparkle:shortVersionString> elements.
class Appcast
{
public:
    // The items that carry a version, in feed order; nothing with `error` set
    // when the text is no well-formed feed.
    static std::optional<QList<AppcastItem>> parse(const QByteArray &xml, QString *error = nullptr);

    // Compares dotted versions the way release numbers read: numbers by
    // value ("1.10" > "1.9"), letters after a number mark a pre-release
    // ("1.0b2" < "1.0"), a further number makes it newer ("1.0.1" > "1.0").
    // Negative, zero or positive.
    static int compareVersions(const QString &a, const QString &b);

    // The newest item whose displayVersion is newer than `currentVersion`.
    static std::optional<AppcastItem> newestUpdate(const QList<AppcastItem> &items, const QString &currentVersion);
};
