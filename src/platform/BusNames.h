#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// Who owns well-known names on the session bus. Only the bus itself is
// asked, never a name's owner: asking after a name never starts the
// service the bus would activate for it.
class BusNames
{
public:
    virtual ~BusNames();

    // The names of `names` that have an owner now, each with the owner's
    // process (0 when the bus cannot tell). Names that are no valid
    // well-known bus name are never asked after. Empty when the bus did not
    // answer in time: callers take a name they cannot see owned as unowned.
    virtual QHash<QString, qint64> owners(const QStringList &names) = 0;

    // A well-known (not unique) bus name: dot-separated elements of
    // [A-Za-z0-9_-], at least two, none empty or starting with a digit, 255
    // characters at most.
    static bool isWellKnownName(const QString &name);
};
