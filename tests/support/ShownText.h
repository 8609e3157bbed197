#pragma once

// What Qt shows for a text of automatic format (a tooltip, a label left as
// it is): the text itself, or, when Qt takes it for markup, that markup's
// text. Built from the markup without laying it out, so nothing an image in
// it names is ever loaded.

#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>

namespace velmora::test {

struct ShownText
{
    QString text;
    bool markup = false;    // Qt reads it as rich text
    bool hasImage = false;  // ... with an image in it
    bool hasFormat = false; // ... with bold, italic or a link in it
};

inline ShownText shownText(const QString &text)
{
    ShownText shown;
    shown.markup = Qt::mightBeRichText(text);
    if (!shown.markup) {
        shown.text = text;
        return shown;
    }
    QTextDocument document;
    document.setHtml(text);
    shown.text = document.toPlainText();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            shown.hasImage = shown.hasImage || format.isImageFormat();
            shown.hasFormat = shown.hasFormat || format.fontWeight() > QFont::Normal || format.fontItalic()
                || format.isAnchor();
        }
    }
    return shown;
}

} // namespace velmora::test
