/*
 * Shows the items of one set with the controls around them, and turns what the user does there
 * into calls on the store, the drop handler, ItemActions or the process manager. Items reach the
 * list from the store through ItemListModel and ItemSortProxy, and change signals from these
 * refresh the texts and the selection. m_setId names the set shown; syncStoreSelection() makes it
 * the store's selected set as well. Dialogs answer later, so their callbacks carry the id of the
 * set they were opened for instead of reading m_setId afresh.
 */
#include "DetailView.h"

#include "AddItemsSheet.h"
#include "AppImage.h"
#include "CommandActions.h"
#include "EditorIcons.h"
#include "FaviconService.h"
#include "ItemActions.h"
#include "ItemDropHandler.h"
#include "ItemListModel.h"
#include "ItemListView.h"
#include "ItemSortProxy.h"
#include "StartupTimesSheet.h"

#include <core/AlertFlags.h>
#include <core/AppState.h>
#include <core/LoginsStore.h>
#include <core/PersistenceManager.h>
#include <core/Settings.h>
#include <core/system/SoftwareUpdater.h>
#include <core/system/SystemBridge.h>
#include <core/system/UpdaterModel.h>
#include <engine/NetworkMonitor.h>
#include <engine/ProcessManager.h>
#include <platform/AlertPresenter.h>
#include <platform/FileDialogs.h>
#include <platform/UserDefaults.h>
#include <widgets/ElidedLabel.h>
#include <widgets/ReadableColor.h>
#include <widgets/WaylandWindows.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace {

// A QCoro task starts at once and runs on after its handle is dropped, so callers can ignore the
// returned task and need not wait.
QCoro::Task<> refreshSystemItems(SystemBridge *bridge)
{
    QCoro::Task<> reading = bridge->getAllFromSystem();
    co_await reading;
}

// The items are taken by value, so the coroutine has its own list while it is suspended. The
// caller's set is a local of a click handler and is gone by then; a reference would dangle.
QCoro::Task<> activateAll(ProcessManager *manager, QList<LoginItem> items)
{
    QCoro::Task<> starting = manager->activate(items);
    co_await starting;
}

QCoro::Task<> stopAll(ProcessManager *manager, QList<LoginItem> items)
{
    QCoro::Task<> stopping = manager->stop(items);
    co_await stopping;
}

QToolButton *roundButton(EditorIcons::Symbol symbol, const QString &fallbackText, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(EditorIcons::icon(symbol));
    button->setText(fallbackText);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(14, 14));
    button->setFixedSize(24, 24);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

} // namespace

QColor DetailView::updateNowColor()
{
    return QColor(0xd9, 0x30, 0x25);
}

