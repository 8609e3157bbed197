/*
 * Shows a login run as it happens: the set's name, a status line, a strip of tiles and a progress
 * bar. Signals of the engine, the run, the store and the network lead to methods that mostly read
 * the current state afresh, and the constructor uses the refresh methods for the first fill.
 * m_tiles finds a tile by its id while m_order holds the order on screen, and refreshTiles() keeps
 * the two in step. Status texts go through setEndText(), which also sets the label's width and
 * spoken name. Scrolling to a tile is put off to the event loop, so that the layout can settle
 * first.
 */
#include "RunningStartupView.h"

#include <core/Log.h>
#include "LoginWidgets.h"
#include <core/LoginsStore.h>
#include <engine/LoginRun.h>
#include <engine/NetworkMonitor.h>
#include <engine/ProcessManager.h>
#include "SecondEmitter.h"
#include "StartupIconView.h"
#include <platform/UserDefaults.h>
#include <widgets/ElidedLabel.h>
#include <widgets/ReadableColor.h>

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextDocument>
#include <QtMath>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The tiles' own height: the icon, its name and the margins.
constexpr int kStripHeight = 84;


QString caseName(ProcessState state)
{
    // Without a default case, a compiler can warn when a new state has no name here.
    switch (state) {
    case ProcessState::Idle: return QStringLiteral("idle");
    case ProcessState::Start: return QStringLiteral("start");
    case ProcessState::Busy: return QStringLiteral("busy");
    case ProcessState::WaitingToFinish: return QStringLiteral("waitingToFinish");
    case ProcessState::RunningScript: return QStringLiteral("runningScript");
    case ProcessState::Done: return QStringLiteral("done");
    }
    return QStringLiteral("unknown");
}

} // namespace

