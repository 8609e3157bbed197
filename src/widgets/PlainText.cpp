#include "PlainText.h"

#include <QTextDocument>

QString PlainText::toolTip(const QString &text)
{
    // "<p>" and the escapes make it markup that holds nothing but the text.
    return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}
