#include "UninstallManager.h"

#include <core/AppInfo.h>
#include <platform/FileWorkers.h>
#include <platform/Trash.h>
#include <core/Log.h>
#include <platform/LoginItemService.h>
#include <core/LoginsStore.h>
#include "OwnedPath.h"
#include <platform/UserDefaults.h>
#include <platform/XdgPaths.h>

#include <core/SetsFiles.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QCoroFuture>

UninstallManager::UninstallManager(LoginItemService *service, Trash *trash, const InstallLayout &layout,
                                   UserDefaults *defaults)
    : m_service(service)
    , m_trash(trash)
    , m_layout(layout)
    , m_defaults(defaults)
{
}

UninstallManager::~UninstallManager() = default;

QList<UninstallTarget> UninstallManager::targets() const
{
    QList<UninstallTarget> list;
    // The program: the whole prefix when it holds nothing else, otherwise
    // only our files in it (a prefix such as ~/.local is shared).
    if (m_layout.isDedicated()) {
        list.append({m_layout.prefix(), true});
    } else {
        const QStringList owned = m_layout.ownedPaths();
        for (const QString &path : owned)
            list.append({path, true});
    }
    const QString identifier = AppInfo::bundleIdentifier();
    const QString name = AppInfo::appName();
    // A path made from a fallback name would not be ours.
    const bool identifierKnown = identifier != AppInfo::fallbackBundleIdentifier() && !identifier.isEmpty();
    const bool nameKnown = name != AppInfo::fallbackAppName() && !name.isEmpty();
    if (identifierKnown)
        list.append({XdgPaths::autostartDir() + QLatin1Char('/') + identifier + QStringLiteral(".desktop"), false});
    list.append({m_defaults->filePath(), false});
    // The sets go to the trash with the settings, so an uninstall can be undone,
    // and so do the sets kept after a failed save and the backups of sets.
    const QString setsFile = LoginsStore::setsFilePath(m_defaults->filePath());
    list.append({setsFile, false});
    list.append({SetsFiles::recoveryPath(setsFile), false});
    const QStringList backups = SetsFiles::backups(setsFile);
    for (const QString &backup : backups)
        list.append({backup, false});
    if (nameKnown)
        list.append({XdgPaths::stateHome() + QLatin1Char('/') + name, false});
    if (identifierKnown)
        list.append({XdgPaths::cacheHome() + QLatin1Char('/') + identifier, false});
    if (nameKnown)
        list.append({XdgPaths::dataHome() + QLatin1Char('/') + name, false});
    return list;
}

void UninstallManager::recordFailure(UninstallResult &result, const QString &error)
{
    result.success = false;
    if (!result.error)
        result.error = error;
    result.failures << error;
}

void UninstallManager::trash(Trash *trash, const UninstallTarget &target, UninstallResult &result)
{
    const OwnedPath owned = OwnedPath::check(target.path);
    if (owned.state == OwnedPath::State::Missing)
        return; // a missing item is no failure
    const QString name = QFileInfo(target.path).fileName();
    if (owned.state == OwnedPath::State::Refused) {
        VLOG(Error, QStringLiteral("Not trashing ") + name + QStringLiteral(": ") + owned.reason);
        recordFailure(result, owned.reason);
        return;
    }
    QString error;
    if (!trash->moveToTrash(owned.path, &error)) {
        VLOG(Error, QStringLiteral("Error trashing ") + name + QStringLiteral(": ") + error);
        recordFailure(result, QStringLiteral("%1: %2").arg(owned.path, error));
    }
}

QCoro::Task<UninstallResult> UninstallManager::uninstall()
{
    UninstallResult result;

    m_service->unregisterItem(); // "not registered" is no failure
    const LoginItemStatus left = m_service->status();
    if (left == LoginItemStatus::Enabled || left == LoginItemStatus::RequiresApproval) {
        const QString error = QStringLiteral("The login item of Brisvane could not be removed");
        VLOG(Error, error);
        recordFailure(result, error);
    }
    m_service->unregisterMainApp();

    // A package of the system (or a read-only mount) is left to its owner,
    // and the uninstall says so instead of claiming success.
    if (!m_layout.isUserWritable()) {
        const QString error = QStringLiteral("%1 is installed in %2, which only the system's package manager or "
                                             "its owner may change")
                                  .arg(AppInfo::appName(), m_layout.prefix());
        VLOG(Error, QStringLiteral("Error trashing ") + QFileInfo(m_layout.prefix()).fileName()
                 + QStringLiteral(": ") + error);
        recordFailure(result, error);
    }

    QList<UninstallTarget> list = targets();
    if (!m_layout.isUserWritable())
        list.erase(std::remove_if(list.begin(), list.end(), [](const UninstallTarget &t) { return t.required; }),
                   list.end());
    // Trashing may copy across file systems: off the GUI thread, on the
    // workers that a quit never waits for. No deadline: the result says what
    // was trashed. The task is held in a variable, not awaited as a
    // temporary, which GCC 12's coroutines destroy twice.
    Trash *trashCan = m_trash;
    const auto job = FileWorkers::start<UninstallResult>(m_layout.prefix(), [trashCan, list, before = result] {
        UninstallResult partial = before;
        for (const UninstallTarget &target : list)
            trash(trashCan, target, partial);
        return partial;
    });
    QCoro::Task<std::optional<UninstallResult>> trashing = FileWorkers::await(job, std::chrono::milliseconds(-1));
    const std::optional<UninstallResult> trashed = co_await trashing;
    result = trashed.value_or(result);

    // Every setting goes, also those still held in memory; nothing may write
    // the file back afterwards.
    const QStringList keys = m_defaults->keys();
    for (const QString &key : keys)
        m_defaults->remove(key);
    m_defaults->sync();
    const QString settingsFile = m_defaults->filePath();
    if (QFileInfo::exists(settingsFile))
        QFile::remove(settingsFile);
    QFile::remove(UserDefaults::lockFilePath(settingsFile));
    // The sets live in a file of their own beside it.
    const QString setsFile = LoginsStore::setsFilePath(settingsFile);
    QFile::remove(setsFile);
    QFile::remove(setsFile + QStringLiteral(".lock"));
    QDir().rmdir(QFileInfo(settingsFile).absolutePath()); // only when empty

    co_return result;
}
