#pragma once

#include "SmbCredentials.h"

#include <QList>
#include <QPair>

// A keyring in memory: lookups match server, port and share (and the user
// when the key names one).
class FakeSecretStore : public SecretStore
{
public:
    QCoro::Task<std::optional<SmbCredentials>> lookup(SmbShareKey key) override;
    QCoro::Task<bool> store(SmbShareKey key, SmbCredentials credentials) override;

    QList<QPair<SmbShareKey, SmbCredentials>> entries;
    QList<SmbShareKey> lookups;
    bool refuseStores = false; // a keyring that is locked or missing
};

// Answers questions from a queue (no answer when it is empty) and records
// them.
class FakeCredentialPrompt : public CredentialPrompt
{
public:
    QCoro::Task<std::optional<CredentialReply>> ask(CredentialRequest request) override;

    QList<std::optional<CredentialReply>> replies;
    QList<CredentialRequest> requests;
};
