#pragma once

#include <QList>
#include <QSet>
#include <QWidget>

class QToolButton;

// Any subset of the seven days of the week, 0 for Sunday up to 6 for
// Saturday: "All" and "None" and one round toggle per day.
class WeekdaySelector : public QWidget
{
    Q_OBJECT
public:
    explicit WeekdaySelector(QWidget *parent = nullptr);

    QSet<int> selectedDays() const { return m_days; }
    // Numbers outside 0...6 are no weekdays and are left out.
    void setSelectedDays(const QSet<int> &days);

    static const QStringList &letters();
    static const QStringList &fullNames();

    QToolButton *dayButton(int day) const { return m_dayButtons.value(day); }

Q_SIGNALS:
    void selectedDaysChanged(const QSet<int> &days);

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void toggleDay(int day);

    QSet<int> m_days;
    QToolButton *m_all;
    QToolButton *m_none;
    QList<QToolButton *> m_dayButtons;
};
