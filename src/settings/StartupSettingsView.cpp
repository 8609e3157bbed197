/*
 * Builds the settings pane for login speed and delay, the monitoring time-out and Unix
 * executables, and ties its sliders and check box to stored settings. The stored value is the
 * shared state: a user's move is written by the control's binding, while the two arrow buttons
 * write the key themselves and leave the slider to follow it. Callbacks given to the bindings keep
 * the texts beside the sliders in step with the number. The number of login sets decides whether
 * the delay row shows, how the first section is worded and how tall the pane is. Widgets must
 * exist before the bindings are made, because the callbacks write into them.
 */
#include "StartupSettingsView.h"

#include "GeneralSettingsView.h"
#include "SettingsWidgets.h"

#include <core/AppInfo.h>
#include <core/Constants.h>
#include <core/LoginsStore.h>
#include <platform/WindowHider.h>
#include <core/Settings.h>
#include <engine/ProcessManager.h>
#include <platform/UserDefaults.h>
#include <platform/Workspace.h>
#include <widgets/InfoPopoverButton.h>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Whole seconds as the readers use them (the fraction dropped).
QString wholeSeconds(double value)
{
    // Converting a NaN or an infinity to an integer is undefined in C++, so these are printed as
    // they are.
    if (!std::isfinite(value))
        return QString::number(value);
    // The clamp keeps the number well inside the range of qint64 before the cast. Truncation goes
    // towards zero: 12.9 gives "12" and -0.5 gives "0".
    return QString::number(qint64(std::trunc(std::clamp(value, -1e15, 1e15))));
}

QToolButton *animalButton(const QString &name, Qt::ArrowType arrow, const QString &accessibleName, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setArrowType(arrow);
    button->setAutoRaise(true);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    return button;
}

// The animal hops once: up a few pixels and back.
void bounce(QWidget *button)
{
    // The running animation is a child of the button and is deleted when it stops, so finding one
    // means a hop is under way. Changing its parent or its deletion policy would break this test.
    if (button->findChild<QPropertyAnimation *>())
        return; // still in the air: starting again would land it off its place
    auto *hop = new QPropertyAnimation(button, "pos", button);
    const QPoint at = button->pos();
    hop->setDuration(260);
    hop->setKeyValueAt(0, at);
    // Screen y grows downwards, so subtracting 4 moves the button up. The easing curve bends the
    // progress of the whole hop, so the top at 0.4 is reached after about 59 of the 260 ms: a
    // quick rise and a slower fall.
    hop->setKeyValueAt(0.4, at - QPoint(0, 4));
    hop->setKeyValueAt(1, at);
    hop->setEasingCurve(QEasingCurve::OutQuad);
    hop->start(QAbstractAnimation::DeleteWhenStopped);
}

// Lays the widgets out from left to right in a new row widget and makes that row their parent, so
// callers may create them with another parent or none.
QWidget *sliderRow(QWidget *parent, std::initializer_list<QWidget *> widgets)
{
    auto *row = new QWidget(parent);
    // At least 200 wide; wider when a larger font needs it.
    row->setMinimumWidth(200);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget *widget : widgets) {
        widget->setParent(row);
        // Only a slider stretches. Buttons and labels keep their natural width and the slider
        // takes what is left.
        layout->addWidget(widget, qobject_cast<QSlider *>(widget) ? 1 : 0);
    }
    return row;
}

} // namespace

