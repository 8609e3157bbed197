#include "CredentialMask.h"

#include <QRegularExpression>

namespace CredentialMask {

QString masked(const QString &text)
{
    // Cheap test first: every log line passes here.
    if (!text.contains(QLatin1Char('@')) || !text.contains(QLatin1String("//")))
        return text;
    // The authority's user (no ':', '/', '@'), then everything up to the
    // last '@' of the same word: a password may hold '@' or '/' itself, and
    // masking a little more than the password is harmless.
    static const QRegularExpression credentials(QStringLiteral("(//[^\\s/:@]*):[^\\s]*@"));
    QString result = text;
    result.replace(credentials, QStringLiteral("\\1:") + kMask + QLatin1Char('@'));
    return result;
}

QString masked(const QUrl &url)
{
    if (url.password().isEmpty())
        return masked(url.toString());
    QUrl copy(url);
    copy.setPassword(kMask);
    return copy.toString();
}

} // namespace CredentialMask
