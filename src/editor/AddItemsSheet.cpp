#include "AddItemsSheet.h"

#include <widgets/PlainText.h>

#include <core/IconCache.h>
#include <platform/FileWorkers.h>
#include <platform/MountTable.h>

#include <QAbstractListModel>
#include <QDir>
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

// The rows of the sheet: shares first, then the applications by name. Icons
// are looked up when a row is first drawn, not for all rows at once.
class InstalledAppsModel : public QAbstractListModel
{
public:
    enum Role { PathRole = Qt::UserRole + 1, SearchRole };

    using QAbstractListModel::QAbstractListModel;

    void setRows(const QList<InstalledApp> &apps, const QList<AddItemsSheet::Share> &shares)
    {
        beginResetModel();
        m_rows.clear();
        m_icons.clear();
        for (const AddItemsSheet::Share &share : shares) {
            const QStringList pieces = share.address.mid(6).split(QLatin1Char('/'), Qt::SkipEmptyParts);
            InstalledApp row;
            row.name = pieces.size() >= 2 ? tr("%1 on %2 (network share)").arg(QUrl::fromPercentEncoding(pieces.at(1).toUtf8()), pieces.at(0))
                                          : share.address;
            row.comment = share.address;
            row.icon = QStringLiteral("folder-remote");
            row.filePath = share.path;
            m_rows.append(row);
        }
        m_rows.append(apps);
        endResetModel();
    }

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

    const InstalledApp &row(int index) const { return m_rows.at(index); }

private:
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
        m_icons.insert(index, icon);
        return icon;
    }

    static QIcon genericIcon() { return QIcon::fromTheme(QStringLiteral("application-x-executable")); }

    void readFileIcon(const QString &path) const
    {
        if (m_reading.contains(path))
            return;
        m_reading.insert(path);
        auto *self = const_cast<InstalledAppsModel *>(this);
        self->awaitFileIcon(path, FileWorkers::start<QImage>(path, [path] { return IconCache::readImage(path); }));
    }

    QCoro::Task<> awaitFileIcon(QString path, FileWorkers::Job<QImage> job)
    {
        const QPointer<InstalledAppsModel> self(this);
        QCoro::Task<std::optional<QImage>> waiting = FileWorkers::await(job, FileWorkers::answerDeadline);
        const std::optional<QImage> image = co_await waiting;
        if (!self)
            co_return;
        // No answer in time: the stand-in stays, and is not asked for again.
        m_fileIcons.insert(path, image && !image->isNull() ? QIcon(QPixmap::fromImage(*image)) : QIcon());
        for (int row = 0; row < m_rows.size(); ++row) {
            if (m_rows.at(row).icon == path) {
                m_icons.remove(row);
                const QModelIndex changed = index(row);
                Q_EMIT dataChanged(changed, changed, {Qt::DecorationRole});
            }
        }
    }

    QList<InstalledApp> m_rows;
    mutable QHash<int, QIcon> m_icons;
    mutable QHash<QString, QIcon> m_fileIcons; // image path -> what it held (null: nothing usable)
    mutable QSet<QString> m_reading;
};

namespace {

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
        m_text = text.trimmed();
        invalidateFilter();
    }

protected:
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
    return {[] { return InstalledApps::list(); }, [] { return AddItemsSheet::mountedShares(); }};
}

QList<AddItemsSheet::Share> AddItemsSheet::mountedShares()
{
    QList<Share> shares;
    const QList<MountEntry> mounts = MountTable::read();
    for (const MountEntry &entry : mounts) {
        if (entry.isSmb()) {
            const QString address = MountTable::networkAddress(entry);
            if (!address.isEmpty())
                shares.append({entry.mountPoint, address});
        } else if (entry.fsType.startsWith(QLatin1String("fuse.gvfs"))) {
            const QDir gvfs(entry.mountPoint);
            const QStringList names = gvfs.entryList({QStringLiteral("smb-share:*")}, QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QString &name : names) {
                const QString address = MountTable::addressFromGvfsName(name);
                if (!address.isEmpty())
                    shares.append({gvfs.filePath(name), address});
            }
        }
        if (shares.size() >= 100)
            break;
    }
    return shares;
}

