/*
 * Paints and drives the small widgets of a login window and gives them their roles for screen
 * readers. The picker turns keys and wheel steps into moves of the current index and keeps
 * committed() for a real choice: Return, the combo box's own activated signal, or a selection made
 * in its closed list. The accessibility factory chooses an interface by class name, and the
 * progress interface reads its text back from the bar. The emoji helper cuts text into runs and
 * returns HTML that names a colour emoji font.
 */
#include "LoginWidgets.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QFontDatabase>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTimer>
#include <QWheelEvent>

namespace {

// The variation selector U+FE0F and the joiner U+200D count as emoji, so a joined sequence stays
// in one run and its glyphs can combine.
bool isEmoji(char32_t c)
{
    return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) || c == 0xFE0F || c == 0x200D;
}

QString colourEmojiFamily()
{
    // The font list is searched once, on the first call, so a font installed later is not found
    // until the next start. An empty name means that no family matched.
    static const QString family = [] {
        for (const QString &name : QFontDatabase::families()) {
            if (name.contains(QLatin1String("Color Emoji"), Qt::CaseInsensitive))
                return name;
        }
        return QString();
    }();
    return family;
}

// A progress indicator without a value interface: a value interface makes
// the desktop bridge offer Increase and Decrease, which mean nothing here.
class ProgressAccessible : public QAccessibleWidget
{
public:
    explicit ProgressAccessible(RunProgressBar *bar)
        : QAccessibleWidget(bar, QAccessible::ProgressBar)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        // The cast holds because loginAccessibleFactory() makes this interface only for the
        // RunProgressBar key.
        if (t == QAccessible::Value)
            return static_cast<RunProgressBar *>(widget())->valueText();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {}; }
};

QAccessibleInterface *loginAccessibleFactory(const QString &key, QObject *object)
{
    // A null result lets Qt go on to its other factories and its default interfaces.
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    // The window and group roles Qt gives no plain QWidget subclass.
    if (key == QLatin1String("LoginView"))
        return new QAccessibleWidget(widget, QAccessible::Window);
    if (key == QLatin1String("StatusCapsule") || key == QLatin1String("StartupIconView"))
        return new QAccessibleWidget(widget, QAccessible::Grouping);
    if (key == QLatin1String("RunProgressBar"))
        return new ProgressAccessible(static_cast<RunProgressBar *>(widget));
    return nullptr;
}

} // namespace

void installLoginAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(loginAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

SetPicker::SetPicker(QWidget *parent)
    : QComboBox(parent)
{
    // activated comes from a user's choice in the list, not from setCurrentIndex(), so browse()
    // commits nothing.
    connect(this, &QComboBox::activated, this, &SetPicker::committed);
}

void SetPicker::paintEvent(QPaintEvent *)
{
    // The style would cut a long name at the box's edge; it ends in "…".
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The label is drawn a pixel in from each side of the field.
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - 2);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void SetPicker::showEvent(QShowEvent *event)
{
    QComboBox::showEvent(event);
    // The list behind the picker is made on first use and costs the start
    // time: watch it once the window is on screen.
    if (!m_watching)
        QTimer::singleShot(0, this, &SetPicker::watchSelection);
}

void SetPicker::watchSelection()
{
    // Several show events can queue this call before the first one runs; the flag keeps the
    // connection single, or one choice would commit twice.
    if (m_watching)
        return;
    m_watching = true;
    // A screen reader chooses an entry by selecting it in the list while the
    // list is closed: that is a choice like a click.
    connect(view()->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &selected) {
                // In an open list the selection follows the highlight, which is not yet a choice.
                if (m_popupOpen || selected.indexes().isEmpty())
                    return;
                const int row = selected.indexes().constFirst().row();
                if (row < 0 || row >= count())
                    return;
                // The index moves first, so whoever hears committed() already finds the new set
                // current.
                setCurrentIndex(row);
                Q_EMIT committed(row);
            });
}

void SetPicker::showPopup()
{
    // Set before the base call, which selects the current entry as it opens the list;
    // watchSelection() would take that for a choice.
    m_popupOpen = true;
    QComboBox::showPopup();
}

void SetPicker::hidePopup()
{
    QComboBox::hidePopup();
    m_popupOpen = false;
}

// The sum is clamped: with 3 sets, a step of 1 from index 2 stays at 2. The early return is needed
// because an empty list would give std::clamp an upper bound of -1, below its lower one.
void SetPicker::browse(int step)
{
    if (count() == 0)
        return;
    setCurrentIndex(std::clamp(currentIndex() + step, 0, count() - 1));
}

void SetPicker::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() & (Qt::AltModifier | Qt::ControlModifier)) {
        QComboBox::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
        browse(-1);
        break;
    case Qt::Key_Down:
    case Qt::Key_Right:
        browse(1);
        break;
    case Qt::Key_PageUp:
    case Qt::Key_Home:
        // A step as long as the list reaches its end from any index, thanks to the clamp.
        browse(-count());
        break;
    case Qt::Key_PageDown:
    case Qt::Key_End:
        browse(count());
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (currentIndex() >= 0)
            Q_EMIT committed(currentIndex());
        break;
    case Qt::Key_Space:
    case Qt::Key_F4:
        showPopup();
        break;
    default:
        // Letters would jump to a set and commit it: browse to it instead.
        if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
            const int found = findText(event->text(), Qt::MatchStartsWith);
            if (found >= 0)
                setCurrentIndex(found);
            break;
        }
        QComboBox::keyPressEvent(event);
    }
}

void SetPicker::wheelEvent(QWheelEvent *event)
{
    // Each event moves one entry, however large its delta; a purely sideways one moves none.
    const int delta = event->angleDelta().y();
    if (delta != 0)
        browse(delta > 0 ? -1 : 1);
    // Accepted at the ends of the list too, so the wheel does not scroll a parent instead.
    event->accept();
}

StatusCapsule::StatusCapsule(QWidget *parent)
    : QWidget(parent)
{
}

void StatusCapsule::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlpha(28);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

RunProgressBar::RunProgressBar(QWidget *parent)
    : QProgressBar(parent)
{
    setTextVisible(false);
}

QString RunProgressBar::valueText() const
{
    // Equal bounds mark an indeterminate bar, and would divide by zero below.
    if (maximum() == minimum())
        return tr("busy");
    // Cut, not rounded: 666 in a range of 0 to 1000 gives 66%.
    const int percent = int(double(value() - minimum()) * 100.0 / double(maximum() - minimum()));
    return QStringLiteral("%1%").arg(percent);
}

QString colourEmojiHtml(const QString &plain)
{
    const QString family = colourEmojiFamily();
    if (family.isEmpty())
        return {};
    QString html;
    QString run;
    bool inEmoji = false;
    const auto flush = [&] {
        if (run.isEmpty())
            return;
        html += inEmoji ? QStringLiteral("<span style=\"font-family:'%1'\">%2</span>").arg(family.toHtmlEscaped(), run)
                        : run.toHtmlEscaped();
        run.clear();
    };
    for (const char32_t c : plain.toUcs4()) {
        // A change of kind closes the run so far: "Go 😙" gives the escaped "Go " and then a span
        // around the emoji.
        if (isEmoji(c) != inEmoji) {
            flush();
            inEmoji = !inEmoji;
        }
        run += QString::fromUcs4(&c, 1);
    }
    flush();
    return html;
}
