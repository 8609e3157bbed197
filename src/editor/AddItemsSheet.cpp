/*
 * Lets the user pick installed applications or network shares from one searchable list, or leave
 * for a file or folder chooser. The constructor builds the widgets and starts two worker jobs; the
 * coroutines loadApps() and loadShares() put the answers into one model, in whichever order they
 * come. A filter proxy stands between the model and the view, so row numbers taken from the view
 * are proxy rows. settle() brings the labels and buttons up to date after either answer, and emits
 * loaded() once both are in. The result is left in choice() and chosenPaths() when the dialog
 * closes.
 */
#include "AddItemsSheet.h"

#include <widgets/FocusRing.h>
#include <widgets/PlainText.h>
#include <widgets/WindowFit.h>

#include <core/IconCache.h>
#include <platform/FileWorkers.h>
#include <platform/MountTable.h>
#include <platform/XdgPaths.h>

#include <QAbstractListModel>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QUrl>
#include <QVBoxLayout>

#include <dirent.h>

// The rows of the sheet: shares first, then the applications by name. Icons
// are looked up when a row is first drawn, not for all rows at once.
class InstalledAppsModel : public QAbstractListModel
{
public:
    // PathRole carries the path that acceptEntries() collects through the proxy, so the sheet need
    // not map proxy rows back to model rows.
    enum Role { PathRole = Qt::UserRole + 1, SearchRole };

    using QAbstractListModel::QAbstractListModel;

    // The applications, below the shares already there.
    void setApps(const QList<InstalledApp> &apps)
    {
        // A reset also clears the view's selection and current row, which is why loadApps() picks
        // a first row again afterwards.
        beginResetModel();
        // Keeps the first m_shares rows and replaces what is below them. With 2 shares and 50
        // applications the list has 52 rows, and m_shares stays 2.
        m_rows = m_rows.mid(0, m_shares) + apps;
        // m_icons is keyed by row number, and a row may now hold another application. m_fileIcons
        // is keyed by image path and stays valid.
        m_icons.clear();
        endResetModel();
    }

    // The shares, above the applications: they come later, on their own.
    void setShares(const QList<AddItemsSheet::Share> &shares)
    {
        // Without rows the range given to beginInsertRows() would end before it starts, 0 to -1
        // for an empty model.
        if (shares.isEmpty())
            return;
        QList<InstalledApp> rows;
        for (const AddItemsSheet::Share &share : shares) {
            const QStringList pieces = share.address.mid(6).split(QLatin1Char('/'), Qt::SkipEmptyParts);
            InstalledApp row;
            row.name = pieces.size() >= 2 ? tr("%1 on %2 (network share)").arg(QUrl::fromPercentEncoding(pieces.at(1).toUtf8()), pieces.at(0))
                                          : share.address;
            row.comment = share.address;
            row.icon = QStringLiteral("folder-remote");
            // The share's folder takes the place of an application's path, so data() and
            // acceptEntries() treat both kinds of row alike.
            row.filePath = share.path;
            rows.append(row);
        }
        // New shares go below the shares already there and above the applications: with m_shares
        // at 1 and two new rows, the range is 1 to 2. Being an insertion and not a reset, it
        // leaves a selection among the applications in place.
        beginInsertRows({}, m_shares, m_shares + int(rows.size()) - 1);
        m_rows = m_rows.mid(0, m_shares) + rows + m_rows.mid(m_shares);
        m_shares += int(rows.size());
        // The icons are kept by row, and the rows have moved.
        m_icons.clear();
        // m_rows and m_shares must be final by now, since the proxy filters the new rows through
        // row() during this call.
        endInsertRows();
    }

    // The list is flat: a valid parent is a row, and rows have no children.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        const InstalledApp &row = m_rows.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return row.name;
        case Qt::ToolTipRole:
            // An entry's comment, a share's address: text, never markup.
            return PlainText::toolTip(row.comment.isEmpty() ? row.name : row.comment);
        case Qt::DecorationRole:
            return icon(index.row());
        case PathRole:
            return row.filePath;
        default:
            return {};
        }
    }

    // Takes a source row, not a row of the view, and does not check its range.
    const InstalledApp &row(int index) const { return m_rows.at(index); }

