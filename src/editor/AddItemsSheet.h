#pragma once

#include <platform/FileWorkers.h>
#include <platform/InstalledApps.h>
#include <platform/MountTable.h>

#include <QDialog>

#include <chrono>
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
        // The mount table the shares are looked for in. Blocking: run on a
        // worker thread, never waited for longer than
        // FileWorkers::answerDeadline. Empty: the Editor's own table.
        std::function<QList<MountEntry>()> mounts;
        // The shares of one mount, by name. Blocking: run for each mount at
        // once, each in the queue of its own file system and with a deadline
        // of its own (FileWorkers::answerDeadline), so a mount that does not
        // answer is named and holds up none of the others; then each share's
        // folder is looked up on its own, with the same deadline.
        std::function<QList<Share>(const MountEntry &)> sharesOf = &AddItemsSheet::sharesOf;
        // This system's applications; the shares of the Editor's mount table.
        static Sources standard();
    };
    // How long the applications may take to be read.
    static constexpr std::chrono::milliseconds appsDeadline{30000};
    // How the sheet ended.
    enum class Choice { Cancelled, Entries, Files, Folder };

    AddItemsSheet(QWidget *parent, Sources sources);
    ~AddItemsSheet() override;

    Choice choice() const { return m_choice; }
    // The desktop entries and share folders chosen (Choice::Entries).
    QStringList chosenPaths() const { return m_chosen; }

    // Both lists are in (a share that did not answer in time is not).
    bool isLoaded() const { return m_loaded; }
    bool areAppsLoaded() const { return m_appsLoaded; }
    QLabel *sharesStatus() const { return m_sharesStatus; }
    QLineEdit *searchField() const { return m_search; }
    QListView *list() const { return m_list; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *filesButton() const { return m_files; }
    QPushButton *folderButton() const { return m_folder; }

    // The mounted SMB shares: kernel mounts from the mount table, and the
    // folders GVfs shows for its SMB volumes, by name (nothing inside a
    // share is looked at).
    static QList<Share> mountedShares(const QList<MountEntry> &mounts);
    // Those of one mount: a kernel SMB mount is one share, from the table
    // alone; GVfs's folder is read for its shares' names; any other mount
    // holds none and is not touched.
    static QList<Share> sharesOf(const MountEntry &mount);
    // Whether sharesOf may find shares in the mount.
    static bool mayHoldShares(const MountEntry &mount);
    // At most this many shares are listed.
    static constexpr qsizetype maxShares = 100;

Q_SIGNALS:
    void loaded();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<> loadApps(FileWorkers::Job<QList<InstalledApp>> job);
    QCoro::Task<> loadShares(FileWorkers::Job<QList<MountEntry>> job);
    void settle();
    void refreshButtons();
    void acceptEntries();
    void chooseOther(Choice choice);

    Sources m_sources;
    Choice m_choice = Choice::Cancelled;
    QStringList m_chosen;
    bool m_loaded = false;
    bool m_appsLoaded = false;
    bool m_appsAnswered = false;
    bool m_sharesLoaded = false;
    QLineEdit *m_search;
    QListView *m_list;
    QLabel *m_status;
    QLabel *m_sharesStatus;
    QPushButton *m_add;
    QPushButton *m_files;
    QPushButton *m_folder;
    InstalledAppsModel *m_model;
    QSortFilterProxyModel *m_filter;
};
