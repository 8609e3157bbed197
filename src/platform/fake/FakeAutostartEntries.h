#pragma once

#include <platform/AutostartEntries.h>

// Autostart entries held in memory. `failRead` makes read() fail; names in
// `failRemove` make remove() fail; `failAdd` makes add() fail.
class FakeAutostartEntries : public AutostartEntries
{
public:
    std::optional<QList<AutostartEntry>> read(QString *error = nullptr) override;
    bool remove(const AutostartEntry &entry, QString *error = nullptr) override;
    std::optional<QString> add(const QString &nameHint, const DesktopEntryFields &fields,
                               QString *error = nullptr) override;
    QString backupFolder() const override { return QStringLiteral("/fake/backup"); }
    // Writes nothing: names the copy in startCopyFolder() and records it.
    std::optional<QString> keepStartCopy(const AutostartEntry &entry, QString *error = nullptr) override;

    // A convenience for tests: an enabled user entry.
    static AutostartEntry entry(const QString &fileName, const QString &name, const QString &path);

    QList<AutostartEntry> entries;
    QList<QPair<QString, DesktopEntryFields>> added;
    QStringList removed; // file names
    QStringList copied;  // file names of entries kept as start copies
    QStringList failCopy;
    bool failRead = false;
    bool failAdd = false;
    QStringList failRemove;
};
