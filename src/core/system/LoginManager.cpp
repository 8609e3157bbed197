/*
 * Registers the Brisvane helper through the LoginItemService and clears away older registrations.
 * registerLoginItem() checks the install location, withdraws the main-app registration, then
 * either keeps the present helper registration or has registerHelper() make a new one. The install
 * path saved in the settings decides between the two, as it is compared with the running prefix on
 * the next request. In this flow the old autostart file goes only after the service reports
 * Enabled, so a failed registration leaves it in place.
 */
#include "LoginManager.h"

#include <core/Settings.h>

#include <core/AppInfo.h>
#include <core/Log.h>
#include <platform/UserDefaults.h>
#include <platform/XdgPaths.h>

#include <QFile>
#include <QFileInfo>

LoginManager::LoginManager(LoginItemService *service, const InstallLayout &layout, const QString &legacyEntryDirectory,
                           UserDefaults *defaults, const InstallLayout::Places &places)
    : m_service(service)
    , m_layout(layout)
    , m_legacyDirectory(legacyEntryDirectory)
    , m_defaults(defaults)
    , m_places(places)
{
}

LoginManager::~LoginManager() = default;

QString LoginManager::helperServiceIdentifier()
{
    return AppInfo::bundleIdentifier() + QStringLiteral(".Brisvane");
}

QString LoginManager::statusText(LoginItemStatus status)
{
    switch (status) {
    case LoginItemStatus::NotRegistered:
        return QStringLiteral("notRegistered");
    case LoginItemStatus::Enabled:
        return QStringLiteral("enabled");
    case LoginItemStatus::RequiresApproval:
        return QStringLiteral("requiresApproval");
    case LoginItemStatus::NotFound:
        return QStringLiteral("notFound");
    }
    // A value outside the four cases lands here and keeps its number, so that a log line still
    // tells which status it was.
    return QStringLiteral("unknown(%1)").arg(int(status));
}

std::optional<QString> LoginManager::unsupportedLocationReason() const
{
    return m_layout.unsupportedLocationReason(m_places);
}

// Turns down names such as "../x" or "a/b", which could lead out of the folder, and an empty
// folder, which would put the file directly under "/". With the folder "/a" and the identifier
// "org.demo" the result is "/a/org.demo.desktop".
std::optional<QString> LoginManager::legacyEntryPath(const QString &identifier) const
{
    // The name comes from the caller; it must stay one file inside the folder.
    if (identifier.isEmpty() || identifier.contains(QLatin1Char('/')) || identifier.startsWith(QLatin1Char('.'))
        || m_legacyDirectory.isEmpty())
        return std::nullopt;
    return m_legacyDirectory + QLatin1Char('/') + identifier + QStringLiteral(".desktop");
}

QCoro::Task<LoginItemRegistrationOutcome> LoginManager::registerLoginItem(QString legacyLaunchAgentIdentifier)
{
    const QString currentPath = m_layout.prefix();
    if (const auto reason = unsupportedLocationReason()) {
        VLOG(Error, QStringLiteral("Not registering login item helper: app is running from ") + *reason
                 + QStringLiteral(" (") + currentPath + QStringLiteral(")"));
        co_return LoginItemRegistrationOutcome::unsupportedLocation();
    }

    // From here on registrations change, so the location check has to come first: an unsupported
    // location leaves everything as it was.
    co_await unregisterSMAppServiceMainAppIfNeeded();

    const LoginItemStatus status = m_service->status();
    // The presence of the key is read apart from its value, so a path that was not recorded is
    // logged as unknown and cannot pass for a match.
    const bool hasStoredPath = Settings::contains(*m_defaults, Settings::brisvaneRegisteredPath);
    const QString storedPath = Settings::value(*m_defaults, Settings::brisvaneRegisteredPath);
    VLOG(Info, QStringLiteral("Login item helper status: ") + statusText(status) + QStringLiteral(", registered from: ")
             + (hasStoredPath ? storedPath : QStringLiteral("unknown")) + QStringLiteral(", running from: ")
             + currentPath);

    // Enabled alone is not enough. With "/opt/a" stored while running from "/opt/b", the
    // registration was made for another install, so it is withdrawn and made anew. A failed
    // withdrawal is only logged, and registering is still tried.
    if (status == LoginItemStatus::Enabled) {
        if (hasStoredPath && storedPath == currentPath) {
            co_await removeLegacyLaunchAgentIfNeeded(legacyLaunchAgentIdentifier);
            co_return LoginItemRegistrationOutcome::registered();
        }
        VLOG(Info, QStringLiteral("Login item helper was registered from a different or unknown path — re-registering"));
        if (const auto error = m_service->unregisterItem())
            VLOG(Error, QStringLiteral("Error unregistering login item helper before re-registering: ") + *error);
    }
    co_return registerHelper(legacyLaunchAgentIdentifier, currentPath);
}

