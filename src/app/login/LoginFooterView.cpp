/*
 * Builds a centred row of a small text line and a flat button that opens a web address through the
 * Workspace. The label takes its colour from a palette role and follows the theme by itself. The
 * button's colours are fixed in a style sheet, so changeEvent() has colourButton() compute them
 * again when the palette changes.
 */
#include "LoginFooterView.h"

#include <widgets/ReadableColor.h>

#include <core/AppInfo.h>
#include <core/Constants.h>
#include <core/Log.h>
#include <platform/Workspace.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

// Neither pointer is owned; both are used at the click, so they must live as long as the view.
// `workspace` may be null; with a workspace, `defaults` may not.
LoginFooterView::LoginFooterView(Workspace *workspace, const UserDefaults *defaults, QWidget *parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_defaults(defaults)
    , m_label(new QLabel(footerText(), this))
    , m_button(new QToolButton(this))
{
    m_label->setTextFormat(Qt::PlainText);
    QFont small = m_label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_label->setFont(small);
    m_label->setForegroundRole(QPalette::PlaceholderText);

    m_button->setText(QStringLiteral("☕"));
    m_button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_button->setAutoRaise(true);
    colourButton();
    m_button->setToolTip(QStringLiteral("You could buy me a coffee…"));
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setAccessibleName(QStringLiteral("Buy me a coffee"));
    m_button->setAccessibleDescription(QStringLiteral("Opens the donation page in your web browser"));
    m_button->setFocusPolicy(Qt::StrongFocus);
    connect(m_button, &QToolButton::clicked, this, [this] {
        if (m_workspace)
            m_workspace->openUrl(Constants::donationPageURL(*m_defaults));
    });

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 4, 0);
    layout->addStretch();
    layout->addWidget(m_label);
    layout->addWidget(m_button);
    layout->addStretch();
}

void LoginFooterView::colourButton()
{
    const QColor window = palette().color(QPalette::Window);
    const QColor blue = ReadableColor::on(QColor(0x1a, 0x73, 0xe8), window, 4.5);
    const QColor ring = ReadableColor::on(palette().color(QPalette::Highlight), window, 3.0);
    // The border is there without focus too, only transparent, so the ring appears without moving
    // the text.
    const QString sheet = QStringLiteral("QToolButton { color: %1; background: transparent; border: 2px solid transparent;"
                                         " border-radius: 4px; }"
                                         " QToolButton:focus { border-color: %2; }")
                              .arg(blue.name(), ring.name());
    // Setting a style sheet restyles the button even when the text is the same, so that is
    // skipped.
    if (m_button->styleSheet() != sheet)
        m_button->setStyleSheet(sheet);
}

void LoginFooterView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        colourButton();
}

// Uses no member, so the constructor can call it in its initialiser list.
QString LoginFooterView::footerText()
{
    return AppInfo::copyright() + QStringLiteral(" - Version ") + AppInfo::version() + QStringLiteral(" (")
        + AppInfo::build() + QStringLiteral(")");
}
