#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class Clock;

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

// Answers to a share's log-in question that an attempt gave before it ran
// out of time, kept in memory for the retries of that mount, never written:
// by server, share and the user the address names (one user's password is
// never given for another), each dropped from memory once `keptFor` is over
// (timed on `clock`), or at once when the server turns it down.
class SmbAnswerCache
{
public:
    // Long enough for a run's retries and its final check.
    static constexpr std::chrono::minutes keptFor{2};

    // `clock` is not owned and must outlive the cache; null: real time.
    explicit SmbAnswerCache(Clock *clock);
    ~SmbAnswerCache();
    SmbAnswerCache(const SmbAnswerCache &) = delete;
    SmbAnswerCache &operator=(const SmbAnswerCache &) = delete;

    // Keeps `answer` for `key` (replacing what was kept), for keptFor.
    void keep(const SmbShareKey &key, const SmbCredentials &answer);
    std::optional<SmbCredentials> find(const SmbShareKey &key) const;
    void drop(const SmbShareKey &key);
    qsizetype size() const { return m_kept.size(); }

private:
    static QString textOf(const SmbShareKey &key);

    struct Kept
    {
        SmbCredentials answer;
        int timer = 0;
    };
    std::unique_ptr<Clock> m_ownClock;
    QPointer<Clock> m_clock;
    QObject m_timers; // the context of the drops: none fires after the cache
    QHash<QString, Kept> m_kept;
};
