#include "StartupLoginView.h"

#include <widgets/ReadableColor.h>

#include <app/ButtonStyle.h>
#include <core/Log.h>
#include "LoginWidgets.h"
#include <core/LoginsStore.h>
#include <engine/NetworkMonitor.h>
#include <engine/LoginRun.h>
#include <engine/TimeoutManager.h>
#include <platform/UserDefaults.h>

#include <widgets/ComputerImage.h>
#include <widgets/FontScale.h>

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Wide enough for a set name of a dozen letters at the usual font.
constexpr int kPickerMaximumWidth = 120;

QPixmap symbol(const QString &themeName, const QColor &colour, const QColor &ink)
{
    const QIcon icon = QIcon::fromTheme(themeName);
    if (!icon.isNull()) {
        // In the text's colour: a theme's grey symbol vanishes on a dark
        // window.
        QPixmap pixmap = icon.pixmap(16, 16);
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), ink);
        return pixmap;
    }
    // No icon theme (a bare session): a coloured dot says the same.
    QPixmap dot(12, 12);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(1, 1, 10, 10);
    return dot;
}

const QColor kBlue(0x1a, 0x73, 0xe8);

} // namespace

StartupLoginView::StartupLoginView(LoginRun &run, LoginsStore &store, NetworkMonitor &network, UserDefaults &defaults,
                                   QWidget *parent)
    : QWidget(parent)
    , m_run(run)
    , m_store(store)
    , m_network(network)
    , m_defaults(defaults)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    // Status capsule.
    auto *capsule = new StatusCapsule(this);
    capsule->setAccessibleName(tr("Network status"));
    auto *capsuleLayout = new QHBoxLayout(capsule);
    capsuleLayout->setContentsMargins(12, 6, 12, 6);
    capsuleLayout->setSpacing(16);

    m_wifiEntry = new QWidget(capsule);
    auto *wifiLayout = new QHBoxLayout(m_wifiEntry);
    wifiLayout->setContentsMargins(0, 0, 0, 0);
    wifiLayout->setSpacing(4);
    m_wifiIcon = new QLabel(m_wifiEntry);
    m_wifiIcon->setFixedSize(16, 16);
    m_wifiIcon->setAlignment(Qt::AlignCenter);
    m_wifiText = new QLabel(m_wifiEntry);
    m_wifiText->setTextFormat(Qt::PlainText);
    wifiLayout->addWidget(m_wifiIcon);
    wifiLayout->addWidget(m_wifiText);
    capsuleLayout->addWidget(m_wifiEntry);

    auto *networkEntry = new QWidget(capsule);
    auto *networkLayout = new QHBoxLayout(networkEntry);
    networkLayout->setContentsMargins(0, 0, 0, 0);
    networkLayout->setSpacing(4);
    m_networkIcon = new QLabel(networkEntry);
    m_networkIcon->setFixedSize(16, 16);
    m_networkIcon->setAlignment(Qt::AlignCenter);
    m_networkText = new QLabel(networkEntry);
    m_networkText->setTextFormat(Qt::PlainText);
    networkLayout->addWidget(m_networkIcon);
    networkLayout->addWidget(m_networkText);
    capsuleLayout->addWidget(networkEntry);
    layout->addWidget(capsule, 0, Qt::AlignHCenter);

    // The computer image; loadImages() fills it once the window is shown.
    m_computer = new QLabel(this);
    m_computer->setFixedSize(64, 64);
    m_computer->setAlignment(Qt::AlignCenter);
    m_computer->setAccessibleName(tr("Computer"));
    layout->addWidget(m_computer, 0, Qt::AlignHCenter);

    // Countdown and choice, shown only with two or more sets.
    m_countdown = new QLabel(this);
    m_countdown->setTextFormat(Qt::RichText);
    m_countdown->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_countdown, 0, Qt::AlignHCenter);

    m_hint = new QLabel(QStringLiteral("Press Return to continue with this Set"), this);
    m_hint->setTextFormat(Qt::PlainText);
    QFont small = m_hint->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_hint->setFont(small);
    layout->addWidget(m_hint, 0, Qt::AlignHCenter);

    // "Continue" above the picker, both centred.
    m_continue = new QPushButton(QStringLiteral("Continue"), this);
    modernButtonStyle(m_continue, true);
    connect(m_continue, &QPushButton::clicked, &m_run, &LoginRun::startNow);
    layout->addWidget(m_continue, 0, Qt::AlignHCenter);
    // The picker's label: screen readers name the picker by it.
    m_pickerRow = new QWidget(this);
    auto *pickerLayout = new QHBoxLayout(m_pickerRow);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(6);
    auto *pickerLabel = new QLabel(tr("Startup Set:"), m_pickerRow);
    pickerLabel->setTextFormat(Qt::PlainText);
    m_picker = new SetPicker(m_pickerRow);
    m_picker->setMaximumWidth(FontScale::scaled(m_picker, kPickerMaximumWidth));
    m_picker->setAccessibleName(tr("Startup Set"));
    pickerLabel->setBuddy(m_picker);
    connect(m_picker, &SetPicker::committed, this, &StartupLoginView::pick);
    // Browsing the picker without picking: Return and the end of the count
    // go on with the set it shows.
    connect(m_picker, &QComboBox::currentIndexChanged, &m_run, &LoginRun::browse);
    pickerLayout->addWidget(pickerLabel);
    pickerLayout->addWidget(m_picker);
    layout->addWidget(m_pickerRow, 0, Qt::AlignHCenter);
    setTabOrder(m_continue, m_picker);
    // Nothing to go on with or pick from until the count runs: while the
    // reloads wait for a set, a click would start a run without one.
    m_continue->setEnabled(false);
    m_picker->setEnabled(false);

    // Return confirms the chosen set, wherever the focus is in the window.
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_run.isCounting())
                m_run.startNow();
        });
    }

    connect(&m_run.countdown(), &TimeoutManager::remainingSecondsChanged, this, &StartupLoginView::refreshCountdown);
    // The Login window begins the run once a set is there, after this view
    // has appeared.
    connect(&m_run, &LoginRun::phaseChanged, this, [this](LoginRun::Phase phase) {
        if (phase == LoginRun::Phase::CountingDown && m_appeared)
            countdownStarted();
    });
    connect(&m_network, &NetworkMonitor::isConnectedChanged, this, &StartupLoginView::refreshStatus);
    connect(&m_network, &NetworkMonitor::isWifiChanged, this, &StartupLoginView::refreshStatus);
    connect(&m_network, &NetworkMonitor::ssidChanged, this, &StartupLoginView::refreshStatus);
    connect(&m_store, &LoginsStore::selectedSetChanged, this, &StartupLoginView::refreshStatus);
    connect(&m_store, &LoginsStore::loginSetsChanged, this, &StartupLoginView::refreshPicker);
    connect(&m_store, &LoginsStore::selectedIndexChanged, this, &StartupLoginView::refreshPicker);

    refreshPicker();
    refreshColors();
}

