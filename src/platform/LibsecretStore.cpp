/*
 * Finds and saves SMB share credentials in the Secret Service keyring, calling libsecret through
 * function pointers that are resolved on first use. A lookup connects to the service, searches
 * under Velmora's own schema and, if nothing fits there, among the "smb" entries; the keyring
 * narrows by server, and pick() checks port, user and share. A store writes one item whose
 * attributes pick() can read back. Both are coroutines around GLib's asynchronous calls, and each
 * arms a timer on one GCancellable, so a silent keyring ends as an empty result or false.
 */
#include "LibsecretStore.h"

#include "GAsyncWait.h"

#include <QTimer>

#include <libsecret/secret.h>

#include <dlfcn.h>
#include <memory>

namespace {

// libsecret is opened when the keyring is first used, not at every start:
// the Login window does not wait for it. Without it, there is no keyring.
struct Libsecret
{
    decltype(&secret_service_get) serviceGet = nullptr;
    decltype(&secret_service_get_finish) serviceGetFinish = nullptr;
    decltype(&secret_service_search) serviceSearch = nullptr;
    decltype(&secret_service_search_finish) serviceSearchFinish = nullptr;
    decltype(&secret_item_get_secret) itemGetSecret = nullptr;
    decltype(&secret_item_get_attributes) itemGetAttributes = nullptr;
    decltype(&secret_value_get) valueGet = nullptr;
    decltype(&secret_value_unref) valueUnref = nullptr;
    decltype(&secret_password_storev) passwordStore = nullptr;
    decltype(&secret_password_store_finish) passwordStoreFinish = nullptr;
    bool ok = false;

    // F is deduced from the member, whose type comes from libsecret's header, so the cast gives
    // the pointer the declared signature. A missing symbol leaves it null and returns false.
    template<typename F>
    static bool resolve(void *handle, F &function, const char *name)
    {
        function = reinterpret_cast<F>(::dlsym(handle, name));
        return function != nullptr;
    }

    Libsecret()
    {
        // Never unloaded: GLib types it registers stay.
        void *handle = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // dlerror() clears its message when read, so it is called once and the result kept; it
            // may be null.
            const char *why = ::dlerror();
            qWarning("Cannot load libsecret: %s", why ? why : "unknown error");
            return;
        }
        // The chain stops at the first missing symbol, which leaves the later pointers null. So no
        // pointer may be called unless ok is true; lookup() and store() check this before anything
        // else.
        ok = resolve(handle, serviceGet, "secret_service_get")
            && resolve(handle, serviceGetFinish, "secret_service_get_finish")
            && resolve(handle, serviceSearch, "secret_service_search")
            && resolve(handle, serviceSearchFinish, "secret_service_search_finish")
            && resolve(handle, itemGetSecret, "secret_item_get_secret")
            && resolve(handle, itemGetAttributes, "secret_item_get_attributes")
            && resolve(handle, valueGet, "secret_value_get") && resolve(handle, valueUnref, "secret_value_unref")
            && resolve(handle, passwordStore, "secret_password_storev")
            && resolve(handle, passwordStoreFinish, "secret_password_store_finish");
        if (!ok)
            qWarning("libsecret lacks a function Velmora needs");
    }
};

const Libsecret &libsecret()
{
    // Loaded on the first call, and once even if threads race. A failed load is kept as well: ok
    // stays false until the process ends, with no second attempt.
    static const Libsecret library;
    return library;
}

