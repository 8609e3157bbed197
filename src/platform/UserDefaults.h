#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QVariant>

#include <functional>
#include <optional>


// The application's stored settings and state: an INI file under
// $XDG_CONFIG_HOME/dovrekin/velmora.conf, in Qt's INI format. INI keeps no
// types, so every reader converts and states its own default; JSON values are
// stored as byte arrays.
//
// The file is read without blocking (only a regular file of a bounded size),
// and no value in it reaches a decoder that trusts it: Qt's reader is handed
// the text only after values it would decode through QDataStream have been
// made plain text. It is written whole through AtomicFile, so a failed write
// leaves the file on disk as it was. Changes another writer (another Velmora
// of the same user) made to the file meanwhile are kept: a save writes this
// object's changes on top of the file as it is then, under a lock between
// processes (lockFilePath) from that look to the new file in place. The
// process has one object of the file (the shell's).
class UserDefaults : public QObject
{
    Q_OBJECT
public:
    // Why a save of the file could not be made.
    enum class SaveFailure {
        LockNotRegular, // something other than a regular file is at lockFilePath()
        LockUnusable,   // the lock file cannot be made or opened
        LockHeld,       // another process held the lock past the wait
        FileBlocked,    // the settings file's place holds what is neither read nor replaced
        WriteFailed,    // the new file could not be written (a full disk, say)
    };

    explicit UserDefaults(const QString &filePath, QObject *parent = nullptr);
    ~UserDefaults() override;

    // The process-wide store of the application's settings file.
    static QString standardFilePath();

    bool contains(const QString &key) const;
    QVariant value(const QString &key) const;
    QStringList keys() const;

    // Readers with the caller's default for an absent or unreadable value.
    // A number that is NaN, or an integer beyond the range of qint64
    // ("1e30", "inf"), is unreadable: the default is used and a line logged.
    // Infinities stay readable as doubles (callers treat them as "none").
    bool boolValue(const QString &key, bool fallback = false) const;
    double doubleValue(const QString &key, double fallback = 0) const;
    qint64 integerValue(const QString &key, qint64 fallback = 0) const;
    QString stringValue(const QString &key, const QString &fallback = {}) const;
    // Only a stored byte array counts as data; a string or number is no data.
    std::optional<QByteArray> dataValue(const QString &key) const;

    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);

    // Writes pending changes to disk (e.g. before another process reads them).
    // False, with the reason reported, when the file could not be written
    // whole; the file stays as it was, the values stay in memory and the
    // next sync writes them. Changes are also written from the event loop
    // soon after they are made, and when the object goes.
    bool sync();
    QString filePath() const;
    // The lock file beside the settings file.
    static QString lockFilePath(const QString &filePath);

    // Where the readers report an unreadable value; the application's log
    // installs itself here (the platform layer has no log of its own). Without
    // one, the report goes to the system journal.
    using Reporter = std::function<void(const QString &message)>;
    static void setReporter(Reporter reporter);
    // What was reported while the file was read (a damaged file kept, a FIFO
    // moved aside), for a log that opens its file only later.
    QStringList readingReports() const;

    // The INI text Qt's own INI format writes for these values (keys
    // without a '/' in [General], "a/b" as b in [a]).
    static QByteArray iniText(const QMap<QString, QVariant> &values);

Q_SIGNALS:
    void changed(const QString &key);
    // A save failed (after the report): the values stay in memory, and the
    // next save tries again. `reason` names the file and what is wrong.
    void saveFailed(UserDefaults::SaveFailure cause, const QString &reason);

protected:
    bool event(QEvent *event) override;

private:
    void load();
    void requestUpdate();
    QMap<QString, QVariant> merged() const;

    QString m_path;
    // As last read from or written to the file.
    QMap<QString, QVariant> m_stored;
    // The file's text that m_stored was read from or written as; none when
    // it must be read again.
    std::optional<QByteArray> m_storedText;
    // Changes not yet written.
    QMap<QString, QVariant> m_added;
    QSet<QString> m_removed;
    // The path holds something that could be neither read nor moved aside:
    // it is never written over.
    QString m_blockedReason;
    QStringList m_readingReports;
    bool m_updateRequested = false;
    bool m_toldLockUnsupported = false;
};