StartupLoginView::~StartupLoginView() = default;

TimeoutManager *StartupLoginView::timeoutManager() const
{
    return &m_run.countdown();
}

bool StartupLoginView::checkForWifi() const
{
    return Settings::value(m_defaults, Settings::checkForWifiNetwork);
}

void StartupLoginView::loadImages()
{
    if (m_imagesLoaded)
        return;
    m_imagesLoaded = true;
    // Our own drawing: a theme's "computer" icon may be a symbolic glyph
    // that shows as a plain block at this size.
    QPixmap computerImage = ComputerImage::pixmap(QSize(64, 64), devicePixelRatioF());
    if (computerImage.isNull())
        computerImage = style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(QSize(64, 64), devicePixelRatioF());
    m_computer->setPixmap(computerImage);
    refreshStatus();
}

void StartupLoginView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Icon lookups are slow the first time: the window shows first.
    if (!m_imagesLoaded)
        QTimer::singleShot(0, this, &StartupLoginView::loadImages);
    if (!m_appeared)
        appear();
}

void StartupLoginView::appear()
{
    m_appeared = true;
    if (m_run.isCounting())
        countdownStarted();
}

void StartupLoginView::countdownStarted()
{
    // The picker appears with the countdown; its set choice comes first.
    refreshPicker();
    refreshCountdown();
    m_continue->setEnabled(true);
    m_picker->setEnabled(true);
    m_continue->setFocus();
}

