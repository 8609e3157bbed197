/*
 * Moves one login set out to an encrypted file and back in. Export runs from the save sheet
 * through writeSetFile and encodeSetFile: JSON first, then encryption, then an atomic write.
 * Import runs from the open panel to importFrom, which has a worker execute importFromFile and
 * then resumes to hand the result to the completion. The functions doing the file work on both
 * paths are static and take the key as an argument, so neither the worker nor a late callback
 * touches a member. Dialog callbacks and the coroutine hold the manager by QPointer and test it
 * before going on.
 */
#include "PersistenceManager.h"

#include <platform/BuildConfig.h>
#include "JsonCoding.h"
#include "Log.h"
#include "LoginsStore.h"
#include "VolumePasswords.h"

#include <platform/FileProbe.h>
#include <platform/FileWorkers.h>
#include <platform/AlertPresenter.h>
#include <platform/AtomicFile.h>

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <unistd.h>

namespace {

// Decrypts set-file bytes and decodes the JSON inside. Each failure is logged;
// a decoding one as `notDecoded` followed by the reason.
template<typename T>
std::optional<T> decryptAndDecode(const QByteArray &fileData, const QString &key,
                                  std::optional<T> (*decode)(const QByteArray &json, QString *error),
                                  const QString &notDecoded)
{
    CrypterError error;
    const std::optional<QByteArray> json = Crypter().decrypt(fileData, key, &error);
    if (!json) {
        VLOG(Error, QStringLiteral("Error decrypting data"));
        return std::nullopt;
    }
    QString why;
    std::optional<T> decoded = decode(*json, &why);
    // Info only, because importFromFile may still succeed with the other format; it logs an error
    // itself once both have failed.
    if (!decoded)
        VLOG(Info, notDecoded + why);
    return decoded;
}

} // namespace

// Keeps a reference to `dialogs`, which must outlive this object. The key starts from the build
// setting and can be changed with setKey; an export or import takes its copy of the key when it
// begins.
PersistenceManager::PersistenceManager(FileDialogs &dialogs, QObject *parent)
    : QObject(parent)
    , m_dialogs(dialogs)
    , m_key(QStringLiteral(VELMORA_SET_PASSPHRASE))
{
    VLOG(Info, QStringLiteral("Initializing PersistenceManager"));
}

// Nothing is cancelled here: callbacks still pending find their QPointer null and act on that.
PersistenceManager::~PersistenceManager() = default;

QString PersistenceManager::korvelKey()
{
    return QStringLiteral(VELMORA_LEGACY_PASSPHRASE);
}

// The pattern comes out as "*.velmora". proposedFileName uses the same suffix constant, so a file
// exported under its proposed name matches this filter on import.
FileDialogs::FileType PersistenceManager::velmoraFileType()
{
    return {QString::fromLatin1(SetFileTypes::velmoraMimeType), tr("Velmora set file"),
            {QStringLiteral("*.") + QString::fromLatin1(SetFileTypes::velmoraSuffix)}};
}

FileDialogs::FileType PersistenceManager::korvelFileType()
{
    return {QString::fromLatin1(SetFileTypes::korvelMimeType), tr("Korvel set file"),
            {QStringLiteral("*.") + QString::fromLatin1(SetFileTypes::korvelSuffix)}};
}

// A set called "Work/Home" on 14 March 2025 gives "2025-03-14_Work-Home.velmora". The year-first
// date makes exports of one set sort by day.
QString PersistenceManager::proposedFileName(const LoginSet &set, const QDate &date)
{
    QString name = set.name;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    // A NUL would end the name early wherever it is passed on as a C string.
    name.remove(QChar(0));
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('_') + name + QLatin1Char('.')
        + QString::fromLatin1(SetFileTypes::velmoraSuffix);
}

QList<LoginItem> PersistenceManager::withFreshIds(QList<LoginItem> items)
{
    // Writing through the reference detaches the implicitly shared list, so a caller that passed a
    // copy keeps its own ids unchanged. Order and all other fields stay as they were.
    for (LoginItem &item : items)
        item.id = QUuid::createUuid();
    return items;
}

// ---- Export ----

