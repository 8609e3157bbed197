#pragma once

#include "AutostartEntries.h"

// Reads and writes the autostart folders of the freedesktop autostart
// specification, through GLib's key-file and desktop-app-info readers.
class XdgAutostartEntries : public AutostartEntries
{
public:
    // Defaults: XdgPaths::autostartDir(), each of XdgPaths::configDirs() +
    // "/autostart", $XDG_DATA_HOME/dovrekin/velmora/autostart-backup and
    // startCopyFolder().
    XdgAutostartEntries();
    XdgAutostartEntries(QString userFolder, QStringList systemFolders, QString backupRoot,
                        QString copyFolder = {});

    std::optional<QList<AutostartEntry>> read(QString *error = nullptr) override;
    bool remove(const AutostartEntry &entry, QString *error = nullptr) override;
    std::optional<QString> add(const QString &nameHint, const DesktopEntryFields &fields,
                               QString *error = nullptr) override;
    QString backupFolder() const override;
    std::optional<QString> keepStartCopy(const AutostartEntry &entry, QString *error = nullptr) override;

    // Reads one entry file (exposed for tests and for reading other folders).
    static AutostartEntry readEntryFile(const QString &filePath);

private:
    bool backup(const QString &filePath, QString *error);

    QString m_userFolder;
    QStringList m_systemFolders;
    QString m_backupRoot;
    QString m_copyFolder;
    QString m_sessionBackup; // one sub-folder per process run
};
