/*
 * Shows login items as rows in a tree view: a delegate paints the cells and turns clicks into
 * changes, a header offers "Title" as a button for the sort order, and the view ties both to the
 * keyboard, focus, and drag and drop. The view displays a sorting proxy, so network and delay
 * changes reach the model behind it by item id, not by row number. Painting, clicks and tooltips
 * share the same rectangle helpers, which keeps what is drawn and what answers in the same place.
 * Sorting, moving, deleting, the eraser and the context menu leave as signals for the owner to act
 * on.
 */
#include "ItemListView.h"

#include "EditorIcons.h"
#include "ItemListModel.h"
#include "ItemSortProxy.h"

#include <widgets/ReadableColor.h>

#include <core/AppInfo.h>

#include <QApplication>
#include <QScopedValueRollback>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>

namespace {
// Side of the square icons in a row; the rectangle helpers, painting and click areas are all built
// on it.
constexpr int kIconSize = 16;
constexpr int kSpinnerInterval = 80; // ms per step
}

ItemRowDelegate::ItemRowDelegate(ItemListModel *model, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
{
}

// In a cell spanning x 0 to 199 the eraser starts at 199 - 4 - 16 = 179. Painting, clicks and
// tooltips all take it from here, so a change moves all three together.
QRect ItemRowDelegate::eraserRect(const QRect &cell)
{
    return QRect(cell.right() - 4 - kIconSize, cell.center().y() - kIconSize / 2, kIconSize, kIconSize);
}

// Without an eraser the indicator takes the eraser's place at the right end; with one it sits 6
// pixels to its left. In a cell spanning x 0 to 199 it starts at 179 alone, and at 179 - 6 - 16 =
// 157 beside an eraser. Callers must pass the same flag for drawing and for hit tests, or the two
// drift apart.
QRect ItemRowDelegate::unixRect(const QRect &cell, bool withEraser)
{
    const int right = withEraser ? eraserRect(cell).left() - 6 : cell.right() - 4;
    return QRect(right - kIconSize, cell.center().y() - kIconSize / 2, kIconSize, kIconSize);
}

// Takes the size of the box from the style and then centres it in the cell. The option must have
// been through initStyleOption and still carry its check indicator feature, as the style works out
// the box from that.
QRect ItemRowDelegate::hideBoxRect(const QStyleOptionViewItem &option)
{
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    QRect box = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, option.widget);
    box.moveCenter(option.rect.center());
    return box;
}

// Covers both arrows, which split it at its middle. In a cell spanning x 0 to 83 it runs from 67
// to 80.
QRect ItemRowDelegate::stepperRect(const QRect &cell)
{
    return QRect(cell.right() - 16, cell.top() + 1, 14, cell.height() - 2);
}

QString ItemRowDelegate::namePlaceholder()
{
    return tr("Type a name");
}

QString ItemRowDelegate::unixText(bool inTerminal)
{
    return tr("Unix executable: right-click to add/edit the arguments.\n\nAt login/restart this Unix Executable will "
              "be\nexecuted in %1.")
        .arg(inTerminal ? tr("a terminal window") : AppInfo::appName());
}

// Returns the text colour for a red name and, on a selected row only, the patch to put behind it.
// The ink is chosen against the list's own backgrounds and not the highlight, so on a selection it
// needs that patch in the base colour. On an unselected row the backdrop is an invalid colour, and
// paint() does not use it there.
ItemRowDelegate::NameColors ItemRowDelegate::notRunningColors(const QPalette &palette, QPalette::ColorGroup group,
                                                                bool selected)
{
    // A white base has lightness 1.0 and takes the deep red; a base of #202020 has about 0.13 and
    // takes the light one.
    const QColor base = palette.color(group, QPalette::Base);
    // A deep red on a light list, a light one on a dark list, readable
    // (4.5:1) on the plain rows and the alternate ones alike.
    const QColor red = base.lightnessF() >= 0.5 ? QColor(0xb0, 0x00, 0x00) : QColor(0xff, 0x8a, 0x80);
    const QColor ink = ReadableColor::onAll(red, {base, palette.color(group, QPalette::AlternateBase)}, 4.5);
    return {ink, selected ? base : QColor()};
}

// Keeps a row at least 24 pixels high, which leaves room for the 16 pixel icons when the font is
// small.
QSize ItemRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), 24));
    return size;
}