private:
    // Looks by row first, then in the image file or the theme. The result is kept by row, except
    // while a file is still being read, so that a later paint comes here again and finds what
    // awaitFileIcon() has stored.
    QIcon icon(int index) const
    {
        auto cached = m_icons.constFind(index);
        if (cached != m_icons.constEnd())
            return *cached;
        const QString name = m_rows.at(index).icon;
        QIcon icon;
        if (QDir::isAbsolutePath(name)) {
            // An image file may sit on a share that stalls, or be a FIFO:
            // read on a worker, a stand-in until then.
            const auto read = m_fileIcons.constFind(name);
            // No entry means that no read of this path has ended yet. A null icon in the entry
            // means that the read gave nothing usable; it falls through to the generic icon below.
            if (read == m_fileIcons.constEnd()) {
                readFileIcon(name);
                return genericIcon();
            }
            icon = *read;
        } else if (!name.isEmpty()) {
            icon = QIcon::fromTheme(name);
        }
        if (icon.isNull())
            icon = genericIcon();
        // The generic icon is kept as well, so a name the theme does not know is not searched for
        // at each paint.
        m_icons.insert(index, icon);
        return icon;
    }

    static QIcon genericIcon() { return QIcon::fromTheme(QStringLiteral("application-x-executable")); }

    void readFileIcon(const QString &path) const
    {
        // Several rows may name the same image, and each paint may ask for it. A path is not taken
        // out of m_reading again, so one model reads an image file once.
        if (m_reading.contains(path))
            return;
        m_reading.insert(path);
        // data() is const, but the coroutine emits dataChanged(), which is not. The returned task
        // is dropped; the coroutine runs on without it.
        auto *self = const_cast<InstalledAppsModel *>(this);
        self->awaitFileIcon(path, FileWorkers::start<QImage>(path, [path] { return IconCache::readImage(path); }));
    }

    // The path comes by value because the coroutine outlives the call that started it. The worker
    // delivers a QImage and the pixmap is made here, as QPixmap belongs to the GUI thread.
    QCoro::Task<> awaitFileIcon(QString path, FileWorkers::Job<QImage> job)
    {
        // The model may be destroyed during the wait. The pointer is null then, and no member may
        // be touched before it has been checked.
        const QPointer<InstalledAppsModel> self(this);
        QCoro::Task<std::optional<QImage>> waiting = FileWorkers::await(job, FileWorkers::answerDeadline);
        const std::optional<QImage> image = co_await waiting;
        if (!self)
            co_return;
        // No answer in time: the stand-in stays, and is not asked for again.
        m_fileIcons.insert(path, image && !image->isNull() ? QIcon(QPixmap::fromImage(*image)) : QIcon());
        // The rows are searched by image path, since several may share one image and setShares()
        // may have moved them during the wait.
        for (int row = 0; row < m_rows.size(); ++row) {
            if (m_rows.at(row).icon == path) {
                m_icons.remove(row);
                const QModelIndex changed = index(row);
                Q_EMIT dataChanged(changed, changed, {Qt::DecorationRole});
            }
        }
    }

    QList<InstalledApp> m_rows;
    int m_shares = 0; // the first rows
    // Filled from the const data(), hence mutable. A change of m_rows has to clear it.
    mutable QHash<int, QIcon> m_icons;
    mutable QHash<QString, QIcon> m_fileIcons; // image path -> what it held (null: nothing usable)
    mutable QSet<QString> m_reading;
};

namespace {

// Hides the rows that do not match the search text and leaves the others in the model's order, so
// the shares stay on top.
class SearchFilter : public QSortFilterProxyModel
{
public:
    SearchFilter(InstalledAppsModel *source, QObject *parent)
        : QSortFilterProxyModel(parent)
        , m_source(source)
    {
        setSourceModel(source);
    }
    void setSearch(const QString &text)
    {
        // A search of blanks alone becomes an empty one, which shows all rows.
        m_text = text.trimmed();
        // The rows are filtered again at once. A selected row that no longer matches drops out of
        // the selection, which the sheet's textChanged handler counts on.
        invalidateFilter();
    }

protected:
    // Qt passes a source row here, so it goes to m_source->row() without mapping.
    bool filterAcceptsRow(int row, const QModelIndex &) const override
    {
        return m_text.isEmpty() || m_source->row(row).matches(m_text);
    }

private:
    InstalledAppsModel *m_source;
    QString m_text;
};

} // namespace

