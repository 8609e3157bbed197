#pragma once

#include "LoginModel.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

class UserDefaults;

// The records kept in the user defaults beside the sets, one per item or per
// set: an item's UnixExec options and the durations and failures of a set's
// last run. Each is compact JSON stored as data under a key of its own; the
// keys and bytes are the users' files and never change.
//
// Readers get nothing for an absent record, and nothing (logged) for one
// that does not decode; its bytes stay as they are. The change signals
// follow the user defaults, so a write through any records object (or
// straight to the key) is told to every records object of the same
// defaults. Used on the GUI thread only.
class ItemRecords : public QObject
{
    Q_OBJECT
public:
    explicit ItemRecords(UserDefaults &defaults, QObject *parent = nullptr);

    // --- An item's UnixExec options ("_args." + the item's id) ---
    bool hasUnixExec(const QUuid &itemId) const;
    std::optional<UnixExec> unixExec(const QUuid &itemId) const;
    // False (logged, the old record kept) when it cannot be encoded.
    bool setUnixExec(const QUuid &itemId, const UnixExec &exec);
    void removeUnixExec(const QUuid &itemId);

    // --- A set's last run: its durations (under the set's id alone) and the
    // starts that failed ("_failures." + the set's id, absent when every
    // start succeeded) ---
    bool hasDurations(const QUuid &setId) const;
    std::optional<QList<StartupDelta>> durations(const QUuid &setId) const;
    bool setDurations(const QUuid &setId, const QList<StartupDelta> &durations);
    void removeDurations(const QUuid &setId);
    bool hasFailures(const QUuid &setId) const;
    std::optional<QList<StartupFailure>> failures(const QUuid &setId) const;
    // An empty list removes the record.
    bool setFailures(const QUuid &setId, const QList<StartupFailure> &failures);
    void removeFailures(const QUuid &setId);

    // --- Cleanup ---
    // Both records of a set's last run (the durations' removal is logged
    // also when there were none).
    void removeLastRun(const QUuid &setId);
    // Drops the last-run entries of items other than `kept`; a list left
    // empty goes. Records that do not decode are left alone: they are not
    // ours to judge.
    void keepLastRunOf(const QUuid &setId, const QSet<QUuid> &kept);

    // The stored keys, for the code that reads the file without this class.
    static QString unixExecKey(const QUuid &itemId);
    static QString durationsKey(const QUuid &setId);
    static QString failuresKey(const QUuid &setId);

Q_SIGNALS:
    // The item's options were written or removed.
    void unixExecChanged(const QUuid &itemId);
    // The set's durations or failures were written or removed.
    void lastRunChanged(const QUuid &setId);

private:
    void keyChanged(const QString &key);

    UserDefaults &m_defaults;
};
