#include "GioVolumeMounter.h"

#include "GAsyncWait.h"
#include "Journal.h"
#include "SmbAddress.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <gio/gio.h>
#include <gio/gunixmounts.h>

#include <cerrno>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

template<typename T>
struct GObjectPtr
{
    T *object = nullptr;
    explicit GObjectPtr(T *owned) : object(owned) {}
    GObjectPtr(const GObjectPtr &) = delete;
    GObjectPtr &operator=(const GObjectPtr &) = delete;
    ~GObjectPtr()
    {
        if (object)
            g_object_unref(object);
    }
    T *get() const { return object; }
};

// One mount and its answers to the server's log-in questions.
struct MountSession
{
    GMountOperation *operation = nullptr; // owned
    SecretStore *secrets = nullptr;
    CredentialPrompt *prompt = nullptr;
    std::optional<SmbShareKey> key;
    SmbCredentials fromAddress;
    QDeadlineTimer deadline;
    // The time-out stands still while the user is asked: `pauseLimit` and
    // `resumeLimit` stop and start the mount's own timer (set by the mount
    // while it runs), `asking` tells the mounter's callers.
    std::function<void()> pauseLimit;
    std::function<void()> resumeLimit;
    std::shared_ptr<QHash<QString, VolumeMounter::AskingTime>> askingTimes;
    QString address;

    enum Source { Earlier, Keyring, Address, Guest, User, NoneLeft };
    int next = Earlier;
    bool answered = false;    // an answer went to the server
    bool refusedLogIn = false; // and it asked again: the answer was turned down
    bool pending = false;     // a question waits for its answer
    bool finished = false;    // the mount ended or was given up
    std::optional<CredentialReply> toRemember;
    // Shares whose question the user turned down, until when they are not
    // asked again (the retries of one mount follow each other closely).
    std::shared_ptr<QHash<QString, QDeadlineTimer>> declined;
    // The answer of an earlier attempt that ran out of time before the
    // server said yes or no, by share and user: the retry gives the same one
    // first, whether the keyring is slow by then or the user typed it.
    std::shared_ptr<SmbAnswerCache> earlier;
    std::optional<SmbCredentials> lastAnswer; // what this attempt last gave

    QString declineKey() const
    {
        return key ? QStringLiteral("%1:%2/%3").arg(key->server).arg(key->port).arg(key->share.toLower()) : QString();
    }

    ~MountSession()
    {
        if (operation)
            g_object_unref(operation);
    }

    void reply(const SmbCredentials &credentials, const QString &defaultDomain, bool guest)
    {
        pending = false;
        if (finished)
            return;
        answered = true;
        lastAnswer = guest ? std::nullopt : std::optional<SmbCredentials>(credentials);
        g_mount_operation_set_anonymous(operation, guest);
        if (!guest) {
            g_mount_operation_set_username(operation, credentials.user.toUtf8().constData());
            const QString domain = credentials.domain.isEmpty() ? defaultDomain : credentials.domain;
            g_mount_operation_set_domain(operation, domain.toUtf8().constData());
            g_mount_operation_set_password(operation, credentials.password.toUtf8().constData());
        }
        // Remembering is done here, under this program's own rules.
        g_mount_operation_set_password_save(operation, G_PASSWORD_SAVE_NEVER);
        g_mount_operation_reply(operation, G_MOUNT_OPERATION_HANDLED);
    }

    void abort()
    {
        if (!pending)
            return;
        pending = false;
        g_mount_operation_reply(operation, G_MOUNT_OPERATION_ABORTED);
    }
};

constexpr std::chrono::seconds kDeclinedFor{30};

