/*
 * Logs each request, then either returns the scripted error and leaves the status alone, or
 * changes the status and returns nullopt, which means success. The item and the main application
 * have separate statuses.
 */
#include "FakeLoginItemService.h"

std::optional<QString> FakeLoginItemService::registerItem()
{
    calls << QStringLiteral("register");
    if (registerError)
        return registerError;
    // Taken from a field so that a test can have registration succeed without ending up Enabled.
    itemStatus = statusAfterRegister;
    return std::nullopt;
}

std::optional<QString> FakeLoginItemService::unregisterItem()
{
    calls << QStringLiteral("unregister");
    if (unregisterError)
        return unregisterError;
    itemStatus = LoginItemStatus::NotRegistered;
    return std::nullopt;
}

std::optional<QString> FakeLoginItemService::unregisterMainApp()
{
    calls << QStringLiteral("unregisterMainApp");
    if (unregisterMainAppError)
        return unregisterMainAppError;
    mainStatus = LoginItemStatus::NotRegistered;
    return std::nullopt;
}

bool FakeLoginItemService::openLoginItemsSettings(QString *)
{
    calls << QStringLiteral("openSettings");
    return true;
}
