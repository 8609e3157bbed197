#pragma once

#include <QString>

#include <optional>

// The state of Brisvane's login registration. The numbers are the service's
// own; a value outside the known ones is reported as "unknown(<n>)".
enum class LoginItemStatus : int {
    NotRegistered = 0,
    Enabled = 1,
    RequiresApproval = 2,
    NotFound = 3,
};

// The system's service that starts a program at login. On Linux it is the
// freedesktop autostart folder (AutostartLoginItemService); tests use
// FakeLoginItemService. Calls are made on the GUI thread and are quick.
class LoginItemService
{
public:
    virtual ~LoginItemService();

    // Brisvane's login item.
    virtual LoginItemStatus status() const = 0;
    // Registers it; the error's description when that failed. Registering an
    // item the user has switched off keeps it off (the status stays
    // RequiresApproval until the user turns it on again).
    virtual std::optional<QString> registerItem() = 0;
    virtual std::optional<QString> unregisterItem() = 0;

    // A registration of the application itself, apart from Brisvane. Linux
    // has no service of that kind, so the autostart implementation reports
    // NotRegistered; it exists so that what registered the main application
    // elsewhere can be withdrawn.
    virtual LoginItemStatus mainAppStatus() const = 0;
    virtual std::optional<QString> unregisterMainApp() = 0;

    // Shows the place where the user switches login items on and off; false
    // with `error` set when nothing could show it.
    virtual bool openLoginItemsSettings(QString *error = nullptr) = 0;
};