const SecretSchema *ownSchema()
{
    // Saved items are found again by this schema name and these attribute names, so changing one
    // cuts off the passwords already stored. The entry with the null name ends the list.
    static const SecretSchema schema = {
        "fr.dovrekin.velmora.SmbPassword",
        SECRET_SCHEMA_NONE,
        {
            {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
            {"share", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"domain", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

struct Unref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Cancellable = std::unique_ptr<GCancellable, Unref>;

// Cancels `cancellable` once `bound` has passed.
std::unique_ptr<QTimer> boundBy(GCancellable *cancellable, std::chrono::milliseconds bound)
{
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    // The timer holds a reference of its own and drops it when destroyed, so the time-out handler
    // can't meet a freed cancellable, whichever of the two its owner releases first.
    g_object_ref(cancellable);
    // Cancelling makes the pending GLib call complete with an error. Its callback still runs,
    // which is what wakes the waiting coroutine.
    QObject::connect(timer.get(), &QTimer::timeout, [cancellable] { g_cancellable_cancel(cancellable); });
    QObject::connect(timer.get(), &QObject::destroyed, [cancellable] { g_object_unref(cancellable); });
    timer->start(bound);
    return timer;
}

QString attribute(GHashTable *attributes, const char *name)
{
    const auto *value = static_cast<const char *>(g_hash_table_lookup(attributes, name));
    return value ? QString::fromUtf8(value) : QString();
}

GHashTable *newAttributes()
{
    // The table frees keys and values with g_free, so both must be heap copies made by GLib; put()
    // sees to that.
    return g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
}

void put(GHashTable *attributes, const char *name, const QString &value)
{
    // toUtf8() yields a temporary that dies with this statement, hence the copy.
    g_hash_table_insert(attributes, g_strdup(name), g_strdup(value.toUtf8().constData()));
}

// The first unlocked item that fits the key; items are searched by the
// attributes every entry carries and the rest is checked here, as GVfs
// leaves out the attributes it has no value for.
std::optional<SmbCredentials> pick(GList *items, const SmbShareKey &key, bool ownEntries)
{
    const Libsecret &secrets = libsecret();
    for (GList *node = items; node; node = node->next) {
        // Found by a search: each is a SecretItem.
        auto *item = static_cast<SecretItem *>(node->data);
        // This is a reference of our own, released below whether or not the item fits.
        SecretValue *secret = secrets.itemGetSecret(item);
        if (!secret)
            continue; // locked
        GHashTable *attributes = secrets.itemGetAttributes(item);
        SmbCredentials credentials;
        credentials.user = attribute(attributes, "user");
        credentials.domain = attribute(attributes, "domain");
        const QString port = attribute(attributes, "port");
        // Velmora's entries name the share in "share", the others in "object".
        const QString share = ownEntries ? attribute(attributes, "share") : attribute(attributes, "object");
        g_hash_table_unref(attributes);
        // A missing port and "0" both mean that no port was given, which a key expresses as -1.
        // store() writes "0" for a key with port -1, and it is read back here as -1; "8445"
        // becomes 8445.
        const int storedPort = port.isEmpty() || port == QLatin1String("0") ? -1 : port.toInt();
        // The port must match exactly and the entry must name a user. A key without a user takes
        // any user, and an entry without a share serves every share of the server. "Media" fits
        // "media".
        const bool fits = storedPort == key.port && !credentials.user.isEmpty()
            && (key.user.isEmpty() || key.user == credentials.user)
            && (share.isEmpty() || share.compare(key.share, Qt::CaseInsensitive) == 0);
        if (fits) {
            gsize length = 0;
            // The bytes are taken with their length and copied into the QString before the secret
            // that owns them is released.
            const gchar *bytes = secrets.valueGet(secret, &length);
            credentials.password = QString::fromUtf8(bytes, qsizetype(length));
        }
        secrets.valueUnref(secret);
        if (fits)
            return credentials;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<SmbCredentials>> search(SecretService *service, SmbShareKey key, bool ownEntries,
                                                  GCancellable *cancellable)
{
    GHashTable *attributes = newAttributes();
    put(attributes, "server", key.server);
    // Shares compare without case, so they are matched here, not by the keyring.
    if (!ownEntries)
        put(attributes, "protocol", QStringLiteral("smb"));
    GAsyncWait wait;
    // All matches are requested, since pick() may reject the first ones. Secrets are loaded along
    // with the items, but unlocking is not requested: a locked item comes back without its secret
    // and is skipped, so a search doesn't prompt the user.
    libsecret().serviceSearch(service, ownEntries ? ownSchema() : nullptr, attributes,
                              SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), cancellable,
                              wait.callback(), wait.data());
    GAsyncResult *result = co_await wait.result();
    g_hash_table_unref(attributes);
    // A failed or cancelled search gives a null list, which pick() treats as no match.
    GList *items = libsecret().serviceSearchFinish(service, result, nullptr);
    std::optional<SmbCredentials> found = pick(items, key, ownEntries);
    g_list_free_full(items, g_object_unref);
    co_return found;
}

} // namespace

LibsecretStore::LibsecretStore(std::chrono::milliseconds bound, std::chrono::milliseconds storeBound)
    : m_bound(bound)
    , m_storeBound(storeBound)
{
}

QCoro::Task<std::optional<SmbCredentials>> LibsecretStore::lookup(SmbShareKey key)
{
    if (!libsecret().ok)
        co_return std::nullopt;
    Cancellable cancellable(g_cancellable_new());
    // One bound covers the connection and both searches together. If it expires in the first
    // search, the second starts with a cancelled cancellable and ends empty too.
    const std::unique_ptr<QTimer> timer = boundBy(cancellable.get(), m_bound);
    GAsyncWait wait;
    libsecret().serviceGet(SECRET_SERVICE_NONE, cancellable.get(), wait.callback(), wait.data());
    GAsyncResult *result = co_await wait.result();
    SecretService *service = libsecret().serviceGetFinish(result, nullptr);
    if (!service)
        co_return std::nullopt; // no keyring in this session
    std::optional<SmbCredentials> found = co_await search(service, key, true, cancellable.get());
    if (!found)
        found = co_await search(service, key, false, cancellable.get());
    g_object_unref(service);
    co_return found;
}

QCoro::Task<bool> LibsecretStore::store(SmbShareKey key, SmbCredentials credentials)
{
    if (!libsecret().ok)
        co_return false;
    Cancellable cancellable(g_cancellable_new());
    const std::unique_ptr<QTimer> timer = boundBy(cancellable.get(), m_storeBound);
    const QByteArray label = QStringLiteral("Velmora: %1 on %2").arg(key.share, key.server).toUtf8();
    // Label and password are locals of the coroutine, so the pointers handed to libsecret stay
    // valid while it waits.
    const QByteArray password = credentials.password.toUtf8();
    GHashTable *attributes = newAttributes();
    put(attributes, "server", key.server);
    put(attributes, "share", key.share);
    put(attributes, "user", credentials.user);
    put(attributes, "domain", credentials.domain);
    // The schema declares the port an integer, so a negative one is written as 0, which pick()
    // turns back into -1.
    put(attributes, "port", QString::number(key.port < 0 ? 0 : key.port));
    GAsyncWait wait;
    // libsecret updates an item whose attributes all match, so saving a new password for the same
    // server, share, user, domain and port replaces the old one.
    libsecret().passwordStore(ownSchema(), attributes, SECRET_COLLECTION_DEFAULT, label.constData(),
                              password.constData(), cancellable.get(), wait.callback(), wait.data());
    GAsyncResult *result = co_await wait.result();
    g_hash_table_unref(attributes);
    // False covers an error, a refused unlock and an expired bound alike.
    const bool stored = libsecret().passwordStoreFinish(result, nullptr);
    co_return stored;
}
