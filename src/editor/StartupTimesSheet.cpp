/*
 * Shows one row per item of a login set, failed starts above timed ones, and writes the same rows
 * to a CSV file on request. The constructor copies the items and records out of the store, reduces
 * them through StartupTimes, builds the widgets and then has fillList() make the rows. After that
 * only icons and tool tips change, when AppImage reports a new icon. An export goes from
 * exportCsv() through the save panel to save(), with m_csv carrying the text between them.
 */
#include "StartupTimesSheet.h"

#include <widgets/FocusRing.h>
#include <widgets/PlainText.h>
#include <widgets/ReadableColor.h>
#include <widgets/WindowFit.h>

#include "AppImage.h"
#include "StartupTimes.h"

#include <core/Log.h>
#include <core/LoginsStore.h>
#include <platform/AlertPresenter.h>
#include <platform/AtomicFile.h>
#include <platform/FileDialogs.h>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

enum Column { NameColumn, TimeColumn };

// Rounds half away from zero as the CSV does, but follows the user's locale: 1234.5 reads "1,235
// ms" in US English and 1235 in the file. A value that is not finite shows a dash here and an
// empty field there.
QString displayedMilliseconds(double duration)
{
    if (!std::isfinite(duration))
        return QStringLiteral("–");
    return QLocale().toString(std::round(duration), 'f', 0) + QStringLiteral(" ms");
}

// Rows as tall as their names wrapped at the column's width: a failure's
// reason is read whole, not cut in its middle. (A tree view asks a row's
// height without a width, so nothing would wrap.) A time keeps to one line:
// its column takes the width its text needs.
class WrappingDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto *view = qobject_cast<const QTreeView *>(option.widget);
        // Without a tree view there is no column width to wrap at, so the default size has to do.
        if (!view || index.column() != NameColumn)
            return QStyledItemDelegate::sizeHint(option, index);
        QStyleOptionViewItem wrapped = option;
        initStyleOption(&wrapped, index);
        wrapped.features |= QStyleOptionViewItem::WrapText;
        // The style wraps the text at the width of this rectangle, so it must be the column's
        // current width. The height of 1 is only a filler, as the height is what is being asked
        // for.
        wrapped.rect = QRect(0, 0, view->header()->sectionSize(index.column()), 1);
        const QStyle *style = view->style();
        return style->sizeFromContents(QStyle::CT_ItemViewItem, &wrapped, QSize(), view);
    }
};

} // namespace

