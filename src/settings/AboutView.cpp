/*
 * Builds the About content as a row: the picture on the left, a column of centred texts, badge and
 * button on the right. The texts are computed once, in the constructor, from the application's
 * data and the compiler's macros. Both the website button and a left click elsewhere end in
 * dismissRequested, so the view never closes anything itself; whoever holds it has to connect that
 * signal.
 */
#include "AboutView.h"

#include "SettingsWidgets.h"

#include <core/AppInfo.h>
#include <core/Constants.h>
#include <platform/Workspace.h>
#include <widgets/ComputerImage.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPixmap languageBadge(qreal ratio)
{
    // The pixmap is sized in device pixels while the drawing below stays in logical ones: at a
    // ratio of 2 it is 80 x 44 pixels, still painted as 40 x 22.
    QPixmap pixmap(QSize(40, 22) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath badge;
    badge.addRoundedRect(QRectF(0.5, 0.5, 39, 21), 5, 5);
    painter.fillPath(badge, QColor(0x0a, 0x84, 0xff));
    QFont font;
    font.setBold(true);
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, 40, 22), Qt::AlignCenter, QStringLiteral("C++"));
    return pixmap;
}

} // namespace

QString AboutView::versionText(const QString &version, const QString &build)
{
    // Both values go in with one call, so a "%2" inside the version text would not be taken for a
    // placeholder.
    return tr("Version %1 (%2)").arg(version, build);
}

QString AboutView::buildInfoText()
{
    // For C++20 the macro is 202002: divided by 100 that gives 2020, and the remainder by 100 is
    // the 20 shown. The Qt version is the one compiled against, not the one loaded at run time.
    return tr("Built with Qt %1 Widgets and C++%2").arg(QString::fromLatin1(QT_VERSION_STR)).arg((__cplusplus / 100) % 100);
}

// The workspace and the defaults are kept as plain pointers and not owned, so they have to outlive
// the view. The workspace may be null; the defaults are dereferenced when the button opens the
// site.
AboutView::AboutView(Workspace *workspace, const UserDefaults *defaults, QWidget *parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_defaults(defaults)
    , m_name(new QLabel(AppInfo::appName(), this))
    , m_version(new QLabel(versionText(AppInfo::version(), AppInfo::build()), this))
    , m_buildInfo(new QLabel(buildInfoText(), this))
    , m_copyright(new QLabel(AppInfo::copyright(), this))
    , m_website(new QPushButton(tr("Visit website"), this))
{
    setObjectName(QStringLiteral("aboutView"));
    setAccessibleName(tr("About %1").arg(AppInfo::appName()));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);

    auto *image = new QLabel(this);
    image->setObjectName(QStringLiteral("aboutImage"));
    image->setMinimumWidth(150);
    image->setAlignment(Qt::AlignCenter);
    image->setAccessibleName(tr("Computer"));
    QPixmap computer = ComputerImage::pixmap(QSize(130, 130), devicePixelRatioF());
    // Without a computer picture the application's window icon takes its place; if that is missing
    // too, the label stays empty but keeps its 150 pixel width.
    if (computer.isNull() && !QApplication::windowIcon().isNull())
        computer = QApplication::windowIcon().pixmap(QSize(130, 130), devicePixelRatioF());
    image->setPixmap(computer);
    image->setContentsMargins(0, 10, 0, 0);
    row->addWidget(image);

    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    m_name->setObjectName(QStringLiteral("aboutName"));
    m_version->setObjectName(QStringLiteral("aboutVersion"));
    m_buildInfo->setObjectName(QStringLiteral("aboutBuildInfo"));
    m_copyright->setObjectName(QStringLiteral("aboutCopyright"));
    m_website->setObjectName(QStringLiteral("visitWebsiteButton"));
    m_website->setAccessibleName(tr("Visit website"));
    for (QLabel *label : {m_name, m_version, m_buildInfo, m_copyright}) {
        // Plain text, so that a "<" or "&" in the application's data is shown as it is and not
        // read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setAccessibleName(label->text());
    }
    QFont nameFont = m_name->font();
    nameFont.setPointSizeF(nameFont.pointSizeF() * 2.2);
    nameFont.setWeight(QFont::DemiBold);
    m_name->setFont(nameFont);
    SettingsBinding::applySecondaryStyle(m_version);
    SettingsBinding::applySecondaryStyle(m_buildInfo);
    QFont footnote = m_copyright->font();
    footnote.setPointSizeF(footnote.pointSizeF() * 0.85);
    m_copyright->setFont(footnote);
    m_copyright->setWordWrap(true);

    auto *badge = new QLabel(this);
    badge->setObjectName(QStringLiteral("aboutLanguageBadge"));
    badge->setPixmap(languageBadge(devicePixelRatioF()));
    badge->setAlignment(Qt::AlignCenter);
    badge->setAccessibleName(QStringLiteral("C++"));

    column->addSpacing(6);
    column->addWidget(m_name);
    column->addWidget(m_version);
    column->addWidget(badge);
    column->addWidget(m_buildInfo);
    column->addWidget(m_website, 0, Qt::AlignHCenter);
    column->addStretch(1);
    column->addWidget(m_copyright);
    column->addSpacing(6);
    // At least 280 wide, wider where its lines need it: a least width of
    // the widget's own would let them be cut.
    column->addStrut(280);
    auto *textColumn = new QWidget(this);
    textColumn->setLayout(column);
    textColumn->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    row->addWidget(textColumn, 1);

    connect(m_website, &QPushButton::clicked, this, [this] {
        if (m_workspace)
            m_workspace->openUrl(Constants::websiteURL(*m_defaults));
        // Sent even when there is no workspace to open the link: the button closes the window
        // either way.
        Q_EMIT dismissRequested();
    });
}

void AboutView::mouseReleaseEvent(QMouseEvent *event)
{
    // Labels pass their clicks on: the whole window answers.
    if (event->button() == Qt::LeftButton) {
        Q_EMIT dismissRequested();
        // The event stays accepted and goes no further up. Other mouse buttons take the base
        // class's way.
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
