#pragma once

#include <platform/InstallLayout.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>

class LoginItemService;
class Trash;
class UserDefaults;

// What an uninstall achieved. `success` is false as soon as anything that
// exists could not be removed; `error` is the first failure, `failures` all.
struct UninstallResult
{
    bool success = true;
    std::optional<QString> error;
    QStringList failures;
};

// One thing the uninstall removes.
struct UninstallTarget
{
    QString path;
    bool required = false; // the program itself
};

// Removes Velmora from this user's account: Brisvane's login item, the
// program's own files when the user owns its install, the earlier edition's
// autostart entry, the settings file, the log folder, the cache and the data
// folder (to the trash), and then every setting. It leaves the process
// running; the caller quits.
class UninstallManager
{
public:
    // Nothing is owned; everything must outlive the manager.
    UninstallManager(LoginItemService *service, Trash *trash, const InstallLayout &layout, UserDefaults *defaults);
    ~UninstallManager();
    UninstallManager(const UninstallManager &) = delete;
    UninstallManager &operator=(const UninstallManager &) = delete;

    QCoro::Task<UninstallResult> uninstall();

    // What would be moved to the trash, in order (existing or not).
    QList<UninstallTarget> targets() const;

private:
    static void trash(Trash *trash, const UninstallTarget &target, UninstallResult &result);
    static void recordFailure(UninstallResult &result, const QString &error);

    LoginItemService *m_service;
    Trash *m_trash;
    InstallLayout m_layout;
    UserDefaults *m_defaults;
};
