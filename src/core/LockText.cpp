/*
 * Converts between lock text and lists of day numbers. Reading drops the prefix, splits at commas
 * and keeps the pieces that parse, in their order and with duplicates; writing joins the numbers
 * behind the prefix.
 */
#include "LockText.h"

#include <QStringList>
#include <QStringView>

#include <optional>

namespace LockText {

namespace {

const QString kWeekdayPrefix = QStringLiteral("weekdays:");

bool isHorizontalBlank(QChar c)
{
    // The Unicode category also covers the no-break space; line breaks are not blanks here.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QStringView trimmedBlanks(QStringView text)
{
    while (!text.isEmpty() && isHorizontalBlank(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && isHorizontalBlank(text.back()))
        text.chop(1);
    return text;
}

// An optional sign and ASCII digits only, within the range of qint64.
std::optional<qint64> parseDayNumber(QStringView text)
{
    qsizetype digitsFrom = 0;
    if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-')))
        digitsFrom = 1;
    // Empty text and a lone sign hold no digits.
    if (digitsFrom >= text.size())
        return std::nullopt;
    for (qsizetype i = digitsFrom; i < text.size(); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    // The digits are already checked, so a failure here means the number does not fit in 64 bits.
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

QList<qint64> weekdays(const QString &lockText)
{
    QString text = lockText;
    text.remove(kWeekdayPrefix);
    QList<qint64> days;
    // For "weekdays:1, x,,+3" the pieces are "1", " x" and "+3", which give the days 1 and 3.
    const QList<QStringView> pieces = QStringView(text).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QStringView piece : pieces) {
        if (const std::optional<qint64> day = parseDayNumber(trimmedBlanks(piece)))
            days.append(*day);
    }
    return days;
}

QString lockString(const QList<qint64> &days)
{
    if (days.isEmpty())
        return {};
    QStringList texts;
    texts.reserve(days.size());
    for (qint64 day : days)
        texts.append(QString::number(day));
    return kWeekdayPrefix + texts.join(QLatin1Char(','));
}

bool isWeekdayLock(const QString &lockText)
{
    return lockText.startsWith(kWeekdayPrefix);
}

} // namespace LockText
