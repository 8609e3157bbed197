#include "VolumePasswords.h"

#include "Log.h"
#include "LoginsStore.h"

#include <platform/SmbAddress.h>
#include <platform/SmbCredentials.h>

#include <QPointer>
#include <QSet>

LoginSet withoutVolumePasswords(LoginSet set)
{
    for (LoginItem &item : set.loginItems) {
        if (item.kind == LoginItemKind::Volume)
            item.path = SmbAddress::withoutPassword(item.path);
    }
    return set;
}

bool holdsVolumePassword(const QList<LoginSet> &sets)
{
    for (const LoginSet &set : sets) {
        for (const LoginItem &item : set.loginItems) {
            if (item.kind == LoginItemKind::Volume && !SmbAddress::password(item.path).isEmpty())
                return true;
        }
    }
    return false;
}

QCoro::Task<int> moveVolumePasswordsToKeyring(LoginsStore *store, std::shared_ptr<SecretStore> secrets)
{
    QPointer<LoginsStore> guard(store);
    if (!guard || !secrets)
        co_return 0;
    struct Pending
    {
        QUuid setId;
        LoginItem item;
    };
    QList<Pending> pending;
    const QList<LoginSet> sets = guard->loginSets();
    for (const LoginSet &set : sets) {
        for (const LoginItem &item : set.loginItems) {
            if (item.kind == LoginItemKind::Volume && !SmbAddress::password(item.path).isEmpty())
                pending.append(Pending{set.id, item});
        }
    }
    // A keyring that refused once is asked again at the next start, not at
    // every edit.
    static QSet<QString> refused;
    int moved = 0;
    for (qsizetype i = 0; i < pending.size(); ++i) {
        const Pending entry = pending.at(i);
        const QString attempt = entry.item.id.toString() + entry.item.path;
        if (refused.contains(attempt))
            continue;
        const QString address = SmbAddress::fromItemPath(entry.item.path);
        const std::optional<SmbShareKey> key = SmbShareKey::fromAddress(address);
        const QUrl url(address);
        SmbCredentials credentials;
        credentials.user = key ? key->user : QString();
        credentials.password = SmbAddress::password(entry.item.path);
        const QString userPart = url.userName(QUrl::FullyDecoded);
        if (const qsizetype separator = userPart.indexOf(QLatin1Char(';')); separator > 0)
            credentials.domain = userPart.left(separator);
        bool stored = false;
        if (key && !credentials.user.isEmpty()) {
            QCoro::Task<bool> storing = secrets->store(*key, credentials);
            stored = co_await storing;
        }
        if (!guard)
            co_return moved;
        if (!stored) {
            refused.insert(attempt);
            VLOG(Error, QStringLiteral("The password of volume %1 could not go into the keyring; "
                                       "its address keeps it for now")
                            .arg(entry.item.name));
            continue;
        }
        // Only the item as it was read is rewritten: an edit made meanwhile wins.
        const std::optional<LoginItem> current = guard->item(entry.setId, entry.item.id);
        if (!current || current->path != entry.item.path)
            continue;
        LoginItem rewritten = *current;
        rewritten.path = SmbAddress::withoutPassword(current->path);
        if (guard->updateItem(entry.setId, rewritten))
            ++moved;
    }
    if (moved > 0 && guard) {
        guard->save();
        VLOG(Info, QStringLiteral("Moved the passwords of %1 volume(s) into the keyring").arg(moved));
    }
    co_return moved;
}
