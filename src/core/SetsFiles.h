#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class QLockFile;

// The files of the sets on disk, beside the settings file:
//   velmora-sets.json                     the sets
//   velmora-sets.json.lock                taken by each writer in turn
//   velmora-sets.recovery.json            sets that could not be written to the sets file
//   velmora-sets.backup-<UTC time>.json   copies of sets that were about to be replaced
// Every file is written whole (never left half-written) and readable by the
// user only. Only regular files are read or replaced: a FIFO, a device or a
// socket at one of these paths is refused without being opened for blocking
// and left as it is. Plain functions without state, safe on any thread.
namespace SetsFiles {

// Larger than any real list of sets by far; a bigger file is not read whole.
inline constexpr qint64 kMaxSize = 64 * 1024 * 1024;
// Backups kept; the oldest go first.
inline constexpr int kMaxBackups = 5;

struct ReadResult
{
    bool exists = false;
    std::optional<QByteArray> bytes; // none: it exists but could not be read
    QString error;                   // why not, naming the file
    QDateTime modified;              // when it was last written, once read (UTC)
};
ReadResult read(const QString &path);

// Replaces the file atomically, mode 0600; something other than a regular
// file there is not replaced. False with the reason in `error`.
bool write(const QString &path, const QByteArray &bytes, QString *error);

// The lock of the sets file, held while it lives; nothing when it could not
// be taken, with the reason (another writer holds it, or the folder cannot
// be written and why) in `error`.
std::unique_ptr<QLockFile> lock(const QString &setsFile, QString *error,
                                std::chrono::milliseconds wait = std::chrono::seconds(5));

QString recoveryPath(const QString &setsFile);

// Removes what writes of these files left half-made when they were cut off
// (the temporary file of a write, never renamed into place, last written
// kInterruptedAfter ago or earlier), unless another writer holds the lock
// now. The files removed go to `removed`; returns how many.
inline constexpr std::chrono::milliseconds kInterruptedAfter{60000};
int removeInterruptedWrites(const QString &setsFile, QStringList *removed = nullptr);

// The backups of a sets file, newest first (by the time in their names).
QStringList backups(const QString &setsFile);
// Keeps `bytes` as the newest backup, unless a backup holds them already
// (`existed`), then removes the oldest beyond kMaxBackups. The backup is
// named after `now` (invalid: the system's clock), or just after the newest
// backup when that is named later (the clock went back), so the oldest
// always go first. Returns the backup's path, or nothing with the reason in
// `error`.
std::optional<QString> keepBackup(const QString &setsFile, const QByteArray &bytes, QString *error,
                                  bool *existed = nullptr, const QDateTime &now = QDateTime());

// Why nothing can be written in `folder` (e.g. "No space left on device"),
// found by trying; empty when a small file can be written there.
QString whyNotWritable(const QString &folder);

} // namespace SetsFiles
