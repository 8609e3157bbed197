#pragma once

#include <platform/FileWorkers.h>
#include <platform/InstalledApps.h>

#include <QDialog>

#include <functional>
#include <utility>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QSortFilterProxyModel;
class InstalledAppsModel;

// What the + button under the item list offers, as a sheet over the Editor:
// the installed applications by name and icon and the mounted network shares,
// with a search field, or a file chooser for any file or folder instead. The
// lists are read off the GUI thread.
class AddItemsSheet : public QDialog
{
    Q_OBJECT
public:
    // A mounted SMB share, offered as a folder to start at login.
    struct Share
    {
        QString path;    // its folder (a cifs mount point, a GVfs smb-share folder)
        QString address; // "smb://server/share"
    };
    struct Sources
    {
        std::function<QList<InstalledApp>()> apps; // blocking: run on a worker thread
        std::function<QList<Share>()> shares;      // blocking: run on a worker thread
        // This system's applications and mounted shares.
        static Sources standard();
    };
    // How the sheet ended.
    enum class Choice { Cancelled, Entries, Files, Folder };

    AddItemsSheet(QWidget *parent, Sources sources);
    ~AddItemsSheet() override;

    Choice choice() const { return m_choice; }
    // The desktop entries and share folders chosen (Choice::Entries).
    QStringList chosenPaths() const { return m_chosen; }

    bool isLoaded() const { return m_loaded; }
    QLineEdit *searchField() const { return m_search; }
    QListView *list() const { return m_list; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *filesButton() const { return m_files; }
    QPushButton *folderButton() const { return m_folder; }

    // The mounted SMB shares in the mount table.
    static QList<Share> mountedShares();

Q_SIGNALS:
    void loaded();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Awaits the worker's lists of applications and shares.
    QCoro::Task<> loadLists(FileWorkers::Job<std::pair<QList<InstalledApp>, QList<Share>>> job);
    void finishLoading(const std::pair<QList<InstalledApp>, QList<Share>> &lists);
    void refreshButtons();
    void acceptEntries();
    void chooseOther(Choice choice);

    Sources m_sources;
    Choice m_choice = Choice::Cancelled;
    QStringList m_chosen;
    bool m_loaded = false;
    QLineEdit *m_search;
    QListView *m_list;
    QLabel *m_status;
    QPushButton *m_add;
    QPushButton *m_files;
    QPushButton *m_folder;
    InstalledAppsModel *m_model;
    QSortFilterProxyModel *m_filter;
};
