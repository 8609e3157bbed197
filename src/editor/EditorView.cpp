/*
 * Shows the login sets in a sidebar beside the details of the selected one, and keeps
 * m_selectedIndex, the list's selection, the set in DetailView and the store's selected set in
 * step. A choice goes through setSelectedIndex(), which passes it to applySelectionToView() and
 * showDetail(). When rows change, the model's signals lead to the shown set being found again by
 * its id. m_applying marks selection changes the code makes itself, so they are not taken for the
 * user's. The row delegate paints names and lock buttons and edits names in place; a click on a
 * lock or Ctrl+L opens the lock popover.
 */
#include "EditorView.h"

#include "CommandActions.h"
#include "DetailView.h"
#include "EditorIcons.h"
#include "ItemListView.h"
#include "LockPopover.h"
#include "SetListModel.h"

#include <widgets/FontScale.h>
#include <widgets/ReadableColor.h>

#include <core/Log.h>
#include <core/LoginsStore.h>
#include <core/Settings.h>
#include <engine/NetworkMonitor.h>
#include <platform/AlertPresenter.h>
#include <platform/UserDefaults.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QPointer>
#include <QShortcut>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Side of the square lock button. Painting, hit test, tool tip and the width kept free beside the
// name editor all depend on it.
constexpr int kLockSize = 16;
// The sidebar's widths at the usual font.
constexpr int kSidebarIdeal = 160;
constexpr int kSidebarMaximum = 192;

EditorIcons::Symbol lockIconSymbol(int symbol)
{
    switch (SetListModel::LockSymbol(symbol)) {
    case SetListModel::LockSymbol::Calendar:
        return EditorIcons::Symbol::Calendar;
    case SetListModel::LockSymbol::Open:
        return EditorIcons::Symbol::LockOpen;
    case SetListModel::LockSymbol::Wifi:
        break;
    }
    return EditorIcons::Symbol::Lock;
}

// A label that acts as a button: the empty sidebar's "add a set" area.
class ClickableArea : public QWidget
{
public:
    std::function<void()> clicked;
    using QWidget::QWidget;

protected:
    // Acts on release and only inside the area, so a press can be taken back by moving off before
    // letting go.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && clicked)
            clicked();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) && clicked) {
            clicked();
            return;
        }
        QWidget::keyPressEvent(event);
    }
};

} // namespace

// --- sidebar row -------------------------------------------------------------------

QRect SidebarRowDelegate::lockRect(const QRect &row)
{
    // Flush right and centred. A row at (0, 0) of 160 x 26 has right() 159 and its centre at y 12,
    // so the square starts at (137, 4). paint(), editorEvent(), helpEvent() and openLockPopover()
    // all call this, which keeps what is drawn and what is clicked the same.
    return QRect(row.right() - 6 - kLockSize, row.center().y() - kLockSize / 2, kLockSize, kLockSize);
}

bool SidebarRowDelegate::showsLockButton(bool hovered, bool popupOpen, const QString &lockText)
{
    // A row with a lock text keeps its button in view; others show it under the pointer. The
    // popover's row counts too, since the pointer leaves the row to reach the popover.
    return hovered || popupOpen || !lockText.isEmpty();
}

QSize SidebarRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), 26));
    // Rows take the sidebar's width, whatever the name: a long one is
    // elided in paint(), never scrolled sideways.
    size.setWidth(1);
    return size;
}

void SidebarRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString name = opt.text;
    // The style draws background, selection and hover without the text. The name is drawn further
    // down, where the room the lock takes is known.
    opt.text.clear();
    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    const bool selected = opt.state & QStyle::State_Selected;
    const bool hovered = opt.state & QStyle::State_MouseOver;
    const QString lock = index.data(SetListModel::LockTextRole).toString();
    const bool button = showsLockButton(hovered, index.row() == m_popupRow, lock);
    const QColor ink = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);

    painter->save();
    QRect textRect = opt.rect.adjusted(8, 0, -8, 0);
    if (button) {
        const QRect icon = lockRect(opt.rect);
        const QColor iconInk = selected ? QColor(Qt::white) : ink;
        EditorIcons::tinted(lockIconSymbol(index.data(SetListModel::LockSymbolRole).toInt()), iconInk)
            .paint(painter, icon);
        // The name ends 6 pixels before the lock: in a row 160 wide the lock starts at 137 and the
        // text stops at 131.
        textRect.setRight(icon.left() - 6);
    }
    painter->setPen(name.isEmpty() ? opt.palette.color(QPalette::PlaceholderText) : ink);
    const QString shown = name.isEmpty() ? tr("Give a name") : name;
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      opt.fontMetrics.elidedText(shown, Qt::ElideMiddle, textRect.width()));
    painter->restore();
}

