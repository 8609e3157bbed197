/*
 * Shows one small, centred line of text with the boot time and the last login. The constructor
 * leaves the label empty; showEvent() calls refresh(), which reads both values and has lineText()
 * put them together, so the text stays as it is until the next show.
 */
#include "LoginTimeView.h"

#include <core/Settings.h>

#include <core/system/SystemInfo.h>
#include <platform/UserDefaults.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>

namespace {
}

// `defaults` is not owned and has to outlive the view: each show reads it.
LoginTimeView::LoginTimeView(UserDefaults *defaults, QWidget *parent)
    : QWidget(parent)
    , m_defaults(defaults)
    , m_label(new QLabel(this))
{
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignCenter);
    // Long dates do not fit one line of the narrowest Editor: the line wraps.
    m_label->setWordWrap(true);
    m_label->setForegroundRole(QPalette::PlaceholderText);
    QFont small = m_label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_label->setFont(small);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_label);
}

QString LoginTimeView::text() const
{
    return m_label->text();
}

QString LoginTimeView::formatDate(const QDateTime &date)
{
    const QLocale locale;
    // A date stored in UTC is turned to local time first: 23:30 UTC reads as 00:30 of the next day
    // at UTC+1.
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), QLocale::LongFormat) + QLatin1Char(' ')
        + locale.toString(local.time(), QLocale::ShortFormat);
}

QString LoginTimeView::lineText(const QDateTime &bootTime, const QVariant &storedLoginDate)
{
    // Only a stored date counts; any other value is ignored like a missing one.
    QString tail = QStringLiteral(" ");
    // The type is checked first because QVariant would also convert a string such as 2024-05-01 to
    // a date.
    if (storedLoginDate.typeId() == QMetaType::QDateTime && storedLoginDate.toDateTime().isValid())
        tail = QStringLiteral(", last login on ") + formatDate(storedLoginDate.toDateTime());
    const QString boot = bootTime.isValid() ? formatDate(bootTime) : QString();
    return QStringLiteral("Computer started on ") + boot + tail;
}

void LoginTimeView::showEvent(QShowEvent *event)
{
    refresh();
    QWidget::showEvent(event);
}

void LoginTimeView::refresh()
{
    const SystemInfo system;
    m_label->setText(lineText(system.info.bootTime, Settings::value(*m_defaults, Settings::loginDate)));
}
