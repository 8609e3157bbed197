#pragma once

#include "EditorServices.h"

#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QUuid>
#include <QWidget>

#include <optional>

class CommandActions;
class DetailView;
#include "LockPopover.h"
class QLabel;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolButton;
class SetListModel;

// A sidebar row: the set's name and its lock button, shown while the pointer
// is over the row, while its popup is open or while the set is locked.
class SidebarRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Leaves a name being typed alone when the store echoes it back.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    static QRect lockRect(const QRect &row);
    // Whether the lock button shows on a row.
    static bool showsLockButton(bool hovered, bool popupOpen, const QString &lockText);

    void setPopupRow(int row) { m_popupRow = row; }
    int popupRow() const { return m_popupRow; }

Q_SIGNALS:
    void lockClicked(int row);

private:
    int m_popupRow = -1;
};

// The sidebar's list of sets. F2 renames the current set, Delete removes it
// (after asking when it holds items).
class SidebarListView : public QListView
{
    Q_OBJECT
public:
    using QListView::QListView;

Q_SIGNALS:
    void deleteRequested();
    // Alt+Up/Down or Ctrl+Shift+Up/Down on a set: move it in the list.
    void moveRequested(int row, int step);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// The content of the Editor window: the sidebar of Login Sets and the detail
// of the set chosen in it. Edits are saved shortly after they happen. The
// application's commands shown in it are `commands`; their shortcuts work
// anywhere in the Editor's window.
class EditorView : public QWidget
{
    Q_OBJECT
public:

    explicit EditorView(const EditorServices &services, CommandActions *commands = nullptr, QWidget *parent = nullptr);
    ~EditorView() override;

    std::optional<int> selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(std::optional<int> index);
    // Shows the set at `index` of the store's list, when there is one (the
    // tray asks for a set).
    void showSet(int index);

    void addSet();
    // Deletes at once an empty set; asks first (Cancel by default) otherwise.
    void removeSelectedSet();
    // Moves the set at `row` one place up (-1) or down (+1) and keeps it selected.
    void moveSet(int row, int step);
    void deleteSelectedSet();
    void openLockPopover(int row);

    DetailView *detailView() const { return m_detail; }
    SidebarListView *setList() const { return m_list; }
    SetListModel *setModel() const { return m_model; }
    LockPopover *lockPopover() const { return m_popover; }
    QString placeholderText() const;
    // The sidebar beside the set's detail, as their layouts ask for them in
    // the view's font: the Editor's window opens at this size.
    QSize sizeHint() const override;

Q_SIGNALS:
    // The desktop's list of System Login Items (the autostart folder).
    void loginItemsSettingsRequested();
    // Shown for the first time with no set, to a user who has not seen the
    // introduction: it belongs over the Editor.
    void introductionRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void build();
    void applySelectionToView();
    void showDetail();
    void refreshWifiRow();
    void refreshEmptyState();
    // The sidebar's usual width in the view's font.
    int sidebarWidth() const;

    EditorServices m_services;
    CommandActions *m_commands;
    std::optional<int> m_selectedIndex;
    bool m_appeared = false;
    bool m_applying = false;

    SetListModel *m_model = nullptr;
    QSplitter *m_splitter = nullptr;
    QWidget *m_sidebar = nullptr;
    SidebarListView *m_list = nullptr;
    SidebarRowDelegate *m_delegate = nullptr;
    QWidget *m_emptyOverlay = nullptr;
    QWidget *m_wifiRow = nullptr;
    QLabel *m_wifiIcon = nullptr;
    QLabel *m_wifiName = nullptr;
    QToolButton *m_removeSet = nullptr;
    QStackedWidget *m_detailHost = nullptr;
    QLabel *m_placeholder = nullptr;
    DetailView *m_detail = nullptr;
    void closeLockPopover();

    QPointer<LockPopover> m_popover;
};
