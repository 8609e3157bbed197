#pragma once

#include <QString>

// Button, menu and tab texts turn "&" into a keyboard shortcut. Texts that
// carry none (names, "Restore & Uninstall") must show the "&" as it stands.
inline QString escapeMnemonics(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
