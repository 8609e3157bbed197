/*
 * Supplies the parts settings panes are built from: icons, labels, link rows, a stepped slider,
 * framed sections, and functions that bind controls to stored settings. A binding works in two
 * directions: a stored value is shown with the control's change signal held back, and a user's
 * change is written to the store. Without that separation, showing a value would write it back. A
 * section recolours the controls inside its panel whenever a row is added or its palette changes,
 * so rows belong in through addRow() or addWidget().
 */
#include "SettingsWidgets.h"

#include <platform/UserDefaults.h>
#include <widgets/FocusRing.h>
#include <widgets/ReadableColor.h>

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScreen>
#include <QSlider>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

// ---------------------------------------------------------------------------
// SettingsIcon

SettingsIcon::SettingsIcon(const QString &symbol, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_color(color)
{
    setFixedSize(20, 20);
    // Lets clicks pass through to the widget beneath, such as a row that acts on them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Works in a 20 by 20 logical square, so ratio 2 gives 40 by 40 pixels. An icon the theme lacks
// leaves the plain coloured square.
QPixmap SettingsIcon::pixmap(const QString &symbol, const QColor &color, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(20, 20) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, 20);
    gradient.setColorAt(0, color.lighter(115));
    gradient.setColorAt(1, color);
    QPainterPath square;
    square.addRoundedRect(QRectF(0, 0, 20, 20), 5, 5);
    painter.fillPath(square, gradient);

    const QIcon icon = QIcon::fromTheme(symbol);
    if (!icon.isNull()) {
        // Symbolic icons are drawn in white, whatever colour the theme gives them.
        QPixmap glyph = icon.pixmap(QSize(13, 13), devicePixelRatio);
        QPainter tint(&glyph);
        // SourceIn keeps the glyph's transparency and replaces its colour, so the white fill takes
        // the glyph's shape.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(glyph.rect(), Qt::white);
        // Painting on the glyph has to end before it serves as the source of another painter.
        tint.end();
        // Centres the 13-point glyph: (20 - 13) / 2 = 3.5.
        painter.drawPixmap(QPointF(3.5, 3.5), glyph);
    }
    return pixmap;
}

void SettingsIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, pixmap(m_symbol, m_color, devicePixelRatioF()));
}

// ---------------------------------------------------------------------------
// SettingsLabel

QString SettingsLabel::boldMarkup(const QString &text)
{
    // The lazy group ends at the nearest closing pair, so "**A** and **B**" yields two bold parts,
    // not one long one. An unpaired "**" matches nothing and stays in the text as typed.
    static const QRegularExpression bold(QStringLiteral("\\*\\*(.+?)\\*\\*"));
    QString html;
    qsizetype at = 0;
    for (auto it = bold.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // The pieces are escaped one by one, so the bold tags added here are the sole markup in
        // the result and characters such as "<" in the text show literally.
        html += text.mid(at, match.capturedStart() - at).toHtmlEscaped();
        html += QStringLiteral("<b>") + match.captured(1).toHtmlEscaped() + QStringLiteral("</b>");
        at = match.capturedEnd();
    }
    // The rest after the last match, or the whole text when there was none.
    html += text.mid(at).toHtmlEscaped();
    return html;
}

