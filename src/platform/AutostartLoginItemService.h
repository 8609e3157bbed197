#pragma once

#include "LoginItemService.h"

#include <QString>

// Brisvane's login item as a freedesktop autostart entry:
// $XDG_CONFIG_HOME/autostart/<identifier>.Brisvane.desktop whose Exec is the
// absolute path of brisvane. Status: enabled when the entry is there and on;
// requires approval when the user switched it off (Hidden=true or
// X-GNOME-Autostart-enabled=false); not registered without an entry; not
// found when brisvane is missing or not executable.
class AutostartLoginItemService : public LoginItemService
{
public:
    // `brisvanePath`: the helper to start; `autostartDir`: where the entry lives.
    AutostartLoginItemService(const QString &brisvanePath, const QString &autostartDir);
    // Brisvane of the running install, in the user's autostart folder.
    AutostartLoginItemService();

    LoginItemStatus status() const override;
    std::optional<QString> registerItem() override;
    std::optional<QString> unregisterItem() override;
    LoginItemStatus mainAppStatus() const override;
    std::optional<QString> unregisterMainApp() override;
    bool openLoginItemsSettings(QString *error = nullptr) override;

    QString entryPath() const;
    static QString entryFileName(); // <identifier>.Brisvane.desktop

private:
    struct EntryState
    {
        bool exists = false;
        bool readable = false;
        bool switchedOff = false;
        bool hidden = false;
        bool gnomeDisabled = false;
    };
    EntryState readEntry() const;
    bool brisvaneUsable() const;

    QString m_brisvanePath;
    QString m_autostartDir;
};
