/*
 * Turns run states, tiles and names into the text and pictures the user sees. A started item
 * becomes a tile through forItem, which shortens the name; image later picks the picture from the
 * item's kind and, for a volume, from the folders found at that moment under the icon root. That
 * root is one process-wide value without a lock, so a change shows in the next image call.
 */
#include "RunState.h"

#include <platform/MountTable.h>
#include <platform/SmbAddress.h>

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

QString rawValue(ProcessState state)
{
    switch (state) {
    case ProcessState::Idle:
        return QStringLiteral("\u2026");
    case ProcessState::Start:
        return QStringLiteral("Start");
    case ProcessState::Busy:
        return QStringLiteral("Busy starting processes \U0001F613");
    case ProcessState::WaitingToFinish:
        return QStringLiteral("Waiting to finish\u2026");
    case ProcessState::RunningScript:
        return QStringLiteral("Be patient. Running shell script(s) \U0001F4FA");
    case ProcessState::Done:
        return QStringLiteral("All done \U0001F601");
    }
    // Reached only by a value outside the enumerators; the null string matches none of the texts.
    return {};
}

std::optional<ProcessState> processStateFromRawValue(const QString &text)
{
    // Searching through rawValue keeps the texts in one place, but a new state must join this list
    // too, or its text will not be read back.
    for (ProcessState state : {ProcessState::Idle, ProcessState::Start, ProcessState::Busy,
                               ProcessState::WaitingToFinish, ProcessState::RunningScript, ProcessState::Done}) {
        if (rawValue(state) == text)
            return state;
    }
    return std::nullopt;
}

QDebug operator<<(QDebug debug, ProcessState state)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "ProcessState(" << rawValue(state) << ')';
    return debug;
}

QDebug operator<<(QDebug debug, const ProgressInfo &info)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "ProgressInfo(" << info.progress << ", " << info.currentCount << '/' << info.totalCount
                    << ')';
    return debug;
}

QDebug operator<<(QDebug debug, const ProcessInfoContainer &tile)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "Tile(" << tile.loginItem.name << ", delay " << tile.loginItem.delay << ')';
    return debug;
}

QString displayName(const QString &name)
{
    // Empty pieces are skipped, so "|Mail|work" also gives "Mail"; spaces around a piece are kept.
    const QStringList pieces = name.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? name : pieces.first();
}

ProcessInfoContainer ProcessInfoContainer::forItem(const LoginItem &item)
{
    LoginItem copy = item;
    copy.name = displayName(item.name);
    return ProcessInfoContainer(item.id, copy);
}

namespace {
QString &volumeRootStorage()
{
    // Built at the first call and kept until setVolumeIconRoot replaces it through the returned
    // reference.
    static QString root = QStringLiteral("/run/user/%1/gvfs").arg(::getuid());
    return root;
}
} // namespace

QString volumeIconRoot()
{
    return volumeRootStorage();
}

void setVolumeIconRoot(const QString &path)
{
    volumeRootStorage() = path;
}

TileImage ProcessInfoContainer::image() const
{
    switch (loginItem.kind) {
    case LoginItemKind::Volume: {
        // The share named by the item's address, never its label.
        const QString share = SmbAddress::shareName(loginItem.path);
        // Without this exit an empty share name would make the plain path below the root folder
        // itself, which would then pass for the mounted share.
        if (share.isEmpty())
            return {TileImage::Kind::VolumeIcon, {}};
        // GVfs names a share's folder "smb-share:server=host,share=name"; a
        // plain folder of the share's name (a manual mount point) also counts.
        const QDir root(volumeIconRoot());
        const QString plain = root.filePath(share.toLower());
        if (QFileInfo(plain).isDir())
            return {TileImage::Kind::FileIcon, plain};
        const QStringList entries = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // The first matching folder wins; entries that give no address are passed over.
        for (const QString &entry : entries) {
            const QString address = MountTable::addressFromGvfsName(entry);
            if (!address.isEmpty() && SmbAddress::sameShare(share, SmbAddress::shareName(address)))
                return {TileImage::Kind::FileIcon, root.filePath(entry)};
        }
        // No folder stands for the share now; a later call may find one.
        return {TileImage::Kind::VolumeIcon, {}};
    }
    case LoginItemKind::Url:
        return {TileImage::Kind::LinkSymbol, {}};
    default:
        return {TileImage::Kind::FileIcon, loginItem.path};
    }
}