// Lets the style draw the cell's background, selection and focus, then draws the content itself by
// column. The Hide column has its own branch and returns early; the other columns share the save
// and restore of the painter around the switch.
void ItemRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    // Fills in the text, icon, check state and features from the index; the code below then
    // removes the parts the style must not draw.
    initStyleOption(&opt, index);
    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    const bool selected = opt.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = opt.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    // A theme's inactive text may fall short of 4.5:1 on its rows (Adwaita's
    // dark one): the text of the rows reads on the plain and alternate ones.
    const QColor text = selected ? ReadableColor::onAll(opt.palette.color(group, QPalette::HighlightedText),
                                                        {opt.palette.color(group, QPalette::Highlight)}, 4.5)
                                 : ReadableColor::onAll(opt.palette.color(group, QPalette::Text),
                                                        {opt.palette.color(group, QPalette::Base),
                                                         opt.palette.color(group, QPalette::AlternateBase)},
                                                        4.5);

    if (index.column() == ItemListModel::HideColumn) {
        // Background and selection the style's way, then the box in the
        // middle of its column, drawn disabled where it does nothing.
        QStyleOptionViewItem cell = opt;
        // Only the copy loses its text and check indicator, so the style does not draw a second
        // box at its usual place. The untouched opt still has the indicator, which hideBoxRect()
        // needs for the size.
        cell.text.clear();
        cell.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, opt.widget);
        QStyleOptionViewItem box = opt;
        box.rect = hideBoxRect(opt);
        // The focus mark has already been drawn with the cell, so the box must not draw another.
        box.state &= ~QStyle::State_HasFocus;
        box.state |= opt.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        // A row whose flags lack the user-checkable bit shows its box disabled, and editorEvent()
        // tests the same flag to ignore clicks on it.
        if (!(index.flags() & Qt::ItemIsUserCheckable)) {
            box.state &= ~QStyle::State_Enabled;
            box.palette.setCurrentColorGroup(QPalette::Disabled);
        }
        // The style draws the box's edge from the window colour, which a
        // dark theme keeps close to the rows' own: an unchecked box vanished.
        const QPalette::ColorRole under = (opt.state & QStyle::State_Selected) ? QPalette::Highlight
            : (opt.features & QStyleOptionViewItem::Alternate)                 ? QPalette::AlternateBase
                                                                                : QPalette::Base;
        const bool usable = index.flags() & Qt::ItemIsUserCheckable;
        if (usable)
            box.palette.setColor(box.palette.currentColorGroup(), QPalette::Window,
                                 ReadableColor::windowForEdgesOn(box.palette, box.palette.color(under)));
        // Some styles draw a disabled box as an enabled one: one that does
        // nothing is faded too.
        painter->save();
        if (!usable)
            painter->setOpacity(0.4);
        // The opacity set above applies to this one drawing, as the painter is restored right
        // after it.
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, opt.widget);
        painter->restore();
        if (usable) {
            // Other styles draw the edge in their own colour, whatever the
            // palette (Adwaita's dark one barely differs from the rows): an
            // edge that stands out (3:1) on the row goes round the box.
            const QColor row = box.palette.color(under);
            const QColor edge = ReadableColor::on(ReadableColor::mixed(row, opt.palette.color(group, QPalette::Text), 0.55),
                                                  row, 3.0);
            const QRect indicator = box.rect;
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(edge, 1));
            painter->setBrush(Qt::NoBrush);
            // The half pixel inset puts the one pixel pen in the middle of the pixels, so the edge
            // stays inside the box and is not smeared over two rows of pixels.
            painter->drawRoundedRect(QRectF(indicator).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
            painter->restore();
        }
        return;
    }

    // Background, selection and focus the style's way; the content is ours.
    opt.text.clear();
    // The icon and the check indicator go the same way as the text, or the style would draw them
    // beneath the content painted below. Font, metrics and palette stay in opt and are still used.
    opt.icon = QIcon();
    opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    const QRect cell = option.rect;
    painter->save();

    switch (index.column()) {
    case ItemListModel::TitleColumn: {
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        const QRect iconRect(cell.left() + 4, cell.center().y() - kIconSize / 2, kIconSize, kIconSize);
        // An item that does not show as mounted keeps its icon, faded to 0.3. The opacity is put
        // back at once so that the badges and the name are drawn in full.
        painter->setOpacity(index.data(ItemListModel::ShowsAsMountedRole).toBool() ? 1.0 : 0.3);
        icon.paint(painter, iconRect);
        painter->setOpacity(1.0);

        const bool alreadyIn = index.data(ItemListModel::AlreadyInRole).toBool();
        const int unix = index.data(ItemListModel::UnixIndicatorRole).toInt();
        // The right limit for the name, moved left past each badge that is drawn. In a cell
        // spanning x 0 to 199 with both badges it goes from 195 to 179 - 6 = 173 for the eraser,
        // then to 157 - 6 = 151 for the indicator.
        int right = cell.right() - 4;
        if (alreadyIn) {
            const QRect eraser = eraserRect(cell);
            EditorIcons::tinted(EditorIcons::Symbol::Eraser, QColor(Qt::red)).paint(painter, eraser);
            right = eraser.left() - 6;
        }
        // Zero draws nothing and leaves the space to the name. Of the other values 3 is the
        // turning spinner, 2 the filled terminal, and anything else the plain terminal.
        if (unix != 0) {
            const QRect unixArea = unixRect(cell, alreadyIn);
            if (unix == 3) {
                // An in-app run under way: the spinner turns a step at each tick.
                painter->save();
                // Rotation turns about the painter's origin, so the origin is moved to the centre
                // of the icon, turned, and moved back. Without this the spinner would swing round
                // the corner of the view.
                painter->translate(QRectF(unixArea).center());
                painter->rotate(m_spinnerStep * (360.0 / kSpinnerSteps));
                painter->translate(-QRectF(unixArea).center());
                EditorIcons::tinted(EditorIcons::Symbol::Spinner, text).paint(painter, unixArea);
                painter->restore();
            } else {
                EditorIcons::tinted(unix == 2 ? EditorIcons::Symbol::TerminalFill : EditorIcons::Symbol::Terminal, text)
                    .paint(painter, unixArea);
            }
            right = unixArea.left() - 6;
        }

        // With the icon ending at x 19 and a right limit of 151, the name starts at 25 and gets
        // 151 - 19 - 6 = 126 pixels. The width stops at zero when a narrow column leaves no room
        // between icon and badges.
        const QRect textRect(iconRect.right() + 6, cell.top(), std::max(0, right - iconRect.right() - 6), cell.height());
        const bool red = index.data(ItemListModel::NameColorIsRedRole).toBool();
        const NameColors colors = notRunningColors(opt.palette, group, selected);
        const QString fullName = index.data(Qt::DisplayRole).toString();
        // The name is cut in the middle, which keeps both its start and its end. A red name on a
        // selected row gives up 8 pixels, 4 for each side of its patch: 126 pixels leave 118 for
        // the text.
        const QString name = opt.fontMetrics.elidedText(fullName.isEmpty() ? namePlaceholder() : fullName,
                                                         Qt::ElideMiddle,
                                                         std::max(0, textRect.width() - (red && selected ? 8 : 0)));
        QRect nameRect = textRect;
        if (red && selected && !fullName.isEmpty()) {
            // The red name on its own light patch: readable on any selection.
            nameRect.adjust(4, 0, 0, 0);
            // The patch follows the drawn, possibly shortened text and not the whole column. A 118
            // pixel name in a 126 pixel area gives a patch of 118 + 8, which just fills that area.
            const int width = std::min(opt.fontMetrics.horizontalAdvance(name), nameRect.width());
            const QRect patch(nameRect.left() - 4, cell.center().y() - opt.fontMetrics.height() / 2 - 1, width + 8,
                              opt.fontMetrics.height() + 2);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(colors.backdrop);
            painter->drawRoundedRect(patch, 4, 4);
            // The brush is cleared again so the drawing that follows does not fill with the patch
            // colour.
            painter->setBrush(Qt::NoBrush);
        }
        // An empty name shows what the name field asks for, as its placeholder.
        painter->setPen(fullName.isEmpty() ? opt.palette.color(group, QPalette::PlaceholderText)
                                           : red ? colors.ink : text);
        painter->setFont(opt.font);
        painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
        if (!fullName.isEmpty() && index.data(ItemListModel::SkipRole).toBool()) {
            // Skipped at login: a red line through the name.
            const int width = opt.fontMetrics.horizontalAdvance(name);
            painter->setPen(QPen(QColor(Qt::red), 1.5));
            painter->drawLine(nameRect.left(), nameRect.center().y() + 1, nameRect.left() + width,
                              nameRect.center().y() + 1);
        }
        break;
    }
    case ItemListModel::NetworkColumn: {
        // The state picks the symbol and the fixed flag only dims it, so a mark that cannot change
        // still shows whether it is on or off.
        const bool on = index.data(ItemListModel::NetworkOnlyRole).toBool();
        const bool fixed = index.data(ItemListModel::NetworkDisabledRole).toBool();
        // On a selected row the accent is the row itself: the mark takes the
        // row's text colour there, and elsewhere a shade of the accent (or
        // grey) that reads on the list. A mark that cannot change is dimmed,
        // not faded away.
        const QColor background = selected ? opt.palette.color(group, QPalette::Highlight)
            : (opt.features & QStyleOptionViewItem::Alternate) ? opt.palette.color(group, QPalette::AlternateBase)
                                                               : opt.palette.color(group, QPalette::Base);
        // Three cases in order: a selected row uses its text colour, an active mark the accent,
        // and an inactive one grey. The grey only has to reach 3:1, the accent 4.5:1.
        QColor ink = selected ? text
            : on                    ? ReadableColor::on(opt.palette.color(group, QPalette::Highlight), background, 4.5)
                                    : ReadableColor::on(QColor(Qt::gray), background, 3.0);
        if (fixed) {
            // Dimmed towards the row, still standing out on it (3:1, with a
            // margin for the smoothing of its thin strokes).
            ink = ReadableColor::on(ReadableColor::mixed(ink, background, 0.4), background, 3.3);
        }
        EditorIcons::tinted(on ? EditorIcons::Symbol::Wifi : EditorIcons::Symbol::WifiOff, ink)
            .paint(painter, QRect(cell.left() + 4, cell.center().y() - kIconSize / 2, kIconSize, kIconSize));
        break;
    }
    case ItemListModel::DelayColumn: {
        painter->setPen(text);
        // The text stops 20 pixels short of the right edge, clear of the arrows that start 16
        // pixels from it.
        painter->drawText(cell.adjusted(4, 0, -20, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(Qt::DisplayRole).toString());
        const QRect stepper = stepperRect(cell);
        QStyleOption arrow;
        arrow.palette = opt.palette;
        arrow.state = QStyle::State_Enabled;
        // The arrows are given the row's text colour through ButtonText, so that on a selection
        // they match the delay beside them.
        if (selected)
            arrow.palette.setColor(QPalette::ButtonText, text);
        // The up arrow has the upper half and the down arrow the lower; editorEvent() splits its
        // clicks at the same middle.
        arrow.rect = QRect(stepper.left(), stepper.top(), stepper.width(), stepper.height() / 2);
        style->drawPrimitive(QStyle::PE_IndicatorArrowUp, &arrow, painter, opt.widget);
        arrow.rect = QRect(stepper.left(), stepper.center().y(), stepper.width(), stepper.height() / 2);
        style->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, painter, opt.widget);
        break;
    }
    default:
        break;
    }
    painter->restore();
}