// The run, engine, store, network and defaults are kept by reference and must outlive the view.
RunningStartupView::RunningStartupView(LoginRun &run, ProcessManager &engine, LoginsStore &store,
                                       NetworkMonitor &network, UserDefaults &defaults, Clock &clock,
                                       IconCache *icons, GlobalCounter *counter, QWidget *parent)
    : QWidget(parent)
    , m_run(run)
    , m_engine(engine)
    , m_store(store)
    , m_network(network)
    , m_defaults(defaults)
    , m_icons(icons)
    , m_counter(counter)
    , m_emitter(new SecondEmitter(&clock, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(4);
    layout->setAlignment(Qt::AlignHCenter);

    auto *header = new QHBoxLayout;
    header->setAlignment(Qt::AlignHCenter);
    header->setSpacing(4);
    auto *caption = new QLabel(QStringLiteral("Selected Set: "), this);
    caption->setForegroundRole(QPalette::PlaceholderText);
    // A name longer than the window has room for ends in "…", never cut
    // through a letter at the window's edge.
    m_setName = new ElidedLabel(this);
    // Its whole width where the window has it: the centred header gives a
    // label no more than it asks for.
    m_setName->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QFont title = caption->font();
    title.setPointSizeF(title.pointSizeF() * 1.2);
    caption->setFont(title);
    m_setName->setFont(title);
    m_wifi = new QLabel(this);
    const QIcon wifiIcon = QIcon::fromTheme(QStringLiteral("network-wireless"));
    // A theme without this icon gives a null one; the emoji then stands in for it.
    if (wifiIcon.isNull())
        m_wifi->setText(QStringLiteral("📶"));
    else
        m_wifi->setPixmap(wifiIcon.pixmap(16, 16));
    m_wifi->setAccessibleName(tr("Wi-Fi available"));
    header->addWidget(caption);
    header->addWidget(m_setName);
    header->addWidget(m_wifi);
    layout->addLayout(header);

    auto *statusRow = new QHBoxLayout;
    statusRow->setAlignment(Qt::AlignHCenter);
    m_spinner = new RunProgressBar(this);
    // Equal bounds also make valueText() say "busy".
    m_spinner->setRange(0, 0); // indeterminate
    m_spinner->setFixedSize(32, 8);
    m_spinner->setAccessibleName(tr("Login run in progress"));
    m_status = new QLabel(m_endText, this);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    // Fixed, because setEndText() works out the width for each text.
    m_status->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setContentsMargins(0, 2, 0, 0);
    // Takes the focus from "Continue" so the keyboard and screen readers stay
    // in the window when the run starts.
    m_status->setFocusPolicy(Qt::TabFocus);
    // Focus given to the view itself goes on to the status label.
    setFocusProxy(m_status);
    // The label already has this text, but only setEndText() gives it the width, format and
    // accessible name that go with it.
    setEndText(m_endText);
    statusRow->addStretch();
    statusRow->addWidget(m_spinner);
    statusRow->addWidget(m_status);
    statusRow->addStretch();
    layout->addLayout(statusRow);

    m_progressArea = new QWidget(this);
    auto *progressLayout = new QVBoxLayout(m_progressArea);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(4);
    m_strip = new QScrollArea(m_progressArea);
    m_strip->setObjectName(QStringLiteral("tileStrip"));
    m_strip->setAccessibleName(tr("Login Items"));
    m_strip->setFixedHeight(kStripHeight);
    // More tiles than the strip holds: a scroll bar reaches them, and the
    // strip grows by its height so that no tile is cut.
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The range changes when the tiles begin or cease to overflow, which is when the strip needs
    // another height.
    connect(m_strip->horizontalScrollBar(), &QScrollBar::rangeChanged, this, &RunningStartupView::fitStrip);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setStyleSheet(QStringLiteral("#tileStrip { background: rgba(128,128,128,40); border-radius: 10px; }"
                                          " #tileStripContent { background: transparent; }"));
    m_strip->viewport()->setAutoFillBackground(false);
    // The content grows to the strip's width, which gives the two stretches below room to centre a
    // few tiles.
    m_strip->setWidgetResizable(true);
    m_stripContent = new QWidget;
    m_stripContent->setObjectName(QStringLiteral("tileStripContent"));
    m_stripLayout = new QHBoxLayout(m_stripContent);
    m_stripLayout->setContentsMargins(4, 2, 4, 2);
    m_stripLayout->setSpacing(10);
    // One stretch stands on each side of the tiles. refreshTiles() counts on the first of them
    // being at index 0.
    m_stripLayout->addStretch();
    m_stripLayout->addStretch();
    m_strip->setWidget(m_stripContent);
    progressLayout->addStretch();
    progressLayout->addWidget(m_strip);
    progressLayout->addStretch();
    // The bar with its label on one line: the one-set window is only
    // 226 points high.
    m_bar = new RunProgressBar(m_progressArea);
    // Must match the factor of 1000 in refreshProgress(); it gives finer steps than whole
    // percents.
    m_bar->setRange(0, 1000);
    m_bar->setFixedHeight(8);
    m_bar->setAccessibleName(tr("Login run progress"));
    auto *labelRow = new QHBoxLayout;
    labelRow->setSpacing(6);
    m_percent = new QLabel(m_progressArea);
    m_counts = new QLabel(m_progressArea);
    m_counts->setForegroundRole(QPalette::PlaceholderText);
    QFont small = m_counts->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_counts->setFont(small);
    labelRow->addWidget(m_bar, 1, Qt::AlignVCenter);
    labelRow->addWidget(m_percent);
    labelRow->addWidget(m_counts);
    progressLayout->addLayout(labelRow);
    layout->addWidget(m_progressArea, 1);

    connect(&m_engine, &ProcessManager::processStateChanged, this, &RunningStartupView::onProcessStateChange);
    connect(&m_engine, &ProcessManager::progressInfoChanged, this, &RunningStartupView::refreshProgress);
    connect(&m_engine, &ProcessManager::processInfoContainersChanged, this, &RunningStartupView::refreshTiles);
    // Outcomes keep coming after the run's end (a script's time-out, a
    // volume's last try): the marks and the count follow them.
    connect(&m_engine, &ProcessManager::outcomeChanged, this, [this](const QUuid &id) {
        // An outcome can name an id that has no tile; value() then gives null.
        if (StartupIconView *tile = m_tiles.value(id))
            showOutcome(tile, id);
        // Before the end the status line belongs to the states and phases, so only the finished
        // text is written anew with its count of failures.
        if (m_run.phase() == LoginRun::Phase::Done)
            setEndText(endText(m_engine.processState(), int(m_engine.startFailures().size())));
    });
    connect(&m_run, &LoginRun::phaseChanged, this, &RunningStartupView::runPhaseChanged);
    connect(&m_store, &LoginsStore::selectedSetChanged, this, &RunningStartupView::refreshHeader);
    connect(&m_network, &NetworkMonitor::isWifiChanged, this, &RunningStartupView::refreshHeader);
    connect(m_emitter, &SecondEmitter::tick, this, &RunningStartupView::onTick);

    // The first fill comes last, once the widgets these methods touch exist and the connections
    // stand.
    refreshHeader();
    refreshProgress();
    refreshTiles();
}

RunningStartupView::~RunningStartupView() = default;

void RunningStartupView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first showing announces the run; hiding the window and showing it again stays
    // silent.
    if (!m_appeared)
        appear();
}

