#pragma once

#include <core/LoginModel.h>

#include <QDebug>
#include <QHash>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

// State of a login run. The raw value is the status text the run view shows,
// so the texts are part of the user interface.
enum class ProcessState {
    Idle,
    Start,
    Busy,
    WaitingToFinish,
    RunningScript,
    Done,
};

QString rawValue(ProcessState state);
// Exactly one of the six texts, else nothing.
std::optional<ProcessState> processStateFromRawValue(const QString &text);
inline size_t qHash(ProcessState state, size_t seed = 0) { return qHash(rawValue(state), seed); }
QDebug operator<<(QDebug debug, ProcessState state);

// Progress of a run as the Login window shows it.
struct ProgressInfo
{
    double progress = 0;   // 0...1 when published by the run
    int currentCount = 0;  // items started so far
    int totalCount = 0;    // items the run set out to start

    friend bool operator==(const ProgressInfo &, const ProgressInfo &) = default;
};
QDebug operator<<(QDebug debug, const ProgressInfo &info);

// What a tile draws: the tile view turns this into an icon.
struct TileImage
{
    enum class Kind {
        FileIcon,   // the file icon of `path`
        VolumeIcon, // the application's own volume image
        LinkSymbol, // the "link" symbol
    };
    Kind kind = Kind::FileIcon;
    QString path;

    friend bool operator==(const TileImage &, const TileImage &) = default;
};

// One tile of a run: the started item, named by its display name.
struct ProcessInfoContainer
{
    QUuid id;            // the started item's own id
    LoginItem loginItem; // a copy whose name is the display name

    ProcessInfoContainer() = default;
    ProcessInfoContainer(const QUuid &id, const LoginItem &loginItem)
        : id(id)
        , loginItem(loginItem)
    {
    }
    // The tile of a started item: its id and a copy with the display name.
    static ProcessInfoContainer forItem(const LoginItem &item);

    // Identity only.
    friend bool operator==(const ProcessInfoContainer &a, const ProcessInfoContainer &b) { return a.id == b.id; }

    // Chosen afresh on each call: a volume's mount directory may come and go.
    TileImage image() const;
};
inline size_t qHash(const ProcessInfoContainer &tile, size_t seed = 0) { return qHash(tile.id, seed); }
QDebug operator<<(QDebug debug, const ProcessInfoContainer &tile);

// The first non-empty piece of the name split at "|"; the whole name when
// there is none ("Mail|work" -> "Mail", "||" stays "||").
QString displayName(const QString &name);

// Where mounted network shares appear, searched for a volume tile's icon.
// Defaults to GVfs's folder; tests point it elsewhere.
QString volumeIconRoot();
void setVolumeIconRoot(const QString &path);

Q_DECLARE_METATYPE(ProcessState)
Q_DECLARE_METATYPE(ProgressInfo)
Q_DECLARE_METATYPE(ProcessInfoContainer)