AddItemsSheet::Sources AddItemsSheet::Sources::standard()
{
    Sources sources;
    sources.apps = [] { return InstalledApps::list(); };
    return sources;
}

bool AddItemsSheet::mayHoldShares(const MountEntry &mount)
{
    // This has to let through each type that sharesOf() has a branch for, or loadShares() would
    // not read such a mount. The prefix test takes in names such as fuse.gvfsd-fuse.
    return mount.isSmb() || mount.fsType.startsWith(QLatin1String("fuse.gvfs"));
}

QList<AddItemsSheet::Share> AddItemsSheet::sharesOf(const MountEntry &mount)
{
    QList<Share> shares;
    if (mount.isSmb()) {
        // A kernel mount is one share at most, and its folder is the mount point itself. Without
        // an address it gives none.
        const QString address = MountTable::networkAddress(mount);
        if (!address.isEmpty())
            shares.append({mount.mountPoint, address});
    } else if (mount.fsType.startsWith(QLatin1String("fuse.gvfs"))) {
        // Names only: GVfs answers its own folder's listing, while a
        // look-up of a share's folder goes to the share, which may not
        // answer.
        DIR *folder = ::opendir(QFile::encodeName(mount.mountPoint).constData());
        // A folder that cannot be opened counts as a mount without shares; there is nothing to
        // close yet.
        if (!folder)
            return shares;
        while (const dirent *found = ::readdir(folder)) {
            const QString name = QFile::decodeName(found->d_name);
            // The name alone decides: an entry that yields no address is passed over without a
            // look at the entry itself.
            const QString address = MountTable::addressFromGvfsName(name);
            if (!address.isEmpty())
                shares.append({mount.mountPoint + QLatin1Char('/') + name, address});
            // break leaves only the loop, so closedir() below still runs when the limit is
            // reached.
            if (shares.size() >= maxShares)
                break;
        }
        ::closedir(folder);
    }
    return shares;
}

QList<AddItemsSheet::Share> AddItemsSheet::mountedShares(const QList<MountEntry> &mounts)
{
    QList<Share> shares;
    for (const MountEntry &entry : mounts) {
        // Mounts are read one after another until the limit is reached: 60 shares from the first
        // and 70 from the second make 130, of which the first 100 are returned and later mounts
        // are not read. This waits for the mounts in the calling thread, with no deadline.
        shares += sharesOf(entry);
        if (shares.size() >= maxShares)
            return shares.mid(0, maxShares);
    }
    return shares;
}

