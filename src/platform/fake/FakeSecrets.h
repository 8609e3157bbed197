#pragma once

#include <platform/SmbCredentials.h>

#include <QList>
#include <QPair>

#include <chrono>

// A keyring in memory: lookups match server, port and share (and the user
// when the key names one). With `answerAfter` (`storeAnswerAfter`) set, a
// lookup (a store) answers from the event loop that much later, as a keyring
// over D-Bus does.
class FakeSecretStore : public SecretStore
{
public:
    QCoro::Task<std::optional<SmbCredentials>> lookup(SmbShareKey key) override;
    QCoro::Task<bool> store(SmbShareKey key, SmbCredentials credentials) override;

    QList<QPair<SmbShareKey, SmbCredentials>> entries;
    QList<SmbShareKey> lookups;
    bool refuseStores = false; // a keyring that is locked or missing
    std::chrono::milliseconds answerAfter{0};
    std::chrono::milliseconds storeAnswerAfter{0};
};

// Answers questions from a queue (no answer when it is empty when asked) and
// records them; with `answerAfter` set, that much later, as a person does.
class FakeCredentialPrompt : public CredentialPrompt
{
public:
    QCoro::Task<std::optional<CredentialReply>> ask(CredentialRequest request) override;

    QList<std::optional<CredentialReply>> replies;
    QList<CredentialRequest> requests;
    std::chrono::milliseconds answerAfter{0};
};