QString fromUtf8(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

QCoro::Task<> answer(std::shared_ptr<MountSession> session, QString message, QString defaultUser,
                     QString defaultDomain, GAskPasswordFlags flags)
{
    if (session->answered) {
        session->refusedLogIn = true;
        if (session->key)
            session->earlier->drop(*session->key); // turned down: not given again
    }
    while (!session->finished) {
        const int source = session->next++;
        switch (source) {
        case MountSession::Earlier: {
            const std::optional<SmbCredentials> found =
                session->key ? session->earlier->find(*session->key) : std::nullopt;
            if (found) {
                session->reply(*found, defaultDomain, false);
                co_return;
            }
            break;
        }
        case MountSession::Keyring:
            if (session->key && session->secrets) {
                const std::optional<SmbCredentials> stored = co_await session->secrets->lookup(*session->key);
                if (stored) {
                    session->reply(*stored, defaultDomain, false);
                    co_return;
                }
            }
            break;
        case MountSession::Address:
            if (!session->fromAddress.password.isEmpty()) {
                session->reply(session->fromAddress, defaultDomain, false);
                co_return;
            }
            break;
        case MountSession::Guest:
            if ((flags & G_ASK_PASSWORD_ANONYMOUS_SUPPORTED) && session->fromAddress.user.isEmpty()) {
                session->reply({}, defaultDomain, true);
                co_return;
            }
            break;
        case MountSession::User: {
            if (!session->prompt || session->deadline.hasExpired())
                break;
            const auto declined = session->declined->constFind(session->declineKey());
            if (declined != session->declined->constEnd() && !declined->hasExpired())
                break;
            CredentialRequest request;
            request.server = session->key ? session->key->server : QString();
            request.share = session->key ? session->key->share : QString();
            request.user = session->fromAddress.user.isEmpty() ? defaultUser : session->fromAddress.user;
            request.domain = defaultDomain;
            request.message = message;
            request.canRemember = session->secrets != nullptr;
            // A person types at their own pace: the server's time-out
            // stands still meanwhile.
            if (session->pauseLimit)
                session->pauseLimit();
            const std::shared_ptr<QHash<QString, VolumeMounter::AskingTime>> times = session->askingTimes;
            const QString address = session->address;
            QElapsedTimer typing;
            typing.start();
            if (times)
                (*times)[address].asking = true;
            const std::optional<CredentialReply> reply = co_await session->prompt->ask(request);
            if (times) {
                VolumeMounter::AskingTime &time = (*times)[address];
                time.asking = false;
                time.spent += std::chrono::milliseconds(typing.elapsed());
            }
            if (session->resumeLimit)
                session->resumeLimit();
            // No answer: the user said no.
            if (!reply && !session->finished)
                session->declined->insert(session->declineKey(), QDeadlineTimer(kDeclinedFor));
            if (!reply || session->finished)
                break;
            session->toRemember = reply->remember ? reply : std::nullopt;
            session->next = MountSession::User; // a mistyped password gets another go
            session->reply(reply->credentials, defaultDomain, false);
            co_return;
        }
        default:
            session->abort();
            co_return;
        }
    }
    session->abort();
}

struct AskPasswordHandler
{
    std::weak_ptr<MountSession> session;

    static void onAsk(GMountOperation *operation, const char *message, const char *defaultUser,
                      const char *defaultDomain, GAskPasswordFlags flags, gpointer data)
    {
        const std::shared_ptr<MountSession> session = static_cast<AskPasswordHandler *>(data)->session.lock();
        if (!session)
            return;
        // GMountOperation's own handler runs after ours and answers
        // "unhandled" from an idle callback; GVfs would take that first
        // answer and try without credentials. The answer is ours alone, and
        // may take as long as the keyring or the user needs.
        g_signal_stop_emission_by_name(operation, "ask-password");
        session->pending = true;
        answer(session, fromUtf8(message), fromUtf8(defaultUser), fromUtf8(defaultDomain), flags);
    }
    static void destroy(gpointer data, GClosure *) { delete static_cast<AskPasswordHandler *>(data); }
};

// Nothing awaits this task, and it may end long after the mount and its
// mounter: it keeps its own copies and uses only the keyring, which the
// mounter's maker keeps for the life of the program.
QCoro::Task<> remember(SecretStore *secrets, SmbShareKey key, SmbCredentials credentials)
{
    key.user = credentials.user;
    // The answer goes into a variable first: GCC 12 resumes a freed frame
    // when a task nobody awaits ends after `if (co_await ...)` suspended.
    const bool stored = co_await secrets->store(key, credentials);
    if (stored)
        co_return;
    // The user asked for it to be remembered: a keyring that refused says so.
    Journal::writeLine(QStringLiteral("Volumes"), 3,
                       QStringLiteral("The password for the share %1 on %2 could not go into the keyring; "
                                      "it will be asked for again")
                           .arg(key.share, key.server));
}

GFile *fileFor(const QString &location)
{
    const QByteArray bytes = location.toUtf8();
    return location.startsWith(QLatin1Char('/')) ? g_file_new_for_path(bytes.constData())
                                                 : g_file_new_for_uri(bytes.constData());
}

// Cancels `cancellable` once `timeout` has passed, and tells by `fired`.
// Paused, the time left stands still until it resumes.
struct CancelTimer
{
    QTimer timer;
    bool fired = false;
    int paused = 0;
    std::chrono::milliseconds left{0};
    CancelTimer(GCancellable *cancellable, std::chrono::milliseconds timeout, std::function<void()> also = {})
    {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [this, cancellable, also] {
            fired = true;
            if (also)
                also();
            g_cancellable_cancel(cancellable);
        });
        timer.start(std::max(timeout, std::chrono::milliseconds::zero()));
    }
    void pause()
    {
        if (fired || paused++ > 0)
            return;
        left = std::max(timer.remainingTimeAsDuration(), std::chrono::milliseconds::zero());
        timer.stop();
    }
    void resume()
    {
        if (fired || paused == 0 || --paused > 0)
            return;
        timer.start(left);
    }
    std::chrono::milliseconds remaining() const
    {
        if (fired)
            return std::chrono::milliseconds::zero();
        return paused > 0 ? left : std::max(timer.remainingTimeAsDuration(), std::chrono::milliseconds::zero());
    }
};