void PersistenceManager::exportSet(const LoginSet &set)
{
    if (!m_dialogs.hasMainWindow()) {
        VLOG(Info, QStringLiteral("No main window to show the save panel on; nothing exported"));
        return;
    }
    FileDialogs::SaveRequest request;
    request.title = tr("Export Set");
    request.proposedFileName = proposedFileName(set, QDate::currentDate());
    request.allowedTypes = {velmoraFileType()};
    // Once the user has confirmed, the file is written even if this manager
    // has gone meanwhile, so the completion holds what it needs by value.
    m_dialogs.beginSaveSheet(request, [set, key = m_key, self = QPointer<PersistenceManager>(this)](const QString &path) {
        // An empty path means no file was chosen, so there is nothing to write and nothing to
        // report.
        if (path.isEmpty())
            return;
        QString error;
        // The order of this condition matters: the write runs first, whether or not the manager
        // still exists. Only after a failure is `self` tested, and it must come before the access
        // to m_alerts.
        if (writeSetFile(set, path, key, &error) || !self || !self->m_alerts)
            return;
        AlertRequest alert;
        alert.title = tr("The set could not be exported");
        // The presenter shows its text as plain text; the path is the user's own.
        alert.message = tr("Writing “%1” failed: %2").arg(path, error);
        alert.warning = true;
        self->m_alerts->present(alert, {});
    });
}

void PersistenceManager::exportSelectedSet(const LoginsStore &store)
{
    const std::optional<LoginSet> selected = store.selectedSet();
    if (!selected) {
        VLOG(Info, QStringLiteral("No set selected; nothing to export"));
        return;
    }
    // The stored set, not the selection's copy, which later edits leave behind.
    exportSet(store.set(selected->id).value_or(*selected));
}

bool PersistenceManager::writeToFile(const LoginSet &set, const QString &path) const
{
    // Passes no error string, so the reason for a failure is found only in the log.
    return writeSetFile(set, path, m_key);
}

std::optional<QByteArray> PersistenceManager::encodeSetFile(const LoginSet &set, const QString &key)
{
    QString why;
    // A set file never carries a password: its key is the same in every
    // copy of Velmora, so it hides nothing from someone who can read it.
    const std::optional<QByteArray> json =
        JsonCoding::encode(SetFilePackage{SetFilePackage::currentBuild, withoutPasswords(set)}, &why);
    if (!json) {
        VLOG(Error, QStringLiteral("Error encoding set \"%1\": %2").arg(set.name, why));
        return std::nullopt;
    }
    CrypterError error;
    // Encryption starts only from complete JSON; a failure in either step returns nothing, so no
    // caller can write half a result.
    std::optional<QByteArray> cipherText = Crypter().encrypt(*json, key, &error);
    if (!cipherText) {
        VLOG(Error, QStringLiteral("Error encrypting data: ") + error.description);
        return std::nullopt;
    }
    return cipherText;
}

bool PersistenceManager::writeSetFile(const LoginSet &set, const QString &path, const QString &key, QString *error)
{
    // Encoding finishes before the path is touched, so a set that cannot be encoded leaves an
    // existing file as it is.
    const std::optional<QByteArray> data = encodeSetFile(set, key);
    if (!data) {
        // The details were logged by encodeSetFile; this shorter, translated text is what the
        // export alert shows.
        if (error)
            *error = tr("the set could not be encoded");
        return false;
    }
    // Written beside the target and renamed over it, so a failed export
    // never leaves a truncated file or destroys the old one.
    // Readable by the user only, like the sets file.
    const AtomicFile::Result written = AtomicFile::write(path, *data, AtomicFile::kPrivate);
    if (!written) {
        VLOG(Error, QStringLiteral("Error saving file: %1 (%2)").arg(written.error, path));
        if (error)
            *error = written.error;
        return false;
    }
    return true;
}

// ---- Import ----

void PersistenceManager::importSet(const LoginSet &set, ImportCompletion completion)
{
    FileDialogs::OpenRequest request;
    request.title = tr("Choose a file");
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = false;
    // The type the user picks is not passed on. importFromFile goes by the content, so a Korvel
    // file with the other suffix is still recognised.
    request.allowedTypes = {velmoraFileType(), korvelFileType()};
    m_dialogs.beginOpenPanel(request, [self = QPointer<PersistenceManager>(this), set,
                                       completion = std::move(completion)](const QStringList &paths) {
        if (!self)
            return;
        // Covers both an empty list and an empty first entry. The completion is called here too,
        // so the caller learns that the import has ended.
        if (paths.isEmpty() || paths.first().isEmpty()) {
            if (completion)
                completion(std::nullopt);
            return;
        }
        // The returned task is dropped on purpose of no result: a QCoro::Task starts at once and
        // runs on without its handle. The lambda is not mutable, so `completion` is const here and
        // importFrom receives a copy.
        self->importFrom(paths.first(), set, completion);
    });
}

