/*
 * Edits the lock of one Login Set, as a choice between weekdays and a Wi-Fi network, and writes it
 * only when the popup is hidden. load() turns the stored lock text into m_days, m_isOn and
 * m_networkId; buildUi() makes the controls from these, and the controls' signals then change
 * m_days and m_isOn. Closing leads through hideEvent() to apply(), which compares the two with
 * their loaded copies and writes at most once. The store and the network monitor are weak
 * pointers, tested before use.
 */
#include "LockPopover.h"

#include "WeekdaySelector.h"

#include <core/LockText.h>
#include <core/LoginsStore.h>
#include <engine/NetworkMonitor.h>

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QLabel *wrappedLabel(const QString &text, QWidget *parent, bool small = false)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (small) {
        QFont f = label->font();
        f.setPointSizeF(f.pointSizeF() * 0.85);
        label->setFont(f);
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    return label;
}

// A titled block: the title, the content on a rounded panel, a footnote.
QWidget *section(const QString &title, QWidget *content, const QString &footnote, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *titleLabel = new QLabel(title, box);
    titleLabel->setTextFormat(Qt::PlainText);
    QFont f = titleLabel->font();
    f.setWeight(QFont::DemiBold);
    titleLabel->setFont(f);
    titleLabel->setForegroundRole(QPalette::PlaceholderText);
    titleLabel->setContentsMargins(4, 0, 0, 0);
    layout->addWidget(titleLabel);

    auto *panel = new QFrame(box);
    panel->setObjectName(QStringLiteral("lockSectionPanel"));
    // Bound to the panel's object name, so that the widgets inside do not take on the background
    // and the rounded corners.
    panel->setStyleSheet(QStringLiteral("#lockSectionPanel { background: palette(alternate-base); border-radius: 10px; }"));
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(10, 10, 10, 10);
    panelLayout->setSpacing(8);
    // The content comes without a parent (the day selector, the Wi-Fi block); from here on the
    // panel owns it.
    content->setParent(panel);
    panelLayout->addWidget(content);
    layout->addWidget(panel);

    if (!footnote.isEmpty()) {
        QLabel *note = wrappedLabel(footnote, box, true);
        note->setContentsMargins(4, 0, 4, 0);
        layout->addWidget(note);
    }
    return box;
}

} // namespace

LockPopover::LockPopover(LoginsStore *store, NetworkMonitor *network, const QUuid &setId, QWidget *parent)
    // Frameless: a platform's frame around the popup would push its last
    // line off a screen it fills.
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_store(store)
    , m_network(network)
    , m_setId(setId)
{
    setObjectName(QStringLiteral("lockPopover"));
    setAccessibleName(tr("Lock mode"));
    // The popup deletes itself once closed, so a holder must not use a plain pointer to it after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    // Must come before buildUi(), which picks the Wi-Fi block and sets the controls by what was
    // loaded.
    load();
    buildUi();
}

// The text after the nine characters of "weekdays:" is the list, so "weekdays:1,3,9" gives {1, 3}.
// An empty text or a network name gives no days.
QSet<int> LockPopover::parseDays(const QString &lockText)
{
    QSet<int> days;
    if (!LockText::isWeekdayLock(lockText))
        return days;
    // The range is tested on the 64-bit number: 4294967297, cut down to an int first, could pass
    // for day 1.
    for (qint64 day : LockText::weekdays(lockText.mid(9))) {
        if (day >= 0 && day <= 6)
            days.insert(int(day));
    }
    return days;
}

// A QSet has no fixed order, so the days are sorted to give the same text for the same choice: {5,
// 0, 2} becomes "weekdays:0,2,5". No days give the bare "weekdays:", which apply() does not leave
// in the store.
QString LockPopover::weekdayLockText(const QSet<int> &days)
{
    QList<int> sorted(days.cbegin(), days.cend());
    std::sort(sorted.begin(), sorted.end());
    QStringList texts;
    for (int day : sorted)
        texts.append(QString::number(day));
    return QStringLiteral("weekdays:") + texts.join(QLatin1Char(','));
}

