/*
 * Reads an XML update feed and picks the newest item above a given version. parse goes through the
 * stream once, fills one item between its start and end tags, and returns either the whole list or
 * nothing when the XML is broken. newestUpdate ranks these items with compareVersions, which
 * splits versions into runs of digits and letters. Links from the feed are kept only when
 * UpdateFeed allows them.
 */
#include "Appcast.h"

#include <platform/UpdateFeed.h>

#include <QXmlStreamReader>

QDebug operator<<(QDebug debug, const AppcastItem &item)
{
    // Restores the caller's spacing on return, so that nospace() does not affect the rest of its
    // output.
    QDebugStateSaver saver(debug);
    debug.nospace() << "AppcastItem(" << item.version << ", " << item.displayVersion << ", " << item.link << ')';
    return debug;
}

namespace {

// Compares the prefix as written and does not resolve the namespace, so a feed has to use
// "sparkle:" itself.
bool isSparkle(const QStringView qualifiedName, QLatin1String localName)
{
    return qualifiedName == QString(QLatin1String("sparkle:") + localName);
}

QUrl webLink(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    // An empty address stands for both malformed and disallowed text; parse takes it as a sign to
    // try the next source.
    return UpdateFeed::isAllowedUrl(url) ? url : QUrl();
}

struct Token
{
    enum Kind { Number, Text } kind;
    QString text;
};

// "1.0b12" becomes 1, 0, b, 12. Separators leave no token, so "1.0-b1" and "1.0b1" compare as
// equal, and an empty version has no tokens.
QList<Token> tokenize(const QString &version)
{
    QList<Token> tokens;
    for (qsizetype i = 0; i < version.size();) {
        const QChar c = version.at(i);
        qsizetype j = i;
        if (c.isDigit()) {
            while (j < version.size() && version.at(j).isDigit())
                ++j;
            tokens.append({Token::Number, version.mid(i, j - i)});
        } else if (c.isLetter()) {
            while (j < version.size() && version.at(j).isLetter())
                ++j;
            tokens.append({Token::Text, version.mid(i, j - i)});
        } else {
            j = i + 1; // separators only divide tokens
        }
        i = j;
    }
    return tokens;
}

int compareNumbers(QString a, QString b)
{
    // Digits only, of any length: compare without converting.
    while (a.size() > 1 && a.startsWith(QLatin1Char('0')))
        a.remove(0, 1);
    // With leading zeros gone (one digit stays, so "000" is "0"), the longer number is the larger:
    // "007" becomes "7" and is below "12". Numbers of equal length order correctly as text.
    while (b.size() > 1 && b.startsWith(QLatin1Char('0')))
        b.remove(0, 1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

} // namespace

std::optional<QList<AppcastItem>> Appcast::parse(const QByteArray &xml, QString *error)
{
    QList<AppcastItem> items;
    QXmlStreamReader reader(xml);
    std::optional<AppcastItem> current;
    QString releaseNotes;
    QString enclosureUrl;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QStringView name = reader.qualifiedName();
            if (name == QLatin1String("item")) {
                current = AppcastItem();
                releaseNotes.clear();
                enclosureUrl.clear();
            } else if (!current) {
                // Outside an item nothing is read, so the title and link of the feed itself are
                // passed over.
                continue;
            } else if (name == QLatin1String("title")) {
                // readElementText reads up to the element's own end tag, so the loop does not see
                // that tag. SkipChildElements ignores nested markup, which would otherwise raise
                // an error.
                current->title = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
            } else if (name == QLatin1String("link")) {
                current->link = webLink(reader.readElementText(QXmlStreamReader::SkipChildElements));
            } else if (isSparkle(name, QLatin1String("version"))) {
                current->version = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
            } else if (isSparkle(name, QLatin1String("shortVersionString"))) {
                current->displayVersion = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
            } else if (isSparkle(name, QLatin1String("releaseNotesLink"))) {
                releaseNotes = reader.readElementText(QXmlStreamReader::SkipChildElements);
            } else if (name == QLatin1String("enclosure")) {
                const QXmlStreamAttributes attributes = reader.attributes();
                for (const QXmlStreamAttribute &attribute : attributes) {
                    const QStringView attributeName = attribute.qualifiedName();
                    // The attribute only fills a gap, while a version element overwrites, so a
                    // non-empty element wins in either order. With several enclosures the first
                    // version but the last url counts.
                    if (isSparkle(attributeName, QLatin1String("version")) && current->version.isEmpty())
                        current->version = attribute.value().trimmed().toString();
                    else if (isSparkle(attributeName, QLatin1String("shortVersionString"))
                             && current->displayVersion.isEmpty())
                        current->displayVersion = attribute.value().trimmed().toString();
                    else if (attributeName == QLatin1String("url"))
                        enclosureUrl = attribute.value().toString();
                }
            }
        } else if (reader.isEndElement() && reader.qualifiedName() == QLatin1String("item") && current) {
            // The fallbacks wait for the end tag because the elements may come in any order: the
            // link first, then the release notes, then the enclosure.
            if (current->link.isEmpty())
                current->link = webLink(releaseNotes);
            if (current->link.isEmpty())
                current->link = webLink(enclosureUrl);
            if (current->displayVersion.isEmpty())
                current->displayVersion = current->version;
            // An item without a version is dropped, even if it has a display version.
            if (!current->version.isEmpty())
                items.append(*current);
            current.reset();
        }
    }
    // An error discards the items already read, so a feed cut off halfway gives no list. A
    // well-formed feed without items gives an empty list instead.
    if (reader.hasError()) {
        if (error)
            *error = QStringLiteral("Update feed is not readable: %1 (line %2)")
                         .arg(reader.errorString())
                         .arg(reader.lineNumber());
        return std::nullopt;
    }
    return items;
}