QWidget *SidebarRowDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *editor = new QLineEdit(parent);
    editor->setObjectName(QStringLiteral("setNameEditor"));
    editor->setPlaceholderText(tr("Give a name"));
    editor->setAccessibleName(tr("Set name"));
    editor->setToolTip(tr("You can change the Set name"));
    // Every keystroke renames the set.
    connect(editor, &QLineEdit::textEdited, this, [this, editor] {
        // commitData() has the view write the text to the model and leaves the editor open.
        // textEdited reports typing but not setText(), so the refill in setEditorData() starts no
        // further commit. The cast is there because createEditor() is const and the signal is not.
        Q_EMIT const_cast<SidebarRowDelegate *>(this)->commitData(editor);
    });
    return editor;
}

void SidebarRowDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                              const QModelIndex &) const
{
    // The right edge stays 28 pixels (16 + 12) short of the row, so the editor does not cover the
    // lock button and it can be clicked while the name is edited.
    editor->setGeometry(option.rect.adjusted(2, 1, -(kLockSize + 12), -1));
}

bool SidebarRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                     const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && lockRect(option.rect).contains(mouse->position().toPoint())) {
            // The lock reacts to the release. Returning true there ends the view's handling of the
            // click, which could otherwise open the name editor on a selected row
            // (SelectedClicked). The press returns false and is left to the view.
            if (event->type() == QEvent::MouseButtonRelease)
                Q_EMIT lockClicked(index.row());
            return event->type() == QEvent::MouseButtonRelease;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool SidebarRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip && lockRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), tr("Lock mode (Ctrl+L)"), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void SidebarListView::keyPressEvent(QKeyEvent *event)
{
    // While a name is edited the keys belong to that editor, and without a current row there is
    // nothing to delete or move.
    if (state() != QAbstractItemView::EditingState && currentIndex().isValid()) {
        if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && event->modifiers() == Qt::NoModifier) {
            Q_EMIT deleteRequested();
            return;
        }
        if (const int step = ItemListView::moveStep(event)) {
            Q_EMIT moveRequested(currentIndex().row(), step);
            return;
        }
    }
    QListView::keyPressEvent(event);
}

// --- the view ----------------------------------------------------------------------

