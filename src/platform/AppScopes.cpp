#include "AppScopes.h"

#include <algorithm>

AppScopes::~AppScopes() = default;

QString AppScopes::escapeUnitPart(const QString &text)
{
    QString escaped;
    const QByteArray bytes = text.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':'
            || c == '_' || (c == '.' && i > 0);
        if (plain)
            escaped.append(QLatin1Char(c));
        else
            escaped.append(QStringLiteral("\\x%1").arg(uint(uchar(c)), 2, 16, QLatin1Char('0')));
    }
    return escaped;
}

QString AppScopes::scopeName(const QString &launcher, const QString &appId, const QString &random)
{
    QString id = escapeUnitPart(appId.isEmpty() ? QStringLiteral("unknown") : appId);
    const QString head = QStringLiteral("app-") + escapeUnitPart(launcher) + QLatin1Char('-');
    const QString tail = QLatin1Char('-') + escapeUnitPart(random) + QStringLiteral(".scope");
    // systemd refuses a longer unit name; a long ID (a path, a name in
    // another script at four characters a byte) is cut, never inside an escape.
    const qsizetype room = kMaxUnitNameLength - head.size() - tail.size();
    if (id.size() > room) {
        id.truncate(std::max<qsizetype>(room, 0));
        const qsizetype escape = id.lastIndexOf(QLatin1Char('\\'));
        if (escape >= 0 && escape + 4 > id.size())
            id.truncate(escape);
    }
    return head + id + tail;
}
