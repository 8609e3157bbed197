#include "SmbCredentials.h"

#include <QUrl>

SecretStore::~SecretStore() = default;
CredentialPrompt::~CredentialPrompt() = default;

std::optional<SmbShareKey> SmbShareKey::fromAddress(const QString &address)
{
    const QUrl url(address);
    if (!url.isValid() || url.scheme().compare(QLatin1String("smb"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QStringList segments = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (url.host().isEmpty() || segments.isEmpty())
        return std::nullopt;
    SmbShareKey key;
    key.server = url.host().toLower();
    key.port = url.port(-1);
    key.share = segments.first();
    key.user = url.userName(QUrl::FullyDecoded);
    // "DOMAIN;user" is the smb URL's way of naming a domain.
    const qsizetype separator = key.user.indexOf(QLatin1Char(';'));
    if (separator >= 0)
        key.user = key.user.mid(separator + 1);
    return key;
}