// The order of construction matters. The sort proxy is given the model, so the model has to exist
// first. m_list and m_actions start as null because the list needs its frame as parent, and the
// actions are built after it. refreshTexts() comes last: it writes to the title, the count, the
// hint and the startup-times action, which must all have been created by then.
DetailView::DetailView(const EditorServices &services, CommandActions *commands, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_commands(commands)
    , m_favicons(new FaviconService(this))
    , m_model(new ItemListModel(services.store, services.defaults, &services.processes, &services.system,
                                &services.workspace, this))
    , m_sort(new ItemSortProxy(m_model, this))
    , m_list(nullptr)
    , m_actions(nullptr)
    , m_runningTimer(new QTimer(this))
    , m_textsTimer(new QTimer(this))
{
    // Many rows can change at once (running states): the texts follow once.
    m_textsTimer->setSingleShot(true);
    // A zero timer fires once control is back in the event loop, and starting it again while it
    // waits does not add a second shot. Fifty changed rows in one go thus lead to a single
    // refreshTexts().
    m_textsTimer->setInterval(0);
    connect(m_textsTimer, &QTimer::timeout, this, &DetailView::refreshTexts);
    setObjectName(QStringLiteral("detailView"));
    m_images = new AppImage(&m_services.icons, &m_services.defaults, m_favicons, this);
    m_images->setMountInfoPath(m_services.mountInfoPath);
    // The providers hold a copy of the m_images pointer. If m_images were ever replaced, both
    // providers and the iconChanged connection would have to be set up again.
    m_model->setIconProvider([images = m_images](const LoginItem &item) { return images->icon(item); });
    m_model->setToolTipProvider([images = m_images](const LoginItem &item) { return images->toolTip(item); });
    connect(m_images, &AppImage::iconChanged, m_model, &ItemListModel::iconChanged);
    // Site icons that failed offline are asked again when the network is back.
    connect(&m_services.network, &NetworkMonitor::isConnectedChanged, m_favicons, &FaviconService::setNetworkConnected,
            Qt::UniqueConnection);
    m_drops = new ItemDropHandler(m_services.store, this);
    m_drops->setMountInfoPath(m_services.mountInfoPath);
    m_model->setExternalDropCheck([](const QMimeData *data) { return ItemDropHandler::canDecode(data); });
    // Dropped items join the end of the set, wherever they were let go.
    connect(m_model, &ItemListModel::externalDrop, this, [this](const QMimeData *data) {
        // m_setId is read at the moment of the drop, so the items go to the set shown then.
        m_drops->drop(data, m_setId);
    });
    connect(m_drops, &ItemDropHandler::dropRefused, this, [this] {
        AlertRequest alert;
        alert.caption = tr("Add Items");
        alert.title = tr("This kind of item is not supported");
        alert.message = tr("In the case of a volume: When you want to mount volumes, be sure select a volume that "
                           "is mounted as a smb:// volume");
        alert.buttons = {{tr("Close"), AlertAnswer::Close, AlertButton::Role::Default}};
        m_services.alerts.present(alert, {});
    });
    connect(m_drops, &ItemDropHandler::dropProblems, this, [this](const QStringList &problems, bool chosen) {
        AlertRequest alert;
        if (chosen) {
            alert.title = problems.size() == 1 ? tr("A chosen file cannot be added")
                                               : tr("Some chosen files cannot be added");
        } else {
            alert.title = problems.size() == 1 ? tr("A dropped file cannot be added")
                                               : tr("Some dropped files cannot be added");
        }
        // A drop of thousands stays a window of a few lines.
        constexpr qsizetype shown = 10;
        // mid() stops at the end of a shorter list: 3 problems give 3 lines, while 25 give ten
        // lines and "And 15 more."
        QStringList lines = problems.mid(0, shown);
        if (problems.size() > shown)
            lines.append(tr("And %1 more.").arg(problems.size() - shown));
        alert.message = lines.join(QLatin1Char('\n'));
        alert.buttons = {{tr("Close"), AlertAnswer::Close, AlertButton::Role::Default}};
        m_services.alerts.present(alert, {});
    });
    m_sort->setSortAlphabetically(Settings::value(m_services.defaults, Settings::sortItemsAlphabetically));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 5);
    layout->setSpacing(6);

    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("detailToolbar"));
    m_toolbar->setAccessibleName(tr("Set toolbar"));
    m_toolbar->setIconSize(QSize(18, 18));
    buildToolbar(m_toolbar);
    layout->addWidget(m_toolbar);

    // A long name ends in "…" and never widens the view (which would
    // squeeze the sidebar).
    m_title = new ElidedLabel(this);
    m_title->setObjectName(QStringLiteral("setTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.45);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    layout->addWidget(m_title);

    m_banner = new QFrame(this);
    m_banner->setObjectName(QStringLiteral("updateBanner"));
    {
        auto *row = new QHBoxLayout(m_banner);
        row->setContentsMargins(12, 5, 5, 5);
        row->setSpacing(8);
        auto *symbol = new QLabel(m_banner);
        symbol->setObjectName(QStringLiteral("updateBannerSymbol"));
        symbol->setPixmap(EditorIcons::tinted(EditorIcons::Symbol::Update,
                                              palette().color(QPalette::Highlight))
                              .pixmap(16, 16));
        auto *label = new QLabel(tr("Update available"), m_banner);
        label->setObjectName(QStringLiteral("updateBannerLabel"));
        auto *now = new QPushButton(tr("Update now"), m_banner);
        now->setObjectName(QStringLiteral("updateNowButton"));
        // The prominent button, tinted red.
        QPalette red = now->palette();
        red.setColor(QPalette::Button, updateNowColor());
        red.setColor(QPalette::ButtonText, Qt::white);
        now->setPalette(red);
        QFont bold = now->font();
        bold.setBold(true);
        now->setFont(bold);
        auto *later = new QPushButton(tr("Later"), m_banner);
        later->setObjectName(QStringLiteral("updateLaterButton"));
        row->addStretch();
        row->addWidget(symbol);
        row->addWidget(label);
        row->addWidget(now);
        row->addWidget(later);
        row->addStretch();
        connect(now, &QPushButton::clicked, this, [this] {
            if (SoftwareUpdater *updater = m_services.updates.updater())
                updater->checkForUpdates();
        });
        // The choice is held in memory, not in the settings. Both places that show the banner, the
        // updateAvailableChanged handler and showEvent(), test m_showLater, so neither brings it
        // back in this view.
        connect(later, &QPushButton::clicked, this, [this] {
            m_showLater = true;
            m_banner->hide();
        });
    }
    m_banner->hide();
    layout->addWidget(m_banner);
    connect(&m_services.updates, &UpdaterModel::updateAvailableChanged, this,
            [this](bool available) { m_banner->setVisible(available && !m_showLater); });

    auto *countRow = new QHBoxLayout;
    countRow->addStretch();
    const QIcon appIcon = QApplication::windowIcon();
    // Without an application icon no label is made, so the count is centred without an empty gap
    // beside it.
    if (!appIcon.isNull()) {
        auto *icon = new QLabel(this);
        icon->setPixmap(appIcon.pixmap(48, 48));
        countRow->addWidget(icon);
    }
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("countLabel"));
    m_count->setTextFormat(Qt::PlainText);
    countRow->addWidget(m_count);
    countRow->addStretch();
    layout->addLayout(countRow);

    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("hintLabel"));
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setWordWrap(true);
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    QFont small = m_hint->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_hint->setFont(small);
    layout->addWidget(m_hint);

    // The list and its bottom bar in one rounded frame.
    auto *group = new QFrame(this);
    group->setObjectName(QStringLiteral("listGroup"));
    group->setFrameShape(QFrame::StyledPanel);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(1, 1, 1, 1);
    groupLayout->setSpacing(0);
    m_list = new ItemListView(m_sort, group);
    groupLayout->addWidget(m_list, 1);
    auto *line = new QFrame(group);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    groupLayout->addWidget(line);
    auto *bar = new QWidget(group);
    bar->setObjectName(QStringLiteral("itemButtonBar"));
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::Base);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 4, 8, 4);
    barLayout->setSpacing(6);
    auto *add = roundButton(EditorIcons::Symbol::Plus, QStringLiteral("+"), bar);
    add->setObjectName(QStringLiteral("addItemsButton"));
    add->setToolTip(tr("Add processes, even from inside application packages"));
    add->setAccessibleName(tr("Add items"));
    m_remove = roundButton(EditorIcons::Symbol::Minus, QStringLiteral("−"), bar);
    m_remove->setObjectName(QStringLiteral("removeItemsButton"));
    m_remove->setToolTip(tr("Delete selected processes from the list"));
    m_remove->setAccessibleName(tr("Remove selected items"));
    // Nothing is selected yet; refreshSelectionText() switches the button from here on.
    m_remove->setEnabled(false);
    barLayout->addWidget(add);
    barLayout->addWidget(m_remove);
    auto *divider = new QFrame(bar);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(22);
    barLayout->addWidget(divider);
    // One line under the list: what does not fit is elided, not cut off.
    m_selection = new ElidedLabel(bar);
    m_selection->setObjectName(QStringLiteral("selectionLabel"));
    m_selection->setAlignment(Qt::AlignCenter);
    m_selection->setFont(small);
    m_selection->setForegroundRole(QPalette::PlaceholderText);
    barLayout->addWidget(m_selection, 1);
    groupLayout->addWidget(bar);
    layout->addWidget(group, 1);

    m_actions = new ItemActions(m_model, m_services.processes, m_services.workspace, m_services.system,
                                m_services.store.records(), m_services.alerts, this, this);

    connect(add, &QToolButton::clicked, this, &DetailView::chooseItems);
    connect(m_remove, &QToolButton::clicked, this, &DetailView::requestRemoveSelected);
    connect(m_list, &ItemListView::deleteRequested, this, &DetailView::requestRemoveSelected);
    connect(m_list, &ItemListView::moveRequested, this, &DetailView::moveSelected);
    connect(m_list, &ItemListView::sortToggled, this, [this] { setSort(!m_sort->sortAlphabetically()); });
    // popup() returns at once, while the menu is still open. The menu therefore has to live on the
    // heap with this view as its parent; one on the stack would be gone before it could be used.
    connect(m_list, &ItemListView::contextMenuRequested, this, [this](const QUuid &itemId, const QPoint &at) {
        QMenu *menu = m_actions->buildMenu(itemId, this);
        menu->popup(at);
    });
    // The click brings an id, not a row, because a row of the sorted list need not be the same row
    // in the model. rowOf() gives a negative number when the item has gone in the meantime, and
    // the click is then ignored.
    connect(m_list->rowDelegate(), &ItemRowDelegate::eraserClicked, this, [this](const QUuid &id) {
        const int row = m_model->rowOf(id);
        if (row >= 0)
            m_actions->askRemoveFromSystem(m_model->itemAt(row));
    });
    // This is tied to the selection model the list has now. Giving the list another model would
    // create a new selection model, and the label, the remove button and the application state
    // would no longer follow.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        refreshSelectionText();
        m_services.appState.setSelectedItemIDs(selectedIds());
    });
    // A reset (items added, removed or moved) keeps the selection by id.
    auto kept = std::make_shared<QSet<QUuid>>();
    // The proxy's signals are used, since the list's selection is made of proxy indexes, which a
    // reset makes invalid. Both lambdas share one set of ids: the first fills it while the old
    // rows can still be read, the second selects the rows again. Ids whose items are gone are left
    // out by setSelectedIds(). The text is refreshed explicitly because a selection lost in a
    // reset sends no selectionChanged.
    connect(m_sort, &QAbstractItemModel::modelAboutToBeReset, this, [this, kept] { *kept = selectedIds(); });
    connect(m_sort, &QAbstractItemModel::modelReset, this, [this, kept] {
        setSelectedIds(*kept);
        kept->clear();
        refreshSelectionText();
    });
    // Changed rows go through the zero timer to be gathered; a reset is a single event and
    // refreshes the texts directly.
    connect(m_model, &QAbstractItemModel::dataChanged, m_textsTimer, qOverload<>(&QTimer::start));
    connect(m_model, &QAbstractItemModel::modelReset, this, &DetailView::refreshTexts);

    connect(&m_services.store, &LoginsStore::loginSetsChanged, this, [this] {
        syncStoreSelection();
        refreshTexts();
    });
    Settings::connectChanged(&m_services.defaults, Settings::sortItemsAlphabetically, this, [this] {
        setSort(Settings::value(m_services.defaults, Settings::sortItemsAlphabetically));
    });
    connect(&m_services.store.records(), &ItemRecords::lastRunChanged, this, [this](const QUuid &setId) {
        if (m_setId.isNull() || setId != m_setId)
            return;
        // Written by a login run, or removed with the items a set file
        // replaced: "Show Startup Times" follows.
        loadDeltas();
        refreshTexts();
    });

    // No system notification of application starts reaches us here: the
    // running states are read again now and then while the list is shown.
    // Mounts are told by the volume monitor (ItemListModel).
    m_runningTimer->setInterval(3000);
    connect(m_runningTimer, &QTimer::timeout, m_model, &ItemListModel::refreshRunningStates);
    refreshTexts();
}