// Only the title gets a field of its own, the other columns fall back to the standard editor. The
// parent owns the field.
QWidget *ItemRowDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    if (index.column() != ItemListModel::TitleColumn)
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto *editor = new QLineEdit(parent);
    editor->setObjectName(QStringLiteral("itemNameEditor"));
    editor->setPlaceholderText(namePlaceholder());
    editor->setAccessibleName(tr("Item name"));
    // Every keystroke writes the name, as the field is bound to it.
    connect(editor, &QLineEdit::textEdited, this, [this, editor] {
        // Emitting commitData without closeEditor makes the view store the text while the field
        // stays open. The cast is needed because createEditor() is const and the signal is not.
        // The text comes back through setEditorData(), which leaves a field with equal text alone.
        Q_EMIT const_cast<ItemRowDelegate *>(this)->commitData(editor);
    });
    return editor;
}

// Handles left clicks on the active spots of a row and passes everything else to the base class.
// Changes happen on release; the press and double-click on a spot are mostly just claimed.
// Returning true tells the view the event was used, so that a double-click on the eraser, for
// example, does not open the name for editing.
bool ItemRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                  const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::MouseButtonPress
        && event->type() != QEvent::MouseButtonDblClick)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    // The position and the cell's rectangle are both in viewport coordinates, so they can be
    // compared directly.
    const QPoint at = mouse->position().toPoint();
    const QRect cell = option.rect;
    const bool release = event->type() == QEvent::MouseButtonRelease;

    switch (index.column()) {
    case ItemListModel::NetworkColumn:
        // The whole cell answers, not just the icon. The item is named by its id because the index
        // belongs to the proxy while m_model is the model behind it.
        if (release)
            m_model->toggleNetwork(index.data(ItemListModel::ItemIdRole).toUuid());
        // A press is left unclaimed here, while the release and the double-click count as handled.
        return event->type() != QEvent::MouseButtonPress;
    case ItemListModel::DelayColumn:
        // The arrows answer 2 pixels beyond their drawn width on either side. A click elsewhere in
        // the cell goes on to the base class.
        if (!stepperRect(cell).adjusted(-2, 0, 2, 0).contains(at))
            break;
        // Above the middle steps up, the rest steps down. In a 24 pixel row starting at y 0 the
        // arrows span 1 to 22 with their middle at 11, so y 10 steps up and y 11 steps down.
        if (release)
            m_model->stepDelay(index.data(ItemListModel::ItemIdRole).toUuid(), at.y() < stepperRect(cell).center().y());
        return true;
    case ItemListModel::HideColumn: {
        // The box sits in the middle of its column; only it answers.
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // The box answers up to 4 pixels around it. A miss returns false without asking the base
        // class, which would look for the check box at the style's usual place and not in the
        // middle.
        if (!hideBoxRect(opt).adjusted(-4, -4, 4, 4).contains(at) || !(index.flags() & Qt::ItemIsUserCheckable))
            return false;
        if (release) {
            const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            // Goes through the model given with the event, since the index is one of its own; the
            // view shows the proxy.
            model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        }
        return true;
    }
    case ItemListModel::TitleColumn:
        // The eraser answers only while it is drawn, under the same role that paint() checks.
        // Otherwise the click belongs to the name.
        if (index.data(ItemListModel::AlreadyInRole).toBool() && eraserRect(cell).contains(at)) {
            if (release)
                Q_EMIT eraserClicked(index.data(ItemListModel::ItemIdRole).toUuid());
            return true;
        }
        break;
    default:
        break;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// Gives the two title badges their own tooltips, finding them with the same rectangles and flags
// as paint(). The rest of the cell keeps the standard help.
bool ItemRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip && index.column() == ItemListModel::TitleColumn) {
        const bool alreadyIn = index.data(ItemListModel::AlreadyInRole).toBool();
        const int unix = index.data(ItemListModel::UnixIndicatorRole).toInt();
        if (alreadyIn && eraserRect(option.rect).contains(event->pos())) {
            QToolTip::showText(event->globalPos(),
                               EditorIcons::plainToolTip(tr("Double entry!\nClick to remove %1 from the System Login Items")
                                                             .arg(index.data(Qt::DisplayRole).toString())),
                               view);
            return true;
        }
        if (unix != 0 && unixRect(option.rect, alreadyIn).contains(event->pos())) {
            // Only the value 2, the filled terminal, gets the text about a terminal window; the
            // other values name the application.
            QToolTip::showText(event->globalPos(), EditorIcons::plainToolTip(unixText(unix == 2)), view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// --- the header --------------------------------------------------------------------

ItemListHeader::ItemListHeader(ItemSortProxy *rows, QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent)
    , m_rows(rows)
    , m_fade(new QVariantAnimation(this))
{
    // Without tracking, moves arrive only while a button is held, and hovering over "Title" would
    // go unnoticed.
    viewport()->setMouseTracking(true);
    // Tab can reach the header but a click does not take the focus from the rows.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(tr("Title"));
    setAccessibleDescription(tr("Switches between your own order and name order"));
    m_fade->setDuration(120);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    // Each step of the fade stores the strength that paintSection() draws with and asks for a
    // repaint.
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_highlight = value.toReal();
        viewport()->update();
    });
}

// The area that counts as the button, shared by hover, press, highlight and focus frame. With a
// margin of 4 and a title 30 wide it starts at the section's left edge and is 38 wide, or 53 with
// the chevron. Cutting it to the section keeps it out of the next column when the title column is
// narrow.
QRect ItemListHeader::titleButtonRect() const
{
    const int left = sectionViewportPosition(ItemListModel::TitleColumn);
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    const QString title = m_rows->headerData(ItemListModel::TitleColumn, Qt::Horizontal).toString();
    int width = fontMetrics().horizontalAdvance(title);
    if (m_rows->sortAlphabetically())
        width += 3 + 12; // the chevron
    const int height = fontMetrics().height() + 2;
    const QRect label(left + margin - 4, viewport()->height() / 2 - height / 2, width + 8, height);
    return label.intersected(QRect(left, 0, sectionSize(ItemListModel::TitleColumn), viewport()->height()));
}

// The style draws the section first, and the title column then gets the hover fill, the focus
// frame and the chevron on top.
void ItemListHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    QHeaderView::paintSection(painter, rect, logicalIndex);
    if (logicalIndex != ItemListModel::TitleColumn)
        return;
    painter->save();
    // The style leaves the painter clipped to the section's label.
    painter->setClipRect(rect);
    if (m_highlight > 0) {
        QColor fill = palette().color(QPalette::ButtonText);
        // The fill is drawn over the title, so it stays at a tenth of full strength at most to
        // keep the text readable.
        fill.setAlphaF(0.1 * std::min<qreal>(m_highlight, 1));
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(titleButtonRect()), 5, 5);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = titleButtonRect();
        focus.backgroundColor = palette().color(QPalette::Button);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, this);
    }
    if (m_rows->sortAlphabetically()) {
        const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
        const QString title = m_rows->headerData(logicalIndex, Qt::Horizontal).toString();
        // The chevron starts 3 pixels after the title and is 12 wide; titleButtonRect() adds the
        // same 3 + 12, so both must change together.
        const int x = rect.left() + margin + fontMetrics().horizontalAdvance(title) + 3;
        const QRect chevron(x, rect.center().y() - 6, 12, 12);
        EditorIcons::fallback(EditorIcons::Symbol::ChevronUp, palette().color(QPalette::ButtonText))
            .paint(painter, chevron);
    }
    painter->restore();
}

