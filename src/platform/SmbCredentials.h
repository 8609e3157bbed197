#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

// A user's way into an SMB share.
struct SmbCredentials
{
    QString user;
    QString domain;
    QString password;

    friend bool operator==(const SmbCredentials &, const SmbCredentials &) = default;
};

// What a password is remembered under: one share on one server.
struct SmbShareKey
{
    QString server; // host name or address, lower case
    int port = -1;  // -1: the default port
    QString share;  // percent-decoded
    QString user;   // empty: any user

    // The key of an smb URL ("smb://user@host:port/share/..."); nothing
    // without a host or a share.
    static std::optional<SmbShareKey> fromAddress(const QString &address);

    friend bool operator==(const SmbShareKey &, const SmbShareKey &) = default;
};

// The user's keyring. Lookups never unlock a locked keyring (that would
// prompt); a store goes to the default keyring.
class SecretStore
{
public:
    virtual ~SecretStore();
    virtual QCoro::Task<std::optional<SmbCredentials>> lookup(SmbShareKey key) = 0;
    virtual QCoro::Task<bool> store(SmbShareKey key, SmbCredentials credentials) = 0;
};

// Asks the user for a share's user and password. The question waits for the
// person: it has no time-out of its own (a mount's time-out bounds the
// server, and stands still while the user is asked).
struct CredentialRequest
{
    QString server;
    QString share;
    QString user;   // a suggestion
    QString domain; // a suggestion
    QString message; // the server's own text, when it gave one
    bool canRemember = true;
};

struct CredentialReply
{
    SmbCredentials credentials;
    bool remember = false; // "remember in the keyring"
};

class CredentialPrompt
{
public:
    virtual ~CredentialPrompt();
    virtual QCoro::Task<std::optional<CredentialReply>> ask(CredentialRequest request) = 0;
};
