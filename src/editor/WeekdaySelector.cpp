/*
 * Lets the user pick a set of weekdays with seven round buttons and two shortcuts for all and
 * none. m_days is the single source of truth: a click changes it, refresh() copies it to the
 * buttons, and only then is selectedDaysChanged() emitted, so receivers find the widget up to
 * date. Setting the days from code takes the same path without the signal. Day numbers double as
 * positions in the button and name lists.
 */
#include "WeekdaySelector.h"

#include <widgets/FocusRing.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A 28-point circle with one letter: the accent colour when chosen.
class DayButton : public QToolButton
{
public:
    using QToolButton::QToolButton;

    QSize sizeHint() const override { return {28, 28}; }

protected:
    // Draws the whole button itself; the base class is not called, so no style frame appears
    // behind the circle.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool on = isChecked();
        QColor fill = on ? palette().color(QPalette::Highlight) : palette().color(QPalette::Mid);
        if (!on)
            fill.setAlphaF(0.35);
        // Multiplies the opacity instead of setting it, so an unchosen day stays fainter than a
        // chosen one when disabled: 0.35 becomes 0.175.
        if (!isEnabled())
            fill.setAlphaF(fill.alphaF() * 0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        // Inside a margin for the focus ring: drawn on the window, apart
        // from the circle, it stands out whatever the circle's colour.
        const QRectF circle = QRectF(rect()).adjusted(3.5, 3.5, -3.5, -3.5);
        p.drawEllipse(circle);
        if (hasFocus()) {
            p.setPen(QPen(FocusRing::colour(palette()), 2));
            p.setBrush(Qt::NoBrush);
            // The 2-wide pen is centred 1 inside the edge, so the ring covers 0 to 2. The circle
            // starts at 3.5, which leaves a gap of 1.5.
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        QColor ink = on ? QColor(Qt::white) : palette().color(QPalette::ButtonText);
        if (!isEnabled())
            ink.setAlphaF(0.5);
        // The pen is still off, or the ring's, at this point; without a pen no letter would be
        // drawn.
        p.setPen(ink);
        QFont f = font();
        f.setWeight(QFont::Medium);
        p.setFont(f);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

WeekdaySelector::WeekdaySelector(QWidget *parent)
    : QWidget(parent)
    , m_all(new QToolButton(this))
    , m_none(new QToolButton(this))
{
    setObjectName(QStringLiteral("weekdaySelector"));
    setAccessibleName(tr("Weekdays"));

    m_all->setText(tr("All"));
    m_all->setObjectName(QStringLiteral("allDaysButton"));
    m_all->setAutoRaise(true);
    m_all->setAccessibleName(tr("Select all days"));
    m_none->setText(tr("None"));
    m_none->setObjectName(QStringLiteral("noDaysButton"));
    m_none->setAutoRaise(true);
    m_none->setAccessibleName(tr("Select no day"));
    connect(m_all, &QToolButton::clicked, this, [this] {
        m_days = {0, 1, 2, 3, 4, 5, 6};
        refresh();
        Q_EMIT selectedDaysChanged(m_days);
    });
    connect(m_none, &QToolButton::clicked, this, [this] {
        m_days.clear();
        refresh();
        Q_EMIT selectedDaysChanged(m_days);
    });

    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    top->addStretch();
    top->addWidget(m_all);
    top->addWidget(m_none);
    top->addStretch();

    auto *days = new QHBoxLayout;
    days->setSpacing(2);
    days->addStretch();
    // Buttons are appended in day order because refresh() and dayButton() use the day as the index
    // into m_dayButtons.
    for (int day = 0; day < 7; ++day) {
        auto *button = new DayButton(this);
        button->setCheckable(true);
        button->setText(letters().at(day));
        // Letters repeat, S and T twice each, so the full name is what tells such days apart.
        button->setToolTip(fullNames().at(day));
        button->setAccessibleName(fullNames().at(day));
        button->setObjectName(QStringLiteral("day%1").arg(day));
        button->setFocusPolicy(Qt::StrongFocus);
        button->setFixedSize(28, 28);
        // Uses clicked, which setChecked() does not emit, so refresh() cannot lead back into
        // toggleDay().
        connect(button, &QToolButton::clicked, this, [this, day] { toggleDay(day); });
        days->addWidget(button);
        m_dayButtons.append(button);
    }
    days->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addLayout(top);
    layout->addLayout(days);
    // Brings the shortcuts in line with the empty starting set: All is enabled, None is not.
    refresh();
}

const QStringList &WeekdaySelector::letters()
{
    static const QStringList list{QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("T"), QStringLiteral("W"),
                                  QStringLiteral("T"), QStringLiteral("F"), QStringLiteral("S")};
    return list;
}

const QStringList &WeekdaySelector::fullNames()
{
    static const QStringList list{QStringLiteral("Sunday"),   QStringLiteral("Monday"), QStringLiteral("Tuesday"),
                                  QStringLiteral("Wednesday"), QStringLiteral("Thursday"), QStringLiteral("Friday"),
                                  QStringLiteral("Saturday")};
    return list;
}

// Replaces the selection without emitting selectedDaysChanged(). Given -1, 3 and 7, only 3 is
// kept.
void WeekdaySelector::setSelectedDays(const QSet<int> &days)
{
    m_days.clear();
    for (int day : days) {
        if (day >= 0 && day <= 6)
            m_days.insert(day);
    }
    refresh();
}

void WeekdaySelector::toggleDay(int day)
{
    if (m_days.contains(day))
        m_days.remove(day);
    else
        m_days.insert(day);
    refresh();
    Q_EMIT selectedDaysChanged(m_days);
}

void WeekdaySelector::refresh()
{
    // Comparing the size with 7 is enough because m_days only ever holds numbers from 0 to 6.
    m_all->setEnabled(m_days.size() != 7);
    m_none->setEnabled(!m_days.isEmpty());
    for (int day = 0; day < m_dayButtons.size(); ++day)
        m_dayButtons.at(day)->setChecked(m_days.contains(day));
}

void WeekdaySelector::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // refresh() changes only the child buttons, so it does not cause another EnabledChange for
    // this widget.
    if (event->type() == QEvent::EnabledChange)
        refresh();
}
