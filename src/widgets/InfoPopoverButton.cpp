/*
 * Implements an information button and the popup it opens. A click runs toggle(), which leads
 * through setPresented() to open() or to closing the popup. Each opening builds a new popup, fills
 * it from the content factory, sizes it, and only then places and shows it. The popup deletes
 * itself on close, and the button's guarded pointer turns null with it.
 */
#include "InfoPopoverButton.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

// Without a parent of its own the popup becomes a child of the anchor, and so cannot outlive it.
AnchoredPopup::AnchoredPopup(QWidget *anchor, QWidget *parent)
    : QFrame(parent ? parent : anchor, Qt::Popup)
    , m_anchor(anchor)
{
    setFrameShape(QFrame::StyledPanel);
    setAttribute(Qt::WA_DeleteOnClose);
}

void AnchoredPopup::mousePressEvent(QMouseEvent *event)
{
    // The attribute has to be set before the base handler runs, because that handler closes the
    // popup on a press outside it. A press elsewhere clears the attribute, so that press may still
    // be replayed to what lies below.
    if (!rect().contains(event->position().toPoint()) && m_anchor) {
        const QPoint onAnchor = m_anchor->mapFromGlobal(event->globalPosition().toPoint());
        // The anchor's own click would open the popup again right away.
        setAttribute(Qt::WA_NoMouseReplay, m_anchor->rect().contains(onAnchor));
    }
    QFrame::mousePressEvent(event);
}

void AnchoredPopup::hideEvent(QHideEvent *event)
{
    // Sent for every way of hiding, be it Escape, an outside press or close().
    QFrame::hideEvent(event);
    Q_EMIT closed();
}

void AnchoredPopup::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        if (m_anchor)
            m_anchor->setFocus(Qt::PopupFocusReason);
        return;
    }
    QFrame::keyPressEvent(event);
}

InfoPopoverButton::InfoPopoverButton(Edge arrowEdge, ContentFactory content, QWidget *parent)
    : QToolButton(parent)
    , m_edge(arrowEdge)
    , m_content(std::move(content))
{
    setObjectName(QStringLiteral("infoPopoverButton"));
    setAutoRaise(true);
    setAccessibleName(tr("More information"));
    setToolTip(tr("More information"));
    setFocusPolicy(Qt::StrongFocus);
    paintSymbol();
    connect(this, &QToolButton::clicked, this, &InfoPopoverButton::toggle);
}

void InfoPopoverButton::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    // The symbol follows the user's accent colour.
    if (event->type() == QEvent::PaletteChange)
        paintSymbol();
}

void InfoPopoverButton::paintSymbol()
{
    const QColor color = palette().color(QPalette::Highlight);
    QIcon icon;
    // Drawn at 16 and 32 pixels, in the same 16-unit coordinates: the painter's scale does the
    // enlarging.
    for (int scale : {1, 2}) {
        QPixmap pixmap(16 * scale, 16 * scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        p.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.drawLine(QPointF(8, 7), QPointF(8, 11.5));
        p.setBrush(color);
        p.drawEllipse(QPointF(8, 4.8), 0.7, 0.7);
        // Painting must end before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pixmap);
    }
    setIcon(icon);
}

void InfoPopoverButton::setPresented(bool presented)
{
    // Past this check, a request to close means that the popup is visible, so m_popup is not null
    // below.
    if (presented == isPresented())
        return;
    if (presented)
        open();
    else
        m_popup->close();
}

void InfoPopoverButton::open()
{
    m_popup = new AnchoredPopup(this);
    m_popup->setObjectName(QStringLiteral("infoPopover"));
    auto *layout = new QVBoxLayout(m_popup);
    layout->setContentsMargins(12, 12, 12, 12);
    if (m_content) {
        // The factory may return null, which leaves an empty popup. Otherwise the layout makes the
        // content a child of the popup, and it is deleted with it.
        if (QWidget *content = m_content())
            layout->addWidget(content);
    }
    m_popup->adjustSize();
    const QRect anchor(mapToGlobal(QPoint(0, 0)), size());
    const QSize size = m_popup->sizeHint();
    QPoint at;
    switch (m_edge) {
    case Edge::Top:
        at = QPoint(anchor.center().x() - size.width() / 2, anchor.top() - size.height() - 2);
        break;
    case Edge::Bottom:
        at = QPoint(anchor.center().x() - size.width() / 2, anchor.bottom() + 2);
        break;
    case Edge::Leading:
        at = QPoint(anchor.left() - size.width() - 2, anchor.center().y() - size.height() / 2);
        break;
    case Edge::Trailing:
        at = QPoint(anchor.right() + 2, anchor.center().y() - size.height() / 2);
        break;
    }
    // Keeps the popup on the button's screen. With an area from 0 to 1919 and a popup 300 wide, x
    // ends at 1619 at most. The inner max stops the upper bound from dropping below the lower one,
    // which std::clamp forbids, when the popup is larger than the screen.
    if (const QScreen *s = QGuiApplication::screenAt(anchor.center())) {
        const QRect area = s->availableGeometry();
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
    }
    m_popup->move(at);
    m_popup->show();
}
