#pragma once

#include <platform/BusNames.h>

#include <QHash>
#include <QList>
#include <QStringList>

// A session bus for tests: `owned` names and their owners' pids; records
// every look. While `answers` is false it answers as a bus that timed out.
class FakeBusNames : public BusNames
{
public:
    QHash<QString, qint64> owners(const QStringList &names) override
    {
        asked.append(names);
        QHash<QString, qint64> found;
        if (!answers)
            return found;
        for (const QString &name : names) {
            if (isWellKnownName(name) && owned.contains(name))
                found.insert(name, owned.value(name));
        }
        return found;
    }

    QHash<QString, qint64> owned;
    bool answers = true;
    QList<QStringList> asked;
};
