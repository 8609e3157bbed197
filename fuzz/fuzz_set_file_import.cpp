// Feeds bytes to the set-file import: as a current and as a Korvel file (the
// decrypt step included), as decrypted JSON through the decoders, and, after
// encrypting them with each pass phrase, through the whole file path, so that
// the fuzzer reaches the JSON code behind the cipher.
#include "FuzzHome.h"

#include <platform/Journal.h>
#include <core/PersistenceManager.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

// Answers the open panel at once with one path.
class ImmediateDialogs : public FileDialogs
{
public:
    QString path;
    bool hasMainWindow() const override { return true; }
    void beginSaveSheet(const SaveRequest &, SaveCompletion completion) override { completion(QString()); }
    void beginOpenPanel(const OpenRequest &, OpenCompletion completion) override { completion({path}); }
};

struct Context
{
    // Also the home and XDG folders, so that nothing reaches the real ones.
    QTemporaryDir *dir = makeFuzzHome();
    ImmediateDialogs dialogs;
    PersistenceManager manager{dialogs};
    QString filePath;
};

Context *s_context = nullptr;

// A decoded package must survive being written again.
void checkRoundTrip(const SetFilePackage &package, const QString &key)
{
    const std::optional<QByteArray> again = PersistenceManager::encodeSetFile(package.loginSet, key);
    if (!again)
        abort();
    const std::optional<SetFilePackage> back = PersistenceManager::packageFromFileData(*again, key);
    if (!back || back->loginSet.id != package.loginSet.id
        || back->loginSet.loginItems.size() != package.loginSet.loginItems.size())
        abort();
}

void importFile(const QByteArray &fileData)
{
    if (!writeFuzzFile(s_context->filePath, fileData.constData(), size_t(fileData.size())))
        abort();
    LoginSet target;
    target.name = QStringLiteral("Selected");
    // What the import's worker runs, here and to its end: a fuzzer has no
    // event loop to hear back from a worker.
    const std::optional<LoginSet> set =
        PersistenceManager::importFromFile(s_context->filePath, target, s_context->manager.key());
    if (set && set->id.isNull())
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Its journal goes nowhere: thousands of runs log failures.
    s_context = new Context;
    if (!s_context->dir->isValid())
        abort();
    s_context->filePath = s_context->dir->filePath(QStringLiteral("input.velmora"));
    s_context->dialogs.path = s_context->filePath;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Every input from the same state: nothing an earlier import left.
    resetFuzzHome(*s_context->dir);
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString key = s_context->manager.key();
    const QString korvelKey = PersistenceManager::korvelKey();

    // The bytes as a file of either format: mostly stopped by the cipher.
    if (const auto package = PersistenceManager::packageFromFileData(bytes, key))
        checkRoundTrip(*package, key);
    (void)PersistenceManager::korvelItemsFromFileData(bytes, korvelKey);

    // The bytes as decrypted JSON.
    if (const auto package = PersistenceManager::decodePackage(bytes))
        checkRoundTrip(*package, key);
    (void)PersistenceManager::decodeKorvelItems(bytes);

    // The bytes as plain text inside a valid file of each format, read back
    // through the file, the decrypt step and the import's fall-back order.
    const std::optional<QByteArray> current = Crypter().encrypt(bytes, key);
    const std::optional<QByteArray> legacy = Crypter().encrypt(bytes, korvelKey);
    if (!current || !legacy)
        abort();
    importFile(*current);
    importFile(*legacy);
    importFile(bytes);
    return 0;
}