// A lock text is empty (open), a weekday list, or else the name of a network. Only the last turns
// m_isOn on, and then m_networkId is the locked network, even when another one is connected;
// otherwise it is the current network, or noWifiText without one. A missing store or set reads as
// unlocked.
void LockPopover::load()
{
    const std::optional<LoginSet> set = m_store ? m_store->set(m_setId) : std::nullopt;
    const QString lock = set ? set->lockedTo : QString();
    m_loadedLock = lock;
    m_days = parseDays(lock);
    m_isOn = !lock.isEmpty() && !LockText::isWeekdayLock(lock);
    if (m_isOn)
        m_networkId = lock;
    else
        m_networkId = m_network && m_network->ssid() ? *m_network->ssid() : noWifiText;
    // What apply() compares with to tell whether the user changed anything.
    m_loadedDays = m_days;
    m_loadedIsOn = m_isOn;
}

void LockPopover::buildUi()
{
    // At least this wide; wider where a larger font needs it.
    setMinimumWidth(320);
    // On a small screen, or with a large font, the content scrolls within a
    // popup no taller than the screen's free area.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("lockScrollArea"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the view, so its texts wrap; with no horizontal bar,
    // anything wider would be cut off.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll);
    m_content = new QWidget(m_scroll);
    m_content->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);

    auto *heading = new QLabel(tr("Select the Lock mode"), m_content);
    heading->setTextFormat(Qt::PlainText);
    QFont hf = heading->font();
    hf.setBold(true);
    heading->setFont(hf);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);

    m_selector = new WeekdaySelector;
    m_selector->setSelectedDays(m_days);
    // The two kinds of lock exclude each other, so the days are disabled while the Wi-Fi lock is
    // on. They stay in m_days and count again when it is turned off before closing.
    m_selector->setEnabled(!m_isOn);
    connect(m_selector, &WeekdaySelector::selectedDaysChanged, this, [this](const QSet<int> &days) { m_days = days; });
    layout->addWidget(section(QStringLiteral("Lock to days"), m_selector,
                              QStringLiteral("Weekdays you select here are removed from the other Sets."), m_content));

    auto *orLabel = new QLabel(tr("or"), m_content);
    orLabel->setAlignment(Qt::AlignCenter);
    orLabel->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(orLabel);

    auto *wifi = new QWidget;
    auto *wifiLayout = new QVBoxLayout(wifi);
    wifiLayout->setContentsMargins(0, 0, 0, 0);
    wifiLayout->setSpacing(6);
    QString footnote;
    // Without a network to name there is only advice and a button. m_toggle and the Wi-Fi labels
    // then stay null, which is why the code after this tests m_toggle.
    if (m_networkId == noWifiText) {
        wifiLayout->setSpacing(2);
        wifiLayout->addWidget(wrappedLabel(tr("You can only lock to a Wi-Fi network when:"), wifi));
        wifiLayout->addWidget(wrappedLabel(tr(" • You have turned it on in Settings and"), wifi));
        wifiLayout->addWidget(wrappedLabel(tr(" • You are connected to a Wi-Fi network."), wifi));
        auto *open = new QPushButton(tr("Open Settings"), wifi);
        open->setObjectName(QStringLiteral("openSettingsButton"));
        connect(open, &QPushButton::clicked, this, &LockPopover::settingsRequested);
        wifiLayout->addSpacing(6);
        wifiLayout->addWidget(open, 0, Qt::AlignLeft);
    } else {
        auto *row = new QHBoxLayout;
        auto *label = new QLabel(tr("Current Wi-Fi"), wifi);
        m_currentWifi = new QLabel(wifi);
        m_currentWifi->setObjectName(QStringLiteral("currentWifiLabel"));
        m_currentWifi->setTextFormat(Qt::PlainText);
        m_currentWifi->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(label);
        row->addStretch();
        row->addWidget(m_currentWifi);
        wifiLayout->addLayout(row);

        auto *toggleRow = new QHBoxLayout;
        m_toggle = new QCheckBox(wifi);
        m_toggle->setObjectName(QStringLiteral("wifiLockToggle"));
        // Set before the signal is connected: the handler would call refreshWifiTexts() while
        // m_switchHint is still null.
        m_toggle->setChecked(m_isOn);
        m_toggleLabel = new QLabel(wifi);
        m_toggleLabel->setObjectName(QStringLiteral("wifiLockLabel"));
        m_toggleLabel->setTextFormat(Qt::RichText);
        m_toggleLabel->setWordWrap(true);
        m_toggleLabel->setBuddy(m_toggle);
        toggleRow->addWidget(m_toggleLabel, 1);
        toggleRow->addWidget(m_toggle, 0, Qt::AlignTop);
        wifiLayout->addLayout(toggleRow);
        m_switchHint = wrappedLabel(tr("Turn it off and on again to switch to the current Wi-Fi"), wifi, true);
        wifiLayout->addWidget(m_switchHint);
        connect(m_toggle, &QCheckBox::toggled, this, [this](bool on) {
            m_isOn = on;
            m_selector->setEnabled(!on);
            refreshWifiTexts();
        });
        if (m_network)
            connect(m_network, &NetworkMonitor::ssidChanged, this, &LockPopover::refreshWifiTexts);
        footnote = QStringLiteral("Locking to a Wi-Fi network resets all locks. Only used when \"Check the Wi-Fi "
                                  "network\" is on in Settings.");
        refreshWifiTexts();
    }
    layout->addWidget(section(QStringLiteral("Lock to a Wi-Fi network"), wifi, footnote, m_content));

    auto *saved = wrappedLabel(tr("Settings are saved automatically when you close this popup."), m_content, true);
    saved->setAlignment(Qt::AlignCenter);
    layout->addWidget(saved);

    // Tab follows the popup from top to bottom, left to right; the parts were
    // put together in another order.
    QList<QWidget *> order{m_selector->findChild<QWidget *>(QStringLiteral("allDaysButton")),
                           m_selector->findChild<QWidget *>(QStringLiteral("noDaysButton"))};
    for (int day = 0; day < 7; ++day)
        order.append(m_selector->dayButton(day));
    // Exactly one of the two exists, by the branch taken above. Children that were not found are
    // null and must go before the pairs are linked.
    order.append(m_toggle ? static_cast<QWidget *>(m_toggle) : wifi->findChild<QWidget *>(QStringLiteral("openSettingsButton")));
    order.removeAll(nullptr);
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
    m_scroll->setWidget(m_content);
    adjustSize();
}