DetailView::~DetailView() = default;

// The steps build on each other: the three actions come first, because the icons, the button
// settings and the commands menu use them. The menu must exist before its button can take it, and
// the button before styleToolbarButtons() can style it.
void DetailView::buildToolbar(QToolBar *toolbar)
{
    using EditorIcons::Symbol;
    m_loginItemsAction = toolbar->addAction(tr("System Login Items"));
    m_loginItemsAction->setObjectName(QStringLiteral("loginItemsAction"));
    m_loginItemsAction->setToolTip(tr("Show the Login Items (red icon: there are System Login Items)"));
    connect(m_loginItemsAction, &QAction::triggered, this, &DetailView::loginItemsSettingsRequested);
    connect(&m_services.system, &SystemBridge::systemItemPathsChanged, this, &DetailView::paintToolbarIcons);

    m_launchAll = toolbar->addAction(tr("Launch all"));
    m_launchAll->setObjectName(QStringLiteral("launchAllAction"));
    m_launchAll->setToolTip(tr("Launch all applications and connect all SMB network volumes"));
    // The set is fetched at each click, so items added or changed since the toolbar was built are
    // included. If the set no longer exists, nothing happens. The whole list is handed over: items
    // marked to be skipped at login are not filtered out here.
    connect(m_launchAll, &QAction::triggered, this, [this] {
        if (const std::optional<LoginSet> set = m_services.store.set(m_setId))
            activateAll(&m_services.processes, set->loginItems);
    });
    m_stopAll = toolbar->addAction(tr("Stop all"));
    m_stopAll->setObjectName(QStringLiteral("stopAllAction"));
    m_stopAll->setToolTip(tr("Stop all applications and unmount all SMB volumes"));
    connect(m_stopAll, &QAction::triggered, this, [this] {
        if (const std::optional<LoginSet> set = m_services.store.set(m_setId))
            stopAll(&m_services.processes, set->loginItems);
    });
    // A toolbar's buttons take no focus of their own: these are reached with
    // Tab like the other controls, and named by their text.
    for (QAction *action : {m_loginItemsAction, m_launchAll, m_stopAll}) {
        // The toolbar makes this button when the action is added to it, so it can be asked for
        // only after addAction().
        QWidget *button = toolbar->widgetForAction(action);
        button->setFocusPolicy(Qt::TabFocus);
        button->setAccessibleName(action->text());
    }
    paintToolbarIcons();

    auto *spacer = new QWidget(toolbar);
    // The expanding empty widget takes up the free width and so pushes the menu button to the far
    // end of the toolbar.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);

    buildMenu();
    auto *menuButton = new QToolButton(toolbar);
    menuButton->setObjectName(QStringLiteral("commandsMenuButton"));
    menuButton->setIcon(EditorIcons::icon(Symbol::Menu));
    menuButton->setAccessibleName(tr("Commands"));
    menuButton->setToolTip(tr("Commands"));
    // A press opens the menu directly; the button has no action of its own.
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setMenu(m_menu);
    WaylandWindows::keepMenuWithinWindow(m_menu);
    menuButton->setAutoRaise(true);
    toolbar->addWidget(menuButton);
    m_menuButton = menuButton;
    styleToolbarButtons();
}

