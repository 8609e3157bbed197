/*
 * Row states are held here as sets of item ids, and changed() goes out for a stored state when an
 * id really enters or leaves its set during a refresh or a setter call. The items themselves are
 * not kept: each pass calls m_items() and matches what it learns against the list shown at that
 * moment. Signals from the system bridge, the process manager and the file states feed the same
 * path as refresh(). Slow answers arrive through coroutines, which check that this object still
 * lives and, for mounts, that clear() has not run since the question was asked.
 */
#include "ItemRowStates.h"

#include "FileStates.h"

#include <core/system/SystemBridge.h>
#include <engine/ProcessManager.h>
#include <engine/VolumeManager.h>
#include <platform/Workspace.h>

#include <QPointer>

#include <algorithm>

// The process manager, system bridge and workspace may each be null; their states then simply stay
// unset. Nothing is read here, so the sets are empty until refresh() or a signal fills them.
ItemRowStates::ItemRowStates(Items items, ProcessManager *processes, SystemBridge *systemBridge, Workspace *workspace,
                             QObject *parent)
    : QObject(parent)
    , m_items(std::move(items))
    , m_processes(processes)
    , m_systemBridge(systemBridge)
    , m_workspace(workspace)
    , m_fileStates(new FileStates(this))
{
    // Several items can share one path, so the ids are gathered first and told in one signal.
    connect(m_fileStates, &FileStates::changed, this, [this](const QString &path) {
        const QList<QUuid> ids = idsWhere([&path](const LoginItem &item) { return item.path == path; });
        if (!ids.isEmpty())
            Q_EMIT changed(ids, FileMissing);
    });
    if (m_systemBridge)
        connect(m_systemBridge, &SystemBridge::systemItemPathsChanged, this, &ItemRowStates::refreshAlreadyIn);
    if (m_processes) {
        // Mounts and unmounts come as the volume monitor sees them; a burst
        // of them is read once.
        m_mountRefresh.setSingleShot(true);
        // Each further change restarts the timer: changes at 0, 30 and 60 ms lead to one refresh
        // at about 110 ms.
        m_mountRefresh.setInterval(50);
        connect(&m_mountRefresh, &QTimer::timeout, this, &ItemRowStates::refreshMounted);
        connect(m_processes, &ProcessManager::volumesChanged, &m_mountRefresh, qOverload<>(&QTimer::start));
        // The handler gets no ids, so all Unix executables shown are named, even those whose state
        // is the same; the rows then ask isRunningInApp().
        connect(m_processes, &ProcessManager::userStartedUnixExecRunningChanged, this, [this] {
            const QList<QUuid> ids =
                idsWhere([](const LoginItem &item) { return item.kind == LoginItemKind::UnixExecutable; });
            if (!ids.isEmpty())
                Q_EMIT changed(ids, Terminal);
        });
    }
}

QList<QUuid> ItemRowStates::idsWhere(const std::function<bool(const LoginItem &)> &test) const
{
    QList<QUuid> ids;
    const QList<LoginItem> items = m_items();
    for (const LoginItem &item : items) {
        if (test(item))
            ids.append(item.id);
    }
    return ids;
}

void ItemRowStates::tell(const QUuid &id, States which)
{
    Q_EMIT changed({id}, which);
}

// Emits nothing, so the caller has to redraw the rows itself. Desktop file IDs survive, being
// keyed by path and not by item.
void ItemRowStates::clear()
{
    m_running.clear();
    m_mounted.clear();
    // Mount questions still under way carry the old number, so askMounted() drops their answers:
    // one asked at 3 no longer matches 4.
    ++m_mountGeneration;
}

void ItemRowStates::forget(const QList<QUuid> &ids)
{
    for (const QUuid &id : ids) {
        m_running.remove(id);
        m_mounted.remove(id);
        m_alreadyIn.remove(id);
    }
}

// The flags may be combined. Terminal, FileMissing and Icon have nothing to ask again here and are
// ignored.
void ItemRowStates::refresh(States which)
{
    if (which & AlreadyIn)
        refreshAlreadyIn();
    if (which & Mounted)
        refreshMounted();
    if (which & Running)
        refreshRunning();
}

namespace {

// Puts `id` into `set` or takes it out; true when that changed the set.
bool setMember(QSet<QUuid> &set, const QUuid &id, bool member)
{
    // Already as wanted: the false keeps callers from signalling a change that did not happen.
    if (member == set.contains(id))
        return false;
    if (member)
        set.insert(id);
    else
        set.remove(id);
    return true;
}

} // namespace

void ItemRowStates::setRunning(const QUuid &id, bool running)
{
    if (setMember(m_running, id, running))
        tell(id, Running);
}

void ItemRowStates::setMounted(const QUuid &id, bool mounted)
{
    if (setMember(m_mounted, id, mounted))
        tell(id, Mounted);
}

void ItemRowStates::iconChanged(const QUuid &id)
{
    tell(id, Icon);
}

void ItemRowStates::terminalChanged(const QUuid &id)
{
    tell(id, Terminal);
}