void ItemListHeader::setTitleHovered(bool hovered)
{
    // Mouse moves call this again and again, and without the early return each one would restart
    // the fade.
    if (hovered == m_titleHovered)
        return;
    m_titleHovered = hovered;
    // The pointing hand only over "Title": the other columns do nothing.
    if (hovered)
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
    m_fade->stop();
    // Starts from the strength now shown, so leaving halfway at 0.6 fades from 0.6 to 0 without a
    // jump.
    m_fade->setStartValue(m_highlight);
    m_fade->setEndValue(hovered ? 1.0 : 0.0);
    m_fade->start();
}

void ItemListHeader::mouseMoveEvent(QMouseEvent *event)
{
    QHeaderView::mouseMoveEvent(event);
    setTitleHovered(titleButtonRect().contains(event->position().toPoint()));
}

void ItemListHeader::mousePressEvent(QMouseEvent *event)
{
    // Beside "Title" its stretched column is no button.
    if (logicalIndexAt(event->position().toPoint()) == ItemListModel::TitleColumn
        && !titleButtonRect().contains(event->position().toPoint())) {
        // Keeping the press from the base class means no click starts on the section, so
        // sectionClicked does not follow and the order stays as it is.
        event->accept();
        return;
    }
    QHeaderView::mousePressEvent(event);
}