void DetailView::styleToolbarButtons()
{
    // Where the keyboard focus is, a ring in the accent colour in a shade
    // that stands out on the toolbar: the style's own mark is faint there.
    const QPalette colours = m_toolbar->palette();
    const QColor ring = ReadableColor::on(colours.color(QPalette::Highlight), colours.color(QPalette::Window), 3.0);
    // The border is always 2 px wide and merely changes from transparent to the ring colour on
    // focus. Without the transparent border the button's contents would shift each time the focus
    // came or went.
    const QString sheet = QStringLiteral("QToolButton { border: 2px solid transparent;"
                                         " border-radius: 4px; padding: 2px; }"
                                         " QToolButton:hover { background: palette(midlight); }"
                                         " QToolButton:pressed { background: palette(mid); }"
                                         " QToolButton:focus { border-color: %1; }")
                              .arg(ring.name());
    for (QWidget *button : {m_toolbar->widgetForAction(m_loginItemsAction), m_toolbar->widgetForAction(m_launchAll),
                            m_toolbar->widgetForAction(m_stopAll), static_cast<QWidget *>(m_menuButton)}) {
        // This runs again on palette changes. Setting a style sheet makes Qt restyle the widget,
        // so a button that already has this very sheet is left alone.
        if (button && button->styleSheet() != sheet)
            button->setStyleSheet(sheet);
    }
}