// m_model has to stay declared before m_filter in the class: members are initialised in that
// order, and the filter takes the model.
AddItemsSheet::AddItemsSheet(QWidget *parent, Sources sources)
    : QDialog(parent)
    , m_sources(std::move(sources))
    , m_search(new QLineEdit(this))
    , m_list(new QListView(this))
    , m_status(new QLabel(tr("Looking for applications…"), this))
    , m_sharesStatus(new QLabel(this))
    , m_add(new QPushButton(tr("Add"), this))
    , m_files(new QPushButton(tr("Choose Files…"), this))
    , m_folder(new QPushButton(tr("Choose Folder…"), this))
    , m_model(new InstalledAppsModel(this))
    , m_filter(new SearchFilter(m_model, this))
{
    setObjectName(QStringLiteral("addItemsSheet"));
    setWindowTitle(tr("Add Login Items"));
    setAccessibleName(tr("Add Login Items"));
    setWindowModality(Qt::WindowModal);

    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(tr("Choose applications or network shares to start at login, or any file or folder."),
                               this);
    heading->setWordWrap(true);
    heading->setTextFormat(Qt::PlainText);
    layout->addWidget(heading);

    m_search->setObjectName(QStringLiteral("addItemsSearch"));
    m_search->setPlaceholderText(tr("Search"));
    m_search->setAccessibleName(tr("Search applications"));
    m_search->setClearButtonEnabled(true);
    layout->addWidget(m_search);

    m_list->setObjectName(QStringLiteral("addItemsList"));
    m_list->setAccessibleName(tr("Applications"));
    m_list->setModel(m_filter);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setIconSize(QSize(24, 24));
    // With one size for all rows the view need not measure each of them, which would fetch each
    // row's icon through data().
    m_list->setUniformItemSizes(true);
    // Stays off until loadApps() has its answer or its deadline has passed, even if the shares
    // come first.
    m_list->setEnabled(false);
    layout->addWidget(m_list, 1);

    m_status->setObjectName(QStringLiteral("addItemsStatus"));
    m_status->setTextFormat(Qt::PlainText);
    // Its longer texts come once the sheet has its size.
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    m_sharesStatus->setObjectName(QStringLiteral("addItemsSharesStatus"));
    // Mount points and share addresses go into this text, so nothing in them may be read as
    // markup.
    m_sharesStatus->setTextFormat(Qt::PlainText);
    m_sharesStatus->setWordWrap(true);
    m_sharesStatus->setVisible(false);
    layout->addWidget(m_sharesStatus);

    auto *bar = new QHBoxLayout;
    m_files->setObjectName(QStringLiteral("chooseFilesButton"));
    m_files->setAccessibleName(m_files->text());
    m_folder->setObjectName(QStringLiteral("chooseFolderButton"));
    m_folder->setAccessibleName(m_folder->text());
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("addItemsCancelButton"));
    m_add->setObjectName(QStringLiteral("addItemsAddButton"));
    m_add->setAccessibleName(tr("Add the chosen items"));
    m_add->setDefault(true);
    FocusRing::install(m_add);
    // A push button in a dialog becomes the default while it has the focus, unless told otherwise.
    // Switched off here, so Return stays with Add.
    for (QPushButton *button : {m_files, m_folder, cancel})
        button->setAutoDefault(false);
    bar->addWidget(m_files);
    bar->addWidget(m_folder);
    bar->addStretch(1);
    bar->addWidget(cancel);
    bar->addWidget(m_add);
    layout->addLayout(bar);
    // 440 x 480 where the screen has room; on a small one the list gives
    // way and the buttons stay on screen.
    WindowFit::followLayout(this, {}, QSize(440, 480));
    // Tab goes as the eye does: down the sheet, then the buttons left to right.
    const QList<QWidget *> order{m_search, m_list, m_files, m_folder, cancel, m_add};
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order.at(i - 1), order.at(i));

    // When the search has emptied the selection, the first match is chosen, so typing and Return
    // are enough. With no match, refreshButtons() turns Add off. The cast holds because the
    // constructor makes m_filter a SearchFilter.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        static_cast<SearchFilter *>(m_filter)->setSearch(text);
        if (m_filter->rowCount() > 0 && m_list->selectionModel()->selectedIndexes().isEmpty())
            m_list->setCurrentIndex(m_filter->index(0, 0));
        refreshButtons();
    });
    // The view has this selection model only since setModel() above. Another setModel() would
    // bring a new one, without this connection.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &AddItemsSheet::refreshButtons);
    connect(m_list, &QListView::activated, this, &AddItemsSheet::acceptEntries);
    connect(m_add, &QPushButton::clicked, this, &AddItemsSheet::acceptEntries);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_files, &QPushButton::clicked, this, [this] { chooseOther(Choice::Files); });
    connect(m_folder, &QPushButton::clicked, this, [this] { chooseOther(Choice::Folder); });

    // Reading every desktop entry may take a while, and a share's folder may
    // stall: both on workers that neither the sheet's close nor the quit
    // waits for, each on its own (the applications on the local disk where
    // they are kept, never behind a share); an answer after the sheet has
    // gone is dropped.
    loadApps(FileWorkers::start<QList<InstalledApp>>(XdgPaths::dataHome() + QStringLiteral("/applications"),
                                                     [apps = m_sources.apps] {
                                                         // The function was copied into the lambda because
                                                         // the worker may still run when the sheet is gone.
                                                         // Calling an empty std::function would throw, so
                                                         // that case gives an empty list.
                                                         return apps ? apps() : QList<InstalledApp>();
                                                     }));
    // The kernel's table of this process: never behind a share.
    loadShares(FileWorkers::start<QList<MountEntry>>(QStringLiteral("/proc/self"), [mounts = m_sources.mounts] {
        return mounts ? mounts() : QList<MountEntry>();
    }));
    m_search->setFocus();
    refreshButtons();
}

AddItemsSheet::~AddItemsSheet() = default;