SettingsLabel::SettingsLabel(const QString &title, const QString &symbol, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_text(new QLabel(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new SettingsIcon(symbol, color, this));
    m_text->setTextFormat(Qt::RichText);
    m_text->setTextInteractionFlags(Qt::NoTextInteraction);
    layout->addWidget(m_text, 1);
    setTitle(title);
}

void SettingsLabel::setTitle(const QString &title)
{
    m_title = title;
    m_text->setText(boldMarkup(title));
    // A copy, since remove() changes the string in place and m_title has to keep its markers.
    // Screen readers get the title without asterisks.
    QString plain = title;
    setAccessibleName(plain.remove(QStringLiteral("**")));
}

// ---------------------------------------------------------------------------
// SettingsLinkRow

SettingsLinkRow::SettingsLinkRow(const QString &title, QWidget *icon, std::function<void()> action, QWidget *parent)
    : QFrame(parent)
    , m_title(title)
    , m_action(std::move(action))
{
    setCursor(Qt::PointingHandCursor);
    // Reachable by Tab as well as by click, so keyPressEvent() can activate the row.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(8);
    // The icon is optional. Given one, the row becomes its parent and owner, and clicks on it pass
    // through to the row.
    if (icon) {
        icon->setParent(this);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(icon);
    }
    auto *text = new QLabel(title, this);
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    layout->addStretch(1);
    auto *arrow = new QLabel(QStringLiteral("\u2197"), this);
    arrow->setObjectName(QStringLiteral("linkArrow"));
    QPalette palette = arrow->palette();
    // Borrows the disabled text colour to make the arrow fainter; the label itself stays enabled.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Disabled, QPalette::WindowText));
    arrow->setPalette(palette);
    layout->addWidget(arrow);
}

void SettingsLinkRow::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    // The row takes the keyboard focus: show where it is.
    if (!hasFocus())
        return;
    // A ring of the accent colour in a shade that stands out on the row's
    // background; the style's own mark is faint on it.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ring = ReadableColor::on(palette().color(QPalette::Highlight), palette().color(backgroundRole()), 3.0);
    painter.setPen(QPen(ring, 2));
    painter.setBrush(Qt::NoBrush);
    // A pen 2 wide is centred on its path, so an inset of 1 keeps the whole stroke inside the row.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
}

// The ring is drawn from hasFocus(), so gaining and losing the focus each need a repaint.
void SettingsLinkRow::focusInEvent(QFocusEvent *event)
{
    QFrame::focusInEvent(event);
    update();
}

void SettingsLinkRow::focusOutEvent(QFocusEvent *event)
{
    QFrame::focusOutEvent(event);
    update();
}

void SettingsLinkRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Acts on release and only inside the row, so dragging off before letting go cancels the
    // click. The callback runs before activated() is emitted.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        if (m_action)
            m_action();
        Q_EMIT activated();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void SettingsLinkRow::keyPressEvent(QKeyEvent *event)
{
    // The same order as for a click. Other keys go to the base class, which lets them travel on to
    // the parent.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (m_action)
            m_action();
        Q_EMIT activated();
        return;
    }
    QFrame::keyPressEvent(event);
}

// ---------------------------------------------------------------------------
// StepSlider