// The icons are drawn in a fixed colour and do not follow the palette by themselves. They must be
// painted again when the palette changes, and also when the list of system items does, as the
// first icon's colour depends on it. The Active colour group is named so that icons painted while
// the window is in the background are not dimmed.
void DetailView::paintToolbarIcons()
{
    using EditorIcons::Symbol;
    // Drawn in the text colour: a theme's light outline symbols look like
    // disabled buttons. Red tells that System Login Items exist.
    const QColor ink = palette().color(QPalette::Active, QPalette::ButtonText);
    const bool any = !m_services.system.systemItemPaths().isEmpty();
    m_loginItemsAction->setIcon(EditorIcons::tinted(Symbol::LoginItems, any ? QColor(Qt::red) : ink, 18));
    m_launchAll->setIcon(EditorIcons::tinted(Symbol::Play, ink, 18));
    m_stopAll->setIcon(EditorIcons::tinted(Symbol::Stop, ink, 18));
}

void DetailView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // m_launchAll stands for "the toolbar has been built"; a palette change that arrives earlier
    // has nothing to repaint.
    if (event->type() == QEvent::PaletteChange && m_launchAll) {
        paintToolbarIcons();
        styleToolbarButtons();
    }
}

void DetailView::buildMenu()
{
    using Command = CommandActions::Command;
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("commandsMenu"));
    // The menu does not take ownership of these actions. They stay with CommandActions, and a
    // change of text or enabled state made there shows here too. Without a CommandActions object
    // the menu keeps just the entries made by this view.
    const auto shared = [this](std::initializer_list<Command> commands) {
        if (m_commands)
            m_menu->addActions(m_commands->actions(commands));
    };
    shared({Command::About, Command::Settings, Command::ShowIntroduction});
    m_menu->addSeparator();
    shared({Command::LoadSet, Command::SaveSet, Command::ImportItems, Command::RestoreSet});
    m_menu->addSeparator();
    m_menu->addActions({m_launchAll, m_stopAll, m_loginItemsAction});
    m_menu->addSeparator();
    shared({Command::LogsFolder});
    m_startupTimes = m_menu->addAction(EditorIcons::icon(EditorIcons::Symbol::Timer), tr("Show Startup Times"));
    m_startupTimes->setObjectName(QStringLiteral("startupTimesAction"));
    m_startupTimes->setToolTip(tr("Display how long each startup process takes"));
    connect(m_startupTimes, &QAction::triggered, this, &DetailView::showStartupTimes);
    m_menu->addSeparator();
    shared({Command::Uninstall});
    m_menu->addSeparator();
    shared({Command::Quit});
    // A QMenu does not show the tooltips of its actions unless this is set.
    m_menu->setToolTipsVisible(true);
}

// Finds an entry of the commands menu, shared or made here, by the object name it was given, such
// as "startupTimesAction". An unknown name gives null.
QAction *DetailView::commandAction(const QString &objectName) const
{
    const QList<QAction *> actions = m_menu->actions();
    for (QAction *action : actions) {
        if (action->objectName() == objectName)
            return action;
    }
    return nullptr;
}

// The view becomes the parent, and thereby the owner, of the widget, which goes below everything
// already in the layout.
void DetailView::setFootnote(QWidget *footnote)
{
    footnote->setParent(this);
    layout()->addWidget(footnote);
}

