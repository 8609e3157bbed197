#include "AutostartLoginItemService.h"

#include <platform/BuildConfig.h>
#include "DesktopEntryWriter.h"
#include "InstallLayout.h"
#include "KeyFilePtr.h"
#include "StartupAppsSettings.h"
#include "XdgPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gio/gio.h>

#include <memory>

namespace {

// A boolean key that is present and reads as `wanted`.
bool keyIs(GKeyFile *file, const char *key, bool wanted)
{
    if (!g_key_file_has_key(file, kDesktopEntryGroup, key, nullptr))
        return false;
    GError *error = nullptr;
    const gboolean value = g_key_file_get_boolean(file, kDesktopEntryGroup, key, &error);
    if (error) {
        g_error_free(error);
        return false;
    }
    return bool(value) == wanted;
}

} // namespace

AutostartLoginItemService::AutostartLoginItemService(const QString &brisvanePath, const QString &autostartDir)
    : m_brisvanePath(brisvanePath)
    , m_autostartDir(autostartDir)
{
}

AutostartLoginItemService::AutostartLoginItemService()
    : AutostartLoginItemService(InstallLayout::current().brisvanePath(), XdgPaths::autostartDir())
{
}

QString AutostartLoginItemService::entryFileName()
{
    return QStringLiteral(VELMORA_BUNDLE_IDENTIFIER ".Brisvane.desktop");
}

QString AutostartLoginItemService::entryPath() const
{
    return m_autostartDir + QLatin1Char('/') + entryFileName();
}

bool AutostartLoginItemService::brisvaneUsable() const
{
    const QFileInfo info(m_brisvanePath);
    return info.isAbsolute() && info.isFile() && info.isExecutable();
}

AutostartLoginItemService::EntryState AutostartLoginItemService::readEntry() const
{
    EntryState state;
    const QString path = entryPath();
    if (!QFileInfo::exists(path))
        return state;
    state.exists = true;
    KeyFilePtr file(g_key_file_new());
    GError *error = nullptr;
    if (!g_key_file_load_from_file(file.get(), QFile::encodeName(path).constData(), G_KEY_FILE_NONE, &error)) {
        g_error_free(error);
        return state;
    }
    if (!g_key_file_has_group(file.get(), kDesktopEntryGroup))
        return state;
    state.readable = true;
    state.hidden = keyIs(file.get(), "Hidden", true);
    state.gnomeDisabled = keyIs(file.get(), "X-GNOME-Autostart-enabled", false);
    state.switchedOff = state.hidden || state.gnomeDisabled;
    return state;
}

LoginItemStatus AutostartLoginItemService::status() const
{
    if (!brisvaneUsable())
        return LoginItemStatus::NotFound;
    const EntryState entry = readEntry();
    // An unreadable file is no registration; registering writes a sound one.
    if (!entry.exists || !entry.readable)
        return LoginItemStatus::NotRegistered;
    return entry.switchedOff ? LoginItemStatus::RequiresApproval : LoginItemStatus::Enabled;
}

std::optional<QString> AutostartLoginItemService::registerItem()
{
    if (!brisvaneUsable())
        return QStringLiteral("Brisvane is missing or not executable at %1").arg(m_brisvanePath);
    const EntryState previous = readEntry();

    // Listed under the application's own name and icon: the desktop's
    // startup-applications tool is where the user turns it on and off.
    DesktopEntryFields fields;
    fields.name = QStringLiteral(VELMORA_BUNDLE_NAME);
    fields.comment = QStringLiteral("Starts your " VELMORA_BUNDLE_NAME " Login Set when you log in");
    fields.icon = QStringLiteral(VELMORA_BUNDLE_IDENTIFIER);
    fields.exec = {m_brisvanePath};
    // The user's choice to keep it off stands; only they turn it back on.
    if (previous.readable && previous.hidden)
        fields.hidden = true;
    fields.gnomeAutostartEnabled = !(previous.readable && previous.gnomeDisabled);
    fields.extraKeys = {{QStringLiteral("Terminal"), QStringLiteral("false")}};

    QString error;
    if (!DesktopEntryWriter::write(entryPath(), fields, &error))
        return error.isEmpty() ? QStringLiteral("Cannot write %1").arg(entryPath()) : error;
    return std::nullopt;
}

std::optional<QString> AutostartLoginItemService::unregisterItem()
{
    QFile entry(entryPath());
    if (!entry.exists() && !QFileInfo(entryPath()).isSymLink())
        return QStringLiteral("Login item is not registered");
    if (!entry.remove())
        return entry.errorString();
    return std::nullopt;
}

LoginItemStatus AutostartLoginItemService::mainAppStatus() const
{
    return LoginItemStatus::NotRegistered;
}

std::optional<QString> AutostartLoginItemService::unregisterMainApp()
{
    return std::nullopt;
}

bool AutostartLoginItemService::openLoginItemsSettings(QString *error)
{
    StartupAppsSettings::Hooks hooks = StartupAppsSettings::Hooks::standard();
    hooks.autostartDir = m_autostartDir;
    return StartupAppsSettings(std::move(hooks)).open(error);
}
