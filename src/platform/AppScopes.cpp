#include "AppScopes.h"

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
    const QString id = appId.isEmpty() ? QStringLiteral("unknown") : appId;
    return QStringLiteral("app-%1-%2-%3.scope").arg(escapeUnitPart(launcher), escapeUnitPart(id), escapeUnitPart(random));
}