// The edit is ended while the model still holds the old set, so that it cannot end up in the new
// one. After that the id, the model and the startup data change, and the store and the texts
// follow last, since they depend on the new id. Called with the same id, it still sets the model's
// set and writes the selection again, but keeps the current row and the startup data.
void DetailView::setSetId(const QUuid &setId)
{
    const bool another = setId != m_setId;
    if (another)
        m_list->setCurrentIndex(QModelIndex()); // ends an edit of the other set's row
    m_setId = setId;
    m_lastSelected.reset();
    m_model->setSetId(setId);
    m_list->applyColumnWidths();
    if (another)
        loadDeltas();
    syncStoreSelection();
    refreshTexts();
    // The running states are read on the next turn of the event loop, so the switch to the new set
    // does not wait for them.
    QTimer::singleShot(0, m_model, &ItemListModel::refreshRunningStates);
}

// Forces the write: with m_lastSelected empty, syncStoreSelection() cannot return early on the
// ground that nothing has changed.
void DetailView::writeSelection()
{
    m_lastSelected.reset();
    syncStoreSelection();
}

// Makes the set shown the store's selected set. A null id or a set that no longer exists leaves
// the store's selection as it is. An unchanged set is not enough to skip the write: the store may
// have another set selected by now, so its id is compared too.
void DetailView::syncStoreSelection()
{
    if (m_setId.isNull())
        return;
    LoginsStore &store = m_services.store;
    const std::optional<LoginSet> set = store.set(m_setId);
    if (!set)
        return;
    // Only a change as LoginSet equality sees it counts (not an item's delay).
    if (m_lastSelected && *m_lastSelected == *set && store.selectedSet() && store.selectedSet()->id == set->id)
        return;
    // Remembered before the store is told. If chooseSet() makes the store send loginSetsChanged,
    // this method is entered again and can return early as soon as the store reports this set as
    // selected, which ends the round trip.
    m_lastSelected = set;
    // The set shown is the user's choice, kept for the next start.
    store.chooseSet(*set);
}

// Both members are cleared first, so a null id or a set without records does not keep the figures
// of the set shown before. The menu entry is not touched here: callers run refreshTexts()
// afterwards to enable or disable it.
void DetailView::loadDeltas()
{
    m_deltas.clear();
    m_hasFailures = false;
    if (m_setId.isNull())
        return;
    const ItemRecords &records = m_services.store.records();
    // A run whose every start failed still has something to show.
    m_hasFailures = records.hasFailures(m_setId);
    if (std::optional<QList<StartupDelta>> deltas = records.durations(m_setId))
        m_deltas = *deltas;
}

void DetailView::setSort(bool sorted)
{
    // Written only when different. The write can lead back here through the settings connection in
    // the constructor; that second call finds the value already equal and writes nothing, so there
    // is no loop.
    if (Settings::value(m_services.defaults, Settings::sortItemsAlphabetically) != sorted)
        Settings::setValue(m_services.defaults, Settings::sortItemsAlphabetically, sorted);
    m_sort->setSortAlphabetically(sorted);
    m_list->header()->viewport()->update();
    refreshTexts();
}

// 1 gives "will start 1 process at the next login"; 0 and 2 give "0 processes" and "2 processes".
QString DetailView::countText(qsizetype active)
{
    return QStringLiteral("will start %1 process%2 at the next login")
        .arg(active)
        .arg(active == 1 ? QString() : QStringLiteral("es"));
}

QString DetailView::countText() const
{
    qsizetype active = 0;
    // Items marked skip are not counted: five items with two of them skipped give 3.
    for (const LoginItem &item : m_model->items())
        active += item.skip ? 0 : 1;
    return countText(active);
}

QString DetailView::hintText() const
{
    return QStringLiteral("Drag and drop the applications onto this list (%1) and use the contextual menu on items "
                          "for more options")
        .arg(m_sort->sortAlphabetically() ? QStringLiteral("click Title for your own order")
                                          : QStringLiteral("drag to reorder"));
}

QSet<QUuid> DetailView::selectedIds() const
{
    QSet<QUuid> ids;
    // Qt reports a row here only if all its columns are selected. setSelectedIds() therefore
    // selects each row through to the last column; selecting the title cell alone would leave this
    // set empty.
    const QModelIndexList rows = m_list->selectionModel()->selectedRows(ItemListModel::TitleColumn);
    for (const QModelIndex &index : rows)
        ids.insert(index.data(ItemListModel::ItemIdRole).toUuid());
    return ids;
}