// Resolves a host name off the GUI thread (Qt's look-up threads); awaited
// as a named object, so that it stays put until its answer comes.
struct HostLookup
{
    QString host;
    QHostInfo info;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        QHostInfo::lookupHost(host, QCoreApplication::instance(), [this, waiter](const QHostInfo &found) {
            info = found;
            waiter.resume();
        });
    }
    QHostInfo await_resume() const { return info; }
};

// GIO's volume monitor for the whole process. Its first creation asks every
// GVfs volume monitor over D-Bus and may take seconds, so it is made on a
// thread of its own, once, when something first lists the volumes; listings
// wait for it (boundedly). That thread is no QThread: a QThread's event
// dispatcher pushes a main context of its own, which nothing would run, and
// the monitor would deliver its signals there. Made with no thread-default
// context, it delivers them to the default one, which the GUI thread runs.
class MountWatch
{
public:
    static MountWatch &instance()
    {
        static MountWatch watch;
        return watch;
    }

    bool isReady() const { return m_ready; }

    // GIO's monitor is a singleton that lives while someone holds it. A
    // reference taken on one thread while another drops the last one is to
    // a monitor already disposed, which never tells of a mount again: once
    // this process has one, it holds one for good. Takes over `monitor`'s
    // reference, or drops it when one is held already.
    void hold(GVolumeMonitor *monitor)
    {
        if (!m_held)
            m_held = monitor;
        else if (monitor)
            g_object_unref(monitor);
    }
    GVolumeMonitor *held() const { return m_held; }

    void begin()
    {
        if (m_begun)
            return;
        m_begun = true;
        // Never joined: it ends on its own once the monitor is made, and a
        // process that quits first needs nothing of it.
        std::thread([] {
            GVolumeMonitor *monitor = g_volume_monitor_get();
            // Back on the GUI thread through the default main context, at
            // the priority of Qt's own events: a busy loop never gets idle.
            g_idle_add_full(
                G_PRIORITY_DEFAULT,
                [](gpointer made) {
                    instance().becomeReady(static_cast<GVolumeMonitor *>(made));
                    return gboolean(G_SOURCE_REMOVE);
                },
                monitor, nullptr);
        }).detach();
    }

