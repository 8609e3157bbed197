// Internet-location files come from anywhere (a download, a share): a
// .webloc property list, a .url shortcut or a .desktop link. Whatever they
// hold, only a web address may come out, and nothing may crash.
//
// The first byte picks the kind of file; the rest is its content. Kind 3 is
// a .webloc whose content gets the binary property list's magic in front,
// so every run reaches the binary reader.

#include "FuzzHome.h"

#include <core/BinaryPropertyList.h>
#include <core/FileInfo.h>
#include <platform/Journal.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdint>
#include <cstdlib>

namespace {

QTemporaryDir *s_dir = nullptr;

void checkWebAddress(const std::optional<QUrl> &url)
{
    if (!url)
        return;
    const QString scheme = url->scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    s_dir = makeFuzzHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const char *const suffixes[] = {".webloc", ".url", ".desktop", ".webloc"};
    const int kind = data[0] % 4;
    const char *suffix = suffixes[kind];
    QByteArray content(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (kind == 3)
        content.prepend("bplist00");

    // The property-list readers on the bytes themselves.
    QString error;
    const std::optional<QUrl> fromData = FileInfo::urlFromWeblocData(content, &error);
    if (fromData && (!error.isEmpty() || !fromData->isValid()))
        std::abort();
    const std::optional<QString> text = BinaryPropertyList::topLevelString(content, QStringLiteral("URL"), &error);
    if (text && !error.isEmpty())
        std::abort();

    // The whole path: the file's type detected, its address read, an item
    // made; in a folder that holds nothing an earlier input left.
    resetFuzzHome(*s_dir);
    const QString path = s_dir->path() + QStringLiteral("/link") + QLatin1String(suffix);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(content);
    }
    checkWebAddress(FileInfo::webAddressInFile(path));
    FileInfo::fromUrl(QUrl::fromLocalFile(path));
    return 0;
}