// The store is read only in here and no reference to it is kept, so later changes to the set don't
// reach an open sheet. The file dialogs and the alert presenter are kept by reference and must
// outlive the sheet.
StartupTimesSheet::StartupTimesSheet(const LoginsStore &store, UserDefaults &defaults, IconCache &icons,
                                     FileDialogs &fileDialogs, AlertPresenter &alerts, FaviconService *favicons,
                                     const QUuid &setId, QWidget *parent, const QString &mountInfoPath)
    : QDialog(parent), m_fileDialogs(fileDialogs), m_alerts(alerts), m_setId(setId),
      m_images(new AppImage(&icons, &defaults, favicons, this))
{
    m_images->setMountInfoPath(mountInfoPath);
    setObjectName(QStringLiteral("startupTimesSheet"));
    setWindowTitle(tr("Startup Times"));
    setWindowModality(Qt::WindowModal);

    // For an unknown set m_items stays empty. Both row lists are filtered by its ids, so they are
    // empty as well and the export button is disabled.
    if (const std::optional<LoginSet> set = store.set(setId))
        m_items = set->loginItems;
    const ItemRecords &records = store.records();
    const QList<StartupDelta> deltas = records.durations(setId).value_or(QList<StartupDelta>());
    // The failures come first because sorted() needs them to leave out the times of items that
    // failed.
    m_failures = StartupTimes::failures(records.failures(setId).value_or(QList<StartupFailure>()), m_items);
    m_sorted = StartupTimes::sorted(deltas, m_items, m_failures);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto *title = new QLabel(tr("Startup Times"), this);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setAlignment(Qt::AlignHCenter);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    auto *subtitle = new QLabel(tr("How long each item took to start at the last login, slowest first"), this);
    subtitle->setObjectName(QStringLiteral("subtitleLabel"));
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setWordWrap(true);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    auto *heading = new QVBoxLayout;
    heading->setSpacing(2);
    heading->addWidget(title);
    heading->addWidget(subtitle);
    layout->addLayout(heading);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("durationsList"));
    m_list->setAccessibleName(tr("Startup times"));
    m_list->setColumnCount(2);
    m_list->setHeaderHidden(true);
    m_list->setRootIsDecorated(false);
    m_list->setAlternatingRowColors(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // A failed start tells its reason on a second line.
    m_list->setUniformRowHeights(m_failures.isEmpty());
    m_list->setTextElideMode(Qt::ElideMiddle);
    // A failure's reason wraps within the column rather than losing its middle.
    m_list->setWordWrap(true);
    // A view does not take ownership of its delegate, so the list is also made its parent.
    m_list->setItemDelegate(new WrappingDelegate(m_list));
    // Row heights depend on the width of the name column, so each change of a section's width
    // needs a new layout; otherwise rows would keep the height of the old wrapping.
    connect(m_list->header(), &QHeaderView::sectionResized, m_list, [list = m_list] { list->doItemsLayout(); });
    m_list->setIconSize(QSize(16, 16));
    // 400 high where the screen has room (followLayout below); a few rows
    // at least, so that the buttons stay on a small screen.
    m_list->setMinimumHeight(4 * m_list->fontMetrics().height());
    // A stretched last section would override the resize mode of the time column and take the
    // spare width meant for the names.
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(TimeColumn, QHeaderView::ResizeToContents);
    layout->addWidget(m_list);

    m_export = new QPushButton(QIcon::fromTheme(QStringLiteral("document-save-as")), tr("Export CSV…"), this);
    m_export->setObjectName(QStringLiteral("exportButton"));
    m_export->setToolTip(tr("Save the startup times as a CSV file"));
    // Buttons in a dialog are auto-default, so this one would become the default when focused.
    // Turning that off leaves Done as the button that Return presses.
    m_export->setAutoDefault(false);
    // Either kind of row is enough for an export; exportCsv() tests the same condition.
    m_export->setEnabled(!m_sorted.isEmpty() || !m_failures.isEmpty());
    auto *done = new QPushButton(tr("Done"), this);
    done->setObjectName(QStringLiteral("doneButton"));
    done->setDefault(true);
    FocusRing::install(done);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_export);
    buttons->addStretch(1);
    buttons->addWidget(done);
    layout->addLayout(buttons);

    connect(m_export, &QPushButton::clicked, this, &StartupTimesSheet::exportCsv);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    // Rows are found by the id that fillList() stores under Qt::UserRole, since their order
    // differs from that of m_items. The item is then looked up again to ask for its current icon.
    connect(m_images, &AppImage::iconChanged, this, [this](const QUuid &itemId) {
        for (int row = 0; row < m_list->topLevelItemCount(); ++row) {
            QTreeWidgetItem *line = m_list->topLevelItem(row);
            if (line->data(NameColumn, Qt::UserRole).toUuid() != itemId)
                continue;
            for (const LoginItem &item : std::as_const(m_items)) {
                if (item.id == itemId) {
                    line->setIcon(NameColumn, m_images->icon(item));
                    line->setToolTip(NameColumn, PlainText::toolTip(m_images->toolTip(item)));
                    break;
                }
            }
        }
    });
    // Needs the row lists, m_images and the configured columns, so it comes after all of them.
    fillList();
    // 440 wide and the list 400 high for the usual font; wider when the
    // text needs it, within the screen's free area.
    QSize usual = WindowFit::layoutWish(this);
    // Adds what the list's own hint lacks of 400: a hint of 192 adds 208, one of 450 adds nothing.
    usual.rheight() += std::max(0, 400 - m_list->sizeHint().height());
    // expandedTo() takes the larger value of each dimension, so a wish of 380 by 500 becomes 440
    // by 500, while one 520 wide stays as it is.
    WindowFit::followLayout(this, QSize(440, 0), usual.expandedTo(QSize(440, 0)));
}

StartupTimesSheet::~StartupTimesSheet() = default;