    // `mountTable`: also called when the kernel's mount table changes.
    int addListener(std::function<void()> listener, bool mountTable)
    {
        const int id = ++m_lastListener;
        m_listeners.emplace(id, Listener{std::move(listener), mountTable});
        return id;
    }
    void removeListener(int id) { m_listeners.erase(id); }

    // Resumes once the monitor is ready or `bound` has passed.
    struct ReadyAwaiter
    {
        std::chrono::milliseconds bound;
        bool await_ready() const noexcept { return instance().m_ready; }
        void await_suspend(std::coroutine_handle<> waiter)
        {
            MountWatch &watch = instance();
            const quint64 id = ++watch.m_lastWaiter;
            watch.m_waiters.emplace(id, waiter);
            QTimer::singleShot(bound, QCoreApplication::instance(), [id] { instance().resumeWaiter(id); });
        }
        void await_resume() const noexcept {}
    };
    ReadyAwaiter ready(std::chrono::milliseconds bound)
    {
        begin();
        return ReadyAwaiter{bound};
    }

private:
    MountWatch() = default;

    static void onMountsChanged(gpointer, gpointer, gpointer) { notifyLater(false); }
    static void onUnixMountsChanged(gpointer, gpointer) { notifyLater(true); }
    static void notifyLater(bool mountTable)
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [mountTable] { instance().notify(mountTable); }, Qt::QueuedConnection);
    }

    void becomeReady(GVolumeMonitor *made)
    {
        // The one made on the thread may have been disposed meanwhile by a
        // last reference dropped elsewhere: the monitor that tells is the
        // live one, which this thread then holds.
        hold(made);
        GVolumeMonitor *live = g_volume_monitor_get();
        if (live != m_held) {
            Journal::writeLine(QStringLiteral("Volumes"), 3,
                               QStringLiteral("GIO's volume monitor was disposed while it started; listening to the "
                                              "one that replaced it"));
            if (m_held)
                g_object_unref(m_held);
            m_held = live;
        } else if (live) {
            g_object_unref(live);
        }
        if (m_held) {
            g_signal_connect(m_held, "mount-added", G_CALLBACK(&MountWatch::onMountsChanged), nullptr);
            g_signal_connect(m_held, "mount-removed", G_CALLBACK(&MountWatch::onMountsChanged), nullptr);
        }
        // Kernel (cifs) mounts: the mount table's own monitor.
        m_unixMounts = g_unix_mount_monitor_get();
        if (m_unixMounts)
            g_signal_connect(m_unixMounts, "mounts-changed", G_CALLBACK(&MountWatch::onUnixMountsChanged), nullptr);
        m_ready = true;
        std::map<quint64, std::coroutine_handle<>> waiters;
        waiters.swap(m_waiters);
        for (const auto &[id, waiter] : waiters)
            waiter.resume();
        // What was listed before may be out of date by now.
        notify(false);
    }

    void resumeWaiter(quint64 id)
    {
        const auto found = m_waiters.find(id);
        if (found == m_waiters.end())
            return;
        const std::coroutine_handle<> waiter = found->second;
        m_waiters.erase(found);
        waiter.resume();
    }

    void notify(bool mountTable)
    {
        // A listener may remove itself or others while it runs.
        std::vector<int> ids;
        for (const auto &[id, listener] : m_listeners)
            ids.push_back(id);
        for (int id : ids) {
            const auto found = m_listeners.find(id);
            if (found == m_listeners.end() || (mountTable && !found->second.mountTable))
                continue;
            const std::function<void()> listener = found->second.changed;
            listener();
        }
    }

    bool m_begun = false;
    bool m_ready = false;
    GVolumeMonitor *m_held = nullptr; // one reference, kept for the process's life
    GUnixMountMonitor *m_unixMounts = nullptr;
    struct Listener
    {
        std::function<void()> changed;
        bool mountTable = true;
    };
    std::map<int, Listener> m_listeners;
    int m_lastListener = 0;
    std::map<quint64, std::coroutine_handle<>> m_waiters;
    quint64 m_lastWaiter = 0;
};