void RunningStartupView::appear()
{
    m_appeared = true;
    announceStart();
}

// Looks for one item worth waiting for. Items that are skipped or have no delay do not count.
// Volumes, scripts and executables count whatever their delay, other kinds only when it is within
// maxWaiting: with a maximum of 30, an application delayed by 20 counts and one delayed by 60 does
// not, while a script delayed by 60 does.
bool RunningStartupView::waitsForDelayedItems(const LoginSet &set, Settings::Seconds maxWaiting)
{
    for (const LoginItem &item : set.loginItems) {
        if (item.skip || !(item.delay > 0))
            continue;
        switch (item.kind) {
        case LoginItemKind::Volume:
        case LoginItemKind::Script:
        case LoginItemKind::AppleScript:
        case LoginItemKind::UnixExecutable:
            return true;
        default:
            if (Settings::Seconds(item.delay) <= maxWaiting)
                return true;
        }
    }
    return false;
}

void RunningStartupView::onProcessStateChange(ProcessState state)
{
    switch (state) {
    case ProcessState::WaitingToFinish: {
        const std::optional<LoginSet> set = m_store.selectedSet();
        const Settings::Seconds maxWaiting = Settings::value(m_defaults, Settings::maxWaitingTime);
        // Without a selected set the plain text is shown.
        setEndText(set && waitsForDelayedItems(*set, maxWaiting) ? QStringLiteral("Waiting for delayed items to start 😙")
                                                                 : QStringLiteral("Waiting to finish…"));
        break;
    }
    case ProcessState::Done:
        // The run's final check follows; its phase tells.
        break;
    default:
        // The text follows the engine's state at this moment, not the one passed with the signal.
        setEndText(rawValue(m_engine.processState()));
        break;
    }
}

// Only the last two phases write the status; in the earlier ones the engine's states do.
void RunningStartupView::runPhaseChanged()
{
    switch (m_run.phase()) {
    case LoginRun::Phase::FinalCheck:
        setEndText(QStringLiteral("Final check…"));
        break;
    case LoginRun::Phase::Done:
        setEndText(endText(m_engine.processState(), int(m_engine.startFailures().size())));
        break;
    default:
        break;
    }
}

void RunningStartupView::onTick()
{
    const ProcessState state = m_engine.processState();
    // The tick polls the engine, so everything below happens once per change seen, not once per
    // tick.
    if (state == m_lastState)
        return;
    m_lastState = state;
    VLOG(Info, QStringLiteral("processState: ") + caseName(state));
    m_spinner->setVisible(state != ProcessState::Done);
    // These two states have fuller texts, set by onProcessStateChange() and runPhaseChanged(); the
    // raw value would overwrite them.
    if (state != ProcessState::Done && state != ProcessState::WaitingToFinish)
        setEndText(rawValue(state));
}

// Done with 1 failure adds " (1 item failed)", with 3 " (3 items failed)". With none, or in any
// other state, the state's own text stands alone.
QString RunningStartupView::endText(ProcessState state, int failed)
{
    if (state != ProcessState::Done || failed < 1)
        return rawValue(state);
    return rawValue(state) + (failed == 1 ? tr(" (1 item failed)") : tr(" (%1 items failed)").arg(failed));
}

void RunningStartupView::announceStart()
{
    const std::optional<LoginSet> set = m_store.selectedSet();
    const QString text = set ? tr("Starting the Login Set %1").arg(set->name) : tr("Starting the login run");
    m_status->setAccessibleDescription(text);
    // window() gives the view itself when it has no parent, and the description then stays on the
    // label alone.
    if (QWidget *top = window(); top && top != this)
        top->setAccessibleDescription(text);
    // The alert is sent after the descriptions are set, so a screen reader that asks at once finds
    // the new text.
    QAccessibleEvent started(m_status, QAccessible::Alert);
    QAccessible::updateAccessibility(&started);
}

