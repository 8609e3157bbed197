// The update feed is the one parser fed from the network: any bytes a server
// sends must give a list or an error, never a crash or a hang.

#include <core/system/Appcast.h>
#include <platform/Journal.h>

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Journal::setSink([](const JournalEntry &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    const std::optional<QList<AppcastItem>> items = Appcast::parse(bytes, &error);
    if (!items) {
        if (error.isEmpty())
            std::abort(); // a failure always says why
        return 0;
    }
    for (const AppcastItem &item : *items) {
        // Only web pages may be offered to open.
        if (!item.link.isEmpty() && item.link.scheme() != QLatin1String("http")
            && item.link.scheme() != QLatin1String("https"))
            std::abort();
        Appcast::compareVersions(item.displayVersion, QStringLiteral("1.0.0"));
        Appcast::compareVersions(item.version, item.displayVersion);
    }
    Appcast::newestUpdate(*items, QStringLiteral("1.0.0"));
    return 0;
}
