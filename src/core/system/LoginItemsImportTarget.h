#pragma once

#include <core/LoginModel.h>

#include <QCoroTask>
#include <QStringList>

#include <optional>

// A System Login Item as read for an import: the Login Item it becomes and
// the arguments its entry started the program with.
struct ImportedLoginItem
{
    LoginItem item;
    QStringList arguments;
};

// Where an import of the System Login Items puts its items (the selected set).
class LoginItemsImportTarget
{
public:
    virtual ~LoginItemsImportTarget() = default;

    virtual bool hasSelectedSet() const = 0;
    // Adds the items to the selected set and saves the sets. Returns the paths
    // the selected set holds afterwards, or nothing when the sets could not be
    // saved (then the caller must not remove anything).
    virtual QCoro::Task<std::optional<QStringList>> addAndSave(QList<ImportedLoginItem> items) = 0;
};
