#include "StartupIconView.h"

#include <widgets/PlainText.h>

#include <engine/GlobalCounter.h>
#include <core/IconCache.h>
#include "SecondEmitter.h"

#include <platform/FileWorkers.h>

#include <QApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QtMath>
#include <QStyle>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kTileWidth = 68;
constexpr int kIconSize = 64;
} // namespace

// m_noteLabel takes m_icon as its parent, so the header must keep m_icon declared before it:
// members are initialised in declaration order.
StartupIconView::StartupIconView(const ProcessInfoContainer &container, IconCache *icons, GlobalCounter *counter,
                                 SecondEmitter *heartbeat, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_counter(counter)
    , m_label(new QLabel(this))
    , m_icon(new QLabel(this))
    , m_noteLabel(new QLabel(m_icon))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignHCenter);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignCenter);
    QFont small = m_label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_label->setFont(small);
    // Wider with a larger font, so that a name keeps as many letters: the
    // usual width holds some 13 characters of average width.
    m_labelWidth = std::max(kTileWidth, qCeil(13 * QFontMetricsF(m_label->font()).averageCharWidth()));
    m_label->setFixedWidth(m_labelWidth);
    m_icon->setFixedSize(kIconSize, kIconSize);
    const LoginItemKind kind = container.loginItem.kind;
    m_basePixmap = standInFor(kind == LoginItemKind::Volume ? TileImage::Kind::VolumeIcon
                              : kind == LoginItemKind::Url ? TileImage::Kind::LinkSymbol
                                                           : TileImage::Kind::FileIcon)
                       .pixmap(kIconSize, kIconSize);
    m_icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_label, 0, Qt::AlignHCenter);
    layout->addWidget(m_icon, 0, Qt::AlignHCenter);
    // Said in words, not only in a tooltip that nobody hovers at login: over
    // the lower part of the greyed icon, so the tile keeps its size.
    m_noteLabel->setTextFormat(Qt::PlainText);
    m_noteLabel->setAlignment(Qt::AlignCenter);
    m_noteLabel->setWordWrap(true);
    m_noteLabel->setFont(small);
    m_noteLabel->setAutoFillBackground(true);
    QPalette backdrop = m_noteLabel->palette();
    QColor window = backdrop.color(QPalette::Window);
    // Mostly opaque (215 of 255), so the words stay readable while the icon still shows faintly
    // behind them.
    window.setAlpha(215);
    backdrop.setColor(QPalette::Window, window);
    m_noteLabel->setPalette(backdrop);
    m_noteLabel->hide();
    setFixedWidth(m_labelWidth + 4);
    if (heartbeat)
        connect(heartbeat, &SecondEmitter::tick, this, &StartupIconView::heartbeat);
    setAccessibleName(container.loginItem.name);
    m_icon->setAccessibleName(container.loginItem.name);
    refresh();
    lookUpIcon(icons);
}

StartupIconView::~StartupIconView() = default;

// A volume or link whose themed icon is missing falls back to the style's own; a file goes to the
// style directly.
QIcon StartupIconView::standInFor(TileImage::Kind kind)
{
    switch (kind) {
    case TileImage::Kind::VolumeIcon: {
        const QIcon drive = QIcon::fromTheme(QStringLiteral("folder-remote"));
        return drive.isNull() ? QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon) : drive;
    }
    case TileImage::Kind::LinkSymbol: {
        const QIcon link = QIcon::fromTheme(QStringLiteral("insert-link"));
        return link.isNull() ? QApplication::style()->standardIcon(QStyle::SP_DirLinkIcon) : link;
    }
    case TileImage::Kind::FileIcon:
        break;
    }
    return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
}

void StartupIconView::lookUpIcon(IconCache *icons)
{
    if (!icons)
        return;
    switch (m_container.loginItem.kind) {
    // A link has no file to take an icon from, so its symbol is final.
    case LoginItemKind::Url:
        return;
    case LoginItemKind::Volume:
        lookUpVolumeIcon(icons);
        return;
    default:
        requestFileIcon(m_container.image().path, icons);
        return;
    }
}

QCoro::Task<> StartupIconView::lookUpVolumeIcon(IconCache *icons)
{
    // The tile can be destroyed during the wait, so the guard is checked before any member is
    // touched again. The cache is used after the wait too and has to outlive the tile.
    QPointer<StartupIconView> self(this);
    const FileWorkers::Job<TileImage> job =
        FileWorkers::start<TileImage>(QString(), [container = m_container] { return container.image(); });
    const std::optional<TileImage> image = co_await FileWorkers::await(job, FileWorkers::answerDeadline);
    if (!self)
        co_return;
    if (image && image->kind == TileImage::Kind::FileIcon)
        requestFileIcon(image->path, icons);
}

void StartupIconView::requestFileIcon(const QString &path, IconCache *icons)
{
    if (path.isEmpty())
        return;
    // An icon handed back directly is set here; one found later comes through the callback. Both
    // end in setIcon().
    if (const std::optional<QIcon> icon = icons->request(path, this, [this](const QIcon &found) { setIcon(found); }))
        setIcon(*icon);
}

void StartupIconView::setIcon(const QIcon &icon)
{
    // A null icon: no icon theme in this session; the stand-in stays.
    if (icon.isNull())
        return;
    m_basePixmap = icon.pixmap(kIconSize, kIconSize);
    refresh();
}

QString StartupIconView::sleepText(int timeToGo)
{
    // Minutes are rounded down: 119 gives "1m", 60 gives "1m" and 59 gives "59s".
    if (timeToGo > 59)
        return QStringLiteral("💤 %1m").arg(timeToGo / 60);
    return QStringLiteral("💤 %1s").arg(timeToGo);
}

