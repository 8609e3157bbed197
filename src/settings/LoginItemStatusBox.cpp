/*
 * Shows the login item's state as a tinted box with a drawn symbol, a text and, where it applies,
 * one button, and runs the registration behind "Set Up". State flows one way: refresh() reads the
 * service into m_status, then present() derives text, glyph, colour and buttons from it and from
 * the flags m_registering and m_unstableLocation. A timer repeats the reading between the show and
 * hide events. Registration is a coroutine that can resume after the box is destroyed, so it
 * checks a shared flag before it touches a member again.
 */
#include "LoginItemStatusBox.h"

#include "SettingsWidgets.h"

#include <core/AppInfo.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QColor kOrange(0xff, 0x95, 0x00);
const QColor kGreen(0x34, 0xc7, 0x59);
const QColor kRed(0xff, 0x3b, 0x30);

// Coordinates are in a 24 by 24 logical square; the pixmap itself holds that times the ratio, so
// 48 by 48 pixels at ratio 2. A glyph other than "check" or "x" is drawn as an exclamation mark.
QPixmap statusSymbol(const QColor &color, const QString &glyph, qreal ratio)
{
    QPixmap pixmap(QSize(24, 24) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    if (glyph == QLatin1String("x")) {
        // An octagon for "missing".
        QPolygonF octagon;
        for (int i = 0; i < 8; ++i) {
            // The offset of 22.5 degrees puts flat sides at the top, bottom, left and right. The
            // first corner, for i = 0, lies at about (22.6, 16.4).
            const double angle = (22.5 + 45 * i) * M_PI / 180;
            octagon << QPointF(12 + 11.5 * std::cos(angle), 12 + 11.5 * std::sin(angle));
        }
        painter.drawPolygon(octagon);
    } else {
        painter.drawEllipse(QRectF(0.5, 0.5, 23, 23));
    }
    QPen pen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    if (glyph == QLatin1String("check")) {
        painter.drawPolyline(QPolygonF{QPointF(7, 12.5), QPointF(10.5, 16), QPointF(17, 8.5)});
    } else if (glyph == QLatin1String("x")) {
        painter.drawLine(QPointF(8, 8), QPointF(16, 16));
        painter.drawLine(QPointF(16, 8), QPointF(8, 16));
    } else {
        painter.drawLine(QPointF(12, 6.5), QPointF(12, 13.5));
        // With the pen's round cap a single point comes out as a dot 2.6 wide.
        painter.drawPoint(QPointF(12, 17.5));
    }
    return pixmap;
}

} // namespace

