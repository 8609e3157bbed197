#pragma once

#include "Crypter.h"
#include "LoginModel.h"
#include "SetFileFormat.h"

#include <platform/FileDialogs.h>

#include <QCoroTask>
#include <QByteArray>
#include <QDate>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>

#include <functional>
#include <optional>

class AlertPresenter;
class LoginsStore;

// Export of one Login Set to an encrypted set file and import back, including
// the item lists of Korvel, the earlier edition. Files are AES-128-CBC
// (Crypter) around compact JSON; no header.
//
// Items that come in from a file always get fresh ids, so importing one file
// into two sets never makes them share per-item records ("_args.<id>",
// startup durations). Used on the GUI thread only.
class PersistenceManager : public QObject
{
    Q_OBJECT
public:
    using ImportCompletion = std::function<void(const std::optional<LoginSet> &set)>;

    explicit PersistenceManager(FileDialogs &dialogs, QObject *parent = nullptr);
    ~PersistenceManager() override;

    // The pass phrase of current set files (a build setting by default). It
    // must encode to at least 16 bytes in UTF-8.
    QString key() const { return m_key; }
    void setKey(const QString &key) { m_key = key; }

    // Where a failed export is shown (besides the log); none: logged only.
    void setAlerts(AlertPresenter *alerts) { m_alerts = alerts; }

    // Shows the save sheet on the main window and writes the set as it is now
    // once the user confirms. Without a main window nothing happens.
    void exportSet(const LoginSet &set);
    // Shows the open panel. The completion gets the imported set (fresh item
    // ids), or nothing when the user cancelled or the file holds no set. The
    // file is read on a worker; the completion comes later on this thread,
    // with nothing when the file gave no answer within importDeadline(). It is
    // not called when this manager is gone before then. A Korvel file
    // becomes a new set named after `set`, without a lock.
    void importSet(const LoginSet &set, ImportCompletion completion);
    std::chrono::milliseconds importDeadline() const { return m_importDeadline; }
    void setImportDeadline(std::chrono::milliseconds deadline) { m_importDeadline = deadline; }

    // The commands' use of the two above with the store: export the stored
    // state of the selected set; import and replace the items of the set that
    // was selected when the command began. Both do nothing without a selection.
    void exportSelectedSet(const LoginsStore &store);
    void importIntoSelectedSet(LoginsStore &store);

    // Writes a current set file atomically (an existing file is replaced only
    // once the new one is complete). Failures are logged at error level.
    bool writeToFile(const LoginSet &set, const QString &path) const;
    // A current set file's package, any build; nothing when the file cannot be
    // read, decrypted or decoded (logged). These read the file system: not on
    // a window's thread.
    std::optional<SetFilePackage> readFromFile(const QString &path) const;
    // A Korvel file's items (ids as stored); nothing on failure (logged).
    std::optional<QList<LoginItem>> readFromFileKorvel(const QString &path) const;

    // The same steps on bytes in memory, under a given pass phrase.
    static std::optional<QByteArray> encodeSetFile(const LoginSet &set, const QString &key);
    static std::optional<SetFilePackage> packageFromFileData(const QByteArray &fileData, const QString &key);
    static std::optional<QList<LoginItem>> korvelItemsFromFileData(const QByteArray &fileData,
                                                                   const QString &key = korvelKey());
    // Decoding of decrypted JSON text.
    static std::optional<SetFilePackage> decodePackage(const QByteArray &json, QString *error = nullptr);
    static std::optional<QList<LoginItem>> decodeKorvelItems(const QByteArray &json, QString *error = nullptr);

    // "yyyy-MM-dd_<name>" with the set-file suffix, e.g. 2025-03-14_Work.velmora;
    // a "/" in the name (not allowed in a file name) becomes "-".
    static QString proposedFileName(const LoginSet &set, const QDate &date);
    // The panel types: current set files, and for import Korvel files as well.
    static FileDialogs::FileType velmoraFileType();
    static FileDialogs::FileType korvelFileType();
    // Gives every item a new id, so that nothing stored for the file's items
    // (or for another set's copy of them) attaches to these.
    static QList<LoginItem> withFreshIds(QList<LoginItem> items);
    // The pass phrase of Korvel files (a build setting).
    static QString korvelKey();
    // Set files above this size are refused unread: a real set of hundreds
    // of items takes tens of kilobytes.
    static constexpr qint64 maxSetFileSize = 4 * 1024 * 1024;

    // The import as its worker runs it: reads the file at `path` and decodes
    // it, current format first, into a copy of `target` with fresh ids.
    static std::optional<LoginSet> importFromFile(const QString &path, const LoginSet &target, const QString &key);

private:
    struct ReadFailure
    {
        QString reason;
        bool tooLarge = false;
        bool notRegular = false; // a FIFO, a device or a socket
    };
    static bool writeSetFile(const LoginSet &set, const QString &path, const QString &key, QString *error = nullptr);
    static std::optional<QByteArray> readSetFile(const QString &path, ReadFailure *failure);
    static std::optional<QByteArray> readWholeFile(const QString &path);
    // Reads the chosen file on a worker and hands the set to `completion`.
    QCoro::Task<> importFrom(QString path, LoginSet set, ImportCompletion completion);

    FileDialogs &m_dialogs;
    QString m_key;
    std::chrono::milliseconds m_importDeadline{10000};
    AlertPresenter *m_alerts = nullptr;
};
