/*
 * Toggles a popup frame from a tool button and places the frame beside that button. The guarded
 * pointer to the popup is the whole open state: a click either builds a new frame or closes the
 * current one, which then deletes itself and so clears the pointer. The frame in turn knows its
 * button, to tell a press on it from a press elsewhere and to hand the focus back after Escape.
 */
#include "InfoPopoverButton.h"

#include "EditorIcons.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace EditorWidgets {

AnchoredPopup::AnchoredPopup(QWidget *anchor, QWidget *parent)
    : QFrame(parent ? parent : anchor, Qt::Popup)
    , m_anchor(anchor)
{
    setFrameShape(QFrame::StyledPanel);
    setAttribute(Qt::WA_DeleteOnClose);
}

void AnchoredPopup::mousePressEvent(QMouseEvent *event)
{
    if (!rect().contains(event->position().toPoint()) && m_anchor) {
        const QPoint onAnchor = m_anchor->mapFromGlobal(event->globalPosition().toPoint());
        // The anchor's own click would open the popup again right away.
        setAttribute(Qt::WA_NoMouseReplay, m_anchor->rect().contains(onAnchor));
    }
    // The base class closes a popup on a press outside it, so the replay attribute has to be set
    // before this call.
    QFrame::mousePressEvent(event);
}

void AnchoredPopup::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    // Sent from the hide event, so Escape, an outside press and setPresented(false) all report
    // here.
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
    setIcon(EditorIcons::tinted(EditorIcons::Symbol::Info, palette().color(QPalette::Highlight)));
    setAutoRaise(true);
    setAccessibleName(tr("More information"));
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QToolButton::clicked, this, [this] { setPresented(!isPresented()); });
}

void InfoPopoverButton::setPresented(bool presented)
{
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
        if (QWidget *content = m_content())
            layout->addWidget(content);
    }
    m_popup->adjustSize();
    const QRect anchor(mapToGlobal(QPoint(0, 0)), size());
    const QSize size = m_popup->sizeHint();
    QPoint at;
    switch (m_edge) {
    case Edge::Top: // the arrow on the button's top edge: the popup above it
        // With a button spanning x 100 to 119 and a popup 200 wide, x is 109 - 100 = 9: centred on
        // the button, before the clamp below.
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
    if (const QScreen *s = QGuiApplication::screenAt(anchor.center())) {
        const QRect area = s->availableGeometry();
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow. A popup wider than the screen area thus starts at its left edge.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
    }
    m_popup->move(at);
    m_popup->show();
}

} // namespace EditorWidgets
