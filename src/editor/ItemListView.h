#pragma once

#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QUuid>

class ItemListModel;
class ItemSortProxy;
class QTimer;
class QVariantAnimation;

// Paints an item row: icon and name (red when the application is not
// running, struck through when skipped, dimmed icon for an unmounted
// volume), the Unix-executable symbol and the double-entry eraser; the
// needs-network toggle; the delay with its stepper.
class ItemRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ItemRowDelegate(ItemListModel *model, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Leaves a name being typed alone when the store echoes it back.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Where the parts of a cell are drawn.
    static QRect eraserRect(const QRect &cell);
    static QRect unixRect(const QRect &cell, bool withEraser);
    static QRect stepperRect(const QRect &cell);
    // The hide-after-launch box, in the middle of its cell.
    static QRect hideBoxRect(const QStyleOptionViewItem &option);

    static QString unixText(bool inTerminal);
    static QString namePlaceholder();

    // The spinner of an in-app run is drawn turned by this many steps.
    static constexpr int kSpinnerSteps = 12;
    int spinnerStep() const { return m_spinnerStep; }
    void setSpinnerStep(int step) { m_spinnerStep = step % kSpinnerSteps; }

    // How a name in red ("not running") is drawn: a red that reads on the
    // list's base colour, and on a selected row a backdrop of that colour
    // behind the name, since no red reads on every selection colour.
    struct NameColors
    {
        QColor ink;
        QColor backdrop; // invalid: none
    };
    static NameColors notRunningColors(const QPalette &palette, QPalette::ColorGroup group, bool selected);

Q_SIGNALS:
    void eraserClicked(const QUuid &itemId);

private:
    ItemListModel *m_model;
    int m_spinnerStep = 0;
};

// The column header: "Title" followed by a chevron while the list is
// sorted by name. "Title" acts as a button: under the pointer it shows a
// faint rounded highlight and the pointing hand, and a click on it switches
// the order.
class ItemListHeader : public QHeaderView
{
    Q_OBJECT
public:
    explicit ItemListHeader(ItemSortProxy *rows, QWidget *parent = nullptr);

    // Where "Title" (and its chevron) is, with its padding: the button.
    QRect titleButtonRect() const;
    bool isTitleHovered() const { return m_titleHovered; }
    // The highlight's strength, 0 (none) to 1, fading in and out.
    qreal titleHighlight() const { return m_highlight; }
    // The width a column's title needs, in the header's font.
    int titleWidth(int section) const { return sectionSizeFromContents(section).width(); }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    // "Title" is a button for the keyboard too: Tab reaches it, Space or
    // Return switches the order.
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void setTitleHovered(bool hovered);

    ItemSortProxy *m_rows;
    QVariantAnimation *m_fade;
    bool m_titleHovered = false;
    qreal m_highlight = 0;
};

// The item list: rows of the shown set under a column header whose "Title"
// switches between the user's order and name order. Keys: + and - step the
// delay of the current row, N toggles needs network, H hide after launch,
// Delete removes the selected rows (after asking), F2 renames, the menu key
// opens the row's menu, Alt+Up and Alt+Down (or Ctrl+Shift+Up and Down) move
// the selected rows in the start order. It shows the items through the
// proxy that sorts them; its actions name the items by id.
class ItemListView : public QTreeView
{
    Q_OBJECT
public:
    explicit ItemListView(ItemSortProxy *rows, QWidget *parent = nullptr);

    ItemSortProxy *sortProxy() const { return m_rows; }
    ItemRowDelegate *rowDelegate() const { return m_delegate; }
    ItemListHeader *listHeader() const { return m_header; }
    // The fixed columns as wide as their contents and titles need in the
    // list's font; the name column takes the rest.
    void applyColumnWidths();
    // Every column's title whole, a name column for a usual name, and the
    // header with several rows below it.
    QSize sizeHint() const override;
    // An outside drag is over the list: it is framed as a whole.
    bool showsOutsideDrop() const { return m_outsideDrag; }
    // Whether a spinner of an in-app run is shown and turning.
    bool isSpinnerTurning() const;

    // -1 for the keys that move rows up, +1 for those that move them down
    // (Alt+Up/Down, Ctrl+Shift+Up/Down), else 0. The set list uses them too.
    static int moveStep(const QKeyEvent *event);

Q_SIGNALS:
    void sortToggled();
    void deleteRequested();
    void moveRequested(int step);
    void contextMenuRequested(const QUuid &itemId, const QPoint &globalPos);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Outside drops join the end of the set wherever they are let go: the
    // list shows that by a frame round the whole list, not a line between rows.
    void followDrag(const QMimeData *data);
    void endDrag();
    void refreshSpinner();
    QList<int> spinningRows() const;
    bool headerTakesTab() const;
    void moveFocus(QWidget *to, Qt::FocusReason reason);

    ItemSortProxy *m_rows;
    ItemListModel *m_model;
    ItemRowDelegate *m_delegate;
    ItemListHeader *m_header;
    QTimer *m_spinner;
    bool m_movingFocus = false; // between the header and the rows, by Tab
    bool m_outsideDrag = false;
};