constexpr std::chrono::seconds kMonitorBound{5};

} // namespace

GioVolumeMounter::GioVolumeMounter()
    : GioVolumeMounter(Options{})
{
}

GioVolumeMounter::GioVolumeMounter(Options options)
    : m_earlier(std::make_shared<SmbAnswerCache>(options.clock))
    , m_secrets(options.secrets)
    , m_options(std::move(options))
{
}

GioVolumeMounter::~GioVolumeMounter()
{
    setChangeHandler({});
}

void GioVolumeMounter::setChangeHandler(std::function<void()> changed)
{
    if (m_listener) {
        MountWatch::instance().removeListener(m_listener);
        m_listener = 0;
    }
    if (changed)
        m_listener = MountWatch::instance().addListener(std::move(changed), m_options.hearMountTable);
}

VolumeResult GioVolumeMounter::resultFromError(const GError *error, bool refusedLogIn)
{
    if (!error)
        return VolumeResult::done();
    const QString message = QString::fromUtf8(error->message);
    using Kind = VolumeResult::Kind;
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_ALREADY_MOUNTED:
            return VolumeResult::done();
        case G_IO_ERROR_NOT_FOUND:
            return VolumeResult::failed(Kind::NoSuchShare, message);
        case G_IO_ERROR_PERMISSION_DENIED:
        case G_IO_ERROR_FAILED_HANDLED:
            return VolumeResult::failed(Kind::AccessDenied, message);
        case G_IO_ERROR_HOST_NOT_FOUND:
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_NETWORK_UNREACHABLE:
        case G_IO_ERROR_CONNECTION_REFUSED:
        case G_IO_ERROR_NOT_CONNECTED:
        case G_IO_ERROR_TIMED_OUT:
            return VolumeResult::failed(Kind::ServerUnreachable, message);
        case G_IO_ERROR_CANCELLED:
            return VolumeResult::failed(Kind::TimedOut, message);
        default:
            break;
        }
    }
    // GVfs reports the SMB client's failures as G_IO_ERROR_FAILED with the
    // text of its errno at the end ("Failed to mount Windows share: No such
    // file or directory").
    const auto endsWith = [&message](int number) {
        return message.endsWith(QString::fromUtf8(g_strerror(number)));
    };
    if (endsWith(ENOENT) || endsWith(ENODEV))
        return VolumeResult::failed(Kind::NoSuchShare, message);
    if (endsWith(ECONNREFUSED) || endsWith(EHOSTUNREACH) || endsWith(ENETUNREACH) || endsWith(EHOSTDOWN)
        || endsWith(ETIMEDOUT) || endsWith(ECONNRESET))
        return VolumeResult::failed(Kind::ServerUnreachable, message);
    if (endsWith(EACCES) || endsWith(EPERM))
        return VolumeResult::failed(Kind::AccessDenied, message);
    return VolumeResult::failed(refusedLogIn ? Kind::AccessDenied : Kind::Failed, message);
}