void StartupIconView::setFailure(const QString &reason)
{
    // An empty m_failure means "no failure" throughout the class, so an empty reason has to be
    // replaced by a text or the mark would not show.
    m_failure = reason.isEmpty() ? tr("Could not be started") : reason;
    tell(failureText());
    refresh();
}

// Leaves out the tooltip of m_label, which refresh() sets because it also carries the full name.
void StartupIconView::tell(const QString &told)
{
    setToolTip(PlainText::toolTip(told));
    m_icon->setToolTip(PlainText::toolTip(told));
    setAccessibleDescription(told);
    m_icon->setAccessibleDescription(told);
    m_label->setAccessibleDescription(told);
}

QString StartupIconView::failureText() const
{
    return tr("Failed to start: %1").arg(m_failure);
}

void StartupIconView::clearFailure()
{
    if (m_failure.isEmpty())
        return;
    m_failure.clear();
    // Falls back to the note, which a failure hides but does not erase; with no note the texts
    // become empty.
    tell(m_note);
    refresh();
}

void StartupIconView::setNote(const QString &note)
{
    m_note = note;
    m_noteLabel->setText(note);
    // The text must be set before its height is measured. The label is a child of the icon and
    // sits at its bottom edge: a height of 30 puts it at y = 34, and a long note is cut off at the
    // icon's 64 pixels.
    const int height = std::min(kIconSize, m_noteLabel->heightForWidth(kIconSize));
    m_noteLabel->setGeometry(0, kIconSize - height, kIconSize, height);
    m_noteLabel->setVisible(!note.isEmpty());
    // A failure outranks a note, so its text stays until clearFailure().
    if (m_failure.isEmpty())
        tell(note);
    refresh();
}

QString StartupIconView::accessibleText() const
{
    if (m_timeToGo < 1)
        return m_container.loginItem.name;
    // Uses the same limits as sleepText(), so the spoken and the shown time agree: 90 is read as
    // "1 minute".
    const bool minutes = m_timeToGo > 59;
    const int count = minutes ? m_timeToGo / 60 : m_timeToGo;
    const QString unit = minutes ? (count == 1 ? tr("minute") : tr("minutes")) : (count == 1 ? tr("second") : tr("seconds"));
    return tr("%1, starts in %2 %3").arg(m_container.loginItem.name, QString::number(count), unit);
}

QString StartupIconView::labelText() const
{
    return m_timeToGo < 1 ? m_container.loginItem.name : sleepText(m_timeToGo);
}

void StartupIconView::heartbeat()
{
    const double delay = m_container.loginItem.delay;
    // Without a delay m_timeToGo stays at -1, which counts as nothing left to wait. The negated
    // test also catches NaN.
    if (!(delay > 0))
        return;
    // The run's counter is read on the first tick only; after that the tile takes off one second
    // per tick and stops at 0.
    if (m_timeToGo != -1) {
        m_timeToGo = std::max(0, m_timeToGo - 1);
    } else {
        const double left = delay - m_counter->value();
        // A delay of 90 with the counter at 30 leaves 60, shown as "1m". The cap keeps a huge
        // delay within the range of int, as converting a larger double would be undefined.
        m_timeToGo = left > 0 ? int(std::min(std::trunc(left), 1e9)) : 0;
    }
    refresh();
}

void StartupIconView::refresh()
{
    const QString text = labelText();
    if (m_timeToGo < 1) {
        // Long names are shortened in the middle, on one line.
        m_label->setText(QFontMetrics(m_label->font()).elidedText(text, Qt::ElideMiddle, m_labelWidth));
        // The tooltip repeats the name in full, since the label may show it shortened, and adds
        // the failure or else the note below it.
        const QString told = m_failure.isEmpty() ? m_note : failureText();
        m_label->setToolTip(PlainText::toolTip(told.isEmpty() ? text : text + QLatin1Char('\n') + told));
    } else {
        m_label->setText(text);
        m_label->setToolTip(QString());
    }
    m_label->setAccessibleName(accessibleText());
    // Works on a copy, so m_basePixmap stays unmarked and marks from earlier calls neither pile up
    // nor linger. Greying comes first, which lets the marks drawn afterwards keep their colours.
    QPixmap pixmap = m_basePixmap;
    if (!m_note.isEmpty() && !pixmap.isNull()) {
        // Not started by this run: the icon stands back.
        pixmap = QIcon(pixmap).pixmap(pixmap.deviceIndependentSize().toSize(), pixmap.devicePixelRatio(), QIcon::Disabled);
    }
    if (showsDot() && !pixmap.isNull()) {
        // The green dot over the icon's top-left corner.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x34, 0xc7, 0x59));
        painter.drawEllipse(QRectF(0, 0, 8, 8));
    }
    if (!m_failure.isEmpty() && !pixmap.isNull()) {
        // The failure mark: a red disc with a white cross in the top-right
        // corner.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The painter works in device-independent units, hence the division: a pixmap 128 pixels
        // wide at ratio 2 counts as 64, giving a disc of 21.76 whose left edge is at 41.24, one
        // unit short of the right border.
        const qreal size = pixmap.width() / pixmap.devicePixelRatio() * 0.34;
        const QRectF disc(pixmap.width() / pixmap.devicePixelRatio() - size - 1, 1, size, size);
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(QColor(0xe0, 0x2f, 0x2f));
        painter.drawEllipse(disc);
        // Insetting by 30% on each side leaves the cross the middle 40% of the disc.
        const QRectF cross = disc.adjusted(size * 0.3, size * 0.3, -size * 0.3, -size * 0.3);
        painter.setPen(QPen(Qt::white, std::max(2.0, size * 0.12), Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
    }
    m_icon->setPixmap(pixmap);
}