void RunningStartupView::setEndText(const QString &text)
{
    m_endText = text;
    const QString html = colourEmojiHtml(text);
    // The width of the plain text, replaced below for HTML. 8 is added and the sum capped: a text
    // 200 wide gets 208, one 400 wide gets 380 and wraps.
    int width = m_status->fontMetrics().horizontalAdvance(text);
    if (html.isEmpty()) {
        m_status->setTextFormat(Qt::PlainText);
        m_status->setText(text);
    } else {
        m_status->setTextFormat(Qt::RichText);
        m_status->setText(html);
        // The emoji run uses another font, so the label's own metrics would measure it wrongly. A
        // document with the same HTML and font, and no margin, gives the width on one line.
        QTextDocument measure;
        measure.setDocumentMargin(0);
        measure.setDefaultFont(m_status->font());
        measure.setHtml(html);
        width = qCeil(measure.idealWidth());
    }
    // The plain text, so that no markup is read out.
    m_status->setAccessibleName(text);
    // One line when it fits; long texts wrap within the window's width.
    m_status->setFixedWidth(std::min(width + 8, 380));
}

void RunningStartupView::refreshHeader()
{
    const std::optional<LoginSet> set = m_store.selectedSet();
    m_setName->setFullText(set ? set->name : QString());
    m_wifi->setVisible(m_network.isWifi());
}

bool RunningStartupView::wifiSymbolShown() const
{
    // isHidden() tells what setVisible() asked for, even while the window itself is not on screen;
    // isVisible() would be false then. spinnerShown() does the same.
    return !m_wifi->isHidden();
}

bool RunningStartupView::spinnerShown() const
{
    return !m_spinner->isHidden();
}

// 2 of 3 gives "66% [2/3]": the percentage is cut, so 100% appears only when all are counted. A
// total below 1 leaves nothing to divide by and reads as complete.
QString RunningStartupView::progressLabel(const ProgressInfo &info)
{
    if (info.totalCount < 1)
        return QStringLiteral("100%");
    const int percent = int(double(info.currentCount) / double(info.totalCount) * 100.0);
    return QStringLiteral("%1% [%2/%3]").arg(percent).arg(info.currentCount).arg(info.totalCount);
}

QString RunningStartupView::progressText() const
{
    const std::optional<ProgressInfo> info = m_engine.progressInfo();
    return info ? progressLabel(*info) : QString();
}

void RunningStartupView::refreshProgress()
{
    const std::optional<ProgressInfo> info = m_engine.progressInfo();
    // Without progress information the bar and the tiles disappear together, and their old
    // contents stay untouched.
    m_progressArea->setVisible(info.has_value());
    if (!info)
        return;
    // The clamp keeps a fraction outside 0 to 1 within the bar's range; 0.5 becomes 500.
    m_bar->setValue(int(std::clamp(info->progress, 0.0, 1.0) * 1000));
    m_bar->setAccessibleDescription(progressLabel(*info));
    if (info->totalCount < 1) {
        m_percent->setText(QStringLiteral("100%"));
        m_counts->clear();
        m_counts->hide();
    } else {
        // The same sum as in progressLabel(), whose text is the bar's spoken description. Change
        // both together, or the screen and the screen reader will disagree.
        const int percent = int(double(info->currentCount) / double(info->totalCount) * 100.0);
        m_percent->setText(QStringLiteral("%1%").arg(percent));
        m_counts->setText(QStringLiteral("[%1/%2]").arg(info->currentCount).arg(info->totalCount));
        m_counts->show();
    }
}

void RunningStartupView::fitStrip()
{
    // As tall as the tiles (taller with a larger font), and the scroll bar
    // below them while they overflow.
    int height = kStripHeight;
    // One tile's height stands for all of them. A tile that asks for 100 makes the strip 104 high,
    // one that asks for 70 leaves it at 84.
    if (!m_tiles.isEmpty())
        height = std::max(height, m_tiles.begin().value()->sizeHint().height() + 4);
    // A maximum above 0 means that the tiles are wider than the strip and the scroll bar takes up
    // height.
    if (m_strip->horizontalScrollBar()->maximum() > 0)
        height += m_strip->horizontalScrollBar()->sizeHint().height();
    m_strip->setFixedHeight(height);
}