// The parameters are taken by value because the coroutine outlives the call: after the first
// suspension the caller's path list and lambda may be gone, and references to them would dangle.
QCoro::Task<> PersistenceManager::importFrom(QString path, LoginSet set, ImportCompletion completion)
{
    // Read and decoded on a worker: the file may sit on a stalled share (or
    // be a FIFO, refused there unopened); the window goes on meanwhile.
    const QPointer<PersistenceManager> self(this);
    // Copied before the wait, so the log message below names the limit this import really had,
    // even if setImportDeadline is called meanwhile.
    const std::chrono::milliseconds deadline = m_importDeadline;
    // The worker's lambda holds copies and calls a static function, so it never reaches into this
    // object from another thread.
    const auto job = FileWorkers::start<std::optional<LoginSet>>(
        path, [path, set, key = m_key] { return importFromFile(path, set, key); });
    QCoro::Task<std::optional<std::optional<LoginSet>>> reading = FileWorkers::await(job, deadline);
    // The two optionals mean different things: the outer one is empty when the deadline passed,
    // the inner one when the file was dealt with but gave no set. The completion gets nothing in
    // both cases; only the first is logged here, as importFromFile logs the second.
    const std::optional<std::optional<LoginSet>> imported = co_await reading;
    // The manager may have been destroyed during the wait, and `this` cannot tell, so the QPointer
    // is asked.
    if (!self)
        co_return;
    if (!imported) {
        VLOG(Error, QStringLiteral("Could not import \"%1\": the file did not answer within %2 ms; nothing changed")
                        .arg(path)
                        .arg(deadline.count()));
    }
    if (completion)
        completion(imported ? *imported : std::nullopt);
}

void PersistenceManager::importIntoSelectedSet(LoginsStore &store)
{
    const std::optional<LoginSet> selected = store.selectedSet();
    if (!selected) {
        VLOG(Info, QStringLiteral("No set selected; nothing to import into"));
        return;
    }
    // Only the id is kept, since the selection can change while the panel is open. The store is
    // guarded for the same reason: it may be gone by the time the file is read.
    const QUuid targetId = selected->id;
    importSet(*selected, [guard = QPointer<LoginsStore>(&store), targetId](const std::optional<LoginSet> &imported) {
        if (!imported || !guard)
            return;
        // Takes over the items alone; the id, name and lock of the imported set are ignored, so
        // the target keeps its own.
        if (!guard->replaceItems(targetId, imported->loginItems))
            VLOG(Error, QStringLiteral("The set to import into no longer exists; nothing imported"));
    });
}

// Of `target` only the name is used, and only for a Korvel file. A Velmora file brings its own set
// id, name and lock, with just the item ids replaced.
std::optional<LoginSet> PersistenceManager::importFromFile(const QString &path, const LoginSet &target,
                                                           const QString &key)
{
    // Opened and read once; both formats are tried on the same bytes.
    ReadFailure failure;
    const std::optional<QByteArray> data = readSetFile(path, &failure);
    if (!data) {
        // These two reasons explain the refusal by themselves, so one message is enough. Other
        // failures log the system's reason first and then the outcome.
        if (failure.tooLarge || failure.notRegular) {
            VLOG(Error, QStringLiteral("Could not import \"%1\": %2; nothing changed").arg(path, failure.reason));
        } else {
            VLOG(Error, QStringLiteral("Error reading file: %1 (%2)").arg(failure.reason, path));
            VLOG(Error, QStringLiteral("Could not import \"%1\": the file cannot be read; nothing changed").arg(path));
        }
        return std::nullopt;
    }
    if (std::optional<SetFilePackage> package = packageFromFileData(*data, key)) {
        // A package of another build has decoded but is not used. With build 2, for instance, the
        // mismatch is logged, the bytes are still tried as Korvel items, and the final error
        // follows if that fails too.
        if (package->build == SetFilePackage::currentBuild) {
            LoginSet set = std::move(package->loginSet);
            set.loginItems = withFreshIds(std::move(set.loginItems));
            return set;
        }
        VLOG(Info, QStringLiteral("Set file has format build %1, which this version cannot read").arg(package->build));
    }
    if (std::optional<QList<LoginItem>> items = korvelItemsFromFileData(*data, korvelKey())) {
        // A Korvel file is a bare list of items with no set around it, so the set's id is made
        // here and its name borrowed from the target.
        LoginSet set;
        set.id = QUuid::createUuid();
        set.name = target.name;
        set.lockedTo.clear();
        set.loginItems = withFreshIds(std::move(*items));
        return set;
    }
    VLOG(Error, QStringLiteral("Could not import \"%1\": not a readable Velmora or Korvel set file; nothing changed")
                    .arg(path));
    return std::nullopt;
}

