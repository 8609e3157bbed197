#pragma once

#include <QSet>
#include <QString>

// Button, menu and tab texts turn "&" into a keyboard shortcut. Texts that
// carry none (names, "Restore & Uninstall") must show the "&" as it stands.
inline QString escapeMnemonics(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// `text` shown as it stands, with an access key (Alt+letter) that none of
// `taken` has: the first free letter that begins a word, else any free
// letter or digit. Takes the key it gives; none when every one is taken.
inline QString withAccessKey(const QString &text, QSet<QChar> *taken)
{
    qsizetype chosen = -1;
    for (const bool wordStartsOnly : {true, false}) {
        for (qsizetype i = 0; chosen < 0 && i < text.size(); ++i) {
            const QChar c = text.at(i);
            const bool wordStart = i == 0 || !text.at(i - 1).isLetterOrNumber();
            if (c.isLetterOrNumber() && (wordStart || !wordStartsOnly) && !taken->contains(c.toLower()))
                chosen = i;
        }
    }
    if (chosen < 0)
        return escapeMnemonics(text);
    taken->insert(text.at(chosen).toLower());
    return escapeMnemonics(text.left(chosen)) + QLatin1Char('&') + escapeMnemonics(text.mid(chosen));
}
