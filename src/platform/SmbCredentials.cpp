#include "SmbCredentials.h"

#include "Clock.h"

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

SmbAnswerCache::SmbAnswerCache(Clock *clock)
    : m_ownClock(clock ? std::unique_ptr<Clock>() : std::make_unique<MonotonicClock>())
    , m_clock(clock ? clock : m_ownClock.get())
{
}

SmbAnswerCache::~SmbAnswerCache()
{
    if (m_clock) {
        for (const Kept &kept : std::as_const(m_kept))
            m_clock->cancelTimer(kept.timer);
    }
}

QString SmbAnswerCache::textOf(const SmbShareKey &key)
{
    // Share names are not told apart by case; user names are kept as given.
    return QStringLiteral("%1:%2/%3\n%4").arg(key.server).arg(key.port).arg(key.share.toLower(), key.user);
}

void SmbAnswerCache::keep(const SmbShareKey &key, const SmbCredentials &answer)
{
    drop(key);
    if (!m_clock)
        return;
    const QString text = textOf(key);
    const int timer = m_clock->singleShot(keptFor, &m_timers, [this, text] { m_kept.remove(text); });
    m_kept.insert(text, Kept{answer, timer});
}

std::optional<SmbCredentials> SmbAnswerCache::find(const SmbShareKey &key) const
{
    const auto found = m_kept.constFind(textOf(key));
    if (found == m_kept.constEnd())
        return std::nullopt;
    return found->answer;
}

void SmbAnswerCache::drop(const SmbShareKey &key)
{
    const auto found = m_kept.find(textOf(key));
    if (found == m_kept.end())
        return;
    if (m_clock)
        m_clock->cancelTimer(found->timer);
    m_kept.erase(found);
}
