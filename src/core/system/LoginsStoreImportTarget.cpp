#include "LoginsStoreImportTarget.h"

#include <core/DefaultsCoding.h>
#include <core/Log.h>
#include <core/LoginsStore.h>
#include <platform/UserDefaults.h>

LoginsStoreImportTarget::LoginsStoreImportTarget(LoginsStore &store, UserDefaults &defaults)
    : m_store(store)
    , m_defaults(defaults)
{
}

bool LoginsStoreImportTarget::hasSelectedSet() const
{
    const int index = m_store.selectedIndex();
    return index >= 0 && index < m_store.loginSets().size();
}

QCoro::Task<std::optional<QStringList>> LoginsStoreImportTarget::addAndSave(QList<ImportedLoginItem> items)
{
    if (!hasSelectedSet() || !m_store.allowSave())
        co_return std::nullopt;
    const QUuid setId = m_store.loginSets().at(m_store.selectedIndex()).id;

    QList<LoginItem> loginItems;
    for (const ImportedLoginItem &imported : items)
        loginItems.append(imported.item);
    co_await m_store.addItems(loginItems);

    const auto index = m_store.indexOfSet(setId);
    if (!index) {
        VLOG(Error, QStringLiteral("The selected set went away during the import"));
        co_return std::nullopt;
    }
    QSet<QUuid> added;
    for (const LoginItem &item : m_store.loginSets().at(*index).loginItems)
        added.insert(item.id);
    // The arguments an entry started its program with, for the items that
    // were added (not those whose path was already in the set).
    for (const ImportedLoginItem &imported : items) {
        if (imported.arguments.isEmpty() || !added.contains(imported.item.id))
            continue;
        UnixExec exec;
        exec.args = imported.arguments.join(QLatin1Char(' '));
        DefaultsCoding::saveObject(m_defaults, exec, QStringLiteral("_args.") + uuidText(imported.item.id));
    }
    if (!m_store.save()) {
        VLOG(Error, QStringLiteral("Could not save the sets after the import"));
        co_return std::nullopt;
    }
    if (!m_defaults.sync()) {
        VLOG(Error, QStringLiteral("Could not save the settings after the import"));
        co_return std::nullopt;
    }
    // An entry goes only once the file holds its item: the paths are those
    // of the set as read back from disk.
    const std::optional<QList<LoginSet>> stored = m_store.readStoredSets();
    if (!stored) {
        VLOG(Error, QStringLiteral("The sets file could not be read back after the import"));
        co_return std::nullopt;
    }
    QStringList paths;
    for (const LoginSet &set : *stored) {
        if (set.id != setId)
            continue;
        for (const LoginItem &item : set.loginItems)
            paths.append(item.path);
    }
    co_return paths;
}