QCoro::Task<VolumeResult> GioVolumeMounter::mount(QString address, std::chrono::milliseconds timeout)
{
    QUrl url(address);
    auto session = std::make_shared<MountSession>();
    session->operation = g_mount_operation_new();
    session->secrets = m_secrets;
    session->prompt = m_options.prompt;
    session->key = SmbShareKey::fromAddress(address);
    session->deadline = QDeadlineTimer(timeout);
    session->declined = m_declined;
    session->earlier = m_earlier;
    session->fromAddress.user = session->key ? session->key->user : QString();
    session->fromAddress.password = url.password(QUrl::FullyDecoded);
    const QString userPart = url.userName(QUrl::FullyDecoded);
    if (const qsizetype separator = userPart.indexOf(QLatin1Char(';')); separator > 0)
        session->fromAddress.domain = userPart.left(separator);
    // GIO is given the address without its password; the password goes only
    // to the mount operation.
    url.setPassword(QString());

    const gulong asking = g_signal_connect_data(session->operation, "ask-password", G_CALLBACK(&AskPasswordHandler::onAsk),
                                                new AskPasswordHandler{session}, &AskPasswordHandler::destroy, GConnectFlags(0));

    GObjectPtr<GFile> file(g_file_new_for_uri(url.toString(QUrl::FullyEncoded).toUtf8().constData()));
    GObjectPtr<GCancellable> cancellable(g_cancellable_new());
    std::weak_ptr<MountSession> weak = session;
    CancelTimer limit(cancellable.get(), timeout, [weak] {
        if (const auto s = weak.lock()) {
            s->abort();
            s->finished = true;
        }
    });
    session->pauseLimit = [&limit, weak] {
        limit.pause();
        if (const auto s = weak.lock())
            s->deadline = QDeadlineTimer::Forever;
    };
    session->resumeLimit = [&limit, weak] {
        limit.resume();
        if (const auto s = weak.lock(); s && !limit.paused)
            s->deadline = QDeadlineTimer(limit.remaining());
    };
    session->askingTimes = m_askingTimes;
    session->address = address;
    m_askingTimes->insert(address, AskingTime{});
    GAsyncWait wait;
    g_file_mount_enclosing_volume(file.get(), G_MOUNT_MOUNT_NONE, session->operation, cancellable.get(),
                                  wait.callback(), wait.data());
    GAsyncResult *result = co_await wait.result();
    GError *error = nullptr;
    g_file_mount_enclosing_volume_finish(file.get(), result, &error);
    session->finished = true;
    // The limit goes with this frame; a question still open must not reach it.
    session->pauseLimit = {};
    session->resumeLimit = {};
    session->abort();
    g_signal_handler_disconnect(session->operation, asking);
    if (const auto found = m_askingTimes->constFind(address); found != m_askingTimes->constEnd() && !found->asking)
        m_askingTimes->erase(found);

    VolumeResult outcome = resultFromError(error, session->refusedLogIn);
    if (error && limit.fired)
        outcome = VolumeResult::failed(VolumeResult::Kind::TimedOut, QString::fromUtf8(error->message));
    if (error)
        g_error_free(error);
    // The SMB client says no more than "Invalid argument" for a server name
    // that does not resolve.
    if (outcome.kind == VolumeResult::Kind::Failed && !url.host().isEmpty()) {
        HostLookup lookup{url.host(), QHostInfo()};
        const QHostInfo host = co_await lookup;
        if (host.error() == QHostInfo::HostNotFound)
            outcome.kind = VolumeResult::Kind::ServerUnreachable;
    }
    if (outcome.succeeded() && session->toRemember && session->key && m_secrets)
        remember(m_secrets, *session->key, session->toRemember->credentials);
    // Out of time or of reach with an answer the server never turned down:
    // kept for the retries (in memory only); any other end drops it.
    if (session->key) {
        const bool unanswered =
            outcome.kind == VolumeResult::Kind::TimedOut || outcome.kind == VolumeResult::Kind::ServerUnreachable;
        if (unanswered && session->lastAnswer && !session->refusedLogIn)
            m_earlier->keep(*session->key, *session->lastAnswer);
        else
            m_earlier->drop(*session->key);
    }
    co_return outcome;
}

VolumeMounter::AskingTime GioVolumeMounter::askingTime(const QString &address) const
{
    return m_askingTimes->value(address);
}

