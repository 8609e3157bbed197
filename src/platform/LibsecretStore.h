#pragma once

#include "SmbCredentials.h"

// The Secret Service keyring through libsecret. Lookups read Velmora's own
// entries ("fr.dovrekin.velmora.SmbPassword": server, port, share, user,
// domain) and then the entries GVfs keeps for SMB servers
// ("org.gnome.keyring.NetworkPassword" with protocol "smb"). Stores write
// Velmora's own schema to the default keyring. Every call is bounded: a
// keyring that does not answer counts as empty. A store may have to wait
// for the user to unlock the keyring, and a mount waits on lookups only, so
// stores get a bound of their own, long enough for that.
class LibsecretStore : public SecretStore
{
public:
    explicit LibsecretStore(std::chrono::milliseconds bound = std::chrono::milliseconds(3000),
                            std::chrono::milliseconds storeBound = std::chrono::minutes(2));

    QCoro::Task<std::optional<SmbCredentials>> lookup(SmbShareKey key) override;
    QCoro::Task<bool> store(SmbShareKey key, SmbCredentials credentials) override;

private:
    std::chrono::milliseconds m_bound;
    std::chrono::milliseconds m_storeBound;
};
