#pragma once

#include <platform/LoginItemService.h>

#include <QStringList>

// A login-item service in memory. `calls` records every request in order
// ("register", "unregister", "unregisterMainApp", "openSettings"), so tests
// can tell that nothing reached the service.
class FakeLoginItemService : public LoginItemService
{
public:
    LoginItemStatus status() const override { return itemStatus; }
    std::optional<QString> registerItem() override;
    std::optional<QString> unregisterItem() override;
    LoginItemStatus mainAppStatus() const override { return mainStatus; }
    std::optional<QString> unregisterMainApp() override;
    bool openLoginItemsSettings(QString *error = nullptr) override;

    LoginItemStatus itemStatus = LoginItemStatus::NotRegistered;
    LoginItemStatus mainStatus = LoginItemStatus::NotRegistered;
    // The status a successful register leaves behind.
    LoginItemStatus statusAfterRegister = LoginItemStatus::Enabled;
    std::optional<QString> registerError;
    std::optional<QString> unregisterError;
    std::optional<QString> unregisterMainAppError;
    QStringList calls;
};