QCoro::Task<VolumeResult> GioVolumeMounter::unmount(MountedVolume volume)
{
    GObjectPtr<GFile> file(fileFor(volume.location));
    GObjectPtr<GCancellable> cancellable(g_cancellable_new());
    CancelTimer limit(cancellable.get(), m_options.unmountTimeout);

    GAsyncWait find;
    g_file_find_enclosing_mount_async(file.get(), G_PRIORITY_DEFAULT, cancellable.get(), find.callback(), find.data());
    GError *error = nullptr;
    GAsyncResult *found = co_await find.result();
    GMount *mount = g_file_find_enclosing_mount_finish(file.get(), found, &error);
    if (!mount) {
        VolumeResult outcome = resultFromError(error, false);
        g_error_free(error);
        co_return outcome.succeeded() ? VolumeResult::failed(VolumeResult::Kind::Failed, {}) : outcome;
    }
    GObjectPtr<GMount> owned(mount);
    GObjectPtr<GMountOperation> operation(g_mount_operation_new());
    GAsyncWait wait;
    g_mount_unmount_with_operation(mount, G_MOUNT_UNMOUNT_NONE, operation.get(), cancellable.get(), wait.callback(),
                                   wait.data());
    GAsyncResult *result = co_await wait.result();
    g_mount_unmount_with_operation_finish(mount, result, &error);
    VolumeResult outcome = resultFromError(error, false);
    if (error && limit.fired)
        outcome.kind = VolumeResult::Kind::TimedOut;
    if (error)
        g_error_free(error);
    co_return outcome;
}

QCoro::Task<VolumeListing> GioVolumeMounter::listVolumes()
{
    if (!m_options.useVolumeMonitor)
        co_return mountedVolumes();
    co_await MountWatch::instance().ready(kMonitorBound);
    if (MountWatch::instance().isReady())
        co_return mountedVolumes();
    VolumeListing listing = listMountTable();
    const QString late = QStringLiteral("GIO's volume monitor did not start within %1 s").arg(kMonitorBound.count());
    listing.error = listing.error.isEmpty() ? late : listing.error + QStringLiteral("; ") + late;
    co_return listing;
}

VolumeListing GioVolumeMounter::mountedVolumes()
{
    VolumeListing listing = listMountTable();
    if (m_options.useVolumeMonitor) {
        // Wanted at once: a monitor not made yet is waited for on this thread.
        MountWatch::instance().begin();
        listing.volumes = volumesFromRootUris(volumeMonitorRootUris()) + listing.volumes;
    }
    return listing;
}

VolumeListing GioVolumeMounter::listMountTable() const
{
    VolumeListing listing;
    if (!QFileInfo(m_options.mountInfoPath).isReadable())
        listing.error = QStringLiteral("cannot read ") + m_options.mountInfoPath;
    else
        listing.volumes += volumesFromMountTable(MountTable::read(m_options.mountInfoPath));
    return listing;
}

QList<MountedVolume> GioVolumeMounter::volumesFromRootUris(const QStringList &rootUris)
{
    QList<MountedVolume> volumes;
    for (const QString &uri : rootUris) {
        const QUrl url(uri);
        if (url.scheme() != QLatin1String("smb"))
            continue;
        const QString share = SmbAddress::shareName(uri);
        if (!share.isEmpty())
            volumes.append(MountedVolume{share, uri});
    }
    return volumes;
}

QList<MountedVolume> GioVolumeMounter::volumesFromMountTable(const QList<MountEntry> &entries)
{
    QList<MountedVolume> volumes;
    for (const MountEntry &entry : entries) {
        if (!entry.isSmb())
            continue;
        const QString share = SmbAddress::shareName(MountTable::networkAddress(entry));
        if (!share.isEmpty())
            volumes.append(MountedVolume{share, entry.mountPoint});
    }
    return volumes;
}

QStringList GioVolumeMounter::volumeMonitorRootUris()
{
    QStringList uris;
    MountWatch &watch = MountWatch::instance();
    if (!watch.held())
        watch.hold(g_volume_monitor_get()); // never let go again: see MountWatch::hold
    GVolumeMonitor *monitor = watch.held();
    if (!monitor)
        return uris;
    GList *mounts = g_volume_monitor_get_mounts(monitor);
    for (GList *node = mounts; node; node = node->next) {
        GFile *root = g_mount_get_root(G_MOUNT(node->data));
        if (!root)
            continue;
        if (char *uri = g_file_get_uri(root)) {
            uris << QString::fromUtf8(uri);
            g_free(uri);
        }
        g_object_unref(root);
    }
    g_list_free_full(mounts, g_object_unref);
    return uris;
}
