#include "SettingsView.h"

#include "DonationView.h"
#include "GeneralSettingsView.h"
#include "SettingsWidgets.h"
#include "StartupSettingsView.h"
#include "UpdateView.h"

#include <widgets/WaylandWindows.h>
#include <widgets/WindowFit.h>

#include <QProxyStyle>
#include <QScreen>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

namespace {

class CentredTabsStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_TabBar_Alignment)
            return Qt::AlignCenter;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

QString settingsTabRawValue(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::General:
        return QStringLiteral("general");
    case SettingsTab::Startup:
        return QStringLiteral("startup");
    case SettingsTab::Update:
        return QStringLiteral("update");
    case SettingsTab::Donation:
        return QStringLiteral("donation");
    }
    return {};
}

std::optional<SettingsTab> settingsTabFromRawValue(const QString &raw)
{
    for (SettingsTab tab : {SettingsTab::General, SettingsTab::Startup, SettingsTab::Update, SettingsTab::Donation}) {
        if (settingsTabRawValue(tab) == raw)
            return tab;
    }
    return std::nullopt;
}

SettingsView::SettingsView(UserDefaults &defaults, LoginsStore &store, Workspace &workspace, UpdaterModel &updates,
                           QWidget *parent)
    : QWidget(parent)
    , m_tabs(new QTabWidget(this))
{
    setObjectName(QStringLiteral("settingsView"));
    setAccessibleName(tr("Settings"));
    m_tabs->setObjectName(QStringLiteral("settingsTabs"));
    m_tabs->setAccessibleName(tr("Settings panes"));
    m_tabs->setDocumentMode(true);
    m_tabs->tabBar()->setExpanding(false);
    // The tabs in the middle, by the style's hint rather than a style sheet:
    // a sheet would take over how every control of the panes is drawn, and
    // freeze their palettes (the panels' readable edges among them). In
    // document mode the bar spans the whole width and places its tabs by its
    // own style, which a style set on the tab widget does not reach.
    auto *centred = new CentredTabsStyle;
    centred->setParent(m_tabs);
    m_tabs->setStyle(centred);
    m_tabs->tabBar()->setStyle(centred);

    m_general = new GeneralSettingsView(&defaults, &workspace);
    connect(m_general, &GeneralSettingsView::menuBarIconChanged, this, &SettingsView::menuBarIconChanged);
    m_startup = new StartupSettingsView(&defaults, &store, &workspace);
    m_update = new UpdateView(updates);
    m_donation = new DonationView(&workspace, &defaults);

    struct Tab
    {
        SettingsPane *pane;
        QString title;
        const char *symbol;
        QColor color;
    };
    const QList<Tab> tabs{
        {m_general, tr("General"), "emblem-system-symbolic", QColor(0x8e, 0x8e, 0x93)},
        {m_startup, tr("Startup"), "alarm-symbolic", QColor(0xff, 0x95, 0x00)},
        {m_update, tr("Update"), "software-update-available-symbolic", QColor(0x0a, 0x84, 0xff)},
        {m_donation, tr("Donation"), "emblem-favorite-symbolic", QColor(0xa2, 0x84, 0x5e)},
    };
    for (const Tab &tab : tabs) {
        // A pane taller than the screen scrolls; the window stays on screen.
        auto *scroller = new QScrollArea;
        scroller->setFrameShape(QFrame::NoFrame);
        scroller->setWidgetResizable(true);
        scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Not a Tab stop of its own: Tab goes from the tabs to the controls.
        scroller->setFocusPolicy(Qt::NoFocus);
        scroller->setWidget(tab.pane);
        m_panes.append(tab.pane);
        m_tabs->addTab(scroller, QIcon(SettingsIcon::pixmap(QString::fromLatin1(tab.symbol), tab.color, 2)), tab.title);
        connect(tab.pane, &SettingsPane::heightChanged, this, &QWidget::updateGeometry);
    }
    connect(m_tabs, &QTabWidget::currentChanged, this, &QWidget::updateGeometry);
}

SettingsPane *SettingsView::currentPane() const
{
    return m_panes.value(m_tabs->currentIndex());
}

void SettingsView::showTab(SettingsTab tab)
{
    m_tabs->setCurrentIndex(int(tab));
}

QSize SettingsView::sizeHint() const
{
    // The window takes the size of the pane shown, not of the largest pane.
    const QSize pane = currentPane()->sizeHint();
    // Never narrower than the tabs, whose titles a larger font widens: a
    // narrower bar elides them behind scroll arrows.
    QSize size(std::max(pane.width(), tabsWidth()),
               pane.height() + m_tabs->tabBar()->sizeHint().height() + 2 + m_frameExtra);
    // No taller than the room a window has on the screen: the pane scrolls
    // then, beside its scroll bar. On Wayland, where the window may be
    // resized and maximised, that is the room its least size may take: Qt
    // knows no panel there, and the whole screen is no room.
    if (screen()) {
        const QWidget *top = window();
        const QSize cap = WaylandWindows::active() ? WindowFit::leastCap(top) : WindowFit::room(top);
        int room = cap.height();
        // Placed already: it grows downwards, so only as far as the bottom.
        // (Wayland does not tell a window where it is.)
        if (!WaylandWindows::active() && top != this && (top->isVisible() || top->testAttribute(Qt::WA_Moved))) {
            int frame = top->frameGeometry().height() - top->geometry().height();
            // Unknown until the window has a frame: a generous guess.
            if (frame <= 0)
                frame = std::max(64, 2 * style()->pixelMetric(QStyle::PM_TitleBarHeight));
            const QRect area = screen()->availableGeometry();
            room = std::min(room, area.bottom() + 1 - top->frameGeometry().top() - frame);
        }
        if (size.height() > room) {
            size.setHeight(std::max(room, 0));
            size.rwidth() += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        }
        // No wider than that either (a very large font).
        size.setWidth(std::min(size.width(), cap.width()));
    }
    return size;
}

int SettingsView::tabsWidth() const
{
    // With a little room on either side.
    return m_tabs->tabBar()->sizeHint().width() + 4 * fontMetrics().averageCharWidth();
}

int SettingsView::tallestHeight() const
{
    int tallest = 0;
    for (const SettingsPane *pane : m_panes)
        tallest = std::max(tallest, pane->sizeHint().height());
    return tallest + m_tabs->tabBar()->sizeHint().height() + 2 + m_frameExtra;
}

void SettingsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_tabs->setGeometry(rect());
    // Styles frame the tabs' pages differently (Adwaita's frame is wider
    // than Fusion's): a pane that fits but for those pixels would show a
    // scroll bar for nothing. Asked for once more, they are given.
    const auto *scroller = qobject_cast<QScrollArea *>(m_tabs->currentWidget());
    const SettingsPane *pane = currentPane();
    if (!scroller || !pane || !isVisible())
        return;
    const int missing = pane->sizeHint().height() - scroller->viewport()->height();
    if (missing > 0 && missing <= kMaxFrameExtra - m_frameExtra && event->size().height() >= sizeHint().height()) {
        m_frameExtra += missing;
        updateGeometry();
    }
}