void StartupLoginView::pick(int index)
{
    m_run.pick(index);
    // An ignored pick: the picker shows the selection again.
    if (m_run.phase() < LoginRun::Phase::Running)
        refreshPicker();
}

void StartupLoginView::refreshStatus()
{
    const bool wifi = m_network.isWifi();
    const bool connected = m_network.isConnected();
    const bool showWifi = m_store.selectedSet().has_value() && checkForWifi();
    m_wifiEntry->setVisible(showWifi);
    if (m_imagesLoaded)
        m_wifiIcon->setPixmap(symbol(wifi ? QStringLiteral("network-wireless")
                                          : QStringLiteral("network-wireless-offline"),
                                     ReadableColor::on(wifi ? kBlue : QColor(Qt::red), palette().color(QPalette::Window), 3.0),
                                     palette().color(QPalette::WindowText)));
    // The symbol's colour is its meaning: say it in words.
    m_wifiIcon->setAccessibleName(wifi ? tr("Wi-Fi available") : tr("No Wi-Fi"));
    const std::optional<QString> ssid = m_network.ssid();
    m_wifiText->setText(QStringLiteral("Wi-Fi: ") + (ssid && !ssid->isEmpty() ? *ssid : QStringLiteral("No Wi-Fi")));
    if (m_imagesLoaded)
        m_networkIcon->setPixmap(symbol(connected ? QStringLiteral("network-wired")
                                                  : QStringLiteral("network-offline"),
                                        ReadableColor::on(connected ? kBlue : QColor(Qt::red), palette().color(QPalette::Window), 3.0),
                                        palette().color(QPalette::WindowText)));
    m_networkIcon->setAccessibleName(connected ? tr("Network connected") : tr("No network connection"));
    m_networkText->setText(QStringLiteral("Ethernet: ")
                           + (connected ? QStringLiteral("Connected") : QStringLiteral("No ethernet connection")));
}

void StartupLoginView::refreshPicker()
{
    const QList<LoginSet> sets = m_store.loginSets();
    const bool choosing = sets.size() >= 2;
    m_countdown->setVisible(choosing);
    m_hint->setVisible(choosing);
    m_continue->setVisible(choosing);
    m_pickerRow->setVisible(choosing);
    // The font may have grown since the picker was made.
    m_picker->setMaximumWidth(FontScale::scaled(m_picker, kPickerMaximumWidth));
    const QSignalBlocker blocker(m_picker);
    m_picker->clear();
    for (const LoginSet &set : sets)
        m_picker->addItem(set.name); // a combo box shows its entries as plain text
    m_picker->setCurrentIndex(m_store.selectedIndex());
}

QColor StartupLoginView::countdownColor() const
{
    return ReadableColor::on(QColor(Qt::red), palette().color(QPalette::Window));
}

QColor StartupLoginView::hintColor() const
{
    return ReadableColor::on(kBlue, palette().color(QPalette::Window));
}

void StartupLoginView::refreshColors()
{
    QPalette hint = m_hint->palette();
    hint.setColor(QPalette::WindowText, hintColor());
    m_hint->setPalette(hint);
    refreshCountdown();
    refreshStatus();
}

void StartupLoginView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A theme switched to dark (or back) while the window shows.
    if (event->type() == QEvent::PaletteChange && m_hint && m_networkText && m_countdown)
        refreshColors();
}

QString StartupLoginView::countdownText() const
{
    return QStringLiteral("You have %1 seconds to change the Startup Set").arg(m_run.countdown().remainingSeconds());
}

void StartupLoginView::refreshCountdown()
{
    m_countdown->setText(QStringLiteral("You have <span style=\"color:%1\">%2</span> seconds to change the Startup Set")
                             .arg(countdownColor().name())
                             .arg(m_run.countdown().remainingSeconds()));
    if (!m_run.countdown().isCounting())
        return;
    // Screen readers read the sentence with the window and with the focused
    // button; each change is announced on the button.
    const QString text = countdownText();
    m_countdown->setAccessibleName(text);
    m_continue->setAccessibleDescription(text);
    m_picker->setAccessibleDescription(text);
    if (QWidget *top = window(); top && top != this)
        top->setAccessibleDescription(text);
    QAccessibleEvent changed(m_continue, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
}