int Appcast::compareVersions(const QString &a, const QString &b)
{
    const QList<Token> left = tokenize(a);
    const QList<Token> right = tokenize(b);
    const qsizetype common = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < common; ++i) {
        const Token &l = left.at(i);
        const Token &r = right.at(i);
        int result = 0;
        if (l.kind == Token::Number && r.kind == Token::Number)
            result = compareNumbers(l.text, r.text);
        else if (l.kind == Token::Text && r.kind == Token::Text)
            result = l.text.compare(r.text, Qt::CaseInsensitive);
        else
            result = l.kind == Token::Number ? 1 : -1; // 1.0.1 > 1.0b1
        // QString::compare may return any positive or negative number; callers get -1, 0 or 1.
        if (result != 0)
            return result < 0 ? -1 : 1;
    }
    if (left.size() == right.size())
        return 0;
    // The longer one: newer when it goes on with a number, older with letters.
    const bool leftLonger = left.size() > right.size();
    // "1.0.1" against "1.0" goes on with a number and is newer; "1.0b" goes on with letters and is
    // older. "1.0.0" is therefore newer than "1.0", not equal. The sign is turned when the longer
    // one is `b`.
    const Token &next = leftLonger ? left.at(common) : right.at(common);
    const int longerIsNewer = next.kind == Token::Number ? 1 : -1;
    return leftLonger ? longerIsNewer : -longerIsNewer;
}

std::optional<AppcastItem> Appcast::newestUpdate(const QList<AppcastItem> &items, const QString &currentVersion)
{
    std::optional<AppcastItem> best;
    for (const AppcastItem &item : items) {
        // Display versions are compared, so `currentVersion` has to be in that form; parse fills
        // an empty one from the version.
        if (compareVersions(item.displayVersion, currentVersion) <= 0)
            continue;
        // Only a strictly newer item replaces the best one, so among equal versions the first in
        // the feed stays.
        if (!best || compareVersions(item.displayVersion, best->displayVersion) > 0)
            best = item;
    }
    return best;
}