void DetailView::setSelectedIds(const QSet<QUuid> &ids)
{
    QItemSelection selection;
    for (const QUuid &id : ids) {
        const QModelIndex first = m_sort->indexOf(id);
        if (first.isValid())
            selection.select(first, m_sort->indexOf(id, ItemListModel::ColumnCount - 1));
    }
    // The old selection is replaced in one step, and an empty set of ids simply clears it. Ids
    // that are not in the list have been passed over above.
    m_list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

QString DetailView::selectionText() const
{
    const QSet<QUuid> ids = selectedIds();
    if (ids.isEmpty())
        return QStringLiteral("You can add/remove multiple Login Items at a time");
    if (ids.size() == 1) {
        // A single selected item shows its path with the percent codes resolved: "/opt/My%20App"
        // reads "/opt/My App". If the id is not in the model, the counting text below is used
        // instead.
        const int row = m_model->rowOf(*ids.cbegin());
        if (row >= 0)
            return QUrl::fromPercentEncoding(m_model->itemAt(row).path.toUtf8());
    }
    return QStringLiteral("%1 of %2 selected").arg(ids.size()).arg(m_model->rowCount());
}

void DetailView::refreshSelectionText()
{
    // Shortened in the middle: a path keeps its start and its file name.
    m_selection->setElideMode(Qt::ElideMiddle);
    m_selection->setFullText(selectionText());
    m_remove->setEnabled(!selectedIds().isEmpty());
}

void DetailView::refreshTexts()
{
    const std::optional<LoginSet> set = m_services.store.set(m_setId);
    const QString name = set ? set->name : QString();
    m_title->setFullText(name);
    m_count->setText(countText());
    m_hint->setText(hintText());
    // refreshTexts() relies on what loadDeltas() last stored; the records are not read here.
    m_startupTimes->setEnabled(!m_deltas.isEmpty() || m_hasFailures);
}

void DetailView::requestRemoveSelected()
{
    const QSet<QUuid> ids = selectedIds();
    if (ids.isEmpty())
        return;
    const QString what = ids.size() == 1 ? tr("this item") : tr("%1 items").arg(ids.size());
    AlertRequest alert;
    alert.caption = ids.size() == 1 ? tr("Delete Item") : tr("Delete Items");
    alert.title = tr("Are you sure you want to delete %1?").arg(what);
    alert.message = tr("There is no undo");
    alert.warning = true;
    alert.buttons = {{tr("Delete"), AlertAnswer::Delete, AlertButton::Role::Destructive},
                     {tr("Cancel"), AlertAnswer::Cancel, AlertButton::Role::Cancel}};
    // The answer may come later: it removes the items it asked about, and
    // only while their set is still the one shown.
    const auto remove = [this, guard = QPointer<DetailView>(this), ids, setId = m_setId](AlertAnswer answer) {
        // The guard is tested first because the last comparison reads a member of this view, which
        // may have been destroyed while the question was open.
        if (!guard || answer != AlertAnswer::Delete || m_setId != setId)
            return;
        // Clearing the selection first takes these ids out of the application state, through
        // selectionChanged, before their items disappear.
        m_list->selectionModel()->clearSelection();
        syncStoreSelection();
        // removeItems() is given no set id. The set shown has just been made the store's
        // selection, and the items go only if the store confirms it; otherwise nothing is removed.
        const std::optional<LoginSet> shown = m_services.store.selectedSet();
        if (shown && shown->id == setId)
            m_services.store.removeItems(ids);
    };
    m_services.alerts.present(alert, remove);
}

void DetailView::chooseItems()
{
    if (m_setId.isNull())
        return;
    syncStoreSelection();
    AddItemsSheet::Sources sources = m_addSources ? m_addSources() : AddItemsSheet::Sources{};
    // The shares come from the Editor's own mount table (a test's, in tests).
    if (!sources.mounts)
        sources.mounts = [table = m_services.mountInfoPath] { return MountTable::read(table); };
    auto *sheet = new AddItemsSheet(window(), std::move(sources));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The sheet deletes itself on closing, so its choice is read inside this handler, while it
    // still exists. The set id is fixed when the sheet opens, and a dismissed sheet adds nothing.
    connect(sheet, &QDialog::accepted, this, [this, sheet, setId = m_setId] {
        switch (sheet->choice()) {
        case AddItemsSheet::Choice::Entries: {
            QList<QUrl> urls;
            for (const QString &path : sheet->chosenPaths())
                urls.append(QUrl::fromLocalFile(path));
            m_drops->add(urls, setId);
            break;
        }
        case AddItemsSheet::Choice::Files:
        case AddItemsSheet::Choice::Folder:
            chooseFiles(sheet->choice() == AddItemsSheet::Choice::Folder, setId);
            break;
        case AddItemsSheet::Choice::Cancelled:
            break;
        }
    });
    // Sent before open(), so a listener has the sheet in hand before it appears.
    Q_EMIT addItemsSheetOpened(sheet);
    sheet->open();
}

void DetailView::chooseFiles(bool folder, const QUuid &setId)
{
    FileDialogs::OpenRequest request;
    request.title = folder ? tr("Choose a Folder") : tr("Choose Files");
    // The panel offers either files or folders, not both: several files at once, or a single
    // folder.
    request.canChooseFiles = !folder;
    request.canChooseDirectories = folder;
    request.allowsMultipleSelection = !folder;
    // Where the user last took something from, else the home folder. Not
    // looked at here: it may be a network share; the panel copes with a
    // folder that is gone.
    const QString last = Settings::value(m_services.defaults, Settings::lastAddItemsFolder);
    request.directory = !last.isEmpty() ? last : QDir::homePath();
    // The answer may come after this view is gone, hence the guard. The items go to the set for
    // which the panel was opened, even if another one is shown by then. An empty list of paths
    // changes nothing, not even the remembered folder.
    m_services.fileDialogs.beginOpenPanel(request, [guard = QPointer<DetailView>(this), setId](const QStringList &paths) {
        if (!guard || paths.isEmpty())
            return;
        // The folder that contains the first choice is kept: "/opt/tools/run" stores "/opt/tools".
        // For a chosen folder this is its parent.
        Settings::setValue(guard->m_services.defaults, Settings::lastAddItemsFolder,
                           QFileInfo(paths.first()).absolutePath());
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        guard->m_drops->add(urls, setId);
    });
}

void DetailView::moveSelected(int step)
{
    // In name order the start order is not what shows: nothing moves.
    const QSet<QUuid> ids = selectedIds();
    // moveItemsBy() does the actual move, so it stands last: it is not reached with an empty
    // selection or in name order. When it reports that nothing moved, the current row stays where
    // it is.
    if (ids.isEmpty() || m_sort->sortAlphabetically() || !m_model->moveItemsBy(ids, step))
        return;
    // The rows keep their selection (by id); the current row follows them,
    // so the next key press moves them on.
    int row = step < 0 ? int(m_sort->rowCount()) : -1;
    for (const QUuid &id : ids) {
        // Finds the outermost moved row in the direction of the move. Rows 2 and 3 moved down by
        // one are now 3 and 4, so row 4 becomes current; moved up they are 1 and 2, and row 1
        // does. The start values lie outside the list, so that the check below rejects a result
        // that no row has set.
        const int shown = m_sort->indexOf(id).row();
        row = step < 0 ? std::min(row, shown) : std::max(row, shown);
    }
    if (row >= 0 && row < m_sort->rowCount()) {
        const QModelIndex index = m_sort->index(row, 0);
        // NoUpdate moves the current row alone; the default would replace a selection of several
        // rows with this one.
        m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        m_list->scrollTo(index);
    }
}

void DetailView::loadSetFile()
{
    const std::optional<LoginSet> set = m_services.store.set(m_setId);
    if (!set)
        return;
    // The id is copied because another set may be shown when the import ends. The callback uses
    // nothing of this view, just the guarded store, and an import without a result leaves the
    // items as they were.
    const QUuid target = m_setId;
    m_services.persistence.importSet(
        *set, [store = QPointer<LoginsStore>(&m_services.store), target](const std::optional<LoginSet> &imported) {
            // The set keeps its id, name and lock; only its items are replaced.
            if (imported && store)
                store->replaceItems(target, imported->loginItems);
        });
}

void DetailView::showStartupTimes()
{
    // The same condition enables the menu entry in refreshTexts(); it is repeated for calls that
    // do not come from the menu.
    if (m_deltas.isEmpty() && !m_hasFailures)
        return;
    auto *sheet = new StartupTimesSheet(m_services.store, m_services.defaults, m_services.icons, m_services.fileDialogs,
                                        m_services.alerts, m_favicons, m_setId, window(), m_services.mountInfoPath);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    Q_EMIT startupTimesSheetOpened(sheet);
}

void DetailView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The startup data is read again on each showing, and refreshTexts() must follow it to set the
    // menu entry.
    loadDeltas();
    refreshTexts();
    // The reading goes on after this function has returned. If the paths turn out to have changed,
    // systemItemPathsChanged repaints the toolbar icons.
    refreshSystemItems(&m_services.system);
    UpdaterModel &updates = m_services.updates;
    m_banner->setVisible(updates.updateAvailable() && !m_showLater);
    SoftwareUpdater *updater = updates.updater();
    // The updater may be null, so it is tested before it is asked for its setting. A background
    // check starts only if checking is possible now and automatic checks are on.
    if (updates.canCheckForUpdates() && updater && updater->automaticallyChecksForUpdates())
        updater->checkForUpdatesInBackground();
    // The timer's first tick comes after its full interval of 3 seconds, so the single shot below
    // reads the running states right after the view appears.
    m_runningTimer->start();
    QTimer::singleShot(0, m_model, &ItemListModel::refreshRunningStates);
}

void DetailView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_runningTimer->stop();
}
