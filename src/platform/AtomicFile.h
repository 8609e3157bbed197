#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/types.h>

// The one way a whole file is written: into a temporary file beside it that
// is renamed over the old one only once every byte is on the disk. A failed
// write leaves the old file as it was and says why in the system's words
// ("No space left on device", "File too large"). QSaveFile alone is not
// enough here: with Qt 6.4 its commit() succeeds even when writing out its
// buffer failed, replacing the file with a cut-short one.
namespace AtomicFile {

struct Result
{
    bool ok = false;
    // Why it failed, for a log line or an alert; empty when it worked.
    QString error;
    explicit operator bool() const { return ok; }
};

// Mode of files only this user may read and write.
inline constexpr mode_t kPrivate = 0600;

// Writes `bytes` to `path`. With `mode`, the new file has exactly those
// permissions before its first byte is written; without it, an existing
// file's permissions are kept (a new one gets the umask's). The folder must
// exist.
Result write(const QString &path, const QByteArray &bytes, std::optional<mode_t> mode = std::nullopt);

} // namespace AtomicFile