// `defaults` must not be null, since it is dereferenced without a check. `store` may be null,
// which counts as fewer than two login sets, and so may `workspace`, in which case clicks on links
// do nothing.
StartupSettingsView::StartupSettingsView(UserDefaults *defaults, LoginsStore *store, Workspace *workspace,
                                         QWidget *parent)
    : SettingsPane(parent)
    , m_defaults(defaults)
    , m_store(store)
    , m_workspace(workspace)
{
    setObjectName(QStringLiteral("startupSettingsPane"));
    setAccessibleName(tr("Startup"));

    // Speed and delay.
    m_speedSection = new SettingsSection({}, this);
    m_speedSection->setObjectName(QStringLiteral("speedSection"));
    // Created without a parent; sliderRow() below adopts it together with the two buttons.
    m_speed = new StepSlider(speedMinimum, speedMaximum, speedStep);
    m_speed->setObjectName(QStringLiteral("loginSpeedSlider"));
    m_speed->setAccessibleName(tr("Login speed"));
    m_tortoise = animalButton(QStringLiteral("slowerButton"), Qt::LeftArrow, tr("Slower"), this);
    m_hare = animalButton(QStringLiteral("fasterButton"), Qt::RightArrow, tr("Faster"), this);
    connect(m_tortoise, &QToolButton::clicked, this, &StartupSettingsView::slowDown);
    connect(m_hare, &QToolButton::clicked, this, &StartupSettingsView::speedUp);
    m_speedSection->addRow(new SettingsLabel(tr("Login speed"), QStringLiteral("media-seek-forward-symbolic"),
                                             QColor(0xff, 0x95, 0x00)),
                           sliderRow(m_speedSection, {m_tortoise, m_speed, m_hare}));

    m_delay = new StepSlider(minimumUpdateInterval, 20, 5);
    m_delay->setObjectName(QStringLiteral("loginDelaySlider"));
    m_delay->setAccessibleName(tr("Login delay"));
    m_delayText = new QLabel;
    m_delayText->setObjectName(QStringLiteral("loginDelayText"));
    m_delayText->setTextFormat(Qt::PlainText);
    // Reserves room for three digits, so the slider beside the text doesn't change its length when
    // the number goes from one digit to two.
    m_delayText->setMinimumWidth(m_delayText->fontMetrics().horizontalAdvance(QStringLiteral("000 secs")));
    auto *delayLabel = new SettingsLabel(tr("Login delay"), QStringLiteral("alarm-symbolic"), QColor(0xaf, 0x52, 0xde));
    auto *delayControls = sliderRow(m_speedSection, {m_delay, m_delayText});
    // Label and controls share one widget that is added whole, not through addRow(), so that
    // setCountDependentParts() can hide the row at once and find it in the section's layout.
    m_delayRow = new QWidget(m_speedSection);
    m_delayRow->setObjectName(QStringLiteral("loginDelayRow"));
    auto *delayLayout = new QHBoxLayout(m_delayRow);
    delayLayout->setContentsMargins(0, 0, 0, 0);
    delayLayout->addWidget(delayLabel, 1);
    delayLayout->addWidget(delayControls);
    m_speedSection->addWidget(m_delayRow);
    addSection(m_speedSection);

    // Monitoring time-out.
    auto *monitoring = new SettingsSection(tr("Monitoring Timeout"), this);
    monitoring->setObjectName(QStringLiteral("monitoringSection"));
    auto *monitoringBox = new QWidget(monitoring);
    auto *monitoringLayout = new QVBoxLayout(monitoringBox);
    monitoringLayout->setContentsMargins(0, 0, 0, 0);
    monitoringLayout->setSpacing(6);
    // The title is empty here because it contains the number; the callback of the slider's binding
    // sets it further down.
    m_maxWaitingLabel = new SettingsLabel({}, QStringLiteral("document-open-recent-symbolic"), QColor(0x30, 0xb0, 0xc7),
                                          monitoringBox);
    m_maxWaitingLabel->setObjectName(QStringLiteral("maxWaitingLabel"));
    m_maxWaiting = new StepSlider(5, 30, 5, monitoringBox);
    m_maxWaiting->setObjectName(QStringLiteral("maxWaitingSlider"));
    m_maxWaiting->setAccessibleName(tr("Monitoring timeout"));
    monitoringLayout->addWidget(m_maxWaitingLabel);
    auto *indented = new QHBoxLayout;
    // The left margin of 28 puts the slider's start to the right of the label's icon, which is 20
    // wide.
    indented->setContentsMargins(28, 0, 0, 0);
    indented->addWidget(m_maxWaiting);
    monitoringLayout->addLayout(indented);
    monitoring->addWidget(monitoringBox);
    // The single arg() call fills both places marked %1 with the app name.
    QString monitoringNote = tr("%1 monitors items during startup to be able to hide them. Apps, documents, folders "
                                "and web links with a longer delay still start, but apps can't be hidden then because "
                                "monitoring has ended. Volumes, scripts and Unix executables are started by %1 itself, "
                                "so their delay can't be longer than this timeout.")
                                 .arg(AppInfo::appName());
    if (WindowHider::isWaylandSession())
        monitoringNote += QLatin1Char(' ') + WindowHider::waylandNotice();
    monitoring->setFooter(monitoringNote);
    addSection(monitoring);

    // Unix executables.
    auto *unixSection = new SettingsSection({}, this);
    unixSection->setObjectName(QStringLiteral("unixExecutableSection"));
    auto *header = new QWidget;
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    auto *headerText = new QLabel(tr("Unix Executable"), header);
    QFont bold = headerText->font();
    bold.setBold(true);
    headerText->setFont(bold);
    headerLayout->addWidget(headerText);
    // The stretch takes the spare width, so the title stays at the leading edge and the info
    // button at the trailing one.
    headerLayout->addStretch(1);
    m_info = new InfoPopoverButton(
        InfoPopoverButton::Edge::Bottom,
        [this] {
            // Links in the text go to the workspace rather than being opened
            // by the label.
            auto *text = new QLabel;
            text->setObjectName(QStringLiteral("infoPopoverText"));
            text->setTextFormat(Qt::RichText);
            text->setWordWrap(true);
            text->setFixedWidth(400);
            // The text is put together from the defaults each time this callback runs, so the link
            // in it reflects the settings of that moment.
            text->setText(unixExecutableExplanation(*m_defaults));
            // QLabel emits linkActivated only while it doesn't open links itself, so the
            // connection below depends on this being false.
            text->setOpenExternalLinks(false);
            text->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
            connect(text, &QLabel::linkActivated, this, [this](const QString &link) {
                if (m_workspace)
                    m_workspace->openUrl(QUrl(link));
            });
            return text;
        },
        header);
    m_info->setObjectName(QStringLiteral("unixExecutableInfo"));
    headerLayout->addWidget(m_info);
    unixSection->setHeaderWidget(header);
    const QString shellTitle = tr("Open Text editor with executable output");
    m_shellOutput = new QCheckBox(unixSection);
    m_shellOutput->setObjectName(QStringLiteral("shellOutputToggle"));
    m_shellOutput->setAccessibleName(shellTitle);
    unixSection->addRow(new SettingsLabel(shellTitle, QStringLiteral("text-x-generic-symbolic"), QColor(0x8e, 0x8e, 0x93)),
                 m_shellOutput);
    auto *timeOutBox = new QWidget(unixSection);
    auto *timeOutLayout = new QVBoxLayout(timeOutBox);
    timeOutLayout->setContentsMargins(0, 0, 0, 0);
    timeOutLayout->setSpacing(6);
    m_timeOutLabel = new SettingsLabel({}, QStringLiteral("content-loading-symbolic"), QColor(0xff, 0x95, 0x00),
                                       timeOutBox);
    m_timeOutLabel->setObjectName(QStringLiteral("timeOutLabel"));
    m_timeOut = new StepSlider(5, 120, 5, timeOutBox);
    m_timeOut->setObjectName(QStringLiteral("timeOutSlider"));
    m_timeOut->setAccessibleName(tr("Timeout for unresponsive executables"));
    timeOutLayout->addWidget(m_timeOutLabel);
    auto *timeOutIndented = new QHBoxLayout;
    timeOutIndented->setContentsMargins(28, 0, 0, 0);
    timeOutIndented->addWidget(m_timeOut);
    timeOutLayout->addLayout(timeOutIndented);
    unixSection->addWidget(timeOutBox);
    addSection(unixSection);
    addStretch();

    // Every control starts at the value the program uses while its key is unset.
    SettingsBinding::bindSlider(m_speed, m_defaults, Settings::loginSpeed,
                                [this](double value) {
                                    // This slider has no number beside it, so the tooltip and the
                                    // accessible description are where the value can be read.
                                    const QString text = tr("%1 items per second").arg(value);
                                    m_speed->setToolTip(text);
                                    m_speed->setAccessibleDescription(text);
                                });
    SettingsBinding::bindSlider(m_delay, m_defaults, Settings::initialDelay, [this](double value) {
                                    m_delayText->setText(tr("%1 secs").arg(wholeSeconds(value)));
                                });
    SettingsBinding::bindSlider(m_maxWaiting, m_defaults, Settings::maxWaitingTime, [this](double value) {
                                    // The asterisks are SettingsLabel's own mark for bold, so
                                    // translations have to keep them around %1.
                                    m_maxWaitingLabel->setTitle(
                                        tr("Handle delays for at most **%1** secs").arg(wholeSeconds(value)));
                                });
    SettingsBinding::bindToggle(m_shellOutput, m_defaults, Settings::showShellOutputInEditor);
    SettingsBinding::bindSlider(m_timeOut, m_defaults, Settings::timeOutForScript, [this](double value) {
                                    m_timeOutLabel->setTitle(
                                        tr("Timeout for unresponsive executables: **%1** secs").arg(wholeSeconds(value)));
                                });

    // The signal reports later changes only, so the first state is set by hand. The delay row must
    // already be in the section's layout, as its separator is looked up there.
    setCountDependentParts();
    if (m_store)
        connect(m_store, &LoginsStore::loginSetsChanged, this, &StartupSettingsView::setCountDependentParts);
}