// Space, Return and Enter send the same signal as a mouse click on the title, so the view needs
// only one handler for both.
void ItemListHeader::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter on the number pad carries the keypad modifier and has to be let through; other
        // combinations go to the base class.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            Q_EMIT sectionClicked(ItemListModel::TitleColumn);
            return;
        }
        break;
    default:
        break;
    }
    QHeaderView::keyPressEvent(event);
}

void ItemListHeader::focusInEvent(QFocusEvent *event)
{
    QHeaderView::focusInEvent(event);
    // The focus frame is drawn in paintSection(), so gaining or losing the focus needs a repaint.
    viewport()->update();
}

void ItemListHeader::focusOutEvent(QFocusEvent *event)
{
    QHeaderView::focusOutEvent(event);
    viewport()->update();
}

bool ItemListHeader::viewportEvent(QEvent *event)
{
    // Once the pointer is outside no more moves arrive to end the hover, so it is ended here.
    if (event->type() == QEvent::Leave)
        setTitleHovered(false);
    return QHeaderView::viewportEvent(event);
}

// --- the view ----------------------------------------------------------------------

namespace {

// Tells whether Tab may stop at a widget. The policy is tested as a bit: StrongFocus contains
// TabFocus and passes, ClickFocus does not. A widget that hands its focus to a proxy is passed
// over.
bool takesTabFocus(const QWidget *widget)
{
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus)
        && !widget->focusProxy();
}

} // namespace

// The header sits above the rows and is read first: Tab reaches "Title"
// before the rows, though Qt chains a view's header after the view.
bool ItemListView::headerTakesTab() const
{
    return takesTabFocus(m_header);
}

// Marks the move as the view's own while the focus events it causes are delivered. Without the
// flag, Tab from the header to the rows would look in focusInEvent() like an arrival from outside
// and be sent straight back to the header. The flag is restored on return.
void ItemListView::moveFocus(QWidget *to, Qt::FocusReason reason)
{
    const QScopedValueRollback<bool> moving(m_movingFocus, true);
    to->setFocus(reason);
}