EditorView::EditorView(const EditorServices &services, CommandActions *commands, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_commands(commands)
{
    setObjectName(QStringLiteral("editorView"));
    build();
    // The shortcuts shown in the commands menu work in the whole window,
    // also while no set (and so no menu) is shown.
    if (m_commands) {
        using Command = CommandActions::Command;
        addActions(m_commands->actions({Command::About, Command::Settings, Command::ShowIntroduction,
                                        Command::LoadSet, Command::SaveSet, Command::ImportItems,
                                        Command::RestoreSet, Command::LogsFolder, Command::Uninstall,
                                        Command::Quit}));
    }
}

EditorView::~EditorView()
{
    // Closed here, while the list and the delegate still exist: the handler of the popover's
    // closed signal uses both.
    closeLockPopover();
}

void EditorView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A lock popup still open when the window goes (quit from the tray, a
    // signal) applies its choice now, before the sets are saved.
    closeLockPopover();
}

void EditorView::closeLockPopover()
{
    if (m_popover)
        m_popover->close();
}

// Creates the widgets, connects them and then fills them once by hand, since the connected signals
// report changes and not the present state. The other methods use the widgets made here without
// checking them, so this has to run before them.
void EditorView::build()
{
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("editorSplitter"));
    splitter->setChildrenCollapsible(false);

    // Sidebar.
    auto *sidebar = new QWidget(splitter);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    m_sidebar = sidebar;
    // Wider with a larger font, so that as much of a set's name shows; no
    // narrower than its heading and buttons need (its layout's minimum).
    sidebar->setMinimumWidth(140);
    sidebar->setMaximumWidth(FontScale::scaled(this, kSidebarMaximum));
    auto *side = new QVBoxLayout(sidebar);
    side->setContentsMargins(6, 8, 6, 0);
    side->setSpacing(6);
    auto *heading = new QLabel(tr("Login Sets"), sidebar);
    heading->setAlignment(Qt::AlignCenter);
    QFont hf = heading->font();
    hf.setBold(true);
    heading->setFont(hf);
    side->addWidget(heading);

    m_model = new SetListModel(&m_services.store, this);
    m_list = new SidebarListView(sidebar);
    m_list->setObjectName(QStringLiteral("setList"));
    m_list->setAccessibleName(tr("Login Sets"));
    // Before the list's own: a removed row takes its selection along, and
    // which set is selected then is the removal's to decide (rowsRemoved).
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { m_applying = true; });
    // Slots run in the order they were connected, so setModel() has to come after the connect
    // above. m_applying then stays raised until rowsRemoved runs setsShifted, where
    // applySelectionToView() lowers it.
    m_list->setModel(m_model);
    m_delegate = new SidebarRowDelegate(m_list);
    m_list->setItemDelegate(m_delegate);
    m_list->setMouseTracking(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::SelectedClicked);
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setDefaultDropAction(Qt::MoveAction);
    m_list->setUniformItemSizes(true);
    side->addWidget(m_list, 1);

    // Laid over the viewport without a layout; refreshEmptyState() gives it its size and shows it
    // while there are no rows.
    auto *overlay = new ClickableArea(m_list->viewport());
    overlay->setObjectName(QStringLiteral("noSetsView"));
    overlay->setAccessibleName(tr("No Sets. Add a Set to get started"));
    overlay->setFocusPolicy(Qt::StrongFocus);
    overlay->setCursor(Qt::PointingHandCursor);
    overlay->clicked = [this] { addSet(); };
    auto *ol = new QVBoxLayout(overlay);
    ol->addStretch();
    auto *trayIcon = new QLabel(overlay);
    trayIcon->setPixmap(EditorIcons::icon(EditorIcons::Symbol::EmptyTray).pixmap(32, 32));
    trayIcon->setAlignment(Qt::AlignCenter);
    auto *noSets = new QLabel(tr("No Sets"), overlay);
    noSets->setAlignment(Qt::AlignCenter);
    QFont nf = noSets->font();
    nf.setBold(true);
    noSets->setFont(nf);
    auto *addHint = new QLabel(tr("Add a Set to get started"), overlay);
    addHint->setAlignment(Qt::AlignCenter);
    addHint->setWordWrap(true);
    addHint->setObjectName(QStringLiteral("addSetHint"));
    // Red, in a shade that reads on the sidebar in a light or a dark theme.
    // On the list's viewport a label draws its text in the Text colour, not
    // the WindowText one: both are set.
    QPalette hintPalette = addHint->palette();
    const QColor hintRed = ReadableColor::on(QColor(Qt::red), m_list->palette().color(QPalette::Base));
    hintPalette.setColor(QPalette::WindowText, hintRed);
    hintPalette.setColor(QPalette::Text, hintRed);
    addHint->setPalette(hintPalette);
    ol->addWidget(trayIcon);
    ol->addWidget(noSets);
    ol->addWidget(addHint);
    ol->addStretch();
    m_emptyOverlay = overlay;

    m_wifiRow = new QWidget(sidebar);
    m_wifiRow->setObjectName(QStringLiteral("wifiRow"));
    auto *wl = new QHBoxLayout(m_wifiRow);
    wl->setContentsMargins(8, 0, 8, 0);
    m_wifiIcon = new QLabel(m_wifiRow);
    m_wifiIcon->setObjectName(QStringLiteral("wifiSymbol"));
    m_wifiName = new QLabel(m_wifiRow);
    m_wifiName->setObjectName(QStringLiteral("wifiName"));
    // The network's name comes from outside. Without this the label would guess the format and
    // could render markup in it.
    m_wifiName->setTextFormat(Qt::PlainText);
    wl->addWidget(m_wifiIcon);
    wl->addWidget(m_wifiName, 1);
    side->addWidget(m_wifiRow);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 8, 8, 8);
    buttons->setSpacing(6);
    auto *addButton = new QToolButton(sidebar);
    addButton->setObjectName(QStringLiteral("addSetButton"));
    addButton->setIcon(EditorIcons::icon(EditorIcons::Symbol::Plus));
    addButton->setIconSize(QSize(14, 14));
    addButton->setToolTip(tr("Add a new Set"));
    addButton->setAccessibleName(tr("Add a new Set"));
    m_removeSet = new QToolButton(sidebar);
    m_removeSet->setObjectName(QStringLiteral("removeSetButton"));
    m_removeSet->setIcon(EditorIcons::icon(EditorIcons::Symbol::Minus));
    m_removeSet->setIconSize(QSize(14, 14));
    m_removeSet->setToolTip(tr("Remove the selected set"));
    m_removeSet->setAccessibleName(tr("Remove the selected set"));
    buttons->addWidget(addButton);
    buttons->addWidget(m_removeSet);
    buttons->addStretch();
    side->addLayout(buttons);

    // Detail host.
    m_detailHost = new QStackedWidget(splitter);
    m_detailHost->setObjectName(QStringLiteral("detailHost"));
    auto *placeholderPage = new QWidget(m_detailHost);
    auto *pl = new QVBoxLayout(placeholderPage);
    pl->addStretch();
    const QIcon appIcon = QApplication::windowIcon();
    if (!appIcon.isNull()) {
        auto *icon = new QLabel(placeholderPage);
        icon->setPixmap(appIcon.pixmap(128, 128));
        icon->setAlignment(Qt::AlignCenter);
        pl->addWidget(icon);
    }
    m_placeholder = new QLabel(placeholderPage);
    m_placeholder->setObjectName(QStringLiteral("detailPlaceholder"));
    m_placeholder->setAlignment(Qt::AlignCenter);
    pl->addWidget(m_placeholder);
    pl->addStretch();
    // Has to be the first page: showDetail() and refreshEmptyState() address it as index 0.
    m_detailHost->addWidget(placeholderPage);
    m_detail = new DetailView(m_services, m_commands, m_detailHost);
    connect(m_detail, &DetailView::loginItemsSettingsRequested, this, &EditorView::loginItemsSettingsRequested);
    m_detailHost->addWidget(m_detail);

    splitter->addWidget(sidebar);
    splitter->addWidget(m_detailHost);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({sidebarWidth(), 440});
    m_splitter = splitter;

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    connect(addButton, &QToolButton::clicked, this, &EditorView::addSet);
    connect(m_removeSet, &QToolButton::clicked, this, &EditorView::removeSelectedSet);
    connect(m_list, &SidebarListView::deleteRequested, this, &EditorView::removeSelectedSet);
    // Anywhere in the Editor, not only in the sidebar: the lock belongs to
    // the set shown, whichever list has the focus.
    auto *lock = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(lock, &QShortcut::activated, this, [this] {
        if (m_selectedIndex)
            openLockPopover(*m_selectedIndex);
    });
    connect(m_list, &SidebarListView::moveRequested, this, &EditorView::moveSet);
    connect(m_delegate, &SidebarRowDelegate::lockClicked, this, &EditorView::openLockPopover);
    // setModel() installs a new selection model, so this connection has to follow it.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Set by applySelectionToView() and during a removal. Acting on those changes would call
        // setSelectedIndex() again, and a removal could clear the store's selection by way of an
        // empty list.
        if (m_applying)
            return;
        const QModelIndexList rows = m_list->selectionModel()->selectedRows();
        setSelectedIndex(rows.isEmpty() ? std::nullopt : std::optional<int>(rows.first().row()));
    });
    const auto setsShifted = [this] {
        // Sets moved (dragged in the list, say): the set shown stays the
        // selected one wherever its row went.
        if (m_selectedIndex && !m_detail->setId().isNull()) {
            // Found by id, because the row number is what changed: if the set shown moves from row
            // 2 to row 0, m_selectedIndex becomes 0. If the id is gone, the index stays as it is,
            // which deleteSelectedSet() counts on.
            const QList<LoginSet> sets = m_services.store.loginSets();
            for (int row = 0; row < sets.size(); ++row) {
                if (sets.at(row).id == m_detail->setId()) {
                    m_selectedIndex = row;
                    break;
                }
            }
        }
        applySelectionToView();
        showDetail();
        refreshEmptyState();
    };
    connect(m_model, &QAbstractItemModel::modelReset, this, setsShifted);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, setsShifted);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, setsShifted);
    connect(m_model, &QAbstractItemModel::rowsMoved, this, setsShifted);

    connect(&m_services.store, &LoginsStore::loginSetsChanged, this, &EditorView::refreshEmptyState);
    connect(&m_services.network, &NetworkMonitor::isWifiChanged, this, &EditorView::refreshWifiRow);
    connect(&m_services.network, &NetworkMonitor::ssidChanged, this, &EditorView::refreshWifiRow);
    Settings::connectChanged(&m_services.defaults, Settings::checkForWifiNetwork, this, [this] { refreshWifiRow(); });

    refreshWifiRow();
    refreshEmptyState();
    showDetail();
}