QCoro::Task<> AddItemsSheet::loadApps(FileWorkers::Job<QList<InstalledApp>> job)
{
    const QPointer<AddItemsSheet> self(this);
    // No value means no answer within appsDeadline, 30 seconds; an empty list means that none were
    // found. m_appsAnswered keeps the two apart for settle().
    QCoro::Task<std::optional<QList<InstalledApp>>> waiting = FileWorkers::await(job, appsDeadline);
    const std::optional<QList<InstalledApp>> apps = co_await waiting;
    if (!self)
        co_return;
    // Done after a timeout too: the list then holds just the shares, and the sheet can still be
    // used.
    m_model->setApps(apps.value_or(QList<InstalledApp>()));
    m_appsLoaded = true;
    m_appsAnswered = apps.has_value();
    m_list->setEnabled(true);
    if (m_filter->rowCount() > 0 && !m_list->currentIndex().isValid())
        m_list->setCurrentIndex(m_filter->index(0, 0));
    settle();
}

// Waits in three stages: for the mount table, for the shares of each mount, then for the folder of
// each share. The sheet may be gone after each co_await, so self is checked before a member is
// touched.
QCoro::Task<> AddItemsSheet::loadShares(FileWorkers::Job<QList<MountEntry>> job)
{
    const QPointer<AddItemsSheet> self(this);
    QCoro::Task<std::optional<QList<MountEntry>>> reading = FileWorkers::await(job, FileWorkers::answerDeadline);
    const std::optional<QList<MountEntry>> mounts = co_await reading;
    if (!self)
        co_return;
    if (!mounts) {
        m_sharesStatus->setText(tr("The mount table was not read within %1 seconds; no network share is listed.")
                                    .arg(FileWorkers::answerDeadline.count() / 1000));
        // Counts as loaded without an answer too, or loaded() would not be emitted for this sheet.
        m_sharesLoaded = true;
        settle();
        co_return;
    }
    // Each mount is read for its shares at once, in its own file system's
    // queue and against its own deadline: one that does not answer (a GVfs
    // whose daemon hangs, another user's) is named, the others are listed.
    QList<MountEntry> asked;
    QList<FileWorkers::Job<QList<Share>>> readings;
    for (const MountEntry &mount : *mounts) {
        if (!mayHoldShares(mount))
            continue;
        // asked and readings grow together: the same index stands for the same mount in both,
        // which is how a silent one is named below.
        asked.append(mount);
        readings.append(FileWorkers::start<QList<Share>>(mount.mountPoint, [mount, sharesOf = m_sources.sharesOf] {
            return sharesOf ? sharesOf(mount) : QList<Share>();
        }));
    }
    QList<Share> shares;
    QStringList silentMounts;
    // All the jobs are running by now and only the collecting goes in turn. Each wait lasts for
    // what is left of that job's own deadline, so several silent mounts do not add up their
    // waiting times.
    for (qsizetype i = 0; i < readings.size(); ++i) {
        QCoro::Task<std::optional<QList<Share>>> listing =
            FileWorkers::await(readings.at(i), readings.at(i).left(FileWorkers::answerDeadline));
        const std::optional<QList<Share>> found = co_await listing;
        if (!self)
            co_return;
        if (!found)
            silentMounts.append(asked.at(i).mountPoint);
        else
            shares += *found;
    }
    // sharesOf() limits one mount, not their sum: 80 and 50 shares are cut to the first 100 here,
    // before any folder is asked for.
    shares = shares.mid(0, maxShares);
    // Each share is asked for its folder, all at once and each in its own
    // file system's queue: one that does not answer is named, not listed.
    QList<FileWorkers::Job<FileStatus>> looks;
    for (const Share &share : std::as_const(shares))
        looks.append(FileWorkers::status(share.path));
    QList<Share> answering;
    QStringList silent;
    for (qsizetype i = 0; i < shares.size(); ++i) {
        QCoro::Task<std::optional<FileStatus>> looking =
            FileWorkers::await(looks.at(i), looks.at(i).left(FileWorkers::answerDeadline));
        const std::optional<FileStatus> status = co_await looking;
        if (!self)
            co_return;
        // There are three outcomes: a share without an answer is named in the message, a directory
        // is listed, and a path that answered as something else is left out without a message.
        if (!status)
            silent.append(shares.at(i).address);
        else if (status->type == FileStatus::Type::Directory)
            answering.append(shares.at(i));
    }
    // The rows are added in one go after the last look-up, in the order of the mount table.
    m_model->setShares(answering);
    QStringList said;
    if (silentMounts.size() == 1)
        said << tr("The mount %1 does not answer; its network shares are not listed.").arg(silentMounts.first());
    else if (!silentMounts.isEmpty())
        said << tr("The mounts %1 do not answer; their network shares are not listed.")
                    .arg(silentMounts.join(QStringLiteral(", ")));
    if (silent.size() == 1)
        said << tr("The network share %1 does not answer; it is not listed.").arg(silent.first());
    else if (!silent.isEmpty())
        said << tr("The network shares %1 do not answer; they are not listed.").arg(silent.join(QStringLiteral(", ")));
    // With nothing silent the text is empty, and settle() hides the label.
    m_sharesStatus->setText(said.join(QLatin1Char('\n')));
    m_sharesLoaded = true;
    // What the user has chosen meanwhile stays chosen.
    if (m_filter->rowCount() > 0 && m_appsLoaded && !m_list->currentIndex().isValid())
        m_list->setCurrentIndex(m_filter->index(0, 0));
    settle();
}

