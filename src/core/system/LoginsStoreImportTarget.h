#pragma once

#include "LoginItemsImportTarget.h"

class LoginsStore;
class UserDefaults;

// The store of sets as the target of an import: items go to the selected
// set, their Exec arguments to a Unix-executable record, then all is saved.
class LoginsStoreImportTarget : public LoginItemsImportTarget
{
public:
    LoginsStoreImportTarget(LoginsStore &store, UserDefaults &defaults);

    bool hasSelectedSet() const override;
    QCoro::Task<std::optional<QStringList>> addAndSave(QList<ImportedLoginItem> items) override;

private:
    LoginsStore &m_store;
    UserDefaults &m_defaults;
};
