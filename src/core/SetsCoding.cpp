/*
 * Writes a list of login sets as compact JSON directly into one byte array. encode first checks
 * every set and counts the items, then appends the text in a single pass through the small append
 * helpers, which share only the output buffer. The helpers cannot report failure, so the check has
 * to come first.
 */
#include "SetsCoding.h"

#include <QLocale>

#include <cmath>

namespace {

// Looks at the low four bits only, so callers can shift without masking.
char hexDigit(uint v)
{
    return "0123456789abcdef"[v & 0xF];
}

void appendEscapedUnit(QByteArray &out, char16_t u)
{
    out += "\\u";
    out += hexDigit(u >> 12);
    out += hexDigit(u >> 8);
    out += hexDigit(u >> 4);
    out += hexDigit(u);
}

// A JSON string as Qt's writer makes it: the two quotes and the backslash
// and control characters escaped, everything else as UTF-8, and a lone
// surrogate (no valid UTF-8) as a \u escape.
void appendString(QByteArray &out, const QString &text)
{
    out += '"';
    const char16_t *src = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *const end = src + text.size();
    while (src != end) {
        const char16_t u = *src++;
        if (u < 0x80) {
            if (u >= 0x20 && u != u'"' && u != u'\\') {
                out += char(u);
                continue;
            }
            out += '\\';
            switch (u) {
            case u'"':
                out += '"';
                break;
            case u'\\':
                out += '\\';
                break;
            case 0x8:
                out += 'b';
                break;
            case 0xC:
                out += 'f';
                break;
            case 0xA:
                out += 'n';
                break;
            case 0xD:
                out += 'r';
                break;
            case 0x9:
                out += 't';
                break;
            default:
                out += "u00";
                out += hexDigit(u >> 4);
                out += hexDigit(u);
            }
        } else if (u < 0x800) {
            // Two bytes, five bits and six: U+00E9 becomes C3 A9.
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u)) {
            // The test against `end` must come first, as a high surrogate can be the last unit of
            // the string.
            if (src != end && QChar::isLowSurrogate(*src)) {
                // Also steps past the low half, so the loop does not meet it again. D83D DE00
                // combine to U+1F600, written as F0 9F 98 80.
                const char32_t c = QChar::surrogateToUcs4(u, *src++);
                out += char(0xF0 | (c >> 18));
                out += char(0x80 | ((c >> 12) & 0x3F));
                out += char(0x80 | ((c >> 6) & 0x3F));
                out += char(0x80 | (c & 0x3F));
            } else {
                // The next unit is left unread and handled on its own in the next round.
                appendEscapedUnit(out, u);
            }
        } else if (QChar::isLowSurrogate(u)) {
            // A low surrogate that follows a high one was consumed above, so one seen here stands
            // alone.
            appendEscapedUnit(out, u);
        } else {
            // Three bytes for the rest of the 16-bit range: U+20AC becomes E2 82 AC.
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    out += '"';
}

// Whole numbers that a double holds exactly are written as integers, the
// rest in the shortest form that reads back the same.
void appendNumber(QByteArray &out, double value)
{
    constexpr double exact = 9007199254740992.0; // 2^53
    // The bound also keeps the cast to qint64 in range. 5.0 is written as 5, and 0.5 takes the
    // other branch. NaN and infinity never arrive, as encode refuses them first.
    if (value == std::trunc(value) && std::fabs(value) <= exact)
        out += QByteArray::number(qint64(value));
    else
        out += QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

void appendBool(QByteArray &out, bool value)
{
    out += value ? "true" : "false";
}

void appendItem(QByteArray &out, const LoginItem &item)
{
    // The keys are laid out by hand in the sorted order QJsonObject uses. A new field has to go in
    // at its alphabetical place, or the bytes no longer match those of JsonCoding::encode.
    out += "{\"bundleIdentifier\":";
    appendString(out, item.bundleIdentifier);
    out += ",\"delay\":";
    appendNumber(out, item.delay);
    out += ",\"hide\":";
    appendBool(out, item.hide);
    out += ",\"id\":";
    appendString(out, uuidText(item.id));
    out += ",\"kind\":";
    appendString(out, kindString(item.kind));
    out += ",\"name\":";
    appendString(out, item.name);
    out += ",\"networkOnly\":";
    appendBool(out, item.networkOnly);
    out += ",\"path\":";
    appendString(out, item.path);
    out += ",\"skip\":";
    appendBool(out, item.skip);
    out += '}';
}

} // namespace

namespace SetsCoding {

std::optional<QByteArray> encode(const QList<LoginSet> &sets, QString *error)
{
    qsizetype items = 0;
    for (const LoginSet &set : sets) {
        // All sets are checked before a byte is written, so a failure yields no partial output.
        if (!set.isEncodable()) {
            if (error)
                *error = QStringLiteral("a number is not finite and cannot be written as JSON");
            return std::nullopt;
        }
        items += set.loginItems.size();
    }
    QByteArray out;
    // A size estimate to avoid repeated growth: 2 sets with 10 items reserve 256 + 3200 = 3456
    // bytes. Longer text still fits, at the price of a reallocation.
    out.reserve(128 * sets.size() + 320 * items);
    out += '[';
    for (qsizetype s = 0; s < sets.size(); ++s) {
        const LoginSet &set = sets.at(s);
        // The comma goes before each element but the first, so an empty list gives [] and no comma
        // trails.
        if (s > 0)
            out += ',';
        out += "{\"id\":";
        appendString(out, uuidText(set.id));
        out += ",\"lockedTo\":";
        appendString(out, set.lockedTo);
        out += ",\"loginItems\":[";
        for (qsizetype i = 0; i < set.loginItems.size(); ++i) {
            if (i > 0)
                out += ',';
            appendItem(out, set.loginItems.at(i));
        }
        out += "],\"name\":";
        appendString(out, set.name);
        out += '}';
    }
    out += ']';
    return out;
}

} // namespace SetsCoding