AddItemsSheet::AddItemsSheet(QWidget *parent, Sources sources)
    : QDialog(parent)
    , m_sources(std::move(sources))
    , m_search(new QLineEdit(this))
    , m_list(new QListView(this))
    , m_status(new QLabel(tr("Looking for applications…"), this))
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
    resize(440, 480);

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
    m_list->setUniformItemSizes(true);
    m_list->setEnabled(false);
    layout->addWidget(m_list, 1);

    m_status->setObjectName(QStringLiteral("addItemsStatus"));
    m_status->setTextFormat(Qt::PlainText);
    layout->addWidget(m_status);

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
    for (QPushButton *button : {m_files, m_folder, cancel})
        button->setAutoDefault(false);
    bar->addWidget(m_files);
    bar->addWidget(m_folder);
    bar->addStretch(1);
    bar->addWidget(cancel);
    bar->addWidget(m_add);
    layout->addLayout(bar);
    // Tab goes as the eye does: down the sheet, then the buttons left to right.
    const QList<QWidget *> order{m_search, m_list, m_files, m_folder, cancel, m_add};
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order.at(i - 1), order.at(i));

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        static_cast<SearchFilter *>(m_filter)->setSearch(text);
        if (m_filter->rowCount() > 0 && m_list->selectionModel()->selectedIndexes().isEmpty())
            m_list->setCurrentIndex(m_filter->index(0, 0));
        refreshButtons();
    });
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &AddItemsSheet::refreshButtons);
    connect(m_list, &QListView::activated, this, &AddItemsSheet::acceptEntries);
    connect(m_add, &QPushButton::clicked, this, &AddItemsSheet::acceptEntries);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_files, &QPushButton::clicked, this, [this] { chooseOther(Choice::Files); });
    connect(m_folder, &QPushButton::clicked, this, [this] { chooseOther(Choice::Folder); });

    // Reading every desktop entry and the mount table may take a while, and
    // a share's folder may stall: on a worker that neither the sheet's close
    // nor the quit waits for; an answer after the sheet has gone is dropped.
    using Lists = std::pair<QList<InstalledApp>, QList<Share>>;
    loadLists(FileWorkers::start<Lists>(QString(), [sources = m_sources] {
        return Lists{sources.apps ? sources.apps() : QList<InstalledApp>(),
                     sources.shares ? sources.shares() : QList<Share>()};
    }));
    m_search->setFocus();
    refreshButtons();
}

AddItemsSheet::~AddItemsSheet() = default;

QCoro::Task<> AddItemsSheet::loadLists(FileWorkers::Job<std::pair<QList<InstalledApp>, QList<Share>>> job)
{
    const QPointer<AddItemsSheet> self(this);
    QCoro::Task<std::optional<std::pair<QList<InstalledApp>, QList<Share>>>> waiting =
        FileWorkers::await(job, std::chrono::milliseconds(-1));
    const auto lists = co_await waiting;
    if (!self)
        co_return;
    finishLoading(lists.value_or(std::pair<QList<InstalledApp>, QList<Share>>()));
}

void AddItemsSheet::finishLoading(const std::pair<QList<InstalledApp>, QList<Share>> &lists)
{
    const auto &[apps, shares] = lists;
    m_model->setRows(apps, shares);
    m_loaded = true;
    m_list->setEnabled(true);
    m_status->setVisible(m_model->rowCount() == 0);
    m_status->setText(tr("No applications found. Choose a file or folder instead."));
    if (m_filter->rowCount() > 0)
        m_list->setCurrentIndex(m_filter->index(0, 0));
    refreshButtons();
    Q_EMIT loaded();
}

void AddItemsSheet::refreshButtons()
{
    m_add->setEnabled(m_loaded && !m_list->selectionModel()->selectedIndexes().isEmpty());
}

void AddItemsSheet::acceptEntries()
{
    QStringList paths;
    const QModelIndexList rows = m_list->selectionModel()->selectedIndexes();
    QModelIndexList sorted = rows;
    std::sort(sorted.begin(), sorted.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    for (const QModelIndex &index : std::as_const(sorted))
        paths.append(index.data(InstalledAppsModel::PathRole).toString());
    if (paths.isEmpty())
        return;
    m_chosen = paths;
    m_choice = Choice::Entries;
    accept();
}

void AddItemsSheet::chooseOther(Choice choice)
{
    m_choice = choice;
    accept();
}

void AddItemsSheet::keyPressEvent(QKeyEvent *event)
{
    // Up and Down in the search field walk the list, as in a launcher.
    if (m_search->hasFocus() && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up)) {
        const int rows = m_filter->rowCount();
        if (rows > 0) {
            const int current = m_list->currentIndex().isValid() ? m_list->currentIndex().row() : -1;
            const int next = std::clamp(current + (event->key() == Qt::Key_Down ? 1 : -1), 0, rows - 1);
            m_list->setCurrentIndex(m_filter->index(next, 0));
        }
        return;
    }
    QDialog::keyPressEvent(event);
}
