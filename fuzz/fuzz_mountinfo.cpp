// /proc/self/mountinfo as the kernel writes it, with escapes, odd sources
// and damaged lines: the table must come out or lines be skipped, and the
// network addresses made from it must be smb addresses.

#include <platform/Journal.h>
#include <platform/MountTable.h>

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

void checkAddress(const QString &address)
{
    if (!address.isEmpty() && !address.startsWith(QLatin1String("smb://")))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Journal::setSink([](const JournalEntry &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<MountEntry> entries = MountTable::parse(bytes);
    for (const MountEntry &entry : entries) {
        checkAddress(MountTable::networkAddress(entry));
        MountTable::entryFor(entry.mountPoint + QStringLiteral("/a/b"), entries);
        checkAddress(MountTable::networkAddressForPath(entry.mountPoint + QStringLiteral("/file"), entries));
    }
    // The same text as the folder names GVfs gives its mounts.
    const QString text = QString::fromUtf8(bytes);
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        checkAddress(MountTable::addressFromGvfsName(line));
        checkAddress(MountTable::networkAddressForPath(QStringLiteral("/run/user/1000/gvfs/") + line + QStringLiteral("/x"),
                                                       entries));
    }
    return 0;
}