void LockPopover::refreshWifiTexts()
{
    if (!m_toggle)
        return;
    const std::optional<QString> ssid = m_network ? m_network->ssid() : std::nullopt;
    m_currentWifi->setText(ssid ? *ssid : noWifiText);
    const std::optional<LoginSet> set = m_store ? m_store->set(m_setId) : std::nullopt;
    // A switch just turned on for an open set still reads "Lock Set to Wi-Fi", since the store
    // gets the lock only on closing.
    const bool locked = set && !set->lockedTo.isEmpty() && m_isOn;
    // The label is rich text, so a network called "A<b>" must be escaped to show as it is; the
    // accessible name is plain and takes the name unescaped.
    const QString name = QStringLiteral("<b>") + m_networkId.toHtmlEscaped() + QStringLiteral("</b>");
    const QString plain = locked ? tr("Set is locked to Wi-Fi %1").arg(m_networkId)
                                 : tr("Lock Set to Wi-Fi %1").arg(m_networkId);
    m_toggleLabel->setText(locked ? tr("Set is locked to Wi-Fi %1").arg(name) : tr("Lock Set to Wi-Fi %1").arg(name));
    m_toggle->setAccessibleName(plain);
    m_switchHint->setVisible(locked && (!ssid || *ssid != m_networkId));
}