// `failure` must not be null: it is written without a check. Nothing is logged here; each caller
// words its own message from the reason.
std::optional<QByteArray> PersistenceManager::readSetFile(const QString &path, ReadFailure *failure)
{
    QString error;
    // A regular file only: a FIFO or a device would block the reader for as
    // long as nobody writes to it.
    const int fd = FileProbe::openRegular(path, &error);
    if (fd < 0) {
        // Asked only after the open failed, to tell a special file from an ordinary error such as
        // missing permission.
        const FileStatus status = FileProbe::status(path);
        failure->notRegular = status.isSpecial();
        failure->reason = failure->notRegular ? QStringLiteral("it is %1, not a regular file").arg(FileProbe::describe(status.type))
                                              : error;
        return std::nullopt;
    }
    QFile file;
    // Once open, the QFile owns the descriptor and closes it on every return below. When open
    // fails it has not taken it over, so it is closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        failure->reason = file.errorString();
        return std::nullopt;
    }
    // No real set comes near this; a larger file is refused before it is read.
    if (file.size() > maxSetFileSize) {
        failure->tooLarge = true;
        failure->reason = QStringLiteral("the file is %1 bytes, larger than any set file (at most %2 bytes)")
                              .arg(file.size())
                              .arg(maxSetFileSize);
        return std::nullopt;
    }
    // At most one byte beyond the limit: a file that grows while read is
    // caught as well.
    QByteArray data = FileProbe::readUpTo(file, maxSetFileSize);
    if (data.size() > maxSetFileSize) {
        failure->tooLarge = true;
        failure->reason = QStringLiteral("larger than any set file (at most %1 bytes)").arg(maxSetFileSize);
        return std::nullopt;
    }
    // After an error the buffer may hold only the start of the file, which must not reach the
    // decoder.
    if (file.error() != QFileDevice::NoError) {
        failure->reason = file.errorString();
        return std::nullopt;
    }
    return data;
}

// Adds the log message to readSetFile for the two readFromFile methods; importFromFile calls
// readSetFile directly because it needs the flags as well as the text.
std::optional<QByteArray> PersistenceManager::readWholeFile(const QString &path)
{
    ReadFailure failure;
    std::optional<QByteArray> data = readSetFile(path, &failure);
    if (!data)
        VLOG(Error, QStringLiteral("Error reading file: %1 (%2)").arg(failure.reason, path));
    return data;
}

std::optional<SetFilePackage> PersistenceManager::readFromFile(const QString &path) const
{
    const std::optional<QByteArray> data = readWholeFile(path);
    if (!data)
        return std::nullopt;
    // Unlike importFromFile, this neither checks the build nor replaces the item ids.
    return packageFromFileData(*data, m_key);
}

std::optional<QList<LoginItem>> PersistenceManager::readFromFileKorvel(const QString &path) const
{
    const std::optional<QByteArray> data = readWholeFile(path);
    if (!data)
        return std::nullopt;
    // Uses the fixed Korvel key, so setKey has no effect on reading these files.
    return korvelItemsFromFileData(*data, korvelKey());
}

std::optional<SetFilePackage> PersistenceManager::packageFromFileData(const QByteArray &fileData, const QString &key)
{
    return decryptAndDecode(fileData, key, &decodePackage, QStringLiteral("Set file holds no Velmora set: "));
}

std::optional<QList<LoginItem>> PersistenceManager::korvelItemsFromFileData(const QByteArray &fileData,
                                                                            const QString &key)
{
    return decryptAndDecode(fileData, key, &decodeKorvelItems, QStringLiteral("Set file holds no Korvel items: "));
}

std::optional<SetFilePackage> PersistenceManager::decodePackage(const QByteArray &json, QString *error)
{
    return JsonCoding::decode<SetFilePackage>(json, error);
}

std::optional<QList<LoginItem>> PersistenceManager::decodeKorvelItems(const QByteArray &json, QString *error)
{
    // Decodes into Korvel's own record first, which requires no "skip" key, and converts
    // afterwards.
    const std::optional<QList<KorvelItem>> korvelItems = JsonCoding::decode<QList<KorvelItem>>(json, error);
    if (!korvelItems)
        return std::nullopt;
    // The conversion cannot fail: a kind that is not recognised becomes Unknown. Ids are kept as
    // stored; importFromFile replaces them.
    QList<LoginItem> items;
    items.reserve(korvelItems->size());
    for (const KorvelItem &korvelItem : *korvelItems)
        items.append(korvelItem.toLoginItem());
    return items;
}
