/*
 * Draws two small badges and puts each into a link row of one section, with a footer below. The
 * drawing functions are static and depend only on the pixel ratio, so they can be used without a
 * pane. The address behind a row is looked up when the row is activated, not when the pane is
 * built, so a change in the defaults takes effect at the next click.
 */
#include "DonationView.h"

#include "SettingsWidgets.h"

#include <core/AppInfo.h>
#include <core/Constants.h>
#include <platform/Workspace.h>

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {

QPixmap canvas(qreal ratio)
{
    // Device pixels here, logical ones for the painter: a ratio of 1.5 gives 30 x 30 pixels, on
    // which both artworks still draw in 20 x 20 coordinates.
    QPixmap pixmap(QSize(20, 20) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QLabel *imageLabel(const QPixmap &pixmap)
{
    auto *label = new QLabel;
    label->setFixedSize(20, 20);
    label->setPixmap(pixmap);
    return label;
}

} // namespace

QPixmap DonationView::coffeeImage(qreal ratio)
{
    QPixmap pixmap = canvas(ratio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath square;
    square.addRoundedRect(QRectF(0, 0, 20, 20), 5, 5);
    painter.fillPath(square, QColor(0xff, 0xdd, 0x00));
    painter.setPen(QPen(QColor(0x3b, 0x25, 0x14), 1.4));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(4.5, 7, 8.5, 8), 1.5, 1.5); // the cup
    painter.setBrush(Qt::NoBrush);
    // Angles count in sixteenths of a degree, anticlockwise from three o'clock. Starting at -90
    // and sweeping 180 draws the right half of the ellipse, from its bottom to its top, so the
    // handle opens towards the cup.
    painter.drawArc(QRectF(11.5, 8.5, 4, 4.5), -90 * 16, 180 * 16); // its handle
    painter.drawLine(QPointF(7, 3.5), QPointF(7, 5.5));              // steam
    painter.drawLine(QPointF(10, 3.5), QPointF(10, 5.5));
    return pixmap;
}

QPixmap DonationView::payPalImage(qreal ratio)
{
    QPixmap pixmap = canvas(ratio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath square;
    square.addRoundedRect(QRectF(0, 0, 20, 20), 5, 5);
    painter.fillPath(square, QColor(0x00, 0x30, 0x87));
    QFont font;
    font.setBold(true);
    font.setItalic(true);
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(QColor(0x00, 0x9c, 0xde));
    // The light blue letter goes first, 1.5 to the right and 0.5 down; the white one painted over
    // it leaves just an edge showing, like a shadow.
    painter.drawText(QRectF(1.5, 0.5, 20, 20), Qt::AlignCenter, QStringLiteral("P"));
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, 20, 20), Qt::AlignCenter, QStringLiteral("P"));
    return pixmap;
}

DonationView::DonationView(Workspace *workspace, const UserDefaults *defaults, QWidget *parent)
    : SettingsPane(parent)
{
    setObjectName(QStringLiteral("donationPane"));
    setAccessibleName(tr("Donation"));
    auto *section = new SettingsSection(tr("Donation"), this);
    section->setObjectName(QStringLiteral("donationSection"));
    // The handler holds copies of the two pointers, so both objects must outlive the row. A null
    // workspace makes the click do nothing, and the defaults are not touched then.
    m_coffee = new SettingsLinkRow(QStringLiteral("Buy Me a Coffee"), imageLabel(coffeeImage(devicePixelRatioF())),
                                   [workspace, defaults] {
                                       if (workspace)
                                           workspace->openUrl(Constants::donationPageURL(*defaults));
                                   },
                                   section);
    m_coffee->setObjectName(QStringLiteral("coffeeRow"));
    section->addWidget(m_coffee);
    m_payPal = new SettingsLinkRow(QStringLiteral("Donate via PayPal"), imageLabel(payPalImage(devicePixelRatioF())),
                                   [workspace, defaults] {
                                       if (workspace)
                                           workspace->openUrl(Constants::donationButtonURL(*defaults));
                                   },
                                   section);
    m_payPal->setObjectName(QStringLiteral("payPalRow"));
    section->addWidget(m_payPal);
    m_footer = tr("%1 offers all functionality for free. If you'd like to support its development, you can buy me a "
                  "coffee or make a small donation. No pressure, just gratitude!")
                   .arg(AppInfo::appName());
    // The same string stays in m_footer, which footerText() hands out.
    section->setFooter(m_footer);
    addSection(section);
    addStretch();
}
