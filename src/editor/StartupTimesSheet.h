#pragma once

#include <core/LoginModel.h>
#include <platform/MountTable.h>

#include <QDialog>
#include <QUuid>

class AlertPresenter;
class AppImage;
class FaviconService;
class FileDialogs;
class IconCache;
class LoginsStore;
class UserDefaults;
class QPushButton;
class QTreeWidget;

// The window-modal sheet of how long each item of a set took to start at
// the last login, slowest first, with an export of the figures as CSV.
// It shows the set and durations as they were when it opened.
class StartupTimesSheet : public QDialog
{
    Q_OBJECT
public:
    StartupTimesSheet(const LoginsStore &store, UserDefaults &defaults, IconCache &icons, FileDialogs &fileDialogs,
                      AlertPresenter &alerts, FaviconService *favicons, const QUuid &setId, QWidget *parent,
                      const QString &mountInfoPath = MountTable::defaultPath());
    ~StartupTimesSheet() override;

    QList<StartupDelta> sortedDeltas() const { return m_sorted; }
    QList<StartupFailure> failures() const { return m_failures; }
    // The text of the last export ("" before the first).
    QString csvText() const { return m_csv; }

    void exportCsv();

private:
    void fillList();
    void save(const QString &path);

    FileDialogs &m_fileDialogs;
    AlertPresenter &m_alerts;
    QUuid m_setId;
    QList<LoginItem> m_items;
    QList<StartupDelta> m_sorted;
    QList<StartupFailure> m_failures;
    QString m_csv;
    AppImage *m_images;
    QTreeWidget *m_list;
    QPushButton *m_export;
};