// Shows where the lists stand; once both are in, the sheet is loaded.
void AddItemsSheet::settle()
{
    m_sharesStatus->setVisible(!m_sharesStatus->text().isEmpty());
    if (m_appsLoaded) {
        m_status->setText(m_appsAnswered
                              ? tr("No applications found. Choose a file or folder instead.")
                              : tr("The applications were not read within %1 seconds. Choose a file or folder instead.")
                                    .arg(appsDeadline.count() / 1000));
        // Shares count as rows, so the label is hidden when there are shares but no applications.
        // After a timeout it shows in either case.
        m_status->setVisible(m_model->rowCount() == 0 || !m_appsAnswered);
    }
    refreshButtons();
    // settle() runs once for each list, and m_loaded keeps the signal to one time. It is set
    // first, so a slot already finds isLoaded() true.
    if (m_appsLoaded && m_sharesLoaded && !m_loaded) {
        m_loaded = true;
        Q_EMIT loaded();
    }
}

void AddItemsSheet::refreshButtons()
{
    // A selection alone is not enough: before the applications are in, setApps() would still reset
    // it.
    m_add->setEnabled(m_appsLoaded && !m_list->selectionModel()->selectedIndexes().isEmpty());
}

void AddItemsSheet::acceptEntries()
{
    QStringList paths;
    const QModelIndexList rows = m_list->selectionModel()->selectedIndexes();
    // The selection comes in the order it was made; sorted by row, the paths come in the order
    // shown.
    QModelIndexList sorted = rows;
    std::sort(sorted.begin(), sorted.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    for (const QModelIndex &index : std::as_const(sorted))
        paths.append(index.data(InstalledAppsModel::PathRole).toString());
    if (paths.isEmpty())
        return;
    // The result is stored before accept(), whose signals may lead a slot to read it. An empty
    // selection has returned above, so Choice::Entries comes with at least one path.
    m_chosen = paths;
    m_choice = Choice::Entries;
    accept();
}

void AddItemsSheet::chooseOther(Choice choice)
{
    // No chooser is opened here. The dialog ends as accepted with m_chosen still empty, so
    // choice() has to be read before chosenPaths().
    m_choice = choice;
    accept();
}

void AddItemsSheet::keyPressEvent(QKeyEvent *event)
{
    // Up and Down in the search field walk the list, as in a launcher.
    if (m_search->hasFocus() && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up)) {
        const int rows = m_filter->rowCount();
        if (rows > 0) {
            // No current row counts as -1, so Down leads to row 0, and Up gives -2, which is
            // clamped to 0. On the last of 5 rows Down asks for 5 and stays at 4.
            const int current = m_list->currentIndex().isValid() ? m_list->currentIndex().row() : -1;
            const int next = std::clamp(current + (event->key() == Qt::Key_Down ? 1 : -1), 0, rows - 1);
            m_list->setCurrentIndex(m_filter->index(next, 0));
        }
        // The keys are used up here even when no row matches.
        return;
    }
    QDialog::keyPressEvent(event);
}
