/*
 * Plays a keyring and a credential prompt as coroutines. With a delay of zero they answer without
 * suspending; otherwise they need a running event loop.
 */
#include "FakeSecrets.h"

#include <QCoroTimer>

QCoro::Task<std::optional<SmbCredentials>> FakeSecretStore::lookup(SmbShareKey key)
{
    lookups.append(key);
    if (answerAfter.count() > 0)
        co_await QCoro::sleepFor(answerAfter);
    // Searched after the wait, so an entry added meanwhile is found. The first match wins: store()
    // appends, so an older entry for the same share hides a newer one.
    for (const auto &[stored, credentials] : entries) {
        // Share names match without regard to case, "Media" and "media" alike; server and port
        // must be equal. The user is compared with the stored credentials, not with the stored
        // key.
        if (stored.server == key.server && stored.port == key.port
            && stored.share.compare(key.share, Qt::CaseInsensitive) == 0
            && (key.user.isEmpty() || key.user == credentials.user))
            co_return credentials;
    }
    co_return std::nullopt;
}

QCoro::Task<bool> FakeSecretStore::store(SmbShareKey key, SmbCredentials credentials)
{
    if (storeAnswerAfter.count() > 0)
        co_await QCoro::sleepFor(storeAnswerAfter);
    // Read after the wait, so a test can still change the outcome while a store is pending.
    if (refuseStores)
        co_return false;
    entries.append({key, credentials});
    co_return true;
}

QCoro::Task<std::optional<CredentialReply>> FakeCredentialPrompt::ask(CredentialRequest request)
{
    requests.append(request);
    // The reply is the one queued when the question came: one that answers
    // late never takes a reply queued for a later question.
    std::optional<CredentialReply> reply;
    if (!replies.isEmpty())
        reply = replies.takeFirst();
    if (answerAfter.count() > 0)
        co_await QCoro::sleepFor(answerAfter);
    co_return reply;
}
