/*
 * Strips passwords out of login items and moves those in share addresses into the keyring. A text
 * counts as holding a password when its stripped form differs from it, so detection and removal
 * cannot disagree. The plain functions work on copies and touch no store. The coroutine at the end
 * takes a snapshot of the store's items, awaits the secret store for one item after another, and
 * rewrites an item only once its password has been taken. The store and its items may change or
 * vanish during a wait, so both are looked up again after it.
 */
#include "VolumePasswords.h"

#include "Log.h"
#include "LoginsStore.h"

#include <platform/CredentialMask.h>
#include <platform/SmbAddress.h>
#include <platform/SmbCredentials.h>

#include <QPointer>
#include <QSet>

#include <algorithm>

namespace {

// A web link's address with a password in it, "https://ann:pw@host/";
// a web-link file's own path is left alone.
bool isLinkWithPassword(const LoginItem &item)
{
    return item.kind == LoginItemKind::Url && !item.path.startsWith(QLatin1Char('/'))
        && SmbAddress::withoutPassword(item.path) != item.path;
}

bool holdsVolumePassword(const LoginItem &item)
{
    return item.kind == LoginItemKind::Volume && SmbAddress::withoutPassword(item.path) != item.path;
}

} // namespace

bool holdsNameOrLinkPassword(const LoginItem &item)
{
    // A share's address with a password does not count here, only its name does; holdsPassword
    // asks holdsVolumePassword for the address.
    return isLinkWithPassword(item) || CredentialMask::withoutPasswords(item.name) != item.name;
}

LoginItem withoutNameOrLinkPassword(LoginItem item)
{
    if (isLinkWithPassword(item))
        item.path = SmbAddress::withoutPassword(item.path);
    item.name = CredentialMask::withoutPasswords(item.name);
    return item;
}

QList<LoginItem> withoutNameOrLinkPasswords(const QList<LoginItem> &items)
{
    if (std::none_of(items.cbegin(), items.cend(), holdsNameOrLinkPassword))
        return items;
    QList<LoginItem> result;
    result.reserve(items.size());
    for (const LoginItem &item : items)
        result.append(withoutNameOrLinkPassword(item));
    return result;
}

LoginSet withoutPasswords(LoginSet set)
{
    for (LoginItem &item : set.loginItems) {
        // This step leaves a share's address alone, so volumes need the second one below.
        item = withoutNameOrLinkPassword(std::move(item));
        if (item.kind == LoginItemKind::Volume)
            item.path = SmbAddress::withoutPassword(item.path);
    }
    return set;
}

bool holdsPassword(const QList<LoginSet> &sets)
{
    for (const LoginSet &set : sets) {
        for (const LoginItem &item : set.loginItems) {
            if (holdsVolumePassword(item) || holdsNameOrLinkPassword(item))
                return true;
        }
    }
    return false;
}

QCoro::Task<int> moveVolumePasswordsToKeyring(LoginsStore *store, std::shared_ptr<SecretStore> secrets,
                                              std::function<void(const QString &itemName)> notStored)
{
    QPointer<LoginsStore> guard(store);
    if (!guard || !secrets)
        co_return 0;
    struct Pending
    {
        QUuid setId;
        LoginItem item;
    };
    // Ids and items are copied out before the first wait, because the store's sets may change
    // while the coroutine is suspended.
    QList<Pending> pending;
    const QList<LoginSet> sets = guard->loginSets();
    for (const LoginSet &set : sets) {
        for (const LoginItem &item : set.loginItems) {
            if (item.kind == LoginItemKind::Volume && !SmbAddress::password(item.path).isEmpty())
                pending.append(Pending{set.id, item});
        }
    }
    // A keyring that refused once is asked again at the next start, not at
    // every edit; an item whose answer is awaited (a run begun by an
    // earlier edit) is not asked twice either.
    static QSet<QString> asked;
    int moved = 0;
    for (qsizetype i = 0; i < pending.size(); ++i) {
        const Pending entry = pending.at(i);
        const QString attempt = entry.item.id.toString() + entry.item.path;
        if (asked.contains(attempt))
            continue;
        // Marked before the wait, so that a second run started during it skips this item.
        asked.insert(attempt);
        const QString address = SmbAddress::fromItemPath(entry.item.path);
        const std::optional<SmbShareKey> key = SmbShareKey::fromAddress(address);
        const QUrl url(address);
        SmbCredentials credentials;
        credentials.user = key ? key->user : QString();
        credentials.password = SmbAddress::password(entry.item.path);
        const QString userPart = url.userName(QUrl::FullyDecoded);
        // A user part of "WORK;ann" gives the domain "WORK". Without a semicolon, or with one in
        // first place, the domain stays unset.
        if (const qsizetype separator = userPart.indexOf(QLatin1Char(';')); separator > 0)
            credentials.domain = userPart.left(separator);
        bool stored = false;
        // An address that gives no share key or no user name is never sent to the keyring; it is
        // reported below like a refusal.
        if (key && !credentials.user.isEmpty()) {
            QCoro::Task<bool> storing = secrets->store(*key, credentials);
            stored = co_await storing;
        }
        // The store may have been destroyed during the wait; the guard is null then, and only the
        // items rewritten so far are counted.
        if (!guard)
            co_return moved;
        if (!stored) {
            VLOG(Error, QStringLiteral("The password of volume %1 could not go into the keyring; it is kept in "
                                       "memory for this session only, and the next mount after quitting asks for it")
                            .arg(entry.item.name));
            // The callback is optional, and calling an empty std::function would throw.
            if (notStored)
                notStored(entry.item.name);
            continue;
        }
        // Only the item as it was read is rewritten: an edit made meanwhile wins.
        const std::optional<LoginItem> current = guard->item(entry.setId, entry.item.id);
        if (!current || current->path != entry.item.path)
            continue;
        // Starting from the current item, not the snapshot, keeps other edits made during the
        // wait, such as a new name.
        LoginItem rewritten = *current;
        rewritten.path = SmbAddress::withoutPassword(current->path);
        if (guard->takePasswordOut(entry.setId, rewritten))
            ++moved;
    }
    // Nothing to save: no file holds the password (a file of an earlier
    // version loses it at the next save, with the user told).
    if (moved > 0 && guard)
        VLOG(Info, QStringLiteral("Moved the passwords of %1 volume(s) into the keyring").arg(moved));
    co_return moved;
}
