#include "SettingsView.h"

#include "DonationPane.h"
#include "GeneralSettingsPane.h"
#include "SettingsWidgets.h"
#include "StartupSettingsPane.h"
#include "UpdateSettingsPane.h"

#include <QTabBar>
#include <QTabWidget>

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

SettingsView::SettingsView(const AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_tabs(new QTabWidget(this))
{
    setObjectName(QStringLiteral("settingsView"));
    setAccessibleName(tr("Settings"));
    m_tabs->setObjectName(QStringLiteral("settingsTabs"));
    m_tabs->setAccessibleName(tr("Settings panes"));
    m_tabs->setDocumentMode(true);
    m_tabs->tabBar()->setExpanding(false);
    m_tabs->setStyleSheet(QStringLiteral("QTabWidget::tab-bar { alignment: center; }"));

    m_general = new GeneralSettingsPane(context.defaults, context.workspace);
    connect(m_general, &GeneralSettingsPane::menuBarIconChanged, this, &SettingsView::menuBarIconChanged);
    m_startup = new StartupSettingsPane(context.defaults, context.loginsStore, context.workspace);
    m_update = new UpdateSettingsPane(context.updaterModel);
    m_donation = new DonationPane(context.workspace, context.defaults);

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
        m_tabs->addTab(tab.pane, QIcon(SettingsIcon::pixmap(QString::fromLatin1(tab.symbol), tab.color, 2)), tab.title);
        connect(tab.pane, &SettingsPane::heightChanged, this, &QWidget::updateGeometry);
    }
    connect(m_tabs, &QTabWidget::currentChanged, this, &QWidget::updateGeometry);
}

SettingsPane *SettingsView::currentPane() const
{
    return static_cast<SettingsPane *>(m_tabs->currentWidget());
}

void SettingsView::showTab(SettingsTab tab)
{
    m_tabs->setCurrentIndex(int(tab));
}

QSize SettingsView::sizeHint() const
{
    // The window takes the size of the pane shown, not of the largest pane.
    const QSize pane = currentPane()->sizeHint();
    return {pane.width(), pane.height() + m_tabs->tabBar()->sizeHint().height() + 2};
}

void SettingsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_tabs->setGeometry(rect());
}