int EditorView::sidebarWidth() const
{
    // Between what the layout needs and the maximum. With the usual font the ideal is 160; if
    // heading and buttons need 170, the result is 170, and a larger font stops at the scaled 192.
    return std::clamp(FontScale::scaled(this, kSidebarIdeal), m_sidebar->minimumSizeHint().width(),
                      m_sidebar->maximumWidth());
}

QSize EditorView::sizeHint() const
{
    // The sidebar at its usual width beside the set's detail as its layout
    // asks for it (the placeholder's page is smaller).
    const QSize detail = m_detailHost->sizeHint();
    const int handle = m_splitter->handleWidth();
    return {sidebarWidth() + handle + detail.width(), std::max(detail.height(), m_sidebar->sizeHint().height())};
}

void EditorView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshEmptyState();
    LoginsStore &store = m_services.store;
    // Each time the window comes back, not only the first: while it was
    // closed the selection may have moved to another set (the tray shows a
    // set by selecting it, then opens the Editor).
    std::optional<int> selected;
    // The store names a set and the sidebar a row, so the row is looked up by the set's id.
    if (const std::optional<LoginSet> set = store.selectedSet())
        selected = store.indexOfSet(set->id);
    // The first time, the store's choice is applied in any case; later just when it differs from
    // the sidebar's. With nothing selected in the store, the sidebar is left as it is.
    if (selected && (!m_appeared || selected != m_selectedIndex))
        setSelectedIndex(*selected);
    // What follows, the first focus and the introduction, happens once in the life of the view.
    if (m_appeared)
        return;
    m_appeared = true;
    const bool seen = Settings::value(m_services.defaults, Settings::hasSeenIntro);
    if (selected)
        m_list->setFocus(Qt::OtherFocusReason);
    if (!seen && store.loginSets().isEmpty())
        Q_EMIT introductionRequested();
}