bool RunningStartupView::eventFilter(QObject *watched, QEvent *event)
{
    auto *tile = qobject_cast<StartupIconView *>(watched);
    if (tile && event->type() == QEvent::FocusIn) {
        // Tab can land on a tile outside the visible part, so the strip follows the focus, leaving
        // 4 pixels beside the tile.
        m_strip->ensureWidgetVisible(tile, 4, 0);
        // A ring in the accent colour, in a shade that stands out on the strip.
        const QColor ring = ReadableColor::on(palette().color(QPalette::Highlight), palette().color(QPalette::Window),
                                              3.0);
        tile->setStyleSheet(QStringLiteral("StartupIconView { border: 2px solid %1; border-radius: 6px; }")
                                .arg(ring.name()));
    } else if (tile && event->type() == QEvent::FocusOut) {
        tile->setStyleSheet({});
    }
    // The event is passed on, so the tile still handles its own focus change.
    return QWidget::eventFilter(watched, event);
}

void RunningStartupView::showOutcome(StartupIconView *tile, const QUuid &id)
{
    if (const std::optional<QString> note = m_engine.noteOf(id))
        tile->setNote(*note);
    if (const std::optional<QString> failure = m_engine.failureOf(id)) {
        // Read before setFailure(), so that only a newly failed tile moves the strip; a changed
        // message on a tile already marked leaves the user's scroll position alone.
        const bool news = !tile->showsFailure();
        tile->setFailure(*failure);
        if (news)
            QTimer::singleShot(0, this, &RunningStartupView::revealTile);
    } else {
        // Takes the mark off once the engine reports no failure for this id.
        tile->clearFailure();
    }
}

QList<StartupIconView *> RunningStartupView::tiles() const
{
    QList<StartupIconView *> result;
    // Follows m_order, so the result has the order shown on screen.
    for (const QUuid &id : m_order)
        result.append(m_tiles.value(id));
    return result;
}

// Brings the strip in line with the engine's list in three steps: make tiles for new ids, delete
// those whose id is gone, then place the rest in the list's order. A tile whose id stays is kept
// as it is and not built again.
void RunningStartupView::refreshTiles()
{
    const QList<ProcessInfoContainer> containers = m_engine.processInfoContainers();
    const qsizetype before = m_order.size();
    QList<QUuid> order;
    for (const ProcessInfoContainer &container : containers) {
        // A repeated id keeps its first place and gets one tile.
        if (order.contains(container.id))
            continue;
        order.append(container.id);
        if (!m_tiles.contains(container.id)) {
            auto *tile = new StartupIconView(container, m_icons, m_counter, m_emitter, m_stripContent);
            // Tab reaches every tile, and the strip scrolls to the one it is on.
            tile->setFocusPolicy(Qt::TabFocus);
            // A plain QWidget subclass draws a style sheet's border only with this attribute, and
            // the focus ring from eventFilter() is such a border.
            tile->setAttribute(Qt::WA_StyledBackground);
            tile->installEventFilter(this);
            // An outcome may already be known before the tile exists, and its signal will not come
            // again. The tile is not in m_tiles yet, but the scrolling this may ask for runs
            // later, when it is.
            showOutcome(tile, container.id);
            m_tiles.insert(container.id, tile);
        }
    }
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        if (!order.contains(it.key())) {
            // Deleting the widget also takes it out of the layout; erase() then gives the next
            // valid iterator.
            delete it.value();
            it = m_tiles.erase(it);
        } else {
            ++it;
        }
    }
    // Tiles keep their state (their countdown) when the list is reordered.
    for (qsizetype i = 0; i < order.size(); ++i) {
        StartupIconView *tile = m_tiles.value(order.at(i));
        m_stripLayout->removeWidget(tile);
        // One further on than the tile's own index, past the leading stretch: three tiles take
        // places 1 to 3 and the other stretch ends up at 4.
        m_stripLayout->insertWidget(int(i) + 1, tile);
        // A child added to a parent already on screen stays hidden until it is shown.
        tile->show();
    }
    m_order = order;
    fitStrip();
    // Only a changed number of tiles scrolls the strip; a mere change of order does not.
    if (!order.isEmpty() && order.size() != before)
        QTimer::singleShot(0, this, &RunningStartupView::revealTile);
}

void RunningStartupView::revealTile()
{
    // A failed start is what needs the user's eye, whole; else the newest
    // tile.
    StartupIconView *shown = nullptr;
    // The first failure in the strip's order wins: if the second and third tiles failed, the
    // second is shown.
    for (const QUuid &id : std::as_const(m_order)) {
        StartupIconView *tile = m_tiles.value(id);
        if (tile && tile->showsFailure()) {
            shown = tile;
            break;
        }
    }
    if (!shown && !m_order.isEmpty())
        shown = m_tiles.value(m_order.last());
    if (shown)
        m_strip->ensureWidgetVisible(shown, 0, 0);
}
