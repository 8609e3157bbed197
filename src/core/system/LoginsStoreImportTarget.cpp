#include "LoginsStoreImportTarget.h"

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

    QSet<QUuid> held;
    for (const LoginItem &item : m_store.loginSets().at(m_store.selectedIndex()).loginItems)
        held.insert(item.id);
    QList<LoginItem> loginItems;
    QSet<QUuid> importedIds;
    for (const ImportedLoginItem &imported : items) {
        loginItems.append(imported.item);
        importedIds.insert(imported.item.id);
    }
    co_await m_store.addItems(loginItems);

    const auto index = m_store.indexOfSet(setId);
    if (!index) {
        VLOG(Error, QStringLiteral("The selected set went away during the import"));
        co_return std::nullopt;
    }
    // The items the import added (not those whose path was already in the set).
    QSet<QUuid> added;
    for (const LoginItem &item : m_store.loginSets().at(*index).loginItems) {
        if (importedIds.contains(item.id) && !held.contains(item.id))
            added.insert(item.id);
    }
    // The arguments an entry started its program with, for the items added.
    ItemRecords &records = m_store.records();
    QList<QUuid> withArguments;
    for (const ImportedLoginItem &imported : items) {
        if (imported.arguments.isEmpty() || !added.contains(imported.item.id))
            continue;
        UnixExec exec;
        exec.args = imported.arguments.join(QLatin1Char(' '));
        records.setUnixExec(imported.item.id, exec);
        withArguments.append(imported.item.id);
    }
    // The entries stay when the import fails, so the set must not keep the
    // items too: the next good save would write them, and each program
    // would start twice at login.
    const auto undo = [&] {
        if (const std::optional<LoginSet> set = m_store.set(setId)) {
            QList<LoginItem> kept;
            for (const LoginItem &item : set->loginItems) {
                if (!added.contains(item.id))
                    kept.append(item);
            }
            m_store.setItems(setId, kept);
        }
        for (const QUuid &id : std::as_const(withArguments))
            records.removeUnixExec(id);
        // What a failed save kept in the recovery file is put back as well.
        if (!m_store.save())
            VLOG(Error, QStringLiteral("The set as it was before the import could not be saved either"));
        VLOG(Info, QStringLiteral("The import was undone: the set holds what it held before"));
    };
    if (!m_store.save()) {
        VLOG(Error, QStringLiteral("Could not save the sets after the import"));
        undo();
        co_return std::nullopt;
    }
    if (!m_defaults.sync()) {
        VLOG(Error, QStringLiteral("Could not save the settings after the import"));
        undo();
        co_return std::nullopt;
    }
    // An entry goes only once the file holds its item: the paths are those
    // of the set as read back from disk.
    const std::optional<QList<LoginSet>> stored = m_store.readStoredSets();
    if (!stored) {
        VLOG(Error, QStringLiteral("The sets file could not be read back after the import"));
        undo();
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