void EditorView::setSelectedIndex(std::optional<int> index)
{
    // Worked out before the index is overwritten. The store is told here just when a selection
    // turns into none; calling again with none writes nothing.
    const bool cleared = m_selectedIndex && !index;
    m_selectedIndex = index;
    applySelectionToView();
    if (cleared)
        m_services.store.setSelectedSet(std::nullopt);
    showDetail();
}

void EditorView::showSet(int index)
{
    if (index >= 0 && index < m_services.store.loginSets().size())
        setSelectedIndex(index);
}

void EditorView::applySelectionToView()
{
    m_applying = true;
    const int count = m_model->rowCount();
    // After a removal the index can lie past the end. The list then shows no selection, while
    // m_selectedIndex keeps its value.
    if (m_selectedIndex && *m_selectedIndex < count) {
        const QModelIndex index = m_model->index(*m_selectedIndex);
        // Moves the current row together with the selection, so that the move keys, which go by
        // the current row, act on the set shown.
        m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        m_list->scrollTo(index);
    } else {
        m_list->selectionModel()->clearSelection();
    }
    m_applying = false;
    m_removeSet->setEnabled(m_selectedIndex.has_value() && count > 0);
}

void EditorView::showDetail()
{
    const QList<LoginSet> sets = m_services.store.loginSets();
    if (m_selectedIndex && *m_selectedIndex < sets.size()) {
        const QUuid id = sets.at(*m_selectedIndex).id;
        // The set is loaded when it differs or when the detail view comes back from behind the
        // placeholder. Otherwise this can run at each change of the rows without loading it again.
        if (m_detail->setId() != id || m_detailHost->currentWidget() != m_detail)
            m_detail->setSetId(id);
        m_detailHost->setCurrentWidget(m_detail);
    } else {
        // The detail view lets go of its set: it would otherwise write that
        // set back into the store's selection at the next change of the sets,
        // and the menus would act on a set the sidebar does not show.
        if (!m_detail->setId().isNull())
            m_detail->setSetId(QUuid());
        m_placeholder->setText(placeholderText());
        m_detailHost->setCurrentIndex(0);
    }
    m_removeSet->setEnabled(m_selectedIndex.has_value() && !sets.isEmpty());
}