// Makes the header and the rows two stops in that order, whichever of them has the focus. If the
// header cannot take Tab, or the focus is elsewhere, the standard order applies.
bool ItemListView::focusNextPrevChild(bool next)
{
    QWidget *focus = QApplication::focusWidget();
    if (!headerTakesTab() || (focus != this && focus != m_header))
        return QTreeView::focusNextPrevChild(next);
    const Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    // True for Tab on the header and for Shift+Tab on the rows, the two steps that stay inside the
    // list. Tab on the rows and Shift+Tab on the header leave it and go on below.
    if ((focus == m_header) == next) {
        moveFocus(focus == m_header ? static_cast<QWidget *>(this) : m_header, reason);
        return true;
    }
    // Past the rows and their header, either way, in the window's chain.
    QWidget *widget = this;
    do {
        // The focus chain is a ring, so the search ends back at this view at the latest. It passes
        // over the view's own children, such as the header, and over widgets of other windows.
        widget = next ? widget->nextInFocusChain() : widget->previousInFocusChain();
    } while (widget != this && (isAncestorOf(widget) || widget->window() != window() || !takesTabFocus(widget)));
    // No other widget takes Tab, so the focus stays where it is and the key counts as handled.
    if (widget == this)
        return true;
    widget->setFocus(reason);
    return true;
}

void ItemListView::focusInEvent(QFocusEvent *event)
{
    // Tab from the widget before the list comes to the rows first in Qt's
    // chain: the header is the first stop.
    if (event->reason() == Qt::TabFocusReason && !m_movingFocus && headerTakesTab()) {
        moveFocus(m_header, Qt::TabFocusReason);
        return;
    }
    QTreeView::focusInEvent(event);
}

bool ItemListView::eventFilter(QObject *watched, QEvent *event)
{
    // Shift+Tab from the widget after the list meets the header first in
    // Qt's chain: the rows are the first stop.
    if (watched == m_header && event->type() == QEvent::FocusIn && !m_movingFocus
        && static_cast<QFocusEvent *>(event)->reason() == Qt::BacktabFocusReason) {
        moveFocus(this, Qt::BacktabFocusReason);
        // The header's focus event is dropped because the focus has already gone on to the rows.
        return true;
    }
    return QTreeView::eventFilter(watched, event);
}

ItemListView::ItemListView(ItemSortProxy *rows, QWidget *parent)
    : QTreeView(parent)
    , m_rows(rows)
    , m_model(rows->itemModel())
    , m_delegate(new ItemRowDelegate(m_model, this))
    , m_header(new ItemListHeader(rows, this))
    , m_spinner(new QTimer(this))
{
    setObjectName(QStringLiteral("itemList"));
    setAccessibleName(tr("Login Items"));
    setHeader(m_header);
    setModel(rows);
    setItemDelegate(m_delegate);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Lets the view measure one row and use that height for all, so the delegate must not give
    // rows different heights.
    setUniformRowHeights(true);
    setAlternatingRowColors(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::SelectedClicked);
    setDragDropMode(QAbstractItemView::DragDrop);
    // The list's own rows move; outside drops are copies (see DropAnswer).
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
    // Drops land between rows instead of replacing the row beneath.
    setDragDropOverwriteMode(false);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);

    QHeaderView *head = header();
    // Lets eventFilter() see the header's focus events, which the Shift+Tab order depends on.
    head->installEventFilter(this);
    head->setObjectName(QStringLiteral("itemListHeader"));
    head->setSectionsClickable(true);
    head->setSectionsMovable(false);
    head->setHighlightSections(false);
    head->setStretchLastSection(false);
    head->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Arrives for mouse clicks and for the header's keys alike. Only the title column sorts, and
    // the order itself is switched by whoever receives sortToggled.
    connect(head, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == ItemListModel::TitleColumn)
            Q_EMIT sortToggled();
    });
    applyColumnWidths();

    m_spinner->setInterval(kSpinnerInterval);
    connect(m_spinner, &QTimer::timeout, this, [this] {
        // One step held by the delegate serves all spinners, so they turn together; only their
        // title cells are repainted.
        m_delegate->setSpinnerStep(m_delegate->spinnerStep() + 1);
        for (int row : spinningRows())
            viewport()->update(visualRect(m_rows->index(row, ItemListModel::TitleColumn)));
    });
    // Values, order and rows can all change whether a spinner is showing, so each of these signals
    // checks the timer again.
    connect(m_rows, &QAbstractItemModel::dataChanged, this, &ItemListView::refreshSpinner);
    connect(m_rows, &QAbstractItemModel::modelReset, this, &ItemListView::refreshSpinner);
    connect(m_rows, &QAbstractItemModel::layoutChanged, this, &ItemListView::refreshSpinner);
    connect(m_rows, &QAbstractItemModel::rowsRemoved, this, &ItemListView::refreshSpinner);
}

// Gives the proxy's row numbers of the items whose indicator is 3, the value paint() draws as a
// spinner. They are looked up afresh each time, since sorting or removal shifts rows.
QList<int> ItemListView::spinningRows() const
{
    QList<int> rows;
    for (int row = 0; row < m_rows->rowCount(); ++row) {
        if (m_rows->index(row, ItemListModel::TitleColumn).data(ItemListModel::UnixIndicatorRole).toInt() == 3)
            rows.append(row);
    }
    return rows;
}

