#include "StartupAppsSettings.h"

#include "XdgPaths.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <gio/gio.h>

namespace {

struct Candidate
{
    const char *program;
    QStringList arguments;
    const char *title; // as the desktop's menus name it
};

// Tools per desktop, best first. Desktop names as XDG_CURRENT_DESKTOP gives them.
QList<Candidate> candidatesFor(const QString &desktop)
{
    if (desktop == QLatin1String("KDE"))
        return {{"kcmshell6", {QStringLiteral("kcm_autostart")}, "Autostart Settings"},
                {"systemsettings", {QStringLiteral("kcm_autostart")}, "Autostart Settings"},
                {"kcmshell5", {QStringLiteral("kcm_autostart")}, "Autostart Settings"},
                {"systemsettings5", {QStringLiteral("kcm_autostart")}, "Autostart Settings"}};
    if (desktop == QLatin1String("GNOME") || desktop == QLatin1String("Unity"))
        return {{"gnome-tweaks", {}, "Tweaks"}, {"gnome-session-properties", {}, "Startup Applications"}};
    if (desktop == QLatin1String("XFCE"))
        return {{"xfce4-session-settings", {}, "Session and Startup"}};
    return {};
}

} // namespace

StartupAppsSettings::Hooks StartupAppsSettings::Hooks::standard()
{
    Hooks hooks;
    hooks.currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    hooks.findExecutable = [](const QString &name) { return QStandardPaths::findExecutable(name); };
    hooks.startDetached = [](const Command &command) {
        return QProcess::startDetached(command.program, command.arguments);
    };
    hooks.showFolder = [](const QString &folder, QString *error) {
        const QByteArray uri = QUrl::fromLocalFile(folder).toEncoded();
        GError *gerror = nullptr;
        if (g_app_info_launch_default_for_uri(uri.constData(), nullptr, &gerror))
            return true;
        if (error)
            *error = QString::fromUtf8(gerror->message);
        g_error_free(gerror);
        return false;
    };
    hooks.autostartDir = XdgPaths::autostartDir();
    return hooks;
}

StartupAppsSettings::StartupAppsSettings(Hooks hooks)
    : m_hooks(std::move(hooks))
{
}

std::optional<StartupAppsSettings::Command> StartupAppsSettings::desktopTool() const
{
    if (!m_hooks.findExecutable)
        return std::nullopt;
    const QStringList desktops = m_hooks.currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &desktop : desktops) {
        for (const Candidate &candidate : candidatesFor(desktop.trimmed())) {
            const QString path = m_hooks.findExecutable(QString::fromLatin1(candidate.program));
            if (!path.isEmpty())
                return Command{path, candidate.arguments, QString::fromLatin1(candidate.title)};
        }
    }
    return std::nullopt;
}

bool StartupAppsSettings::open(QString *error) const
{
    if (const auto tool = desktopTool(); tool && m_hooks.startDetached && m_hooks.startDetached(*tool))
        return true;
    // The folder is shown even before anything was registered in it.
    QDir().mkpath(m_hooks.autostartDir);
    if (m_hooks.showFolder && m_hooks.showFolder(m_hooks.autostartDir, error))
        return true;
    if (error && error->isEmpty())
        *error = QStringLiteral("No file manager could show %1").arg(m_hooks.autostartDir);
    return false;
}

QString StartupAppsSettings::placeName() const
{
    if (const auto tool = desktopTool())
        return tool->title;
    return QStringLiteral("Autostart Folder");
}