// The 50 extra pixels go with the delay row and the longer footer. The threshold of two sets is
// repeated in setCountDependentParts(), and the two must change together.
int StartupSettingsView::paneHeight() const
{
    return m_store && m_store->loginSets().size() >= 2 ? 529 : 479;
}

// Applies the number of login sets to the speed section. It runs once during construction and
// again at each loginSetsChanged, so it sets both states in full and can be repeated without harm.
void StartupSettingsView::setCountDependentParts()
{
    const bool several = m_store && m_store->loginSets().size() >= 2;
    m_delayRow->setVisible(several);
    // The separator above the row goes with it.
    const int at = m_speedSection->rows()->indexOf(m_delayRow);
    // indexOf() gives -1 for a row that isn't in the layout and 0 for the first one; neither has
    // an item above it. That item may also be a spacer or a nested layout, for which widget() is
    // null.
    if (at > 0)
        if (QWidget *line = m_speedSection->rows()->itemAt(at - 1)->widget())
            line->setVisible(several);
    m_speedSection->setHeader(several ? tr("Login Speed and Delay") : tr("Login Speed"));
    m_speedSection->setFooter(several ? tr("Login speed sets the pause before the next item starts. Login delay is "
                                           "the time you get at login to choose another Login Set; you see it "
                                           "because you have more than one.")
                                      : tr("Login speed sets the pause before the next item starts."));
    // The height hint may have changed along with the row. The signal is emitted on every call,
    // even when going from two sets to three leaves the height as it was, so listeners should read
    // paneHeight() again and not toggle.
    updateGeometry();
    Q_EMIT heightChanged();
}