// Runs the timer only while at least one spinner shows, so an idle list causes no repaints.
void ItemListView::refreshSpinner()
{
    const bool spinning = !spinningRows().isEmpty();
    // Starting a running timer would begin its interval again, and a quick series of changes could
    // hold the spinner still.
    if (spinning && !m_spinner->isActive())
        m_spinner->start();
    else if (!spinning)
        m_spinner->stop();
}

bool ItemListView::isSpinnerTurning() const
{
    return m_spinner->isActive();
}

// The title stretches over what the other three columns leave. Called again on a font or style
// change, as the widths depend on the text's size.
void ItemListView::applyColumnWidths()
{
    QHeaderView *head = header();
    head->setSectionResizeMode(ItemListModel::TitleColumn, QHeaderView::Stretch);
    // The 30 extra pixels hold the text's 4 pixel inset and the 20 kept for the arrows, with 6 to
    // spare. A text 50 wide gives 80 and the minimum of 84 wins; one 70 wide gives 100.
    const int delayWidth = fontMetrics().horizontalAdvance(QStringLiteral("600 secs")) + 30;
    const QList<QPair<int, int>> fixed{{ItemListModel::NetworkColumn, 34},
                                       {ItemListModel::DelayColumn, std::max(84, delayWidth)},
                                       {ItemListModel::HideColumn, 44}};
    for (const auto &[column, width] : fixed) {
        head->setSectionResizeMode(column, QHeaderView::Fixed);
        // A larger font widens the titles ("Hide"): they are never cut.
        head->resizeSection(column, std::max(width, m_header->titleWidth(column)));
    }
}

// Asks for room for eight rows, whatever the number of items: with rows of 24 pixels that is 192,
// plus header and frame. The scroll bar's width is included so that its appearance does not
// squeeze the name.
QSize ItemListView::sizeHint() const
{
    // The rows' height as drawn, else as a row of text would be.
    int row = m_rows->rowCount() > 0 ? sizeHintForRow(0) : -1;
    if (row <= 0)
        row = std::max(24, fontMetrics().height() + 8);
    constexpr int rows = 8;
    // A name of some 24 letters beside the item's icon and its kind's badge.
    const int nameColumn = std::max(m_header->titleWidth(ItemListModel::TitleColumn),
                                    24 * fontMetrics().averageCharWidth() + 56);
    int width = nameColumn;
    // Reads the sections' present sizes, so applyColumnWidths() must have run before the hint is
    // taken.
    for (int column = ItemListModel::NetworkColumn; column < ItemListModel::ColumnCount; ++column)
        width += m_header->sectionSize(column);
    const int frame = 2 * frameWidth();
    return {width + frame + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this),
            m_header->sizeHint().height() + rows * row + frame};
}

void ItemListView::changeEvent(QEvent *event)
{
    QTreeView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // The widths are set before the layout is told to ask again, because sizeHint() adds them
        // up.
        applyColumnWidths();
        updateGeometry();
    }
}

// Turns a key into a step of -1 for up and 1 for down, with Alt or with Ctrl+Shift. Zero means the
// key is no move, which the caller uses as false.
int ItemListView::moveStep(const QKeyEvent *event)
{
    // Some platforms, macOS among them, mark the arrow keys with the keypad modifier, so it is
    // taken out before the comparison.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::AltModifier && modifiers != (Qt::ControlModifier | Qt::ShiftModifier))
        return 0;
    if (event->key() == Qt::Key_Up)
        return -1;
    if (event->key() == Qt::Key_Down)
        return 1;
    return 0;
}

// Checks for a move first, then deletion, then the single keys for the current item; what is left
// goes to the tree view. None of them act while a name is being edited, when the keys belong to
// the text.
void ItemListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    if (state() != QAbstractItemView::EditingState) {
        if (const int step = moveStep(event)) {
            Q_EMIT moveRequested(step);
            return;
        }
    }
    // Only the bare key deletes, so a combination such as Shift+Delete goes on to the base class.
    if (state() != QAbstractItemView::EditingState && event->modifiers() == Qt::NoModifier
        && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)) {
        Q_EMIT deleteRequested();
        return;
    }
    // Shift is allowed because many keyboards need it for the plus sign, and Equal below is that
    // same key unshifted on some of them. The shortcuts act on the current item alone, even when
    // several are selected.
    if (state() != QAbstractItemView::EditingState && current.isValid()
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        const QUuid id = current.data(ItemListModel::ItemIdRole).toUuid();
        switch (event->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            m_model->stepDelay(id, true);
            return;
        case Qt::Key_Minus:
            m_model->stepDelay(id, false);
            return;
        // The letters are used up here and so do not reach the tree view's search by typing.
        case Qt::Key_N:
            m_model->toggleNetwork(id);
            return;
        case Qt::Key_H:
            m_model->toggleHide(id);
            return;
        default:
            break;
        }
    }
    QTreeView::keyPressEvent(event);
}

// A right click means the item under the pointer, the menu key the current one. With no item
// there, no menu is requested.
void ItemListView::contextMenuEvent(QContextMenuEvent *event)
{
    QModelIndex index = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (!index.isValid())
        return;
    QPoint at = event->globalPos();
    // Opened from the keyboard the menu has no pointer to follow, so it is placed at the lower
    // left corner of the item's row.
    if (event->reason() != QContextMenuEvent::Mouse)
        at = viewport()->mapToGlobal(visualRect(index.siblingAtColumn(0)).bottomLeft());
    Q_EMIT contextMenuRequested(index.data(ItemListModel::ItemIdRole).toUuid(), at);
}