QString EditorView::placeholderText() const
{
    const bool none = m_services.store.loginSets().isEmpty();
    return none ? tr("Create your first set") : tr("Select a set to see its details");
}

void EditorView::refreshEmptyState()
{
    const bool empty = m_model->rowCount() == 0;
    m_emptyOverlay->setGeometry(m_list->viewport()->rect());
    m_emptyOverlay->setVisible(empty);
    if (empty)
        m_emptyOverlay->raise();
    if (m_detailHost->currentIndex() == 0)
        m_placeholder->setText(placeholderText());
}

void EditorView::refreshWifiRow()
{
    // The setting just hides the row. Symbol and name are still updated, so they are right when
    // the row is shown again.
    m_wifiRow->setVisible(Settings::value(m_services.defaults, Settings::checkForWifiNetwork));
    const bool wifi = m_services.network.isWifi();
    const std::optional<QString> ssid = m_services.network.ssid();
    m_wifiIcon->setPixmap((wifi ? EditorIcons::tinted(EditorIcons::Symbol::Wifi, palette().color(QPalette::Highlight))
                                : EditorIcons::tinted(EditorIcons::Symbol::WifiOff, QColor(Qt::gray)))
                              .pixmap(16, 16));
    m_wifiName->setText(ssid ? *ssid : QStringLiteral("No Wifi"));
}

void EditorView::addSet()
{
    LoginsStore &store = m_services.store;
    store.addSet();
    // The new set is expected at the end of the list: with 3 sets after the call, row 2 is
    // selected.
    setSelectedIndex(int(store.loginSets().size()) - 1);
    m_list->setFocus(Qt::OtherFocusReason);
}

void EditorView::removeSelectedSet()
{
    LoginsStore &store = m_services.store;
    // Like the disabled − button: with no set selected in the sidebar there
    // is nothing to delete.
    if (!m_selectedIndex)
        return;
    // The sidebar's index decides whether there is something to delete, the store's selection
    // which set it is.
    const std::optional<LoginSet> selected = store.selectedSet();
    if (!selected)
        return;
    // Looked up afresh by id. A set without items is deleted at once, as there is nothing in it to
    // lose.
    if (store.set(selected->id) && store.set(selected->id)->loginItems.isEmpty()) {
        deleteSelectedSet();
        return;
    }
    AlertRequest alert;
    alert.caption = tr("Delete Set");
    alert.title = tr("Are you sure you want to delete '%1'?").arg(selected->name);
    alert.message = tr("There are items in this set \n(there is no undo)");
    alert.warning = true;
    alert.buttons = {{tr("Delete"), AlertAnswer::Delete, AlertButton::Role::Destructive},
                     {tr("Cancel"), AlertAnswer::Cancel, AlertButton::Role::Cancel}};
    // The answer may come later: it deletes the set it asked about, and only
    // while that set is still the selected one.
    const QUuid asked = selected->id;
    // The guard turns null if the view is destroyed before the answer comes, and the callback then
    // does nothing.
    m_services.alerts.present(alert, [guard = QPointer<EditorView>(this), asked](AlertAnswer answer) {
        if (!guard || answer != AlertAnswer::Delete)
            return;
        const std::optional<LoginSet> now = guard->m_services.store.selectedSet();
        if (now && now->id == asked)
            guard->deleteSelectedSet();
    });
}