// Reads the key and not the slider, which shows only the nearest step. The buttons therefore count
// from the exact stored value.
double StartupSettingsView::storedSpeed() const
{
    return Settings::value(*m_defaults, Settings::loginSpeed);
}

// The buttons go to the next step of the slider in their direction and never
// past its ends, so what they store is always what the slider shows; a value
// stored off the steps (or out of range) is brought onto them.
void StartupSettingsView::slowDown()
{
    const double stored = storedSpeed();
    const double speed = stored;
    if (speed <= speedMinimum)
        return;
    ++m_tortoiseBounce;
    bounce(m_tortoise);
    // Counts the steps above the minimum, rounds up and takes one off, which gives the nearest
    // step strictly below. With a minimum of 1 and a step of 0.5, 2.2 lies 2.4 steps up and goes
    // to 2.0, while 2.0 itself goes to 1.5. The clamp brings a value from far above the range to
    // the maximum.
    const double below = speedMinimum + (std::ceil((speed - speedMinimum) / speedStep) - 1) * speedStep;
    // Only the key is written; the slider moves because its binding follows changes of the key.
    Settings::setValue(*m_defaults, Settings::loginSpeed, std::clamp(below, speedMinimum, speedMaximum));
}

void StartupSettingsView::speedUp()
{
    const double stored = storedSpeed();
    const double speed = stored;
    if (speed >= speedMaximum)
        return;
    ++m_hareBounce;
    bounce(m_hare);
    // The mirror of slowDown(): rounding down and adding one gives the nearest step strictly
    // above. With the same example numbers, 2.2 and 2.0 both go to 2.5. The clamp also stops a
    // last step that would pass the maximum when the range isn't a whole number of steps.
    const double above = speedMinimum + (std::floor((speed - speedMinimum) / speedStep) + 1) * speedStep;
    Settings::setValue(*m_defaults, Settings::loginSpeed, std::clamp(above, speedMinimum, speedMaximum));
}

QString StartupSettingsView::unixExecutableExplanation(const UserDefaults &defaults)
{
    // The result is shown as rich text, so the name is escaped to keep characters such as an
    // ampersand or an angle bracket from being read as markup.
    const QString name = AppInfo::appName().toHtmlEscaped();
    // Both values go into one arg() call, which replaces the places in a single pass. With chained
    // calls, percent signs in the name or the encoded address could be taken for further places.
    // Escaping the address keeps a quote or an ampersand in it from breaking the href attribute.
    return tr("When a Unix executable runs inside %1 it will always be terminated after the specified timeout, even "
              "when the process still runs.<br>When you right-click a <a href=\"%2\">Unix executable</a> in the "
              "editor list, you can choose to open it in a terminal instead, so the process always terminates.")
        .arg(name, Constants::faqShellURL(defaults).toString(QUrl::FullyEncoded).toHtmlEscaped());
}