void LockPopover::popUpBelow(const QRect &anchor)
{
    const QScreen *screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = this->screen();
    const QRect area = screen->availableGeometry();
    // The content's own size; the wrapped texts need the height for the
    // popup's width, which a size hint does not always count (at 1.5x and 2x
    // a Wi-Fi line lost its second line).
    const QLayout *content = m_content->layout();
    const int frame = 2 * frameWidth();
    // The minimum width counts the frame, the content width does not: with a frame of 2 in all, a
    // hint of 290 gives max(290, 318) = 318, and the popup is 320 wide.
    int contentWidth = std::max(content->totalSizeHint().width(), minimumWidth() - frame);
    contentWidth = std::min(contentWidth, std::max(1, area.width() - frame));
    int contentHeight = content->totalSizeHint().height();
    if (content->hasHeightForWidth())
        contentHeight = std::max(contentHeight, content->totalHeightForWidth(contentWidth));
    QSize size(contentWidth + frame, contentHeight + frame);
    if (size.height() > area.height()) {
        // Scrolls: room beside the text for the scroll bar.
        size.setHeight(area.height());
        size.setWidth(std::min(area.width(), size.width() + m_scroll->verticalScrollBar()->sizeHint().width()));
    }
    // resize() cannot go below the minimum width, so on a screen narrower than that the minimum
    // has to give way first.
    setMinimumWidth(std::min(minimumWidth(), size.width()));
    resize(size);

    // Below the lock where it fits, else above it, else as near as the
    // screen allows.
    QPoint at(anchor.center().x() - width() / 2, anchor.bottom() + 4);
    // QRect::right() is the last pixel inside, hence the + 1. On an area from 0 to 1919, a popup
    // 340 wide under a lock centred at 1900 would start at 1730 and is moved to 1920 - 340 = 1580.
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - width())));
    if (at.y() + height() > area.bottom() + 1) {
        // For example, with an area 1080 high, a popup of 500 and a lock from 876 to 900: 904 +
        // 500 does not fit below, so it goes to 876 - 500 - 4 = 372.
        const int above = anchor.top() - height() - 4;
        at.setY(above >= area.top() ? above : area.bottom() + 1 - height());
    }
    // Also covers a lock outside the free area. The inner max keeps the upper bound from falling
    // below the lower one, which std::clamp requires.
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - height())));
    move(at);
    show();
    m_selector->setFocus(Qt::PopupFocusReason);
    if (m_selector->isEnabled()) {
        if (QWidget *first = m_selector->findChild<QWidget *>(QStringLiteral("day0")))
            first->setFocus(Qt::PopupFocusReason);
    } else if (m_toggle) {
        m_toggle->setFocus(Qt::PopupFocusReason);
    }
}

void LockPopover::keyPressEvent(QKeyEvent *event)
{
    // Escape saves just as Enter does: both close the popup, and closing applies the choices.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

// Keys and a click outside the popup both end here. The choices are applied before closed() is
// sent, so its receivers find the new locks in the store.
void LockPopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    apply();
    Q_EMIT closed();
}

void LockPopover::apply()
{
    if (m_applied || !m_store)
        return;
    // Set before the first write, so that another hide event, even one during the writes, does not
    // apply the choices again.
    m_applied = true;
    if (!m_store->set(m_setId))
        return;
    // Opening and closing without a change must not rewrite this set's lock
    // nor clear the other sets' locks.
    if (m_isOn == m_loadedIsOn && m_days == m_loadedDays)
        return;

    // The switch decides, whatever days are still selected. This set gets its lock first, then the
    // locks of the other sets are cleared.
    if (m_isOn) {
        m_store->setLockedTo(m_setId, m_networkId);
        m_store->clearLocks(m_setId);
        return;
    }
    // The set is read back after the write, so that the copy given to updateSet() carries the new
    // lock and not the old one.
    m_store->setLockedTo(m_setId, weekdayLockText(m_days));
    if (const std::optional<LoginSet> set = m_store->set(m_setId))
        m_store->updateSet(*set);
    // With no days left the text just stored is a bare "weekdays:". It is replaced last by the
    // empty text, the form that load() reads as unlocked.
    if (m_days.isEmpty())
        m_store->setLockedTo(m_setId, QString());
}
