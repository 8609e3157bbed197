#pragma once

#include <platform/InstallLayout.h>
#include "LoginItemRegistrationOutcome.h"
#include <platform/LoginItemService.h>

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class UserDefaults;

// Registers Brisvane as the login item and removes what earlier editions left
// behind. One instance serves one registration request.
class LoginManager
{
public:
    // `service` and `defaults` are not owned and must outlive the manager.
    // `legacyEntryDirectory` holds the earlier edition's autostart entry.
    LoginManager(LoginItemService *service, const InstallLayout &layout, const QString &legacyEntryDirectory,
                 UserDefaults *defaults, const InstallLayout::Places &places = InstallLayout::Places::standard());
    ~LoginManager();
    LoginManager(const LoginManager &) = delete;
    LoginManager &operator=(const LoginManager &) = delete;

    // Never throws: every failure is logged and folded into the outcome.
    // `legacyLaunchAgentIdentifier` names the earlier edition's entry
    // (<identifier>.desktop in the legacy folder).
    QCoro::Task<LoginItemRegistrationOutcome> registerLoginItem(QString legacyLaunchAgentIdentifier);
    QCoro::Task<> unregisterSMAppServiceMainAppIfNeeded();
    QCoro::Task<> removeLegacyLaunchAgentIfNeeded(QString identifier);

    std::optional<QString> unsupportedLocationReason() const;
    static QString statusText(LoginItemStatus status);

    // The settings key of the install path Brisvane was registered from.
    // The identifier of Brisvane's login item: <bundle identifier>.Brisvane
    static QString helperServiceIdentifier();
    // The path of the earlier edition's entry for `identifier`, or nothing
    // when the identifier cannot name a file of ours.
    std::optional<QString> legacyEntryPath(const QString &identifier) const;

private:
    LoginItemRegistrationOutcome registerHelper(const QString &legacyIdentifier, const QString &currentPath);
    void removeLegacyEntry(const QString &identifier);

    LoginItemService *m_service;
    InstallLayout m_layout;
    QString m_legacyDirectory;
    UserDefaults *m_defaults;
    InstallLayout::Places m_places;
};