// Only appends and never clears the list, so a second call would double the rows. Names and icons
// come from m_items, matched by id, because the records hold no name.
void StartupTimesSheet::fillList()
{
    // Red in a shade that reads on the rows and on the alternate rows, in a
    // light or a dark theme.
    const QPalette rows = m_list->palette();
    // The inner call adapts the red to the normal row colour, the outer one adapts that result to
    // the alternate row colour.
    const QColor failedRed = ReadableColor::on(ReadableColor::on(QColor(0xd0, 0x20, 0x20), rows.color(QPalette::Base)),
                                               rows.color(QPalette::AlternateBase));
    // Failed starts first: they have no time to sort by, and need looking at.
    for (const StartupFailure &failure : std::as_const(m_failures)) {
        const auto item = std::find_if(m_items.cbegin(), m_items.cend(),
                                       [&failure](const LoginItem &i) { return i.id == failure.id; });
        if (item == m_items.cend())
            continue;
        // Constructing a line with the list as parent appends it, so the order of the loops is the
        // order on screen.
        auto *line = new QTreeWidgetItem(m_list);
        line->setData(NameColumn, Qt::UserRole, failure.id);
        // The line break puts the reason below the name; WrappingDelegate gives the row the height
        // for both.
        line->setText(NameColumn, item->name + QLatin1Char('\n') + failure.reason);
        line->setIcon(NameColumn, m_images->icon(*item));
        const QString told = tr("Failed to start: %1").arg(failure.reason);
        line->setToolTip(NameColumn, PlainText::toolTip(told));
        line->setText(TimeColumn, tr("failed"));
        line->setToolTip(TimeColumn, PlainText::toolTip(told));
        line->setData(TimeColumn, Qt::AccessibleDescriptionRole, told);
        line->setForeground(TimeColumn, failedRed);
        line->setTextAlignment(TimeColumn, Qt::AlignRight | Qt::AlignVCenter);
    }
    // m_sorted is already slowest first, and the list itself is not set to sort.
    for (const StartupDelta &delta : std::as_const(m_sorted)) {
        auto *line = new QTreeWidgetItem(m_list);
        line->setData(NameColumn, Qt::UserRole, delta.id);
        const auto item = std::find_if(m_items.cbegin(), m_items.cend(),
                                       [&delta](const LoginItem &i) { return i.id == delta.id; });
        if (item == m_items.cend())
            continue;
        // Names are shown as they are: item views draw their text plainly.
        line->setText(NameColumn, item->name);
        line->setIcon(NameColumn, m_images->icon(*item));
        line->setToolTip(NameColumn, PlainText::toolTip(m_images->toolTip(*item)));
        line->setText(TimeColumn, displayedMilliseconds(delta.duration));
        line->setTextAlignment(TimeColumn, Qt::AlignRight | Qt::AlignVCenter);
    }
}

void StartupTimesSheet::exportCsv()
{
    // The method is public, so it can be called while the button is disabled.
    if (m_sorted.isEmpty() && m_failures.isEmpty())
        return;
    // Set before the panel opens, so csvText() returns this text even when no file gets written.
    m_csv = StartupTimes::csv(m_sorted, m_items, m_failures);
    FileDialogs::SaveRequest request;
    request.title = tr("Export Startup Times");
    request.proposedFileName = QStringLiteral("velmora_durations.csv");
    request.directory = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    request.allowedTypes = {{QStringLiteral("text/csv"), tr("CSV file"), {QStringLiteral("*.csv")}}};
    // The sheet may be gone by the time the panel answers. The guarded pointer is then null and
    // the callback returns without touching it.
    QPointer<StartupTimesSheet> self(this);
    const QString text = m_csv;
    m_fileDialogs.beginSaveSheet(request, [self, text](const QString &path) {
        if (!self || path.isEmpty())
            return;
        self->save(path);
    });
}

// Writes m_csv as UTF-8. Success is silent; a failure is logged and shown in an alert, and the
// sheet stays open for another try.
void StartupTimesSheet::save(const QString &path)
{
    const AtomicFile::Result written = AtomicFile::write(path, m_csv.toUtf8());
    if (written)
        return;
    const QString error = written.error;
    VLOG(Error, QStringLiteral("Could not save the startup times to ") + path + QStringLiteral(": ") + error);
    AlertRequest alert;
    alert.title = tr("The startup times could not be saved");
    // The presenter shows its text as plain text; the path is the user's own.
    alert.message = tr("Writing “%1” failed: %2").arg(path, error);
    alert.warning = true;
    m_alerts.present(alert, {});
}