void EditorView::moveSet(int row, int step)
{
    LoginsStore &store = m_services.store;
    const int to = row + step;
    // Row 0 with step -1 gives -1 and is refused here, as is a step past the last row. Nothing
    // changes either if the store declines the move.
    if (to < 0 || to >= store.loginSets().size() || !store.moveSet(row, to))
        return;
    setSelectedIndex(to);
    m_list->setCurrentIndex(m_model->index(to));
}

void EditorView::deleteSelectedSet()
{
    LoginsStore &store = m_services.store;
    const std::optional<LoginSet> selected = store.selectedSet();
    if (!selected)
        return;
    // Before the deletion, so that what the popover applies on closing still finds its set.
    closeLockPopover();
    // Also before the deletion, because the model's signals run setsShifted, which finds no row
    // for the deleted id and keeps this index. With three sets, deleting row 2 selects row 1;
    // deleting row 0 leaves 0, where the next set moves up.
    if (m_selectedIndex && *m_selectedIndex > 0)
        m_selectedIndex = *m_selectedIndex - 1;
    store.deleteSet(*selected);
    // A first choice, so the store does not keep pointing at the deleted set. If a set is shown,
    // writeSelection() below replaces it: after deleting the last of three, the store goes from
    // the first to the second.
    if (!store.loginSets().isEmpty())
        store.setSelectedSet(store.loginSets().first());
    applySelectionToView();
    showDetail();
    // The detail view shown now writes its own set into the selection.
    if (m_detailHost->currentWidget() == m_detail)
        m_detail->writeSelection();
}

void EditorView::openLockPopover(int row)
{
    const QModelIndex index = m_model->index(row);
    if (!index.isValid())
        return;
    // Before the new row is set below: the closed handler of the old popover puts the popup row
    // back to -1 and moves the focus.
    if (m_popover)
        m_popover->close();
    // Bound to the set's id and not to the row, which can change while the popover is open.
    m_popover = new LockPopover(&m_services.store, &m_services.network,
                                index.data(SetListModel::SetIdRole).toUuid(), this);
    connect(m_popover, &LockPopover::settingsRequested, this, [this] {
        if (m_popover)
            m_popover->close();
        if (m_commands)
            m_commands->action(CommandActions::Command::Settings)->trigger();
    });
    m_delegate->setPopupRow(row);
    // The focus goes back where it was when the popover opened (Ctrl+L is
    // pressed anywhere in the window), else to the sidebar.
    QPointer<QWidget> before = QApplication::focusWidget();
    // A widget of another window is dropped, so closing the popover does not pull the focus out of
    // this one.
    if (before && before->window() != window())
        before = nullptr;
    connect(m_popover, &LockPopover::closed, this, [this, before] {
        m_delegate->setPopupRow(-1);
        m_list->viewport()->update();
        // The pointer is null if that widget was deleted meanwhile; hidden or disabled, it could
        // not take the focus.
        if (before && before->isVisible() && before->isEnabled())
            before->setFocus(Qt::PopupFocusReason);
        else
            m_list->setFocus(Qt::PopupFocusReason);
    });
    // visualRect() counts from the viewport's corner; the popover is placed in screen coordinates,
    // hence mapToGlobal().
    const QRect cell = m_list->visualRect(index);
    const QRect lock = SidebarRowDelegate::lockRect(cell);
    m_popover->popUpBelow(QRect(m_list->viewport()->mapToGlobal(lock.topLeft()), lock.size()));
    m_list->viewport()->update();
}

void SidebarRowDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        const QString text = index.data(Qt::EditRole).toString();
        // Each keystroke is committed and the changed model fills the editor again. setText() puts
        // the cursor at the end, so with equal text it is skipped; typing in the middle of a name
        // would otherwise throw the cursor to the end after one letter.
        if (line->text() != text)
            line->setText(text);
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}