// The closing refresh() fills the labels before the first show. It may emit statusChanged() while
// nobody can be connected yet, so a creator reads status() for the initial state.
LoginItemStatusBox::LoginItemStatusBox(LoginItemHooks hooks, QWidget *parent)
    : QFrame(parent)
    , m_hooks(std::move(hooks))
    , m_symbol(new QLabel(this))
    , m_text(new QLabel(this))
    , m_setUp(new QPushButton(tr("Set Up"), this))
    , m_openSettings(new QPushButton(tr("Open Startup Settings"), this))
{
    setObjectName(QStringLiteral("loginItemStatusBox"));
    setAccessibleName(tr("Login item status"));
    m_symbol->setObjectName(QStringLiteral("loginItemStatusSymbol"));
    m_symbol->setFixedSize(24, 24);
    m_text->setObjectName(QStringLiteral("loginItemStatusText"));
    m_text->setTextFormat(Qt::RichText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::NoTextInteraction);
    m_setUp->setObjectName(QStringLiteral("setUpButton"));
    m_setUp->setAccessibleName(tr("Set Up"));
    m_openSettings->setObjectName(QStringLiteral("openStartupSettingsButton"));
    m_openSettings->setAccessibleName(tr("Open Startup Settings"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    layout->addWidget(m_symbol, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(6);
    column->addWidget(m_text);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_setUp);
    buttons->addWidget(m_openSettings);
    buttons->addStretch(1);
    column->addLayout(buttons);
    layout->addLayout(column, 1);

    connect(m_setUp, &QPushButton::clicked, this, &LoginItemStatusBox::setUp);
    connect(m_openSettings, &QPushButton::clicked, this, [this] {
        // The poll shows what the user does there.
        if (m_hooks.openLoginItemsSettings)
            m_hooks.openLoginItemsSettings();
    });
    // Sets the interval without starting the timer; showEvent() does that.
    m_poll.setInterval(pollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &LoginItemStatusBox::refresh);
    refresh();
}

LoginItemStatusBox::~LoginItemStatusBox()
{
    *m_alive = false;
}

// Without a service the status counts as NotFound. present() runs even when the status is
// unchanged, because the two flags alter the display too. The signal goes out last, so listeners
// find the widgets up to date.
void LoginItemStatusBox::refresh()
{
    const LoginItemStatus status = m_hooks.service ? m_hooks.service->status() : LoginItemStatus::NotFound;
    const bool changed = status != m_status;
    m_status = status;
    present();
    if (changed)
        Q_EMIT statusChanged(status);
}

void LoginItemStatusBox::setUp()
{
    if (m_registering)
        return;
    // Set before present(), which disables the button from this flag while the registration runs.
    m_registering = true;
    present();
    registerItem();
}

QCoro::Task<> LoginItemStatusBox::registerItem()
{
    // The coroutine frame holds its own share of the flag, which therefore outlives the box;
    // reading m_alive after the wait could touch a destroyed object.
    const std::shared_ptr<bool> alive = m_alive;
    // The registration may outlive the box (its page left): it runs on a
    // copy of the hook that this frame keeps, not on the box's.
    const auto registerLoginItem = m_hooks.registerLoginItem;
    // Stands as the result when the hook is empty; the steps below then still release the button
    // and emit registrationFinished().
    LoginItemRegistrationOutcome outcome = LoginItemRegistrationOutcome::failed(
        LoginItemRegistrationError::serviceError(QStringLiteral("No registration available")));
    if (registerLoginItem)
        outcome = co_await registerLoginItem();
    if (!*alive)
        co_return;
    // Stays set for the life of the box. It shows only while the status is NotRegistered, where it
    // replaces "Set Up" with the advice to move the app.
    if (outcome.kind == LoginItemRegistrationOutcome::Kind::UnsupportedLocation)
        m_unstableLocation = true;
    // Cleared before refresh(), whose present() enables the button again from it.
    m_registering = false;
    refresh();
    Q_EMIT registrationFinished();
}

void LoginItemStatusBox::present()
{
    // Escaped because the text label renders rich text.
    const QString name = AppInfo::appName().toHtmlEscaped();
    QString text;
    QString glyph = QStringLiteral("!");
    bool setUp = false;
    bool openSettings = false;
    switch (m_status) {
    case LoginItemStatus::NotRegistered:
        m_color = kOrange;
        if (m_unstableLocation) {
            text = tr("%1 can't start at login while it runs from the Downloads folder or a temporary or read-only "
                      "place. Move it to your Applications folder (~/Applications) and open it again.")
                       .arg(name);
        } else {
            text = tr("%1 isn't set up to start at login yet.").arg(name);
            setUp = true;
        }
        break;
    case LoginItemStatus::Enabled:
        m_color = kGreen;
        glyph = QStringLiteral("check");
        text = tr("%1 is allowed to start at login. You're all set.").arg(name);
        break;
    case LoginItemStatus::RequiresApproval:
        m_color = kOrange;
        // The name goes in after boldMarkup(), which escapes its input: inserted earlier, an
        // ampersand in the name would be escaped twice and show as an entity.
        text = SettingsLabel::boldMarkup(
                   tr("Starting %1 at login is switched off. Turn on **Brisvane** in your desktop's startup "
                      "applications (**Tweaks › Startup Applications**, **KDE System Settings › Autostart** or "
                      "**Session and Startup**), then come back here."))
                   .arg(name);
        openSettings = true;
        break;
    case LoginItemStatus::NotFound:
    // A status value unknown to this switch is shown as missing too.
    default:
        m_color = kRed;
        glyph = QStringLiteral("x");
        text = tr("The Brisvane is missing from the app, so it can't start at login. Please download and install %1 "
                  "again.")
                   .arg(name);
        break;
    }
    m_text->setText(text);
    // Drawn again on each call, so the symbol follows a changed pixel ratio at the next poll.
    m_symbol->setPixmap(statusSymbol(m_color, glyph, devicePixelRatioF()));
    m_symbol->setAccessibleName(m_status == LoginItemStatus::Enabled ? tr("Ready") : tr("Needs attention"));
    m_setUp->setVisible(setUp);
    m_setUp->setEnabled(!m_registering);
    m_openSettings->setVisible(openSettings);
    // The background comes from m_color in paintEvent(), so a new colour needs a repaint.
    update();
}

void LoginItemStatusBox::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // Reads at once; the timer's first tick comes a full interval later.
    refresh();
    m_poll.start();
}

void LoginItemStatusBox::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    m_poll.stop();
}

void LoginItemStatusBox::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_color;
    fill.setAlphaF(0.1);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(path, fill);
    QFrame::paintEvent(event);
}