LoginItemRegistrationOutcome LoginManager::registerHelper(const QString &legacyIdentifier, const QString &currentPath)
{
    if (const auto error = m_service->registerItem()) {
        VLOG(Error, QStringLiteral("Error registering login item helper: ") + *error);
        return LoginItemRegistrationOutcome::failed(LoginItemRegistrationError::serviceError(*error));
    }
    const LoginItemStatus status = m_service->status();
    if (status == LoginItemStatus::RequiresApproval) {
        // The path is saved while approval is pending: once the user approves, the next request
        // finds Enabled with a matching path and removes the old entry without registering again.
        // Until then the old entry stays.
        Settings::setValue(*m_defaults, Settings::brisvaneRegisteredPath, currentPath);
        VLOG(Default, QStringLiteral("Login item helper registered but requires approval in the autostart settings"));
        return LoginItemRegistrationOutcome::requiresApproval();
    }
    if (status == LoginItemStatus::Enabled) {
        Settings::setValue(*m_defaults, Settings::brisvaneRegisteredPath, currentPath);
        removeLegacyEntry(legacyIdentifier);
        VLOG(Info, QStringLiteral("Registered login item helper: ") + helperServiceIdentifier());
        return LoginItemRegistrationOutcome::registered();
    }
    VLOG(Error, QStringLiteral("Login item helper has unexpected status after register(): ") + statusText(status));
    return LoginItemRegistrationOutcome::failed(
        LoginItemRegistrationError::unexpectedStatus(statusText(m_service->status())));
}

QCoro::Task<> LoginManager::unregisterSMAppServiceMainAppIfNeeded()
{
    const LoginItemStatus status = m_service->mainAppStatus();
    // RequiresApproval counts as registered too, since a later approval could make it active
    // beside the helper.
    if (status != LoginItemStatus::Enabled && status != LoginItemStatus::RequiresApproval)
        co_return;
    if (const auto error = m_service->unregisterMainApp())
        VLOG(Error, QStringLiteral("Error unregistering SMAppService login item: ") + *error);
    else
        VLOG(Info, QStringLiteral("Unregistered SMAppService login item"));
}

QCoro::Task<> LoginManager::removeLegacyLaunchAgentIfNeeded(QString identifier)
{
    removeLegacyEntry(identifier);
    // Nothing is awaited here; the co_return is what makes this function a coroutine, as its Task
    // return type needs.
    co_return;
}

void LoginManager::removeLegacyEntry(const QString &identifier)
{
    const auto path = legacyEntryPath(identifier);
    if (!path) {
        VLOG(Error, QStringLiteral("Not removing a legacy autostart entry for the identifier \"") + identifier
                 + QStringLiteral("\""));
        return;
    }
    const QFileInfo info(*path);
    // exists() follows links and is false for a dangling one, so isSymLink() is needed to have
    // such a link removed as well.
    if (!info.exists() && !info.isSymLink())
        return;
    // An entry does not keep a process loaded, so there is nothing to unload
    // first: removing the file is the whole withdrawal.
    QFile file(*path);
    if (info.isDir() || !file.remove()) {
        VLOG(Error, QStringLiteral("Error removing legacy autostart entry: ")
                 + (info.isDir() ? QStringLiteral("%1 is a folder").arg(*path) : file.errorString()));
        return;
    }
    VLOG(Info, QStringLiteral("Removed legacy autostart entry at ") + *path);
}