StepSlider::StepSlider(double minimum, double maximum, double step, QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_step(step)
{
    // QSlider holds integers, so its value is a step index: 0.5 to 3 in steps of 0.25 becomes 0 to
    // 10. Rounding matters because a quotient that lands just under a whole number would otherwise
    // lose the last step. The step must not be zero.
    setRange(0, int(std::lround((maximum - minimum) / step)));
    setSingleStep(1);
    setPageStep(1);
    setTickPosition(QSlider::NoTicks);
    connect(this, &QSlider::valueChanged, this, [this] {
        // valueChanged also fires when showValue() moves the slider; valueChosen is kept for
        // changes made outside it.
        if (!m_loading)
            Q_EMIT valueChosen(stepValue());
    });
}

double StepSlider::stepValue() const
{
    // Turns the index back into a value: with minimum 0.5 and step 0.25, index 3 is 1.25.
    return m_minimum + value() * m_step;
}

double StepSlider::snapped(double value) const
{
    // NaN compares false with everything, so the clamp would let it through to the integer
    // conversion.
    if (std::isnan(value))
        return m_minimum;
    const double clamped = std::clamp(value, m_minimum, m_maximum);
    return m_minimum + std::round((clamped - m_minimum) / m_step) * m_step;
}

// Moves the slider without emitting valueChosen. A stored 1.3 may thus be shown at 1.25 without
// the store being overwritten by the rounded value.
void StepSlider::showValue(double value)
{
    m_loading = true;
    setValue(int(std::lround((snapped(value) - m_minimum) / m_step)));
    m_loading = false;
}

// ---------------------------------------------------------------------------
// SettingsSection

SettingsSection::SettingsSection(const QString &header, QWidget *parent)
    : QWidget(parent)
    , m_header(new QLabel(this))
    , m_box(new QFrame(this))
    , m_rows(new QVBoxLayout(m_box))
    , m_footer(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    QFont bold = m_header->font();
    bold.setBold(true);
    m_header->setFont(bold);
    m_header->setTextFormat(Qt::PlainText);
    layout->addWidget(m_header);
    m_box->setObjectName(QStringLiteral("settingsSectionBox"));
    m_box->setFrameShape(QFrame::StyledPanel);
    m_box->setAutoFillBackground(true);
    // The panel is filled with the Base colour, the one paintPanel() measures edges and text
    // against.
    m_box->setBackgroundRole(QPalette::Base);
    paintPanel();
    m_rows->setContentsMargins(10, 6, 10, 6);
    m_rows->setSpacing(6);
    layout->addWidget(m_box);
    m_footer->setTextFormat(Qt::PlainText);
    m_footer->setWordWrap(true);
    SettingsBinding::applyFooterStyle(m_footer);
    layout->addWidget(m_footer);
    setHeader(header);
    // An empty footer is hidden, so it takes no room in the layout.
    setFooter({});
}

void SettingsSection::paintPanel()
{
    // Fusion draws the edges of check boxes (and buttons, fields) from the
    // window colour: on the panel's colour a dark theme's edges vanish, and
    // an unchecked box with them.
    QPalette panel = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        QPalette groupPalette = panel;
        groupPalette.setCurrentColorGroup(group);
        panel.setColor(group, QPalette::Window,
                       ReadableColor::windowForEdgesOn(groupPalette, panel.color(group, QPalette::Base)));
    }
    // A theme that leaves disabled text as bright as enabled text makes a
    // switched-off row look usable: its text goes halfway to the panel.
    const QColor text = panel.color(QPalette::Active, QPalette::WindowText);
    const bool dim = ReadableColor::contrast(panel.color(QPalette::Disabled, QPalette::WindowText), text) < 1.5;
    const QColor base = panel.color(QPalette::Active, QPalette::Base);
    const QColor dimmed = ReadableColor::mixed(text, base, 0.5);
    if (dim) {
        panel.setColor(QPalette::Disabled, QPalette::WindowText, dimmed);
        panel.setColor(QPalette::Disabled, QPalette::Text, dimmed);
    }
    m_box->setPalette(panel);
    // Set on the controls themselves too: under a style sheet (a theme tool
    // may set one for the whole application) a widget keeps the palette it
    // had when the sheet's style took it over, not its parent's later one.
    for (QCheckBox *box : m_box->findChildren<QCheckBox *>()) {
        // The search covers nested children too, so a check box inside a row's container is found.
        // This loop meets the same boxes again with every row added.
        box->setPalette(panel);
        FocusRing::install(box);
    }
    for (QSlider *slider : m_box->findChildren<QSlider *>())
        FocusRing::install(slider);
    if (dim) {
        for (QLabel *label : m_box->findChildren<QLabel *>()) {
            // Starts from the label's own palette and replaces just the disabled colours, so a
            // fainter text set by applySecondaryStyle() survives while the label is enabled.
            QPalette own = label->palette();
            own.setColor(QPalette::Disabled, QPalette::WindowText, dimmed);
            own.setColor(QPalette::Disabled, QPalette::Text, dimmed);
            label->setPalette(own);
        }
    }
}

void SettingsSection::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // paintPanel() sets palettes on the panel and its children, not on the section, so it does not
    // trigger this branch again.
    if (event->type() == QEvent::PaletteChange)
        paintPanel();
}

void SettingsSection::setHeader(const QString &text)
{
    m_header->setText(text);
    // A header widget takes precedence: text set after it is stored but stays hidden.
    m_header->setVisible(!text.isEmpty() && !m_headerWidget);
}

void SettingsSection::setHeaderWidget(QWidget *widget)
{
    // Remembered so that a later setHeader() does not bring the text label back beside it. The
    // widget must not be null.
    m_headerWidget = widget;
    widget->setParent(this);
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, widget);
    m_header->hide();
}

void SettingsSection::setFooter(const QString &text)
{
    m_footer->setText(text);
    m_footer->setVisible(!text.isEmpty());
}

void SettingsSection::addSeparatorIfNeeded()
{
    // Lines stand between rows, not before the first: three rows give two lines.
    if (m_rows->count() == 0)
        return;
    auto *line = new QFrame(m_box);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    m_rows->addWidget(line);
}