// Works in two rounds: items whose identifier is known are settled at once, the others wait for
// findDesktopIds(), which calls this again when it has an answer.
void ItemRowStates::refreshRunning()
{
    if (!m_workspace)
        return;
    const QList<LoginItem> items = m_items();
    const bool anyApplication = std::any_of(items.cbegin(), items.cend(), [](const LoginItem &item) {
        return item.kind == LoginItemKind::Application;
    });
    if (!anyApplication)
        return;
    QSet<QString> running;
    const QList<RunningApplication> apps = m_workspace->runningApplications();
    for (const RunningApplication &app : apps) {
        if (!app.bundleIdentifier.isEmpty())
            running.insert(app.bundleIdentifier);
    }
    QStringList unknown;
    for (const LoginItem &item : items) {
        if (item.kind != LoginItemKind::Application)
            continue;
        QString identifier = item.bundleIdentifier;
        if (identifier.isEmpty()) {
            // An entry's desktop file ID takes a look at its path: a worker's.
            const auto known = m_desktopIds.constFind(item.path);
            // Absent means never looked up, while a stored empty string means looked up without
            // result. Keeping the two apart stops such a path from being sent to the worker again
            // and again.
            if (known == m_desktopIds.constEnd()) {
                unknown.append(item.path);
                continue;
            }
            identifier = *known;
        }
        // Without any identifier the state cannot be known; it stays as it is.
        if (identifier.isEmpty())
            continue;
        setRunning(item.id, running.contains(identifier));
    }
    // One look-up at a time: a worker still busy is not joined by another.
    if (!unknown.isEmpty() && m_desktopIdJob.isFinished())
        findDesktopIds(unknown);
}

// The paths are taken by value because the coroutine outlives the caller's list. The worker's
// lambda has its own copy and touches no member, so it can run on even if this object is
// destroyed.
QCoro::Task<> ItemRowStates::findDesktopIds(QStringList paths)
{
    m_desktopIdJob = FileWorkers::start<QHash<QString, QString>>(QString(), [paths] {
        QHash<QString, QString> ids;
        for (const QString &path : paths) {
            LoginItem item;
            item.kind = LoginItemKind::Application;
            item.path = path;
            ids.insert(path, ProcessManager::runningIdentifier(item));
        }
        return ids;
    });
    // Taken before the wait, since the object may be deleted during it; members may be used
    // afterwards only once this has been checked.
    const QPointer<ItemRowStates> self(this);
    const std::optional<QHash<QString, QString>> ids =
        co_await FileWorkers::await(m_desktopIdJob, FileWorkers::answerDeadline);
    // No answer in time: asked again at the next refresh once the worker is back.
    if (!self || !ids)
        co_return;
    // Stored before the call, so the second round finds these paths and does not ask for them
    // again.
    m_desktopIds.insert(*ids);
    refreshRunning();
}

void ItemRowStates::refreshMounted()
{
    if (!m_processes)
        return;
    const QList<LoginItem> items = m_items();
    // The questions run side by side and their answers may come in any order. Two refreshes
    // without a clear() between them carry the same number, so both sets of answers count.
    for (const LoginItem &item : items) {
        // By its share, as the run knows it: the name is the user's to change.
        if (item.kind == LoginItemKind::Volume)
            askMounted(item.id, VolumeManager::volumeName(item), m_mountGeneration);
    }
}

QCoro::Task<> ItemRowStates::askMounted(QUuid id, QString share, quint64 asked)
{
    const QPointer<ItemRowStates> self(this);
    const bool mounted = co_await m_processes->isVolumeMounted(share);
    // An answer about a set shown before is dropped.
    if (self && m_mountGeneration == asked)
        setMounted(id, mounted);
}

// Without a bridge the path list is empty, which takes the mark off the items shown. Paths are
// compared exactly as written.
void ItemRowStates::refreshAlreadyIn()
{
    const QStringList paths = m_systemBridge ? m_systemBridge->systemItemPaths() : QStringList();
    const QSet<QString> pathSet(paths.cbegin(), paths.cend());
    const QList<LoginItem> items = m_items();
    for (const LoginItem &item : items) {
        const bool in = !pathSet.isEmpty() && pathSet.contains(item.path);
        if (setMember(m_alreadyIn, item.id, in))
            tell(item.id, AlreadyIn);
    }
}

// Read from the process manager at each call; no copy is kept that could go stale.
bool ItemRowStates::isRunningInApp(const QUuid &id) const
{
    return m_processes && m_processes->userStartedUnixExecRunning().contains(id);
}

bool ItemRowStates::isMissingOnDisk(const LoginItem &item) const
{
    switch (item.kind) {
    case LoginItemKind::Application:
    case LoginItemKind::Folder:
    case LoginItemKind::Script:
        // An empty path counts as missing without asking the file states. For other paths a later
        // finding is announced through the connection made in the constructor.
        return item.path.isEmpty() || m_fileStates->type(item.path) == FileStatus::Type::Missing;
    default:
        return false;
    }
}
