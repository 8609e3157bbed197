#pragma once

#include "AddItemsSheet.h"

#include "EditorServices.h"
#include <core/LoginModel.h>

#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class AppImage;
class FaviconService;
class CommandActions;
class ElidedLabel;
class ItemActions;
class ItemDropHandler;
class ItemListModel;
class ItemListView;
class ItemSortProxy;
class QAction;
class QLabel;
class QMenu;
class QTimer;
class QToolBar;
class QToolButton;

// The detail column of the Editor: one Login Set with its toolbar and
// commands menu (the application's commands and the set's own), the count of
// items that will start, the item list with its header, the add and remove
// buttons and the selection text.
//
// It keeps the store's selected set and AppState's selected item ids in step
// with what it shows, and loads the shown set's startup durations.
class DetailView : public QWidget
{
    Q_OBJECT
public:
    DetailView(const EditorServices &services, CommandActions *commands, QWidget *parent = nullptr);
    ~DetailView() override;

    // Shows the set with this id.
    void setSetId(const QUuid &setId);
    QUuid setId() const { return m_setId; }

    // Writes the shown set into the store's selection, as on showing it.
    void writeSelection();

    ItemListModel *model() const { return m_model; } // the stored order
    ItemSortProxy *sortProxy() const { return m_sort; } // the order shown
    ItemListView *list() const { return m_list; }
    ItemActions *actions() const { return m_actions; }
    QMenu *commandsMenu() const { return m_menu; }
    QList<StartupDelta> startupDeltas() const { return m_deltas; }
    QSet<QUuid> selectedIds() const;
    void setSelectedIds(const QSet<QUuid> &ids);

    QString countText() const;
    QString hintText() const;
    QString selectionText() const;
    static QString countText(qsizetype active);
    // The red of the banner's "Update now".
    static QColor updateNowColor();

    // The actions of the toolbar and the menu.
    QAction *commandAction(const QString &objectName) const;
    QToolBar *toolbar() const { return m_toolbar; }

    // A line below the list (the start-up and last-login times).
    void setFootnote(QWidget *footnote);

    // The + button: the sheet of installed applications and mounted shares,
    // with a file chooser for any file or folder instead.
    void chooseItems();
    // What the sheet lists; without sources it lists nothing.
    void setAddSources(std::function<AddItemsSheet::Sources()> sources) { m_addSources = std::move(sources); }
    ItemDropHandler *dropHandler() const { return m_drops; }
    // The site icons of this view and of the sheets it opens.
    FaviconService *favicons() const { return m_favicons; }

    // Remove: asks first; the answer's default is Cancel.
    void requestRemoveSelected();
    // Moves the selected items one place up (-1) or down (+1) in the start
    // order, as dragging them would.
    void moveSelected(int step);
    // Load set: replaces the shown set's items with those of a set file.
    void loadSetFile();
    void showStartupTimes();

Q_SIGNALS:
    void startupTimesSheetOpened(QWidget *sheet);
    void addItemsSheetOpened(AddItemsSheet *sheet);
    // "System Login Items": the desktop's list of them (the autostart folder).
    void loginItemsSettingsRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildToolbar(QToolBar *toolbar);
    void paintToolbarIcons();
    void styleToolbarButtons();
    void buildMenu();
    void refreshTexts();
    void refreshSelectionText();
    void loadDeltas();
    void syncStoreSelection();
    void setSort(bool sorted);
    void chooseFiles(bool folder, const QUuid &setId);

    EditorServices m_services;
    CommandActions *m_commands;
    FaviconService *m_favicons; // site icons, shared with the sheets this view opens
    QUuid m_setId;
    std::optional<LoginSet> m_lastSelected;
    QList<StartupDelta> m_deltas;
    bool m_hasFailures = false; // failed starts are stored for the set
    bool m_showLater = false;

    AppImage *m_images = nullptr;
    ItemDropHandler *m_drops = nullptr;
    ItemListModel *m_model;
    ItemSortProxy *m_sort;
    ItemListView *m_list;
    ItemActions *m_actions;
    QTimer *m_runningTimer;

    ElidedLabel *m_title;
    QWidget *m_banner;
    QLabel *m_count;
    QLabel *m_hint;
    ElidedLabel *m_selection;
    QToolButton *m_remove;
    QToolBar *m_toolbar = nullptr;
    QToolButton *m_menuButton = nullptr;
    QAction *m_loginItemsAction = nullptr;
    QAction *m_launchAll = nullptr;
    QAction *m_stopAll = nullptr;
    QAction *m_startupTimes = nullptr;
    QMenu *m_menu = nullptr;
    QTimer *m_textsTimer;
    std::function<AddItemsSheet::Sources()> m_addSources;
};