void ItemListView::startDrag(Qt::DropActions supportedActions)
{
    // Rows are only reordered while the list shows the user's own order.
    if (m_rows->sortAlphabetically())
        return;
    QTreeView::startDrag(supportedActions);
}

// Tells the list's own rows from an outside drag by their id format. Rows get the line that marks
// the place between two others, while anything else gets a frame round the whole list, drawn in
// paintEvent().
void ItemListView::followDrag(const QMimeData *data)
{
    const bool outside = data && !data->hasFormat(ItemListModel::itemIdsMimeType);
    setDropIndicatorShown(!outside);
    // Called for each move of the drag, so it repaints only when the kind of drag changes.
    if (outside != m_outsideDrag) {
        m_outsideDrag = outside;
        viewport()->update();
    }
}

// Returns to the normal look when a drag leaves, drops or is refused. Calling it twice does no
// harm, as it repaints only if the frame was showing.
void ItemListView::endDrag()
{
    setDropIndicatorShown(true);
    if (m_outsideDrag) {
        m_outsideDrag = false;
        viewport()->update();
    }
}

namespace {

// How a drag is answered. The list's own rows (their ids, only ever dragged
// from the list) move; anything from outside is a copy (or a link): a source
// that hears "move" may remove its own file.
// Qt's view answers what the source proposed, so the answer is set before
// (for what the model is asked) and again after the view took the event.
class DropAnswer
{
public:
    // Picks the answer for an outside drag from what its source offers: copy if possible,
    // otherwise link. A source offering copy and move is answered with copy even if it proposed
    // move, and one offering only move is refused. Create it before the view's handler runs, and
    // call settle() after.
    explicit DropAnswer(QDropEvent *event)
        : m_event(event)
        , m_outside(!event->mimeData() || !event->mimeData()->hasFormat(ItemListModel::itemIdsMimeType))
    {
        // For the list's own rows m_action stays at IgnoreAction, but refused() also asks for an
        // outside drag, so they pass and keep the view's answer.
        if (!m_outside)
            return;
        const Qt::DropActions offered = event->possibleActions();
        m_action = offered & Qt::CopyAction ? Qt::CopyAction
            : offered & Qt::LinkAction      ? Qt::LinkAction
                                            : Qt::IgnoreAction;
        if (m_action != Qt::IgnoreAction)
            event->setDropAction(m_action);
    }
    // An outside drag that offers neither a copy nor a link is refused.
    bool refused() const { return m_outside && m_action == Qt::IgnoreAction; }
    void settle() const
    {
        // The view's handler may have put another action in the event, so the chosen one is set
        // again. An event that was not accepted is left alone.
        if (m_outside && m_event->isAccepted())
            m_event->setDropAction(m_action);
    }

private:
    // Not owned: the event lives only as long as the handler that received it, so the answer must
    // not outlive that call.
    QDropEvent *m_event;
    bool m_outside;
    Qt::DropAction m_action = Qt::IgnoreAction;
};

} // namespace

void ItemListView::dragEnterEvent(QDragEnterEvent *event)
{
    followDrag(event->mimeData());
    const DropAnswer answer(event);
    if (answer.refused())
        event->ignore();
    else
        QTreeView::dragEnterEvent(event);
    answer.settle();
    // A drag that is turned down here must not leave the frame behind. dragMoveEvent() does the
    // same, as the answer may change from one position to the next.
    if (!event->isAccepted())
        endDrag();
}

// Judges each move anew, with the same steps as on entering: set the look, choose the action, ask
// the view, and set the action again.
void ItemListView::dragMoveEvent(QDragMoveEvent *event)
{
    followDrag(event->mimeData());
    const DropAnswer answer(event);
    if (answer.refused())
        event->ignore();
    else
        QTreeView::dragMoveEvent(event);
    answer.settle();
    if (!event->isAccepted())
        endDrag();
}

void ItemListView::dragLeaveEvent(QDragLeaveEvent *event)
{
    endDrag();
    QTreeView::dragLeaveEvent(event);
}

// The look is reset last whether or not the drop was taken, as no leave event follows a drop.
void ItemListView::dropEvent(QDropEvent *event)
{
    const DropAnswer answer(event);
    if (answer.refused())
        event->ignore();
    else
        QTreeView::dropEvent(event);
    answer.settle();
    endDrag();
}

void ItemListView::paintEvent(QPaintEvent *event)
{
    QTreeView::paintEvent(event);
    if (!m_outsideDrag)
        return;
    QPainter painter(viewport());
    QPen pen(palette().color(QPalette::Highlight), 2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The pen is 2 pixels wide and centred on the line, so the rectangle is drawn one pixel in. In
    // a viewport 300 wide the lines run at 1 and 299 and cover 0 to 2 and 298 to 300, with nothing
    // cut off.
    painter.drawRect(viewport()->rect().adjusted(1, 1, -1, -1));
}

void ItemRowDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        const QString text = index.data(Qt::EditRole).toString();
        // Each keystroke is stored at once and the changed item is then loaded back into the open
        // field. Setting equal text again would send the cursor to the end and clear the undo
        // history while the user types.
        if (line->text() != text)
            line->setText(text);
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}