// Puts the label on the left, stretched, and the control at the right edge. Without a control the
// label has the whole row.
void SettingsSection::addRow(QWidget *label, QWidget *control)
{
    addSeparatorIfNeeded();
    auto *row = new QWidget(m_box);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label, 1);
    if (control)
        layout->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
    m_rows->addWidget(row);
    // Comes after the row is in the panel, since paintPanel() looks for controls among the panel's
    // descendants.
    paintPanel();
}

void SettingsSection::addWidget(QWidget *widget)
{
    addSeparatorIfNeeded();
    // The layout makes the panel the widget's parent, which the paintPanel() call below relies on
    // to find its controls.
    m_rows->addWidget(widget);
    paintPanel();
}

// ---------------------------------------------------------------------------
// SettingsBinding

namespace SettingsBinding {

// The settings are constants of the catalogue: holding them by address is safe.
void bindToggle(QCheckBox *box, UserDefaults *defaults, const Settings::Flag &setting,
                std::function<void(bool)> afterUserChange)
{
    const Settings::Flag *flag = &setting;
    const auto show = [box, defaults, flag] {
        // Without the blocker, setChecked() would emit toggled, write the value just read back to
        // the store and run afterUserChange as if the user had clicked. Other listeners on the box
        // hear nothing of it either.
        const QSignalBlocker blocker(box);
        box->setChecked(Settings::value(*defaults, *flag));
    };
    show();
    // The box is the context object, so the connection ends with it. The setting is stored before
    // afterUserChange runs, which can therefore read the new value.
    QObject::connect(box, &QCheckBox::toggled, box, [defaults, flag, afterUserChange](bool on) {
        Settings::setValue(*defaults, *flag, on);
        if (afterUserChange)
            afterUserChange(on);
    });
    Settings::connectChanged(defaults, setting, box, show);
}

namespace {

// Serves both bindSlider() overloads, which differ just in how a setting converts to and from the
// slider's double.
template <typename Setting>
void bindSliderTo(StepSlider *slider, UserDefaults *defaults, const Setting &setting,
                  std::function<void(double)> afterShow)
{
    const Setting *bound = &setting;
    const auto show = [slider, defaults, bound, afterShow] {
        double value = 0;
        // Chosen at compile time: the branch for the other type is discarded, so count() is not
        // asked of a plain number.
        if constexpr (std::is_same_v<Setting, Settings::Duration>)
            value = Settings::value(*defaults, *bound).count();
        else
            value = Settings::value(*defaults, *bound);
        slider->showValue(value);
        // Gets the stored value, not the step the slider settled on: for a stored 1.3 it receives
        // 1.3 even if the slider stands at 1.25.
        if (afterShow)
            afterShow(value);
    };
    show();
    // Writes the user's choice and nothing more; afterShow runs from show, not from here.
    QObject::connect(slider, &StepSlider::valueChosen, slider, [defaults, bound](double value) {
        if constexpr (std::is_same_v<Setting, Settings::Duration>)
            Settings::setValue(*defaults, *bound, Settings::Seconds(value));
        else
            Settings::setValue(*defaults, *bound, value);
    });
    Settings::connectChanged(defaults, setting, slider, show);
}

} // namespace

void bindSlider(StepSlider *slider, UserDefaults *defaults, const Settings::Number &setting,
                std::function<void(double)> afterShow)
{
    bindSliderTo(slider, defaults, setting, std::move(afterShow));
}

// The slider's minimum, maximum and step are in seconds here, as its value is stored through
// Settings::Seconds.
void bindSlider(StepSlider *slider, UserDefaults *defaults, const Settings::Duration &setting,
                std::function<void(double)> afterShow)
{
    bindSliderTo(slider, defaults, setting, std::move(afterShow));
}

// Takes the label's current text colour at 60 percent opacity. The opacity is set rather than
// multiplied, so a second call changes nothing.
void applySecondaryStyle(QLabel *label)
{
    QPalette palette = label->palette();
    QColor secondary = palette.color(QPalette::WindowText);
    secondary.setAlphaF(0.6);
    palette.setColor(QPalette::WindowText, secondary);
    label->setPalette(palette);
}

// Meant to be applied once per label, as the size shrinks with each call: 13 points become 11.05,
// then about 9.4.
void applyFooterStyle(QLabel *label)
{
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    applySecondaryStyle(label);
}

} // namespace SettingsBinding
